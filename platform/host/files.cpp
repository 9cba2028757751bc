// Byte files over POSIX descriptors. Reads and writes go straight to the system: the
// callers already work in large blocks, so a second buffer would only copy.
#include "platform/files.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

bool is_directory(int descriptor) {
  struct stat info;
  return fstat(descriptor, &info) == 0 && S_ISDIR(info.st_mode);
}

int checked_open(const char* name, int flags) {
  int descriptor;
  do {
    descriptor = open(name, flags | O_CLOEXEC, 0666);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) return NO_FILE;
  if (is_directory(descriptor)) {
    close(descriptor);
    return NO_FILE;
  }
  return descriptor;
}

}  // namespace

int open_for_reading(const char* name) { return checked_open(name, O_RDONLY); }

int open_for_writing(const char* name) {
  // O_TRUNC on a directory fails by itself; checked_open covers the rest.
  return checked_open(name, O_WRONLY | O_CREAT | O_TRUNC);
}

int32_t read_bytes(int file, uint8_t* buffer, uint32_t size) {
  for (;;) {
    ssize_t count = read(file, buffer, size);
    if (count >= 0) return static_cast<int32_t>(count);
    if (errno != EINTR) return -1;
  }
}

bool write_bytes(int file, const uint8_t* data, uint32_t size) {
  while (size > 0) {
    ssize_t count = write(file, data, size);
    if (count < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (count == 0) return false;
    data += count;
    size -= static_cast<uint32_t>(count);
  }
  return true;
}

bool close_file(int file) {
  // Some file systems report a failed write only at the close.
  return close(file) == 0;
}

bool remove_file(const char* name) {
  // Only a plain file: the output of a failed pass may be a device or a link to one, and
  // unlinking its name would delete the device node or the link, not the incomplete text.
  struct stat info;
  if (lstat(name, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  return unlink(name) == 0;
}

bool rename_file(const char* from, const char* to) { return std::rename(from, to) == 0; }

bool same_file(const char* first, const char* second) {
  struct stat a, b;
  if (stat(first, &a) != 0 || stat(second, &b) != 0) return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace platform
