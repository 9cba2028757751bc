// The terminal front end of the emulated PC, for users: the PC's keyboard fed from the
// terminal's bytes through our own decoder (raw mode, no help from the terminal library),
// the real clock, the screen of terminal_screen.h, and the terminal put back on every way out.
//
// A hangup, a signal to end, or a terminal that is gone ends the program through the text
// rescue (text_rescue.h). Those signals are blocked except while the program waits for a key
// (when its text is whole) and during a save, so their handler never sees a text half changed.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console_out_hook.h"
#include "emulated_pc.h"
#include "key_decoder.h"
#include "pc_front_end.h"
#include "terminal_screen.h"
#include "text_rescue.h"

namespace {

// How long the rest of an escape sequence may take before a lone ESC counts as Esc, unless
// ESCDELAY gives the milliseconds. A slow link may take a while between a sequence's bytes.
constexpr int ESCAPE_WAIT_MS = 100;
constexpr int LONGEST_ESCAPE_WAIT_MS = 10000;
// How long the first "is a key waiting?" after other work may look for input. A second one
// in a row, with nothing else done in between, means the program is only waiting for a key:
// that one sleeps until input, a resize or a signal comes.
constexpr int IDLE_WAIT_MS = 8;
// The signals that end the program through the text rescue.
constexpr int HANGUP_SIGNALS[] = {SIGHUP, SIGTERM, SIGINT};
// The message for a lost terminal, and the rescue's, which is longer: it names a file.
constexpr size_t MESSAGE_ROOM = 4096 + 256;
// At most this often the screen is drawn while the program only reads the clock.
constexpr long DRAW_INTERVAL_NS = 20 * 1000 * 1000;
// xterm sends Alt+key as the key with its top bit set, which reads like a typed accented
// letter, unless asked to send ESC first (its mode 1036). The mode is saved first and put
// back at the end, so the user's own setting survives; other terminals ignore these.
const char META_ESCAPE_ON[] = "\033[?1036s\033[?1036h";
const char META_ESCAPE_RESTORE[] = "\033[?1036r";

struct Terminal {
  bool keyboard_raw;
  bool have_saved_modes;
  bool exit_handler_installed;
  bool video_started;
  bool meta_escape_set;  // META_ESCAPE_ON was sent and must be undone
  struct termios saved_modes;  // the terminal's modes before we changed them
  struct termios raw_modes;
  key_decoder::Options decoder;
  int escape_wait_ms;
  int empty_peeks;         // "is a key waiting?" answered no, with nothing else done since
  sigset_t waiting_mask;   // the signal mask while waiting for input: the hangups let in
  int resize_pipe[2];      // written by the resize handler, so that a wait ends at once
  std::string pending;  // bytes read but not yet decoded
  uint32_t last_ticks;
  struct timespec last_draw;
};

Terminal terminal = {};
volatile sig_atomic_t resize_pending = 0;
char rescue_message[MESSAGE_ROOM];

// A fixed sequence straight to the terminal; safe in a signal handler.
template <size_t N>
void write_bytes_now(const char (&bytes)[N]) {
  ssize_t written = write(STDOUT_FILENO, bytes, N - 1);
  (void)written;
}

void restore_terminal() {
  terminal_screen::end();
  if (terminal.meta_escape_set) {
    std::fflush(stdout);
    write_bytes_now(META_ESCAPE_RESTORE);
    terminal.meta_escape_set = false;
  }
  if (terminal.have_saved_modes) tcsetattr(STDIN_FILENO, TCSAFLUSH, &terminal.saved_modes);
  terminal.keyboard_raw = false;
}

// Only async-signal-safe calls: the terminal library may be half way through its output.
void restore_terminal_now() {
  if (terminal_screen::active()) {
    const std::string& bytes = terminal_screen::emergency_restore();
    ssize_t written = write(STDOUT_FILENO, bytes.data(), bytes.size());
    (void)written;
  }
  if (terminal.meta_escape_set) write_bytes_now(META_ESCAPE_RESTORE);
  if (terminal.have_saved_modes) tcsetattr(STDIN_FILENO, TCSAFLUSH, &terminal.saved_modes);
}

// Ends the process as the signal does by default.
void end_by_signal(int number) {
  signal(number, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, number);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(number);
  _exit(128 + number);
}

void on_fatal_signal(int number) {
  restore_terminal_now();
  end_by_signal(number);
}

// Runs only where the text is whole: while waiting for a key, or during a save.
void on_hangup(int number) {
  text_rescue::rescue(rescue_message, sizeof rescue_message);
  restore_terminal_now();
  ssize_t written = write(STDERR_FILENO, rescue_message, std::strlen(rescue_message));
  (void)written;
  end_by_signal(number);
}

void on_resize(int) {
  int saved_errno = errno;
  resize_pending = 1;
  if (terminal.resize_pipe[1] > 0) {
    ssize_t written = write(terminal.resize_pipe[1], "", 1);
    (void)written;
  }
  errno = saved_errno;
}

void open_resize_pipe() {
  if (pipe2(terminal.resize_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    terminal.resize_pipe[0] = terminal.resize_pipe[1] = -1;
  }
}

void drain_resize_pipe() {
  char bytes[64];
  while (read(terminal.resize_pipe[0], bytes, sizeof bytes) > 0) {
  }
}

void guard_hangup_signals() {
  sigset_t hangups;
  sigemptyset(&hangups);
  for (int number : HANGUP_SIGNALS) sigaddset(&hangups, number);
  struct sigaction action = {};
  action.sa_mask = hangups;  // one rescue at a time
  action.sa_handler = on_hangup;
  for (int number : HANGUP_SIGNALS) sigaction(number, &action, nullptr);
  sigset_t before;
  sigprocmask(SIG_BLOCK, &hangups, &before);
  terminal.waiting_mask = before;
  for (int number : HANGUP_SIGNALS) sigdelset(&terminal.waiting_mask, number);
  text_rescue::guard_signals(hangups);
}

void install_handlers() {
  if (terminal.exit_handler_installed) return;
  terminal.exit_handler_installed = true;
  std::atexit(restore_terminal);
  struct sigaction action = {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = on_fatal_signal;
  const int fatal[] = {SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGPIPE};
  for (int number : fatal) sigaction(number, &action, nullptr);
  open_resize_pipe();
  action.sa_handler = on_resize;
  action.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &action, nullptr);
  guard_hangup_signals();
}

[[noreturn]] void give_up(const std::string& reason) {
  restore_terminal();
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, reason.c_str());
  std::exit(1);
}

// The window closed or the connection went: keep the text, then end as a failure.
[[noreturn]] void lose_terminal() {
  text_rescue::rescue(rescue_message, sizeof rescue_message);
  if (rescue_message[0] == 0) give_up("the terminal closed its input");
  restore_terminal();
  std::fputs(rescue_message, stderr);
  std::exit(1);
}

// ESCDELAY, as curses programs read it: milliseconds, digits only.
int escape_wait_ms() {
  const char* text = std::getenv("ESCDELAY");
  if (text == nullptr || *text == 0) return ESCAPE_WAIT_MS;
  long value = 0;
  for (const char* digit = text; *digit != 0; digit++) {
    if (*digit < '0' || *digit > '9') return ESCAPE_WAIT_MS;
    value = value * 10 + (*digit - '0');
    if (value > LONGEST_ESCAPE_WAIT_MS) return LONGEST_ESCAPE_WAIT_MS;
  }
  return static_cast<int>(value);
}

void save_modes() {
  if (terminal.have_saved_modes || !isatty(STDIN_FILENO)) return;
  if (tcgetattr(STDIN_FILENO, &terminal.saved_modes) == 0) terminal.have_saved_modes = true;
}

void apply_raw_modes() {
  if (terminal.keyboard_raw) tcsetattr(STDIN_FILENO, TCSANOW, &terminal.raw_modes);
}

bool is_xterm() {
  const char* name = std::getenv("TERM");
  return name != nullptr && std::strncmp(name, "xterm", 5) == 0;
}

void ask_for_meta_escape() {
  if (terminal.meta_escape_set || !is_xterm() || !isatty(STDOUT_FILENO)) return;
  std::fflush(stdout);
  write_bytes_now(META_ESCAPE_ON);
  terminal.meta_escape_set = true;
}

// Keys reach us as bytes, unechoed, with no signal keys and no flow control; output keeps
// its line-end processing, so messages printed meanwhile still look right.
void start_keyboard() {
  install_handlers();
  save_modes();
  if (!isatty(STDIN_FILENO) || !terminal.have_saved_modes) {
    give_up("needs a terminal: standard input must be a terminal");
  }
  terminal.raw_modes = terminal.saved_modes;
  struct termios& modes = terminal.raw_modes;
  modes.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT | PARMRK);
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
  modes.c_cflag |= CS8;
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  terminal.keyboard_raw = true;
  apply_raw_modes();
  if (terminal.saved_modes.c_cc[VERASE] == 0x08) terminal.decoder.backspace_sends_ctrl_h = true;
  terminal.decoder.utf8 = terminal_screen::utf8_locale();
  terminal.escape_wait_ms = escape_wait_ms();
  ask_for_meta_escape();
}

