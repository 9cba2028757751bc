#pragma once
// Files for the fuzz targets that go through the file seam: one private folder per process,
// in memory where the machine has /dev/shm, so that thousands of runs a second stay cheap.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

inline const std::string& scratch_folder() {
  static const std::string folder = [] {
    std::string pattern = (access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
    pattern += "/fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
  }();
  static const bool removed_at_exit = [] {
    // The function's own static is gone by then: copy the name.
    static char name[256];
    folder.copy(name, sizeof name - 1);
    return std::atexit([] {
             std::error_code ignored;
             std::filesystem::remove_all(name, ignored);
           }) == 0;
  }();
  (void)removed_at_exit;
  return folder;
}

inline std::string scratch_path(const char* name) { return scratch_folder() + "/" + name; }

inline void put_file(const std::string& name, const uint8_t* data, size_t size) {
  std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(data),
                                               static_cast<std::streamsize>(size));
}

inline std::string file_bytes(const std::string& name) {
  std::ifstream stream(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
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
