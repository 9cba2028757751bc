#pragma once
// The one way the DOS build reaches DOS and the BIOS: a register block (platform/pc.h) in,
// the same block out. The interrupt number has to be an immediate of the `int` instruction,
// so the call is a template on it; each vector we use gets one copy of the same few
// instructions.
#include <cstdint>

#include "platform/pc.h"

namespace dos {

using platform::Registers;

// Not on the host, where the fake of dos_call stands in: its register constraints exist only
// for x86, and the fake makes no interrupt.
#ifndef DOS_CALLS_ON_HOST
template <uint8_t VECTOR>
inline void interrupt_call(Registers& r) {
  // DS and ES stay equal to CS (the tiny model); the calls we make never change them.
  // BP is saved by hand because some video BIOSes change it in their scroll functions.
  asm volatile(
      "pushl %%ebp\n\t"
      "int %[vector]\n\t"
      "popl %%ebp"
      : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "+S"(r.si), "+D"(r.di),
        "=@ccc"(r.carry_flag), "=@ccz"(r.zero_flag)
      : [vector] "i"(VECTOR)
      : "memory", "cc");
}
#endif

// A DOS function (int 21h) with the registers of `r`; true when DOS reports success (carry
// clear). Every DOS call of ours goes through this one copy: the register block in and out
// costs more than a call. The tests of the DOS file layer run on the host against a fake
// of it (tests/support/dos_calls.h).
bool dos_call(Registers& r);

// A pointer into our one segment as the 16-bit offset that DOS takes in DX, SI or DI. On
// the host, where the fake of dos_call stands in, pointers do not fit 16 bits: the fake
// hands out the offsets and turns them back into pointers.
#ifdef DOS_CALLS_ON_HOST
uint16_t offset_of(const void* pointer);
#else
inline uint16_t offset_of(const void* pointer) {
  return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(pointer));
}
#endif

}  // namespace dos
