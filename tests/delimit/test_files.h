/*
 * Makes a uniquely named directory, hands out paths inside it and deletes the tree on destruction,
 * with helpers that move whole files as raw bytes.
 */
#pragma once
// A temporary folder for a test, and whole-file reads and writes in it.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zelt-test-XXXXXX").string();
    // mkdtemp fills in the X's within pattern's own buffer, so path_ must copy the result.
    path_ = mkdtemp(pattern.data());
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::all, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  std::string path(const std::string& name) const { return path_ + "/" + name; }
  const std::string& root() const { return path_; }

 private:
  std::string path_;
};

inline void write_file(const std::string& name, const std::string& bytes) {
  // The temporary stream closes at the semicolon, so the bytes are readable on return.
  std::ofstream(name, std::ios::binary) << bytes;
}

inline std::string read_file(const std::string& name) {
  // A file that cannot be opened reads as an empty string.
  std::ifstream stream(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}
