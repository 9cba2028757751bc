#pragma once
// The scripted front end of the emulated PC, for tests: keys queued by the test, a test
// clock, and the screen, cursor, speaker and ports read back.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "emulated_pc.h"

namespace scripted_pc {

struct PortWrite {
  uint16_t port;
  uint8_t value;
};

// A fresh PC: mode 3, page 0, every cell 0720h on all pages, cursors (0,0), shape start 6
// end 7, empty key buffer, test clock at 0 stepping 1 a read, ports clear. The console
// services keep their own state: a test of them starts with reset_pc_and_console().
void reset();

void push_key(uint8_t character, uint8_t scan);
// Each byte with its PC scan code (pc_keys::typed_key: "\n" is Enter, "\b" Backspace).
void push_text(const char* text);
size_t keys_waiting();

// Thrown when the program takes a key (16h/00h) and the script has none left, or keeps
// asking whether a key waits (16h/01h) long after the script ran out, so a test never hangs.
struct OutOfKeys {};
// The number of "no key waiting" answers in a row after which 16h/01h throws OutOfKeys.
constexpr int EMPTY_POLL_LIMIT = 100000;

// Page 0 of the current mode's segment (the drawn characters in a graphics mode).
uint16_t cell(int column, int row);
// Any page of the current mode.
uint16_t page_cell(int page, int column, int row);
std::string row_text(int row);     // the 80 characters of a row of page 0
std::string screen_text();         // 25 rows joined by '\n'
int cursor_column();               // page 0
int cursor_row();
int page_cursor_column(int page);
int page_cursor_row(int page);
int cursor_start_line();
int cursor_end_line();

void set_video_mode(int mode);     // as the BIOS's mode set: that mode's memory blanked
void set_active_page(int page);
// Port 3DAh reads FFh for ever, as where there is no colour adapter.
void set_status_port_stuck(bool stuck);
uint32_t status_port_reads();

// The test clock: each read of the tick count gives the current value, then advances it by
// the step (wrapping at midnight). With a step of 0 the clock stands still, and a pause or
// a beep waits for ever: set one only around code that does not wait.
void set_ticks(uint32_t ticks);
void set_ticks_per_read(uint32_t step);
// The clock steps only after every `reads` reads, as a real one that a loop reads many times
// a tick: the length of a wait then shows in ticks, whatever the loop's reads. 1 at first.
void set_reads_per_step(uint32_t reads);
uint32_t ticks();  // the value the next read will give
// What platform::pc_unusable answers: nullptr (usable) at first.
void set_unusable(const char* reason);

int beep_count();
uint8_t speaker_gate();
void set_speaker_gate(uint8_t value);  // without counting a beep
uint16_t timer_divisor();
uint8_t timer_control();
// Every port output since the reset, in order.
const std::vector<PortWrite>& port_writes();

// The 4000 bytes of page 0 at B800h, as the DOS build's key feeder dumps them.
std::string colour_page_bytes();

}  // namespace scripted_pc
