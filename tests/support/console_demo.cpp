// A demonstration of the console services: every key shows its KeyCode, and a few keys
// exercise the other operations. Esc twice ends. The screen shows no clock, so the same
// keys always give the same screen (the terminal and DOS tests compare them).
#include "common/text.h"
#include "console/console.h"
#include "platform/console_out.h"
#include "platform/program.h"
#include "platform/target.h"

namespace {

constexpr int16_t HISTORY_TOP = 6;  // rows 6..23 list the keys, newest at the bottom
constexpr int16_t LAST_ROW = 23;
// "Last key: " fills columns 0 to 9 and the main loop blanks column 10, so the value starts at 11.
constexpr int16_t VALUE_COLUMN = 11;

struct NamedKey {
  KeyCode code;
  const char* name;
};

// Searched before the ranges in name_key, so a code listed here gets this name even where a range
// would also cover it.
constexpr NamedKey NAMED_KEYS[] = {
    {KEY_CTRL_Y, "Ctrl+Y"}, {KEY_BACKSPACE, "Backspace"}, {KEY_ESC, "Esc"}, {KEY_ALT_S, "Alt+S"},
    {KEY_HOME, "Home"}, {KEY_UP, "Up"}, {KEY_PGUP, "PgUp"}, {KEY_LEFT, "Left"}, {KEY_RIGHT, "Right"},
    {KEY_END, "End"}, {KEY_DOWN, "Down"}, {KEY_PGDN, "PgDn"}, {KEY_INS, "Ins"}, {KEY_DEL, "Del"},
    {KEY_CTRL_LEFT, "Ctrl+Left"}, {KEY_CTRL_RIGHT, "Ctrl+Right"}, {KEY_CTRL_END, "Ctrl+End"},
    {KEY_CTRL_HOME, "Ctrl+Home"}, {KEY_TAB, "Tab or Ctrl+PgUp"}, {KEY_ENTER, "Enter"},
    {128, "Shift+Tab"}, {227, "Ctrl+PrtSc"}, {231, "Ctrl+PgDn"},
};

// Alt with a letter gives the letter's scan code: the keyboard's rows, left to right.
struct LetterRow {
  KeyCode first;
  const char* letters;
};
// Codes run on within a row, so the index into letters is code - first. The start values are the
// PC scan codes plus 113: Q is 16 + 113 = 129, A is 30 + 113 = 143, Z is 44 + 113 = 157.
constexpr LetterRow ALT_ROWS[] = {{129, "QWERTYUIOP"}, {143, "ASDFGHJKL"}, {157, "ZXCVBNM"}};

struct FunctionRange {
  KeyCode first;
  const char* prefix;
};
// Each range covers ten codes, F1 to F10. The last three ranges touch (197..206, 207..216,
// 217..226), so a wrong start would misname keys of its neighbour.
constexpr FunctionRange FUNCTION_KEYS[] = {{172, "F"}, {197, "Shift+F"}, {207, "Ctrl+F"}, {217, "Alt+F"}};

struct Demo {
  int32_t keys;
  int32_t beeps;
  int32_t pauses;
  int16_t shape;  // CURSOR_NORMAL, CURSOR_BLOCK or CURSOR_HIDDEN
  // True while the latest key was an Esc; any other key clears it.
  bool esc_pending;
};

Demo demo = {0, 0, 0, CURSOR_NORMAL, false};

// Appends text to target (of `capacity` bytes) and gives the new length.
size_t append(char* target, size_t length, const char* text, size_t capacity) {
  // length must not exceed capacity: the difference is unsigned and would wrap to a huge room.
  return length + text_copy(target + length, text, capacity - length);
}

size_t append_number(char* target, size_t length, int32_t value, int width, size_t capacity) {
  // Twelve bytes hold the longest 32-bit value, -2147483648, with its ending zero. A width above
  // 11 would need more.
  char digits[12];
  format_number(digits, value, width);
  return append(target, length, digits, capacity);
}

// The name of a key, or "" when it is just a character without one.
void name_key(KeyCode code, char* name, size_t capacity) {
  name[0] = 0;
  for (const NamedKey& key : NAMED_KEYS) {
    if (key.code == code) {
      text_copy(name, key.name, capacity);
      return;
    }
  }
  for (const LetterRow& row : ALT_ROWS) {
    size_t count = text_length(row.letters);
    if (code >= row.first && code < static_cast<KeyCode>(row.first + count)) {
      // Code 131 in the first row gives letters[2], so the name becomes Alt+E.
      char letter[2] = {row.letters[code - row.first], 0};
      // The inner call writes the prefix and its result is the position for the letter, so the two
      // appends run in the right order.
      append(name, append(name, 0, "Alt+", capacity), letter, capacity);
      return;
    }
  }
  for (const FunctionRange& range : FUNCTION_KEYS) {
    if (code >= range.first && code < range.first + 10) {
      // Code 199 gives 199 - 197 + 1 = 3, hence Shift+F3.
      append_number(name, append(name, 0, range.prefix, capacity), code - range.first + 1, 1, capacity);
      return;
    }
  }
  if (code >= 233 && code <= 244) {
    // In the order of the keyboard's top row, so 0 comes after 9: code 242 is index 9, Alt+0, and
    // 244 is index 11, Alt+=.
    const char* keys = "1234567890-=";
    char key[2] = {keys[code - 233], 0};
    append(name, append(name, 0, "Alt+", capacity), key, capacity);
    return;
  }
  // Comes last so that control codes with a key of their own keep that name. Code 7 gives G, hence
  // Ctrl+G; printable characters match nothing and keep the empty name.
  if (code >= 1 && code <= 26) {
    char letter[2] = {static_cast<char>('A' + code - 1), 0};
    append(name, append(name, 0, "Ctrl+", capacity), letter, capacity);
  }
}

// One line for a key: its code, the character it shows, and its name.
void describe_key(KeyCode code, char* line, size_t capacity) {
  size_t length = append(line, 0, "code ", capacity);
  length = append_number(line, length, code, 3, capacity);
  length = append(line, length, "  char ", capacity);
  // A zero character would end the string at once and move the name one column left, so code 0
  // shows as a space.
  char shown[2] = {static_cast<char>(code == 0 ? ' ' : code), 0};
  length = append(line, length, shown, capacity);
  char name[24];
  name_key(code, name, sizeof name);
  if (name[0] != 0) {
    length = append(line, length, "  ", capacity);
    length = append(line, length, name, capacity);
  }
  while (length < 40 && length + 1 < capacity) line[length++] = ' ';
  // The padding to 40 columns lets a short line wipe a longer one written before it at the same
  // place.
  line[length] = 0;
}

const char* shape_name(int16_t shape) {
  if (shape == CURSOR_NORMAL) return "normal";
  // Padded to six letters like the other two, so that the notice after it keeps its column.
  if (shape == CURSOR_BLOCK) return "block ";
  return "hidden";
}

// Fills all 80 columns, so the previous notice is wiped. The notice starts at column 53 as long as
// the counts fit their widths, which leaves it 27 characters.
void show_status(const char* notice) {
  char line[81];
  size_t length = append(line, 0, "Keys ", sizeof line);
  length = append_number(line, length, demo.keys, 4, sizeof line);
  length = append(line, length, "   Beeps ", sizeof line);
  length = append_number(line, length, demo.beeps, 3, sizeof line);
  length = append(line, length, "   Pauses ", sizeof line);
  length = append_number(line, length, demo.pauses, 3, sizeof line);
  length = append(line, length, "   Cursor ", sizeof line);
  length = append(line, length, shape_name(demo.shape), sizeof line);
  length = append(line, length, "   ", sizeof line);
  length = append(line, length, notice, sizeof line);
  while (length < 80) line[length++] = ' ';
  line[length] = 0;
  write_at(0, 3, ATTR_NORMAL, line);
}

// Also serves Ctrl+L, so it restores the cursor's place and shape from demo. The key list is not
// kept anywhere and comes back empty.
void draw_frame() {
  clear_screen();
  write_at(0, 0, 0x70, " Console demonstration: each key shows its KeyCode.  Esc twice ends.          ");
  write_at(0, 1, ATTR_NORMAL, "Ctrl+G beep   Ctrl+T pause 1 s   Ins cursor shape   Ctrl+L redraw");
  write_at(0, 2, ATTR_NORMAL, "Last key:");
  write_at(0, 4, ATTR_NORMAL, "Ctrl+D scroll the list down   Ctrl+U blank the list   Ctrl+W write at the cursor");
  char rule[81];
  bytes_fill(rule, 0xC4, 80);
  rule[80] = 0;
  write_at(0, 5, ATTR_NORMAL, rule);
  // Every glyph kind the screen must show: the PC's control-code pictures, lines, letters.
  write_at(0, 24, ATTR_NORMAL, "Glyphs: \x01\x02\x03\x04\x05\x06 \x0E\x0F\x10\x11\x18\x19\x1A\x1B\x7F "
                               "\xB0\xB1\xB2\xDB \xDA\xC4\xBF\xC9\xCD\xBB \x80\x81\x82\xE1\xE3\xF1\xFB");
  show_status("");
  set_cursor(VALUE_COLUMN, 2);
  set_cursor_shape(demo.shape);
}

void list_key(const char* line) {
  // The scroll must come first: it frees the bottom row, where writing at once would overwrite the
  // newest key.
  scroll_text(SCROLL_UP, 1, HISTORY_TOP);
  write_at(2, LAST_ROW, ATTR_NORMAL, line);
}

void next_shape() {
  if (demo.shape == CURSOR_NORMAL) {
    demo.shape = CURSOR_BLOCK;
  } else if (demo.shape == CURSOR_BLOCK) {
    demo.shape = CURSOR_HIDDEN;
  } else {
    demo.shape = CURSOR_NORMAL;
  }
  set_cursor_shape(demo.shape);
}

// The key's own action, after it has been shown; gives the notice for the status row.
const char* act_on(KeyCode key) {
  // The plain numbers are Ctrl with the letter at that place in the alphabet: 7 is G, 20 is T, 12
  // is L, 4 is D, 21 is U and 23 is W.
  switch (key) {
    case 7:
      beep(5000, 1);
      demo.beeps++;
      return "beeped";
    case 20:
      // Shown from here because the returned notice reaches the screen only once the pause is
      // over.
      show_status("pausing");
      pause_seconds(1);
      demo.pauses++;
      return "paused 1 s";
    case KEY_INS: next_shape(); return "cursor shape changed";
    case 12: draw_frame(); return "redrawn";
    case 4: scroll_text(SCROLL_DOWN, 1, HISTORY_TOP); return "list scrolled down";
    case 21: scroll_text(SCROLL_UP, 0, HISTORY_TOP); return "list blanked";
    case 23:
      // Column -1 below means the cursor's own place, so the cursor has to be set first. The key
      // line on this row ends at column 50 and leaves this text standing.
      set_cursor(60, 2);
      write_at(-1, 0, ATTR_NORMAL, "<at the cursor>");
      return "wrote at the cursor";
    default: return "";
  }
}

KeyCode wait_for_key() {
  KeyCode key;
  while ((key = read_key()) == KEY_NONE) {
  }
  return key;
}

}  // namespace

