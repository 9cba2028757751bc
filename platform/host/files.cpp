// Byte files over POSIX descriptors. Reads and writes go straight to the system: the
// callers already work in large blocks, so a second buffer would only copy. Also the
// guard that removes an interrupted output, from a signal handler.
#include "platform/files.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// The plain file that a write through `name` reaches, a symbolic link followed: its path
// without links in `path` (PATH_MAX bytes) and its identity in `info`. False for anything
// that is no plain file.
bool plain_file_behind(const char* name, char* path, struct stat& info) {
  if (realpath(name, path) == nullptr) return false;
  return lstat(path, &info) == 0 && S_ISREG(info.st_mode);
}

// ---- The output that an interruption removes ----

// WAITING: the name is known, its file not yet opened. ARMED: `path` holds the plain file
// that was opened, and the handler may remove it. Everything but the state is written
// before the state moves on, and the handler reads only what the state vouches for.
enum GuardState : int { NOT_GUARDED, WAITING, ARMED };
struct OutputGuard {
  char name[PATH_MAX];  // as the caller spells it, to know its opening
  char path[PATH_MAX];  // the file opened, without links
  dev_t device;         // and its identity, so that nothing else under that path is removed
  ino_t inode;
};
OutputGuard guard;
volatile sig_atomic_t guard_state = NOT_GUARDED;

const int INTERRUPTIONS[] = {SIGINT, SIGTERM, SIGHUP};

// Only async-signal-safe calls: lstat, unlink, sigaction, raise.
void on_interruption(int signal_number) {
  if (guard_state == ARMED) {
    struct stat info;
    if (lstat(guard.path, &info) == 0 && S_ISREG(info.st_mode) && info.st_dev == guard.device &&
        info.st_ino == guard.inode)
      unlink(guard.path);
  }
  // The signal's own ending, so that the caller sees the interruption. It stays blocked
  // until this handler returns, and then ends the process.
  struct sigaction default_action;
  std::memset(&default_action, 0, sizeof default_action);
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal_number, &default_action, nullptr);
  raise(signal_number);
}

void catch_interruptions() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = on_interruption;
  sigemptyset(&action.sa_mask);
  for (int signal_number : INTERRUPTIONS) sigaddset(&action.sa_mask, signal_number);
  for (int signal_number : INTERRUPTIONS) {
    struct sigaction before;
    // A signal ignored by whoever started us (nohup, a background job) stays ignored.
    if (sigaction(signal_number, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    sigaction(signal_number, &action, nullptr);
  }
}

// Called by open_for_writing with each file it opened.
void arm_guard(const char* name, int descriptor) {
  if (guard_state != WAITING || std::strcmp(name, guard.name) != 0) return;
  struct stat opened, found;
  if (fstat(descriptor, &opened) != 0 || !plain_file_behind(name, guard.path, found)) return;
  if (found.st_dev != opened.st_dev || found.st_ino != opened.st_ino) return;
  guard.device = found.st_dev;
  guard.inode = found.st_ino;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  guard_state = ARMED;
}

// A fresh file beside `name` that no one else has: its name in `fresh` (PATH_MAX bytes).
int create_fresh_beside(const char* name, char* fresh) {
  for (int attempt = 0; attempt < 100; attempt++) {
    int length = std::snprintf(fresh, PATH_MAX, "%s.%ld-%d.new", name, static_cast<long>(getpid()),
                               attempt);
    if (length < 0 || length >= PATH_MAX) return NO_FILE;
    // O_EXCL also refuses a link planted under the fresh name. 0666 less the umask: the
    // mode an ordinary new file gets.
    int descriptor = open(fresh, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor >= 0) return descriptor;
    if (errno != EEXIST && errno != EINTR) return NO_FILE;
  }
  return NO_FILE;
}

}  // namespace

int open_for_reading(const char* name) { return checked_open(name, O_RDONLY); }

int open_for_writing(const char* name) {
  // O_TRUNC on a directory fails by itself; checked_open covers the rest.
  int descriptor = checked_open(name, O_WRONLY | O_CREAT | O_TRUNC);
  if (descriptor != NO_FILE) arm_guard(name, descriptor);
  return descriptor;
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
  // Only a plain file: the output of a failed pass may be a device or a pipe, and
  // unlinking its name would delete the node, not the incomplete text. A link is followed
  // to the file that holds the text, and stays.
  char path[PATH_MAX];
  struct stat info;
  if (!plain_file_behind(name, path, info)) return false;
  return unlink(path) == 0;
}

bool same_file(const char* first, const char* second) {
  struct stat a, b;
  if (stat(first, &a) != 0 || stat(second, &b) != 0) return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool replace_file(const char* name, const uint8_t* data, uint32_t size) {
  // An interruption waits until the file is in place or given up, so that no fresh file
  // is left behind.
  sigset_t interruptions, before;
  sigemptyset(&interruptions);
  for (int signal_number : INTERRUPTIONS) sigaddset(&interruptions, signal_number);
  sigprocmask(SIG_BLOCK, &interruptions, &before);
  char fresh[PATH_MAX];
  int file = create_fresh_beside(name, fresh);
  bool placed = false;
  if (file != NO_FILE) {
    bool written = write_bytes(file, data, size);
    // The rename replaces whatever the name held, a link included, and never follows it.
    placed = close_file(file) && written && std::rename(fresh, name) == 0;
    if (!placed) unlink(fresh);
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
  return placed;
}

void guard_output(const char* name) {
  // A reader that goes away is a failed write, reported like a full disk.
  std::signal(SIGPIPE, SIG_IGN);
  if (std::strlen(name) >= sizeof guard.name) return;  // no file has such a name
  guard_state = NOT_GUARDED;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::strcpy(guard.name, name);
  guard_state = WAITING;
  catch_interruptions();
}

void end_output_guard() { guard_state = NOT_GUARDED; }

}  // namespace platform
