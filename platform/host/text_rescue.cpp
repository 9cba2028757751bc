// Keeping the text through a hangup. Everything the rescue needs (the text as loaded, the
// names to try, the room for the file's bytes) is made when the text is named, so that the
// rescue itself only compares, formats into that room, and opens, writes, syncs, closes and
// removes files.
#include "text_rescue.h"

#include "console_out_hook.h"
#include "platform/console_out.h"
#include "platform/text_rescue.h"
#include "shown_name.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr int LAST_NUMBER = 99;  // NAME.save, NAME.save.1 ... NAME.save.99
constexpr size_t LONGEST_SUFFIX = 8;  // ".save.99"
constexpr size_t NAME_ROOM = PATH_MAX + 16;

struct Kept {
  bool named = false;
  const char* lines = nullptr;
  size_t line_size = 0;
  int16_t max_lines = 0;
  const int16_t* line_count = nullptr;
  int16_t loaded_count = 0;
  platform::LineBytes line_bytes = nullptr;
  std::vector<char> loaded;    // the slots as loaded
  std::vector<uint8_t> bytes;  // room for the text as a save writes it
  std::string file_name;       // NAME as given
  // Where a rescue file may go, in order, each as a folder and the file's last part:
  // beside the file, then in the fallback folders.
  std::vector<std::string> bases;
};
Kept kept;

// The rescue file that an earlier run left, found at the start.
struct Found {
  char name[NAME_ROOM];
  // Which file it is: the identity, and the change time, as the number of a file removed
  // may be given to the next one made.
  dev_t device;
  ino_t inode;
  struct timespec changed;
  bool taken;  // its text is the one edited
};
Found found;

bool signals_guarded = false;
sigset_t guarded;

// The save under way and what failed saves left, read by a signal handler.
volatile sig_atomic_t saving = 0;
volatile sig_atomic_t file_damaged = 0;  // a write into the file failed, or may be under way
char temporary_name[NAME_ROOM];          // an unfinished fresh file
char kept_copy[NAME_ROOM];               // a complete fresh file, left by a copy that failed
volatile sig_atomic_t have_kept_copy = 0;  // kept_copy holds its whole name
char candidate[NAME_ROOM];

// The safe save removes the copy itself once it is no longer needed.
void forget_kept_copy() { have_kept_copy = 0; }

void copy_name(char* target, const char* name) {
  target[0] = 0;
  if (name != nullptr && std::strlen(name) < NAME_ROOM) std::strcpy(target, name);
}

// The length of a slot's line: up to its NUL, never past the slot.
size_t line_length(const char* slot) {
  size_t length = 0;
  while (length < kept.line_size && slot[length] != 0) length++;
  return length;
}

int16_t current_count() {
  int16_t count = *kept.line_count;
  if (count < 0) return 0;
  return count > kept.max_lines ? kept.max_lines : count;
}

bool text_changed() {
  int16_t count = current_count();
  if (count != kept.loaded_count) return true;
  for (int16_t index = 0; index < count; index++) {
    const char* now = kept.lines + index * kept.line_size;
    const char* then = kept.loaded.data() + index * kept.line_size;
    size_t length = line_length(now);
    if (length != line_length(then) || std::memcmp(now, then, length) != 0) return true;
  }
  return false;
}

// The text as a save writes it, by the save's own rule.
size_t format_text() {
  size_t used = 0;
  uint8_t last = 0;
  int16_t count = current_count();
  for (int16_t index = 0; index < count; index++) {
    used += kept.line_bytes(kept.lines + index * kept.line_size, kept.bytes.data() + used, last);
  }
  return used;
}

void append(char* buffer, size_t size, size_t& used, const char* text) {
  while (*text != 0 && used + 1 < size) buffer[used++] = *text++;
  buffer[used] = 0;
}

// A name in the user's line, control bytes shown as '?'.
void append_name(char* buffer, size_t size, size_t& used, const char* name) {
  if (used + 1 < size) used += platform::copy_shown_name(buffer + used, name, size - used);
}

void append_number(char* buffer, size_t size, size_t& used, int number) {
  char digits[12];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number > 0);
  char text[13];
  for (int at = 0; at < count; at++) text[at] = digits[count - 1 - at];
  text[count] = 0;
  append(buffer, size, used, text);
}

enum class Outcome { WRITTEN, NAME_TAKEN, FAILED };

