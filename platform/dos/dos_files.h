#pragma once
// What the DOS file layer (files.cpp) shares with the file stamps and the safe save: the
// attributes of a name (int 21h function 4300h), the one way they ask whether something
// has a name, and the seek of an open file.
#include <cstdint>

#include "interrupt.h"

namespace platform {

constexpr uint16_t ATTRIBUTE_READ_ONLY = 0x01;
constexpr uint16_t ATTRIBUTE_DIRECTORY = 0x10;

// The attributes; NO_ATTRIBUTES when nothing has the name (or its path or drive does not
// exist).
// Inline: each program asks in only a place or two, and a call costs more than the question.
constexpr int32_t NO_ATTRIBUTES = -1;
inline int32_t attributes_of(const char* name) {
  Registers r{};
  r.ax = 0x4300;
  r.dx = dos::offset_of(name);
  return dos::dos_call(r) ? r.cx : NO_ATTRIBUTES;
}

constexpr uint16_t SEEK_FROM_START = 0x4200;
constexpr uint16_t SEEK_FROM_END = 0x4202;
// Moves the file's position to 0 bytes from its start or its end (function 42h) and gives
// the new position; false when DOS refuses.
bool seek_file(int file, uint16_t from, uint32_t& position);

}  // namespace platform
