#pragma once
// The emulated PC's screen drawn into the terminal through ncursesw: the active page's
// cells from a shadow copy (only changed cells are sent, in one flush), the glyphs of the
// chosen code page (code_pages.h), the PC's colours, the cursor and its shape.
#include <string>

namespace terminal_screen {

// Standard input and output are a terminal of a known type that can place the cursor, of
// at least 80x25; false with the reason for the user otherwise. Sends nothing.
bool usable(std::string& failure);
// Starts the full screen on the terminal's alternate screen (a terminal that has become
// too small since usable() shows the notice); false with the reason when it cannot start.
bool start(std::string& failure);
// Ends the full screen (the terminal shows its normal screen again); start resumes it.
void end();
bool active();
// The terminal is smaller than 80x25 and shows a notice instead of the PC's screen.
bool too_small();
// Sends the cells that changed since the last draw, the cursor and its shape.
void draw();
// The PC scrolled a window of the active page; scroll the terminal's lines alike when the
// window spans the whole width, so the scroll costs a few bytes instead of a redraw.
void scrolled(int top, int left, int bottom, int right, int lines, bool down);
// Back from a stop, after which the terminal may show anything (the user's screen, the
// shell's lines): the full screen again, everything drawn.
void resume();
// The terminal changed size: everything is drawn again (or a notice while it is too small).
void resized();
void bell();
// Bytes for the terminal (queries) sent on the full screen before anything is drawn there.
void send_before_drawing(const std::string& bytes);
// Takes the user's locale (once) and tells whether it is UTF-8, so the code page's
// glyphs can be shown and typed characters decoded.
bool utf8_locale();
// The screen sends cursor shapes to this terminal (once started).
bool takes_cursor_shapes();
// The cursor style the terminal said it had (its number in ESC [ n SP q), given back on every
// way out; -1 when it did not say, so that the description's reset string is, or shape 0.
void give_back_cursor_style(int style);
// The string the terminal's description gives for its Backspace key; null when none.
const char* described_backspace();
// Bytes that put the terminal back to normal (attributes, cursor, normal screen), written
// as they are from a signal handler where the terminal library cannot be called.
const std::string& emergency_restore();

}  // namespace terminal_screen
