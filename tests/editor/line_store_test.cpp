// The line store's file format: the load and the save.
#include "editor/line_store.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "folder_test.h"
#include "stored_lines.h"

namespace {

// Every slot must keep the rule the line editor relies on: zero from the first NUL on.
void expect_slots_clean() {
  // Slots outside the text are checked too. strnlen gives LINE_SIZE for a slot without a NUL, so
  // the length check also catches an unterminated line.
  for (int k = 0; k < MAX_LINES; k++) {
    const char* slot = line_slot(int16_t(k));
    size_t length = strnlen(slot, LINE_SIZE);
    ASSERT_LE(length, size_t(LINE_LENGTH)) << "slot " << k;
    for (size_t i = length; i < size_t(LINE_SIZE); i++) ASSERT_EQ(slot[i], 0) << "slot " << k << " byte " << i;
  }
}

std::string repeat(char c, int count) { return std::string(size_t(count), c); }

std::string numbered_lines(int count) {
  std::string text;
  for (int i = 1; i <= count; i++) text += "line " + std::to_string(i) + "\r\n";
  return text;
}

class LineStoreTest : public FolderTest {};

struct LoadCase {
  const char* what;
  std::string bytes;
  Lines lines;
  bool dropped;
};

// Plain LF ends leave dropped false, although a save writes CR LF; it is content that counts. A
// line of 100 characters is cut to 80 and sets it, and the other 20 do not spill into the next
// slot. The case with a NUL inside gives its length, 9, because the string would otherwise end at
// the NUL.
TEST_F(LineStoreTest, LoadsTextModeLines) {
  const std::string l80 = repeat('x', 80), l100 = repeat('y', 100), l90 = repeat('z', 90);
  const std::vector<LoadCase> cases = {
      {"LF ends", "A\nB\n", {"A", "B"}, false},
      {"last line without LF", "A\nB", {"A", "B"}, false},
      {"CR LF reads as LF", "A\r\nB\r\n", {"A", "B"}, false},
      // A CR not followed by LF vanishes too, but a save would not write it back.
      {"lone CR inside a line", "A\rB\n", {"AB"}, true},
      {"classic Mac line ends", "a\rb\rc\r", {"abc"}, true},
      {"CR CR LF", "A\r\r\nB\r\n", {"A", "B"}, true},
      {"CR before the Ctrl-Z", "A\r\x1a", {"A"}, true},
      {"only a line feed", "\n", {""}, false},
      {"empty line inside", "A\n\nB", {"A", "", "B"}, false},
      {"LF then ABC", "\nABC", {"", "ABC"}, false},
      {"Ctrl-Z ends the data", "A\nB\x1a", {"A", "B"}, false},
      {"only Ctrl-Z bytes after it", "A\n\x1a\x1a\x1a", {"A"}, false},
      {"text after a Ctrl-Z is dropped", "A\nB\x1a" "C\nD\n", {"A", "B"}, true},
      {"a CR after a Ctrl-Z is dropped", "A\n\x1a\r", {"A"}, true},
      {"80 characters whole", l80 + "\nB\n", {l80, "B"}, false},
      {"79 characters", repeat('w', 79) + "\n", {repeat('w', 79)}, false},
      {"100 characters cut", l100 + "\nB\n", {repeat('y', 80), "B"}, true},
      {"90 characters, no LF", "A\n" + l90, {"A", repeat('z', 80)}, true},
      {"CR not counted in 80", l80 + "\r\n", {l80}, false},
      {"tab and high bytes kept", "a\tb\x80\xff\n", {"a\tb\x80\xff"}, false},
      {"NUL ends the line's text", std::string("ab\0cd\nef\n", 9), {"ab", "ef"}, true},
      {"NUL alone", std::string("\0", 1), {""}, true},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(path("f.txt"), c.bytes);
    // Both outputs start at wrong values, so the load has to set them in every case.
    int16_t count = 77;
    bool dropped = !c.dropped;
    ASSERT_EQ(load_text_file(count, path("f.txt").c_str(), dropped), FILE_OK);
    EXPECT_EQ(stored_lines(count), c.lines);
    EXPECT_EQ(dropped, c.dropped);
    expect_slots_clean();
  }
}

// A 256th line, even an empty one, is not stored and sets dropped, yet the load still returns
// FILE_OK with the first 255. Ctrl-Z bytes at the end cost nothing; a CR before them does.
TEST_F(LineStoreTest, LoadsAtMost255Lines) {
  struct Case {
    std::string bytes;
    bool dropped;
  };
  const std::vector<Case> cases = {
      {numbered_lines(255), false},
      {numbered_lines(255) + "\x1a\x1a", false},  // nothing after the 255th line but Ctrl-Z
      {numbered_lines(255) + "\r\x1a\x1a", true},  // a lone CR: a save loses it
      {numbered_lines(255) + "\x1alater", true},
      {numbered_lines(256), true},
      {numbered_lines(300), true},
      {numbered_lines(255) + "\n", true},  // a 256th, empty line
  };
  for (const Case& c : cases) {
    write_file(path("f.txt"), c.bytes);
    int16_t count = 1;
    bool dropped = false;
    ASSERT_EQ(load_text_file(count, path("f.txt").c_str(), dropped), FILE_OK);
    EXPECT_EQ(count, 255);
    EXPECT_STREQ(line_slot(254), "line 255");
    EXPECT_EQ(dropped, c.dropped) << c.bytes.size();
  }
}

// A file that yields no line is a read error: no bytes, only CRs, which vanish, or a Ctrl-Z in
// front. The count must stay 42, while the lines set before each load must be gone.
TEST_F(LineStoreTest, FailedLoadsClearTheStoreAndKeepTheCount) {
  write_file(path("empty"), "");
  write_file(path("crs"), "\r\r\r");
  // The literal is split because A, B and C are hex digits and would be taken into the \x1a
  // escape.
  write_file(path("ctrlz"), "\x1a" "ABC\n");
  const std::vector<std::pair<std::string, FileResult>> cases = {
      {path("empty"), FILE_READ_ERROR}, {path("crs"), FILE_READ_ERROR},
      {path("ctrlz"), FILE_READ_ERROR}, {path("missing"), FILE_CANNOT_OPEN},
      {folder, FILE_READ_ERROR},  // only a name nothing has is a new file
  };
  for (const auto& [name, result] : cases) {
    set_lines({"left over", "from before"});
    int16_t count = 42;
    bool dropped = true;
    EXPECT_EQ(load_text_file(count, name.c_str(), dropped), result) << name;
    EXPECT_EQ(count, 42) << name;
    EXPECT_FALSE(dropped);
    for (int k = 0; k < MAX_LINES; k++) ASSERT_EQ(line_slot(int16_t(k))[0], 0);
  }
}

TEST_F(LineStoreTest, LoadClearsLinesOfAnEarlierLongerFile) {
  write_file(path("long"), numbered_lines(40) + repeat('q', 80) + "\n");
  write_file(path("short"), "ab\n");
  int16_t count = 1;
  bool dropped;
  ASSERT_EQ(load_text_file(count, path("long").c_str(), dropped), FILE_OK);
  ASSERT_EQ(load_text_file(count, path("short").c_str(), dropped), FILE_OK);
  EXPECT_EQ(count, 1);
  expect_slots_clean();
  for (int k = 1; k < MAX_LINES; k++) ASSERT_EQ(line_slot(int16_t(k))[0], 0);
}

// Loads a file whose first line end is `line_end`, so that a save writes that one.
void load_with_line_end(const std::string& folder, const std::string& line_end) {
  std::string name = folder + "/line-end.txt";
  write_file(name, "x" + line_end);
  int16_t count = 1;
  bool dropped;
  ASSERT_EQ(load_text_file(count, name.c_str(), dropped), FILE_OK);
}

TEST_F(LineStoreTest, SavesLinesWithTheLineEndOfTheFileLoaded) {
  struct Case {
    const char* line_end;
    Lines lines;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"\r\n", {""}, "\r\n"},
      {"\r\n", {"A", ""}, "A\r\n\r\n"},
      {"\r\n", {"a\tb", "\x80\xff"}, "a\tb\r\n\x80\xff\r\n"},
      {"\r\n", {"A\r"}, "A\r\n"},            // a typed CR before the line end: the LF goes alone
      {"\r\n", {"A\nB"}, "A\r\nB\r\n"},      // a typed LF inside a line gets its CR
      {"\r\n", {"A\r\nB"}, "A\r\nB\r\n"},
      {"\r\n", {"\n"}, "\r\n\r\n"},
      {"\n", {""}, "\n"},
      {"\n", {"A", ""}, "A\n\n"},
      {"\n", {"A\r"}, "A\r\n"},  // a typed CR stays a byte of the line
      {"\n", {"A\nB"}, "A\nB\n"},
  };
  for (const Case& c : cases) {
    load_with_line_end(folder, c.line_end);
    int16_t count = set_lines(c.lines);
    ASSERT_EQ(save_text_file(count, path("out.txt").c_str()), FILE_OK);
    EXPECT_EQ(read_file(path("out.txt")), c.bytes);
  }
}

