// Replacing a file whole on a POSIX system: a new file in the same folder, written, synced
// and closed, then renamed over the old one. The new file takes the old one's permission
// bits (and owner, where the saver may give it), so a rename changes nothing but the text.
#include "platform/safe_save.h"

#include "platform/files.h"
#include "text_rescue.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// The one save in progress.
struct Save {
  int file = NO_FILE;
  bool in_place = false;
  std::string target;     // the file that ends up holding the text
  std::string temporary;  // the fresh file beside it, when not in place
};
Save save;

std::string folder_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The name that a write through `name` reaches: a symbolic link is followed so that its
// target is replaced and the link stays. A name that does not exist yet stays as it is.
bool resolve_target(const char* name, std::string& target) {
  char resolved[PATH_MAX];
  if (realpath(name, resolved) != nullptr) {
    target = resolved;
    return true;
  }
  struct stat info;
  if (lstat(name, &info) == 0 && S_ISLNK(info.st_mode)) return false;  // a dangling link
  target = name;
  return true;
}

int create_beside(const std::string& target, std::string& temporary) {
  std::string folder = folder_of(target);
  for (int attempt = 0; attempt < 100; attempt++) {
    temporary = folder + "/.vornek-" + std::to_string(getpid()) + "-" + std::to_string(attempt) + ".tmp";
    // 0666 less the umask: the mode an ordinary new file gets.
    int descriptor = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor >= 0) return descriptor;
    if (errno != EEXIST) break;
  }
  temporary.clear();
  return NO_FILE;
}

int open_in_place(const char* name) {
  save.in_place = true;
  save.file = open_for_writing(name);
  if (save.file != NO_FILE) text_rescue::save_begun(nullptr);
  return save.file;
}

}  // namespace

int begin_save(const char* name) {
  save = Save{};
  if (!resolve_target(name, save.target)) return open_in_place(name);
  struct stat old_file;
  bool exists = stat(save.target.c_str(), &old_file) == 0;
  if (exists) {
    if (S_ISDIR(old_file.st_mode)) return NO_FILE;
    // The rename would get round a missing write permission; the plain save would not.
    if (faccessat(AT_FDCWD, save.target.c_str(), W_OK, AT_EACCESS) != 0) return NO_FILE;
    // Devices and pipes take the text as it comes; a second link would be split off.
    if (!S_ISREG(old_file.st_mode) || old_file.st_nlink > 1) return open_in_place(name);
  }
  save.file = create_beside(save.target, save.temporary);
  if (save.file == NO_FILE) return open_in_place(name);
  text_rescue::save_begun(save.temporary.c_str());
  if (exists) {
    // Owner first: a change of owner may clear the set-id bits that the mode then restores.
    if (fchown(save.file, old_file.st_uid, old_file.st_gid) != 0) {
      (void)!fchown(save.file, static_cast<uid_t>(-1), old_file.st_gid);
    }
    (void)!fchmod(save.file, old_file.st_mode & 07777);
  }
  return save.file;
}

bool end_save(int file, bool written) {
  bool placed = false;
  if (save.in_place) {
    placed = close_file(file) && written;
  } else {
    // The text must be on the disk before the name points at it.
    bool synced = written && fsync(file) == 0;
    bool closed = close_file(file);
    placed = synced && closed && std::rename(save.temporary.c_str(), save.target.c_str()) == 0;
    if (!placed) unlink(save.temporary.c_str());
  }
  text_rescue::save_ended();
  save = Save{};
  return placed;
}

bool can_create_new_file(const char* name) {
  int descriptor = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (descriptor < 0) return false;
  close(descriptor);
  return unlink(name) == 0;
}

}  // namespace platform
