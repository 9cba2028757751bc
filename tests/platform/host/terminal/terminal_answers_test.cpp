// The terminal's answers to our queries, told apart from keys and from answers cut short.
#include <gtest/gtest.h>

#include <string>

#include "terminal_answers.h"

namespace {

using terminal_answers::Kind;

// How far a case is checked depends on its kind: NONE compares the kind alone, PARTIAL and
// DEVICE_ATTRIBUTES also the length, and the other kinds the mode and value as well. Fields past
// that point are filled with 0 and not compared.
struct AnswerCase {
  const char* what;
  std::string bytes;
  bool style_asked;
  Kind kind;
  size_t length;
  int mode, value;
};

// The length runs from the ESC to the answer's last byte, so a key behind it stays out: ESC [ ? 1
// ; 2 c is 7 bytes although 8 are given. For a PARTIAL case it is the whole input. A value of -1
// is a finished style answer that names no style, which still has a length to consume.
const AnswerCase CASES[] = {
    {"xterm's device attributes", "\x1b[?64;1;2;6;9;15;18;21;22c", false, Kind::DEVICE_ATTRIBUTES, 26, 0, 0},
    {"the Linux console's", "\x1b[?6c", false, Kind::DEVICE_ATTRIBUTES, 5, 0, 0},
    {"with a key after it", "\x1b[?1;2cx", false, Kind::DEVICE_ATTRIBUTES, 7, 0, 0},
    {"cut after its parameters", "\x1b[?64;1", false, Kind::PARTIAL, 7, 0, 0},
    {"a lone ESC may begin one", "\x1b", false, Kind::PARTIAL, 1, 0, 0},
    {"an arrow key is none", "\x1b[A", false, Kind::NONE, 0, 0, 0},
    {"Alt+[ then a letter is none", "\x1b[x", false, Kind::NONE, 0, 0, 0},
    {"mode 1036 reset", "\x1b[?1036;2$y", false, Kind::MODE_REPORT, 11, 1036, 2},
    {"mode 1036 set", "\x1b[?1036;1$y", false, Kind::MODE_REPORT, 11, 1036, 1},
    {"a mode report cut before y", "\x1b[?1036;2$", false, Kind::PARTIAL, 10, 0, 0},
    {"a mode report without its state", "\x1b[?1036$y", false, Kind::NONE, 0, 0, 0},
    {"a steady bar", "\x1bP1$r6 q\x1b\\", true, Kind::CURSOR_STYLE, 10, 0, 6},
    {"a request the terminal did not know", "\x1bP0$r\x1b\\", true, Kind::CURSOR_STYLE, 7, 0, -1},
    {"a style answer cut short", "\x1bP1$r2 q\x1b", true, Kind::PARTIAL, 9, 0, 0},
    {"a style answer not in the form asked", "\x1bP1$r2 m\x1b\\", true, Kind::CURSOR_STYLE, 10, 0, -1},
    {"Alt+P when no style was asked", "\x1bP1$r2 q\x1b\\", false, Kind::NONE, 0, 0, 0},
    {"Alt+P then a digit", "\x1bP1x", true, Kind::NONE, 0, 0, 0},
    {"parameters past any answer", "\x1b[?" + std::string(70, '1') + "c", false, Kind::NONE, 0, 0, 0},
};

TEST(TerminalAnswers, EachAnswerIsToldFromKeysAndFromAPart) {
  for (const AnswerCase& entry : CASES) {
    SCOPED_TRACE(entry.what);
    terminal_answers::Answer answer = terminal_answers::read_answer(
        reinterpret_cast<const uint8_t*>(entry.bytes.data()), entry.bytes.size(), entry.style_asked);
    EXPECT_EQ(answer.kind, entry.kind);
    // No answer was recognised, so there are no further fields to compare.
    if (entry.kind == Kind::NONE) continue;
    EXPECT_EQ(answer.length, entry.length);
    if (entry.kind == Kind::PARTIAL || entry.kind == Kind::DEVICE_ATTRIBUTES) continue;
    EXPECT_EQ(answer.mode, entry.mode);
    EXPECT_EQ(answer.value, entry.value);
  }
}

// Behind a key cut short (ESC, or ESC [ of a sequence): the answer after it is found where it
// begins, and the key bytes before it are left alone.
TEST(TerminalAnswers, TheAnswerIsFoundBehindTheKeyBytesBeforeIt) {
  struct Case {
    std::string bytes;
    // The index of the ESC that begins the answer, or the size of the input when no whole answer
    // is in it.
    size_t at;
  };
  // In the first case the lone ESC is byte 0 and the answer starts at 1. An answer cut short does
  // not count as found: ESC [ ? 6 4 ; 1 gives 7, its size, just as the two keys of the last case
  // give 6.
  const Case cases[] = {{"\x1b\x1b[?1;2c", 1}, {"\x1b[\x1b[?1;2c", 2}, {"\x1bO\x1b[?62;c", 2},
                        {"ab\x1b[?6c\x1b", 2}, {"\x1b[?64;1", 7}, {"\x1b[A\x1bOP", 6}};
  for (const Case& entry : cases) {
    terminal_answers::Answer answer;
    size_t at = terminal_answers::find_answer(reinterpret_cast<const uint8_t*>(entry.bytes.data()),
                                              entry.bytes.size(), false, answer);
    EXPECT_EQ(at, entry.at) << testing::PrintToString(entry.bytes);
  }
}

}  // namespace
