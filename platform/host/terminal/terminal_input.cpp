// Keys from the terminal, in raw mode, through our own decoder: no help from the terminal
// library, whose decoding differs from one TERM to the next.
#include "terminal_input.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "code_pages.h"
#include "emulated_pc.h"
#include "key_decoder.h"
#include "terminal_screen.h"
#include "terminal_signals.h"

namespace terminal_input {

namespace {

// How long the rest of an escape sequence may take before a lone ESC counts as Esc, unless
// ESCDELAY gives the milliseconds. A slow link may take a while between a sequence's bytes.
constexpr int ESCAPE_WAIT_MS = 100;
constexpr int LONGEST_ESCAPE_WAIT_MS = 10000;
// xterm and mlterm send Alt+key as the key with its top bit set, which reads like a typed
// accented letter, unless asked to send ESC first (mode 1036). The mode is saved first and
// put back at the end, so the user's own setting survives. Of the other terminals measured,
// none takes the request, and rxvt-unicode, st, kitty and alacritty send ESC first anyway.
const char META_ESCAPE_ON[] = "\033[?1036s\033[?1036h";
const char META_ESCAPE_RESTORE[] = "\033[?1036r";

struct Input {
  bool raw;
  bool have_saved_modes;
  bool watching_resizes;
  bool meta_escape_set;        // META_ESCAPE_ON was sent and must be undone
  struct termios saved_modes;  // the terminal's modes before we changed them
  struct termios raw_modes;
  key_decoder::Options decoder;
  int escape_wait_ms;
  int resize_pipe[2];  // written by the resize handler, so that a wait ends at once
  std::string pending;  // bytes read but not yet decoded
  const char* described_backspace;  // the description's Backspace string, once it is loaded
};

Input input = {false, false, false, false, {}, {}, {}, ESCAPE_WAIT_MS, {-1, -1}, {}, nullptr};
volatile sig_atomic_t resize_pending = 0;

// A fixed sequence straight to the terminal; safe in a signal handler.
template <size_t N>
void write_bytes_now(const char (&bytes)[N]) {
  terminal_signals::write_now(STDOUT_FILENO, bytes, N - 1);
}

void on_resize(int) {
  resize_pending = 1;
  wake();
}

void drain_resize_pipe() {
  char bytes[64];
  while (read(input.resize_pipe[0], bytes, sizeof bytes) > 0) {
  }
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
  if (input.have_saved_modes || !isatty(STDIN_FILENO)) return;
  if (tcgetattr(STDIN_FILENO, &input.saved_modes) == 0) input.have_saved_modes = true;
}

// By the erase character until the description is loaded, then by both.
void decide_backspace() {
  uint8_t erase = input.have_saved_modes ? input.saved_modes.c_cc[VERASE] : 0x7F;
  input.decoder.backspace_sends_ctrl_h = key_decoder::backspace_sends_ctrl_h(erase, input.described_backspace);
}

bool takes_meta_escape_request() {
  const char* name = std::getenv("TERM");
  return name != nullptr && (std::strncmp(name, "xterm", 5) == 0 || std::strncmp(name, "mlterm", 6) == 0);
}

void ask_for_meta_escape() {
  if (input.meta_escape_set || !takes_meta_escape_request() || !isatty(STDOUT_FILENO)) return;
  std::fflush(stdout);
  write_bytes_now(META_ESCAPE_ON);
  input.meta_escape_set = true;
}

// Waits up to timeout_ms (-1: for ever) for bytes and appends them; false when none came
// (a resize or a signal may end the wait early). The ending signals are let in here.
bool read_bytes(int timeout_ms) {
  struct pollfd inputs[2] = {{STDIN_FILENO, POLLIN, 0}, {input.resize_pipe[0], POLLIN, 0}};
  struct timespec timeout = {timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
  int ready = ppoll(inputs, input.resize_pipe[0] >= 0 ? 2 : 1, timeout_ms < 0 ? nullptr : &timeout,
                    &terminal_signals::waiting_mask());
  if (ready <= 0) return false;
  if (inputs[1].revents != 0) drain_resize_pipe();
  if (inputs[0].revents == 0) return false;
  char buffer[256];
  ssize_t count = read(STDIN_FILENO, buffer, sizeof buffer);
  if (count == 0 || (count < 0 && errno != EINTR && errno != EAGAIN)) terminal_signals::lose_terminal();
  if (count <= 0) return false;
  input.pending.append(buffer, static_cast<size_t>(count));
  return true;
}

void decode_pending() {
  while (!input.pending.empty()) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(input.pending.data());
    key_decoder::Result result = key_decoder::decode(bytes, input.pending.size(), false, input.decoder);
    if (result.consumed == 0) {
      if (read_bytes(input.escape_wait_ms)) continue;
      bytes = reinterpret_cast<const uint8_t*>(input.pending.data());
      result = key_decoder::decode(bytes, input.pending.size(), true, input.decoder);
    }
    // Keys typed while the "too small" notice stands would act on a screen nobody sees.
    if (!terminal_screen::too_small()) {
      for (int index = 0; index < result.count; index++) emulated_pc::pc().keys.push_back(result.keys[index]);
    }
    input.pending.erase(0, result.consumed);
  }
}

}  // namespace

bool usable(std::string& failure) {
  save_modes();
  if (input.have_saved_modes) return true;
  failure = "needs a terminal: standard input must be a terminal";
  return false;
}

void watch_resizes() {
  if (input.watching_resizes) return;
  input.watching_resizes = true;
  if (pipe2(input.resize_pipe, O_CLOEXEC | O_NONBLOCK) != 0) input.resize_pipe[0] = input.resize_pipe[1] = -1;
  struct sigaction action = {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = on_resize;
  action.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &action, nullptr);
}

// Keys reach us as bytes, unechoed, with no signal keys and no flow control; output keeps
// its line-end processing, so messages printed meanwhile still look right.
void start() {
  if (input.raw) return;
  save_modes();
  if (!input.have_saved_modes) return;  // the entry has refused such a terminal already
  input.raw_modes = input.saved_modes;
  struct termios& modes = input.raw_modes;
  modes.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT | PARMRK);
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
  modes.c_cflag |= CS8;
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  input.raw = true;
  apply_raw_modes();
  decide_backspace();
  input.decoder.utf8 = terminal_screen::utf8_locale();
  input.decoder.code_page = &code_pages::chosen();
  input.escape_wait_ms = escape_wait_ms();
  ask_for_meta_escape();
}

