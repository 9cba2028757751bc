/*
 * Checks number formatting, bounded copying and equality of C strings against literal results,
 * including returned lengths that leave out the terminator.
 */
#include "common/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

TEST(FormatNumber, RightAlignsLikePrintf) {
  struct Case {
    int32_t value;
    int width;
    const char* expected;
  };
  // Width is a minimum that counts the sign: -5 in 3 gets one space, while 1234 in 3 stays whole.
  const Case cases[] = {
      {4, 3, "  4"},    {6, 3, "  6"},     {0, 0, "0"},
      {27, 0, "27"},    {1234, 3, "1234"}, {-5, 3, " -5"},
      {INT32_MIN, 0, "-2147483648"},
  };
  for (const Case& c : cases) {
    char text[16];
    size_t length = format_number(text, c.value, c.width);
    EXPECT_STREQ(text, c.expected) << c.value;
    EXPECT_EQ(length, std::string(c.expected).size()) << c.value;
  }
}

TEST(TextCopy, StopsAtCapacityAndTerminates) {
  // No NUL beforehand, so the terminator after "abc" must come from the copy.
  char target[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(text_copy(target, "abcdef", sizeof target), 3u);
  EXPECT_STREQ(target, "abc");
  EXPECT_EQ(text_copy(target, "", sizeof target), 0u);
  EXPECT_STREQ(target, "");
}

TEST(TextEqual, ComparesWholeTextsByValue) {
  EXPECT_TRUE(text_equal("+D", "+D"));
  EXPECT_FALSE(text_equal("+D", "+d"));
  EXPECT_FALSE(text_equal("+D", "+DD"));
  EXPECT_FALSE(text_equal("+DD", "+D"));
  EXPECT_TRUE(text_equal("", ""));
  // These bytes differ only in the top bit.
  EXPECT_FALSE(text_equal("\xff", "\x7f"));
}
