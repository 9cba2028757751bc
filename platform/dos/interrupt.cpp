/*
 * Runs int 21h on the caller's block, inverting carry into success.
 */
#include "interrupt.h"

namespace dos {

bool dos_call(Registers& r) {
  interrupt_call<0x21>(r);
  return !r.carry_flag;
}

}  // namespace dos
