// The passes' inner loops on their own, against the plain rules: runs of 1 to 300 bytes
// starting at every offset of a 64-byte chunk, stretches cut anywhere, and buffers that end
// exactly where the routines may stop reading and writing (the sanitizer build checks that).
#include "delimit/scan.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "delimit/notation.h"
#if defined(__x86_64__)
#include "delimit/x86_features.h"
#endif
#include "every_scan_version.h"
#include "plain_passes.h"

namespace {

struct Pair {
  std::string first, second;
};
const Pair PAIRS[] = {
    {"\x1e", "\x1f"}, {"<<", ">>"}, {"", "[]"}, {"\x1b(", "\x1b)"}, {"<>", "><"},
    {"abcdefghijklmnop", "z"},  // 16 bytes: the longest stored whole
    {"abcdefghijklmnopq", ""},  // 17 bytes
    {std::string(99, 'd'), "e"},
};

// The classes of a table, and the bytes of each class that the inputs use.
struct Classes {
  uint8_t byte_class[256];
  bool listed[256];
  bool by_high_bit;
  std::string members[2];
  const char* name;
};

// Tables of every form the vector versions take: the high bit, one range, two, three, more
// than a few, every third byte, none, and all (byte 0 too, which a table file cannot list).
Classes classes_of(int kind) {
  static const char* const NAMES[] = {"128-255", "192-255", "128-175 and 224-241", "x, 128-175 and 224-241",
                                      "ranges and x", "every third byte", "none", "all"};
  Classes classes;
  classes.name = NAMES[kind];
  for (int byte = 0; byte < 256; byte++) {
    bool two_ranges = (byte >= 128 && byte <= 175) || (byte >= 224 && byte <= 241);
    bool listed[] = {byte >= 128, byte >= 192, two_ranges, two_ranges || byte == 'x',
                     byte == 'x' || (byte >= '0' && byte <= '9') || (byte >= 130 && byte <= 140) || byte >= 250,
                     byte % 3 == 1, false, true};
    classes.listed[byte] = listed[kind];
    classes.byte_class[byte] = listed[kind] ? 1 : 0;
    classes.members[classes.byte_class[byte]] += static_cast<char>(byte);
  }
  classes.by_high_bit = kind == 0;
  return classes;
}
constexpr int TABLE_KINDS = 8;

// Byte k of a run of `run_class` (of the other class where this one has no bytes).
char run_byte(const Classes& classes, int run_class, size_t k) {
  const std::string& bytes = classes.members[run_class].empty() ? classes.members[run_class ^ 1]
                                                                : classes.members[run_class];
  return bytes[(k * 7) % bytes.size()];
}

// Runs of every length from 1 to 300, each followed by a run of the other class whose
// length varies, so that runs start everywhere in a chunk; `shift` bytes of class 0 first.
std::string runs_input(size_t shift, const Classes& classes) {
  std::string input;
  size_t k = 0;
  for (size_t i = 0; i < shift; i++) input += run_byte(classes, 0, k++);
  for (size_t length = 1; length <= 300; length++) {
    for (size_t i = 0; i < length; i++) input += run_byte(classes, 1, k++);
    for (size_t i = 0; i < 1 + length * 37 % 70; i++) input += run_byte(classes, 0, k++);
  }
  // Class changes at every byte, long enough for whole chunks of them.
  for (size_t i = 0; i < 200; i++) input += run_byte(classes, i % 2, k++);
  return input;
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
  for (int kind = 0; kind < TABLE_KINDS; kind++) {
    Classes classes = classes_of(kind);
    for (const Pair& pair : PAIRS) {
      for (size_t shift = 0; shift < 64; shift++) {
        std::string input = runs_input(shift, classes);
        // Cut in two stretches somewhere, so that the class carries over; at one byte and
        // at a few bytes short of a chunk, too.
        size_t cut = shift == 0 ? 0 : shift == 1 ? 1 : shift == 2 ? 63 : (shift * 7919) % input.size();
        SCOPED_TRACE("delimiters '" + pair.first + "' '" + pair.second + "', shift " +
                     std::to_string(shift) + ", table " + classes.name);
        int current = -1;
        std::string expected = reference::delimit(input, pair.first, pair.second, classes.listed, current);
        with_every_scan_version([&] {
          DelimitRuns runs;
          runs.byte_class = classes.byte_class;
          for (int which = 0; which < 2; which++) {
            const std::string& delimiter = which == 0 ? pair.first : pair.second;
            runs.delimiter[which] = reinterpret_cast<const uint8_t*>(delimiter.c_str());
            runs.length[which] = static_cast<uint32_t>(delimiter.size());
          }
          runs.current = 2;
          prepare_delimit_runs(runs);
          ASSERT_EQ(runs.by_high_bit, classes.by_high_bit);
          std::string output = delimit_through(input.substr(0, cut), pair, runs);
          output += delimit_through(input.substr(cut), pair, runs);
          ASSERT_EQ(output, expected);
          EXPECT_EQ(runs.current, current);
        });
      }
    }
  }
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
    reference::Undelimited alone = reference::undelimit_steps(one, pair.first, pair.second);
    plain.first_steps[byte] = !alone.output.empty() ? PLAIN : alone.pending.empty() ? DROPPED : BEGINS;
  }
  for (int which = 0; which < 2; which++) {
    const std::string& delimiter = *delimiters[which];
    plain.bytes.stops[which] = delimiter.empty() ? 0 : static_cast<uint8_t>(delimiter[0]);
    plain.bytes.delimiter[which] = reinterpret_cast<const uint8_t*>(delimiter.c_str());
    plain.bytes.length[which] = static_cast<uint32_t>(delimiter.size());
    reference::Undelimited alone = reference::undelimit_steps(delimiter, pair.first, pair.second);
    plain.bytes.skipped_whole[which] = !delimiter.empty() && alone.output.empty() && alone.pending.empty();
  }
  plain.bytes.first_steps = plain.first_steps;
  return plain;
}

