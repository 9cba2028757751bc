// The editing loop on the scripted PC: the screen it draws, every key it acts on, and the
// screen operations each key costs.
#include "editor/edit_screen.h"

#include "scenario.h"

namespace {


// Row 24 at rest: dashes over all 80 columns. Messages and the save question replace it for a
// while.
const std::string RULE(80, '-');

using Calls = std::vector<ScreenCall>;

// A test queues its keys first and then calls run_loop, which works through them. The result is
// false where the keys run out while editing goes on, and true where Esc and an answer end the
// loop.
class EditScreenTest : public Scenario {
 protected:
  // Rows 1..23 must show lines first.. of `lines`, blank past the end.
  void expect_window(const Lines& lines, int first) {
    // `first` is a 0-based index while shown line numbers start at 1. With first = 77, row 23 must
    // show lines[99], the last of a hundred. A failed ASSERT leaves only this helper, and the
    // calling test goes on.
    for (int row = 1; row <= 23; row++) {
      size_t line = size_t(first + row - 1);
      std::string expected = line < lines.size() ? lines[line] : "";
      ASSERT_EQ(shown_row(row), padded(expected)) << "row " << row;
    }
  }
  // Column and row both count from 0 on the screen; text starts on row 1 because row 0 is the
  // title.
  void expect_cursor(int column, int row) {
    EXPECT_EQ(scripted_pc::cursor_column(), column);
    EXPECT_EQ(scripted_pc::cursor_row(), row);
  }
  // A whole redraw: the window blanked, then every row of it written.
  static Calls redraw(const Lines& lines, int first, int count) {
    // The arguments of scrolled are direction, number of lines and top row; a count of 0 blanks
    // everything from that row down. `first + count` must not pass the end of `lines`.
    Calls calls{scrolled(SCROLL_UP, 0, 1)};
    for (int i = 0; i < count; i++) calls.push_back(wrote(0, i + 1, lines[size_t(first + i)]));
    return calls;
  }
};

TEST_F(EditScreenTest, InitialScreen) {
  ASSERT_FALSE(run_loop({"first", "", "\tthird"}, "some/file.txt"));
  // The row is exactly full: 6 for "File: ", 13 for the name, 52 dashes and 9 for the line number
  // make 80.
  std::string title = "File: some/file.txt" + std::string(52, '-') + "Line: 1  ";
  EXPECT_EQ(shown_row(0), title);
  EXPECT_EQ(shown_row(1), padded("first"));
  EXPECT_EQ(shown_row(2), padded(""));
  EXPECT_EQ(shown_row(3).substr(1), padded("third").substr(0, 79));
  EXPECT_EQ(scripted_pc::cell(0, 3), 0x0709);  // the tab byte as it is, in attribute 7
  EXPECT_EQ(shown_row(4), padded(""));
  EXPECT_EQ(shown_row(24), RULE);
  expect_cursor(0, 1);
}

TEST_F(EditScreenTest, ALongFileNameStaysInTheTitleRow) {
  std::string name(100, 'n');
  ASSERT_FALSE(run_loop({""}, name.c_str()));
  // The title keeps 80 - 6 - 9 = 65 characters of the name, with no dashes left. Row 1 is checked
  // next to show that the rest did not spill over.
  EXPECT_EQ(shown_row(0), "File: " + name.substr(0, 65) + "Line: 1  ");
  EXPECT_EQ(shown_row(1), padded(""));
}

// The three lines of text never scroll, so `line` serves both as the shown number and as the
// cursor's row.
struct CrossingCase {
  const char* what;
  int start_line;  // 0-based, reached with Down
  std::vector<KeyCode> keys;
  int line;        // shown number, 1-based
  int column;
};

// Left at the start of the first line goes to that line's own end, and Right at the end of the
// last line to its own start. A column cut by a short line is not remembered: End on "alpha" gives
// 5, Down to "be" gives 2, and Down to "gamma" stays at 2.
TEST_F(EditScreenTest, LeftAndRightAcrossLineEnds) {
  const Lines lines = {"alpha", "be", "gamma"};
  const std::vector<CrossingCase> cases = {
      {"Left at column 0 of the first line", 0, {KEY_LEFT}, 1, 5},
      {"Ctrl+Left at column 0 of the first line", 0, {KEY_CTRL_LEFT}, 1, 5},
      {"Left at column 0 of another line", 2, {KEY_LEFT}, 2, 2},
      {"Right at the end of a line", 0, {KEY_END, KEY_RIGHT}, 2, 0},
      {"Ctrl+Right off the last word", 0, {KEY_CTRL_RIGHT}, 2, 0},
      {"Right at the end of the last line", 2, {KEY_END, KEY_RIGHT}, 3, 0},
      {"Up on the first line", 0, {KEY_RIGHT, KEY_UP}, 1, 1},
      {"Down on the last line", 2, {KEY_RIGHT, KEY_DOWN}, 3, 1},
      {"the column follows the line's end", 0, {KEY_END, KEY_DOWN, KEY_DOWN}, 3, 2},
      {"Home at column 0 and End at the end change nothing", 1, {KEY_HOME, KEY_END, KEY_END}, 2, 2},
  };
  for (const CrossingCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears what the previous case left, so that each case starts from an untouched screen. A
    // start_line of 0 then presses Down no times at all.
    fresh_pc();
    press(KEY_DOWN, c.start_line);
    for (KeyCode key : c.keys) press(key);
    ASSERT_FALSE(run_loop(lines));
    EXPECT_EQ(shown_line_number(), c.line);
    expect_cursor(c.column, c.line);
    expect_window(lines, 0);
  }
}

TEST_F(EditScreenTest, DownAndUpScrollAtTheWindowsEdges) {
  const Lines lines = numbered(30);
  press(KEY_DOWN, 23);
  ASSERT_FALSE(run_loop(lines));
  expect_window(lines, 1);
  EXPECT_EQ(shown_line_number(), 24);
  expect_cursor(0, 23);
  EXPECT_EQ(effect_of_last_key(), (Calls{scrolled(SCROLL_UP, 1, 1), wrote(0, 23, "line 24")}));

  fresh_pc();
  press(KEY_DOWN, 23);
  press(KEY_UP, 23);
  ASSERT_FALSE(run_loop(lines));
  expect_window(lines, 0);
  EXPECT_EQ(shown_line_number(), 1);
  expect_cursor(0, 1);
  EXPECT_EQ(effect_of_last_key(), (Calls{scrolled(SCROLL_DOWN, 1, 1), wrote(0, 1, "line 1")}));
}

TEST_F(EditScreenTest, MovesInsideTheWindowCostNothing) {
  press(KEY_DOWN, 5);
  press(KEY_UP);
  ASSERT_FALSE(run_loop(numbered(30)));
  // An empty list means no text drawn and no scroll. The line number in the title still goes from
  // 6 to 5 and is not part of this list.
  EXPECT_EQ(effect_of_last_key(), Calls{});
  EXPECT_EQ(shown_line_number(), 5);
}

TEST_F(EditScreenTest, PageDownThroughAHundredLines) {
  const Lines lines = numbered(100);
  // The last possible top is 100 - 23 = 77. The fourth page would reach 69 + 23 = 92 and is held
  // at 77. The cursor keeps row 1, so the shown number is the top plus 1.
  const int tops[] = {23, 46, 69, 77};  // the last page moves by 8 only
  for (int pages = 1; pages <= 4; pages++) {
    SCOPED_TRACE(pages);
    fresh_pc();
    press(KEY_PGDN, pages);
    ASSERT_FALSE(run_loop(lines));
    int top = tops[pages - 1];
    expect_window(lines, top);
    EXPECT_EQ(shown_line_number(), top + 1);
    EXPECT_EQ(effect_of_last_key(), redraw(lines, top, 23));
  }
  // At the bottom the cursor goes to the last line and nothing is drawn.
  fresh_pc();
  press(KEY_PGDN, 5);
  ASSERT_FALSE(run_loop(lines));
  expect_window(lines, 77);
  EXPECT_EQ(shown_line_number(), 100);
  expect_cursor(0, 23);
  EXPECT_EQ(effect_of_last_key(), Calls{});
}

TEST_F(EditScreenTest, PageUpKeepsTheRowAndStopsAtTheTop) {
  const Lines lines = numbered(100);
  press(KEY_PGDN, 2);
  press(KEY_DOWN, 3);  // line 50, row 4
  press(KEY_PGUP);
  ASSERT_FALSE(run_loop(lines));
  expect_window(lines, 23);
  EXPECT_EQ(shown_line_number(), 27);
  expect_cursor(0, 4);
  EXPECT_EQ(effect_of_last_key(), redraw(lines, 23, 23));

  fresh_pc();
  press(KEY_PGDN);
  press(KEY_DOWN, 3);
  press(KEY_PGUP, 2);  // the second one finds the first line on row 1
  ASSERT_FALSE(run_loop(lines));
  expect_window(lines, 0);
  EXPECT_EQ(shown_line_number(), 1);
  expect_cursor(0, 1);
  EXPECT_EQ(effect_of_last_key(), Calls{});
}

TEST_F(EditScreenTest, EndsOfALongFile) {
  const Lines lines = numbered(100);
  press(KEY_CTRL_END);
  ASSERT_FALSE(run_loop(lines));
  expect_window(lines, 77);
  EXPECT_EQ(shown_line_number(), 100);
  expect_cursor(0, 23);
  EXPECT_EQ(effect_of_last_key(), redraw(lines, 77, 23));

  // Ctrl+End must come first: from the top, Ctrl+Home would have nothing to redraw.
  fresh_pc();
  press(KEY_CTRL_END);
  press(KEY_CTRL_HOME);
  ASSERT_FALSE(run_loop(lines));
  expect_window(lines, 0);
  EXPECT_EQ(shown_line_number(), 1);
  EXPECT_EQ(effect_of_last_key(), redraw(lines, 0, 23));
}

TEST_F(EditScreenTest, PagesAndEndsOfAShortFileOnlyMoveTheCursor) {
  // Ten lines fit the 23 rows, so the top stays 0 and the line number equals the cursor's row.
  const Lines lines = numbered(10);
  const std::vector<std::pair<std::vector<KeyCode>, int>> cases = {
      {{KEY_PGDN}, 10}, {{KEY_CTRL_END}, 10}, {{KEY_DOWN, KEY_DOWN, KEY_PGUP}, 1},
      {{KEY_DOWN, KEY_CTRL_HOME}, 1}};
  for (const auto& [keys, line] : cases) {
    fresh_pc();
    for (KeyCode key : keys) press(key);
    ASSERT_FALSE(run_loop(lines));
    EXPECT_EQ(shown_line_number(), line);
    expect_cursor(0, line);
    EXPECT_EQ(effect_of_last_key(), Calls{});
  }
}

// Enter opens an empty line below the current one (the line is never split), Alt+S puts one
// above it; the new line is current, at column 0, and costs one or two scrolls, no redraw.
TEST_F(EditScreenTest, EnterAndAltSAddAnEmptyLine) {
  // `downs` and `rights` place the cursor before `key` is pressed. On row 23 there is nothing
  // below to push down, so the row is blanked with a count of 0 instead of scrolled by 1. Enter
  // there must first scroll the window up to free that row for the new line.
  struct Case {
    const char* what;
    int lines, downs, rights;
    KeyCode key;
    int new_line;     // index of the empty line
    int first_shown;  // the line on row 1 afterwards
    Calls calls;
  };
  const Case cases[] = {
      {"Enter in the middle of a line", 3, 1, 2, KEY_ENTER, 2, 0, {scrolled(SCROLL_DOWN, 1, 3)}},
      {"Enter on the last row scrolls first", 30, 22, 0, KEY_ENTER, 23, 1,
       {scrolled(SCROLL_UP, 1, 1), scrolled(SCROLL_DOWN, 0, 23)}},
      {"Alt+S keeps the row", 10, 4, 0, KEY_ALT_S, 4, 0, {scrolled(SCROLL_DOWN, 1, 5)}},
      {"Alt+S on the last row blanks it", 30, 22, 0, KEY_ALT_S, 22, 0, {scrolled(SCROLL_DOWN, 0, 23)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Used for two runs: the first ends on the key itself, so that effect_of_last_key sees the
    // insertion, and the second goes on to type.
    auto to_the_new_line = [&] {
      fresh_pc();
      press(KEY_DOWN, c.downs);
      press(KEY_RIGHT, c.rights);
      press(c.key);
    };
    to_the_new_line();
    ASSERT_FALSE(run_loop(numbered(c.lines)));
    Lines expected = numbered(c.lines);
    expected.insert(expected.begin() + c.new_line, "");
    EXPECT_EQ(line_count, c.lines + 1);
    EXPECT_EQ(stored_lines(line_count), expected);
    expect_window(expected, c.first_shown);
    EXPECT_EQ(shown_line_number(), c.new_line + 1);
    // For Enter on the last row this is 23 - 1 + 1 = 23: the index grew by one, but so did the
    // top.
    expect_cursor(0, c.new_line - c.first_shown + 1);
    EXPECT_EQ(effect_of_last_key(), c.calls);

    // What is typed next goes into the new line.
    to_the_new_line();
    type("new");
    ASSERT_FALSE(run_loop(numbered(c.lines)));
    expected[size_t(c.new_line)] = "new";
    EXPECT_EQ(stored_lines(line_count), expected);
  }
}

TEST_F(EditScreenTest, TheLineLimitRefusesAndDropsTypedAheadKeys) {
  for (KeyCode key : {KEY_ENTER, KEY_ALT_S}) {
    SCOPED_TRACE(key);
    fresh_pc();
    // The message's pause waits on the clock, so the scripted clock has to advance as it is read.
    // A PC ticks about 18.2 times a second, hence the 18 expected below.
    scripted_pc::set_ticks_per_read(1);
    scripted_pc::set_reads_per_step(10);
    Lines lines = numbered(255);
    press(key);
    type("abc");  // typed while the message stands
    ASSERT_FALSE(run_loop(lines));
    EXPECT_EQ(stored_lines(255), lines);
    EXPECT_EQ(line_slot(254)[0], 'l');
    expect_window(lines, 0);
    EXPECT_EQ(shown_row(24), RULE);
    EXPECT_EQ(scripted_pc::beep_count(), 1);
    EXPECT_GE(scripted_pc::ticks(), 18u);  // the pause counted its second
    EXPECT_EQ(shown_line_number(), 1);
    const std::string limit = "---------------------------Maximum line limit reached!--------------------------";
    // The message, the rule back, then the typed-ahead keys taken and dropped.
    Calls after_key;
    const Calls& log = screen_log();
    // effect_of_last_key would start at the typed-ahead c, so the log is searched for the refused
    // key itself. Collecting starts with the entry after it and then takes everything to the end;
    // i starts at 1 because log[i - 1] is read.
    for (size_t i = 1; i < log.size(); i++) {
      if (log[i - 1] == ScreenCall{'k', key, 0, 0, ""} || !after_key.empty()) after_key.push_back(log[i]);
    }
    EXPECT_EQ(after_key, (Calls{wrote(0, 24, limit), wrote(0, 24, RULE), {'k', 'a', 0, 0, ""},
                                {'k', 'b', 0, 0, ""}, {'k', 'c', 0, 0, ""}, wrote(77, 0, "1  ")}));
  }
}

TEST_F(EditScreenTest, CtrlYDeletesLines) {
  struct Case {
    const char* what;
    Lines lines;
    int down;
    Lines result;
    Calls effect;
  };
  Lines thirty = numbered(30), thirty_less = numbered(30);
  thirty_less.erase(thirty_less.begin());
  Lines ten_less = numbered(10);
  ten_less.erase(ten_less.begin() + 3);
  const std::vector<Case> cases = {
      {"the only line", {"only"}, 0, {""}, {scrolled(SCROLL_UP, 1, 1)}},
      {"the last line", {"a", "b"}, 1, {"a", ""}, {scrolled(SCROLL_UP, 1, 2)}},
      {"row 23 refilled", thirty, 0, thirty_less, {scrolled(SCROLL_UP, 1, 1), wrote(0, 23, "line 24")}},
      {"nothing to refill", numbered(10), 3, ten_less, {scrolled(SCROLL_UP, 1, 4)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_pc();
    press(KEY_DOWN, c.down);
    press(KEY_CTRL_Y);
    ASSERT_FALSE(run_loop(c.lines));
    EXPECT_EQ(effect_of_last_key(), c.effect);
    expect_window(c.result, 0);
    screen_log().clear();
    press(KEY_ESC);
    type("y");
    ASSERT_TRUE(run_loop(c.result));  // the same text again, to read the count back
    EXPECT_EQ(stored_lines(line_count), c.result);
  }
}

TEST_F(EditScreenTest, CtrlYCountsLinesThroughTheLoop) {
  press(KEY_DOWN, 22);
  press(KEY_CTRL_Y);
  press(KEY_ESC);
  type("y");
  ASSERT_TRUE(run_loop(numbered(30)));
  Lines expected = numbered(30);
  expected.erase(expected.begin() + 22);
  EXPECT_EQ(line_count, 29);
  EXPECT_EQ(stored_lines(29), expected);
  expect_window(expected, 0);
}

TEST_F(EditScreenTest, SaveQuestion) {
  struct Case {
    std::string keys;
    int16_t answer;
    char shown;
  };
  // Either case of the letter is accepted and shown as a capital. In the third case x, Enter,
  // blanks and q are passed over without another beep, until y answers.
  for (const Case& c : {Case{"y", 1, 'Y'}, Case{"N", 0, 'N'}, Case{"x\n q y", 1, 'Y'}}) {
    fresh_pc();
    press(KEY_ESC);
    type(c.keys);
    ASSERT_TRUE(run_loop({"text"}));
    EXPECT_EQ(answer, c.answer);
    std::string question = "Save this file? (y/n) [ ]" + std::string(55, '-');
    // Index 23 is the blank between the brackets, where the answer appears.
    question[23] = c.shown;
    EXPECT_EQ(shown_row(24), question);
    EXPECT_EQ(scripted_pc::beep_count(), 1);
    EXPECT_EQ(scripted_pc::keys_waiting(), 0u);
  }
}

// The q at the question must neither answer it nor reach the text; the second Esc withdraws the
// question and restores the rule. Z then lands at column 2 of "two" and replaces the o, giving
// "twZ" with the cursor at 3.
TEST_F(EditScreenTest, EscEscGoesOnEditingWhereTheCursorWas) {
  press(KEY_DOWN);
  press(KEY_RIGHT, 2);
  press(KEY_ESC);
  type("q");
  press(KEY_ESC);
  type("Z");
  ASSERT_FALSE(run_loop({"one", "two"}));
  EXPECT_EQ(shown_row(24), RULE);
  EXPECT_EQ(shown_row(2), padded("twZ"));
  expect_cursor(3, 2);
}

}  // namespace
