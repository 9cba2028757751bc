#include "common/text_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/files.h"

// One file behind the platform's reads and writes, with every call kept and one of them
// made to fail. The callers' blocks are large; these tests use tiny ones, so that every
// rule meets a block's edge.
namespace {

struct FakeFile {
  std::string content;
  size_t position = 0;
  std::vector<uint32_t> reads;   // the size asked by each read
  int failing_read = -1;         // this read (0 the first) fails
  std::vector<std::string> writes;
  int failing_write = -1;
};

FakeFile fake;
constexpr int FILE_NUMBER = 7;

}  // namespace

namespace platform {

int32_t read_bytes(int file, uint8_t* buffer, uint32_t size) {
  EXPECT_EQ(file, FILE_NUMBER);
  fake.reads.push_back(size);
  if (static_cast<int>(fake.reads.size()) - 1 == fake.failing_read) return -1;
  size_t count = std::min<size_t>(size, fake.content.size() - fake.position);
  fake.content.copy(reinterpret_cast<char*>(buffer), count, fake.position);
  fake.position += count;
  return static_cast<int32_t>(count);
}

bool write_bytes(int file, const uint8_t* data, uint32_t size) {
  EXPECT_EQ(file, FILE_NUMBER);
  fake.writes.emplace_back(reinterpret_cast<const char*>(data), size);
  return static_cast<int>(fake.writes.size()) - 1 != fake.failing_write;
}

}  // namespace platform

