#include "delimit/passes.h"

#include "common/text.h"
#include "common/text_file.h"
#include "delimit/notation.h"
#include "platform/files.h"
#include "platform/target.h"

namespace {

constexpr uint32_t BLOCK_SIZE = platform::FILE_BLOCK_SIZE;
// A byte and the longest delimiter must always fit an empty output block.
static_assert(BLOCK_SIZE > 2 * TEXT_SIZE, "the block must be larger than any delimiter");

// The passes' blocks. One pass runs at a time, so both share them; on DOS they must fit
// the program's one segment beside the stack.
uint8_t input_block[BLOCK_SIZE];
uint8_t output_block[BLOCK_SIZE + sizeof(size_t)];  // a word to spare, for stores of a word

// ---- The table file, read in text mode ----

// Reads one line of at most TABLE_LINE_LENGTH bytes, its LF kept, NUL-terminated into
// `line`. False when the file ended before any byte.
bool read_table_line(TextReader& reader, char* line) {
  int length = 0;
  while (length < TABLE_LINE_LENGTH) {
    int byte = next_text_byte(reader);
    if (byte < 0) break;
    line[length++] = static_cast<char>(byte);
    if (byte == LINE_FEED) break;
  }
  line[length] = 0;
  return length > 0;
}

// ---- Output through one block ----

// A pass's output goes out through output_block. Delimiters and pending bytes are put
// with put_bytes; the inner loops store into the block themselves and advance `used`.
using Output = BlockOutput;

// ---- Copying runs ----

constexpr uint32_t WORD = sizeof(size_t);
constexpr size_t ONES = ~static_cast<size_t>(0) / 0xFF;  // 0x01 in every byte
constexpr size_t HIGH_BITS = ONES * 0x80;

// What continues a run: a byte for which `table` gives `value`. Where the rule can also be
// tested on a whole machine word at once, `word_test` says how, so that long runs cost a
// few operations per word instead of a look-up per byte. NO_BYTE_BELOW may end a run
// early, at a control character that continues it: the caller then takes that byte by
// the table and goes on, so the test only has to catch every byte that ends the run.
enum class WordTest { NONE, HIGH_BIT, NO_STOP_BYTE, NO_BYTE_BELOW };
struct RunRule {
  const uint8_t* table;
  uint8_t value;
  WordTest word_test;
  size_t high_bits;  // HIGH_BIT: the high bits of a word inside a run (all clear or all set)
  size_t stops[3];   // NO_STOP_BYTE: bytes (each repeated over a word) that end a run
  size_t below;      // NO_BYTE_BELOW: the lowest byte value that cannot end a run, repeated
};

// The high bit of the first byte of `x` (in memory order) that is zero, perhaps with
// more bits above it: a borrow out of that byte may mark later ones. Only the first
// marked byte is used, and it is exact.
inline size_t zero_bytes(size_t x) { return (x - ONES) & ~x & HIGH_BITS; }

// The same for the first byte below the byte value of which `bound` is a repeat (at most
// 128): one test for every stop byte when all are control characters.
inline size_t bytes_below(size_t x, size_t bound) { return (x - bound) & ~x & HIGH_BITS; }

// Index of the first byte whose high bit is set in the non-zero `mask` (bytes in memory
// order: both targets are little-endian).
inline uint32_t first_marked_byte(size_t mask) {
  if constexpr (sizeof(size_t) == sizeof(unsigned long long))
    return static_cast<uint32_t>(__builtin_ctzll(mask)) / 8;
  else
    return static_cast<uint32_t>(__builtin_ctz(static_cast<unsigned>(mask))) / 8;
}

// The copies of a run: each copies up to `count` bytes from `from` to `to` while they
// continue the run, and gives back how many it copied. Reads and writes stay within the
// `count` bytes; a word that holds the run's end is stored whole, its bytes behind the
// end are written over later. The passes keep their rules in locals and these are
// inlined into their loops (one each, so that the DOS build holds each once): a store of
// a byte may alias anything in memory, so a rule read through a pointer would be loaded
// again for every word.

// The bytes after `done`, one at a time by the table.
[[gnu::always_inline]] inline uint32_t copy_by_table(const uint8_t* from, uint32_t done,
                                                    uint32_t count, uint8_t* to,
                                                    const RunRule& rule) {
  while (done < count && rule.table[from[done]] == rule.value) {
    to[done] = from[done];
    done++;
  }
  return done;
}

// A run of one class (HIGH_BIT or NONE).
[[gnu::always_inline]] inline uint32_t copy_class_run(const uint8_t* from, uint32_t count,
                                                     uint8_t* to, const RunRule& rule) {
  uint32_t done = 0;
  if (rule.word_test == WordTest::HIGH_BIT) {
    for (; done + WORD <= count; done += WORD) {
      size_t word;
      __builtin_memcpy(&word, from + done, WORD);
      __builtin_memcpy(to + done, &word, WORD);
      size_t ending = (word & HIGH_BITS) ^ rule.high_bits;
      if (ending != 0) return done + first_marked_byte(ending);
    }
  }
  return copy_by_table(from, done, count, to, rule);
}

// A run of plain bytes (NO_STOP_BYTE or NO_BYTE_BELOW).
[[gnu::always_inline]] inline uint32_t copy_plain_run(const uint8_t* from, uint32_t count,
                                                     uint8_t* to, const RunRule& rule) {
  uint32_t done = 0;
  if (rule.word_test == WordTest::NO_BYTE_BELOW) {
    for (; done + WORD <= count; done += WORD) {
      size_t word;
      __builtin_memcpy(&word, from + done, WORD);
      __builtin_memcpy(to + done, &word, WORD);
      size_t ending = bytes_below(word, rule.below);
      if (ending != 0) return done + first_marked_byte(ending);
    }
  } else {
    for (; done + WORD <= count; done += WORD) {
      size_t word;
      __builtin_memcpy(&word, from + done, WORD);
      __builtin_memcpy(to + done, &word, WORD);
      size_t ending = zero_bytes(word ^ rule.stops[0]) | zero_bytes(word ^ rule.stops[1]) |
                      zero_bytes(word ^ rule.stops[2]);
      if (ending != 0) return done + first_marked_byte(ending);
    }
  }
  return copy_by_table(from, done, count, to, rule);
}

// The delimit pass's rule for a run of `run_class`. A table that lists exactly the bytes
// 128 to 255 (ASCII and an 8-bit script) is tested by the high bits of a word.
RunRule class_rule(const uint8_t* byte_class, uint8_t run_class) {
  bool by_high_bit = true;
  for (int byte = 0; byte < 256; byte++)
    if (byte_class[byte] != (byte >= 128 ? 1 : 0)) by_high_bit = false;
  RunRule rule;
  rule.table = byte_class;
  rule.value = run_class;
  rule.word_test = by_high_bit ? WordTest::HIGH_BIT : WordTest::NONE;
  rule.high_bits = run_class == 1 ? HIGH_BITS : 0;
  rule.stops[0] = rule.stops[1] = rule.stops[2] = 0;
  rule.below = 0;
  return rule;
}

// ---- Opening and closing the files of a pass ----

struct PassFiles {
  int input;
  Output output;
};

ResultCode open_pass(const char* input, const char* output, PassFiles& files) {
  files.input = platform::open_for_reading(input);
  if (files.input == platform::NO_FILE) return RESULT_INPUT;
  // Opening the output would empty the input before it is read.
  if (platform::same_file(input, output)) {
    platform::close_file(files.input);
    return RESULT_OUTPUT;
  }
  int file = platform::open_for_writing(output);
  if (file == platform::NO_FILE) {
    platform::close_file(files.input);
    return RESULT_OUTPUT;
  }
  files.output = BlockOutput{file, output_block, BLOCK_SIZE};
  return RESULT_SUCCESS;
}

// Closes both files; a failed flush or close turns a success into RESULT_OUTPUT. An
// output that is not complete is removed, so no truncated copy looks like a result.
ResultCode close_pass(PassFiles& files, const char* output, ResultCode result) {
  if (result == RESULT_SUCCESS) flush_output(files.output);
  if (files.output.failed && result == RESULT_SUCCESS) result = RESULT_OUTPUT;
  platform::close_file(files.input);
  if (!platform::close_file(files.output.file) && result == RESULT_SUCCESS)
    result = RESULT_OUTPUT;
  if (result != RESULT_SUCCESS) platform::remove_file(output);
  return result;
}

// Reads the next block: its length, 0 at the end, -1 after a read error.
int32_t read_block(const PassFiles& files) {
  return platform::read_bytes(files.input, input_block, BLOCK_SIZE);
}

// ---- The un-delimit matcher ----

// The pending bytes and what they are still a beginning of. This is the pending-bytes
// rule kept incrementally: instead of comparing the whole pending text with each
// delimiter after every byte, remember whether it is still a beginning of each.
struct Pending {
  const uint8_t* delimiter[2];
  uint32_t length[2];
  uint8_t bytes[TEXT_SIZE];
  uint32_t count;
  bool on[2];  // the pending bytes are a beginning of delimiter 0 / 1
};

void clear_pending(Pending& pending) {
  pending.count = 0;
  pending.on[0] = true;
  pending.on[1] = true;
}

bool extends(const Pending& pending, int which, uint8_t byte) {
  return pending.on[which] && pending.count < pending.length[which] &&
         pending.delimiter[which][pending.count] == byte;
}

// One input byte through the matching rule: the first delimiter is asked first, and while
// the bytes are a proper beginning of it the second is not asked; when they begin
// neither, they are written, the last byte included.
void take_byte(Pending& pending, uint8_t byte, Output& output) {
  if (byte == 0) return;  // never added: the pending text stays as it was
  bool first = extends(pending, 0, byte);
  bool second = extends(pending, 1, byte);
  pending.bytes[pending.count++] = byte;
  if (first || second) {
    int which = first ? 0 : 1;
    if (pending.count == pending.length[which]) {
      clear_pending(pending);  // a whole delimiter: dropped
      return;
    }
    pending.on[0] = first;
    pending.on[1] = second;
    return;
  }
  put_bytes(output, pending.bytes, pending.count);
  clear_pending(pending);
}

// What a byte does while nothing is pending.
constexpr uint8_t PLAIN = 0;    // begins no delimiter: written at once
constexpr uint8_t DROPPED = 1;  // a NUL, or a whole delimiter of one byte
constexpr uint8_t BEGINS = 2;   // begins a longer delimiter: the matcher takes it

// The matcher's first step from an empty pending text, worked out for every byte once.
void fill_first_steps(const Pending& pending, uint8_t* steps) {
  for (int byte = 0; byte < 256; byte++) {
    int which = extends(pending, 0, static_cast<uint8_t>(byte))   ? 0
                : extends(pending, 1, static_cast<uint8_t>(byte)) ? 1
                                                                  : -1;
    if (which < 0)
      steps[byte] = PLAIN;
    else
      steps[byte] = pending.length[which] == 1 ? DROPPED : BEGINS;
  }
  steps[0] = DROPPED;
}

// How many of the next `stretch` input bytes (at most) the output block has room for if
// each may add up to `most` output bytes, flushing it first when it is full. The loops over
// a stretch then never look at the room: that check would otherwise cost as much as the
// copy of a byte. 0 when some room is left but less than `most`.
uint32_t make_room(Output& output, uint32_t stretch, uint32_t most) {
  if (output.used == BLOCK_SIZE) flush_output(output);
  uint32_t fits = (BLOCK_SIZE - output.used) / most;
  return stretch < fits ? stretch : fits;
}

// Delimits the `end` bytes of the input block; gives back the class of the last one. The
// output position is kept in a local here: the compiler must assume that every byte
// stored into the block may change anything reached through memory, and this loop stores
// a delimiter and a byte for every byte of a worst-case input.
uint8_t delimit_block(Output& output, uint32_t end, uint8_t current, const uint8_t* byte_class,
                      const RunRule* rules_in_memory, const uint8_t* const* delimiter,
                      const uint32_t* length_in_memory) {
  const RunRule rules[2] = {rules_in_memory[0], rules_in_memory[1]};
  const uint32_t length[2] = {length_in_memory[0], length_in_memory[1]};
  // A delimiter of at most a word is stored as one word: the block has a word to spare.
  size_t short_delimiter[2] = {0, 0};
  for (int which = 0; which < 2; which++)
    if (length[which] <= WORD) bytes_copy(&short_delimiter[which], delimiter[which], length[which]);
  // What one input byte may add to the output: a delimiter and itself.
  uint32_t most = 1 + (length[0] > length[1] ? length[0] : length[1]);
  uint32_t index = 0;
  while (index < end) {
    uint32_t stop = index + make_room(output, end - index, most);
    if (stop == index) {
      // The block's last few bytes: one input byte, its delimiter split over the flush if
      // need be, so that the block goes out whole.
      uint8_t byte = input_block[index++];
      uint8_t run_class = byte_class[byte];
      if (run_class != current) put_bytes(output, delimiter[run_class], length[run_class]);
      current = run_class;
      put_bytes(output, &byte, 1);
      continue;
    }
    uint32_t used = output.used;
    while (index < stop) {
      uint8_t byte = input_block[index];
      uint8_t run_class = byte_class[byte];
      if (run_class == current) {
        uint32_t copied =
            copy_class_run(input_block + index, stop - index, output_block + used, rules[current]);
        index += copied;
        used += copied;
        continue;
      }
      // A new run: its delimiter and its first byte, here rather than in the word-at-a-time
      // copy, since runs of one byte are common (the worst case is nothing else).
      uint32_t count = length[run_class];
      if (count <= WORD)
        __builtin_memcpy(output_block + used, &short_delimiter[run_class], WORD);
      else
        bytes_copy(output_block + used, delimiter[run_class], count);
      used += count;
      current = run_class;
      output_block[used++] = byte;
      index++;
    }
    output.used = used;
  }
  return current;
}

// Un-delimits the `end` bytes of the input block. As in delimit_block, the output
// position stays in a local while single bytes are stored.
void undelimit_block(Output& output, uint32_t end, Pending& pending, const uint8_t* first_steps,
                     const RunRule& plain_in_memory) {
  const RunRule plain = plain_in_memory;
  uint32_t index = 0;
  while (index < end) {
    // Plain bytes add at most one output byte each; the matcher makes its own room.
    uint32_t stop = index + make_room(output, end - index, 1);
    uint32_t used = output.used;
    while (index < stop) {
      uint8_t byte = input_block[index];
      uint8_t step = pending.count == 0 ? first_steps[byte] : BEGINS;
      index++;
      if (step == PLAIN) {
        output_block[used++] = byte;
        if (index < stop && first_steps[input_block[index]] == PLAIN) {
          uint32_t copied =
              copy_plain_run(input_block + index, stop - index, output_block + used, plain);
          index += copied;
          used += copied;
        }
      } else if (step == BEGINS) {
        // The matcher may flush the block: the room is worked out again after it.
        output.used = used;
        take_byte(pending, byte, output);
        used = output.used;
        break;
      }
      // DROPPED: a NUL or a whole one-byte delimiter, gone.
    }
    output.used = used;
  }
}

}  // namespace

