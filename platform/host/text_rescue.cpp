// Keeping the text through a hangup. Everything the rescue needs (the text as loaded, the
// names to try, the room for the file's bytes) is made when the text is named, so that the
// rescue itself only compares, formats into that room, and opens, writes, syncs, closes and
// removes files.
#include "text_rescue.h"

#include "platform/text_rescue.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int LAST_NUMBER = 99;  // NAME.save, NAME.save.1 ... NAME.save.99
constexpr size_t NAME_ROOM = 4096 + 16;

struct Kept {
  bool named = false;
  const char* lines = nullptr;
  size_t line_size = 0;
  int16_t max_lines = 0;
  const int16_t* line_count = nullptr;
  int16_t loaded_count = 0;
  std::vector<char> loaded;  // the slots as loaded
  std::vector<char> bytes;   // room for the text as a save writes it
  std::string beside;        // NAME as given
  std::string at_home;       // $HOME/ and NAME's last part; empty without a home
};
Kept kept;

bool signals_guarded = false;
sigset_t guarded;

// The save under way, read by a signal handler.
volatile sig_atomic_t saving = 0;
volatile sig_atomic_t saving_in_place = 0;
char temporary_name[NAME_ROOM];
char candidate[NAME_ROOM];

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
  // A save in place that was cut short has left the file damaged, whatever the text.
  if (saving_in_place) return true;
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

// The text as a save writes it: each line and its line end, LF going out as CR LF unless the
// byte before it was a CR.
size_t format_text() {
  size_t used = 0;
  char last = 0;
  auto put = [&used, &last](char byte) {
    if (byte == '\n' && last != '\r') kept.bytes[used++] = '\r';
    kept.bytes[used++] = byte;
    last = byte;
  };
  int16_t count = current_count();
  for (int16_t index = 0; index < count; index++) {
    const char* line = kept.lines + index * kept.line_size;
    size_t length = line_length(line);
    for (size_t at = 0; at < length; at++) put(line[at]);
    put('\n');
  }
  return used;
}

void append(char* buffer, size_t size, size_t& used, const char* text) {
  while (*text != 0 && used + 1 < size) buffer[used++] = *text++;
  buffer[used] = 0;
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

bool write_all(int file, const char* bytes, size_t size) {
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

// The first free name of base.save, base.save.1 ... in `candidate`; false when the folder
// cannot take the file or every name is taken.
bool write_beside(const std::string& base, size_t size) {
  if (base.empty() || base.size() + 16 > NAME_ROOM) return false;
  for (int number = 0; number <= LAST_NUMBER; number++) {
    size_t used = 0;
    append(candidate, sizeof candidate, used, base.c_str());
    append(candidate, sizeof candidate, used, ".save");
    if (number > 0) {
      append(candidate, sizeof candidate, used, ".");
      append_number(candidate, sizeof candidate, used, number);
    }
    Outcome outcome = write_rescue_file(candidate, size);
    if (outcome == Outcome::WRITTEN) return true;
    if (outcome == Outcome::FAILED) return false;
  }
  return false;
}

std::string home_name(const char* file_name) {
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == 0) return "";
  const char* last_part = std::strrchr(file_name, '/');
  last_part = last_part == nullptr ? file_name : last_part + 1;
  if (last_part[0] == 0) return "";
  std::string folder = home;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (folder != "/") folder += '/';
  return folder + last_part;
}

}  // namespace

namespace platform {

void keep_text_safe(const char* file_name, const char* lines, int16_t line_size, int16_t max_lines,
                    const int16_t* line_count) {
  if (line_size <= 0 || max_lines <= 0) return;
  kept.lines = lines;
  kept.line_size = static_cast<size_t>(line_size);
  kept.max_lines = max_lines;
  kept.line_count = line_count;
  size_t slots = kept.line_size * static_cast<size_t>(max_lines);
  kept.loaded.assign(lines, lines + slots);
  // Every byte a LF that becomes CR LF, and a line end after each line.
  kept.bytes.assign(2 * slots + 2 * static_cast<size_t>(max_lines), 0);
  kept.beside = file_name;
  kept.at_home = home_name(file_name);
  kept.loaded_count = current_count();
  kept.named = true;
}

}  // namespace platform

namespace text_rescue {

void guard_signals(const sigset_t& signals) {
  guarded = signals;
  signals_guarded = true;
}

void save_begun(const char* temporary) {
  temporary_name[0] = 0;
  if (temporary != nullptr && std::strlen(temporary) < sizeof temporary_name) {
    std::strcpy(temporary_name, temporary);
  }
  saving_in_place = temporary == nullptr;
  saving = 1;
  if (signals_guarded) sigprocmask(SIG_UNBLOCK, &guarded, nullptr);
}

void save_ended() {
  if (signals_guarded) sigprocmask(SIG_BLOCK, &guarded, nullptr);
  saving = 0;
  saving_in_place = 0;
  temporary_name[0] = 0;
}

void rescue(char* message, size_t size) {
  if (size < 2) return;
  message[0] = 0;
  if (saving && temporary_name[0] != 0) unlink(temporary_name);
  if (!kept.named || !text_changed()) return;
  size_t bytes = format_text();
  bool written = write_beside(kept.beside, bytes) || write_beside(kept.at_home, bytes);
  size_t used = 0;
  append(message, size, used, program_invocation_short_name);
  if (written) {
    append(message, size, used, ": ended before saving; the text is in ");
    append(message, size, used, candidate);
  } else {
    append(message, size, used, ": ended before saving; the text could not be written to ");
    append(message, size, used, kept.beside.c_str());
    append(message, size, used, ".save or to the home folder");
  }
  // The line end must fit, whatever the names' length.
  if (used + 2 > size) used = size - 2;
  message[used++] = '\n';
  message[used] = 0;
}

}  // namespace text_rescue
