// Replacing a file whole on a POSIX system: a new file in the same folder, written, synced
// and closed, then renamed over the old one. The new file gets the old one's owner, group,
// permission bits and extended attributes first, so that the rename changes nothing but the
// text; where one of them cannot be given, or the rename is refused, the text is written
// into the old file instead, as a plain save does.
#include "platform/safe_save.h"

#include "platform/files.h"
#include "save_system.h"
#include "text_rescue.h"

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
  sys::Status old_file{};
  std::string target;     // the file that ends up holding the text
  std::string temporary;  // the fresh file beside it, when not in place
};
Save save;

std::string folder_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

int create_beside(const std::string& target, std::string& temporary, sys::Failure& failure) {
  std::string folder = folder_of(target);
  for (int attempt = 0; attempt < 100; attempt++) {
    temporary = folder + "/.vornek-" + std::to_string(getpid()) + "-" + std::to_string(attempt) + ".tmp";
    int file = sys::create_exclusive(temporary.c_str(), failure);
    if (file != NO_FILE) return file;
    if (failure != sys::NAME_TAKEN) break;
  }
  if (failure == sys::NAME_TAKEN) failure = sys::FAILED;  // a hundred taken names
  temporary.clear();
  return NO_FILE;
}

int open_in_place(const char* name) {
  save.in_place = true;
  save.file = save.replaces ? sys::open_existing_for_writing(name) : open_for_writing(name);
  if (save.file != NO_FILE) text_rescue::save_begun(nullptr);
  return save.file;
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

// The fallback once the new text is complete in the fresh file: the old file is emptied and
// gets the text from it. The fresh file is left for the caller to remove.
bool copy_into_place(int fresh) {
  int file = sys::open_existing_for_writing(save.target.c_str());
  if (file == NO_FILE) return false;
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
  return close_file(file) && copied;
}

bool end_fresh_save(int file, bool written) {
  bool complete = written && sys::sync_file(file);
  if (complete && save.replaces && !carry_over_attributes(file)) {
    bool placed = copy_into_place(file);
    close_file(file);
    sys::remove_name(save.temporary.c_str());
    return placed;
  }
  // Kept open past the close, in case the rename is refused and the text must be copied.
  int reader = complete ? sys::duplicate(file) : NO_FILE;
  bool closed = close_file(file);
  bool renamed = false;
  bool placed = false;
  if (complete && closed) {
    sys::Failure failure = sys::FAILED;
    renamed = sys::rename_over(save.temporary.c_str(), save.target.c_str(), failure);
    placed = renamed;
    if (!renamed && failure == sys::NOT_PERMITTED && save.replaces && reader != NO_FILE) {
      placed = copy_into_place(reader);
    }
  }
  if (reader != NO_FILE) close_file(reader);
  if (!renamed) sys::remove_name(save.temporary.c_str());
  return placed;
}

}  // namespace

int begin_save(const char* name, uint32_t) {
  save = Save{};
  if (!sys::resolve_name(name, save.target)) return open_in_place(name);
  save.replaces = sys::status_of(save.target.c_str(), save.old_file);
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

bool end_save(int file, bool written) {
  bool placed;
  if (save.in_place) {
    placed = close_file(file) && written;
  } else {
    placed = end_fresh_save(file, written);
  }
  text_rescue::save_ended();
  save = Save{};
  return placed;
}

bool can_create_new_file(const char* name) {
  sys::Failure failure;
  int file = sys::create_exclusive(name, failure);
  if (file == NO_FILE) return false;
  close_file(file);
  return sys::remove_name(name);
}

}  // namespace platform
