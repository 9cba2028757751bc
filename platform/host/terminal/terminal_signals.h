#pragma once
// The ways the program ends at once, and the terminal put back on each: the signals that
// end it through the text rescue (text_rescue.h), the faults that end it, the end of the
// program, and a terminal that is gone.
#include <signal.h>

namespace terminal_signals {

// The handlers, and the ending signals blocked from here on; the first call does the work.
// Before the terminal library starts, so that it keeps its own handlers out.
void install();
// The signal mask while the program waits for input, where its text is whole: the ending
// signals let in.
const sigset_t& waiting_mask();
// The terminal as it was found: the full screen ended, the modes back.
void restore_terminal();
// The window closed or the connection went: keep the text, then end as a failure.
[[noreturn]] void lose_terminal();

}  // namespace terminal_signals