bool write_all(int file, const uint8_t* bytes, size_t size) {
  while (size > 0) {
    ssize_t written = write(file, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

Outcome write_rescue_file(const char* name, size_t size) {
  int file = open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (file < 0) return errno == EEXIST ? Outcome::NAME_TAKEN : Outcome::FAILED;
  // The umask may only take bits away; the mode is set outright all the same.
  bool done = fchmod(file, 0600) == 0 && write_all(file, kept.bytes.data(), size) && fsync(file) == 0;
  if (close(file) != 0) done = false;
  if (done) return Outcome::WRITTEN;
  unlink(name);
  return Outcome::FAILED;
}

// base.save for number 0, else base.save.number, into `name` (NAME_ROOM bytes).
void put_rescue_name(char* name, const std::string& base, int number) {
  size_t used = 0;
  append(name, NAME_ROOM, used, base.c_str());
  append(name, NAME_ROOM, used, ".save");
  if (number > 0) {
    append(name, NAME_ROOM, used, ".");
    append_number(name, NAME_ROOM, used, number);
  }
}

// The first free name of base.save, base.save.1 ... in `candidate`; false when the folder
// cannot take the file or every name is taken.
bool write_at_base(const std::string& base, size_t size) {
  for (int number = 0; number <= LAST_NUMBER; number++) {
    put_rescue_name(candidate, base, number);
    Outcome outcome = write_rescue_file(candidate, size);
    if (outcome == Outcome::WRITTEN) return true;
    if (outcome == Outcome::FAILED) return false;
  }
  return false;
}

const char* last_part_of(const char* name) {
  const char* slash = std::strrchr(name, '/');
  return slash == nullptr ? name : slash + 1;
}

// The file's last part, cut so that it and the longest suffix make a legal name; never in
// the middle of a UTF-8 character.
std::string fitting_last_part(const char* name) {
  std::string part = last_part_of(name);
  if (part.size() + LONGEST_SUFFIX <= NAME_MAX) return part;
  size_t length = NAME_MAX - LONGEST_SUFFIX;
  while (length > 0 && (static_cast<unsigned char>(part[length]) & 0xC0) == 0x80) length--;
  return part.substr(0, length);
}

// `folder` "" stands for the current folder, as a name without one gives it.
void add_base(std::vector<std::string>& bases, const std::string& folder, const std::string& last_part) {
  if (last_part.empty()) return;
  std::string base = folder;
  if (!base.empty() && base.back() != '/') base += '/';
  base += last_part;
  if (base.size() + LONGEST_SUFFIX >= NAME_ROOM) return;
  for (const std::string& other : bases) {
    if (other == base) return;
  }
  bases.push_back(base);
}

void add_folder_from(std::vector<std::string>& bases, const char* variable, const std::string& last_part) {
  const char* folder = std::getenv(variable);
  // Unset or empty: no folder to try.
  if (folder != nullptr && folder[0] != 0) add_base(bases, folder, last_part);
}

// Where the rescue files of `name` go, in order: beside the file, then the later folders.
std::vector<std::string> rescue_places(const char* name) {
  std::vector<std::string> bases;
  std::string last_part = fitting_last_part(name);
  const char* own_last_part = last_part_of(name);
  std::string folder(name, static_cast<size_t>(own_last_part - name));
  add_base(bases, folder, last_part);
  add_folder_from(bases, "HOME", last_part);
  if (const struct passwd* entry = getpwuid(getuid())) {
    if (entry->pw_dir != nullptr && entry->pw_dir[0] != 0) add_base(bases, entry->pw_dir, last_part);
  }
  add_folder_from(bases, "TMPDIR", last_part);
  add_base(bases, "/tmp", last_part);
  return bases;
}

// Writes the text to the first place that takes it and puts the user's line in `message`.
void write_rescue(char* message, size_t size) {
  size_t bytes = format_text();
  bool written = false;
  for (const std::string& base : kept.bases) {
    written = write_at_base(base, bytes);
    if (written) break;
  }
  // The text is safe: the copy a failed save kept is not needed any more.
  if (written && have_kept_copy) {
    have_kept_copy = 0;
    unlink(kept_copy);
  }
  size_t used = 0;
  append(message, size, used, program_invocation_short_name);
  if (written) {
    append(message, size, used, ": ended before saving; the text is in ");
    append_name(message, size, used, candidate);
  } else {
    append(message, size, used, ": ended before saving; the text could not be written to ");
    append_name(message, size, used, kept.file_name.c_str());
    append(message, size, used, ".save, the home folder or the temporary folder");
    if (have_kept_copy) {
      append(message, size, used, "; the text of the last save is in ");
      append_name(message, size, used, kept_copy);
    }
  }
  // The line end must fit, whatever the names' length.
  if (used + 2 > size) used = size - 2;
  message[used++] = '\n';
  message[used] = 0;
}

// A rescue file is one this program wrote: a plain file (a link is not followed) of mode
// 0600 that the user owns; in a folder others write in, another user's file of that name
// is theirs.
bool is_own_rescue(const char* name, struct stat& info) {
  return lstat(name, &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 07777) == 0600 &&
         info.st_uid == geteuid();
}

bool newer(const struct stat& first, const struct stat& second) {
  if (first.st_mtim.tv_sec != second.st_mtim.tv_sec) return first.st_mtim.tv_sec > second.st_mtim.tv_sec;
  return first.st_mtim.tv_nsec > second.st_mtim.tv_nsec;
}

// The file still holds text to give: it opens, is the file found, and holds a byte.
bool readable_rescue(const char* name, const struct stat& found_info) {
  int file = open(name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (file < 0) return false;
  struct stat info;
  char byte;
  bool readable = fstat(file, &info) == 0 && info.st_dev == found_info.st_dev && info.st_ino == found_info.st_ino &&
                  read(file, &byte, 1) == 1;
  close(file);
  return readable;
}

// The line that tells of the rescue found: which file, when written, how many there are.
void tell_rescue_found(const char* file_name, const struct stat& info, int count) {
  char written[64];
  struct tm local;
  localtime_r(&info.st_mtim.tv_sec, &local);
  std::strftime(written, sizeof written, "%Y-%m-%d %H:%M:%S", &local);
  if (count == 1) {
    platform::write_console("Rescued text of ");
    platform::write_console_name(file_name);
    platform::write_console(" is in ");
  } else {
    platform::write_console((std::to_string(count) + " rescued texts of ").c_str());
    platform::write_console_name(file_name);
    platform::write_console(" are kept; the newest is in ");
  }
  platform::write_console_name(found.name);
  platform::write_console((std::string(", written ") + written + ".\n").c_str());
}

}  // namespace

namespace platform {

const char* find_rescued_text(const char* file_name, bool& readable) {
  found.taken = false;
  readable = false;
  int count = 0;
  struct stat newest = {};
  char name[NAME_ROOM];
  for (const std::string& base : rescue_places(file_name)) {
    for (int number = 0; number <= LAST_NUMBER; number++) {
      put_rescue_name(name, base, number);
      struct stat info;
      if (!is_own_rescue(name, info)) continue;
      count++;
      if (count > 1 && !newer(info, newest)) continue;
      newest = info;
      std::strcpy(found.name, name);
    }
  }
  if (count == 0) return nullptr;
  found.device = newest.st_dev;
  found.inode = newest.st_ino;
  found.changed = newest.st_ctim;
  tell_rescue_found(file_name, newest, count);
  readable = readable_rescue(found.name, newest);
  return found.name;
}

void take_rescued_text() { found.taken = true; }

void rescued_text_saved() {
  if (!found.taken) return;
  found.taken = false;
  // Only the file the text came from: the name may have been given to another since.
  struct stat info;
  if (is_own_rescue(found.name, info) && info.st_dev == found.device && info.st_ino == found.inode &&
      info.st_ctim.tv_sec == found.changed.tv_sec && info.st_ctim.tv_nsec == found.changed.tv_nsec)
    unlink(found.name);
}

void keep_text_safe(const char* file_name, const char* lines, int16_t line_size, int16_t max_lines,
                    const int16_t* line_count, LineBytes line_bytes) {
  if (line_size <= 0 || max_lines <= 0 || line_bytes == nullptr) return;
  kept.lines = lines;
  kept.line_size = static_cast<size_t>(line_size);
  kept.max_lines = max_lines;
  kept.line_count = line_count;
  kept.line_bytes = line_bytes;
  size_t slots = kept.line_size * static_cast<size_t>(max_lines);
  kept.loaded.assign(lines, lines + slots);
  // Every byte a LF that becomes CR LF, and a line end after each line.
  kept.bytes.assign(2 * slots + 2 * static_cast<size_t>(max_lines), 0);
  kept.file_name = file_name;
  kept.bases = rescue_places(file_name);
  // A rescued text taken instead of the file's is not in the file yet.
  kept.loaded_count = found.taken ? -1 : current_count();
  kept.named = true;
}

void rescue_damaged_text() {
  if (!kept.named || !file_damaged) return;
  static char message[2 * NAME_ROOM + 256];
  write_rescue(message, sizeof message);
  if (before_console_output != nullptr) before_console_output();
  std::fputs(message, stderr);
}

}  // namespace platform

namespace text_rescue {

void guard_signals(const sigset_t& signals) {
  guarded = signals;
  signals_guarded = true;
}

void save_begun(const char* temporary) {
  copy_name(temporary_name, temporary);
  saving = 1;
  if (signals_guarded) sigprocmask(SIG_UNBLOCK, &guarded, nullptr);
}

void writing_into_file() { file_damaged = 1; }

void copy_begun() {
  forget_kept_copy();
  std::strcpy(kept_copy, temporary_name);
  temporary_name[0] = 0;
  have_kept_copy = 1;
  file_damaged = 1;
}

void save_ended(bool placed) {
  if (signals_guarded) sigprocmask(SIG_BLOCK, &guarded, nullptr);
  if (placed) {
    file_damaged = 0;
    forget_kept_copy();
  }
  saving = 0;
  temporary_name[0] = 0;
}

void rescue(char* message, size_t size) {
  if (size < 2) return;
  message[0] = 0;
  if (saving && temporary_name[0] != 0) unlink(temporary_name);
  if (!kept.named || (!file_damaged && !text_changed())) return;
  write_rescue(message, size);
}

}  // namespace text_rescue
