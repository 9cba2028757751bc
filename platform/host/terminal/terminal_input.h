#pragma once
// Keys from the terminal: raw mode, the terminal's bytes decoded by our own decoder into the
// emulated PC's keyboard buffer (a lone ESC is Esc once the terminal has answered a query
// sent after it, or once the rest of a sequence is overdue), the terminal's answers taken
// out, and the resize pipe, which ends a wait for input as soon as the window changes size.
#include <string>

namespace terminal_input {

// Standard input is a terminal whose modes can be read; false with the reason otherwise.
bool usable(std::string& failure);
// The resize handler and its pipe; before the terminal library starts, so that it keeps
// its own handler out. The first call does the work.
void watch_resizes();
// Raw mode, ESCDELAY and the keys' modes; the first call does the work.
void start();
// Once the screen has started: asks the terminal how it had mode 1036 (and its cursor style,
// when `cursor_style`, which goes to the screen once answered), then asks for ESC before Alt
// keys. The first call in raw mode does the work.
void ask_terminal(bool cursor_style);
// Before the terminal is given back: the answers still owed, up to 100 ms, so that they are
// known and none reaches the shell as typed text; nothing where the terminal never answers.
void take_outstanding_answers();
bool started();
// Raw mode again, after something else set the terminal's modes (the terminal library);
// with `interrupt_key`, the terminal's interrupt and quit keys send their signals meanwhile.
void apply_raw_modes(bool interrupt_key = false);
// The terminal's own modes and the keys' modes back, as found; flushes standard output first.
void restore();
// The same with async-signal-safe calls only, never waiting long for the terminal.
void restore_now();
// The terminal's description is loaded: its Backspace string (null: none) decides what 08h is.
void use_described_backspace(const char* backspace);
// Back from a stop: raw mode and the keys' modes again.
void resume();
// The window changed size since the last call.
bool take_resize();
// Ends a wait for input at once (a resize or a continue came); async-signal-safe.
void wake();
// Unless bytes are waiting to be decoded, waits up to timeout_ms (-1: until something
// comes; a resize or a signal ends the wait too) for more, with the ending signals let in;
// then decodes what there is into the PC's keyboard buffer. The end of input loses the
// terminal (terminal_signals.h).
void take_keys(int timeout_ms);

}  // namespace terminal_input
