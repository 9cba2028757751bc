// The replacement's system calls over POSIX and Linux extended attributes.
#include "platform/host/save_system.h"

#include "platform/files.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace platform::save_system {

namespace {

Status status_from(const struct stat& info) {
  return Status{S_ISREG(info.st_mode), S_ISDIR(info.st_mode), static_cast<uint32_t>(info.st_nlink),
                info.st_uid, info.st_gid, static_cast<uint32_t>(info.st_mode & 07777),
                static_cast<uint64_t>(info.st_size)};
}

Failure failure_from(int error) {
  // A name too long for the fresh file's tag is a folder that refuses the fresh file too.
  if (error == EACCES || error == EPERM || error == ENAMETOOLONG) return NOT_PERMITTED;
  if (error == EEXIST) return NAME_TAKEN;
  if (error == EBUSY || error == EXDEV) return ELSEWHERE;
  return FAILED;
}

// Attribute lists and values in fixed buffers of the system's largest sizes (no heap: the
// batch program stays free of the C++ run-time). One replacement at a time uses them.
constexpr size_t LIST_ROOM = 65536;   // XATTR_LIST_MAX
constexpr size_t VALUE_ROOM = 65536;  // XATTR_SIZE_MAX
char wanted_names[LIST_ROOM];
char present_names[LIST_ROOM];
char value[VALUE_ROOM];

// A NUL-separated list of attribute names in `names`, its length in `size`: none where the
// file system keeps none.
bool attribute_names(const char* name, int file, char* names, size_t& size) {
  ssize_t got = name != nullptr ? listxattr(name, names, LIST_ROOM) : flistxattr(file, names, LIST_ROOM);
  if (got < 0) {
    size = 0;
    return errno == ENOTSUP;
  }
  size = static_cast<size_t>(got);
  return true;
}

bool has_name(const char* names, size_t size, const char* wanted) {
  for (size_t at = 0; at < size; at += std::strlen(names + at) + 1) {
    if (std::strcmp(names + at, wanted) == 0) return true;
  }
  return false;
}

bool copy_attribute(const char* from, const char* attribute, int file) {
  ssize_t size = getxattr(from, attribute, value, sizeof value);
  return size >= 0 && fsetxattr(file, attribute, value, static_cast<size_t>(size), 0) == 0;
}

}  // namespace

Resolution resolve_name(const char* name, char* target) {
  if (std::strlen(name) >= PATH_MAX) return LINK_REFUSED;
  std::strcpy(target, name);
  struct stat info;
  if (lstat(name, &info) != 0 || !S_ISLNK(info.st_mode)) return RESOLVED;
  // The system's own walk through the links, so that its rule for links in shared folders
  // (fs.protected_symlinks) holds here exactly as for the user's own opening.
  int reached = open(name, O_PATH | O_CLOEXEC);
  if (reached < 0) return errno == ENOENT ? LEADS_NOWHERE : LINK_REFUSED;
  bool named = fstat(reached, &info) == 0 && (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode));
  if (named) {
    char own[64], resolved[PATH_MAX];
    std::snprintf(own, sizeof own, "/proc/self/fd/%d", reached);
    ssize_t length = readlink(own, resolved, sizeof resolved - 1);
    if (length > 0 && resolved[0] == '/') {
      resolved[length] = 0;
      std::strcpy(target, resolved);
    } else if (realpath(name, resolved) != nullptr) {
      std::strcpy(target, resolved);
    }
  }
  close(reached);
  return RESOLVED;
}

bool status_of(const char* name, Status& status) {
  struct stat info;
  if (stat(name, &info) != 0) return false;
  status = status_from(info);
  return true;
}

bool status_of_file(int file, Status& status) {
  struct stat info;
  if (fstat(file, &info) != 0) return false;
  status = status_from(info);
  return true;
}

bool may_write(const char* name) { return faccessat(AT_FDCWD, name, W_OK, AT_EACCESS) == 0; }

int create_exclusive(const char* name, Failure& failure) {
  int file = open(name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (file < 0) failure = failure_from(errno);
  return file < 0 ? NO_FILE : file;
}

uint32_t new_file_mode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~static_cast<uint32_t>(mask);
}

bool open_in_this_process(const char* name) {
  struct stat file;
  if (stat(name, &file) != 0) return false;
  for (int descriptor = 0; descriptor < 256; descriptor++) {
    struct stat info;
    if (fstat(descriptor, &info) == 0 && info.st_dev == file.st_dev && info.st_ino == file.st_ino)
      return true;
  }
  return false;
}

