// Byte files over DOS handles (int 21h). DOS reads and writes at most 65535 bytes a call,
// so longer requests go in chunks; a write that moves fewer bytes than asked, with no
// error, means the disk is full.
#include "platform/files.h"

#include "dos_files.h"
#include "interrupt.h"

namespace platform {

namespace {

constexpr uint32_t MAX_CHUNK = 0xFFFF;
constexpr int TRUENAME_SIZE = 128;

bool same_text(const char* a, const char* b) {
  while (*a != 0 && *a == *b) {
    a++;
    b++;
  }
  return *a == *b;
}

// DOS's own full spelling of a name: drive, root, no "." or "..", upper case.
bool true_name(const char* name, char* full) {
  Registers r{};
  r.ax = 0x6000;
  r.si = dos::offset_of(name);
  r.di = dos::offset_of(full);
  return dos::dos_call(r);
}

}  // namespace

bool seek_file(int file, uint16_t from, uint32_t& position) {
  Registers r{};
  r.ax = from;
  r.bx = static_cast<uint16_t>(file);
  if (!dos::dos_call(r)) return false;
  position = (static_cast<uint32_t>(r.dx) << 16) | r.ax;
  return true;
}

int open_for_reading(const char* name) {
  Registers r{};
  r.ax = 0x3D00;  // open, read access
  r.dx = dos::offset_of(name);
  if (!dos::dos_call(r)) return NO_FILE;
  return r.ax;
}

int open_for_writing(const char* name) {
  Registers r{};
  r.ax = 0x3C00;  // create or truncate, normal attributes; a directory's name fails
  r.cx = 0;
  r.dx = dos::offset_of(name);
  if (!dos::dos_call(r)) return NO_FILE;
  return r.ax;
}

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
  Registers r{};
  r.ax = 0x3E00;
  r.bx = static_cast<uint16_t>(file);
  return dos::dos_call(r);
}

bool remove_file(const char* name) {
  Registers r{};
  r.ax = 0x4100;
  r.dx = dos::offset_of(name);
  return dos::dos_call(r);
}

bool same_file(const char* first, const char* second) {
  static char first_full[TRUENAME_SIZE];
  static char second_full[TRUENAME_SIZE];
  if (attributes_of(first) == NO_ATTRIBUTES || attributes_of(second) == NO_ATTRIBUTES) return false;
  if (!true_name(first, first_full) || !true_name(second, second_full)) return false;
  return same_text(first_full, second_full);
}

// DOS has no links to follow or replace, and no reader sees a file while we write it.
bool replace_file(const char* name, const uint8_t* data, uint32_t size) {
  int file = open_for_writing(name);
  if (file == NO_FILE) return false;
  bool written = write_bytes(file, data, size);
  return close_file(file) && written;
}

// No reader sees a file while we write it, so the output is written in place.
int open_output(const char* name) { return open_for_writing(name); }

bool close_output(int file, const char* name, bool complete) {
  bool placed = close_file(file) && complete;
  if (!placed) remove_file(name);
  return placed;
}

// The host's interrupting signals have no counterpart here: a Ctrl+Break ends the program
// as DOS itself decides.
void guard_output(const char*) {}
void end_output_guard() {}

}  // namespace platform
