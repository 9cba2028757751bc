#include "interrupt.h"

namespace dos {

bool dos_call(CallRegisters& r) {
  interrupt_call<0x21>(r);
  return !r.carry;
}

}  // namespace dos
