// Byte files over POSIX descriptors. Reads and writes go straight to the system: the
// callers already work in large blocks, so a second buffer would only copy. Also what a
// batch run's output needs of the system beyond them (output_file.cpp places it): its
// space reserved ahead of the writes, and the guard that removes an interrupted output,
// from a signal handler.
#include "platform/files.h"

#include "ending_signals.h"
#include "save_system.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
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
  bool fresh;           // a fresh file, which nothing but this run knows
};
OutputGuard guard;
volatile sig_atomic_t guard_state = NOT_GUARDED;

// Ends the process by the signal's own ending, so that the caller sees it. It stays
// blocked until the handler returns, and then ends the process.
void end_by_signal(int signal_number) {
  struct sigaction default_action;
  std::memset(&default_action, 0, sizeof default_action);
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal_number, &default_action, nullptr);
  raise(signal_number);
}

// Only async-signal-safe calls: lstat, unlink, sigaction, raise.
void on_interruption(int signal_number) {
  if (guard_state == ARMED) {
    struct stat info;
    if (lstat(guard.path, &info) == 0 && S_ISREG(info.st_mode) && info.st_dev == guard.device &&
        info.st_ino == guard.inode)
      unlink(guard.path);
  }
  end_by_signal(signal_number);
}

// The process may be in any state: one call takes the fresh file away, then the fault ends
// the process. An output written in place is left as the fault found it.
void on_fault(int signal_number) {
  if (guard_state == ARMED && guard.fresh) unlink(guard.path);
  end_by_signal(signal_number);
}

// A fault may come from a stack that has run out: its handler runs on a stack of its own.
alignas(16) char fault_stack[16384];

// A signal ignored by whoever started us (nohup, a background job) stays ignored, and one
// that the process handles itself (a test harness's timer) stays with its handler.
void catch_unless_taken(int signal_number, const struct sigaction& action) {
  struct sigaction before;
  if (sigaction(signal_number, &action, &before) != 0) return;
  if ((before.sa_flags & SA_SIGINFO) != 0 || before.sa_handler != SIG_DFL) sigaction(signal_number, &before, nullptr);
}

void catch_interruptions() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = on_interruption;
  sigemptyset(&action.sa_mask);
  add_ending_signals(action.sa_mask);
  for (int signal_number : ENDING_SIGNALS) catch_unless_taken(signal_number, action);
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; signal_number++)
    catch_unless_taken(signal_number, action);
  stack_t stack = {};
  stack.ss_sp = fault_stack;
  stack.ss_size = sizeof fault_stack;
  sigaltstack(&stack, nullptr);
  action.sa_handler = on_fault;
  action.sa_flags = SA_ONSTACK;
  for (int signal_number : FAULT_SIGNALS) catch_unless_taken(signal_number, action);
}

// The mask to restore after a hold. (Plain calls, not an object's lifetime: a destructor
// would bring in the C++ run-time's unwinding, and its loading would cost every run more
// than the work of a small file.)
sigset_t before_hold;

// ---- The fresh output's space, reserved ahead of its writes ----

// A file that grows by one write after another gets its blocks a write at a time, and the
// file system's allocator costs more than the copying. Reserving them in steps ahead (the
// size kept, so that a reader sees only what is written) takes a sixth off a 256 MiB pass
// on ext4. The step grows with the output, so that a small one never holds much.
constexpr off_t FIRST_RESERVATION = off_t{1} << 20;
constexpr off_t LARGEST_RESERVATION = off_t{64} << 20;

struct Reservation {
  int file = NO_FILE;  // the fresh output, which write_bytes knows it by
  bool reserving;      // until the system first refuses a reservation
  bool reserved;       // some was asked for: the close gives back what is past the end
  off_t written;       // the file's length so far
  off_t reserved_end;
};
Reservation reservation;

// Before a write of `size` bytes that would pass the reserved end: reserves the next step
// from there. A refusal (a full disk, a file system without it, anything) only ends the
// reservations: the write itself says whether the data fits.
void reserve_ahead(uint32_t size) {
  off_t end = reservation.written + static_cast<off_t>(size);
  if (end <= reservation.reserved_end) return;
  off_t step = reservation.written;
  if (step < FIRST_RESERVATION) step = FIRST_RESERVATION;
  if (step > LARGEST_RESERVATION) step = LARGEST_RESERVATION;
  if (reservation.reserved_end + step < end) step = end - reservation.reserved_end;
  reservation.reserved = true;
  if (fallocate(reservation.file, FALLOC_FL_KEEP_SIZE, reservation.reserved_end, step) != 0) {
    reservation.reserving = false;
    return;
  }
  reservation.reserved_end += step;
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
  bool to_output = file == reservation.file && file != NO_FILE;
  while (size > 0) {
    if (to_output && reservation.reserving) reserve_ahead(size);
    ssize_t count = write(file, data, size);
    if (count < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (count == 0) return false;
    if (to_output) reservation.written += count;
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

namespace platform::save_system {

// Except on tmpfs: it reserves by allocating the pages themselves, which only costs.
void reserve_ahead_of_writes(int file) {
  struct statfs system;
  reservation = Reservation{};
  reservation.file = file;
  reservation.reserving = fstatfs(file, &system) == 0 && system.f_type != TMPFS_MAGIC;
}

// Also what a refused reservation may have taken of its step, so that the file holds no
// block beyond its size.
void give_back_reservation(int file) {
  if (reservation.reserved && file == reservation.file && ftruncate(file, reservation.written) != 0) {
    // The content is whole either way: a failure only leaves the space taken.
  }
  reservation = Reservation{};
}

void hold_interruptions() {
  sigset_t held;
  sigemptyset(&held);
  add_ending_signals(held);
  sigprocmask(SIG_BLOCK, &held, &before_hold);
}

void release_interruptions() { sigprocmask(SIG_SETMASK, &before_hold, nullptr); }

void arm_output_guard(const char* name, const char* written, int file, bool fresh) {
  if (guard_state != WAITING || std::strcmp(name, guard.name) != 0) return;
  struct stat opened, found;
  if (fstat(file, &opened) != 0 || !plain_file_behind(written, guard.path, found)) return;
  if (found.st_dev != opened.st_dev || found.st_ino != opened.st_ino) return;
  guard.device = found.st_dev;
  guard.inode = found.st_ino;
  guard.fresh = fresh;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  guard_state = ARMED;
}

void disarm_output_guard() { guard_state = NOT_GUARDED; }

}  // namespace platform::save_system
