// The in-memory file system. Each open handle keeps its own position; a file removed or
// renamed while open stays reachable through its handles, as on POSIX.
#include "memory_files.h"

#include <cstdio>
#include <memory>

#include "platform/files.h"
#include "platform/host/save_system.h"

namespace memory_files {

namespace {

using FilePointer = std::shared_ptr<File>;

// The position belongs to the handle and the bytes to the File it shares, so two handles on one
// file read and write at separate places but see each other's changes. `written` is set by
// write_bytes alone and decides whether the close faults apply.
struct Handle {
  FilePointer file;
  uint32_t position;
  bool written;
};

// Names own files only jointly with the handles: a File is freed when its last name and its last
// handle are gone.
std::map<std::string, FilePointer> directory;
std::map<int, Handle> handles;
Faults current_faults;
uint32_t current_user;
uint32_t next_node;
int next_handle;

FilePointer find(const std::string& name) {
  auto entry = directory.find(name);
  return entry == directory.end() ? nullptr : entry->second;
}

// Numbers count up and are not used again before the next reset, so a closed number finds no
// handle instead of somebody else's file.
int open_handle(const FilePointer& file) {
  int number = next_handle++;
  handles[number] = Handle{file, 0, false};
  return number;
}

// The pointer stays good while other handles come and go, since std::map does not move its
// entries, but not past the closing of this one.
Handle* handle_of(int number) {
  auto entry = handles.find(number);
  return entry == handles.end() ? nullptr : &entry->second;
}

FilePointer new_file(uint32_t mode) {
  auto file = std::make_shared<File>();
  file->owner = file->group = current_user;
  file->mode = mode;
  file->node = next_node++;
  return file;
}

// Counts the names that point at this very File: put "a", share it as "b" and both report 2. A
// file removed while still open reports 0.
uint32_t links_of(const FilePointer& file) {
  uint32_t links = 0;
  for (auto& [name, other] : directory) links += other == file;
  return links;
}

// The owner is judged by the owner bit alone and everyone else by the bit for others; the group
// bits are not consulted. For user 1000, another owner's file of mode 0664 is refused.
bool user_may_write(const File& file) {
  if (current_user == 0) return true;
  if (file.owner == current_user) return (file.mode & 0200) != 0;
  return (file.mode & 0002) != 0;
}

}  // namespace

void reset(uint32_t user) {
  directory.clear();
  handles.clear();
  current_faults = Faults{};
  current_user = user;
  next_node = 1;
  // The first handle is 3, as on POSIX, where 0 to 2 are the standard streams.
  next_handle = 3;
}

Faults& faults() { return current_faults; }

// Putting an existing name swaps in a new File with a new node; open handles and other hard links
// keep the old one.
void put(const std::string& name, const std::string& bytes, uint32_t mode) {
  FilePointer file = new_file(mode);
  file->bytes = bytes;
  directory[name] = file;
}

File& file(const std::string& name) { return *find(name); }
bool exists(const std::string& name) { return find(name) != nullptr; }
void share(const std::string& name, const std::string& second_name) { directory[second_name] = find(name); }
void remove(const std::string& name) { directory.erase(name); }

std::vector<std::string> names() {
  std::vector<std::string> all;
  for (auto& [name, file] : directory) all.push_back(name);
  return all;
}

int open_count() { return int(handles.size()); }

}  // namespace memory_files

using namespace memory_files;

