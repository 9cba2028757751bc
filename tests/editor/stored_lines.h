#pragma once
// The line store as a list of strings, for tests that fill it or read it back.
#include <cstring>
#include <string>
#include <vector>

#include "editor/line_store.h"

using Lines = std::vector<std::string>;

// Puts `lines` in the store, every other byte 0, and gives their count.
inline int16_t set_lines(const Lines& lines) {
  std::memset(&line_store, 0, sizeof line_store);
  for (size_t i = 0; i < lines.size(); i++) std::memcpy(line_slot(int16_t(i)), lines[i].data(), lines[i].size());
  return int16_t(lines.size());
}

// The first `count` lines of the store.
inline Lines stored_lines(int16_t count) {
  Lines lines;
  for (int16_t i = 0; i < count; i++) lines.push_back(line_slot(i));
  return lines;
}