ResultCode read_char_table(const char* name, CharTable& table, TableFault& fault) {
  int file = platform::open_for_reading(name);
  if (file == platform::NO_FILE) return RESULT_NO_TABLE;
  uint8_t buffer[256];
  TextReader reader{file, buffer, sizeof buffer};
  for (int byte = 0; byte < 256; byte++) table.entry[byte] = 0;
  int32_t line_counter = 0;
  char line[TABLE_LINE_LENGTH + 1];
  char work[TEXT_SIZE];
  while (read_table_line(reader, line) && !reader.failed) {
    size_t length = text_copy(work, line, TEXT_SIZE);
    if (length > 0 && work[length - 1] == LINE_FEED) work[length - 1] = 0;
    decode_notation(work);
    length = text_length(work);
    if (length >= 2) {
      platform::close_file(file);
      fault.line = line_counter;
      text_copy(fault.text, work, sizeof fault.text);
      return RESULT_TABLE_LINE;
    }
    if (length == 1) table.entry[static_cast<uint8_t>(work[0])] = 1;
    line_counter++;
  }
  platform::close_file(file);
  // A table cut short by a read error would class bytes wrongly: as bad as no table.
  return reader.failed ? RESULT_NO_TABLE : RESULT_SUCCESS;
}

ResultCode delimit_pass(const char* input, const char* output, const char* first,
                        const char* second, const CharTable& table) {
  PassFiles files;
  ResultCode result = open_pass(input, output, files);
  if (result != RESULT_SUCCESS) return result;

  const uint8_t* const delimiter[2] = {reinterpret_cast<const uint8_t*>(first),
                                 reinterpret_cast<const uint8_t*>(second)};
  const uint32_t length[2] = {static_cast<uint32_t>(text_length(first)),
                        static_cast<uint32_t>(text_length(second))};
  uint8_t byte_class[256];
  for (int byte = 0; byte < 256; byte++) byte_class[byte] = table.entry[byte] == 1 ? 1 : 0;

  RunRule rules[2] = {class_rule(byte_class, 0), class_rule(byte_class, 1)};

  // The class of the last byte written; 2 stands for none yet.
  uint8_t current = 2;
  for (;;) {
    int32_t count = read_block(files);
    if (count < 0) result = RESULT_INPUT;
    if (count <= 0) break;
    uint32_t end = static_cast<uint32_t>(count);
    current = delimit_block(files.output, end, current, byte_class, rules, delimiter, length);
    if (files.output.failed) {
      result = RESULT_OUTPUT;
      break;
    }
  }
  return close_pass(files, output, result);
}

