// The scripted front end: the emulated PC driven by a test instead of a terminal.
#include "scripted_pc.h"

#include "pc_front_end.h"
#include "pc_keys.h"

namespace scripted_pc {

namespace {

// What the front end itself keeps between calls. Keys, screen, cursors and speaker live in
// emulated_pc::pc(), so reset() has to clear both.
struct Script {
  uint32_t ticks;
  uint32_t ticks_per_read;
  // "No key" answers in a row; a pushed key or a throw sets it back to 0.
  int empty_polls;
  uint32_t reads_per_step;  // the clock steps after this many reads
  // Stays below reads_per_step between calls, as both clock setters zero it. The equality test in
  // ticks_since_midnight relies on that.
  uint32_t reads_this_step;
  const char* unusable;  // why the keyboard and screen cannot be used, or nullptr
};

const Script FRESH_SCRIPT = {0, 1, 0, 1, 0, nullptr};
Script script = FRESH_SCRIPT;
std::vector<PortWrite> port_record;

}  // namespace

void reset() {
  emulated_pc::reset();
  script = FRESH_SCRIPT;
  port_record.clear();
}

void set_unusable(const char* reason) { script.unusable = reason; }

// Queues behind the keys already waiting, and gives the program the full number of empty polls
// again.
void push_key(uint8_t character, uint8_t scan) {
  emulated_pc::pc().keys.push_back({character, scan});
  script.empty_polls = 0;
}

void push_text(const char* text) {
  for (const char* next = text; *next != 0; next++) {
    // The cast keeps bytes from 80h up positive where char is signed.
    emulated_pc::KeyPair key = pc_keys::typed_key(static_cast<uint8_t>(*next));
    push_key(key.character, key.scan);
  }
}

size_t keys_waiting() { return emulated_pc::pc().keys.size(); }

uint16_t page_cell(int page, int column, int row) {
  return emulated_pc::cell(static_cast<uint8_t>(page), column, row);
}

uint16_t cell(int column, int row) { return page_cell(0, column, row); }

std::string row_text(int row) {
  std::string text;
  for (int column = 0; column < emulated_pc::MAX_COLUMNS; column++) {
    // The low byte of a cell is the character; the attribute in the high byte is dropped, so 0720h
    // gives a space.
    text += static_cast<char>(cell(column, row) & 0xFF);
  }
  return text;
}

std::string screen_text() {
  std::string text;
  for (int row = 0; row < emulated_pc::ROWS; row++) {
    if (row > 0) text += '\n';
    text += row_text(row);
  }
  return text;
}

int page_cursor_column(int page) { return emulated_pc::pc().cursor[page].column; }
int page_cursor_row(int page) { return emulated_pc::pc().cursor[page].row; }
int cursor_column() { return page_cursor_column(0); }
int cursor_row() { return page_cursor_row(0); }
int cursor_start_line() { return emulated_pc::pc().cursor_start_line; }
int cursor_end_line() { return emulated_pc::pc().cursor_end_line; }

void set_video_mode(int mode) { emulated_pc::set_video_mode(static_cast<uint8_t>(mode)); }

// A page that valid_page refuses leaves the active page as it was.
void set_active_page(int page) {
  if (emulated_pc::valid_page(static_cast<uint8_t>(page))) {
    emulated_pc::pc().active_page = static_cast<uint8_t>(page);
  }
}

void set_status_port_stuck(bool stuck) { emulated_pc::pc().status_stuck = stuck; }
uint32_t status_port_reads() { return emulated_pc::pc().status_reads; }

void set_ticks(uint32_t ticks) {
  script.ticks = ticks % emulated_pc::TICKS_PER_DAY;
  script.reads_this_step = 0;
}
void set_ticks_per_read(uint32_t step) { script.ticks_per_read = step; }
void set_reads_per_step(uint32_t reads) {
  // 0 is taken as 1: the count is raised before it is compared, so it would not match 0.
  script.reads_per_step = reads == 0 ? 1 : reads;
  script.reads_this_step = 0;
}
uint32_t ticks() { return script.ticks; }

int beep_count() { return emulated_pc::pc().speaker.beeps; }
uint8_t speaker_gate() { return emulated_pc::pc().speaker.gate; }
void set_speaker_gate(uint8_t value) { emulated_pc::pc().speaker.gate = value; }
uint16_t timer_divisor() { return emulated_pc::pc().speaker.divisor; }
uint8_t timer_control() { return emulated_pc::pc().speaker.timer_control; }
const std::vector<PortWrite>& port_writes() { return port_record; }

// 80 columns by 25 rows by 2 bytes make 4000. Each word goes out low byte first, as in PC memory:
// 0720h becomes 20h, 07h. The segment is fixed, whatever the video mode.
std::string colour_page_bytes() {
  std::string bytes;
  for (uint16_t offset = 0; offset < 4000; offset += 2) {
    uint16_t word = emulated_pc::memory_word(0xB800, offset);
    bytes += static_cast<char>(word & 0xFF);
    bytes += static_cast<char>(word >> 8);
  }
  return bytes;
}

}  // namespace scripted_pc

namespace pc_front_end {

const char* unusable() { return scripted_pc::script.unusable; }
const char* start_video() { return nullptr; }
void interruptible() {}

void video_service() {}
void keyboard_service() {}

void poll_input(bool wait) {
  using scripted_pc::script;
  // The test's own thread is inside this call, so waiting could not bring another key.
  if (wait) throw scripted_pc::OutOfKeys{};
  if (++script.empty_polls >= scripted_pc::EMPTY_POLL_LIMIT) {
    // Cleared before the throw, so a test that catches it and goes on has the whole limit again.
    script.empty_polls = 0;
    throw scripted_pc::OutOfKeys{};
  }
}

// Gives the value from before any step. With ticks 10, ticks_per_read 1 and reads_per_step 3, four
// reads give 10, 10, 10, 11.
uint32_t ticks_since_midnight() {
  using scripted_pc::script;
  uint32_t now = script.ticks;
  if (++script.reads_this_step == script.reads_per_step) {
    script.reads_this_step = 0;
    // Wraps at midnight: from TICKS_PER_DAY - 1, a step of 1 gives 0.
    script.ticks = (script.ticks + script.ticks_per_read) % emulated_pc::TICKS_PER_DAY;
  }
  return now;
}

void bell() {}
void port_written(uint16_t port, uint8_t value) { scripted_pc::port_record.push_back({port, value}); }
void text_scrolled(int, int, int, int, int, bool) {}

}  // namespace pc_front_end
