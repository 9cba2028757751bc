// Every signal that would end the program ends it through the text rescue (text_rescue.h).
// Those signals are kept out except while the program waits for a key or writes the screen
// (when its text is whole) and during a save, so their handler never sees a text half
// changed. A fault cannot wait: its handler puts the terminal back first, then attempts the
// same rescue. A stop puts the terminal back before the program stops; a continue has it set
// up and drawn again.
#include "terminal_signals.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "terminal_input.h"
#include "ending_signals.h"
#include "terminal_screen.h"
#include "text_rescue.h"

namespace terminal_signals {

namespace {

// The message for a lost terminal, and the rescue's, which is longer: it names a file.
constexpr size_t MESSAGE_ROOM = 4096 + 256;
// How long a handler waits for a terminal to take its bytes.
constexpr int TERMINAL_WAIT_MS = 200;
// A fault may come from a stack that has run out: its handler runs on a stack of its own.
constexpr size_t HANDLER_STACK_SIZE = 64 * 1024;

bool installed = false;
sigset_t guarded;  // the ending signals and the stop, kept out but where the text is whole
sigset_t waiting;  // the signal mask while waiting for input: the guarded signals let in
char rescue_message[MESSAGE_ROOM];
alignas(16) char handler_stack[HANDLER_STACK_SIZE];
volatile sig_atomic_t rescuing = 0;
volatile sig_atomic_t continued = 0;

// Only async-signal-safe calls: the terminal library may be half way through its output.
void restore_terminal_now() {
  if (terminal_screen::active()) {
    const std::string& bytes = terminal_screen::emergency_restore();
    write_now(STDOUT_FILENO, bytes.data(), bytes.size());
  }
  terminal_input::restore_now();
}

// The rescue, once even when a fault comes during it.
void rescue_text() {
  if (rescuing) return;
  rescuing = 1;
  text_rescue::rescue(rescue_message, sizeof rescue_message);
}

// The rescue's line for the user, if it has one.
void tell_rescue() { write_now(STDERR_FILENO, rescue_message, std::strlen(rescue_message)); }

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

// Runs only where the text is whole: while waiting for a key, writing the screen, or saving.
void on_ending_signal(int number) {
  rescue_text();
  restore_terminal_now();
  tell_rescue();
  end_by_signal(number);
}

// The text may be half changed: the terminal comes first, then what can be kept.
void on_fault(int number) {
  restore_terminal_now();
  rescue_text();
  tell_rescue();
  end_by_signal(number);
}

void handle(int number, void (*handler)(int), int flags) {
  struct sigaction action = {};
  action.sa_mask = guarded;  // one at a time
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigaction(number, &action, nullptr);
}

// A signal the program was started with ignored (nohup, a background job) stays ignored.
bool ignored_from_the_start(int number) {
  struct sigaction current = {};
  return sigaction(number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

// After a stop by any means (one that let us put the terminal back or one that did not).
void on_continue(int) {
  continued = 1;
  terminal_input::wake();
}

// Stops as the signal does by default, with the terminal as the user had it meanwhile.
void on_stop(int number) {
  int saved_errno = errno;
  restore_terminal_now();
  signal(number, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, number);
  raise(number);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  // Stopped until continued. Where nobody could continue it (a process group without a
  // shell of its own) the system does not stop it: either way the terminal is set up again.
  sigprocmask(SIG_BLOCK, &only, nullptr);
  on_continue(SIGCONT);
  handle(number, on_stop, SA_RESTART);
  errno = saved_errno;
}

[[noreturn]] void give_up(const char* reason) {
  restore_terminal();
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, reason);
  std::exit(1);
}

}  // namespace

void install() {
  if (installed) return;
  installed = true;
  std::atexit(restore_terminal);
  // A save past the file size limit or into a pipe nobody reads fails and says so, instead
  // of ending the program with the text.
  platform::fail_writes_instead_of_ending();
  sigemptyset(&guarded);
  platform::add_ending_signals(guarded);
  sigaddset(&guarded, SIGTSTP);
  for (int number = 1; number < NSIG; number++) {
    if (sigismember(&guarded, number) == 1 && ignored_from_the_start(number)) sigdelset(&guarded, number);
  }

  stack_t stack = {};
  stack.ss_sp = handler_stack;
  stack.ss_size = sizeof handler_stack;
  sigaltstack(&stack, nullptr);
  for (int number : platform::FAULT_SIGNALS) handle(number, on_fault, SA_ONSTACK | SA_RESETHAND);
  for (int number = 1; number < NSIG; number++) {
    if (sigismember(&guarded, number) == 1 && number != SIGTSTP) handle(number, on_ending_signal, 0);
  }
  if (sigismember(&guarded, SIGTSTP) == 1) handle(SIGTSTP, on_stop, SA_RESTART);
  handle(SIGCONT, on_continue, SA_RESTART);

  sigset_t before;
  sigprocmask(SIG_BLOCK, &guarded, &before);
  waiting = before;
  for (int number = 1; number < NSIG; number++) {
    if (sigismember(&guarded, number) == 1) sigdelset(&waiting, number);
  }
  text_rescue::guard_signals(guarded);
}

const sigset_t& waiting_mask() { return waiting; }

void let_in() {
  if (installed) sigprocmask(SIG_UNBLOCK, &guarded, nullptr);
}

void keep_out() {
  if (installed) sigprocmask(SIG_BLOCK, &guarded, nullptr);
}

bool take_continued() {
  if (continued == 0) return false;
  continued = 0;
  return true;
}

void write_now(int file, const char* bytes, size_t size) {
  while (size > 0) {
    struct pollfd output = {file, POLLOUT, 0};
    if (poll(&output, 1, TERMINAL_WAIT_MS) <= 0 || (output.revents & POLLOUT) == 0) return;
    ssize_t written = write(file, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes += written;
    size -= static_cast<size_t>(written);
  }
}

void restore_terminal() {
  terminal_input::take_outstanding_answers();
  terminal_screen::end();
  terminal_input::restore();
}

void lose_terminal() {
  text_rescue::rescue(rescue_message, sizeof rescue_message);
  if (rescue_message[0] == 0) give_up("the terminal closed its input");
  restore_terminal();
  std::fputs(rescue_message, stderr);
  std::exit(1);
}

}  // namespace terminal_signals
