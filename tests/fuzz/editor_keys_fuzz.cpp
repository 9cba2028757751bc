// The editing loop on the scripted PC, driven by any key stream. After every key that the
// loop has taken in: every slot of the store is a NUL-terminated text with zeros after its
// NUL, the text has 1 to 255 lines, the current line lies inside it and on one of the
// window's 23 rows, the window shows the lines it should (blank past the end), and the title
// shows the current line's number. The input: the text's line count, a byte that shapes
// its lines, then one byte a key.
#include <cstring>
#include <string>
#include <type_traits>

#include "check.h"
#include "console/console.h"
#include "editor/edit_screen.h"
#include "editor/line_editor.h"
#include "editor/line_store.h"
#include "emulated_pc.h"
#include "key_table.h"
#include "pc_keys.h"
#include "pc_session.h"
#include "scratch.h"
#include "scripted_pc.h"

namespace {

using emulated_pc::KeyPair;

// The keys the loop and the line editor act on, a few that collide with their codes (an
// F key, character FFh), and plain typing, the blank several times so that words form.
KeyPair from_table(const char* name) {
  const TableKey& key = key_named(name);
  return {key.character, key.scan};
}

const KeyPair KEYS[] = {
    from_table("Up"), from_table("Down"), from_table("Left"), from_table("Right"),
    from_table("Home"), from_table("End"), from_table("PgUp"), from_table("PgDn"),
    from_table("Ctrl+Home"), from_table("Ctrl+End"), from_table("Ctrl+Left"), from_table("Ctrl+Right"),
    from_table("Ins"), from_table("Del"), from_table("Alt+S"), from_table("F1"),
    {0, 0x8F},  // a code of 0
    from_table("Enter"), from_table("Backspace"), from_table("Tab"), from_table("Esc"), from_table("Ctrl+Y"),
    {'y', 0x15}, {'N', 0x31}, {'n', 0x31}, {0xFF, 0}, {13, 0x32},  // answers, FFh, Ctrl+M
};
const char TYPED[] = "    abcdefghijklmnopqrstuvwxyz.AZ";
constexpr size_t KEY_COUNT = sizeof KEYS / sizeof KEYS[0];
constexpr size_t CHOICES = KEY_COUNT + sizeof TYPED - 1;
// A key byte with this bit arrives together with the next key, as if typed ahead.
constexpr uint8_t TYPED_AHEAD = 0x80;

const char WORDS[] = "the quick  brown fox jumps over the lazy dog ";

struct KeysRanOut {};

struct Session {
  const uint8_t* keys;
  size_t keys_left;
  bool last_read_empty;  // the program found no key waiting on its last read
  KeyCode last_key;
  bool editing;          // inside edit_line: the cursor and the bottom rule are the loop's
  int16_t line_count;    // as the loop's actions change it
  int16_t current_line;  // as edit_line was last given them
  int16_t window_row;
};

Session session;

// The first loaded lines: words with runs of blanks, of lengths 0 to 80, some with
// trailing blanks, as a loaded file may have them.
void fill_store(int16_t count, uint8_t shape) {
  std::memset(&line_store, 0, sizeof line_store);
  for (int16_t index = 0; index < count; index++) {
    size_t length = (shape * 7u + index * 29u) % (LINE_LENGTH + 1);
    if (shape & 1) length = LINE_LENGTH - length % 3;  // mostly full lines
    char* slot = line_slot(index);
    for (size_t at = 0; at < length; at++) slot[at] = WORDS[(index + shape + at) % (sizeof WORDS - 1)];
  }
}

// The checks are the harness, not what is fuzzed: they stay out of the coverage, which they
// would otherwise slow down several times over.
#define HARNESS __attribute__((no_sanitize("coverage")))

HARNESS void check_store() {
  for (int16_t index = 0; index < MAX_LINES; index++) {
    const char* slot = line_slot(index);
    const char* end = static_cast<const char*>(std::memchr(slot, 0, LINE_SIZE));
    FUZZ_CHECK(end != nullptr, "slot %d has no NUL", index);
    for (const char* at = end; at < slot + LINE_SIZE; at++)
      FUZZ_CHECK(*at == 0, "slot %d has byte %d after its NUL", index, static_cast<int>(at - slot));
  }
}

// Page 0 of the colour text mode, as the editor shows it: a character byte and an attribute
// byte a cell, row after row.
using Screen = const uint8_t*;

HARNESS Screen colour_page() {
  return &emulated_pc::pc().memory[0xB8000 - emulated_pc::VIDEO_MEMORY_START];
}

HARNESS std::string row_of(Screen screen, int row) {
  std::string text;
  for (int column = 0; column < LINE_LENGTH; column++)
    text += static_cast<char>(screen[(row * LINE_LENGTH + column) * 2]);
  return text;
}

HARNESS void check_row(Screen screen, int row, const char* text) {
  size_t length = text == nullptr ? 0 : std::strlen(text);
  for (int column = 0; column < LINE_LENGTH; column++) {
    char character = static_cast<char>(screen[(row * LINE_LENGTH + column) * 2]);
    bool right = static_cast<size_t>(column) < length ? character == text[column]
                                                      : character == ' ' || character == 0;
    FUZZ_CHECK(right, "row %d column %d shows '%s' for line '%s'", row, column,
               shown(row_of(screen, row)).c_str(), text == nullptr ? "(none)" : shown(text).c_str());
  }
}

HARNESS void check_screen() {
  const Session& s = session;
  FUZZ_CHECK(s.line_count >= 1 && s.line_count <= MAX_LINES, "%d lines", s.line_count);
  FUZZ_CHECK(s.window_row >= 0 && s.window_row < WINDOW_ROWS, "window row %d", s.window_row);
  FUZZ_CHECK(s.current_line >= s.window_row && s.current_line < s.line_count,
             "line %d of %d on window row %d", s.current_line, s.line_count, s.window_row);
  Screen screen = colour_page();
  int16_t top = static_cast<int16_t>(s.current_line - s.window_row);
  for (int16_t row = 0; row < WINDOW_ROWS; row++) {
    int16_t line = static_cast<int16_t>(top + row);
    check_row(screen, row + 1, line < s.line_count ? line_slot(line) : nullptr);
  }
  std::string number = row_of(screen, 0).substr(77);
  FUZZ_CHECK(std::atoi(number.c_str()) == s.current_line + 1, "the title shows line '%s', not %d",
             number.c_str(), s.current_line + 1);
  if (!s.editing) return;
  FUZZ_CHECK(scripted_pc::cursor_row() == s.window_row + 1, "cursor on row %d, not %d",
             scripted_pc::cursor_row(), s.window_row + 1);
  FUZZ_CHECK(row_of(screen, 24) == std::string(LINE_LENGTH, '-'), "the bottom rule shows '%s'",
             shown(row_of(screen, 24)).c_str());
}

HARNESS void check_session() {
  check_store();
  check_screen();
}

// The next key of the stream, and those typed ahead with it; the run ends when none is left.
void deliver_keys() {
  uint8_t byte;
  do {
    if (session.keys_left == 0) throw KeysRanOut{};
    byte = *session.keys++;
    session.keys_left--;
    size_t choice = (byte & ~TYPED_AHEAD) % CHOICES;
    if (choice < KEY_COUNT) {
      scripted_pc::push_key(KEYS[choice].character, KEYS[choice].scan);
    } else {
      KeyPair key = pc_keys::typed_key(static_cast<uint8_t>(TYPED[choice - KEY_COUNT]));
      scripted_pc::push_key(key.character, key.scan);
    }
  } while (byte & TYPED_AHEAD);
}

}  // namespace

