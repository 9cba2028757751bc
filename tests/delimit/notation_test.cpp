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
  // 99 escapes and plain bytes mixed: the result ends at its terminator within the text.
  std::string written;
  for (int i = 0; written.size() + 4 <= 99; i++) written += (i % 2) ? "\\200" : "z";
  std::string result = decoded(written);
  EXPECT_LE(result.size(), written.size());
  EXPECT_EQ(result.find('\0'), std::string::npos);
  EXPECT_EQ(result[0], 'z');
  EXPECT_EQ(static_cast<unsigned char>(result[1]), 200);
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