TEST_F(LineStoreTest, TheFirstLineEndOfTheFileDecidesTheLineEndsOfASave) {
  const std::string long_line = repeat('y', 5000);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"A\r\nB\n", "\r\n"},
      {"A\nB\r\n", "\n"},
      {"AB", "\n"},                      // no line end: the host's own
      {"A\x1a\r\n", "\n"},              // a line end after the Ctrl-Z is not the file's
      {"A\r\r\nB\n", "\r\n"},
      {long_line + "\r\nB\n", "\r\n"},  // the first line end, past the part of a line kept
      {long_line + "\nB\r\n", "\n"},
      {std::string("A\0\r\nB\n", 7), "\r\n"},
  };
  for (const auto& [bytes, line_end] : cases) {
    SCOPED_TRACE(bytes.substr(0, 12));
    write_file(path("f.txt"), bytes);
    int16_t count = 1;
    bool dropped;
    ASSERT_EQ(load_text_file(count, path("f.txt").c_str(), dropped), FILE_OK);
    set_lines({"a", "b"});
    ASSERT_EQ(save_text_file(2, path("out.txt").c_str()), FILE_OK);
    EXPECT_EQ(read_file(path("out.txt")), "a" + line_end + "b" + line_end);
  }
  // A new file, after a load of a CR LF file.
  load_with_line_end(folder, "\r\n");
  int16_t count = 1;
  bool dropped;
  ASSERT_EQ(load_text_file(count, path("new.txt").c_str(), dropped), FILE_CANNOT_OPEN);
  ASSERT_EQ(save_text_file(1, path("new.txt").c_str()), FILE_OK);
  EXPECT_EQ(read_file(path("new.txt")), "\n");
}

