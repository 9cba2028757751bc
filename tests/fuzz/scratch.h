#pragma once
// Files for the fuzz targets that go through the file seam: one private folder per process,
// in memory where the machine has /dev/shm, so that thousands of runs a second stay cheap.
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "temp_folder.h"

inline const std::string& scratch_folder() {
  static const TempFolder folder("fuzz-", access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "");
  return folder.root();
}

inline std::string scratch_path(const char* name) { return scratch_folder() + "/" + name; }

inline void put_file(const std::string& name, const uint8_t* data, size_t size) {
  std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(data),
                                               static_cast<std::streamsize>(size));
}

// A text of exactly its bytes and a NUL on the heap, so that a read past the NUL is caught.
struct HeapText {
  explicit HeapText(const std::string& text) : bytes(new char[text.size() + 1]) {
    text.copy(bytes, text.size());
    bytes[text.size()] = 0;
  }
  ~HeapText() { delete[] bytes; }
  HeapText(const HeapText&) = delete;
  HeapText& operator=(const HeapText&) = delete;
  char* bytes;
};
