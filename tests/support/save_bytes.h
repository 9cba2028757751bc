#pragma once
// One save through platform/safe_save.h as the editor makes it (begin with the length,
// write the bytes from the start, end), and texts for it.
#include <ostream>
#include <string>

#include "platform/files.h"
#include "platform/safe_save.h"

// `count` lines of `length` letters (a, b, c ...), each with a CR LF line end, as a save
// writes them.
inline std::string lines_text(int count, int length) {
  std::string text;
  for (int i = 0; i < count; i++) text += std::string(size_t(length), char('a' + i % 26)) + "\r\n";
  return text;
}

enum class Saved { PLACED, NOT_BEGUN, FAILED, FILE_CHANGED };

inline Saved save_bytes(const std::string& name, const std::string& bytes) {
  int file = platform::begin_save(name.c_str(), uint32_t(bytes.size()));
  if (file == platform::NO_FILE) return Saved::NOT_BEGUN;
  bool written = platform::write_bytes(file, reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()));
  switch (platform::end_save(file, written)) {
    case platform::SAVE_PLACED: return Saved::PLACED;
    case platform::SAVE_FILE_CHANGED: return Saved::FILE_CHANGED;
    default: return Saved::FAILED;
  }
}

inline std::ostream& operator<<(std::ostream& out, Saved saved) {
  const char* names[] = {"PLACED", "NOT_BEGUN", "FAILED", "FILE_CHANGED"};
  return out << names[int(saved)];
}
