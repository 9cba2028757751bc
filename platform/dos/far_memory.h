#pragma once
// Memory outside our own segment, by segment and offset, through FS: g++'s segment address
// spaces work only in C, so the far accesses are inline assembly.
#include <cstdint>

namespace dos {

inline uint16_t far_read_word(uint16_t segment, uint16_t offset) {
  uint16_t word;
  asm volatile("movw %w1, %%fs\n\tmovw %%fs:(%2), %w0"
               : "=r"(word)
               : "r"(segment), "r"(static_cast<uint32_t>(offset))
               : "memory");
  return word;
}

inline void far_write_word(uint16_t segment, uint16_t offset, uint16_t word) {
  asm volatile("movw %w0, %%fs\n\tmovw %w1, %%fs:(%2)"
               :
               : "r"(segment), "r"(word), "r"(static_cast<uint32_t>(offset))
               : "memory");
}

}  // namespace dos