void end_screen_for_output() {
  if (!terminal_screen::active()) return;
  terminal_screen::end();
  apply_raw_modes();
  std::fflush(stdout);
}

void start_screen() {
  install_handlers();
  save_modes();
  std::string failure;
  if (!terminal_screen::start(failure)) give_up(failure);
  apply_raw_modes();  // the library's own idea of the modes must not undo ours
  if (!terminal.video_started) {
    terminal.video_started = true;
    if (terminal_screen::backspace_sends_ctrl_h()) terminal.decoder.backspace_sends_ctrl_h = true;
  }
  platform::before_console_output = end_screen_for_output;
}

void handle_resize() {
  if (resize_pending == 0) return;
  resize_pending = 0;
  terminal_screen::resized();
}

// Waits up to timeout_ms (-1: for ever) for bytes and appends them; false when none came
// (a resize or a signal may end the wait early). The hangups are let in only here.
bool read_bytes(int timeout_ms) {
  struct pollfd inputs[2] = {{STDIN_FILENO, POLLIN, 0}, {terminal.resize_pipe[0], POLLIN, 0}};
  struct timespec timeout = {timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
  int ready = ppoll(inputs, terminal.resize_pipe[0] >= 0 ? 2 : 1, timeout_ms < 0 ? nullptr : &timeout,
                    &terminal.waiting_mask);
  if (ready <= 0) return false;
  if (inputs[1].revents != 0) drain_resize_pipe();
  if (inputs[0].revents == 0) return false;
  char buffer[256];
  ssize_t count = read(STDIN_FILENO, buffer, sizeof buffer);
  if (count == 0 || (count < 0 && errno != EINTR && errno != EAGAIN)) lose_terminal();
  if (count <= 0) return false;
  terminal.pending.append(buffer, static_cast<size_t>(count));
  return true;
}

void decode_pending() {
  while (!terminal.pending.empty()) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(terminal.pending.data());
    key_decoder::Result result = key_decoder::decode(bytes, terminal.pending.size(), false, terminal.decoder);
    if (result.consumed == 0) {
      if (read_bytes(terminal.escape_wait_ms)) continue;
      bytes = reinterpret_cast<const uint8_t*>(terminal.pending.data());
      result = key_decoder::decode(bytes, terminal.pending.size(), true, terminal.decoder);
    }
    // Keys typed while the "too small" notice stands would act on a screen nobody sees.
    if (!terminal_screen::too_small()) {
      for (int index = 0; index < result.count; index++) emulated_pc::pc().keys.push_back(result.keys[index]);
    }
    terminal.pending.erase(0, result.consumed);
  }
}

