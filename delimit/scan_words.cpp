// The passes' inner loops a machine word at a time: plain C++ for any target, the DOS
// build's, and the reference for the vector versions.
#include "delimit/scan.h"

#include <cstddef>

#include "common/text.h"

namespace {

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
// end are written over later. The loops keep their rules in locals and these are
// inlined into them (one each, so that the DOS build holds each once): a store of a byte
// may alias anything in memory, so a rule read through a pointer would be loaded again
// for every word.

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

RunRule class_rule(const DelimitRuns& runs, uint8_t run_class) {
  RunRule rule;
  rule.table = runs.byte_class;
  rule.value = run_class;
  rule.word_test = runs.by_high_bit ? WordTest::HIGH_BIT : WordTest::NONE;
  rule.high_bits = run_class == 1 ? HIGH_BITS : 0;
  rule.stops[0] = rule.stops[1] = rule.stops[2] = 0;
  rule.below = 0;
  return rule;
}

}  // namespace

uint32_t delimit_stretch(const uint8_t* from, uint32_t count, uint8_t* to, DelimitRuns& runs) {
  const RunRule rules[2] = {class_rule(runs, 0), class_rule(runs, 1)};
  const uint32_t length[2] = {runs.length[0], runs.length[1]};
  const uint8_t* byte_class = runs.byte_class;
  // A delimiter of at most a word is stored as one word: the output has room to spare.
  size_t short_delimiter[2] = {0, 0};
  for (int which = 0; which < 2; which++)
    if (length[which] <= WORD) bytes_copy(&short_delimiter[which], runs.delimiter[which], length[which]);
  uint8_t current = runs.current;
  // Pointers rather than offsets: on DOS every register counts.
  const uint8_t* end = from + count;
  uint8_t* out = to;
  while (from < end) {
    uint8_t byte = *from;
    uint8_t run_class = byte_class[byte];
    if (run_class == current) {
      uint32_t copied = copy_class_run(from, static_cast<uint32_t>(end - from), out, rules[current]);
      from += copied;
      out += copied;
      continue;
    }
    // A new run: its delimiter and its first byte, here rather than in the word-at-a-time
    // copy, since runs of one byte are common (the worst case is nothing else).
    uint32_t delimiter_length = length[run_class];
    if (delimiter_length <= WORD)
      __builtin_memcpy(out, &short_delimiter[run_class], WORD);
    else
      bytes_copy(out, runs.delimiter[run_class], delimiter_length);
    out += delimiter_length;
    current = run_class;
    *out++ = byte;
    from++;
  }
  runs.current = current;
  return static_cast<uint32_t>(out - to);
}

uint32_t copy_plain_bytes(const uint8_t* from, uint32_t count, uint8_t* to, uint32_t& written,
                          const PlainBytes& plain) {
  // Plain bytes: none is a NUL or the first byte of a delimiter.
  RunRule rule;
  rule.table = plain.first_steps;
  rule.value = PLAIN;
  rule.word_test = WordTest::NO_STOP_BYTE;
  rule.high_bits = 0;
  rule.stops[0] = 0;
  uint8_t highest_stop = 0;
  for (int which = 0; which < 2; which++) {
    rule.stops[which + 1] = ONES * plain.stops[which];
    if (plain.stops[which] > highest_stop) highest_stop = plain.stops[which];
  }
  // Delimiters that begin with a control character, as one-byte ones usually do: one
  // test for all stops, and the rare control character in text costs a detour.
  rule.below = ONES * (highest_stop + 1u);
  if (highest_stop < 32) rule.word_test = WordTest::NO_BYTE_BELOW;

  const uint8_t* first_steps = plain.first_steps;
  const uint8_t* start = from;
  const uint8_t* end = from + count;
  uint8_t* out = to;
  while (from < end) {
    uint8_t byte = *from;
    uint8_t step = first_steps[byte];
    if (step == BEGINS) break;
    from++;
    if (step == PLAIN) {
      *out++ = byte;
      if (from < end && first_steps[*from] == PLAIN) {
        uint32_t copied = copy_plain_run(from, static_cast<uint32_t>(end - from), out, rule);
        from += copied;
        out += copied;
      }
    }
    // DROPPED: a NUL or a whole one-byte delimiter, gone.
  }
  written = static_cast<uint32_t>(out - to);
  return static_cast<uint32_t>(from - start);
}