// copy_plain_bytes on the stretch of `delimited` from `start` (where nothing is pending), with
// the bytes behind it as in a block: what it takes must be what the rule writes from an empty
// state, leave nothing pending, and end at the stretch's end or before a byte that the matcher
// takes.
void expect_plain_copy(const std::string& delimited, size_t start, size_t length, const Pair& pair,
                       const Plain& plain) {
  std::string stretch = delimited.substr(start, length);
  // A delimiter cut by the stretch's end must not be taken whole.
  std::string beyond = delimited.substr(start + stretch.size(), SCAN_SLACK);
  std::vector<uint8_t> from(stretch.begin(), stretch.end());
  from.insert(from.end(), beyond.begin(), beyond.end());
  from.resize(stretch.size() + SCAN_SLACK, 0xEE);
  std::vector<uint8_t> to(stretch.size() + SCAN_SLACK, 0xAA);
  uint32_t written = 0;
  uint32_t taken = copy_plain_bytes(from.data(), static_cast<uint32_t>(stretch.size()), to.data(), written,
                                    plain.bytes);
  SCOPED_TRACE("delimiters '" + pair.first + "' '" + pair.second + "', start " + std::to_string(start));
  ASSERT_LE(taken, stretch.size());
  reference::Undelimited expected = reference::undelimit_steps(stretch.substr(0, taken), pair.first, pair.second);
  EXPECT_TRUE(expected.pending.empty());
  ASSERT_EQ(std::string(reinterpret_cast<const char*>(to.data()), written), expected.output);
  if (taken < stretch.size()) {
    EXPECT_EQ(plain.first_steps[from[taken]], BEGINS);
  }
}

