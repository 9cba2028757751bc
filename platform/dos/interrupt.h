#pragma once
// The one way the DOS build reaches DOS and the BIOS: a register block in, the same block
// out. The interrupt number has to be an immediate of the `int` instruction, so the call is
// a template on it; each vector we use gets one copy of the same few instructions.
#include <cstdint>

namespace dos {

struct CallRegisters {
  uint16_t ax, bx, cx, dx, si, di;
  bool carry;  // out only: DOS reports failure through the carry flag
  bool zero;   // out only: the keyboard's "key waiting?" answers through the zero flag
};

template <uint8_t VECTOR>
inline void interrupt_call(CallRegisters& r) {
  // DS and ES stay equal to CS (the tiny model); the calls we make never change them.
  // BP is saved by hand because some video BIOSes change it in their scroll functions.
  asm volatile(
      "pushl %%ebp\n\t"
      "int %[vector]\n\t"
      "popl %%ebp"
      : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "+S"(r.si), "+D"(r.di),
        "=@ccc"(r.carry), "=@ccz"(r.zero)
      : [vector] "i"(VECTOR)
      : "memory", "cc");
}

// A DOS function (int 21h) with the registers of `r`; true when DOS reports success (carry
// clear). One shared copy: the register block in and out costs more than a call.
bool dos_call(CallRegisters& r);

// A pointer into our one segment as the 16-bit offset that DOS takes in DX, SI or DI.
inline uint16_t offset_of(const void* pointer) {
  return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(pointer));
}

}  // namespace dos
