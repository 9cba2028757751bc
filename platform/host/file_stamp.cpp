// File stamps from stat: device and inode say which file has the name.
#include "platform/files.h"

#include <sys/stat.h>

namespace platform {

namespace {

FileStamp stamp_from(const struct stat& info) {
  uint64_t size = static_cast<uint64_t>(info.st_size);
  uint64_t seconds = static_cast<uint64_t>(info.st_mtim.tv_sec);
  uint64_t node = static_cast<uint64_t>(info.st_ino);
  // The change time too: a rewrite of the same size whose modification time was put back
  // (touch -r, cp -p, an archive) still moves it.
  uint64_t changed = static_cast<uint64_t>(info.st_ctim.tv_sec);
  return FileStamp{true,
                   static_cast<uint32_t>(size), static_cast<uint32_t>(size >> 32),
                   static_cast<uint32_t>(seconds), static_cast<uint32_t>(seconds >> 32),
                   static_cast<uint32_t>(info.st_mtim.tv_nsec),
                   static_cast<uint32_t>(info.st_dev),
                   static_cast<uint32_t>(node), static_cast<uint32_t>(node >> 32),
                   static_cast<uint32_t>(changed), static_cast<uint32_t>(changed >> 32),
                   static_cast<uint32_t>(info.st_ctim.tv_nsec)};
}

}  // namespace

FileStamp stamp_of_name(const char* name) {
  struct stat info;
  if (stat(name, &info) != 0) return FileStamp{};
  return stamp_from(info);
}

FileStamp stamp_of_file(int file) {
  struct stat info;
  if (fstat(file, &info) != 0) return FileStamp{};
  return stamp_from(info);
}

bool same_stamp(const FileStamp& first, const FileStamp& second) {
  return first.exists == second.exists && first.size_low == second.size_low &&
         first.size_high == second.size_high && first.time_low == second.time_low &&
         first.time_high == second.time_high && first.time_fraction == second.time_fraction &&
         first.device == second.device && first.node_low == second.node_low &&
         first.node_high == second.node_high && first.change_low == second.change_low &&
         first.change_high == second.change_high && first.change_fraction == second.change_fraction;
}

}  // namespace platform
