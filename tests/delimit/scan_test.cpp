// The passes' inner loops on their own, against the plain rules: runs of 1 to 300 bytes
// starting at every offset of a 64-byte chunk, stretches cut anywhere, and buffers that end
// exactly where the routines may stop reading and writing (the sanitizer build checks that).
#include "delimit/scan.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "delimit/notation.h"

namespace {

struct Pair {
  std::string first, second;
};
const Pair PAIRS[] = {
    {"\x1e", "\x1f"}, {"<<", ">>"}, {"", "[]"}, {"\x1b(", "\x1b)"},
    {"abcdefghijklmnop", "z"},  // 16 bytes: the longest stored whole
    {"abcdefghijklmnopq", ""},  // 17 bytes
    {std::string(99, 'd'), "e"},
};

// Byte k of a run of `run_class`: the high-bit table's bytes, varied, and for the other
// table ('x' and the bytes above 127 listed) its listed and unlisted bytes.
char run_byte(int run_class, size_t k, bool high_bit_table) {
  if (run_class == 1) return static_cast<char>(high_bit_table || k % 3 ? 0x80 + k % 128 : 'x');
  return static_cast<char>(1 + k % 127 == 'x' ? 'y' : 1 + k % 127);
}

// Runs of every length from 1 to 300, each followed by a run of the other class whose
// length varies, so that runs start everywhere in a chunk; `shift` bytes of class 0 first.
std::string runs_input(size_t shift, bool high_bit_table) {
  std::string input;
  size_t k = 0;
  for (size_t i = 0; i < shift; i++) input += run_byte(0, k++, high_bit_table);
  for (size_t length = 1; length <= 300; length++) {
    for (size_t i = 0; i < length; i++) input += run_byte(1, k++, high_bit_table);
    for (size_t i = 0; i < 1 + length * 37 % 70; i++) input += run_byte(0, k++, high_bit_table);
  }
  // Class changes at every byte, long enough for whole chunks of them.
  for (size_t i = 0; i < 200; i++) input += run_byte(i % 2, k++, high_bit_table);
  return input;
}

struct Classes {
  uint8_t byte_class[256];
  bool by_high_bit;
};

Classes classes_of(bool high_bit_table) {
  Classes classes;
  for (int byte = 0; byte < 256; byte++)
    classes.byte_class[byte] = byte >= 128 || (!high_bit_table && byte == 'x') ? 1 : 0;
  classes.by_high_bit = high_bit_table;
  return classes;
}

std::string reference_delimit(const std::string& input, const Pair& pair, const Classes& classes,
                              uint8_t& current) {
  std::string output;
  for (unsigned char byte : input) {
    uint8_t run_class = classes.byte_class[byte];
    if (run_class != current) output += run_class == 0 ? pair.first : pair.second;
    current = run_class;
    output += static_cast<char>(byte);
  }
  return output;
}

// One stretch through delimit_stretch in buffers that end SCAN_SLACK bytes after what it
// is given and what it may write.
std::string delimit_through(const std::string& input, const Pair& pair, DelimitRuns& runs) {
  std::vector<uint8_t> from(input.begin(), input.end());
  from.resize(input.size() + SCAN_SLACK, 0xEE);
  size_t longest = std::max(pair.first.size(), pair.second.size());
  std::vector<uint8_t> to(input.size() * (1 + longest) + SCAN_SLACK, 0xAA);
  uint32_t written = delimit_stretch(from.data(), static_cast<uint32_t>(input.size()), to.data(), runs);
  EXPECT_LE(written, input.size() * (1 + longest));
  return std::string(reinterpret_cast<const char*>(to.data()), written);
}

TEST(Scan, DelimitStretchesMatchThePlainRule) {
  for (bool high_bit_table : {true, false}) {
    Classes classes = classes_of(high_bit_table);
    for (const Pair& pair : PAIRS) {
      for (size_t shift = 0; shift < 64; shift++) {
        std::string input = runs_input(shift, high_bit_table);
        // Cut in two stretches somewhere, so that the class carries over; at one byte and
        // at a few bytes short of a chunk, too.
        size_t cut = shift == 0 ? 0 : shift == 1 ? 1 : shift == 2 ? 63 : (shift * 7919) % input.size();
        SCOPED_TRACE("delimiters '" + pair.first + "' '" + pair.second + "', shift " +
                     std::to_string(shift) + (high_bit_table ? ", high-bit table" : ", other table"));
        uint8_t current = 2;
        std::string expected = reference_delimit(input, pair, classes, current);
        DelimitRuns runs = {classes.byte_class, classes.by_high_bit,
                            {reinterpret_cast<const uint8_t*>(pair.first.c_str()),
                             reinterpret_cast<const uint8_t*>(pair.second.c_str())},
                            {static_cast<uint32_t>(pair.first.size()), static_cast<uint32_t>(pair.second.size())},
                            2};
        std::string output = delimit_through(input.substr(0, cut), pair, runs);
        output += delimit_through(input.substr(cut), pair, runs);
        ASSERT_EQ(output, expected);
        EXPECT_EQ(runs.current, current);
      }
    }
  }
}

// The un-delimit rule from a given state: the bytes written, and those left pending.
struct Undelimited {
  std::string output, pending;
};

MatchResult match(const std::string& delimiter, const std::string& pending) {
  if (pending.size() > delimiter.size() || delimiter.compare(0, pending.size(), pending) != 0)
    return MATCH_NONE;
  return pending.size() == delimiter.size() ? MATCH_FULL : MATCH_PARTIAL;
}

// `empty_before`, when given, gets for every offset whether nothing is pending there.
Undelimited reference_undelimit(const std::string& input, const Pair& pair,
                                std::vector<bool>* empty_before = nullptr) {
  Undelimited result;
  for (char byte : input) {
    if (empty_before) empty_before->push_back(result.pending.empty());
    if (byte != 0) result.pending += byte;
    MatchResult found = match(pair.first, result.pending);
    if (found == MATCH_NONE) found = match(pair.second, result.pending);
    if (found == MATCH_PARTIAL) continue;
    if (found == MATCH_NONE) result.output += result.pending;
    result.pending.clear();
  }
  return result;
}

struct Plain {
  uint8_t first_steps[256];
  PlainBytes bytes;
};

Plain plain_of(const Pair& pair) {
  Plain plain;
  const std::string* delimiters[2] = {&pair.first, &pair.second};
  for (int byte = 0; byte < 256; byte++) {
    std::string one(1, static_cast<char>(byte));
    Undelimited alone = reference_undelimit(one, pair);
    plain.first_steps[byte] = !alone.output.empty() ? PLAIN : alone.pending.empty() ? DROPPED : BEGINS;
  }
  for (int which = 0; which < 2; which++) {
    const std::string& delimiter = *delimiters[which];
    plain.bytes.stops[which] = delimiter.empty() ? 0 : static_cast<uint8_t>(delimiter[0]);
    plain.bytes.delimiter[which] = reinterpret_cast<const uint8_t*>(delimiter.c_str());
    plain.bytes.length[which] = static_cast<uint32_t>(delimiter.size());
    Undelimited alone = reference_undelimit(delimiter, pair);
    plain.bytes.skipped_whole[which] = !delimiter.empty() && alone.output.empty() && alone.pending.empty();
  }
  plain.bytes.first_steps = plain.first_steps;
  return plain;
}

// copy_plain_bytes from many starting points of a delimited file with NULs and broken
// delimiters in it: what it takes must be what the rule writes from an empty state, leave
// nothing pending, and end at the stretch's end or before a byte that the matcher takes.
TEST(Scan, PlainByteCopiesMatchThePlainRule) {
  for (const Pair& pair : PAIRS) {
    Plain plain = plain_of(pair);
    for (size_t shift = 0; shift < 64; shift += 3) {
      std::string input = runs_input(shift, true);
      uint8_t current = 2;
      std::string delimited = reference_delimit(input, pair, classes_of(true), current);
      // A NUL, a delimiter cut short, a lone first byte here and there.
      for (size_t at = 97; at < delimited.size(); at += 1013) delimited[at] = 0;
      for (size_t at = 301; at + 1 < delimited.size(); at += 2111)
        delimited.insert(at, pair.first.substr(0, pair.first.size() / 2));
      std::vector<bool> empty_before;
      reference_undelimit(delimited, pair, &empty_before);
      for (size_t start = shift; start < delimited.size(); start += 1 + start % 977) {
        if (!empty_before[start]) continue;
        std::string stretch = delimited.substr(start, 700 + start % 300);
        // Behind the stretch, as in a block, the bytes that follow it: a delimiter cut by its
        // end must not be taken whole.
        std::string beyond = delimited.substr(start + stretch.size(), SCAN_SLACK);
        std::vector<uint8_t> from(stretch.begin(), stretch.end());
        from.insert(from.end(), beyond.begin(), beyond.end());
        from.resize(stretch.size() + SCAN_SLACK, 0xEE);
        std::vector<uint8_t> to(stretch.size() + SCAN_SLACK, 0xAA);
        uint32_t written = 0;
        uint32_t taken = copy_plain_bytes(from.data(), static_cast<uint32_t>(stretch.size()), to.data(),
                                          written, plain.bytes);
        SCOPED_TRACE("delimiters '" + pair.first + "' '" + pair.second + "', start " + std::to_string(start));
        ASSERT_LE(taken, stretch.size());
        Undelimited expected = reference_undelimit(stretch.substr(0, taken), pair);
        EXPECT_TRUE(expected.pending.empty());
        ASSERT_EQ(std::string(reinterpret_cast<const char*>(to.data()), written), expected.output);
        if (taken < stretch.size()) {
          EXPECT_EQ(plain.first_steps[from[taken]], BEGINS);
        }
      }
    }
  }
}

}  // namespace
