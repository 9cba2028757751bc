#pragma once
// Editing one line of text in place, on the screen row where the caller has drawn it.
#include <cstdint>

#include "console/console.h"

// A list of key codes that decides which keys may be stored as characters. A first entry of
// DIGITS_ONLY admits only the digits and the blank; any other list names refused codes and
// ends with 0 (a list that ends with a negative entry refuses every key).
using KeyFilter = int16_t;
constexpr KeyFilter DIGITS_ONLY = 1;

// Edits `line` (at most max_length characters, every byte after its NUL up to index
// max_length being 0) until a key ends the edit, and returns that key. `column` gives the
// start column and receives the final one; the text is shown from (screen_column,
// screen_row). On return the line has no trailing blanks.
KeyCode edit_line(char* line, int16_t* column, int16_t screen_column, int16_t screen_row,
                  int16_t max_length, const KeyFilter* filter);

// 0 = overwrite, 1 = insert; only Ins changes it, and it lasts from one edit to the next.
int16_t current_insert_mode();
// Back to overwrite, as at the start of a run; for tests that run many sessions.
void reset_insert_mode();
