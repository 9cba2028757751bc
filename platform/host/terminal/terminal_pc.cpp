// The terminal front end of the emulated PC, for users: the PC's keyboard fed from the
// terminal (terminal_input.h), the screen of terminal_screen.h drawn when the program looks
// for a key or waits on the clock, the real clock, and the terminal put back on every way
// out (terminal_signals.h).
#include <errno.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "code_pages.h"
#include "console_out_hook.h"
#include "emulated_pc.h"
#include "pc_front_end.h"
#include "terminal_input.h"
#include "terminal_screen.h"
#include "terminal_signals.h"

namespace {

// How long the first "is a key waiting?" after other work may look for input. A second one
// in a row, with nothing else done in between, means the program is only waiting for a key:
// that one sleeps until input, a resize or a signal comes.
constexpr int IDLE_WAIT_MS = 8;
// At most this often the screen is drawn while the program only reads the clock.
constexpr long DRAW_INTERVAL_NS = 20 * 1000 * 1000;
// The speaker gate: both bits on sound the speaker.
constexpr uint16_t SPEAKER_PORT = 0x61;
constexpr uint8_t SPEAKER_ON = 0x03;

struct Front {
  bool video_started;
  int empty_peeks;  // "is a key waiting?" answered no, with nothing else done since
  uint32_t last_ticks;
  struct timespec last_draw;
  bool usable;           // checked once and found usable
  std::string unusable;  // the line for the user when the terminal cannot be used
  bool speaker_on;       // the gate is on: the terminal's bell has sounded
};

Front front = {};

// Before either the keyboard or the screen starts.
void prepare() {
  terminal_signals::install();
  terminal_input::watch_resizes();
}

void start_keyboard() {
  prepare();
  terminal_input::start();
}

void end_screen_for_output() {
  if (!terminal_screen::active()) return;
  terminal_screen::end();
  terminal_input::apply_raw_modes();
  std::fflush(stdout);
}

bool start_screen(std::string& failure) {
  prepare();
  if (!terminal_screen::start(failure)) return false;
  terminal_input::apply_raw_modes();  // the library's own idea of the modes must not undo ours
  if (!front.video_started) {
    front.video_started = true;
    terminal_input::start();  // the terminal's answers are read in raw mode
    terminal_input::use_described_backspace(terminal_screen::described_backspace());
    terminal_input::ask_terminal(terminal_screen::takes_cursor_shapes());
  }
  platform::before_console_output = end_screen_for_output;
  return true;
}

// What the signals left to do: a continue after a stop, a new size.
void handle_terminal_events() {
  if (terminal_signals::take_continued()) {
    terminal_input::resume();
    terminal_screen::resume();
  }
  if (terminal_input::take_resize()) terminal_screen::resized();
}

// The text is whole wherever the screen is drawn from here.
void draw_screen() {
  terminal_signals::let_in();
  terminal_screen::draw();
  terminal_signals::keep_out();
}

void note_draw() { clock_gettime(CLOCK_MONOTONIC, &front.last_draw); }

void draw_if_due() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  long elapsed = (now.tv_sec - front.last_draw.tv_sec) * 1000000000L + (now.tv_nsec - front.last_draw.tv_nsec);
  if (elapsed < DRAW_INTERVAL_NS) return;
  draw_screen();
  note_draw();
}

}  // namespace

namespace pc_front_end {

const char* unusable() {
  // Once the terminal is in use the front end copes with what becomes of it.
  if (front.usable) return nullptr;
  std::string failure;
  front.usable = code_pages::choose_from_environment(failure) && terminal_screen::usable(failure) &&
                 terminal_input::usable(failure);
  if (front.usable) return nullptr;
  front.unusable = std::string(program_invocation_short_name) + ": " + failure + "\n";
  return front.unusable.c_str();
}

const char* start_video() {
  std::string failure;
  bool started = start_screen(failure);
  // The text is whole from here only where the front end lets the signals in.
  terminal_signals::keep_out();
  if (started) return nullptr;
  front.unusable = std::string(program_invocation_short_name) + ": " + failure + "\n";
  return front.unusable.c_str();
}

void interruptible() {
  if (!terminal_input::started()) return;  // the terminal's own modes and signals still hold
  terminal_input::apply_raw_modes(true);
  terminal_signals::let_in();
}

void video_service() {
  front.empty_peeks = 0;
  handle_terminal_events();
  std::string failure;
  // The entry has started the screen; one that fails to start again has gone meanwhile.
  if (!terminal_screen::active() && !start_screen(failure)) terminal_signals::lose_terminal();
}

void keyboard_service() {
  handle_terminal_events();
  if (!terminal_input::started()) start_keyboard();
}

void poll_input(bool wait) {
  // A drain of typed-ahead keys stops at the first "none"; only a program waiting for a key
  // asks again with nothing done in between.
  bool sleep = wait || front.empty_peeks > 0;
  if (!wait) front.empty_peeks++;
  do {
    handle_terminal_events();
    draw_screen();
    note_draw();
    terminal_input::take_keys(sleep ? -1 : IDLE_WAIT_MS);
  } while (wait && emulated_pc::pc().keys.empty());
  if (!emulated_pc::pc().keys.empty()) front.empty_peeks = 0;
}

uint32_t ticks_since_midnight() {
  front.empty_peeks = 0;
  handle_terminal_events();
  // The terminal's bell is the sound, so a beep's passes, which time the PC's speaker, hold
  // nothing here: while the speaker is on, every reading is a tick on.
  if (front.speaker_on) {
    front.last_ticks = (front.last_ticks + 1) % emulated_pc::TICKS_PER_DAY;
    return front.last_ticks;
  }
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm local;
  localtime_r(&now.tv_sec, &local);
  uint64_t nanoseconds = (static_cast<uint64_t>(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) * 1000000000u) +
                         static_cast<uint64_t>(now.tv_nsec);
  // The BIOS counts 1193180 / 65536 ticks a second.
  uint64_t ticks = nanoseconds / 1000 * 1193180u / 65536u / 1000000u;
  uint32_t result = static_cast<uint32_t>(ticks % emulated_pc::TICKS_PER_DAY);
  if (result == front.last_ticks) {
    // The program is busy-waiting on the clock: keep the screen current, spare the core.
    draw_if_due();
    struct timespec nap = {0, 1000000};
    nanosleep(&nap, nullptr);
  }
  front.last_ticks = result;
  return result;
}

void bell() {
  front.empty_peeks = 0;
  terminal_signals::let_in();
  terminal_screen::bell();
  terminal_signals::keep_out();
}

void port_written(uint16_t port, uint8_t value) {
  if (port == SPEAKER_PORT) front.speaker_on = (value & SPEAKER_ON) == SPEAKER_ON;
}

void text_scrolled(int top, int left, int bottom, int right, int lines, bool down) {
  front.empty_peeks = 0;
  terminal_screen::scrolled(top, left, bottom, right, lines, down);
}

}  // namespace pc_front_end