namespace platform {

int open_for_reading(const char* name) {
  FilePointer file = find(name);
  return file == nullptr ? NO_FILE : open_handle(file);
}

int open_for_writing(const char* name) {
  FilePointer file = find(name);
  if (file == nullptr) {
    file = new_file(0644);
    directory[name] = file;
  }
  // Truncates the File in place, so its node, mode, owner and hard links survive, and handles
  // already open see it emptied.
  file->bytes.clear();
  file->version++;
  return open_handle(file);
}

int32_t read_bytes(int number, uint8_t* buffer, uint32_t size) {
  Handle* handle = handle_of(number);
  if (handle == nullptr) return -1;
  const std::string& bytes = handle->file->bytes;
  if (handle->position >= bytes.size()) return 0;
  uint32_t count = std::min<uint32_t>(size, uint32_t(bytes.size()) - handle->position);
  // The fault fails the whole read, with nothing copied and the position unmoved. With
  // read_error_at 100, 36 bytes from position 64 succeed, but 37 fail if the file has that many.
  if (current_faults.read_error_at >= 0 && handle->position + count > current_faults.read_error_at) return -1;
  bytes.copy(reinterpret_cast<char*>(buffer), count, handle->position);
  handle->position += count;
  return int32_t(count);
}

bool write_bytes(int number, const uint8_t* data, uint32_t size) {
  // Runs before the handle is looked up and the limits are read, so whatever the hook closes or
  // changes already counts for this write.
  if (current_faults.on_write) current_faults.on_write();
  Handle* handle = handle_of(number);
  if (handle == nullptr) return false;
  std::string& bytes = handle->file->bytes;
  uint32_t fits = size;
  // The nearer of the two limits wins, and a negative one is off. With no_space_at 100, 10 bytes
  // at position 96 leave room for 4: those 4 are stored and the call returns false. Past the limit
  // the room is negative and is clamped to 0.
  for (int64_t limit : {current_faults.no_space_at, current_faults.write_error_at}) {
    if (limit < 0) continue;
    int64_t room = limit - int64_t(handle->position);
    fits = std::min(fits, uint32_t(std::max<int64_t>(0, std::min<int64_t>(room, size))));
  }
  if (bytes.size() < handle->position + fits) bytes.resize(handle->position + fits);
  bytes.replace(handle->position, fits, reinterpret_cast<const char*>(data), fits);
  handle->position += fits;
  handle->written = true;
  handle->file->version++;
  // As on POSIX, a write by anyone but root drops the set-user-ID and set-group-ID bits: 06755
  // becomes 0755.
  if (current_user != 0) handle->file->mode &= ~06000u;
  return fits == size;
}

bool close_file(int number) {
  Handle* handle = handle_of(number);
  if (handle == nullptr) return false;
  bool failed = handle->written && current_faults.close_fails;
  // Each failing close of a written file uses up one of the count; closing a handle that was only
  // read leaves it alone.
  if (handle->written && current_faults.failing_saves > 0) {
    current_faults.failing_saves--;
    failed = true;
  }
  // The handle goes even when the close reports failure, so a caller must not close it again.
  handles.erase(number);
  return !failed;
}

bool remove_file(const char* name) { return directory.erase(name) == 1; }

bool rename_file(const char* from, const char* to) {
  FilePointer file = find(from);
  if (file == nullptr) return false;
  // The local pointer keeps the file alive between the two steps. A file already under the new
  // name loses that name but stays readable through its open handles.
  directory.erase(from);
  directory[to] = file;
  return true;
}

bool same_file(const char* first, const char* second) {
  FilePointer a = find(first);
  // Compares identity, not contents: hard links match, while two missing names do not.
  return a != nullptr && a == find(second);
}

FileStamp stamp_of_name(const char* name) {
  FilePointer file = find(name);
  if (file == nullptr) return FileStamp{};
  // The version stands in for the modification time, so a rewrite of equal length still changes
  // the stamp.
  return FileStamp{true, uint32_t(file->bytes.size()), 0, file->version, 0, 0, 0, file->node, 0, 0, 0, 0};
}

FileStamp stamp_of_file(int number) {
  Handle* handle = handle_of(number);
  if (handle == nullptr) return FileStamp{};
  const File& file = *handle->file;
  return FileStamp{true, uint32_t(file.bytes.size()), 0, file.version, 0, 0, 0, file.node, 0, 0, 0, 0};
}

namespace {

FileDigest digest_of(const File* file) {
  if (file == nullptr) return FileDigest{};
  size_t digest = std::hash<std::string>{}(file->bytes);
  // Widened to 64 bits before the shift, because shifting a 32-bit size_t by 32 would be
  // undefined.
  return FileDigest{true, uint32_t(digest), uint32_t(uint64_t(digest) >> 32)};
}

}  // namespace

FileDigest digest_of_file(int number) {
  Handle* handle = handle_of(number);
  return digest_of(handle == nullptr ? nullptr : handle->file.get());
}

FileDigest digest_of_name(const char* name) { return digest_of(find(name).get()); }

// Compares only the fields that the stamps here fill in. A file replaced by one of equal size and
// version still differs by its node.
bool same_stamp(const FileStamp& a, const FileStamp& b) {
  return a.exists == b.exists && a.size_low == b.size_low && a.time_low == b.time_low && a.node_low == b.node_low;
}

}  // namespace platform

