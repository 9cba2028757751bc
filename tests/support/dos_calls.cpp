// The fake drive. Each handle keeps its own position; a file that loses its name stays
// reachable through its handles.
#include "dos_calls.h"

#include <algorithm>
#include <memory>

#include "interrupt.h"

namespace dos_calls {

namespace {

using FilePointer = std::shared_ptr<File>;

// DOS error numbers, which fail() hands back in AX.
constexpr uint16_t FILE_NOT_FOUND = 2;
constexpr uint16_t ACCESS_DENIED = 5;
constexpr uint16_t INVALID_HANDLE = 6;
constexpr uint16_t FILE_EXISTS = 80;
// Attribute bits as DOS keeps them in a directory entry.
constexpr uint16_t DIRECTORY = 0x10;
constexpr uint16_t READ_ONLY = 0x01;

// The shared pointer keeps the file alive after its name is deleted or given to another file. The
// position belongs to the handle, so two handles on one file move independently.
struct Handle {
  FilePointer file;
  uint32_t position;
  bool writes;
};

// One flat folder. The keys are names without a drive, compared exactly as given, so upper and
// lower case differ.
std::map<std::string, FilePointer> directory;
std::map<uint16_t, Handle> handles;
Faults current_faults;
uint32_t total_clusters;
int renames;
uint64_t read_total;

// The pointers behind the 16-bit offsets handed out, in a ring: a call uses its offsets
// at once.
constexpr uint16_t FIRST_OFFSET = 0x100;
// An offset stays good until 64 more have been handed out, when its slot is used again. Offsets
// run from 0x100 to 0x13F.
constexpr int RING = 64;
const void* pointers[RING];
int next_pointer;

// The registers hold 16 bits and a host pointer does not fit, so an offset is really an index into
// the ring. It must have come from offset_of; no range is checked.
const void* pointer_at(uint16_t offset) { return pointers[offset - FIRST_OFFSET]; }
std::string name_as_given(uint16_t offset) { return static_cast<const char*>(pointer_at(offset)); }

// Every drive reaches the one folder.
std::string without_drive(const std::string& name) {
  // C:\A.TXT and C:A.TXT both become A.TXT; a name without a colon in second place is returned as
  // it is.
  if (name.size() < 2 || name[1] != ':') return name;
  return name.substr(name.size() > 2 && name[2] == '\\' ? 3 : 2);
}
std::string name_at(uint16_t offset) { return without_drive(name_as_given(offset)); }

FilePointer find(const std::string& name) {
  auto entry = directory.find(name);
  return entry == directory.end() ? nullptr : entry->second;
}

// Rounds up: a file of one byte takes a whole cluster, an empty file none.
uint32_t clusters_of(size_t size) { return uint32_t((size + CLUSTER_SIZE - 1) / CLUSTER_SIZE); }

uint32_t used_clusters() {
  uint32_t used = 0;
  std::vector<const File*> counted;  // a file open under no name still holds its clusters
  for (auto& [name, file] : directory) counted.push_back(file.get());
  for (auto& [number, handle] : handles) counted.push_back(handle.file.get());
  // A file can be listed once for its name and again for each open handle. Sorting puts equal
  // pointers side by side so that unique can drop the repeats and each file is counted once.
  std::sort(counted.begin(), counted.end());
  counted.erase(std::unique(counted.begin(), counted.end()), counted.end());
  for (const File* file : counted) used += clusters_of(file->bytes.size());
  return used;
}

// Returns false so that a call can report its error and leave in one statement.
bool fail(platform::Registers& r, uint16_t error) {
  r.ax = error;
  r.carry_flag = true;
  return false;
}

bool open_handle(platform::Registers& r, const FilePointer& file, bool writes) {
  // DOS programs start with handles 0 to 4 taken by the standard devices, so files begin at 5. The
  // lowest free number is used, and a closed one comes round again.
  uint16_t number = 5;
  while (handles.count(number)) number++;
  handles[number] = Handle{file, 0, writes};
  r.ax = number;
  return true;
}

Handle* handle_of(uint16_t number) {
  auto entry = handles.find(number);
  return entry == handles.end() ? nullptr : &entry->second;
}

// Serves both create calls: with only_new an existing name is an error, otherwise that file is
// emptied. A full root folder stops only new names, since an existing file needs no new entry.
bool create(platform::Registers& r, bool only_new) {
  std::string name = name_at(r.dx);
  FilePointer file = find(name);
  if (file != nullptr && only_new) return fail(r, FILE_EXISTS);
  if (file == nullptr && current_faults.root_folder_full) return fail(r, current_faults.root_folder_full_error);
  if (file != nullptr && (file->attributes & (DIRECTORY | READ_ONLY))) return fail(r, ACCESS_DENIED);
  if (file != nullptr && file->refuses_writes) return fail(r, ACCESS_DENIED);
  if (file == nullptr) {
    file = std::make_shared<File>();
    directory[name] = file;
  }
  // An existing file is emptied in place rather than replaced, so other handles open on it see the
  // change.
  file->bytes.clear();
  file->version++;
  return open_handle(r, file, true);
}

bool open(platform::Registers& r) {
  FilePointer file = find(name_at(r.dx));
  // The low byte is the access mode: 0 is reading, and any other value is treated as writing.
  bool writes = (r.ax & 0xFF) != 0;
  if (file == nullptr) return fail(r, FILE_NOT_FOUND);
  if (file->attributes & DIRECTORY) return fail(r, ACCESS_DENIED);
  if (writes && ((file->attributes & READ_ONLY) || file->refuses_writes)) return fail(r, ACCESS_DENIED);
  return open_handle(r, file, writes);
}

bool read(platform::Registers& r) {
  Handle* handle = handle_of(r.bx);
  if (handle == nullptr) return fail(r, INVALID_HANDLE);
  const std::string& bytes = handle->file->bytes;
  // Cut to what is left in the file, so the last read can be short. Exactly at the end it is 0,
  // and the call returns AX 0 without an error, which is how DOS shows the end of a file.
  uint32_t count = handle->position >= bytes.size()
                       ? 0
                       : std::min<uint32_t>(r.cx, uint32_t(bytes.size()) - handle->position);
  // Fails a read that would go past the given byte, leaving the position where it was. With the
  // fault at 100 and the position at 90, 10 bytes are read and 11 are refused.
  if (current_faults.read_error_at >= 0 && handle->position + count > current_faults.read_error_at)
    return fail(r, ACCESS_DENIED);
  bytes.copy(static_cast<char*>(const_cast<void*>(pointer_at(r.dx))), count, handle->position);
  handle->position += count;
  read_total += count;
  r.ax = uint16_t(count);
  return true;
}

// As DOS: a full disk shows as fewer bytes written than asked, with no error; a write of
// no bytes cuts the file at the position.
bool write(platform::Registers& r) {
  Handle* handle = handle_of(r.bx);
  if (handle == nullptr) return fail(r, INVALID_HANDLE);
  if (!handle->writes) return fail(r, ACCESS_DENIED);
  std::string& bytes = handle->file->bytes;
  // Raised on each permitted write, even one that stores nothing; function 0x57 shows it as the
  // file's time.
  handle->file->version++;
  if (r.cx == 0) {
    bytes.resize(handle->position);
    r.ax = 0;
    return true;
  }
  uint32_t end = handle->position + r.cx;
  // The size this file could grow to: the free clusters plus those it already holds. With 10
  // clusters in all, 9 used and 2 of them by this file, that is 3 clusters.
  uint32_t room = (total_clusters - used_clusters() + clusters_of(bytes.size())) * CLUSTER_SIZE;
  // The current size is the lower limit, so bytes already in the file can be overwritten on a full
  // disk.
  uint32_t fits = std::min(end, std::max<uint32_t>(room, uint32_t(bytes.size()))) - handle->position;
  // Beyond the end nothing is written. This also covers a position past the room, where the
  // subtraction above has wrapped to a huge number.
  if (handle->position > bytes.size()) fits = 0;
  if (bytes.size() < handle->position + fits) bytes.resize(handle->position + fits);
  bytes.replace(handle->position, fits, static_cast<const char*>(pointer_at(r.dx)), fits);
  handle->position += fits;
  r.ax = uint16_t(fits);
  return true;
}

bool seek(platform::Registers& r) {
  Handle* handle = handle_of(r.bx);
  if (handle == nullptr) return fail(r, INVALID_HANDLE);
  if (current_faults.seeks_fail) return fail(r, INVALID_HANDLE);
  // The distance is 32 bits, high half in CX. A negative one works by wrapping: with 0xFFFFFFFC
  // from the end of a 10-byte file the position becomes 6.
  uint32_t offset = (uint32_t(r.cx) << 16) | r.dx;
  uint8_t from = r.ax & 0xFF;
  handle->position = from == 0 ? offset : from == 2 ? uint32_t(handle->file->bytes.size()) + offset
                                                    : handle->position + offset;
  // The new position goes back in DX:AX, so a seek of 0 from the end tells the file's size.
  r.dx = uint16_t(handle->position >> 16);
  r.ax = uint16_t(handle->position);
  return true;
}

bool rename(platform::Registers& r) {
  // Counts each attempt, refused ones too, as the fault is given in attempts: refused from 1 for 2
  // turns away the second and third rename and lets the fourth through.
  int number = renames++;
  std::string from = name_at(r.dx), to = name_at(r.di);
  if (current_faults.renames_refused_from >= 0 && number >= current_faults.renames_refused_from &&
      number < current_faults.renames_refused_from + current_faults.renames_refused)
    return fail(r, ACCESS_DENIED);
  FilePointer file = find(from);
  if (file == nullptr) return fail(r, FILE_NOT_FOUND);
  // A taken target name is refused rather than overwritten, so a caller has to move or delete the
  // old file first.
  if (find(to) != nullptr || current_faults.root_folder_full || file->device) return fail(r, ACCESS_DENIED);
  directory.erase(from);
  // The same file object goes under the new name, so handles open on it keep working.
  directory[to] = file;
  return true;
}

// The function number is in AH, as for interrupt 21h. The result is false exactly when fail() has
// set the carry flag.
bool call(platform::Registers& r) {
  switch (r.ax >> 8) {
    case 0x36: {
      uint8_t drive = r.dx & 0xFF;
      // Drive 0 is the current one and 3 is C:. Any other is answered with 0xFFFF in AX and no
      // carry, the way this function reports a bad drive.
      if (drive != 0 && drive != 3) {
        r.ax = 0xFFFF;
        return true;
      }
      // One sector per cluster, so the sector size in CX is the whole cluster size and free space
      // is BX times CX.
      r.ax = 1;
      r.bx = uint16_t(total_clusters - used_clusters());
      r.cx = CLUSTER_SIZE;
      r.dx = uint16_t(total_clusters);
      return true;
    }
    case 0x3C: return create(r, false);
    case 0x5B: return create(r, true);
    case 0x3D: return open(r);
    case 0x3E:
      // Closing the last handle of a file without a name frees the file and, with it, its
      // clusters.
      if (handles.erase(r.bx) == 0) return fail(r, INVALID_HANDLE);
      return true;
    case 0x3F: return read(r);
    case 0x40: return write(r);
    case 0x41: {
      FilePointer file = find(name_at(r.dx));
      if (file == nullptr) return fail(r, FILE_NOT_FOUND);
      if ((file->attributes & (DIRECTORY | READ_ONLY)) || file->device) return fail(r, ACCESS_DENIED);
      // Only the name goes. While a handle is open the file can still be read and keeps its
      // clusters.
      directory.erase(name_at(r.dx));
      return true;
    }
    case 0x42: return seek(r);
    case 0x44: {
      Handle* handle = handle_of(r.bx);
      if (handle == nullptr) return fail(r, INVALID_HANDLE);
      r.dx = handle->file->device ? 0x80 : 0x02;  // a device, or a file on drive C:
      return true;
    }
    case 0x43: {
      FilePointer file = find(name_at(r.dx));
      if (file == nullptr) return fail(r, FILE_NOT_FOUND);
      if ((r.ax & 0xFF) == 0) {
        r.cx = file->attributes;
      } else {
        // The directory bit is kept from the file and ignored in CX, so a file cannot become a
        // folder or the reverse.
        file->attributes = uint16_t((file->attributes & DIRECTORY) | (r.cx & ~DIRECTORY));
      }
      return true;
    }
    case 0x56: return rename(r);
    case 0x57: {
      Handle* handle = handle_of(r.bx);
      if (handle == nullptr) return fail(r, INVALID_HANDLE);
      // The change count stands in for the time in CX and the date in DX, so a change shows at
      // once without waiting for a clock to advance.
      r.cx = uint16_t(handle->file->version);
      r.dx = uint16_t(handle->file->version >> 16);
      return true;
    }
    case 0x60: {
      // The drive as DOS knows it: a SUBST shows the drive it stands for.
      std::string given = name_as_given(r.si);
      // Clearing bit 0x20 makes the letter upper case, c (0x63) becoming C (0x43). A name without
      // a drive is on C.
      char drive = given.size() >= 2 && given[1] == ':' ? char(given[0] & ~0x20) : 'C';
      if (std::string(current_faults.substituted_drives).find(drive) != std::string::npos) drive = 'C';
      std::string full = std::string(1, drive) + ":\\" + without_drive(given);
      for (char& c : full) c = char(c >= 'a' && c <= 'z' ? c - 32 : c);
      // copy() writes no ending zero, so the next line adds it. The caller's buffer needs room for
      // the full name and one byte more.
      full.copy(static_cast<char*>(const_cast<void*>(pointer_at(r.di))), full.size());
      static_cast<char*>(const_cast<void*>(pointer_at(r.di)))[full.size()] = 0;
      return true;
    }
    default: return fail(r, 1);  // invalid function
  }
}

}  // namespace

// Gives a test an empty drive of this size. Before the first call the drive has no clusters, so no
// data fits on it.
void reset(uint32_t clusters) {
  directory.clear();
  handles.clear();
  current_faults = Faults{};
  total_clusters = clusters;
  renames = 0;
  read_total = 0;
}

// A reference, so a test can switch faults on and off between calls; reset() puts the defaults
// back.
Faults& faults() { return current_faults; }

// Places a new file under the name without checking the space. A handle open on an earlier file of
// that name keeps the old contents. The name must have no drive, as lookups strip it.
void put(const std::string& name, const std::string& bytes, uint16_t attributes) {
  auto file = std::make_shared<File>();
  file->bytes = bytes;
  file->attributes = attributes;
  directory[name] = file;
}

void put_folder(const std::string& name) { put(name, "", DIRECTORY); }

// A device cannot be renamed or deleted, and function 0x44 reports it by bit 0x80.
void put_device(const std::string& name) {
  put(name, "");
  directory[name]->device = true;
}
// The name must exist, since the result of the lookup is used without a check; ask exists() first
// when in doubt.
File& file(const std::string& name) { return *find(name); }
bool exists(const std::string& name) { return find(name) != nullptr; }

// The map keeps its keys sorted, so the list is in byte order whatever the order of creation.
std::vector<std::string> names() {
  std::vector<std::string> all;
  for (auto& [name, file] : directory) all.push_back(name);
  return all;
}

int open_count() { return int(handles.size()); }
uint64_t bytes_read() { return read_total; }

}  // namespace dos_calls

namespace dos {

// Stores only the pointer, so the buffer or name has to live until the call that uses the offset
// is done.
uint16_t offset_of(const void* pointer) {
  using namespace dos_calls;
  int slot = next_pointer;
  next_pointer = (next_pointer + 1) % RING;
  pointers[slot] = pointer;
  return uint16_t(FIRST_OFFSET + slot);
}

bool dos_call(Registers& r) {
  // Cleared first because the calls touch the flag only to report an error; one left from an
  // earlier call would look like a new failure.
  r.carry_flag = false;
  return dos_calls::call(r);
}

}  // namespace dos
