#include "tmux_session.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

std::string shell_quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string run(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  std::array<char, 4096> buffer;
  size_t count;
  while ((count = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) output.append(buffer.data(), count);
  pclose(pipe);
  return output;
}

int session_number = 0;

// The session of a process, from /proc/PID/stat (the sixth field; the name in brackets before
// it may hold blanks); 0 when it is gone.
int session_of(const std::string& pid) {
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return 0;
  size_t name_end = line.rfind(')');
  if (name_end == std::string::npos) return 0;
  std::istringstream fields(line.substr(name_end + 1));
  std::string state;
  int parent = 0, group = 0, session = 0;
  fields >> state >> parent >> group >> session;
  return state == "Z" ? 0 : session;
}

bool session_has_processes(int session) {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
    std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") == std::string::npos && session_of(name) == session) return true;
  }
  return false;
}

}  // namespace

TmuxSession::TmuxSession(const std::string& command, const std::string& folder, const std::string& term) {
  server_ = "vornek-test-" + std::to_string(getpid()) + "-" + std::to_string(session_number++);
  status_file_ = folder + "/.exit-status";
  std::remove(status_file_.c_str());
  std::string script = "cd " + shell_quoted(folder) + " && echo before; " + command + "; echo $? > " +
                       shell_quoted(status_file_) + "; echo after; sleep 600";
  tmux("new-session -d -s main -x 80 -y 25 " + shell_quoted("TERM=" + term + " LANG=C.UTF-8 sh -c " + shell_quoted(script)));
  pane_pid_ = std::atoi(tmux("display -p -t main '#{pane_pid}'").c_str());
}

TmuxSession::~TmuxSession() {
  tmux("kill-server");
  wait_for_pane_processes();
}

void TmuxSession::wait_for_pane_processes() {
  if (pane_pid_ <= 0) return;
  for (int tries = 0; tries < 500 && session_has_processes(pane_pid_); tries++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::string TmuxSession::tmux(const std::string& arguments) {
  return run("tmux -L " + server_ + " -f /dev/null " + arguments + " 2>/dev/null");
}

void TmuxSession::keys(const std::vector<std::string>& names) {
  // One key at a time, each once the one before is read, as a person types: a key's
  // sequence always comes on its own.
  for (const std::string& name : names) {
    tmux("send-keys -t main " + shell_quoted(name));
    wait_until_read();
  }
}

void TmuxSession::text(const std::string& literal) {
  tmux("send-keys -t main -l " + shell_quoted(literal));
  wait_until_read();
}

std::string TmuxSession::pane_tty() {
  if (pane_tty_.empty()) {
    pane_tty_ = tmux("display -p -t main '#{pane_tty}'");
    while (!pane_tty_.empty() && pane_tty_.back() == '\n') pane_tty_.pop_back();
  }
  return pane_tty_;
}

void TmuxSession::wait_until_read() {
  // A second command's round trip: by its answer the server has written the keys to the pane.
  if (pane_tty_.empty()) {
    pane_tty();
  } else {
    tmux("display -p -t main ''");
  }
  int tty = open(pane_tty_.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  if (tty < 0) {
    ADD_FAILURE() << "cannot open the pane's terminal " << pane_tty_;
    return;
  }
  // Then the program has taken them once its terminal holds no input; a program that has
  // ended takes none, and the checks that follow say what is wrong.
  int waiting = 0;
  for (int i = 0; i < 200 && ioctl(tty, FIONREAD, &waiting) == 0 && waiting > 0; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  close(tty);
}

void TmuxSession::keys_apart(const std::string& first, const std::string& second, int gap_ms) {
  // The server itself waits between the two, so the gap holds however busy the machine is.
  char gap[32];
  std::snprintf(gap, sizeof gap, "%d.%03d", gap_ms / 1000, gap_ms % 1000);
  tmux("send-keys -t main " + shell_quoted(first) + " \\; run-shell " + shell_quoted(std::string("sleep ") + gap) +
       " \\; send-keys -t main " + shell_quoted(second));
  wait_until_read();
}

void TmuxSession::resize(int columns, int rows) {
  tmux("resize-window -t main -x " + std::to_string(columns) + " -y " + std::to_string(rows));
}

void TmuxSession::close_window() { tmux("kill-window -t main"); }

bool TmuxSession::alternate_screen() { return tmux("display -p -t main '#{alternate_on}'") == "1\n"; }

bool TmuxSession::keypad_transmit() {
  return tmux("display -p -t main '#{keypad_cursor_flag} #{keypad_flag}'") == "1 1\n";
}

std::string TmuxSession::screen() {
  std::string text = tmux("capture-pane -p -t main");
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

std::string TmuxSession::row(int index) {
  std::istringstream lines(screen());
  std::string line;
  for (int i = 0; i <= index && std::getline(lines, line); i++) {
  }
  return line;
}

bool TmuxSession::wait_for(const std::string& text) {
  for (int i = 0; i < 100; i++) {
    if (screen().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

int TmuxSession::wait_for_exit() {
  for (int i = 0; i < 100; i++) {
    std::ifstream in(status_file_);
    int status;
    if (in >> status) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return -1;
}