// The rest of a line too long is passed over a block at a time: wherever its end falls in
// a block (a CR at the end of one, its LF at the start of the next), the next line and the
// line end's kind are found; a Ctrl-Z in it ends the text.
TEST_F(LineStoreTest, ALongLineIsPassedOverToItsEnd) {
  for (size_t length : {size_t(81), size_t(32766), size_t(32767), size_t(32768), size_t(32769), size_t(100000)}) {
    SCOPED_TRACE(length);
    write_file(path("f.txt"), repeat('y', int(length)) + "\r\nnext\n");
    int16_t count = 1;
    bool dropped = false;
    ASSERT_EQ(load_text_file(count, path("f.txt").c_str(), dropped), FILE_OK);
    EXPECT_EQ(stored_lines(count), (Lines{repeat('y', 80), "next"}));
    EXPECT_TRUE(dropped);
    ASSERT_EQ(save_text_file(count, path("out.txt").c_str()), FILE_OK);
    EXPECT_EQ(read_file(path("out.txt")), repeat('y', 80) + "\r\nnext\r\n");
  }
  write_file(path("f.txt"), repeat('z', 50000) + "\x1a" + "after\n");
  int16_t count = 1;
  bool dropped = false;
  ASSERT_EQ(load_text_file(count, path("f.txt").c_str(), dropped), FILE_OK);
  EXPECT_EQ(stored_lines(count), (Lines{repeat('z', 80)}));
}

TEST_F(LineStoreTest, SaveWritesOnlyTheTextAndChangesNothing) {
  Lines lines;
  for (int i = 0; i < 255; i++) lines.push_back(repeat(char('!' + i % 90), 80));
  load_with_line_end(folder, "\r\n");
  set_lines(lines);
  std::strcpy(line_slot(3), "short");
  std::vector<char> before(sizeof line_store);
  std::memcpy(before.data(), &line_store, sizeof line_store);
  ASSERT_EQ(save_text_file(200, path("out.txt").c_str()), FILE_OK);
  std::string expected;
  for (int i = 0; i < 200; i++) expected += std::string(line_slot(int16_t(i))) + "\r\n";
  EXPECT_EQ(read_file(path("out.txt")), expected);
  EXPECT_EQ(std::memcmp(before.data(), &line_store, sizeof line_store), 0);
}

// The bytes can only come back equal because the text has CR LF ends and no line over 80
// characters.
TEST_F(LineStoreTest, SavedFileLoadsBackTheSameLines) {
  const std::string text = "first\r\n\r\n\tindented\r\n" + repeat('m', 80) + "\r\nlast\r\n";
  write_file(path("f.txt"), text);
  int16_t count = 1;
  bool dropped;
  ASSERT_EQ(load_text_file(count, path("f.txt").c_str(), dropped), FILE_OK);
  ASSERT_EQ(save_text_file(count, path("f.txt").c_str()), FILE_OK);
  EXPECT_EQ(read_file(path("f.txt")), text);
}

// Both calls get the count from before the change, as ++ and -- are postfix. insert_slot(1, 3)
// moves b and c to slots 2 and 3 and empties slot 1; remove_slot(0, 4) moves slots 1 to 3 down by
// one.
TEST_F(LineStoreTest, MovesWholeSlots) {
  int16_t count = set_lines({"a", "b", "c"});
  insert_slot(1, count++);
  EXPECT_EQ(stored_lines(count), (Lines{"a", "", "b", "c"}));
  remove_slot(0, count--);
  EXPECT_EQ(stored_lines(count), (Lines{"", "b", "c"}));
  EXPECT_STREQ(line_slot(3), "c");  // the old last slot keeps its copy, outside the text
  expect_slots_clean();
}

}  // namespace
