#pragma once
// The PC services that the editor's console layer calls, and nothing more: BIOS interrupts
// through one register block, port input and output, and text video memory by segment and
// offset. On DOS these are the real BIOS and hardware; on the host, an emulated PC.
#include <cstdint>

namespace platform {

// One register block for every interrupt call: the BIOS's here, DOS's in the DOS layer.
struct Registers {
  uint16_t ax, bx, cx, dx, si, di;
  bool carry_flag;  // out only: DOS reports failure through it
  bool zero_flag;   // out only: set by the keyboard's "key waiting?" when none is waiting
};

// The BIOS services the console layer calls, and the only ones bios_call takes.
enum BiosVector : uint8_t { VIDEO_BIOS = 0x10, KEYBOARD_BIOS = 0x16, CLOCK_BIOS = 0x1A };

inline uint8_t high_byte(uint16_t word) { return static_cast<uint8_t>(word >> 8); }
inline uint8_t low_byte(uint16_t word) { return static_cast<uint8_t>(word & 0xFF); }
inline uint16_t make_word(uint8_t high, uint8_t low) {
  return static_cast<uint16_t>((high << 8) | low);
}

// Interrupt 10h (video), 16h (keyboard) or 1Ah (time of day) with the registers of `in`;
// `out` receives the registers as the BIOS leaves them.
void bios_call(BiosVector vector, const Registers& in, Registers& out);
uint8_t port_in(uint16_t port);
void port_out(uint16_t port, uint8_t value);
// One 16-bit cell of text video memory (character low, attribute high).
uint16_t video_read(uint16_t segment, uint16_t offset);
void video_write(uint16_t segment, uint16_t offset, uint16_t cell);

}  // namespace platform
