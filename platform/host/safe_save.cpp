// Replacing a file whole on a POSIX system: a new file in the same folder, written, synced
// and closed, then renamed over the old one. The new file gets the old one's owner, group,
// permission bits and extended attributes first, so that the rename changes nothing but the
// text; where one of them cannot be given, or the rename is refused, the complete new file
// is copied into the old one instead. Writing into the old file (that copy, or a save in
// place) first makes room for the whole text in it, so that a full disk fails the save
// with the old text whole; a write that still fails half way leaves the file damaged,
// which the text rescue knows from the first write on.
#include "platform/safe_save.h"

#include "platform/files.h"
#include "random_tag.h"
#include "save_system.h"
#include "text_rescue.h"

#include <ctime>
#include <string>
#include <unistd.h>

namespace platform {

namespace {

namespace sys = save_system;

// The one save in progress.
struct Save {
  int file = NO_FILE;
  bool in_place = false;
  bool replaces = false;  // an old file has the name
  uint32_t size = 0;      // the bytes the caller writes
  sys::Status old_file{};
  FileStamp stamp{};      // the file under the name as the save began
  std::string target;     // the file that ends up holding the text
  std::string temporary;  // the fresh file beside it, when not in place
};
Save save;
// The fresh file of a copy into place that failed half way, kept until a save works.
std::string left_copy;

std::string folder_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

int create_beside(const std::string& target, std::string& temporary, sys::Failure& failure) {
  std::string folder = folder_of(target);
  for (int attempt = 0; attempt < 100; attempt++) {
    char tag[RANDOM_TAG_LENGTH + 1];
    fill_random_tag(tag);
    temporary = folder + "/.vornek-" + tag + ".tmp";
    int file = sys::create_exclusive(temporary.c_str(), failure);
    if (file != NO_FILE) return file;
    if (failure != sys::NAME_TAKEN) break;
  }
  if (failure == sys::NAME_TAKEN) failure = sys::FAILED;
  temporary.clear();
  return NO_FILE;
}

// The system clears the set-id bits of a file that a user other than root writes; they
// are given back, as far as the user may.
void give_mode_back(int file) {
  sys::Status now;
  if (save.replaces && sys::status_of_file(file, now) && now.mode != save.old_file.mode) {
    sys::give_mode(file, save.old_file.mode);
  }
}

// The old file (or a new one where no fresh file can be made) opened for the text, room
// for all of it made first.
int open_in_place(const char* name) {
  save.in_place = true;
  save.file = sys::open_in_place(name, !save.replaces);
  if (save.file == NO_FILE) return NO_FILE;
  if (!sys::make_room(save.file, save.size)) {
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
  if (done) give_mode_back(file);
  return close_file(file) && done;
}

// Owner first: a change of owner may clear the set-id bits that the mode then restores. The
// system may also drop a set-id bit silently, so the result is checked.
bool carry_over_attributes(int file) {
  sys::Status fresh;
  if (!sys::status_of_file(file, fresh)) return false;
  if ((fresh.owner != save.old_file.owner || fresh.group != save.old_file.group) &&
      !sys::give_owner(file, save.old_file.owner, save.old_file.group)) {
    return false;
  }
  if (!sys::give_mode(file, save.old_file.mode) || !sys::status_of_file(file, fresh)) return false;
  if (fresh.mode != save.old_file.mode) return false;
  return sys::copy_extended_attributes(save.target.c_str(), file);
}

enum class Copy { DONE, UNTOUCHED, DAMAGED };

// The complete fresh file's text written over the old file, which keeps its identity.
Copy copy_into_place(int fresh) {
  int file = sys::open_in_place(save.target.c_str(), false);
  if (file == NO_FILE) return Copy::UNTOUCHED;
  if (!sys::make_room(file, save.size)) {
    close_file(file);
    return Copy::UNTOUCHED;
  }
  text_rescue::copy_begun();
  static uint8_t block[8192];
  bool copied = true;
  uint32_t offset = 0;
  for (;;) {
    int32_t count = sys::read_at(fresh, offset, block, sizeof block);
    if (count < 0) copied = false;
    if (count <= 0) break;
    if (!write_bytes(file, block, static_cast<uint32_t>(count))) {
      copied = false;
      break;
    }
    offset += static_cast<uint32_t>(count);
  }
  copied = copied && offset == save.size && sys::cut_to(file, save.size);
  if (copied) give_mode_back(file);
  copied = close_file(file) && copied;
  return copied ? Copy::DONE : Copy::DAMAGED;
}

// Puts the complete, closed fresh file in the old one's place: by the rename where the
// fresh file could be made the old one's equal, else (or where the rename is refused on
// permission) by copying its text into the old file. `reader` reads the fresh file.
SaveEnd place_fresh_file(int reader, bool attributes_carried) {
  // Another program may have saved the file while this text was written: its work stays.
  if (!same_stamp(stamp_of_name(save.target.c_str()), save.stamp)) return SAVE_FILE_CHANGED;
  if (attributes_carried) {
    sys::Failure failure = sys::FAILED;
    if (sys::rename_over(save.temporary.c_str(), save.target.c_str(), failure)) {
      save.temporary.clear();
      return SAVE_PLACED;
    }
    if (failure != sys::NOT_PERMITTED || !save.replaces) return SAVE_FAILED;
  }
  Copy copy = copy_into_place(reader);
  if (copy == Copy::DAMAGED) {
    // The fresh file is the text's one whole copy on disk now: it stays until a save works
    // (or the text rescue has written the text elsewhere).
    if (!left_copy.empty()) sys::remove_name(left_copy.c_str());
    left_copy = save.temporary;
    save.temporary.clear();
  }
  return copy == Copy::DONE ? SAVE_PLACED : SAVE_FAILED;
}

SaveEnd end_fresh_save(int file, bool written) {
  bool complete = written && sys::sync_file(file);
  bool attributes_carried = complete && (!save.replaces || carry_over_attributes(file));
  // Kept open past the close, in case the text must be copied into the old file.
  int reader = complete ? sys::duplicate(file) : NO_FILE;
  bool closed = close_file(file);
  SaveEnd end = SAVE_FAILED;
  if (complete && closed && reader != NO_FILE) end = place_fresh_file(reader, attributes_carried);
  if (reader != NO_FILE) close_file(reader);
  if (!save.temporary.empty()) sys::remove_name(save.temporary.c_str());
  return end;
}

}  // namespace

int begin_save(const char* name, uint32_t size) {
  save = Save{};
  save.size = size;
  if (!sys::resolve_name(name, save.target)) return open_in_place(name);
  save.replaces = sys::status_of(save.target.c_str(), save.old_file);
  save.stamp = stamp_of_name(save.target.c_str());
  if (save.replaces) {
    if (save.old_file.directory) return NO_FILE;
    // The rename would get round a missing write permission; the plain save would not.
    if (!sys::may_write(save.target.c_str())) return NO_FILE;
    // Devices and pipes take the text as it comes; a second link would be split off.
    if (!save.old_file.regular || save.old_file.links > 1) return open_in_place(save.target.c_str());
  }
  sys::Failure failure = sys::FAILED;
  save.file = create_beside(save.target, save.temporary, failure);
  if (save.file != NO_FILE) {
    text_rescue::save_begun(save.temporary.c_str());
    return save.file;
  }
  // Only a folder the user may not write in sends the text to the old file; any other
  // failure (no space, no free inode, a quota) would leave it cut off.
  if (failure == sys::NOT_PERMITTED) return open_in_place(save.target.c_str());
  return NO_FILE;
}

SaveEnd end_save(int file, bool written) {
  SaveEnd end;
  if (save.in_place) {
    end = end_in_place(file, written) ? SAVE_PLACED : SAVE_FAILED;
  } else {
    end = end_fresh_save(file, written);
  }
  if (end == SAVE_PLACED && !left_copy.empty()) {
    sys::remove_name(left_copy.c_str());
    left_copy.clear();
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
