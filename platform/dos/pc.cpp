// The PC services of platform/pc.h on the real machine: the BIOS through the register-block
// call, the ports through in and out, and video memory as far memory.
#include "platform/pc.h"

#include "far_memory.h"
#include "interrupt.h"

namespace platform {

void bios_call(BiosVector vector, const Registers& in, Registers& out) {
  out = in;
  switch (vector) {
    case VIDEO_BIOS: dos::interrupt_call<VIDEO_BIOS>(out); break;
    case KEYBOARD_BIOS: dos::interrupt_call<KEYBOARD_BIOS>(out); break;
    case CLOCK_BIOS: dos::interrupt_call<CLOCK_BIOS>(out); break;
  }
}

uint8_t port_in(uint16_t port) {
  uint8_t value;
  asm volatile("inb %w1, %b0" : "=a"(value) : "Nd"(port));
  return value;
}

void port_out(uint16_t port, uint8_t value) {
  asm volatile("outb %b0, %w1" : : "a"(value), "Nd"(port));
}

uint16_t video_read(uint16_t segment, uint16_t offset) { return dos::far_read_word(segment, offset); }

void video_write(uint16_t segment, uint16_t offset, uint16_t cell) {
  dos::far_write_word(segment, offset, cell);
}

}  // namespace platform
