// File stamps on DOS: the size and the date and time that DOS keeps in the directory entry
// (two-second steps). DOS has nothing else that tells one file from another.
#include "platform/files.h"

#include "dos_files.h"
#include "interrupt.h"

namespace platform {

FileStamp stamp_of_file(int file) {
  FileStamp stamp{};
  // A device (NUL, CON, a port) has no size or date, and reading it may never end.
  if (is_device(file)) return stamp;
  Registers r;
  if (!handle_call(r, 0x5700, file)) return stamp;  // the date and time of an open file
  stamp.time_low = (static_cast<uint32_t>(r.dx) << 16) | r.cx;
  // The size is where the end is; the reading goes on from the start. If either seek
  // fails there is no stamp, and the caller does not read from where the file stands.
  uint32_t start;
  stamp.exists = seek_file(file, SEEK_FROM_END, stamp.size_low) && seek_file(file, SEEK_FROM_START, start);
  return stamp;
}

// DOS keeps no change time: a stamp that differs shows a changed file.
FileDigest digest_of_file(int) { return FileDigest{}; }
FileDigest digest_of_name(const char*) { return FileDigest{}; }

FileStamp stamp_of_name(const char* name) {
  if (attributes_of(name) == NO_ATTRIBUTES) return FileStamp{};
  FileStamp stamp{};
  int file = open_for_reading(name);
  if (file != NO_FILE) {
    stamp = stamp_of_file(file);
    close_file(file);
  }
  if (!stamp.exists) {
    // A folder, or a file that cannot be opened or measured: something is there, not a
    // known file.
    stamp = FileStamp{};
    stamp.exists = true;
    stamp.size_high = 0xFFFFFFFF;
  }
  return stamp;
}

bool same_stamp(const FileStamp& first, const FileStamp& second) {
  return first.exists == second.exists && first.size_low == second.size_low &&
         first.size_high == second.size_high && first.time_low == second.time_low;
}

}  // namespace platform