ResultCode undelimit_pass(const char* input, const char* output, const char* first,
                          const char* second) {
  PassFiles files;
  ResultCode result = open_pass(input, output, files);
  if (result != RESULT_SUCCESS) return result;

  Pending pending;
  pending.delimiter[0] = reinterpret_cast<const uint8_t*>(first);
  pending.delimiter[1] = reinterpret_cast<const uint8_t*>(second);
  pending.length[0] = static_cast<uint32_t>(text_length(first));
  pending.length[1] = static_cast<uint32_t>(text_length(second));
  clear_pending(pending);

  uint8_t first_steps[256];
  fill_first_steps(pending, first_steps);
  // Plain bytes: none is a NUL or the first byte of a delimiter.
  RunRule plain;
  plain.table = first_steps;
  plain.value = PLAIN;
  plain.word_test = WordTest::NO_STOP_BYTE;
  plain.high_bits = 0;
  uint8_t highest_stop = 0;
  for (int which = 0; which < 2; which++) {
    uint8_t stop = pending.length[which] > 0 ? pending.delimiter[which][0] : 0;
    plain.stops[which + 1] = ONES * stop;
    if (stop > highest_stop) highest_stop = stop;
  }
  plain.stops[0] = 0;
  // Delimiters that begin with a control character, as one-byte ones usually do: one
  // test for all stops, and the rare control character in text costs a detour.
  plain.below = ONES * (highest_stop + 1u);
  if (highest_stop < 32) plain.word_test = WordTest::NO_BYTE_BELOW;

  for (;;) {
    int32_t count = read_block(files);
    if (count < 0) result = RESULT_INPUT;
    if (count <= 0) break;
    uint32_t end = static_cast<uint32_t>(count);
    undelimit_block(files.output, end, pending, first_steps, plain);
    if (files.output.failed) {
      result = RESULT_OUTPUT;
      break;
    }
  }
  // Bytes that began a delimiter the input never completed.
  if (result == RESULT_SUCCESS) put_bytes(files.output, pending.bytes, pending.count);
  return close_pass(files, output, result);
}