// From many starting points of a delimited file with NULs and broken delimiters in it.
TEST(Scan, PlainByteCopiesMatchThePlainRule) {
  for (const Pair& pair : PAIRS) {
    Plain plain = plain_of(pair);
    for (size_t shift = 0; shift < 64; shift += 3) {
      Classes classes = classes_of(0);
      std::string delimited = reference::delimit(runs_input(shift, classes), pair.first, pair.second, classes.listed);
      // A NUL, a delimiter cut short, a lone first byte here and there.
      for (size_t at = 97; at < delimited.size(); at += 1013) delimited[at] = 0;
      for (size_t at = 301; at + 1 < delimited.size(); at += 2111)
        delimited.insert(at, pair.first.substr(0, pair.first.size() / 2));
      std::vector<bool> empty_before;
      reference::undelimit_steps(delimited, pair.first, pair.second, &empty_before);
      with_every_scan_version([&] {
        for (size_t start = shift; start < delimited.size(); start += 1 + start % 977)
          if (empty_before[start]) expect_plain_copy(delimited, start, 700 + start % 300, pair, plain);
      });
    }
  }
}

// Every pattern of delimiters and plain bytes in eight places, one after the other (so a
// chunk holds eight of them, densely), the delimiters alternating where both are there:
// the vector versions pack the bytes they keep eight at a time or a chunk at a time.
TEST(Scan, PlainByteCopiesKeepEveryPatternOfBytes) {
  for (const Pair& pair : PAIRS) {
    Plain plain = plain_of(pair);
    std::string plain_bytes;
    for (int byte = 'A'; plain_bytes.size() < 8; byte++)
      if (plain.first_steps[byte] == PLAIN) plain_bytes += static_cast<char>(byte);
    std::string delimited;
    for (int pattern = 0; pattern < 256; pattern++)
      for (int place = 0; place < 8; place++) {
        const std::string& delimiter = pair.first.empty() || (place % 2 == 1 && !pair.second.empty()) ? pair.second
                                                                                                     : pair.first;
        delimited += (pattern >> place & 1) != 0 ? delimiter : plain_bytes.substr(place, 1);
      }
    std::vector<bool> empty_before;
    reference::undelimit_steps(delimited, pair.first, pair.second, &empty_before);
    with_every_scan_version([&] {
      for (size_t start = 0; start < 16; start++)
        if (empty_before[start]) expect_plain_copy(delimited, start, delimited.size() - start, pair, plain);
    });
  }
}

// The version in use at start-up is the newest that the processor runs; one it does not run,
// or that the build does not hold, cannot be taken.
TEST(ScanVersions, TheNewestThatTheProcessorRunsIsTaken) {
  int newest = -1;
  for (int version = 0; version < scan_version_count(); version++)
    if (scan_version_supported(version)) newest = version;
  ASSERT_GE(newest, 0);
  EXPECT_STREQ(scan_version_in_use(), scan_version_name(newest));
  for (int version = newest + 1; version < scan_version_count(); version++)
    EXPECT_FALSE(use_scan_version(scan_version_name(version)));
  EXPECT_FALSE(use_scan_version("no such version"));
  EXPECT_STREQ(scan_version_in_use(), scan_version_name(newest));
}

#if defined(__x86_64__)
// A version's needs as the processor check reads them: every name must be known and present,
// so one unknown or missing name leaves the version out.
TEST(ScanVersions, NeedsAreCheckedNameByName) {
  EXPECT_TRUE(x86_features_known("sse2,ssse3,popcnt,bmi2,avx512f,avx512bw,avx512vbmi,avx512vbmi2"));
  EXPECT_FALSE(x86_features_known("sse2,avx512"));  // a prefix of a name is no name
  EXPECT_FALSE(x86_features_known("ssse"));
  EXPECT_TRUE(x86_processor_has("sse2"));  // every x86-64 processor
  EXPECT_FALSE(x86_processor_has("sse2,no-such-set"));
  EXPECT_FALSE(x86_processor_has("no-such-set,sse2"));
}
#endif

}  // namespace
