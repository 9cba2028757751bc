// Replacing a file whole on a POSIX system, by the rule of fresh_file.h: a new file in the
// same folder, written, synced and closed, then renamed over the old one; where that would
// change more than the text, the text goes into the old file. Writing into the old file
// (a copy of the complete fresh file, or a save in place) first makes room for the whole
// text in it, so that a full disk fails the save with the old text whole; a write that
// still fails half way leaves the file damaged, which the text rescue knows from the first
// write on.
#include "platform/safe_save.h"

#include "fresh_file.h"
#include "platform/files.h"
#include "save_system.h"
#include "text_rescue.h"

#include <cstring>

namespace platform {

namespace {

namespace sys = save_system;

// The editor's text is synced before it takes the name, gives way to another program's
// save, and where a copy into place fails half way its fresh file stays as the text's one
// whole copy.
const fresh_file::Policy EDITOR_SAVE = {true, true, true, false, text_rescue::copy_begun};

// The one save in progress.
struct Save {
  int file = NO_FILE;
  bool in_place = false;
  bool gave_way = false;  // the file changed just before the first write in place
  uint32_t size = 0;      // the bytes the caller writes
  fresh_file::Placement placement;
};
Save save;
// The fresh file of a copy into place that failed half way, kept until a save works.
char left_copy[PATH_MAX];

// The old file (or a new one where no fresh file can be made) opened for the text, room
// for all of it made first, the file looked at once more just before (making the room moves
// its change time on).
int open_in_place(const char* name) {
  save.in_place = true;
  save.file = sys::open_in_place(name, !save.placement.replaces);
  if (save.file == NO_FILE) return NO_FILE;
  if (save.placement.replaces && !fresh_file::still_unchanged(save.placement, EDITOR_SAVE)) save.gave_way = true;
  if (save.gave_way || !sys::make_room(save.file, save.size)) {
    close_file(save.file);
    save.file = NO_FILE;
    return NO_FILE;
  }
  sys::Status status;
  bool regular = sys::status_of_file(save.file, status) && status.regular;
  text_rescue::save_begun(nullptr);
  if (regular) text_rescue::writing_into_file();
  return save.file;
}

bool end_in_place(int file, bool written) {
  bool done = written && sys::cut_to(file, save.size);
  if (done) fresh_file::give_mode_back(save.placement, file);
  return close_file(file) && done;
}

SaveEnd end_fresh_save(int file, bool written) {
  SaveEnd end = fresh_file::place(save.placement, EDITOR_SAVE, file, written);
  if (save.placement.kept[0] != 0) {
    if (left_copy[0] != 0) sys::remove_name(left_copy);
    std::strcpy(left_copy, save.placement.kept);
  }
  return end;
}

}  // namespace

int begin_save(const char* name, uint32_t size) {
  save = Save{};
  save.size = size;
  fresh_file::Way way = fresh_file::choose(name, save.placement, EDITOR_SAVE);
  if (way == fresh_file::REFUSED) return NO_FILE;
  if (way == fresh_file::IN_PLACE) return open_in_place(save.placement.target);
  sys::Failure failure = sys::FAILED;
  save.file = fresh_file::create(save.placement, EDITOR_SAVE, ".vornek-", ".tmp", failure);
  if (save.file != NO_FILE) {
    text_rescue::save_begun(save.placement.fresh);
    return save.file;
  }
  // Only a folder the user may not write in sends the text to the old file; any other
  // failure (no space, no free inode, a quota) would leave it cut off.
  if (failure == sys::NOT_PERMITTED) return open_in_place(save.placement.target);
  return NO_FILE;
}

bool save_gave_way() { return save.gave_way; }

SaveEnd end_save(int file, bool written) {
  SaveEnd end;
  if (save.in_place) {
    end = end_in_place(file, written) ? SAVE_PLACED : SAVE_FAILED;
  } else {
    end = end_fresh_save(file, written);
  }
  if (end == SAVE_PLACED && left_copy[0] != 0) {
    sys::remove_name(left_copy);
    left_copy[0] = 0;
  }
  text_rescue::save_ended(end == SAVE_PLACED);
  save = Save{};
  return end;
}

bool can_create_new_file(const char* name) {
  sys::Failure failure;
  int file = sys::create_exclusive(name, failure);
  if (file == NO_FILE) return false;
  close_file(file);
  return sys::remove_name(name);
}

}  // namespace platform
