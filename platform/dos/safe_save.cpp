// Replacing a file whole on DOS. The new text goes to a fresh file in the old one's folder.
// DOS cannot rename onto an existing name, so the old file is renamed aside, the new one
// renamed in, and only then the old one deleted; if the new one cannot take the name, the
// old one gets it back. DOS has no links, so there is no in-place case for them.
#include "platform/safe_save.h"

#include <cstddef>

#include "interrupt.h"
#include "platform/files.h"

namespace platform {

namespace {

constexpr int NAME_SIZE = 128;
constexpr uint16_t READ_ONLY = 0x01;
constexpr uint16_t DIRECTORY = 0x10;
constexpr uint16_t KEPT_ATTRIBUTES = 0x06;  // hidden and system
constexpr uint16_t ACCESS_DENIED = 5;
constexpr uint16_t FILE_EXISTS = 80;

struct Save {
  bool in_place;
  bool replaces;        // an old file of the name exists
  uint16_t attributes;  // of the old file
  const char* name;
  char fresh[NAME_SIZE];  // the new text, until it takes the name
  char aside[NAME_SIZE];  // the old file, while the new one is renamed in
};
Save save;

bool get_attributes(const char* name, uint16_t& attributes) {
  dos::CallRegisters r{};
  r.ax = 0x4300;
  r.dx = dos::offset_of(name);
  if (!dos::dos_call(r)) return false;
  attributes = r.cx;
  return true;
}

void set_attributes(const char* name, uint16_t attributes) {
  dos::CallRegisters r{};
  r.ax = 0x4301;
  r.cx = attributes;
  r.dx = dos::offset_of(name);
  dos::dos_call(r);
}

bool rename_file(const char* from, const char* to) {
  dos::CallRegisters r{};
  r.ax = 0x5600;
  r.dx = dos::offset_of(from);
  r.di = dos::offset_of(to);  // ES:DI, and ES is our segment
  return dos::dos_call(r);
}

// Creates a file only where none exists (function 5Bh); NO_FILE and DOS's error code
// otherwise.
int create_new(const char* name, uint16_t& error) {
  dos::CallRegisters r{};
  r.ax = 0x5B00;
  r.cx = 0;
  r.dx = dos::offset_of(name);
  if (!dos::dos_call(r)) {
    error = r.ax;
    return NO_FILE;
  }
  return r.ax;
}

// `target` = the folder part of `name` (drive and path) followed by `base`, with `digit`
// put in place of its '#'. False when the result would not fit.
bool name_beside(const char* name, const char* base, char digit, char* target) {
  size_t folder = 0;
  for (size_t i = 0; name[i] != 0; i++) {
    if (name[i] == '\\' || name[i] == '/' || name[i] == ':') folder = i + 1;
  }
  size_t length = 0;
  while (base[length] != 0) length++;
  if (folder + length + 1 > NAME_SIZE) return false;
  for (size_t i = 0; i < folder; i++) target[i] = name[i];
  // The base's NUL comes along.
  for (size_t i = 0; i <= length; i++) target[folder + i] = base[i] == '#' ? digit : base[i];
  return true;
}

int create_fresh(const char* name, uint16_t& error) {
  error = 0;
  for (char digit = '0'; digit <= '9'; digit++) {
    if (!name_beside(name, "VKNEW#.$$$", digit, save.fresh)) return NO_FILE;
    int file = create_new(save.fresh, error);
    if (file != NO_FILE || error != FILE_EXISTS) return file;
  }
  return NO_FILE;
}

bool rename_aside(const char* name) {
  for (char digit = '0'; digit <= '9'; digit++) {
    if (!name_beside(name, "VKOLD#.$$$", digit, save.aside)) return false;
    if (rename_file(name, save.aside)) return true;
  }
  return false;
}

// The fresh file takes the name; the old one is deleted only once it has.
bool put_in_place() {
  if (!save.replaces) return rename_file(save.fresh, save.name);
  if (!rename_aside(save.name)) return false;
  if (!rename_file(save.fresh, save.name)) {
    rename_file(save.aside, save.name);
    return false;
  }
  remove_file(save.aside);
  if (save.attributes & KEPT_ATTRIBUTES) set_attributes(save.name, save.attributes & KEPT_ATTRIBUTES);
  return true;
}

}  // namespace

int begin_save(const char* name, uint32_t) {
  save = Save{};
  save.name = name;
  save.replaces = get_attributes(name, save.attributes);
  if (save.replaces) {
    // A read-only file is refused, as its plain opening for writing would be.
    if (save.attributes & (READ_ONLY | DIRECTORY)) return NO_FILE;
  }
  uint16_t error;
  int file = create_fresh(name, error);
  if (file != NO_FILE) return file;
  // Only a refused folder (access denied, as a read-only network folder gives) sends the
  // text to the old file; a full disk would leave it cut off.
  if (error != ACCESS_DENIED) return NO_FILE;
  save.in_place = true;
  return open_for_writing(name);
}

SaveEnd end_save(int file, bool written) {
  bool closed = close_file(file);
  if (save.in_place) return closed && written ? SAVE_PLACED : SAVE_FAILED;
  bool placed = closed && written && put_in_place();
  if (!placed) remove_file(save.fresh);
  return placed ? SAVE_PLACED : SAVE_FAILED;
}

bool can_create_new_file(const char* name) {
  uint16_t error;
  int file = create_new(name, error);
  if (file == NO_FILE) return false;
  close_file(file);
  return remove_file(name);
}

}  // namespace platform
