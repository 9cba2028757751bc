#pragma once
// Steps run as an ordinary user. Tests run as root in CI, and root ignores permissions: a
// refused read or write is only seen as another user.
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "temp_folder.h"

// The unprivileged user and group; a second one where two users are needed.
constexpr uid_t UNPRIVILEGED = 65534;
constexpr uid_t OTHER_UNPRIVILEGED = 65533;

bool running_as_root();

// Gives `folder` and the names directly in it to `user` (links themselves, not their targets).
void hand_over(const std::string& folder, uid_t user = UNPRIVILEGED);

// Runs `step` in a child process, as `user` (user and group, no other groups) when running as
// root; its result is the child's exit status (0 to 255). 99 when the privileges could not be
// dropped, -1 when the child did not exit.
int run_unprivileged(const std::function<int()>& step, uid_t user = UNPRIVILEGED);

// The words to put in front of a command line that runs it as the unprivileged user.
std::vector<std::string> unprivileged_prefix(uid_t user = UNPRIVILEGED);
// The same, as text in front of a shell command.
std::string unprivileged_command(const std::string& command, uid_t user = UNPRIVILEGED);

// The system's rule for symbolic links in shared sticky folders (fs.protected_symlinks) set
// to `value` while the object lives, and put back as it was when it goes; `changed()` false
// where the setting cannot be changed (not root, a read-only /proc/sys). The setting is the
// machine's: tests that run at once take turns by a lock, so that none puts back a value
// another one set. One object at a time in a process; `set` changes its value.
class LinkRuleSetting {
 public:
  explicit LinkRuleSetting(const char* value);
  ~LinkRuleSetting();
  LinkRuleSetting(const LinkRuleSetting&) = delete;
  LinkRuleSetting& operator=(const LinkRuleSetting&) = delete;
  bool changed() const { return changed_; }
  bool set(const char* value);

 private:
  int lock_ = -1;
  std::string before_;
  bool changed_ = false;
};

// A copy of the program at `program` that the unprivileged user may run, in a temporary folder
// of its own that any user may enter; removed with this object. A step run as that user runs
// the copy: the build folder of a checkout under /root or in a mktemp -d folder is closed to it.
class ProgramCopy {
 public:
  explicit ProgramCopy(const std::string& program);
  const std::string& path() const { return path_; }

 private:
  TempFolder folder_{"vornek-program-"};
  std::string path_;
};
