/*
 * Runs test steps without root's rights and prepares what they need. A step runs in a forked child
 * that drops its ids first, so the test process keeps its own. Files are handed over by changing
 * their owner, and programs are copied to where another user can reach them. The symbolic link
 * setting is changed under a lock and put back on destruction.
 */
#include "unprivileged.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

bool running_as_root() { return geteuid() == 0; }

void hand_over(const std::string& folder, uid_t user) {
  // Best effort: a name the test removed meanwhile is no matter.
  (void)!chown(folder.c_str(), user, user);
  std::error_code ignored;
  for (auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
    (void)!lchown(entry.path().c_str(), user, user);
  }
}

int run_unprivileged(const std::function<int()>& step, uid_t user) {
  pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    // Groups go first and the user id last: once that is dropped, the right to change groups is
    // gone. Setting real, effective and saved ids leaves no way back to root.
    if (running_as_root() &&
        (setgroups(0, nullptr) != 0 || setresgid(user, user, user) != 0 || setresuid(user, user, user) != 0)) {
      _exit(99);
    }
    // _exit skips the exit handlers and stream buffers inherited from the parent. A result of 256
    // would arrive as 0.
    _exit(step() & 0xFF);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

std::vector<std::string> unprivileged_prefix(uid_t user) {
  const std::string id = std::to_string(user);
  return {"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"};
}

std::string unprivileged_command(const std::string& command, uid_t user) {
  std::string line;
  for (const std::string& word : unprivileged_prefix(user)) line += word + " ";
  return line + command;
}

namespace {

const char LINK_RULE[] = "/proc/sys/fs/protected_symlinks";

bool write_setting(const std::string& value) {
  std::ofstream out(LINK_RULE);
  out << value << "\n";
  // Closing flushes the buffer, so a write the kernel refuses shows in the stream's state.
  out.close();
  return static_cast<bool>(out);
}

}  // namespace

LinkRuleSetting::LinkRuleSetting(const char* value) {
  if (!running_as_root()) return;
  // The setting's own file is the lock: nothing is left behind.
  lock_ = open(LINK_RULE, O_RDONLY | O_CLOEXEC);
  if (lock_ < 0 || flock(lock_, LOCK_EX) != 0) return;
  std::ifstream in(LINK_RULE);
  // Read only under the lock. An empty before_ means there is nothing to restore, and makes set()
  // refuse.
  if (!(in >> before_)) return;
  changed_ = set(value);
}

bool LinkRuleSetting::set(const char* value) {
  return !before_.empty() && write_setting(value) && read_file(LINK_RULE) == std::string(value) + "\n";
}

LinkRuleSetting::~LinkRuleSetting() {
  if (!before_.empty()) write_setting(before_);
  if (lock_ >= 0) close(lock_);  // the lock goes with it
}

ProgramCopy::ProgramCopy(const std::string& program) {
  namespace fs = std::filesystem;
  path_ = folder_.path(fs::path(program).filename().string());
  fs::copy_file(program, path_);
  // Mode 0711 on the folder lets others enter but not list it; the copy gets 0755.
  fs::permissions(folder_.root(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  fs::permissions(path_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
}
