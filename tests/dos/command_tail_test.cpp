// The DOS start-up's splitting of the command tail into words.
#include "command_tail.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> split(std::string tail, int length = -1, int capacity = dos::MAX_TAIL_WORDS) {
  if (length < 0) length = static_cast<int>(tail.size());
  std::vector<char> buffer(tail.begin(), tail.end());
  buffer.resize(std::max<size_t>(buffer.size(), static_cast<size_t>(length)) + 1, 'X');
  std::vector<char*> words(static_cast<size_t>(capacity) + 1, nullptr);
  int count = dos::split_command_tail(buffer.data(), length, words.data(), capacity);
  std::vector<std::string> result;
  for (int i = 0; i < count; i++) result.emplace_back(words[static_cast<size_t>(i)]);
  return result;
}

struct TailCase {
  const char* tail;
  std::vector<std::string> words;
};

TEST(CommandTail, SplitsAtRunsOfWhiteSpaceWithNoQuoting) {
  const TailCase cases[] = {
      {"", {}},
      {"   ", {}},
      {" IN.TXT OUT.TXT", {"IN.TXT", "OUT.TXT"}},
      // Every separator byte 9 to 13 and the blank, alone and in runs.
      {"a\tb\nc\vd\fe\x0D", {"a", "b", "c", "d", "e"}},
      {"\t \t a  \t\t b \t", {"a", "b"}},
      // Quotes and backslashes are ordinary bytes.
      {" \"a b\" \\x20 \\\\", {"\"a", "b\"", "\\x20", "\\\\"}},
      // Bytes above 127 are not white space.
      {"\xA0\xFF x", {"\xA0\xFF", "x"}},
      {" I O +\\x3C \\x3E T +D", {"I", "O", "+\\x3C", "\\x3E", "T", "+D"}},
  };
  for (const TailCase& c : cases) EXPECT_EQ(split(c.tail), c.words) << "tail: " << c.tail;
}

TEST(CommandTail, EndsAtTheGivenLengthOrTheFirstCarriageReturn) {
  // DOS gives the length and also ends the text with CR; whichever comes first wins.
  EXPECT_EQ(split(" ab cd", 3), (std::vector<std::string>{"ab"}));
  EXPECT_EQ(split(" ab\rcd ef"), (std::vector<std::string>{"ab"}));
  EXPECT_EQ(split(std::string(" ab\0cd", 6)), (std::vector<std::string>{"ab"}));
}

TEST(CommandTail, KeepsTheFirstWordsWhenTheyAreMoreThanTheCapacity) {
  EXPECT_EQ(split("a b c d", -1, 2), (std::vector<std::string>{"a", "b"}));
  // The longest tail DOS gives, 127 bytes, as 64 one-byte words.
  std::string tail;
  for (int i = 0; i < 64; i++) tail += i == 0 ? "w" : " w";
  tail.pop_back();
  tail += "z";
  ASSERT_EQ(tail.size(), 127u);
  std::vector<std::string> words = split(tail);
  ASSERT_EQ(words.size(), 64u);
  EXPECT_EQ(words.front(), "w");
  EXPECT_EQ(words.back(), "z");
}

}  // namespace
