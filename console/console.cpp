// Console services over the PC BIOS, the text video memory and the ports. Every call to
// the machine goes through platform/pc.h, so the same code runs on the real PC and on the
// host's emulated one.
#include "console/console.h"

#include "platform/pc.h"

namespace {

using platform::BiosVector;
using platform::CLOCK_BIOS;
using platform::KEYBOARD_BIOS;
using platform::Registers;
using platform::VIDEO_BIOS;

constexpr uint16_t COLOUR_SEGMENT = 0xB800;
constexpr uint16_t MONO_SEGMENT = 0xB000;
constexpr uint8_t MONO_MODE = 7;

constexpr uint16_t STATUS_PORT = 0x3DA;
constexpr uint8_t STATUS_RETRACE = 0x01;
// A monochrome adapter has no colour status port and reads there never change, so each
// half of the retrace wait gives up after this many reads (several times a scan line).
constexpr int RETRACE_READ_LIMIT = 1024;

constexpr uint16_t TIMER_CONTROL_PORT = 0x43;
constexpr uint16_t TIMER_COUNTER2_PORT = 0x42;
constexpr uint16_t SPEAKER_PORT = 0x61;
constexpr uint8_t COUNTER2_SQUARE_WAVE = 0xB6;
constexpr uint8_t SPEAKER_ON = 0x03;
// One delay pass of beep lasts this many changes of the tick count (about 0.2 s), the
// length the counting loop had on the slowest PC; a loop would be inaudibly short today.
constexpr int BEEP_PASS_TICKS = 4;

struct ConsoleState {
  uint16_t video_state_read;
  uint8_t attribute;
  uint8_t active_page;
  uint8_t columns;
  uint8_t video_mode;
  uint8_t retrace_wait;
  uint8_t bios_output;
  uint8_t write_column, write_row;
  uint16_t start_column, start_row;
  uint16_t base_segment;
  uint16_t page_segment;
  uint16_t shape_saved;
  uint16_t saved_start_line, saved_end_line;
};

constexpr ConsoleState INITIAL_STATE = {0, ATTR_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

ConsoleState state = INITIAL_STATE;

Registers call_bios(BiosVector vector, uint16_t ax, uint16_t bx = 0, uint16_t cx = 0,
                    uint16_t dx = 0) {
  Registers in{};
  in.ax = ax;
  in.bx = bx;
  in.cx = cx;
  in.dx = dx;
  Registers out = in;
  platform::bios_call(vector, in, out);
  return out;
}

void place_cursor(uint8_t page, uint8_t column, uint8_t row) {
  call_bios(VIDEO_BIOS, 0x0200, platform::make_word(page, 0), 0, platform::make_word(row, column));
}

void read_video_state() {
  Registers out = call_bios(VIDEO_BIOS, 0x0F00);
  state.video_mode = platform::low_byte(out.ax);
  state.columns = platform::high_byte(out.ax);
  state.active_page = platform::high_byte(out.bx);
  state.base_segment = state.video_mode == MONO_MODE ? MONO_SEGMENT : COLOUR_SEGMENT;
  state.video_state_read = 1;
}

bool is_text_mode(uint8_t mode) { return mode <= 3 || mode == MONO_MODE; }

// Waits for the start of the next retrace interval; false when the port never showed one.
bool wait_for_retrace() {
  int reads = 0;
  while ((platform::port_in(STATUS_PORT) & STATUS_RETRACE) != 0) {
    if (++reads == RETRACE_READ_LIMIT) return false;
  }
  reads = 0;
  while ((platform::port_in(STATUS_PORT) & STATUS_RETRACE) == 0) {
    if (++reads == RETRACE_READ_LIMIT) return false;
  }
  return true;
}

void write_direct(const char* text) {
  uint16_t page_size = state.columns == 80 ? 0x100 : 0x80;
  state.page_segment = static_cast<uint16_t>(state.base_segment + state.active_page * page_size);
  uint16_t offset = static_cast<uint16_t>(state.start_row * (2 * state.columns) + 2 * state.start_column);
  // After one wait that timed out there is no retrace to wait for: write the rest at once.
  bool waiting = state.retrace_wait != 0;
  for (const char* next = text; *next != 0; next++) {
    if (waiting) waiting = wait_for_retrace();
    uint16_t cell = static_cast<uint16_t>((state.attribute << 8) | static_cast<uint8_t>(*next));
    platform::video_write(state.page_segment, offset, cell);
    offset = static_cast<uint16_t>(offset + 2);
  }
}

void write_through_bios(const char* text) {
  state.write_column = static_cast<uint8_t>(state.start_column);
  state.write_row = static_cast<uint8_t>(state.start_row);
  for (const char* next = text;; next++) {
    place_cursor(state.active_page, state.write_column, state.write_row);
    if (*next == 0) return;
    call_bios(VIDEO_BIOS, platform::make_word(0x09, static_cast<uint8_t>(*next)),
              platform::make_word(state.active_page, state.attribute), 1);
    state.write_column++;
  }
}

}  // namespace

KeyCode key_code_of(uint8_t character, uint8_t scan_code) {
  if (character == 0) return static_cast<KeyCode>((scan_code + KEY_EXTENDED_OFFSET) & 0xFF);
  if (character == 13 && scan_code == 0x1C) return KEY_ENTER;
  if (character == 8 && scan_code == 0x0E) return KEY_BACKSPACE;
  if (character == 9 && scan_code == 0x0F) return KEY_TAB;
  if (character == 27 && scan_code == 0x01) return KEY_ESC;
  return character;
}

KeyCode read_key() {
  if (call_bios(KEYBOARD_BIOS, 0x0100).zero_flag) return KEY_NONE;
  Registers key = call_bios(KEYBOARD_BIOS, 0x0000);
  return key_code_of(platform::low_byte(key.ax), platform::high_byte(key.ax));
}

void write_at(int16_t column, int16_t row, int16_t attribute, const char* text) {
  if (state.video_state_read == 0) read_video_state();
  state.attribute = static_cast<uint8_t>(attribute & 0xFF);
  if (column == -1) {
    Registers cursor = call_bios(VIDEO_BIOS, 0x0300, platform::make_word(state.active_page, 0));
    state.write_column = platform::low_byte(cursor.dx);
    state.write_row = platform::high_byte(cursor.dx);
    state.start_column = state.write_column;
    state.start_row = state.write_row;
  } else {
    state.start_column = static_cast<uint16_t>(column);
    state.start_row = static_cast<uint16_t>(row);
  }
  if (state.bios_output != 0 || !is_text_mode(state.video_mode)) {
    write_through_bios(text);
  } else {
    write_direct(text);
  }
}

void set_display_mode(int16_t mode) {
  state.video_state_read = 0;
  if (mode == DISPLAY_DIRECT) state.retrace_wait = 0;
  if (mode == DISPLAY_RETRACE) state.retrace_wait = 1;
  if (mode == DISPLAY_BIOS) state.bios_output = 1;
}

void clear_screen() {
  place_cursor(0, 0, 0);
  call_bios(VIDEO_BIOS, 0x0A00, 0, 80 * 25);
}

void set_cursor(int16_t column, int16_t row) {
  place_cursor(0, static_cast<uint8_t>(column), static_cast<uint8_t>(row));
}

void scroll_text(int16_t direction, int16_t count, int16_t top_row) {
  // Only the two directions exist; anything else would call an unrelated video function.
  if (direction != SCROLL_UP && direction != SCROLL_DOWN) return;
  uint16_t function = static_cast<uint16_t>(0x06 + direction);
  call_bios(VIDEO_BIOS, platform::make_word(static_cast<uint8_t>(function), static_cast<uint8_t>(count)),
            platform::make_word(ATTR_NORMAL, 0), platform::make_word(static_cast<uint8_t>(top_row), 0),
            platform::make_word(23, 79));
}

void set_cursor_shape(int16_t mode) {
  if (state.shape_saved == 0) {
    Registers cursor = call_bios(VIDEO_BIOS, 0x0300);
    state.saved_start_line = platform::high_byte(cursor.cx);
    state.saved_end_line = platform::low_byte(cursor.cx);
    state.shape_saved = 1;
  }
  uint8_t start = 0xFF;
  uint8_t end = 0xFF;
  if (mode == CURSOR_NORMAL) {
    start = static_cast<uint8_t>(state.saved_start_line);
    end = static_cast<uint8_t>(state.saved_end_line);
  } else if (mode == CURSOR_BLOCK) {
    start = 1;
    end = static_cast<uint8_t>(state.saved_end_line);
  }
  call_bios(VIDEO_BIOS, 0x0100, 0, platform::make_word(start, end));
}

namespace {

uint32_t read_ticks() {
  Registers out = call_bios(CLOCK_BIOS, 0x0000);
  return (static_cast<uint32_t>(out.cx) << 16) | out.dx;
}

// Waits until the tick count has changed `changes` times; a change is a change, so the
// restart at midnight counts like any other tick.
void wait_tick_changes(int changes) {
  uint32_t last = read_ticks();
  while (changes > 0) {
    uint32_t now = read_ticks();
    if (now != last) {
      changes--;
      last = now;
    }
  }
}

}  // namespace

int16_t beep(uint16_t divisor, int16_t duration) {
  platform::port_out(TIMER_CONTROL_PORT, COUNTER2_SQUARE_WAVE);
  platform::port_out(TIMER_COUNTER2_PORT, platform::low_byte(divisor));
  platform::port_out(TIMER_COUNTER2_PORT, platform::high_byte(divisor));
  uint8_t kept = platform::port_in(SPEAKER_PORT);
  platform::port_out(SPEAKER_PORT, static_cast<uint8_t>(kept | SPEAKER_ON));
  for (int16_t pass = 0; pass < duration; pass++) wait_tick_changes(BEEP_PASS_TICKS);
  platform::port_out(SPEAKER_PORT, kept);
  return 0;
}

void pause_seconds(int16_t seconds) {
  // The limit is a 16-bit product, as the tick arithmetic has always had it.
  int32_t limit = static_cast<int16_t>(static_cast<uint16_t>(seconds) * 18u);
  int32_t start = static_cast<int32_t>(read_ticks());
  // The last reading before a restart at midnight is at least the start: beginning with 0
  // instead would make a restart right after the start wait until the next day's start.
  int32_t last = start;
  for (;;) {
    int32_t now = static_cast<int32_t>(read_ticks());
    if (now >= start) {
      last = now;
    } else {
      now += last;  // the count restarted at midnight
    }
    if (now - start >= limit) return;
  }
}

void reset_console_state() { state = INITIAL_STATE; }
