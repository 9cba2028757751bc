#pragma once
// A program in a real terminal: a private tmux server with one 80x25 window, keys sent by
// their tmux names, the screen read back as text.
#include <string>
#include <vector>

class TmuxSession {
 public:
  // Runs `command` through sh in `folder`; after it ends, its exit status is in status().
  TmuxSession(const std::string& command, const std::string& folder, const std::string& term = "xterm-256color");
  ~TmuxSession();

  // Keys by tmux's names ("Down", "C-Left", "M-s", "Escape") or literal text with `literal`.
  void keys(const std::vector<std::string>& names);
  void text(const std::string& literal);
  // Two keys with `gap_ms` between them, for the wait that tells Esc from Alt.
  void keys_apart(const std::string& first, const std::string& second, int gap_ms);
  void resize(int columns, int rows);
  // Closes the window, as a user closes a terminal: the program loses its terminal.
  void close_window();
  bool alternate_screen();
  // The pane's cursor keys and keypad are in transmit mode (the program asked with smkx).
  bool keypad_transmit();
  // The pane's terminal device, as a shell in it would use it.
  std::string pane_tty();
  std::string screen();  // 25 rows joined by '\n', trailing blanks cut by tmux
  std::string row(int index);
  // Waits until the screen holds `text`; false after a few seconds without it.
  bool wait_for(const std::string& text);
  // Waits until the command has ended; its exit status, or -1 after a timeout.
  int wait_for_exit();

 private:
  std::string tmux(const std::string& arguments);
  // Waits until the program in the pane has read everything sent to it.
  void wait_until_read();
  // Waits until every process of the pane's session has ended, so that none writes into
  // the test's folder (a rescue after the hangup) once the test removes it.
  void wait_for_pane_processes();
  std::string server_, status_file_, pane_tty_;
  int pane_pid_ = 0;
};
