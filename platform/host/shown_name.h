#pragma once
// How the host shows a file name in a message: a control byte (0-31 and 127) as '?', so
// that an escape sequence in a name cannot set the terminal's title or colours. Pure and
// async-signal-safe, for the hangup rescue's line as well as the programs' messages.
#include <cstddef>

namespace platform {

inline char shown_name_byte(char byte) {
  unsigned char value = static_cast<unsigned char>(byte);
  return value < 32 || value == 127 ? '?' : byte;
}

// Copies name into target as shown_name_byte shows it, at most capacity - 1 bytes and a
// NUL; returns the length copied.
inline size_t copy_shown_name(char* target, const char* name, size_t capacity) {
  size_t used = 0;
  while (name[used] != 0 && used + 1 < capacity) {
    target[used] = shown_name_byte(name[used]);
    used++;
  }
  target[used] = 0;
  return used;
}

}  // namespace platform
