// Keys from the terminal, in raw mode, through our own decoder: no help from the terminal
// library, whose decoding differs from one TERM to the next.
#include "terminal_input.h"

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

#include "code_pages.h"
#include "emulated_pc.h"
#include "key_decoder.h"
#include "terminal_answers.h"
#include "terminal_screen.h"
#include "terminal_signals.h"

namespace terminal_input {

namespace {

// When the bytes read end in ESC or in part of a sequence, the terminal is asked for its
// device attributes: it answers after the key bytes it has sent, so whatever comes before
// the answer belongs to that ESC, and an ESC with nothing before the answer is Esc at once.
// (Neither the status query, which st leaves unanswered, nor the cursor position query,
// whose answer reads like Ctrl+F3.) A terminal that never answers is given ESCDELAY
// milliseconds (this long unless set) for the rest of a sequence.
const char FENCE[] = "\033[c";
constexpr int ESCAPE_WAIT_MS = 100;
constexpr int LONGEST_ESCAPE_WAIT_MS = 10000;
// The cursor style the user had (DECRQSS), asked once where the screen changes shapes.
const char STYLE_QUERY[] = "\033P$q q\033\\";
// xterm and mlterm send Alt+key as the key with its top bit set, which reads like a typed
// accented letter, unless asked to send ESC first (mode 1036). xterm says how it had the
// mode, and is given that back; mlterm reports the mode reset even where it sends ESC
// already, so there, as wherever the mode cannot be read back, it stays on: a terminal
// left sending ESC first loses nothing, one left sending 8-bit Alt would. Of the other
// terminals measured, none takes the request, and rxvt-unicode, st, kitty and alacritty
// send ESC first anyway.
const char META_ESCAPE_QUERY[] = "\033[?1036$p";
const char META_ESCAPE_ON[] = "\033[?1036h";
const char META_ESCAPE_OFF[] = "\033[?1036l";
constexpr int META_ESCAPE_MODE = 1036;
constexpr int MODE_RESET = 2;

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
  bool meta_escape_was_off;  // the terminal said mode 1036 was reset before we set it
  bool style_asked;          // a cursor-style answer may come (it begins like Alt+P)
  bool silent;               // a fence went unanswered for the whole wait, none ever came
  int fences_sent;           // device attribute queries sent, and answers read to them:
  int answers_read;          // one is outstanding while fewer have been read
  size_t decided;            // pending[0..decided) came before an answer: decoded as it is
};

Input input = {false, false, false, false, {}, {}, {}, ESCAPE_WAIT_MS, {-1, -1}, {}, nullptr, false, false, false, 0, 0, 0};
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

bool term_starts_with(const char* prefix) {
  const char* name = std::getenv("TERM");
  return name != nullptr && std::strncmp(name, prefix, std::strlen(prefix)) == 0;
}

bool takes_meta_escape_request() { return term_starts_with("xterm") || term_starts_with("mlterm"); }

void ask_for_meta_escape() {
  if (input.meta_escape_set || !takes_meta_escape_request() || !isatty(STDOUT_FILENO)) return;
  std::fflush(stdout);
  write_bytes_now(META_ESCAPE_ON);
  input.meta_escape_set = true;
}

// Mode 1036 as the terminal had it: off only where it said so.
void give_back_meta_escape() {
  if (input.meta_escape_was_off) write_bytes_now(META_ESCAPE_OFF);
}

long milliseconds_now() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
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

const uint8_t* pending_bytes() { return reinterpret_cast<const uint8_t*>(input.pending.data()); }

void note_answer(const terminal_answers::Answer& answer) {
  switch (answer.kind) {
    case terminal_answers::Kind::DEVICE_ATTRIBUTES:
      // Any style answer comes before it: from here on ESC P is Alt+P.
      input.answers_read++;
      input.style_asked = false;
      break;
    case terminal_answers::Kind::MODE_REPORT:
      if (answer.mode == META_ESCAPE_MODE) input.meta_escape_was_off = answer.value == MODE_RESET;
      break;
    case terminal_answers::Kind::CURSOR_STYLE:
      input.style_asked = false;
      terminal_screen::give_back_cursor_style(answer.value);
      break;
    default: break;
  }
}

// Takes every whole answer out of the bytes read. The keys before a device attributes
// answer are all there is of them: they are decoded as they are.
void take_answers() {
  for (;;) {
    terminal_answers::Answer answer;
    size_t at = terminal_answers::find_answer(pending_bytes(), input.pending.size(), input.style_asked, answer);
    if (at == input.pending.size()) return;
    input.pending.erase(at, answer.length);
    note_answer(answer);
    if (answer.kind == terminal_answers::Kind::DEVICE_ATTRIBUTES && at > input.decided) input.decided = at;
  }
}

bool fence_outstanding() { return input.answers_read < input.fences_sent; }

void send_fence() {
  std::fflush(stdout);
  write_bytes_now(FENCE);
  input.fences_sent++;
}

// The front of the bytes read may be the start of a longer key: a fence goes out unless one
// is on its way already, and more bytes are read until they come or `deadline`; false when
// the wait is over with nothing more to look at.
bool wait_for_rest(long deadline) {
  if (!fence_outstanding()) send_fence();
  for (long left = deadline - milliseconds_now(); left > 0; left = deadline - milliseconds_now()) {
    if (read_bytes(static_cast<int>(left))) return true;
  }
  return false;
}

void decode_pending() {
  long deadline = -1;  // while the front waits for the rest of a key
  while (!input.pending.empty()) {
    take_answers();
    if (input.pending.empty()) break;
    key_decoder::Result result;
    if (input.decided > 0) {
      result = key_decoder::decode(pending_bytes(), input.decided, true, input.decoder);
    } else {
      bool answer_begins = terminal_answers::read_answer(pending_bytes(), input.pending.size(), input.style_asked).kind ==
                           terminal_answers::Kind::PARTIAL;
      result = answer_begins ? key_decoder::Result{} : key_decoder::decode(pending_bytes(), input.pending.size(), false, input.decoder);
      if (result.consumed == 0) {
        if (deadline < 0) deadline = milliseconds_now() + input.escape_wait_ms;
        if (wait_for_rest(deadline)) continue;
        if (input.answers_read == 0) input.silent = true;
        // No answer in time: what there is stands as it is; an answer that comes later is
        // taken out as any answer is, never read as keys.
        result = key_decoder::decode(pending_bytes(), input.pending.size(), true, input.decoder);
      }
    }
    if (result.consumed == 0) result.consumed = 1;
    deadline = -1;
    // Keys typed while the "too small" notice stands would act on a screen nobody sees.
    if (!terminal_screen::too_small()) {
      for (int index = 0; index < result.count; index++) emulated_pc::pc().keys.push_back(result.keys[index]);
    }
    input.pending.erase(0, result.consumed);
    input.decided -= result.consumed < input.decided ? result.consumed : input.decided;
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

void ask_terminal(bool cursor_style) {
  if (!input.raw || input.fences_sent > 0 || !isatty(STDOUT_FILENO)) return;
  std::string query;
  if (cursor_style) query += STYLE_QUERY;
  // mlterm's report of the mode is no use (see above), and needs no asking.
  bool ask_meta_escape = takes_meta_escape_request() && !term_starts_with("mlterm");
  if (ask_meta_escape) query += META_ESCAPE_QUERY;
  query += FENCE;
  terminal_screen::send_before_drawing(query);
  input.style_asked = cursor_style;
  input.fences_sent++;
  // Nothing waits for the answers: they are taken out of the keys as they come, and the
  // terminal reports mode 1036 as it was before the request that follows.
  ask_for_meta_escape();
}

void take_outstanding_answers() {
  if (!input.raw || input.silent) return;
  input.silent = true;  // once: a terminal that is gone ends the program through here again
  long deadline = milliseconds_now() + ESCAPE_WAIT_MS;
  for (long left = ESCAPE_WAIT_MS; fence_outstanding() && left > 0; left = deadline - milliseconds_now()) {
    if (read_bytes(static_cast<int>(left))) take_answers();
  }
}

void restore() {
  if (input.meta_escape_set) {
    std::fflush(stdout);
    give_back_meta_escape();
    input.meta_escape_set = false;
  }
  if (input.have_saved_modes) tcsetattr(STDIN_FILENO, TCSAFLUSH, &input.saved_modes);
  input.raw = false;
}

void restore_now() {
  if (input.meta_escape_set) give_back_meta_escape();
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
