// terminal_screen::usable, apart from the drawing: the header of the terminal's description
// defines names (lines, columns, bell ...) that the drawing uses for its own.
#include <unistd.h>

#include <string>

#include "emulated_pc.h"
#include "terminal_screen.h"
// Last: its names would reach into the headers above.
#include <curses.h>
#include <term.h>

namespace terminal_screen {

bool usable(std::string& failure) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    failure = "needs a terminal: standard input and output must be a terminal";
    return false;
  }
  // The description alone, read as the library will read it when the screen starts, and
  // the window's size as it will find it; nothing is sent to the terminal.
  int found = 0;
  if (setupterm(nullptr, STDOUT_FILENO, &found) != OK) {
    failure = "cannot use the terminal (is TERM set to a known terminal type?)";
    return false;
  }
  const char* place_cursor = tigetstr(const_cast<char*>("cup"));
  bool ready = false;
  if (place_cursor == nullptr || place_cursor == reinterpret_cast<char*>(-1) || place_cursor[0] == 0) {
    failure = "cannot use the terminal: its type cannot place the cursor (TERM=" + std::string(termname()) + ")";
  } else if (LINES < emulated_pc::ROWS || COLS < emulated_pc::MAX_COLUMNS) {
    failure = "the terminal is " + std::to_string(COLS) + "x" + std::to_string(LINES) +
              ", smaller than the 80x25 the screen needs";
  } else {
    ready = true;
  }
  del_curterm(cur_term);
  return ready;
}

}  // namespace terminal_screen
