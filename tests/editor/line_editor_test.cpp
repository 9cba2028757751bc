// The one-line editor on the scripted PC: moves, typing in both modes, deleting, the echo
// on the screen, the cursor shape and the key filters.
#include "editor/line_editor.h"

#include <cstring>

#include "scenario.h"

namespace {

constexpr int ROW = 5;
// With no code before the closing 0 this list refuses nothing: "aABb12 " typed through it arrives
// whole.
const KeyFilter ANY[] = {0};

struct LineEdit {
  KeyCode result = KEY_NONE;  // KEY_NONE: the keys ran out before the edit ended
  int16_t column = 0;
  std::string text;
  char buffer[LINE_SIZE] = {};
};

class LineEditorTest : public Scenario {
 protected:
  // Edits `text` from `column` with the keys already queued.
  LineEdit edit(const std::string& text, int column, const KeyFilter* filter = ANY) {
    LineEdit run;
    std::memcpy(run.buffer, text.data(), text.size());
    write_at(0, ROW, ATTR_NORMAL, run.buffer);
    run.column = int16_t(column);
    // The scripted keyboard throws once its queue is empty, which stops an edit that no key has
    // ended. What was typed is still in the buffer, as edit_line works on it in place; tests that
    // stop this way read the column from the screen cursor.
    try {
      run.result = edit_line(run.buffer, &run.column, 0, ROW, LINE_LENGTH, filter);
    } catch (const scripted_pc::OutOfKeys&) {
    }
    run.text = run.buffer;
    expect_rest_zero(run);
    return run;
  }
  // Kept out of edit() because an ASSERT returns from the function it stands in, which must
  // therefore be void. The check runs from the first NUL to the end of the buffer, for "abc" from
  // index 3.
  static void expect_rest_zero(const LineEdit& run) {
    for (size_t i = std::strlen(run.buffer); i < sizeof run.buffer; i++) ASSERT_EQ(run.buffer[i], 0) << i;
  }
};

std::string letters(int count) {
  std::string text;
  for (int i = 0; i < count; i++) text += char('a' + i % 26);
  return text;
}

struct MoveCase {
  const char* what;
  std::string text;
  int start;
  std::vector<KeyCode> keys;
  KeyCode result;
  int column;
};

// Word left from column 10 of "one two three" goes to 4, the start of the word before, not to 8,
// where the current word begins. End goes behind the last nonblank: "ab   " gives 2, and a second
// End stays there, while at 5, the stored length, it ends the edit. On a full line Right and End
// stop at 79, but word right leaves with 80.
TEST_F(LineEditorTest, MovesAndTheKeysThatEndTheEdit) {
  const std::string full = letters(80);
  const std::vector<MoveCase> cases = {
      {"start past the end", "abc", 10, {KEY_UP}, KEY_UP, 3},
      {"Home on an empty line", "", 0, {KEY_HOME}, KEY_HOME, 0},
      {"Left on an empty line", "", 0, {KEY_LEFT}, KEY_LEFT, 0},
      {"Ctrl+Left on an empty line", "", 0, {KEY_CTRL_LEFT}, KEY_CTRL_LEFT, 0},
      {"Right on an empty line", "", 0, {KEY_RIGHT}, KEY_RIGHT, 0},
      {"End on an empty line", "", 0, {KEY_END}, KEY_END, 0},
      {"Ctrl+Right on an empty line", "", 0, {KEY_CTRL_RIGHT}, KEY_CTRL_RIGHT, 0},
      {"Home from inside", "abcdef", 4, {KEY_HOME, KEY_DOWN}, KEY_DOWN, 0},
      {"Left, Right inside", "abcdef", 4, {KEY_LEFT, KEY_LEFT, KEY_RIGHT, KEY_PGUP}, KEY_PGUP, 3},
      {"Right at the end", "abc", 1, {KEY_RIGHT, KEY_RIGHT, KEY_RIGHT}, KEY_RIGHT, 3},
      {"Right at the last column", full, 79, {KEY_RIGHT}, KEY_RIGHT, 79},
      {"End before blanks", "ab   ", 0, {KEY_END, KEY_UP}, KEY_UP, 2},
      {"End twice does not end", "ab   ", 0, {KEY_END, KEY_END, KEY_UP}, KEY_UP, 2},
      {"End at the text's length", "ab   ", 5, {KEY_END}, KEY_END, 5},
      {"End on a full line", full, 3, {KEY_END, KEY_END}, KEY_END, 79},
      {"word left from inside", "one two three", 10, {KEY_CTRL_LEFT, KEY_UP}, KEY_UP, 4},
      {"word left from a word's start", "one two three", 8, {KEY_CTRL_LEFT, KEY_UP}, KEY_UP, 4},
      {"word left to column 0", "one two three", 5, {KEY_CTRL_LEFT, KEY_UP}, KEY_UP, 0},
      {"word left at column 0", "one two", 0, {KEY_CTRL_LEFT}, KEY_CTRL_LEFT, 0},
      {"word right", "one two", 0, {KEY_CTRL_RIGHT, KEY_UP}, KEY_UP, 4},
      {"word right off the last word", "one two", 4, {KEY_CTRL_RIGHT}, KEY_CTRL_RIGHT, 7},
      {"word right on a full line", full, 10, {KEY_CTRL_RIGHT}, KEY_CTRL_RIGHT, 80},
      {"keys that always end", "abc", 1, {KEY_CTRL_Y}, KEY_CTRL_Y, 1},
      {"Esc ends", "abc", 2, {KEY_ESC}, KEY_ESC, 2},
      {"Alt+S ends", "abc", 2, {KEY_ALT_S}, KEY_ALT_S, 2},
      {"Enter ends", "abc", 2, {KEY_ENTER}, KEY_ENTER, 2},
      {"Ctrl+Home ends", "abc", 2, {KEY_CTRL_HOME}, KEY_CTRL_HOME, 2},
      {"Ctrl+End ends", "abc", 2, {KEY_CTRL_END}, KEY_CTRL_END, 2},
      {"PgDn ends", "abc", 2, {KEY_PGDN}, KEY_PGDN, 2},
  };
  for (const MoveCase& c : cases) {
    SCOPED_TRACE(c.what);
    reset_pc_and_console();
    for (KeyCode key : c.keys) press(key);
    LineEdit run = edit(c.text, c.start);
    EXPECT_EQ(run.result, c.result);
    EXPECT_EQ(run.column, c.column);
    // An empty queue shows that no key before the last one ended the edit.
    EXPECT_EQ(scripted_pc::keys_waiting(), 0u);
  }
}

// The returned column may lie past the trimmed text, here 6 against a length of 3. A later edit
// can start from such a column: the move case that starts at 10 in "abc" ends at 3.
TEST_F(LineEditorTest, LeavingTrimsTrailingBlanksButKeepsTheColumn) {
  press(KEY_DOWN);
  LineEdit run = edit("abc   ", 6);
  EXPECT_EQ(run.text, "abc");
  EXPECT_EQ(run.column, 6);
}

struct TypingCase {
  const char* what;
  std::string text;
  int start;
  bool insert;
  std::string typed;
  std::string result;
  int column;
};

// A character typed at column 79 is stored but the cursor stays, so of "ZQ" only Q remains, in
// either mode. Inserting W at 10 in a full line keeps 10 + 1 + 69 = 80 characters and loses the
// old last one.
TEST_F(LineEditorTest, TypingInBothModes) {
  const std::string l79 = letters(79), l80 = letters(80);
  const std::vector<TypingCase> cases = {
      {"overwrite appends at the end", "ab", 2, false, "cd", "abcd", 4},
      {"overwrite replaces mid-text", "abcd", 1, false, "X", "aXcd", 2},
      {"insert mid-text", "abcd", 1, true, "XY", "aXYbcd", 3},
      {"the 80th character keeps the cursor", l79, 79, false, "Z", l79 + "Z", 79},
      {"then overwrite replaces it", l79, 79, false, "ZQ", l79 + "Q", 79},
      {"then insert replaces it too", l79, 79, true, "ZQ", l79 + "Q", 79},
      {"insert on a full line drops the 80th", l80, 10, true, "W", l80.substr(0, 10) + "W" + l80.substr(10, 69), 11},
      {"tab is stored as its code", "a", 1, false, "\t", "a\xf5", 2},
  };
  for (const TypingCase& c : cases) {
    SCOPED_TRACE(c.what);
    reset_pc_and_console();
    // Insert mode outlasts an edit, so without this the Ins of a second insert case would switch
    // it off.
    reset_insert_mode();
    if (c.insert) press(KEY_INS);
    type(c.typed);
    LineEdit run = edit(c.text, c.start);
    EXPECT_EQ(run.text, c.result);
    EXPECT_EQ(scripted_pc::cursor_column(), c.column);
    EXPECT_EQ(scripted_pc::row_text(ROW), padded(c.result));
  }
}

TEST_F(LineEditorTest, OverwriteEchoesOnlyTheTypedCell) {
  type("X");
  edit("abcd", 1);
  EXPECT_EQ(effect_of_last_key(), (std::vector<ScreenCall>{wrote(1, ROW, "X")}));
}

// The text from the cursor on moves one cell, so it is all written again: "abcd" becomes "aXbcd"
// and "Xbcd" goes out from column 1.
TEST_F(LineEditorTest, InsertRedrawsFromTheCursor) {
  press(KEY_INS);
  type("X");
  edit("abcd", 1);
  EXPECT_EQ(effect_of_last_key(), (std::vector<ScreenCall>{wrote(1, ROW, "Xbcd")}));
}

struct DeleteCase {
  const char* what;
  std::string text;
  int start;
  KeyCode key;
  std::string result;
  int column;
  // Expected writes in order: the tail that moved left, then a blank over the cell the shorter
  // line no longer covers. Deleting b from "abcd" writes "cd" at 1 and the blank at 3; with
  // nothing to delete, nothing is written.
  std::vector<ScreenCall> effect;
};

TEST_F(LineEditorTest, BackspaceAndDelete) {
  const std::vector<DeleteCase> cases = {
      {"Backspace at the end", "abc", 3, KEY_BACKSPACE, "ab", 2, {wrote(2, ROW, ""), wrote(2, ROW, " ")}},
      {"Backspace mid-text", "abcd", 2, KEY_BACKSPACE, "acd", 1, {wrote(1, ROW, "cd"), wrote(3, ROW, " ")}},
      {"Del mid-text", "abcd", 1, KEY_DEL, "acd", 1, {wrote(1, ROW, "cd"), wrote(3, ROW, " ")}},
      {"Del at the end", "abc", 3, KEY_DEL, "abc", 3, {}},
      {"Backspace at column 0", "abc", 0, KEY_BACKSPACE, "abc", 0, {}},
  };
  for (const DeleteCase& c : cases) {
    SCOPED_TRACE(c.what);
    reset_pc_and_console();
    screen_log().clear();
    press(c.key);
    LineEdit run = edit(c.text, c.start);
    EXPECT_EQ(run.result, KEY_NONE);  // none of them ends the edit
    EXPECT_EQ(run.text, c.result);
    EXPECT_EQ(scripted_pc::cursor_column(), c.column);
    EXPECT_EQ(scripted_pc::row_text(ROW), padded(c.result));
    EXPECT_EQ(effect_of_last_key(), c.effect);
  }
}

TEST_F(LineEditorTest, InsTogglesTheCursorShapeAndTheModeLasts) {
  press(KEY_INS);
  press(KEY_UP);
  ASSERT_EQ(scripted_pc::cursor_start_line(), 6);
  LineEdit first = edit("ab", 0);
  EXPECT_EQ(first.result, KEY_UP);
  EXPECT_EQ(current_insert_mode(), 1);
  EXPECT_EQ(scripted_pc::cursor_start_line(), 6);  // normal again outside the edit
  // No Ins is pressed here: X goes in before "ab" only because the mode was kept. The edit stops
  // inside, before the normal shape comes back, so the insert shape can be read.
  type("X");
  edit("ab", 0);  // ends by running out of keys, inside the edit
  EXPECT_EQ(scripted_pc::cursor_start_line(), 1);
  EXPECT_EQ(scripted_pc::cursor_end_line(), 7);
  EXPECT_EQ(scripted_pc::row_text(ROW), padded("Xab"));
  press(KEY_INS);
  edit("ab", 0);
  EXPECT_EQ(scripted_pc::cursor_start_line(), 6);
  EXPECT_EQ(current_insert_mode(), 0);
}

// The closing entry decides about codes not listed: {65, 0} keeps out only the A, {65, -1} lets
// nothing in. DIGITS_ONLY also takes the blank, so "12 " leaves the text "12" and column 3.
TEST_F(LineEditorTest, KeyFilters) {
  const KeyFilter no_capital_a[] = {65, 0};
  const KeyFilter refuse_all[] = {65, -1};
  const KeyFilter digits[] = {DIGITS_ONLY};
  const std::vector<std::pair<const KeyFilter*, std::string>> cases = {
      {digits, "12 "}, {no_capital_a, "aBb12 "}, {refuse_all, ""}, {ANY, "aABb12 "}};
  for (const auto& [filter, result] : cases) {
    reset_pc_and_console();
    type("aABb12 ");
    press(KEY_UP);
    LineEdit run = edit("", 0, filter);
    EXPECT_EQ(run.result, KEY_UP);
    // The trailing blank goes on leaving; the column keeps it.
    std::string trimmed = result;
    while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
    EXPECT_EQ(run.text, trimmed);
    EXPECT_EQ(run.column, int(result.size()));
  }
}

// 0x8F is 143, and 143 + 113 = 256, which is 0 in one byte. Stored as a character it would be a
// NUL and cut "ab" to "a"; KEY_UP as the result shows that the edit went on to the next key.
TEST_F(LineEditorTest, CodeZeroDoesNothing) {
  scripted_pc::push_key(0, 0x8F);  // scan 8Fh + 113 wraps to code 0
  press(KEY_UP);
  LineEdit run = edit("ab", 1);
  EXPECT_EQ(run.result, KEY_UP);
  EXPECT_EQ(run.text, "ab");
  EXPECT_EQ(run.column, 1);
}

}  // namespace
