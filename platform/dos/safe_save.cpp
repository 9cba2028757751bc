// Replacing a file whole on DOS. The new text goes to a fresh file in the old one's folder.
// DOS cannot rename onto an existing name, so the old file is renamed aside, the new one
// renamed in, and only then the old one deleted; if the new one cannot take the name, the
// old one gets it back, and if even that fails both stay (VKOLDn.$$$ and VKNEWn.$$$), so
// that no text is lost. DOS has no links, so there is no in-place case for them.
#include "platform/safe_save.h"

#include <cstddef>

#include "dos_files.h"
#include "interrupt.h"
#include "platform/files.h"

namespace platform {

namespace {

constexpr int NAME_SIZE = 128;
constexpr uint16_t KEPT_ATTRIBUTES = 0x06;  // hidden and system
constexpr uint16_t ACCESS_DENIED = 5;
constexpr uint16_t FILE_EXISTS = 80;
constexpr uint16_t NO_DRIVE = 0xFFFF;

struct Save {
  bool in_place;
  bool replaces;        // an old file of the name exists
  uint16_t attributes;  // of the old file
  const char* name;
  char fresh[NAME_SIZE];  // the new text, until it takes the name
  char aside[NAME_SIZE];  // the old file, while the new one is renamed in
};
Save save;

void set_attributes(const char* name, uint16_t attributes) {
  Registers r{};
  r.ax = 0x4301;
  r.cx = attributes;
  r.dx = dos::offset_of(name);
  dos::dos_call(r);
}

bool rename_file(const char* from, const char* to) {
  Registers r{};
  r.ax = 0x5600;
  r.dx = dos::offset_of(from);
  r.di = dos::offset_of(to);  // ES:DI, and ES is our segment
  return dos::dos_call(r);
}

// Creates a file only where none exists (function 5Bh); NO_FILE and DOS's error code
// otherwise.
int create_new(const char* name, uint16_t& error) {
  Registers r{};
  r.ax = 0x5B00;
  r.cx = 0;
  r.dx = dos::offset_of(name);
  if (!dos::dos_call(r)) {
    error = r.ax;
    return NO_FILE;
  }
  return r.ax;
}

// Opens an existing file for reading and writing, nothing cut (function 3D02h). DOS
// refuses a file that may not be written: read-only, or on a share that forbids it.
int open_for_update(const char* name) {
  Registers r{};
  r.ax = 0x3D02;
  r.dx = dos::offset_of(name);
  if (!dos::dos_call(r)) return NO_FILE;
  return r.ax;
}

// A write of no bytes cuts the file at its position.
bool cut_here(int file) {
  Registers r{};
  r.ax = 0x4000;
  r.bx = static_cast<uint16_t>(file);
  return dos::dos_call(r);
}

// Whether `length` bytes fit on the drive of `name` where a file of `old_length` bytes
// stands: in its clusters and the drive's free ones (function 36h).
bool fits_on_drive(const char* name, uint32_t old_length, uint32_t length) {
  Registers r{};
  r.ax = 0x3600;
  // 0 is the current drive, 1 is A:.
  if (name[0] != 0 && name[1] == ':') r.dx = static_cast<uint16_t>((name[0] | 0x20) - 'a' + 1);
  dos::dos_call(r);
  if (r.ax == NO_DRIVE) return false;
  uint32_t cluster = static_cast<uint32_t>(r.ax) * r.cx;  // sectors per cluster, bytes per sector
  if (cluster == 0) return false;
  uint32_t needed = length / cluster + (length % cluster != 0);
  uint32_t held = old_length / cluster + (old_length % cluster != 0);
  return needed <= held + r.bx;  // BX: the free clusters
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

enum Placing { PLACED, NOT_PLACED, BOTH_KEPT };

// The fresh file takes the name; the old one is deleted only once it has. When neither
// can have the name, both stay under their own names.
Placing put_in_place() {
  if (!save.replaces) return rename_file(save.fresh, save.name) ? PLACED : NOT_PLACED;
  if (!rename_aside(save.name)) return NOT_PLACED;
  if (!rename_file(save.fresh, save.name)) return rename_file(save.aside, save.name) ? NOT_PLACED : BOTH_KEPT;
  remove_file(save.aside);
  if (save.attributes & KEPT_ATTRIBUTES) set_attributes(save.name, save.attributes & KEPT_ATTRIBUTES);
  return PLACED;
}

// The text goes into the old file itself (or a file made under the name), but only once
// the drive has room for it: a full disk must not leave the old file cut off. The old
// file is written over from its start and cut to the new length at the end.
int open_in_place(const char* name, int old_file, uint32_t length) {
  save.in_place = true;
  if (old_file == NO_FILE) return fits_on_drive(name, 0, length) ? open_for_writing(name) : NO_FILE;
  uint32_t old_length, start;
  if (seek_file(old_file, SEEK_FROM_END, old_length) && fits_on_drive(name, old_length, length) &&
      seek_file(old_file, SEEK_FROM_START, start))
    return old_file;
  close_file(old_file);
  return NO_FILE;
}

}  // namespace

int begin_save(const char* name, uint32_t size) {
  save = Save{};
  save.name = name;
  int32_t attributes = attributes_of(name);
  save.replaces = attributes != NO_ATTRIBUTES;
  int old_file = NO_FILE;
  if (save.replaces) {
    save.attributes = static_cast<uint16_t>(attributes);
    // A read-only file is refused, as its plain opening for writing would be; so is one
    // that DOS (a network share, an emulator's host file) does not let us write.
    if (save.attributes & (ATTRIBUTE_READ_ONLY | ATTRIBUTE_DIRECTORY)) return NO_FILE;
    old_file = open_for_update(name);
    if (old_file == NO_FILE) return NO_FILE;
  }
  uint16_t error;
  int file = create_fresh(name, error);
  // Only a refused folder (access denied: a full root folder, a read-only network folder)
  // sends the text to the old file; a full disk would leave it cut off.
  if (file == NO_FILE && error == ACCESS_DENIED) return open_in_place(name, old_file, size);
  if (old_file != NO_FILE) close_file(old_file);
  return file;
}

SaveEnd end_save(int file, bool written) {
  if (save.in_place) {
    bool cut = written && cut_here(file);
    return close_file(file) && cut ? SAVE_PLACED : SAVE_FAILED;
  }
  bool closed = close_file(file);
  Placing placing = closed && written ? put_in_place() : NOT_PLACED;
  if (placing == NOT_PLACED) remove_file(save.fresh);
  return placing == PLACED ? SAVE_PLACED : SAVE_FAILED;
}

// DOS writes a file in place only where it cannot make a fresh one, and has no other
// program saving it meanwhile.
bool save_gave_way() { return false; }

bool can_create_new_file(const char* name) {
  uint16_t error;
  int file = create_new(name, error);
  if (file == NO_FILE) return false;
  close_file(file);
  return remove_file(name);
}

}  // namespace platform