int program_main(int, char**) {
  if (const char* unusable = platform::pc_unusable()) {
    platform::write_message(unusable);
    return 1;
  }
  draw_frame();
  for (;;) {
    KeyCode key = wait_for_key();
    // Counted before the test for the end, so both closing Esc keys are in the final count: Esc
    // Esc alone reports 2.
    demo.keys++;
    char line[48];
    describe_key(key, line, sizeof line);
    write_at(0, 2, ATTR_NORMAL, "Last key: ");
    write_at(VALUE_COLUMN - 1, 2, ATTR_NORMAL, " ");
    write_at(VALUE_COLUMN, 2, ATTR_NORMAL, line);
    list_key(line);
    // Tested before the flag is renewed, or a single Esc would end the program. Esc, a, Esc goes
    // on, since the a clears the flag.
    if (key == KEY_ESC && demo.esc_pending) break;
    demo.esc_pending = key == KEY_ESC;
    const char* notice = act_on(key);
    show_status(demo.esc_pending ? "Esc again ends" : notice);
    // Ctrl+W moves the cursor away, so it is put back after every key.
    set_cursor(VALUE_COLUMN, 2);
  }
  // The demo may have left the cursor hidden or a block, which must not outlast the program.
  set_cursor_shape(CURSOR_NORMAL);
  clear_screen();
  platform::write_console("Console demonstration ended after ");
  char count[12];
  format_number(count, demo.keys, 1);
  platform::write_console(count);
  platform::write_console(" keys.\n");
  return 0;
}
