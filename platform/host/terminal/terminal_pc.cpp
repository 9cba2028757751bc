// The terminal front end of the emulated PC, for users: the PC's keyboard fed from the
// terminal's bytes through our own decoder (raw mode, no help from the terminal library),
// the real clock, the screen of terminal_screen.h, and the terminal put back on every way out.
#include <errno.h>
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

namespace {

// How long the rest of an escape sequence may take before a lone ESC counts as Esc.
constexpr int ESCAPE_WAIT_MS = 30;
// How long "is a key waiting?" may look for input, so an idle program does not spin a core.
constexpr int IDLE_WAIT_MS = 8;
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
  std::string pending;  // bytes read but not yet decoded
  uint32_t last_ticks;
  struct timespec last_draw;
};

Terminal terminal = {};
volatile sig_atomic_t resize_pending = 0;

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
void on_fatal_signal(int number) {
  if (terminal_screen::active()) {
    const std::string& bytes = terminal_screen::emergency_restore();
    ssize_t written = write(STDOUT_FILENO, bytes.data(), bytes.size());
    (void)written;
  }
  if (terminal.meta_escape_set) write_bytes_now(META_ESCAPE_RESTORE);
  if (terminal.have_saved_modes) tcsetattr(STDIN_FILENO, TCSAFLUSH, &terminal.saved_modes);
  signal(number, SIG_DFL);
  raise(number);
}

void on_resize(int) { resize_pending = 1; }

void install_handlers() {
  if (terminal.exit_handler_installed) return;
  terminal.exit_handler_installed = true;
  std::atexit(restore_terminal);
  struct sigaction action = {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = on_fatal_signal;
  const int fatal[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGPIPE};
  for (int number : fatal) sigaction(number, &action, nullptr);
  action.sa_handler = on_resize;
  sigaction(SIGWINCH, &action, nullptr);
}

[[noreturn]] void give_up(const std::string& reason) {
  restore_terminal();
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, reason.c_str());
  std::exit(1);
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

// Waits up to timeout_ms (-1: for ever) for bytes and appends them; false when none came.
bool read_bytes(int timeout_ms) {
  struct pollfd input = {STDIN_FILENO, POLLIN, 0};
  int ready = poll(&input, 1, timeout_ms);
  if (ready < 0 && errno == EINTR) return false;
  if (ready <= 0) return false;
  char buffer[256];
  ssize_t count = read(STDIN_FILENO, buffer, sizeof buffer);
  if (count == 0 || (count < 0 && errno != EINTR && errno != EAGAIN)) give_up("the terminal closed its input");
  if (count <= 0) return false;
  terminal.pending.append(buffer, static_cast<size_t>(count));
  return true;
}

void decode_pending() {
  while (!terminal.pending.empty()) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(terminal.pending.data());
    key_decoder::Result result = key_decoder::decode(bytes, terminal.pending.size(), false, terminal.decoder);
    if (result.consumed == 0) {
      if (read_bytes(ESCAPE_WAIT_MS)) continue;
      bytes = reinterpret_cast<const uint8_t*>(terminal.pending.data());
      result = key_decoder::decode(bytes, terminal.pending.size(), true, terminal.decoder);
    }
    for (int index = 0; index < result.count; index++) emulated_pc::pc().keys.push_back(result.keys[index]);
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
  handle_resize();
  if (!terminal_screen::active()) start_screen();
}

void keyboard_service() {
  handle_resize();
  if (!terminal.keyboard_raw) start_keyboard();
}

void poll_input(bool wait) {
  do {
    handle_resize();
    terminal_screen::draw();
    note_draw();
    if (terminal.pending.empty()) read_bytes(wait ? -1 : IDLE_WAIT_MS);
    decode_pending();
  } while (wait && emulated_pc::pc().keys.empty());
}

uint32_t ticks_since_midnight() {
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

void bell() { terminal_screen::bell(); }

void text_scrolled(int top, int left, int bottom, int right, int lines, bool down) {
  terminal_screen::scrolled(top, left, bottom, right, lines, down);
}

}  // namespace pc_front_end