namespace platform::save_system {

namespace {

Status status_from(const FilePointer& file) {
  return Status{true, false, links_of(file), file->owner, file->group, file->mode, file->bytes.size()};
}

}  // namespace

Resolution resolve_name(const char* name, char* target) {
  // The target must have room for PATH_MAX bytes. With no symbolic links here, any name resolves
  // to itself, whether it exists or not.
  std::snprintf(target, PATH_MAX, "%s", name);
  return RESOLVED;
}

bool status_of(const char* name, Status& status) {
  FilePointer file = find(name);
  if (file == nullptr) return false;
  status = status_from(file);
  return true;
}

bool status_of_file(int number, Status& status) {
  Handle* handle = handle_of(number);
  if (handle == nullptr) return false;
  status = status_from(handle->file);
  return true;
}

bool may_write(const char* name) {
  FilePointer file = find(name);
  return file != nullptr && user_may_write(*file);
}

int create_exclusive(const char* name, Failure& failure) {
  // Checked before the fault, so an existing name reports NAME_TAKEN even while creation is set to
  // be refused.
  if (find(name) != nullptr) {
    failure = NAME_TAKEN;
    return NO_FILE;
  }
  if (current_faults.create_new != ACCEPTED) {
    failure = current_faults.create_new == REFUSED_PERMISSION ? NOT_PERMITTED : FAILED;
    return NO_FILE;
  }
  FilePointer file = new_file(0600);
  directory[name] = file;
  return open_handle(file);
}

uint32_t new_file_mode() { return 0644; }
bool open_in_this_process(const char*) { return false; }
bool is_file_or_link(const char* name) { return find(name) != nullptr; }

int open_in_place(const char* name, bool create) {
  // Runs before the lookup, so a file that the hook removes, replaces or protects is met in its
  // new state.
  if (current_faults.on_open_in_place) current_faults.on_open_in_place();
  FilePointer file = find(name);
  if (file == nullptr && create) {
    file = new_file(0644);
    directory[name] = file;
  }
  if (file == nullptr || !user_may_write(*file)) return NO_FILE;
  // The old bytes stay, unlike in open_for_writing: writing starts at 0 over them, and a shorter
  // text needs cut_to to drop the tail.
  return open_handle(file);
}

bool make_room(int number, uint64_t size) {
  Handle* handle = handle_of(number);
  if (handle == nullptr) return false;
  // Only answers whether the size fits and does not grow the file: with no_space_at 100, 100
  // passes and 101 fails.
  return current_faults.no_space_at < 0 || int64_t(size) <= current_faults.no_space_at;
}

bool cut_to(int number, uint64_t size) {
  Handle* handle = handle_of(number);
  if (handle == nullptr) return false;
  handle->file->bytes.resize(size);
  handle->file->version++;
  if (current_user != 0) handle->file->mode &= ~06000u;
  return true;
}

// The new handle starts at position 0 and as unwritten, whatever the first one has done, and needs
// its own close.
int duplicate(int number) {
  Handle* handle = handle_of(number);
  return handle == nullptr ? NO_FILE : open_handle(handle->file);
}

// Neither uses nor moves the handle's position, and read_error_at does not apply here.
int32_t read_at(int number, uint64_t offset, uint8_t* buffer, uint32_t size) {
  Handle* handle = handle_of(number);
  if (handle == nullptr) return -1;
  const std::string& bytes = handle->file->bytes;
  if (offset >= bytes.size()) return 0;
  uint32_t count = std::min<uint32_t>(size, uint32_t(bytes.size() - offset));
  bytes.copy(reinterpret_cast<char*>(buffer), count, offset);
  return int32_t(count);
}

bool sync_file(int number) {
  if (current_faults.on_sync) current_faults.on_sync();
  return handle_of(number) != nullptr && !current_faults.sync_fails;
}

bool give_owner(int number, uint32_t owner, uint32_t group) {
  Handle* handle = handle_of(number);
  // Only root gives a file away; anyone may keep it their own.
  if (handle == nullptr || (current_user != 0 && (owner != current_user || group != current_user))) return false;
  handle->file->owner = owner;
  handle->file->group = group;
  return true;
}

// For anyone but root, set-id bits must be given after the last write or cut, which would clear
// them again.
bool give_mode(int number, uint32_t mode) {
  Handle* handle = handle_of(number);
  if (handle == nullptr || (current_user != 0 && handle->file->owner != current_user)) return false;
  handle->file->mode = mode;
  return true;
}

bool copy_extended_attributes(const char* from, int number) {
  FilePointer source = find(from);
  Handle* handle = handle_of(number);
  if (source == nullptr || handle == nullptr) return false;
  // A source without attributes succeeds even under the fault, as there is nothing to refuse; the
  // target's own are then replaced by none.
  if (current_faults.attributes_refused && !source->attributes.empty()) return false;
  handle->file->attributes = source->attributes;
  return true;
}

// A refusal comes before anything is touched, so both names still hold their files afterwards.
bool rename_over(const char* from, const char* to, Failure& failure) {
  if (current_faults.rename != ACCEPTED) {
    failure = current_faults.rename == REFUSED_PERMISSION  ? NOT_PERMITTED
              : current_faults.rename == REFUSED_ELSEWHERE ? ELSEWHERE
                                                           : FAILED;
    return false;
  }
  return rename_file(from, to);
}

bool remove_name(const char* name) { return remove_file(name); }

// No signals and no reservations in memory.
void reserve_ahead_of_writes(int) {}
void give_back_reservation(int) {}
void hold_interruptions() {}
void release_interruptions() {}
void arm_output_guard(const char*, const char*, int, bool) {}
void disarm_output_guard() {}

}  // namespace platform::save_system
