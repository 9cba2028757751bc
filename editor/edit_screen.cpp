// The editing loop. Each pass hands the current line to edit_line and acts on the key that
// ended the edit. The screen is kept by small steps: a move, an open, an insert or a delete
// costs one scroll of the window and at most one row written; only the page and end moves
// redraw the window, and only when it shows other lines.
#include "editor/edit_screen.h"

#include "common/text.h"
#include "console/console.h"
#include "editor/line_editor.h"
#include "editor/line_store.h"

namespace {

constexpr int16_t TITLE_ROW = 0;
constexpr int16_t RULE_ROW = 24;
constexpr int16_t LAST_TEXT_ROW = 23;
constexpr int16_t LINE_NUMBER_COLUMN = 77;
constexpr int16_t LINE_LABEL_COLUMN = 71;

const char RULE[] = "--------------------------------------------------------------------------------";
const char LIMIT_MESSAGE[] = "---------------------------Maximum line limit reached!--------------------------";
constexpr char SAVE_QUESTION[] = "Save this file? (y/n) [ ]-------------------------------------------------------";
constexpr char ERROR_QUESTION[] = "Error writing output file! Save again? (y/n) [ ]--------------------------------";
constexpr char CHANGED_QUESTION[] = "File changed on disk since it was loaded. Save anyway? (y/n) [ ]----------------";

// The answer goes between the brackets of "[ ]": the column after the question's '['. A
// question without one does not compile (the search would run off its end).
constexpr int16_t answer_column(const char* question) {
  int16_t column = 0;
  while (question[column] != '[') column++;
  return static_cast<int16_t>(column + 1);
}

constexpr int16_t SAVE_ANSWER_COLUMN = answer_column(SAVE_QUESTION);
constexpr int16_t ERROR_ANSWER_COLUMN = answer_column(ERROR_QUESTION);
constexpr int16_t CHANGED_ANSWER_COLUMN = answer_column(CHANGED_QUESTION);

// Every character key goes into the line.
const KeyFilter ANY_KEY[] = {0};

struct EditState {
  int16_t& line_count;  // the caller's, so that it is current at every key (platform/text_rescue.h)
  int16_t current_line;
  int16_t window_row;     // 0..22; the screen row is window_row + 1
  int16_t cursor_column;
  int16_t ending;      // EDIT_SAVED or EDIT_NOT_SAVED, once the loop is to end
  bool save_failed;    // a save failed, and none has worked since
};

int16_t top_line(const EditState& state) { return static_cast<int16_t>(state.current_line - state.window_row); }

int16_t smaller(int16_t a, int16_t b) { return a < b ? a : b; }

void draw_line(int16_t line, int16_t row) { write_at(0, row, ATTR_NORMAL, line_slot(line)); }

// Text at the cursor, as the console would show it; the title row keeps it within the row.
void write_at_cursor(const char* text) { write_at(-1, TITLE_ROW, ATTR_NORMAL, text); }

void draw_title(const char* file_name) {
  char title[LINE_SIZE];
  size_t length = text_copy(title, "File: ", sizeof title);
  text_copy(title + length, file_name, sizeof title - length);
  set_cursor(0, TITLE_ROW);
  write_at_cursor(title);
  set_cursor(LINE_LABEL_COLUMN, TITLE_ROW);
  write_at_cursor("Line: ");
}

void draw_line_number(const EditState& state) {
  // Left-aligned in three places, as "%-3d" gives it.
  char number[12];
  size_t length = format_number(number, state.current_line + 1, 0);
  while (length < 3) number[length++] = ' ';
  number[length] = 0;
  write_at(LINE_NUMBER_COLUMN, TITLE_ROW, ATTR_NORMAL, number);
}

// Blanks the window and shows `count` lines from `first` on rows 1 onward.
void redraw_window(int16_t first, int16_t count) {
  scroll_text(SCROLL_UP, 0, 1);
  for (int16_t i = 0; i < count; i++) draw_line(static_cast<int16_t>(first + i), static_cast<int16_t>(i + 1));
}

void initial_display(const EditState& state, const char* file_name) {
  clear_screen();
  write_at(0, TITLE_ROW, ATTR_NORMAL, RULE);
  draw_title(file_name);
  set_cursor(0, RULE_ROW);
  write_at(0, RULE_ROW, ATTR_NORMAL, RULE);
  int16_t shown = smaller(state.line_count, WINDOW_ROWS);
  for (int16_t i = 0; i < shown; i++) draw_line(i, static_cast<int16_t>(i + 1));
}

void line_up(EditState& state) {
  if (state.window_row > 0) {
    state.window_row--;
    state.current_line--;
  } else if (state.current_line > 0) {
    scroll_text(SCROLL_DOWN, 1, 1);
    state.current_line--;
    draw_line(state.current_line, 1);
  }
}

void line_down(EditState& state) {
  state.current_line++;
  state.window_row++;
  if (state.current_line < state.line_count && state.window_row == WINDOW_ROWS) {
    scroll_text(SCROLL_UP, 1, 1);
    draw_line(state.current_line, LAST_TEXT_ROW);
    state.window_row = WINDOW_ROWS - 1;
  }
  if (state.current_line >= state.line_count) {
    state.current_line--;
    state.window_row--;
  }
}

void show_line_limit() {
  write_at(0, RULE_ROW, ATTR_NORMAL, LIMIT_MESSAGE);
  beep(5000, 1);
  pause_seconds(1);
  write_at(0, RULE_ROW, ATTR_NORMAL, RULE);
  // Keys typed while the message stood are meant for a text that did not grow.
  while (read_key() != KEY_NONE) {
  }
}

// A new empty line at current_line; the lines from there on move down one row.
void insert_line_here(EditState& state) {
  insert_slot(state.current_line, state.line_count);
  if (state.window_row == WINDOW_ROWS - 1) {
    scroll_text(SCROLL_DOWN, 0, LAST_TEXT_ROW);
  } else {
    scroll_text(SCROLL_DOWN, 1, static_cast<int16_t>(state.window_row + 1));
  }
  state.line_count++;
}

void open_line_below(EditState& state) {
  if (state.line_count == MAX_LINES) {
    show_line_limit();
    return;
  }
  state.current_line++;
  state.window_row++;
  if (state.window_row == WINDOW_ROWS) {
    scroll_text(SCROLL_UP, 1, 1);
    state.window_row = WINDOW_ROWS - 1;
  }
  insert_line_here(state);
}

void insert_line(EditState& state) {
  if (state.line_count >= MAX_LINES) {
    show_line_limit();
    return;
  }
  insert_line_here(state);
}

void delete_line(EditState& state) {
  bool removed = state.current_line != state.line_count - 1;
  if (removed) {
    remove_slot(state.current_line, state.line_count);
    state.line_count--;
  } else {
    bytes_fill(line_slot(state.current_line), 0, LINE_LENGTH);
  }
  if (state.window_row == WINDOW_ROWS - 1) {
    scroll_text(SCROLL_UP, 0, LAST_TEXT_ROW);
  } else {
    scroll_text(SCROLL_UP, 1, static_cast<int16_t>(state.window_row + 1));
  }
  int16_t last_shown = static_cast<int16_t>(top_line(state) + WINDOW_ROWS - 1);
  if (removed && last_shown < state.line_count) draw_line(last_shown, LAST_TEXT_ROW);
}

void page_up(EditState& state) {
  int16_t top = top_line(state);
  if (top > 0) {
    state.current_line = static_cast<int16_t>(state.current_line - smaller(top, WINDOW_ROWS));
    redraw_window(top_line(state), smaller(state.line_count, WINDOW_ROWS));
  } else {
    state.current_line = 0;
    state.window_row = 0;
  }
}

// The cursor to the last line, inside a window that already shows it.
void last_line_in_window(EditState& state) {
  int16_t top = top_line(state);
  state.current_line = static_cast<int16_t>(state.line_count - 1);
  state.window_row = static_cast<int16_t>(state.current_line - top);
}

void page_down(EditState& state) {
  int16_t top = top_line(state);
  int16_t last_top = static_cast<int16_t>(state.line_count - WINDOW_ROWS);
  if (top < last_top) {
    state.current_line = static_cast<int16_t>(state.current_line + smaller(static_cast<int16_t>(last_top - top), WINDOW_ROWS));
    redraw_window(top_line(state), WINDOW_ROWS);
  } else {
    last_line_in_window(state);
  }
}

void first_line(EditState& state) {
  int16_t top = top_line(state);
  state.current_line = 0;
  state.window_row = 0;
  if (top > 0) redraw_window(0, smaller(state.line_count, WINDOW_ROWS));
}

void last_line(EditState& state) {
  int16_t last_top = static_cast<int16_t>(state.line_count - WINDOW_ROWS);
  if (top_line(state) < last_top) {
    state.window_row = WINDOW_ROWS - 1;
    state.current_line = static_cast<int16_t>(state.line_count - 1);
    redraw_window(last_top, WINDOW_ROWS);
  } else {
    last_line_in_window(state);
  }
}

KeyCode upper_case(KeyCode key) { return key >= 'a' && key <= 'z' ? static_cast<KeyCode>(key - 32) : key; }

// Beeps and asks in the rule row, the cursor at the answer's place; waits for Y, N or Esc
// (either case; every other key is ignored) and shows the letter. Esc restores the rule.
KeyCode ask_in_rule_row(const char* question, int16_t answer_column) {
  beep(5000, 1);
  write_at(0, RULE_ROW, ATTR_NORMAL, question);
  set_cursor(answer_column, RULE_ROW);
  KeyCode key;
  do {
    key = upper_case(read_key());
  } while (key != 'Y' && key != 'N' && key != KEY_ESC);
  if (key == KEY_ESC) {
    write_at(0, RULE_ROW, ATTR_NORMAL, RULE);
  } else {
    char answer[2] = {static_cast<char>(key), 0};
    write_at_cursor(answer);
  }
  return key;
}

void leave_unsaved(EditState& state) { state.ending = state.save_failed ? EDIT_SAVE_FAILED : EDIT_NOT_SAVED; }

// Asks whether to save over a file that another program changed; true for Y. N and Esc go
// back to editing, with the rule restored.
bool save_over_changes() {
  KeyCode answer = ask_in_rule_row(CHANGED_QUESTION, CHANGED_ANSWER_COLUMN);
  // Esc has restored the rule already.
  if (answer == 'N') write_at(0, RULE_ROW, ATTR_NORMAL, RULE);
  return answer == 'Y';
}

// Saves until it works or the user stops asking; true when the loop is to end.
bool save_until_done(EditState& state, const char* file_name) {
  for (;;) {
    FileResult result = save_text_file(state.line_count, file_name);
    if (result == FILE_OK) {
      state.ending = EDIT_SAVED;
      return true;
    }
    // Written by another program during the save, which gave way: asked as before a save.
    if (result == FILE_CHANGED_ON_DISK) {
      if (!save_over_changes()) return false;
      continue;
    }
    state.save_failed = true;
    KeyCode key = ask_in_rule_row(ERROR_QUESTION, ERROR_ANSWER_COLUMN);
    if (key == KEY_ESC) return false;
    if (key == 'N') {
      leave_unsaved(state);
      return true;
    }
  }
}

// The save question; true when the loop is to end, false to go on editing.
bool ask_to_save(EditState& state, const char* file_name) {
  KeyCode key = ask_in_rule_row(SAVE_QUESTION, SAVE_ANSWER_COLUMN);
  if (key == KEY_ESC) return false;
  if (key == 'N') {
    leave_unsaved(state);
    return true;
  }
  // Another program (or another editor) may have written the file since: its work would go.
  if (file_changed_on_disk(file_name) && !save_over_changes()) return false;
  return save_until_done(state, file_name);
}

// Acts on the key that ended a line's edit; true when the loop is to end.
bool act_on_key(EditState& state, KeyCode key, const char* file_name) {
  switch (key) {
    case KEY_UP: line_up(state); break;
    case KEY_LEFT: case KEY_CTRL_LEFT:
      state.cursor_column = LINE_LENGTH - 1;
      line_up(state);
      break;
    case KEY_DOWN: line_down(state); break;
    case KEY_RIGHT: case KEY_CTRL_RIGHT:
      state.cursor_column = 0;
      line_down(state);
      break;
    case KEY_ENTER: open_line_below(state); break;
    case KEY_ALT_S: insert_line(state); break;
    case KEY_CTRL_Y: delete_line(state); break;
    case KEY_PGUP: page_up(state); break;
    case KEY_PGDN: page_down(state); break;
    case KEY_CTRL_HOME: first_line(state); break;
    case KEY_CTRL_END: last_line(state); break;
    case KEY_ESC: return ask_to_save(state, file_name);
    default: break;  // Home at column 0, End at the end: the same line again
  }
  return false;
}

}  // namespace

int16_t edit_screen(int16_t& line_count, const char* file_name) {
  EditState state{line_count, 0, 0, 0, EDIT_NOT_SAVED, false};
  initial_display(state, file_name);
  bool done = false;
  while (!done) {
    draw_line_number(state);
    KeyCode key = edit_line(line_slot(state.current_line), &state.cursor_column, 0,
                            static_cast<int16_t>(state.window_row + 1), LINE_LENGTH, ANY_KEY);
    done = act_on_key(state, key, file_name);
  }
  line_count = state.line_count;
  return state.ending;
}
