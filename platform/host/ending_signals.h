#pragma once
// What both programs do about signals from outside: the one list of those that end a
// process by default (a key, kill, a timer, a limit, a lost terminal or power, I/O ready
// on a descriptor, a coprocessor's stack fault) with the real-time signals SIGRTMIN to
// SIGRTMAX, which each program catches to leave nothing half done; the faults, which come
// when they come; and the writes that must fail instead.
#include <csignal>

namespace platform {

// The ending signals known by name; add_ending_signals adds the real-time range, whose
// numbers are known only at run time.
inline constexpr int ENDING_SIGNALS[] = {
    SIGHUP, SIGTERM, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGIO,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

inline void add_ending_signals(sigset_t& signals) {
  for (int number : ENDING_SIGNALS) sigaddset(&signals, number);
  for (int number = SIGRTMIN; number <= SIGRTMAX; number++) sigaddset(&signals, number);
}

// The signals of a fault in the program itself (or sent as one).
inline constexpr int FAULT_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

// A write past the file size limit, or to a pipe that nobody reads, fails and is reported
// like a full disk, instead of ending the process unannounced.
inline void fail_writes_instead_of_ending() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace platform
