// Byte files over POSIX descriptors. Reads and writes go straight to the system: the
// callers already work in large blocks, so a second buffer would only copy. Also a batch
// run's output, written beside the old one (its space reserved ahead of the writes) and
// renamed onto it, and the guard that removes an interrupted output, from a signal handler.
#include "platform/files.h"

#include "ending_signals.h"
#include "random_tag.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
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
  char path[PATH_MAX];  // the file opened, without links: the output or its fresh file
  dev_t device;         // and its identity, so that nothing else under that path is removed
  ino_t inode;
};
OutputGuard guard;
volatile sig_atomic_t guard_state = NOT_GUARDED;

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
  for (int signal_number : ENDING_SIGNALS) sigaddset(&action.sa_mask, signal_number);
  for (int signal_number : ENDING_SIGNALS) {
    struct sigaction before;
    // A signal ignored by whoever started us (nohup, a background job) stays ignored, and
    // one that the process handles itself (a test harness's timer) stays with its handler.
    if (sigaction(signal_number, nullptr, &before) != 0) continue;
    if ((before.sa_flags & SA_SIGINFO) == 0 && before.sa_handler == SIG_DFL)
      sigaction(signal_number, &action, nullptr);
  }
}

// Holds the interruptions back while files are made, placed or removed, so that the
// handler never meets a file it does not know of yet; gives the mask to restore. (Plain
// calls, not an object's lifetime: a destructor would bring in the C++ run-time's
// unwinding, and its loading would cost every run more than the work of a small file.)
sigset_t hold_interruptions() {
  sigset_t held, before;
  sigemptyset(&held);
  for (int signal_number : ENDING_SIGNALS) sigaddset(&held, signal_number);
  sigprocmask(SIG_BLOCK, &held, &before);
  return before;
}

void release_interruptions(const sigset_t& before) { sigprocmask(SIG_SETMASK, &before, nullptr); }

// Called by open_output with the file it opened for `name`: `written` itself or a fresh
// file beside it.
void arm_guard(const char* name, const char* written, int descriptor) {
  if (guard_state != WAITING || std::strcmp(name, guard.name) != 0) return;
  struct stat opened, found;
  if (fstat(descriptor, &opened) != 0 || !plain_file_behind(written, guard.path, found)) return;
  if (found.st_dev != opened.st_dev || found.st_ino != opened.st_ino) return;
  guard.device = found.st_dev;
  guard.inode = found.st_ino;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  guard_state = ARMED;
}

// ---- Fresh files, renamed onto the name they replace ----

