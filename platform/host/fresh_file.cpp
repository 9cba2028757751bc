// The fresh file beside the one it replaces, and its placing: see fresh_file.h.
#include "fresh_file.h"

#include "random_tag.h"

#include <cstdio>
#include <cstring>

namespace platform::fresh_file {

namespace sys = save_system;

namespace {

// The folder part of `path` (before its last slash) as the text `folder` and its length:
// "." for none, nothing for the root (whose names start with the slash).
int folder_length(const char* path, const char*& folder) {
  const char* slash = std::strrchr(path, '/');
  folder = slash == nullptr ? "." : path;
  return slash == nullptr ? 1 : static_cast<int>(slash - path);
}

bool owner_differs(const Placement& placement, const sys::Status& fresh) {
  return fresh.owner != placement.old_file.owner || fresh.group != placement.old_file.group;
}

// The old file's owner and group. The mode comes later: a change of owner may clear the
// set-id bits.
bool give_owner(Placement& placement, int file) {
  sys::Status fresh;
  if (!sys::status_of_file(file, fresh)) return false;
  placement.owner_given = !owner_differs(placement, fresh) ||
                          sys::give_owner(file, placement.old_file.owner, placement.old_file.group);
  return placement.owner_given;
}

// The final mode and attributes, just before the rename: until then only the owner could
// read the fresh file. The system may drop a set-id bit silently, so the result is checked.
bool give_final_attributes(Placement& placement, int file) {
  if (!placement.replaces) return sys::give_mode(file, sys::new_file_mode());
  if (!placement.owner_given && !give_owner(placement, file)) return false;
  sys::Status fresh;
  if (!sys::give_mode(file, placement.old_file.mode) || !sys::status_of_file(file, fresh)) return false;
  if (fresh.mode != placement.old_file.mode) return false;
  return sys::copy_extended_attributes(placement.target, file);
}

enum class Copy { DONE, UNTOUCHED, DAMAGED, GAVE_WAY };

// The complete fresh file's content written over the old file, which keeps its identity.
Copy copy_into_place(Placement& placement, const Policy& policy, int fresh, uint64_t size) {
  int file = sys::open_in_place(placement.target, false);
  if (file == NO_FILE) return Copy::UNTOUCHED;
  // The last look, before the room is made (which moves the change time on).
  if (!still_unchanged(placement, policy)) {
    close_file(file);
    return Copy::GAVE_WAY;
  }
  if (!sys::make_room(file, size)) {
    close_file(file);
    return Copy::UNTOUCHED;
  }
  if (policy.copy_begun != nullptr) policy.copy_begun();
  static uint8_t block[8192];
  bool copied = true;
  uint64_t offset = 0;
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
  copied = copied && offset == size && sys::cut_to(file, size);
  if (copied) give_mode_back(placement, file);
  copied = close_file(file) && copied;
  return copied ? Copy::DONE : Copy::DAMAGED;
}

// Puts the complete, closed fresh file in the old one's place: by the rename where the
// fresh file could be made the old one's equal, else (or where the rename cannot be made)
// by copying its content into the old file. `reader` reads the fresh file.
SaveEnd place_complete(Placement& placement, const Policy& policy, int reader, bool attributes_given) {
  // Another program may have saved the file while this content was written: its work stays.
  if (!still_unchanged(placement, policy)) return SAVE_FILE_CHANGED;
  if (attributes_given) {
    sys::Failure failure = sys::FAILED;
    if (sys::rename_over(placement.fresh, placement.target, failure)) {
      placement.fresh[0] = 0;
      return SAVE_PLACED;
    }
    bool elsewhere = failure == sys::NOT_PERMITTED || failure == sys::ELSEWHERE;
    if (!elsewhere || !placement.replaces) return SAVE_FAILED;
  }
  sys::Status fresh;
  if (!sys::status_of_file(reader, fresh)) return SAVE_FAILED;
  Copy copy = copy_into_place(placement, policy, reader, fresh.size);
  if (copy == Copy::GAVE_WAY) return SAVE_FILE_CHANGED;
  if (copy == Copy::DAMAGED) {
    placement.damaged = true;
    // The fresh file is the content's one whole copy on disk now, where the policy keeps it.
    if (policy.keep_damaged_copy) {
      std::strcpy(placement.kept, placement.fresh);
      placement.fresh[0] = 0;
    }
  }
  return copy == Copy::DONE ? SAVE_PLACED : SAVE_FAILED;
}

}  // namespace

Way choose(const char* name, Placement& placement, const Policy& policy) {
  placement = Placement{};
  sys::Resolution resolution = sys::resolve_name(name, placement.target);
  if (resolution == sys::LINK_REFUSED) return placement.way = REFUSED;
  if (resolution == sys::LEADS_NOWHERE) return placement.way = IN_PLACE;
  const char* target = placement.target;
  placement.replaces = sys::status_of(target, placement.old_file);
  if (policy.check_stamp) placement.stamp = stamp_of_name(target);
  placement.way = FRESH;
  if (!placement.replaces) return placement.way;
  const sys::Status& old = placement.old_file;
  if (old.directory) return placement.way = REFUSED;
  // The rename would get round a missing write permission; a write in place would not.
  if (!sys::may_write(target)) return placement.way = REFUSED;
  // Devices and pipes take the content as it comes; a second link would be split off, and
  // a descriptor of this process on the file cut off from it.
  if (!old.regular || old.links > 1 || sys::open_in_this_process(target)) placement.way = IN_PLACE;
  return placement.way;
}

int create_beside(const char* target, const char* prefix, const char* suffix, char* fresh,
                  sys::Failure& failure) {
  const char* folder;
  int length = folder_length(target, folder);
  for (int attempt = 0; attempt < 100; attempt++) {
    char tag[RANDOM_TAG_LENGTH + 1];
    fill_random_tag(tag);
    int made = std::snprintf(fresh, PATH_MAX, "%.*s/%s%s%s", length, folder, prefix, tag, suffix);
    if (made < 0 || made >= PATH_MAX) {
      failure = sys::NOT_PERMITTED;
      break;
    }
    int file = sys::create_exclusive(fresh, failure);
    if (file != NO_FILE) return file;
    if (failure != sys::NAME_TAKEN) break;
  }
  if (failure == sys::NAME_TAKEN) failure = sys::FAILED;
  fresh[0] = 0;
  return NO_FILE;
}

int create(Placement& placement, const Policy& policy, const char* prefix, const char* suffix,
           sys::Failure& failure) {
  int file = create_beside(placement.target, prefix, suffix, placement.fresh, failure);
  if (file == NO_FILE || !placement.replaces) return file;
  // The old owner and group at once, on a file that only its owner may read: a folder that
  // gives its own group (setgid) or another user's file shows itself before any writing.
  if (!give_owner(placement, file) && policy.owner_at_once) {
    close_file(file);
    sys::remove_name(placement.fresh);
    placement.fresh[0] = 0;
    failure = sys::NOT_PERMITTED;
    return NO_FILE;
  }
  return file;
}

void give_mode_back(const Placement& placement, int file) {
  sys::Status now;
  if (placement.replaces && sys::status_of_file(file, now) && now.mode != placement.old_file.mode) {
    sys::give_mode(file, placement.old_file.mode);
  }
}

bool still_unchanged(const Placement& placement, const Policy& policy) {
  return !policy.check_stamp || same_stamp(stamp_of_name(placement.target), placement.stamp);
}

SaveEnd place(Placement& placement, const Policy& policy, int file, bool complete) {
  complete = complete && (!policy.sync || sys::sync_file(file));
  bool attributes_given = complete && give_final_attributes(placement, file);
  // Kept open past the close, in case the content must be copied into the old file.
  int reader = complete ? sys::duplicate(file) : NO_FILE;
  bool closed = close_file(file);
  SaveEnd end = SAVE_FAILED;
  if (complete && closed && reader != NO_FILE) end = place_complete(placement, policy, reader, attributes_given);
  if (reader != NO_FILE) close_file(reader);
  if (placement.fresh[0] != 0) sys::remove_name(placement.fresh);
  placement.fresh[0] = 0;
  return end;
}

}  // namespace platform::fresh_file
