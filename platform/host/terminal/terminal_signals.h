#pragma once
// The ways the program ends or stops at once, and the terminal put back on each: the signals
// that would end it, which end it through the text rescue (text_rescue.h); the faults, which
// attempt the same rescue; a stop and a continue; the end of the program; a terminal that is
// gone.
#include <signal.h>

#include <cstddef>

namespace terminal_signals {

// The handlers, and the ending signals kept out from here on; the first call does the work.
// Before the terminal library starts, so that it keeps its own handlers out.
void install();
// The signal mask while the program waits for input, where its text is whole: the ending
// signals let in.
const sigset_t& waiting_mask();
// The ending signals let in while the screen is written (the text is whole then), so that a
// terminal that stops reading cannot hold the program in a write with them kept out.
void let_in();
void keep_out();
// The program was stopped and has been continued since the last call: the terminal must be
// set up and drawn again.
bool take_continued();
// Writes to the terminal from a signal handler: gives up rather than wait long for a
// terminal that does not read.
void write_now(int file, const char* bytes, size_t size);
// The terminal as it was found: the full screen ended, the modes back.
void restore_terminal();
// The window closed or the connection went: keep the text, then end as a failure.
[[noreturn]] void lose_terminal();

}  // namespace terminal_signals
