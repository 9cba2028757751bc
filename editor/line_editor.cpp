// The one-line editor: cursor moves, typing in overwrite or insert mode, Backspace and Del,
// each echoed by rewriting only the cells that changed.
#include "editor/line_editor.h"

#include "common/text.h"

namespace {

int16_t insert_mode = 0;

constexpr char BLANK = ' ';

// What one key did to the edit.
enum Outcome { GO_ON, ENDS };

// The state of one call of edit_line.
struct LineEdit {
  char* text;
  uint8_t column;      // the cursor, within the text
  uint8_t length;      // of the text, recomputed before every key
  uint8_t last;        // the rightmost column the cursor reaches
  int16_t max_length;
  int16_t screen_column;
  int16_t screen_row;
};

bool filter_accepts(const KeyFilter* filter, KeyCode key) {
  if (filter[0] == DIGITS_ONLY) return (key >= '0' && key <= '9') || key == BLANK;
  const KeyFilter* entry = filter;
  while (*entry != key && *entry > 0) entry++;
  return *entry == 0;
}

void show(const LineEdit& edit, uint8_t column, const char* text) {
  write_at(static_cast<int16_t>(edit.screen_column + column), edit.screen_row, ATTR_NORMAL, text);
}

// Rewrites the text from the cursor on with the cursor hidden, so it does not flicker along.
void redraw_from_cursor(const LineEdit& edit) {
  set_cursor_shape(CURSOR_HIDDEN);
  show(edit, edit.column, edit.text + edit.column);
  set_cursor_shape(insert_mode);
}

bool at_end(const LineEdit& edit) { return edit.column == edit.length || edit.column == edit.last; }

// Just after the last non-blank character, but never past the last column.
void move_to_end(LineEdit& edit) {
  uint8_t column = edit.length;
  while (column > 0 && edit.text[column - 1] == BLANK) column--;
  edit.column = column > edit.last ? edit.last : column;
}

// Words are runs of anything but the blank.
void move_word_left(LineEdit& edit) {
  const char* text = edit.text;
  uint8_t column = edit.column;
  while (text[column] != BLANK && column > 0) column--;
  while (text[column] == BLANK && column > 0) column--;
  while (text[column] != BLANK && column > 0) column--;
  if (column != 0) column++;
  edit.column = column;
}

Outcome move_word_right(LineEdit& edit) {
  const char* text = edit.text;
  while (text[edit.column] != BLANK && edit.column < edit.length) edit.column++;
  while (text[edit.column] == BLANK && edit.column < edit.length) edit.column++;
  return at_end(edit) ? ENDS : GO_ON;
}

void delete_at_cursor(LineEdit& edit) {
  if (edit.column == edit.length) return;
  // The move takes the NUL along, so the byte after the new end is 0 as before.
  for (uint8_t i = edit.column; i < edit.length; i++) edit.text[i] = edit.text[i + 1];
  redraw_from_cursor(edit);
  show(edit, static_cast<uint8_t>(edit.length - 1), " ");
}

void type_character(LineEdit& edit, KeyCode key) {
  char* text = edit.text;
  if (insert_mode) {
    for (int i = edit.length; i > edit.column; i--) text[i] = text[i - 1];
    text[edit.max_length] = 0;  // a full line loses its last character
  }
  text[edit.column] = static_cast<char>(key);
  if (insert_mode) {
    redraw_from_cursor(edit);
  } else {
    char typed[2] = {static_cast<char>(key), 0};
    show(edit, edit.column, typed);
  }
  if (edit.column < edit.last) edit.column++;
}

Outcome act_on_key(LineEdit& edit, KeyCode key, const KeyFilter* filter) {
  switch (key) {
    case KEY_CTRL_Y: case KEY_ESC: case KEY_ALT_S: case KEY_UP: case KEY_PGUP:
    case KEY_DOWN: case KEY_PGDN: case KEY_CTRL_END: case KEY_CTRL_HOME: case KEY_ENTER:
      return ENDS;
    case KEY_HOME:
      if (edit.column == 0) return ENDS;
      edit.column = 0;
      return GO_ON;
    case KEY_LEFT:
      if (edit.column == 0) return ENDS;
      edit.column--;
      return GO_ON;
    case KEY_RIGHT:
      if (at_end(edit)) return ENDS;
      edit.column++;
      return GO_ON;
    case KEY_END:
      if (at_end(edit)) return ENDS;
      move_to_end(edit);
      return GO_ON;
    case KEY_CTRL_LEFT:
      if (edit.column == 0) return ENDS;
      move_word_left(edit);
      return GO_ON;
    case KEY_CTRL_RIGHT:
      return move_word_right(edit);
    case KEY_INS:
      insert_mode = static_cast<int16_t>(1 - insert_mode);
      set_cursor_shape(insert_mode);
      return GO_ON;
    case KEY_BACKSPACE:
      if (edit.column == 0) return GO_ON;
      edit.column--;
      set_cursor(static_cast<int16_t>(edit.screen_column + edit.column), edit.screen_row);
      delete_at_cursor(edit);
      return GO_ON;
    case KEY_DEL:
      delete_at_cursor(edit);
      return GO_ON;
    case 0:
      return GO_ON;
    default:
      if (filter_accepts(filter, key)) type_character(edit, key);
      return GO_ON;
  }
}

void trim_trailing_blanks(char* text) {
  size_t length = text_length(text);
  while (length > 0 && text[length - 1] == BLANK) text[--length] = 0;
}

}  // namespace

KeyCode edit_line(char* line, int16_t* column, int16_t screen_column, int16_t screen_row,
                  int16_t max_length, const KeyFilter* filter) {
  LineEdit edit{line, static_cast<uint8_t>(*column & 0xFF), 0, static_cast<uint8_t>(max_length - 1),
                max_length, static_cast<int16_t>(screen_column & 0xFF),
                static_cast<int16_t>(screen_row & 0xFF)};
  uint8_t length = static_cast<uint8_t>(text_length(line));
  if (edit.column > length) edit.column = length;
  // Typing in a column past the last would overwrite the NUL that ends a full buffer.
  if (edit.column > edit.last) edit.column = edit.last;
  set_cursor_shape(insert_mode);
  KeyCode key;
  do {
    edit.length = static_cast<uint8_t>(text_length(line));
    set_cursor(static_cast<int16_t>(edit.screen_column + edit.column), edit.screen_row);
    do {
      key = read_key();
    } while (key == KEY_NONE);
  } while (act_on_key(edit, key, filter) == GO_ON);
  trim_trailing_blanks(line);
  *column = edit.column;
  set_cursor_shape(CURSOR_NORMAL);
  return key;
}

int16_t current_insert_mode() { return insert_mode; }

void reset_insert_mode() { insert_mode = 0; }
