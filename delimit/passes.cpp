#include "delimit/passes.h"

#include "common/text.h"
#include "common/text_file.h"
#include "delimit/notation.h"
#include "delimit/scan.h"
#include "platform/files.h"
#include "platform/target.h"

namespace {

constexpr uint32_t BLOCK_SIZE = platform::FILE_BLOCK_SIZE;
// A byte and the longest delimiter must always fit an empty output block.
static_assert(BLOCK_SIZE > 2 * TEXT_SIZE, "the block must be larger than any delimiter");

// The passes' blocks. One pass runs at a time, so both share them; on DOS they must fit
// the program's one segment beside the stack. The inner loops may read and write a little
// past the bytes they are given (whole vectors or words), hence the spare bytes.
uint8_t input_block[BLOCK_SIZE + SCAN_SLACK];
uint8_t output_block[BLOCK_SIZE + SCAN_SLACK];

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
  int file = platform::open_output(output);
  if (file == platform::NO_FILE) {
    platform::close_file(files.input);
    return RESULT_OUTPUT;
  }
  files.output = BlockOutput{file, output_block, BLOCK_SIZE};
  return RESULT_SUCCESS;
}

// Closes both files; a failed flush, close or placing of the output turns a success into
// RESULT_OUTPUT. An output that is not complete is removed, so no truncated copy looks
// like a result.
ResultCode close_pass(PassFiles& files, const char* output, ResultCode result) {
  if (result == RESULT_SUCCESS) flush_output(files.output);
  if (files.output.failed && result == RESULT_SUCCESS) result = RESULT_OUTPUT;
  platform::close_file(files.input);
  bool placed = platform::close_output(files.output.file, output, result == RESULT_SUCCESS);
  if (!placed && result == RESULT_SUCCESS) result = RESULT_OUTPUT;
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
// the bytes are a proper beginning of it the second is not asked. True when they begin
// neither: then they are to be written, the last byte included.
bool step_matcher(Pending& pending, uint8_t byte) {
  if (byte == 0) return false;  // never added: the pending text stays as it was
  bool first = extends(pending, 0, byte);
  bool second = extends(pending, 1, byte);
  pending.bytes[pending.count++] = byte;
  if (first || second) {
    int which = first ? 0 : 1;
    if (pending.count == pending.length[which]) {
      clear_pending(pending);  // a whole delimiter: dropped
      return false;
    }
    pending.on[0] = first;
    pending.on[1] = second;
    return false;
  }
  return true;
}

void take_byte(Pending& pending, uint8_t byte, Output& output) {
  if (!step_matcher(pending, byte)) return;
  put_bytes(output, pending.bytes, pending.count);
  clear_pending(pending);
}

// True when the delimiter, met while nothing is pending, is dropped whole: nothing is
// written on the way and nothing is left pending after it. The matcher's state depends on
// the bytes alone, so wherever these bytes come with nothing pending, they simply vanish.
bool dropped_whole(const Pending& empty, int which) {
  Pending pending = empty;
  for (uint32_t i = 0; i < pending.length[which]; i++)
    if (step_matcher(pending, pending.delimiter[which][i])) return false;
  return pending.count == 0;
}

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

// Delimits the `end` bytes of the input block.
void delimit_block(Output& output, uint32_t end, DelimitRuns& runs) {
  // What one input byte may add to the output: a delimiter and itself.
  uint32_t most = 1 + (runs.length[0] > runs.length[1] ? runs.length[0] : runs.length[1]);
  uint32_t index = 0;
  while (index < end) {
    uint32_t stop = index + make_room(output, end - index, most);
    if (stop == index) {
      // The block's last few bytes: one input byte, its delimiter split over the flush if
      // need be, so that the block goes out whole.
      uint8_t byte = input_block[index++];
      uint8_t run_class = runs.byte_class[byte];
      if (run_class != runs.current) put_bytes(output, runs.delimiter[run_class], runs.length[run_class]);
      runs.current = run_class;
      put_bytes(output, &byte, 1);
      continue;
    }
    output.used += delimit_stretch(input_block + index, stop - index, output_block + output.used, runs);
    index = stop;
  }
}

// Un-delimits the `end` bytes of the input block.
void undelimit_block(Output& output, uint32_t end, Pending& pending, const PlainBytes& plain) {
  uint32_t index = 0;
  while (index < end) {
    // Plain bytes add at most one output byte each; the matcher makes its own room.
    uint32_t stop = index + make_room(output, end - index, 1);
    if (pending.count == 0) {
      uint32_t written;
      index += copy_plain_bytes(input_block + index, stop - index, output_block + output.used,
                                written, plain);
      output.used += written;
      if (index == stop) continue;
    }
    // A byte that begins a delimiter, or one while bytes are pending.
    take_byte(pending, input_block[index++], output);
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

  uint8_t byte_class[256];
  for (int byte = 0; byte < 256; byte++) byte_class[byte] = table.entry[byte] == 1 ? 1 : 0;
  DelimitRuns runs;
  runs.byte_class = byte_class;
  prepare_delimit_runs(runs);
  runs.delimiter[0] = reinterpret_cast<const uint8_t*>(first);
  runs.delimiter[1] = reinterpret_cast<const uint8_t*>(second);
  runs.length[0] = static_cast<uint32_t>(text_length(first));
  runs.length[1] = static_cast<uint32_t>(text_length(second));
  runs.current = 2;

  for (;;) {
    int32_t count = read_block(files);
    if (count < 0) result = RESULT_INPUT;
    if (count <= 0) break;
    delimit_block(files.output, static_cast<uint32_t>(count), runs);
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
  PlainBytes plain;
  plain.first_steps = first_steps;
  for (int which = 0; which < 2; which++) {
    plain.stops[which] = pending.length[which] > 0 ? pending.delimiter[which][0] : 0;
    plain.delimiter[which] = pending.delimiter[which];
    plain.length[which] = pending.length[which];
    plain.skipped_whole[which] = pending.length[which] > 0 && dropped_whole(pending, which);
  }

  for (;;) {
    int32_t count = read_block(files);
    if (count < 0) result = RESULT_INPUT;
    if (count <= 0) break;
    undelimit_block(files.output, static_cast<uint32_t>(count), pending, plain);
    if (files.output.failed) {
      result = RESULT_OUTPUT;
      break;
    }
  }
  // Bytes that began a delimiter the input never completed.
  if (result == RESULT_SUCCESS) put_bytes(files.output, pending.bytes, pending.count);
  return close_pass(files, output, result);
}
