#pragma once
// The editor's access to the keyboard, the text screen, the cursor, the speaker and the
// time of day, over the PC services of platform/pc.h.
#include <cstdint>

using KeyCode = int16_t;

// A key without a character is coded as its scan code plus 113, modulo 256. That lifts the
// scan codes of the cursor, function and Alt keys, from Shift+Tab's 0Fh up to Ctrl+PgUp's
// 84h, onto 128..245, above the ASCII characters (0..127) of typed keys, so that the editor
// tells the two apart by the code alone; only characters typed as Alt plus keypad digits
// share 128..255 with them.
constexpr int16_t KEY_EXTENDED_OFFSET = 113;

constexpr KeyCode KEY_NONE = -1;
constexpr KeyCode KEY_CTRL_Y = 25;
constexpr KeyCode KEY_BACKSPACE = 139;
constexpr KeyCode KEY_ESC = 141;
constexpr KeyCode KEY_ALT_S = 144;
constexpr KeyCode KEY_HOME = 184;
constexpr KeyCode KEY_UP = 185;
constexpr KeyCode KEY_PGUP = 186;
constexpr KeyCode KEY_LEFT = 188;
constexpr KeyCode KEY_RIGHT = 190;
constexpr KeyCode KEY_END = 192;
constexpr KeyCode KEY_DOWN = 193;
constexpr KeyCode KEY_PGDN = 194;
constexpr KeyCode KEY_INS = 195;
constexpr KeyCode KEY_DEL = 196;
constexpr KeyCode KEY_CTRL_LEFT = 228;
constexpr KeyCode KEY_CTRL_RIGHT = 229;
constexpr KeyCode KEY_CTRL_END = 230;
constexpr KeyCode KEY_CTRL_HOME = 232;
constexpr KeyCode KEY_TAB = 245;
constexpr KeyCode KEY_ENTER = 255;

constexpr uint8_t ATTR_NORMAL = 7;

constexpr int16_t DISPLAY_DIRECT = 0;
constexpr int16_t DISPLAY_RETRACE = 1;
constexpr int16_t DISPLAY_BIOS = 2;

constexpr int16_t CURSOR_NORMAL = 0;
constexpr int16_t CURSOR_BLOCK = 1;
constexpr int16_t CURSOR_HIDDEN = -1;

constexpr int16_t SCROLL_UP = 0;
constexpr int16_t SCROLL_DOWN = 1;

// The next key if one is waiting, else KEY_NONE; never waits.
KeyCode read_key();
// The KeyCode of one BIOS key pair.
KeyCode key_code_of(uint8_t character, uint8_t scan_code);
// Shows text from (column, row) on, in `attribute`; column -1 writes at the cursor.
void write_at(int16_t column, int16_t row, int16_t attribute, const char* text);
void set_display_mode(int16_t mode);
// Blanks the 2000 cells of page 0 and homes the cursor.
void clear_screen();
void set_cursor(int16_t column, int16_t row);
// Scrolls rows top_row..23, columns 0..79, by count rows (0 blanks them all).
void scroll_text(int16_t direction, int16_t count, int16_t top_row);
void set_cursor_shape(int16_t mode);
int16_t beep(uint16_t divisor, int16_t duration);
void pause_seconds(int16_t seconds);

// Puts the module's state back as at the start of a run (video state unread, display flags
// clear, no cursor shape saved); for tests that run many sessions in one process.
void reset_console_state();