void note_draw() { clock_gettime(CLOCK_MONOTONIC, &terminal.last_draw); }

void draw_if_due() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  long elapsed = (now.tv_sec - terminal.last_draw.tv_sec) * 1000000000L + (now.tv_nsec - terminal.last_draw.tv_nsec);
  if (elapsed < DRAW_INTERVAL_NS) return;
  terminal_screen::draw();
  note_draw();
}

}  // namespace

namespace pc_front_end {

void video_service() {
  terminal.empty_peeks = 0;
  handle_resize();
  if (!terminal_screen::active()) start_screen();
}

void keyboard_service() {
  handle_resize();
  if (!terminal.keyboard_raw) start_keyboard();
}

void poll_input(bool wait) {
  // A drain of typed-ahead keys stops at the first "none"; only a program waiting for a key
  // asks again with nothing done in between.
  bool sleep = wait || terminal.empty_peeks > 0;
  if (!wait) terminal.empty_peeks++;
  do {
    handle_resize();
    terminal_screen::draw();
    note_draw();
    if (terminal.pending.empty()) read_bytes(sleep ? -1 : IDLE_WAIT_MS);
    decode_pending();
  } while (wait && emulated_pc::pc().keys.empty());
  if (!emulated_pc::pc().keys.empty()) terminal.empty_peeks = 0;
}

uint32_t ticks_since_midnight() {
  terminal.empty_peeks = 0;
  handle_resize();
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm local;
  localtime_r(&now.tv_sec, &local);
  uint64_t nanoseconds = (static_cast<uint64_t>(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) * 1000000000u) +
                         static_cast<uint64_t>(now.tv_nsec);
  // The BIOS counts 1193180 / 65536 ticks a second.
  uint64_t ticks = nanoseconds / 1000 * 1193180u / 65536u / 1000000u;
  uint32_t result = static_cast<uint32_t>(ticks % emulated_pc::TICKS_PER_DAY);
  if (result == terminal.last_ticks) {
    // The program is busy-waiting on the clock: keep the screen current, spare the core.
    draw_if_due();
    struct timespec nap = {0, 1000000};
    nanosleep(&nap, nullptr);
  }
  terminal.last_ticks = result;
  return result;
}

void bell() {
  terminal.empty_peeks = 0;
  terminal_screen::bell();
}

void port_written(uint16_t, uint8_t) {}

void text_scrolled(int top, int left, int bottom, int right, int lines, bool down) {
  terminal.empty_peeks = 0;
  terminal_screen::scrolled(top, left, bottom, right, lines, down);
}

}  // namespace pc_front_end
