// The replacement's system calls over POSIX and Linux extended attributes.
#include "platform/host/save_system.h"

#include "platform/files.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace platform::save_system {

namespace {

Status status_from(const struct stat& info) {
  return Status{S_ISREG(info.st_mode), S_ISDIR(info.st_mode), static_cast<uint32_t>(info.st_nlink),
                info.st_uid, info.st_gid, static_cast<uint32_t>(info.st_mode & 07777)};
}

Failure failure_from(int error) {
  if (error == EACCES || error == EPERM) return NOT_PERMITTED;
  if (error == EEXIST) return NAME_TAKEN;
  return FAILED;
}

// A NUL-separated list of attribute names; empty where the file system keeps none.
bool attribute_names(const char* name, int file, std::vector<char>& names) {
  for (;;) {
    ssize_t size = name != nullptr ? listxattr(name, nullptr, 0) : flistxattr(file, nullptr, 0);
    if (size < 0) {
      names.clear();
      return errno == ENOTSUP;
    }
    names.resize(static_cast<size_t>(size));
    if (size == 0) return true;
    ssize_t got = name != nullptr ? listxattr(name, names.data(), names.size())
                                  : flistxattr(file, names.data(), names.size());
    if (got >= 0) {
      names.resize(static_cast<size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;  // ERANGE: the list grew meanwhile
  }
}

bool has_name(const std::vector<char>& names, const char* wanted) {
  for (size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1) {
    if (std::strcmp(names.data() + at, wanted) == 0) return true;
  }
  return false;
}

bool copy_attribute(const char* from, const char* attribute, int file) {
  std::vector<char> value;
  for (;;) {
    ssize_t size = getxattr(from, attribute, nullptr, 0);
    if (size < 0) return false;
    value.resize(static_cast<size_t>(size));
    ssize_t got = getxattr(from, attribute, value.data(), value.size());
    if (got >= 0) return fsetxattr(file, attribute, value.data(), static_cast<size_t>(got), 0) == 0;
    if (errno != ERANGE) return false;
  }
}

}  // namespace

bool resolve_name(const char* name, std::string& target) {
  char resolved[PATH_MAX];
  if (realpath(name, resolved) != nullptr) {
    target = resolved;
    return true;
  }
  struct stat info;
  if (lstat(name, &info) == 0 && S_ISLNK(info.st_mode)) return false;
  target = name;
  return true;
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
  int file = open(name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (file < 0) failure = failure_from(errno);
  return file < 0 ? NO_FILE : file;
}

int open_existing_for_writing(const char* name) {
  // Without O_CREAT: in a shared folder the system may refuse to "create" another user's
  // file that the user may well write.
  int file;
  do {
    file = open(name, O_WRONLY | O_TRUNC | O_CLOEXEC);
  } while (file < 0 && errno == EINTR);
  return file < 0 ? NO_FILE : file;
}

int duplicate(int file) {
  int copy = fcntl(file, F_DUPFD_CLOEXEC, 0);
  return copy < 0 ? NO_FILE : copy;
}

int32_t read_at(int file, uint32_t offset, uint8_t* buffer, uint32_t size) {
  for (;;) {
    ssize_t count = pread(file, buffer, size, offset);
    if (count >= 0) return static_cast<int32_t>(count);
    if (errno != EINTR) return -1;
  }
}

bool sync_file(int file) { return fsync(file) == 0; }

bool give_owner(int file, uint32_t owner, uint32_t group) { return fchown(file, owner, group) == 0; }

bool give_mode(int file, uint32_t mode) { return fchmod(file, mode) == 0; }

bool copy_extended_attributes(const char* from, int file) {
  std::vector<char> wanted, present;
  if (!attribute_names(from, -1, wanted) || !attribute_names(nullptr, file, present)) return false;
  for (size_t at = 0; at < present.size(); at += std::strlen(present.data() + at) + 1) {
    const char* attribute = present.data() + at;
    if (!has_name(wanted, attribute) && fremovexattr(file, attribute) != 0) return false;
  }
  for (size_t at = 0; at < wanted.size(); at += std::strlen(wanted.data() + at) + 1) {
    if (!copy_attribute(from, wanted.data() + at, file)) return false;
  }
  return true;
}

bool rename_over(const char* from, const char* to, Failure& failure) {
  if (std::rename(from, to) == 0) return true;
  failure = failure_from(errno);
  return false;
}

bool remove_name(const char* name) { return unlink(name) == 0; }

}  // namespace platform::save_system
