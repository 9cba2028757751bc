// The PC services of platform/pc.h on the real machine: the BIOS through the register-block
// call, the ports through in and out, and video memory as far memory.
#include "platform/pc.h"

#include "far_memory.h"
#include "interrupt.h"

namespace platform {

namespace {

template <uint8_t VECTOR>
void call_vector(const Registers& in, Registers& out) {
  dos::CallRegisters r{};
  r.ax = in.ax;
  r.bx = in.bx;
  r.cx = in.cx;
  r.dx = in.dx;
  dos::interrupt_call<VECTOR>(r);
  out.ax = r.ax;
  out.bx = r.bx;
  out.cx = r.cx;
  out.dx = r.dx;
  out.zero_flag = r.zero;
}

}  // namespace

void bios_call(uint8_t interrupt, const Registers& in, Registers& out) {
  // Only the vectors the console layer uses; any other leaves `out` as `in`.
  switch (interrupt) {
    case 0x10: call_vector<0x10>(in, out); break;
    case 0x16: call_vector<0x16>(in, out); break;
    case 0x1A: call_vector<0x1A>(in, out); break;
    default: out = in; break;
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