namespace {

class TextFileTest : public ::testing::Test {
 protected:
  void SetUp() override { fake = FakeFile{}; }
};

std::string text_of(TextReader& reader) {
  std::string text;
  for (int byte = next_text_byte<true>(reader); byte >= 0; byte = next_text_byte<true>(reader))
    text += static_cast<char>(byte);
  return text;
}

TEST_F(TextFileTest, ReadsTextModeAtEveryBlockEdge) {
  struct Case {
    const char* name;
    std::string file;
    std::string text;
    bool at_ctrl_z;
    bool rest_holds_text;
    bool lone_cr;
  };
  const Case cases[] = {
      {"CR dropped", "ab\r\ncd\r\n", "ab\ncd\n", false, false, false},
      {"a CR before a CR", "ab\r\r\n", "ab\n", false, false, true},
      {"a CR inside a line", "a\rb", "ab", false, false, true},
      {"a CR at the end", "ab\r", "ab", false, false, true},
      {"a CR before the Ctrl-Z", "ab\r\x1a", "ab", true, false, true},
      {"Ctrl-Z ends the text", "ab\r\n\x1a" "cd", "ab\n", true, true, false},
      {"only Ctrl-Z after it", "ab\x1a\x1a\x1a\x1a", "ab", true, false, false},
      {"a CR after the Ctrl-Z is text", "ab\x1a\r", "ab", true, true, false},
      {"a NUL is text", std::string("a\0b", 3), std::string("a\0b", 3), false, false, false},
      {"empty", "", "", false, false, false},
  };
  for (const Case& c : cases) {
    for (uint32_t size = 1; size <= 4; size++) {
      SetUp();
      fake.content = c.file;
      uint8_t block[4];
      TextReader reader{FILE_NUMBER, block, size};
      std::string where = std::string(c.name) + ", block of " + std::to_string(size);
      EXPECT_EQ(text_of(reader), c.text) << where;
      EXPECT_EQ(reader.at_ctrl_z, c.at_ctrl_z) << where;
      EXPECT_EQ(reader.lone_cr, c.lone_cr) << where;
      EXPECT_EQ(rest_holds_text(reader), c.rest_holds_text) << where;
      EXPECT_FALSE(reader.failed) << where;
      for (uint32_t asked : fake.reads) EXPECT_EQ(asked, size) << where;
      // Once the file gave its end, it is not asked again.
      if (c.rest_holds_text) continue;  // the rest was read only up to its text
      size_t reads = fake.reads.size();
      EXPECT_EQ(next_text_byte(reader), -1) << where;
      EXPECT_FALSE(rest_holds_text(reader)) << where;
      EXPECT_EQ(fake.reads.size(), reads) << where;
    }
  }
}

TEST_F(TextFileTest, TheRestTheCallerLeftIsReadOnlyUntilItShowsText) {
  // A caller that stops taking the text (a full store) leaves text behind: any byte but
  // Ctrl-Z (a CR there comes before text or is lost on a save). Reading stops at it.
  struct Case {
    std::string rest;
    bool text;
    size_t reads;  // of 2 bytes, the first two taken by the caller
  };
  const Case cases[] = {
      {"\x1a\x1a", false, 3}, {"\r\r", true, 2}, {"\r\x1a\x1a", true, 2},
      {"x", true, 2},         {"\x1a\x1ax", true, 3}, {"\x1a\x1a\x1a\x1axyzxyzxyz", true, 4},
  };
  for (const Case& c : cases) {
    SetUp();
    fake.content = "ab" + c.rest;
    uint8_t block[2];
    TextReader reader{FILE_NUMBER, block, sizeof block};
    next_text_byte(reader);
    next_text_byte(reader);
    EXPECT_EQ(rest_holds_text(reader), c.text) << c.rest;
    EXPECT_EQ(fake.reads.size(), c.reads) << c.rest;
  }
}

TEST_F(TextFileTest, AReadErrorEndsTheTextAndIsKept) {
  // The second read fails: the text ends there, and nothing more is read.
  fake.content = "abcdef";
  fake.failing_read = 1;
  uint8_t block[3];
  TextReader reader{FILE_NUMBER, block, sizeof block};
  EXPECT_EQ(text_of(reader), "abc");
  EXPECT_TRUE(reader.failed);
  EXPECT_FALSE(reader.at_ctrl_z);
  EXPECT_FALSE(rest_holds_text(reader));
  EXPECT_EQ(fake.reads.size(), 2u);

  // After a Ctrl-Z the text has ended without an error: only the rest, read on while it
  // holds nothing but Ctrl-Z bytes, finds it.
  SetUp();
  fake.content = "a\x1a\x1a" "\x1a" "bcdef";
  fake.failing_read = 1;
  TextReader later{FILE_NUMBER, block, sizeof block};
  EXPECT_EQ(text_of(later), "a");
  EXPECT_FALSE(later.failed);
  rest_holds_text(later);
  EXPECT_TRUE(later.failed);
}

TEST_F(TextFileTest, OutputGoesOutInWholeBlocksUntilAWriteFails) {
  uint8_t block[4];
  BlockOutput output{FILE_NUMBER, block, sizeof block};
  put_bytes(output, reinterpret_cast<const uint8_t*>("abc"), 3);
  put_bytes(output, reinterpret_cast<const uint8_t*>("defgh"), 5);
  put_bytes(output, reinterpret_cast<const uint8_t*>("ij"), 2);
  flush_output(output);
  flush_output(output);  // nothing left: no write
  EXPECT_EQ(fake.writes, (std::vector<std::string>{"abcd", "efgh", "ij"}));
  EXPECT_FALSE(output.failed);

  SetUp();
  fake.failing_write = 1;
  BlockOutput failing{FILE_NUMBER, block, sizeof block};
  put_bytes(failing, reinterpret_cast<const uint8_t*>("abcdefghijkl"), 12);
  flush_output(failing);
  EXPECT_TRUE(failing.failed);
  EXPECT_EQ(fake.writes, (std::vector<std::string>{"abcd", "efgh"}));
}

TEST(TextLineTest, LinesGetCrLfLineEnds) {
  struct Case {
    std::vector<std::string> lines;
    std::string written;
  };
  const Case cases[] = {
      {{""}, "\r\n"},
      {{"a", "b", ""}, "a\r\nb\r\n\r\n"},
      {{"a\r", "b\r\r"}, "a\r\nb\r\r\n"},  // a CR already there is not doubled
      {{"a\nb", "\n"}, "a\r\nb\r\n\r\n\r\n"},  // a LF inside a line gets its CR
      {{std::string(80, '\n')}, [] {
         std::string all;
         for (int i = 0; i < 81; i++) all += "\r\n";
         return all;
       }()},  // the most a line of 80 can give
  };
  for (const Case& c : cases) {
    std::string written;
    uint8_t last = 0;
    for (const std::string& line : c.lines) {
      uint8_t out[2 * 81] = {};
      uint32_t count = fill_text_line(line.c_str(), out, last);
      ASSERT_LE(count, 2 * line.size() + 2);
      written.append(reinterpret_cast<const char*>(out), count);
    }
    EXPECT_EQ(written, c.written);
  }
}

}  // namespace