bool started() { return input.raw; }

void apply_raw_modes(bool interrupt_key) {
  if (!input.raw) return;
  struct termios modes = input.raw_modes;
  if (interrupt_key) modes.c_lflag |= ISIG;
  tcsetattr(STDIN_FILENO, TCSANOW, &modes);
}

void use_described_backspace(const char* backspace) {
  save_modes();
  input.described_backspace = backspace;
  decide_backspace();
}

void restore() {
  if (input.meta_escape_set) {
    std::fflush(stdout);
    write_bytes_now(META_ESCAPE_RESTORE);
    input.meta_escape_set = false;
  }
  if (input.have_saved_modes) tcsetattr(STDIN_FILENO, TCSAFLUSH, &input.saved_modes);
  input.raw = false;
}

void restore_now() {
  if (input.meta_escape_set) write_bytes_now(META_ESCAPE_RESTORE);
  if (!input.have_saved_modes) return;
  // Without waiting for the output to drain, which a terminal that does not read never lets
  // happen; the output's own modes are the same in raw mode, so what is queued looks alike.
  tcsetattr(STDIN_FILENO, TCSANOW, &input.saved_modes);
  tcflush(STDIN_FILENO, TCIFLUSH);
}

void resume() {
  if (!input.raw) return;
  apply_raw_modes();
  if (input.meta_escape_set) {
    std::fflush(stdout);
    write_bytes_now(META_ESCAPE_ON);
  }
}

bool take_resize() {
  if (resize_pending == 0) return false;
  resize_pending = 0;
  return true;
}

void wake() {
  int saved_errno = errno;
  if (input.resize_pipe[1] >= 0) {
    ssize_t written = write(input.resize_pipe[1], "", 1);
    (void)written;
  }
  errno = saved_errno;
}

void take_keys(int timeout_ms) {
  if (input.pending.empty()) read_bytes(timeout_ms);
  decode_pending();
}

}  // namespace terminal_input
