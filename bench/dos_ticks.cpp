// TICKS.EXE: prints the BIOS time-of-day tick count (18.2 a second since midnight), so
// that a batch file can time the programs it runs on the emulated machine.
#include "common/text.h"
#include "interrupt.h"
#include "platform/console_out.h"
#include "platform/program.h"

int program_main(int, char**) {
  platform::Registers r{};
  r.ax = 0x0000;  // read the tick count into CX:DX
  dos::interrupt_call<platform::CLOCK_BIOS>(r);
  char digits[12];
  format_number(digits, static_cast<int32_t>((static_cast<uint32_t>(r.cx) << 16) | r.dx), 0);
  platform::write_console(digits);
  platform::write_console("\n");
  return 0;
}
