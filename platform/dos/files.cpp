// Byte files over DOS handles (int 21h). DOS reads and writes at most 65535 bytes a call,
// so longer requests go in chunks; a write that moves fewer bytes than asked, with no
// error, means the disk is full.
#include "platform/files.h"

#include <cstddef>

#include "common/text.h"
#include "dos_files.h"
#include "interrupt.h"

namespace platform {

namespace {

constexpr uint32_t MAX_CHUNK = 0xFFFF;

// DOS's own full spelling of a name: drive, root, no "." or "..", upper case.
bool true_name(const char* name, char* full) {
  Registers r{};
  r.ax = 0x6000;
  r.si = dos::offset_of(name);
  r.di = dos::offset_of(full);
  return dos::dos_call(r);
}

// Where the output of a batch run goes until it is complete (open_output).
char fresh_output[NAME_SIZE];
bool output_in_place;

// Whether `name` is a device, as the handle that opening it for reading gives tells.
bool names_device(const char* name) {
  int file = open_for_reading(name);
  if (file == NO_FILE) return false;
  bool device = is_device(file);
  close_file(file);
  return device;
}

}  // namespace

bool name_call(Registers& r, uint16_t function, const char* name) {
  r = Registers{};
  r.ax = function;
  r.dx = dos::offset_of(name);
  return dos::dos_call(r);
}

bool handle_call(Registers& r, uint16_t function, int file) {
  r = Registers{};
  r.ax = function;
  r.bx = static_cast<uint16_t>(file);
  return dos::dos_call(r);
}

bool is_device(int file) {
  Registers r;
  return handle_call(r, 0x4400, file) && (r.dx & 0x80) != 0;
}

bool name_beside(const char* name, const char* base, char digit, char* target) {
  size_t folder = 0;
  for (size_t i = 0; name[i] != 0; i++) {
    if (name[i] == '\\' || name[i] == '/' || name[i] == ':') folder = i + 1;
  }
  size_t length = text_length(base);
  if (folder + length + 1 > NAME_SIZE) return false;
  bytes_copy(target, name, folder);
  // The base's NUL comes along.
  for (size_t i = 0; i <= length; i++) target[folder + i] = base[i] == '#' ? digit : base[i];
  return true;
}

int create_new(const char* name, uint16_t& error) {
  Registers r;
  if (name_call(r, 0x5B00, name)) return r.ax;
  error = r.ax;
  return NO_FILE;
}

int create_beside(const char* name, const char* base, char* fresh, uint16_t& error) {
  error = 0;
  for (char digit = '0'; digit <= '9'; digit++) {
    if (!name_beside(name, base, digit, fresh)) return NO_FILE;
    int file = create_new(fresh, error);
    if (file != NO_FILE || error != FILE_EXISTS) return file;
  }
  return NO_FILE;
}

bool rename_file(const char* from, const char* to) {
  Registers r{};
  r.ax = 0x5600;
  r.dx = dos::offset_of(from);
  r.di = dos::offset_of(to);  // ES:DI, and ES is our segment
  return dos::dos_call(r);
}

bool seek_file(int file, uint16_t from, uint32_t& position) {
  Registers r;
  if (!handle_call(r, from, file)) return false;
  position = (static_cast<uint32_t>(r.dx) << 16) | r.ax;
  return true;
}

int open_call(uint16_t function, const char* name) {
  Registers r;
  return name_call(r, function, name) ? r.ax : NO_FILE;
}

int open_for_reading(const char* name) { return open_call(0x3D00, name); }  // open, read access

// Create or truncate, normal attributes; a directory's name fails.
int open_for_writing(const char* name) { return open_call(0x3C00, name); }

int32_t read_bytes(int file, uint8_t* buffer, uint32_t size) {
  uint32_t total = 0;
  while (total < size) {
    uint32_t chunk = size - total > MAX_CHUNK ? MAX_CHUNK : size - total;
    Registers r{};
    r.ax = 0x3F00;
    r.bx = static_cast<uint16_t>(file);
    r.cx = static_cast<uint16_t>(chunk);
    r.dx = dos::offset_of(buffer + total);
    if (!dos::dos_call(r)) return -1;
    total += r.ax;
    if (r.ax < chunk) break;  // the end of the file
  }
  return static_cast<int32_t>(total);
}

bool write_bytes(int file, const uint8_t* data, uint32_t size) {
  // A write of 0 bytes would cut the file at its position, so it is never sent.
  while (size > 0) {
    uint16_t chunk = static_cast<uint16_t>(size > MAX_CHUNK ? MAX_CHUNK : size);
    Registers r{};
    r.ax = 0x4000;
    r.bx = static_cast<uint16_t>(file);
    r.cx = chunk;
    r.dx = dos::offset_of(data);
    if (!dos::dos_call(r) || r.ax < chunk) return false;
    data += chunk;
    size -= chunk;
  }
  return true;
}

bool close_file(int file) {
  Registers r;
  return handle_call(r, 0x3E00, file);
}

bool remove_file(const char* name) {
  Registers r;
  return name_call(r, 0x4100, name);
}

bool same_file(const char* first, const char* second) {
  static char first_full[NAME_SIZE];
  static char second_full[NAME_SIZE];
  if (attributes_of(first) == NO_ATTRIBUTES || attributes_of(second) == NO_ATTRIBUTES) return false;
  if (!true_name(first, first_full) || !true_name(second, second_full)) return false;
  return text_equal(first_full, second_full);
}

// DOS has no links to follow or replace, and no reader sees a file while we write it.
bool replace_file(const char* name, const uint8_t* data, uint32_t size) {
  int file = open_for_writing(name);
  if (file == NO_FILE) return false;
  bool written = write_bytes(file, data, size);
  return close_file(file) && written;
}

// The output is written to a fresh file in its folder and takes the name only once the
// pass is complete: where DOS cannot tell that the output names the input (two drives
// mounted on one folder), the input is read whole before anything replaces it. A device
// takes the output as it comes, and so does an output whose folder refuses a new file.
int open_output(const char* name) {
  uint16_t error;
  int file = names_device(name) ? NO_FILE : create_beside(name, "ZTNEW#.$$$", fresh_output, error);
  output_in_place = file == NO_FILE;
  return output_in_place ? open_for_writing(name) : file;
}

bool close_output(int file, const char* name, bool complete) {
  bool placed = close_file(file) && complete;
  if (output_in_place) {
    if (!placed) remove_file(name);
    return placed;
  }
  // DOS renames only onto a free name. Once the old output is gone the fresh file is the
  // only copy of the result, so it stays even if it cannot take the name.
  if (placed && (remove_file(name) || attributes_of(name) == NO_ATTRIBUTES)) return rename_file(fresh_output, name);
  remove_file(fresh_output);
  return false;
}

// The host's interrupting signals have no counterpart here: a Ctrl+Break ends the program
// as DOS itself decides.
void guard_output(const char*) {}
void end_output_guard() {}

}  // namespace platform
