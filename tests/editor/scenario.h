#pragma once
// Scenarios on the scripted PC: a text in the line store, keys queued, then the screen, the
// cursor, the store and a log of the screen operations that each key caused.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "console/console.h"
#include "editor/line_store.h"
#include "folder_test.h"
#include "pc_session.h"
#include "stored_lines.h"

// One screen operation as the editor called it, or a key that read_key delivered.
struct ScreenCall {
  char kind;  // 'k' key, 's' scroll_text, 'w' write_at
  int a, b, c;  // key: code; scroll: direction, count, top row; write: column, row, attribute
  std::string text;
  bool operator==(const ScreenCall&) const = default;
};
std::ostream& operator<<(std::ostream& out, const ScreenCall& call);

// Every read_key result but KEY_NONE and every scroll_text and write_at, in order.
std::vector<ScreenCall>& screen_log();
// The operations after the last key, leaving out the line number that every pass rewrites.
std::vector<ScreenCall> effect_of_last_key();

ScreenCall scrolled(int direction, int count, int top_row);
ScreenCall wrote(int column, int row, const std::string& text);

// Runs `action` when the program takes its key number `number` (from 1), before it acts on
// it: the world changing while the user types. Cleared by a fresh PC.
void at_key(size_t number, std::function<void()> action);

// The BIOS pair of a key code, as the keyboard gives it.
void press(KeyCode code, int times = 1);
void type(const std::string& text);

Lines numbered(int count);  // "line 1", "line 2", ...
std::string padded(const std::string& text);  // to the 80 columns of a row
// A row as the user sees it: a cell of character 0 (as the screen clear leaves it) shows blank.
std::string shown_row(int row);
// Every row of the screen shows blank.
bool screen_is_blank();

class Scenario : public FolderTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // A fresh PC, console and line editor, for the next case of a table (the folder stays).
  void fresh_pc();
  // Runs the editing loop on the queued keys; true when it returned (answer and
  // line_count set), false when the keys ran out first.
  bool run_loop(const Lines& lines, const char* file_name = "test.txt");
  // The line number shown in the title row.
  int shown_line_number();

  int16_t line_count = 0;
  int16_t answer = -1;
  std::filesystem::path home;
};
