// Replacing a file whole on DOS. The new text goes to a fresh file in the old one's folder.
// DOS cannot rename onto an existing name, so the old file is renamed aside, the new one
// renamed in, and only then the old one deleted; if the new one cannot take the name, the
// old one gets it back, and if even that fails both stay (VKOLDn.$$$ and VKNEWn.$$$), so
// that no text is lost. DOS has no links, so there is no in-place case for them.
#include "platform/safe_save.h"

#include "dos_files.h"
#include "interrupt.h"
#include "platform/files.h"

namespace platform {

namespace {

constexpr uint16_t KEPT_ATTRIBUTES = 0x06;  // hidden and system
constexpr uint16_t ACCESS_DENIED = 5;
constexpr uint16_t NO_DRIVE = 0xFFFF;

struct Save {
  bool in_place;
  bool replaces;        // an old file of the name exists
  uint16_t attributes;  // of the old file
  uint32_t size;        // of the new text, as begin_save was told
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

// Opens an existing file for reading and writing, nothing cut (function 3D02h). DOS
// refuses a file that may not be written: read-only, or on a share that forbids it.
int open_for_update(const char* name) { return open_call(0x3D02, name); }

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

bool rename_aside(const char* name) {
  for (char digit = '0'; digit <= '9'; digit++) {
    if (!name_beside(name, "VKOLD#.$$$", digit, save.aside)) return false;
    if (rename_file(name, save.aside)) return true;
  }
  return false;
}

// The text goes into the old file itself (or a file made under the name), but only once
// the drive has room for it: a full disk must not leave the old file cut off. The old
// file is emptied by creating it anew (function 3Ch keeps its entry): a write of no bytes
// at the end, which should cut it, leaves a file on a DOSBox floppy image its old length.
int open_in_place(const char* name, int old_file, uint32_t length) {
  save.in_place = true;
  uint32_t old_length = 0;
  bool fits = (old_file == NO_FILE || seek_file(old_file, SEEK_FROM_END, old_length)) &&
              fits_on_drive(name, old_length, length);
  if (old_file != NO_FILE) close_file(old_file);
  return fits ? open_for_writing(name) : NO_FILE;
}

enum Placing { PLACED, NOT_PLACED, BOTH_KEPT };

// What the fresh file's text is copied through.
uint8_t copy_block[512];

// The fresh file's text copied into the old file, once the drive is known to have room for
// it. Should a write fail half way, the fresh file stays, the one whole copy of the text.
Placing copy_into_old() {
  int from = open_for_reading(save.fresh);
  if (from == NO_FILE) return NOT_PLACED;
  int old_file = open_for_update(save.name);
  int to = old_file == NO_FILE ? NO_FILE : open_in_place(save.name, old_file, save.size);
  if (to == NO_FILE) {
    close_file(from);
    return NOT_PLACED;
  }
  int32_t count = 0;
  bool copied = true;
  while (copied && (count = read_bytes(from, copy_block, sizeof copy_block)) > 0)
    copied = write_bytes(to, copy_block, static_cast<uint32_t>(count));
  copied = copied && count == 0;
  close_file(from);
  if (!close_file(to) || !copied) return BOTH_KEPT;
  remove_file(save.fresh);
  return PLACED;
}

// The fresh file takes the name; the old one is deleted only once it has. When neither
// can have the name, both stay under their own names. Where the old file cannot even be
// renamed aside (DOSBox renames within a folder only into a free entry, and the fresh file
// took the last one), the text goes into the old file.
Placing put_in_place() {
  if (!save.replaces) return rename_file(save.fresh, save.name) ? PLACED : NOT_PLACED;
  if (!rename_aside(save.name)) return copy_into_old();
  if (!rename_file(save.fresh, save.name)) return rename_file(save.aside, save.name) ? NOT_PLACED : BOTH_KEPT;
  remove_file(save.aside);
  if (save.attributes & KEPT_ATTRIBUTES) set_attributes(save.name, save.attributes & KEPT_ATTRIBUTES);
  return PLACED;
}

}  // namespace

int begin_save(const char* name, uint32_t size) {
  save = Save{};
  save.name = name;
  save.size = size;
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
  int file = create_beside(name, "VKNEW#.$$$", save.fresh, error);
  // Whatever refused the fresh file (DOS answers a full root folder with "access denied",
  // DOSBox's floppies with "file not found"), the old file is open for writing already and
  // takes the text, once the drive is known to have room for it. A new file is made under
  // its name only where the folder denied access (a read-only network folder).
  if (file == NO_FILE && (old_file != NO_FILE || error == ACCESS_DENIED))
    return open_in_place(name, old_file, size);
  if (old_file != NO_FILE) close_file(old_file);
  return file;
}

SaveEnd end_save(int file, bool written) {
  if (save.in_place) return close_file(file) && written ? SAVE_PLACED : SAVE_FAILED;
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
