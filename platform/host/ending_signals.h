#pragma once
// What both programs do about signals from outside: the one list of those that end a
// process by default (a key, kill, a timer, a limit; the real-time signals aside), which
// each program catches to leave nothing half done, and the writes that must fail instead.
#include <csignal>

namespace platform {

inline constexpr int ENDING_SIGNALS[] = {
    SIGHUP, SIGTERM, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGIO,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

// A write past the file size limit, or to a pipe that nobody reads, fails and is reported
// like a full disk, instead of ending the process unannounced.
inline void fail_writes_instead_of_ending() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace platform