bool is_file_or_link(const char* name) {
  struct stat info;
  return lstat(name, &info) == 0 && (S_ISREG(info.st_mode) || S_ISLNK(info.st_mode));
}

int open_in_place(const char* name, bool create) {
  // Without O_CREAT for an existing file: in a shared folder the system may refuse to
  // "create" another user's file that the user may well write. O_NONBLOCK only for the
  // opening: a pipe with no reader fails at once instead of waiting for one.
  int flags = O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC | (create ? O_CREAT : 0);
  int file;
  do {
    file = open(name, flags, 0666);
  } while (file < 0 && errno == EINTR);
  if (file < 0) return NO_FILE;
  int status = fcntl(file, F_GETFL);
  // Clears only O_NONBLOCK; left set, a write to a full pipe would fail with EAGAIN instead of
  // waiting.
  if (status == -1 || fcntl(file, F_SETFL, status & ~O_NONBLOCK) == -1) {
    close(file);
    return NO_FILE;
  }
  return file;
}

namespace {

bool is_regular(int file, off_t& size) {
  struct stat info;
  if (fstat(file, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  size = info.st_size;
  return true;
}

// Where the file system cannot reserve room without a write: zeros after the end, taken
// away again if the disk fills first. Room inside the old length is there already.
bool make_room_by_writing(int file, off_t old_size, off_t size) {
  static const uint8_t zeros[8192] = {};
  // From 5000 to 20000 this writes 8192 bytes, then 6808. On success the zeros stay, so the file
  // is then `size` bytes long.
  for (off_t at = old_size; at < size;) {
    size_t count = static_cast<size_t>(size - at < off_t(sizeof zeros) ? size - at : off_t(sizeof zeros));
    ssize_t written = pwrite(file, zeros, count, at);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      int ignored = ftruncate(file, old_size);
      (void)ignored;
      return false;
    }
    at += written;
  }
  return true;
}

}  // namespace

bool make_room(int file, uint64_t size) {
  off_t old_size;
  if (!is_regular(file, old_size)) return true;
  if (size == 0) return true;
  int result;
  do {
    result = fallocate(file, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size));
  } while (result != 0 && errno == EINTR);
  if (result == 0) return true;
  if (errno != EOPNOTSUPP && errno != ENOSYS) return false;
  return make_room_by_writing(file, old_size, static_cast<off_t>(size));
}

bool cut_to(int file, uint64_t size) {
  off_t old_size;
  if (!is_regular(file, old_size)) return true;
  return ftruncate(file, static_cast<off_t>(size)) == 0;
}

int duplicate(int file) {
  // The copy shares its file position with the original; read_at passes its own offset and so does
  // not depend on it.
  int copy = fcntl(file, F_DUPFD_CLOEXEC, 0);
  return copy < 0 ? NO_FILE : copy;
}

int32_t read_at(int file, uint64_t offset, uint8_t* buffer, uint32_t size) {
  for (;;) {
    ssize_t count = pread(file, buffer, size, static_cast<off_t>(offset));
    if (count >= 0) return static_cast<int32_t>(count);
    if (errno != EINTR) return -1;
  }
}

bool sync_file(int file) { return fsync(file) == 0; }

bool give_owner(int file, uint32_t owner, uint32_t group) { return fchown(file, owner, group) == 0; }

// Call this after give_owner, since a change of owner can clear the set-id bits.
bool give_mode(int file, uint32_t mode) { return fchmod(file, mode) == 0; }

bool copy_extended_attributes(const char* from, int file) {
  size_t wanted = 0, present = 0;
  if (!attribute_names(from, -1, wanted_names, wanted) || !attribute_names(nullptr, file, present_names, present))
    return false;
  for (size_t at = 0; at < present; at += std::strlen(present_names + at) + 1) {
    const char* attribute = present_names + at;
    if (!has_name(wanted_names, wanted, attribute) && fremovexattr(file, attribute) != 0) return false;
  }
  for (size_t at = 0; at < wanted; at += std::strlen(wanted_names + at) + 1) {
    if (!copy_attribute(from, wanted_names + at, file)) return false;
  }
  return true;
}

bool rename_over(const char* from, const char* to, Failure& failure) {
  // Both names must be on one file system; otherwise rename gives EXDEV, reported as FAILED.
  if (std::rename(from, to) == 0) return true;
  failure = failure_from(errno);
  return false;
}

bool remove_name(const char* name) { return unlink(name) == 0; }

}  // namespace platform::save_system
