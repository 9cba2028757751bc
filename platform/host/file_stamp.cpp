// File stamps from stat: device and inode say which file has the name.
#include "platform/files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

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

// The largest file whose bytes are read again to tell a change of content from one of its
// times: beyond it any change counts, as the stamp alone says.
constexpr off_t LARGEST_DIGESTED = off_t{64} << 20;

// Eight bytes at a time, each word mixed in by a multiply: no protection against a file made
// to collide, which only another writer of the file could make.
struct Digest {
  uint64_t state = 0x6a09e667f3bcc908u;
  void add(const uint8_t* bytes, size_t size) {
    size_t at = 0;
    for (; at + 8 <= size; at += 8) {
      uint64_t word;
      std::memcpy(&word, bytes + at, 8);
      mix(word);
    }
    uint64_t tail = 0;
    std::memcpy(&tail, bytes + at, size - at);
    mix(tail ^ (static_cast<uint64_t>(size - at) << 56));
  }
  void mix(uint64_t word) {
    state = (state ^ word) * 0x9e3779b97f4a7c15u;
    state ^= state >> 29;
  }
};

}  // namespace

FileDigest digest_of_file(int file) {
  struct stat info;
  if (fstat(file, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > LARGEST_DIGESTED) return FileDigest{};
  static uint8_t block[65536];
  Digest digest;
  off_t offset = 0;
  for (;;) {
    ssize_t count = pread(file, block, sizeof block, offset);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return FileDigest{};
    if (count == 0) break;
    digest.add(block, static_cast<size_t>(count));
    offset += count;
  }
  digest.mix(static_cast<uint64_t>(offset));
  return FileDigest{true, static_cast<uint32_t>(digest.state), static_cast<uint32_t>(digest.state >> 32)};
}

FileDigest digest_of_name(const char* name) {
  // O_NONBLOCK: opening a FIFO for reading would wait for a writer.
  int file = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (file < 0) return FileDigest{};
  FileDigest digest = digest_of_file(file);
  close(file);
  return digest;
}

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
