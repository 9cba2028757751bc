// A hangup, a signal to end, or a terminal that is gone ends the program through the text
// rescue (text_rescue.h). Those signals are blocked except while the program waits for a key
// (when its text is whole) and during a save, so their handler never sees a text half changed.
#include "terminal_signals.h"

#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "terminal_input.h"
#include "terminal_screen.h"
#include "text_rescue.h"

namespace terminal_signals {

namespace {

// The signals that end the program through the text rescue.
constexpr int HANGUP_SIGNALS[] = {SIGHUP, SIGTERM, SIGINT};
// The message for a lost terminal, and the rescue's, which is longer: it names a file.
constexpr size_t MESSAGE_ROOM = 4096 + 256;

bool installed = false;
sigset_t waiting;  // the signal mask while waiting for input: the hangups let in
char rescue_message[MESSAGE_ROOM];

// Only async-signal-safe calls: the terminal library may be half way through its output.
void restore_terminal_now() {
  if (terminal_screen::active()) {
    const std::string& bytes = terminal_screen::emergency_restore();
    ssize_t written = write(STDOUT_FILENO, bytes.data(), bytes.size());
    (void)written;
  }
  terminal_input::restore_now();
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
  waiting = before;
  for (int number : HANGUP_SIGNALS) sigdelset(&waiting, number);
  text_rescue::guard_signals(hangups);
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
  struct sigaction action = {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = on_fatal_signal;
  const int fatal[] = {SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGPIPE};
  for (int number : fatal) sigaction(number, &action, nullptr);
  guard_hangup_signals();
}

const sigset_t& waiting_mask() { return waiting; }

void restore_terminal() {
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