// The loop's key reads and line edits pass through here first (linked with --wrap by the
// linker names of cmake/link_wrap.cmake, which encode these signatures).
static_assert(std::is_same_v<decltype(read_key), KeyCode()>,
              "cmake/link_wrap.cmake wraps it as _Z8read_keyv");
static_assert(std::is_same_v<decltype(edit_line),
                             KeyCode(char*, int16_t*, int16_t, int16_t, int16_t, const KeyFilter*)>,
              "cmake/link_wrap.cmake wraps it as _Z9edit_linePcPssssPKs");
extern "C" {
KeyCode __real__Z8read_keyv();
KeyCode __real__Z9edit_linePcPssssPKs(char*, int16_t*, int16_t, int16_t, int16_t, const KeyFilter*);

// A key arrives when the program looks for one a second time and finds none: a loop that
// only empties the keyboard buffer ends, and the effect of the last key is complete.
KeyCode __wrap__Z8read_keyv() {
  if (session.last_read_empty && scripted_pc::keys_waiting() == 0) {
    check_session();
    deliver_keys();
  }
  KeyCode key = __real__Z8read_keyv();
  session.last_read_empty = key == KEY_NONE;
  if (key != KEY_NONE) session.last_key = key;
  return key;
}

KeyCode __wrap__Z9edit_linePcPssssPKs(char* line, int16_t* column, int16_t screen_column,
                                      int16_t screen_row, int16_t max_length, const KeyFilter* filter) {
  long offset = line - line_slot(0);
  FUZZ_CHECK(offset >= 0 && offset % LINE_SIZE == 0 && offset / LINE_SIZE < session.line_count,
             "an edit of byte %ld of the store", offset);
  FUZZ_CHECK(screen_column == 0 && max_length == LINE_LENGTH, "an edit at column %d of %d bytes",
             screen_column, max_length);
  session.current_line = static_cast<int16_t>(offset / LINE_SIZE);
  session.window_row = static_cast<int16_t>(screen_row - 1);
  check_screen();  // edit_line places the cursor itself
  session.editing = true;
  KeyCode key = __real__Z9edit_linePcPssssPKs(line, column, screen_column, screen_row, max_length, filter);
  session.editing = false;
  // The loop's actions that change the line count: a new line unless the text is full, and
  // a delete of any line but the last (which is only emptied).
  bool full = session.line_count == MAX_LINES;
  if ((key == KEY_ENTER || key == KEY_ALT_S) && !full) session.line_count++;
  if (key == KEY_CTRL_Y && session.current_line != session.line_count - 1) session.line_count--;
  return key;
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  reset_pc_and_console();
  reset_insert_mode();
  int16_t line_count = static_cast<int16_t>(data[0] % MAX_LINES + 1);
  fill_store(line_count, data[1]);
  session = {data + 2, size - 2, false, KEY_NONE, false, line_count, 0, 0};
  int16_t answer;
  try {
    // A Y at the save question saves: into the scratch folder, never into the corpus.
    static const std::string name = scratch_path("fuzz.txt");
    answer = edit_screen(line_count, name.c_str());
  } catch (const KeysRanOut&) {
    return 0;
  }
  // Only Y or N to the save question ends the loop.
  KeyCode last = session.last_key;
  FUZZ_CHECK(last == 'y' || last == 'Y' || last == 'n' || last == 'N', "ended on key %d", last);
  // N leaves unsaved (after a save that failed, it says so); Y ends only once the save worked.
  bool no = last == 'n' || last == 'N';
  FUZZ_CHECK(no ? answer != EDIT_SAVED : answer == EDIT_SAVED, "answer %d after key %d", answer, last);
  FUZZ_CHECK(line_count == session.line_count, "ended with %d lines, not %d", line_count,
             session.line_count);
  check_store();
  return 0;
}
