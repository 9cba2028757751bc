// File stamps on DOS: the size and the date and time that DOS keeps in the directory entry
// (two-second steps). DOS has nothing else that tells one file from another.
#include "platform/files.h"

#include "interrupt.h"

namespace platform {

namespace {

bool seek(int file, uint16_t how, uint32_t& position) {
  dos::CallRegisters r{};
  r.ax = how;
  r.bx = static_cast<uint16_t>(file);
  r.cx = 0;
  r.dx = 0;
  if (!dos::dos_call(r)) return false;
  position = (static_cast<uint32_t>(r.dx) << 16) | r.ax;
  return true;
}

}  // namespace

FileStamp stamp_of_file(int file) {
  FileStamp stamp{};
  stamp.exists = true;
  dos::CallRegisters r{};
  r.ax = 0x5700;  // the date and time of an open file
  r.bx = static_cast<uint16_t>(file);
  if (dos::dos_call(r)) stamp.time_low = (static_cast<uint32_t>(r.dx) << 16) | r.cx;
  // The size is where the end is; the reading goes on from the start.
  uint32_t start = 0;
  seek(file, 0x4202, stamp.size_low);
  seek(file, 0x4200, start);
  return stamp;
}

FileStamp stamp_of_name(const char* name) {
  dos::CallRegisters r{};
  r.ax = 0x4300;  // the attributes: fails when nothing has the name
  r.dx = dos::offset_of(name);
  if (!dos::dos_call(r)) return FileStamp{};
  int file = open_for_reading(name);
  if (file == NO_FILE) {
    // A folder, or a file that cannot be opened: something is there, not a known file.
    FileStamp stamp{};
    stamp.exists = true;
    stamp.size_high = 0xFFFFFFFF;
    return stamp;
  }
  FileStamp stamp = stamp_of_file(file);
  close_file(file);
  return stamp;
}

bool same_stamp(const FileStamp& first, const FileStamp& second) {
  return first.exists == second.exists && first.size_low == second.size_low &&
         first.size_high == second.size_high && first.time_low == second.time_low;
}

}  // namespace platform