// A new file in the folder of `target`, for writing, made where no file has the name: its
// name in `fresh` (PATH_MAX bytes), hidden and marked as the target's. O_EXCL also refuses
// a link planted under the name. `mode` goes through the umask. NO_FILE with errno set.
int create_fresh_beside(const char* target, mode_t mode, char* fresh) {
  const char* slash = std::strrchr(target, '/');
  int folder_length = slash == nullptr ? 0 : static_cast<int>(slash - target + 1);
  const char* base = target + folder_length;
  for (int attempt = 0; attempt < 100; attempt++) {
    char tag[RANDOM_TAG_LENGTH + 1];
    fill_random_tag(tag);
    int length = std::snprintf(fresh, PATH_MAX, "%.*s.%.64s.%s", folder_length, target, base, tag);
    if (length < 0 || length >= PATH_MAX) {
      errno = ENAMETOOLONG;
      return NO_FILE;
    }
    int descriptor = open(fresh, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (descriptor >= 0) return descriptor;
    if (errno != EEXIST && errno != EINTR) return NO_FILE;
  }
  return NO_FILE;  // errno EEXIST
}

// The one output of the run.
struct Output {
  bool fresh;                 // written as `fresh_name`, renamed onto `target` at the end
  char target[PATH_MAX];      // the file the output replaces, links followed
  char fresh_name[PATH_MAX];
  // The fresh file's space is reserved ahead of its writes (see reserve_ahead).
  int file;                   // its descriptor, which write_bytes knows it by
  bool reserving;             // until the system first refuses a reservation
  bool reserved;              // some was asked for: the close gives back what is past the end
  off_t written;              // the file's length so far
  off_t reserved_end;
};
Output output;

// ---- The fresh output's space, reserved ahead of its writes ----

// A file that grows by one write after another gets its blocks a write at a time, and the
// file system's allocator costs more than the copying. Reserving them in steps ahead (the
// size kept, so that a reader sees only what is written) takes a sixth off a 256 MiB pass
// on ext4. The step grows with the output, so that a small one never holds much.
constexpr off_t FIRST_RESERVATION = off_t{1} << 20;
constexpr off_t LARGEST_RESERVATION = off_t{64} << 20;

// Starts the reservations for a fresh output, except on tmpfs: it reserves by allocating
// the pages themselves, which only costs.
void begin_reserving(int file) {
  struct statfs system;
  output.file = file;
  output.reserving = fstatfs(file, &system) == 0 && system.f_type != TMPFS_MAGIC;
  output.reserved = false;
  output.written = 0;
  output.reserved_end = 0;
}

// Before a write of `size` bytes that would pass the reserved end: reserves the next step
// from there. A refusal (a full disk, a file system without it, anything) only ends the
// reservations: the write itself says whether the data fits.
void reserve_ahead(uint32_t size) {
  off_t end = output.written + static_cast<off_t>(size);
  if (end <= output.reserved_end) return;
  off_t step = output.written;
  if (step < FIRST_RESERVATION) step = FIRST_RESERVATION;
  if (step > LARGEST_RESERVATION) step = LARGEST_RESERVATION;
  if (output.reserved_end + step < end) step = end - output.reserved_end;
  output.reserved = true;
  if (fallocate(output.file, FALLOC_FL_KEEP_SIZE, output.reserved_end, step) != 0) {
    output.reserving = false;
    return;
  }
  output.reserved_end += step;
}

// Gives back what was reserved past the written end (also by a refused reservation, which
// may have taken part of its step), so that the file holds no block beyond its size.
void give_back_reservation(int file) {
  if (!output.reserved || file != output.file) return;
  if (ftruncate(file, output.written) != 0) {
    // The content is whole either way: a failure only leaves the space taken.
  }
}

void end_reserving() {
  output.file = NO_FILE;
  output.reserving = false;
  output.reserved = false;
}

// True when a file renamed into the folder of `target` may not replace it: a sticky folder
// (such as /tmp) lets only the owners of the file or the folder do that.
bool folder_keeps_others_files(const char* target, const struct stat& old) {
  uid_t user = geteuid();
  if (user == 0 || old.st_uid == user) return false;
  char folder[PATH_MAX];
  const char* slash = std::strrchr(target, '/');
  if (slash == nullptr) {
    std::strcpy(folder, ".");
  } else {
    size_t length = slash == target ? 1 : static_cast<size_t>(slash - target);
    std::memcpy(folder, target, length);
    folder[length] = 0;
  }
  struct stat info;
  if (stat(folder, &info) != 0) return true;
  return (info.st_mode & S_ISVTX) != 0 && info.st_uid != user;
}

// True when the file is open in this process already, as a descriptor it was started with
// (which /dev/stdout and /dev/fd/N name): a rename would cut the output off from it, and
// text written there before (a redirection with >>) would be lost.
bool open_in_this_process(const struct stat& file) {
  for (int descriptor = 0; descriptor < 256; descriptor++) {
    struct stat info;
    if (fstat(descriptor, &info) == 0 && info.st_dev == file.st_dev && info.st_ino == file.st_ino)
      return true;
  }
  return false;
}

// Whether the output `name` may be written as a fresh file: then `output.target` holds the
// file it replaces and `replaces` says whether one exists, `old` its status. False for an
// output written in place.
bool may_write_fresh(const char* name, struct stat& old, bool& replaces) {
  if (std::strlen(name) >= PATH_MAX) return false;
  struct stat link;
  if (lstat(name, &link) != 0) {
    replaces = false;
    std::strcpy(output.target, name);
    return errno == ENOENT;  // anything else: the opening in place reports it
  }
  if (!S_ISLNK(link.st_mode)) {
    std::strcpy(output.target, name);
  } else if (realpath(name, output.target) == nullptr) {
    return false;  // a link to nowhere: the file it names is created, as ever
  }
  if (stat(output.target, &old) != 0) return false;
  replaces = true;
  if (open_in_this_process(old)) return false;
  // Devices and pipes take the output as it comes; a second link would be split off.
  if (!S_ISREG(old.st_mode) || old.st_nlink > 1) return false;
  // The rename would get round a missing write permission, which the opening in place
  // refuses; and in a sticky folder it may be refused only at the end.
  if (faccessat(AT_FDCWD, output.target, W_OK, AT_EACCESS) != 0) return false;
  return !folder_keeps_others_files(output.target, old);
}

// The old output's owner, group and permission bits for the fresh file, as far as the user
// may give them; what cannot be given stays as a new file has it. A set-id bit only with
// its owner or group: on the user's own file it would grant the user's rights where the
// old file granted another's.
void carry_over_attributes(int file, const struct stat& old) {
  bool owner_kept = fchown(file, old.st_uid, old.st_gid) == 0;
  bool group_kept = owner_kept || fchown(file, static_cast<uid_t>(-1), old.st_gid) == 0;
  mode_t mode = old.st_mode & (0777 | S_ISVTX);
  if (owner_kept) mode |= old.st_mode & S_ISUID;
  if (group_kept) mode |= old.st_mode & S_ISGID;
  fchmod(file, mode);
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
  bool to_output = file == output.file && output.fresh;
  while (size > 0) {
    if (to_output && output.reserving) reserve_ahead(size);
    ssize_t count = write(file, data, size);
    if (count < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (count == 0) return false;
    if (to_output) output.written += count;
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
  fail_writes_instead_of_ending();
  // An interruption waits until the file is in place or given up, so that no fresh file
  // is left behind.
  sigset_t before = hold_interruptions();
  char fresh[PATH_MAX];
  // 0666 less the umask: the mode an ordinary new file gets.
  int file = create_fresh_beside(name, 0666, fresh);
  bool placed = false;
  if (file != NO_FILE) {
    bool written = write_bytes(file, data, size);
    // The rename replaces whatever the name held, a link included, and never follows it.
    placed = close_file(file) && written && std::rename(fresh, name) == 0;
    if (!placed) unlink(fresh);
  }
  struct stat info;
  // A removal needs no free inode and no space: the old content goes where the new could
  // not come. A folder or a device under the name is left alone.
  if (!placed && lstat(name, &info) == 0 && (S_ISREG(info.st_mode) || S_ISLNK(info.st_mode)))
    unlink(name);
  release_interruptions(before);
  return placed;
}

int open_output(const char* name) {
  struct stat old;
  bool replaces = false;
  output.fresh = false;
  end_reserving();
  if (may_write_fresh(name, old, replaces)) {
    sigset_t before = hold_interruptions();
    int file = create_fresh_beside(output.target, replaces ? 0600 : 0666, output.fresh_name);
    int error = errno;
    if (file != NO_FILE) {
      output.fresh = true;
      begin_reserving(file);
      if (replaces) carry_over_attributes(file, old);
      arm_guard(name, output.fresh_name, file);
    }
    release_interruptions(before);
    if (file != NO_FILE) return file;
    // No free inode, a full disk, a quota: the old output must not be cut off either.
    if (error != EACCES && error != EPERM && error != ENAMETOOLONG) return NO_FILE;
  }
  // Not held back here: opening a FIFO waits for its reader, and a Ctrl+C must end that.
  int file = open_for_writing(name);
  if (file != NO_FILE) arm_guard(name, name, file);
  return file;
}

bool close_output(int file, const char* name, bool complete) {
  sigset_t before = hold_interruptions();
  if (output.fresh && complete) give_back_reservation(file);
  bool placed = close_file(file) && complete;
  if (output.fresh) {
    placed = placed && std::rename(output.fresh_name, output.target) == 0;
    if (!placed) unlink(output.fresh_name);
  } else if (!placed) {
    remove_file(name);
  }
  // Whole and in place, or gone: an interruption from now on has nothing to remove.
  guard_state = NOT_GUARDED;
  output.fresh = false;
  end_reserving();
  release_interruptions(before);
  return placed;
}

void guard_output(const char* name) {
  fail_writes_instead_of_ending();
  if (std::strlen(name) >= sizeof guard.name) return;  // no file has such a name
  guard_state = NOT_GUARDED;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::strcpy(guard.name, name);
  guard_state = WAITING;
  catch_interruptions();
}

void end_output_guard() { guard_state = NOT_GUARDED; }

}  // namespace platform
