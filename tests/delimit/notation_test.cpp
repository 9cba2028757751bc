#include "delimit/notation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string decoded(const std::string& written) {
  char buffer[TEXT_SIZE];
  std::memset(buffer, 'X', sizeof buffer);
  std::memcpy(buffer, written.c_str(), written.size() + 1);
  decode_notation(buffer);
  return std::string(buffer);
}

}  // namespace

TEST(DecodeNotation, DecodesTheNotation) {
  struct Case {
    std::string written;
    std::string expected;
  };
  const Case cases[] = {
      {"abc", "abc"},
      {"\\27A", "\x1b" "A"},
      {"\\027A", "\x1b" "A"},
      {"\\0271", "\x1b" "1"},           // three digits at most
      {"\\271", "\x0f"},                // low eight bits of 271
      {"{\\32L2}", "{ L2}"},
      {"\\\\", "\\"},
      {"\\\\27", "\\27"},                // a doubled backslash is plain
      {"a\\b", "ab"},                   // a backslash before a letter is dropped
      {"ab\\", "ab"},                   // a trailing backslash is dropped
      {"x\\0y", "xy"},                  // value 0 names nothing
      {"x\\00y\\000z", "xyz"},
      {"\\1000", "d0"},
      {"\\65\\256\\66", "A"},           // 256 gives a NUL that ends the text
      {"\\65\\512", "A"},
      {"q\\768rest", "q"},
      {"\\142", "\x8e"},
      {"\\999", "\xe7"},
      {"\\300", ","},
      {"\\7\\07\\007", "\x07\x07\x07"},  // leading zeros count as digits
      {"\\n", "n"},                     // no letter escapes
      {"\\x41", "x41"},                 // no hexadecimal escapes
      {"\\255\\1", "\xff\x01"},
      {"", ""},
      {"\\", ""},
      {"\\\\\\", "\\"},
      {"\\\\\\\\", "\\\\"},
      {"\\\\\\65", "\\A"},
  };
  for (const Case& c : cases) EXPECT_EQ(decoded(c.written), c.expected) << c.written;
}

TEST(DecodeNotation, NeverGrowsAndNeverHoldsANul) {
  // 99 characters of escapes and plain bytes mixed, decoded in a buffer whose every other
  // byte is 'X': the text must end at the one NUL after its last decoded byte (an escape
  // that stored a NUL would end it early), and nothing past the written text may change.
  std::string written, expected;
  for (int i = 0; written.size() + 4 <= 99; i++) {
    written += (i % 2) ? "\\200" : "z";
    expected += (i % 2) ? '\xc8' : 'z';
  }
  char buffer[TEXT_SIZE];
  std::memset(buffer, 'X', sizeof buffer);
  std::memcpy(buffer, written.c_str(), written.size() + 1);
  decode_notation(buffer);
  const char* end = static_cast<const char*>(std::memchr(buffer, 0, sizeof buffer));
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(std::string(buffer, size_t(end - buffer)), expected);
  EXPECT_LE(size_t(end - buffer), written.size());
  for (size_t i = written.size() + 1; i < sizeof buffer; i++) ASSERT_EQ(buffer[i], 'X') << "byte " << i;
}

TEST(MatchDelimiter, FollowsThePrefixRule) {
  struct Case {
    const char* pending;
    const char* delimiter;
    MatchResult expected;
  };
  const Case cases[] = {
      {"", "", MATCH_FULL},
      {"", "abc", MATCH_PARTIAL},
      {"a", "", MATCH_NONE},
      {"ab", "abc", MATCH_PARTIAL},
      {"abc", "abc", MATCH_FULL},
      {"abd", "abc", MATCH_NONE},
      {"abcd", "abc", MATCH_NONE},      // longer than the delimiter, though it begins with it
      {"A", "a", MATCH_NONE},           // by value, no case folding
      {"\xff", "\xff\x01", MATCH_PARTIAL},
      {"\x7f", "\xff", MATCH_NONE},
  };
  for (const Case& c : cases)
    EXPECT_EQ(match_delimiter(c.delimiter, c.pending), c.expected)
        << "pending '" << c.pending << "' delimiter '" << c.delimiter << "'";
}
