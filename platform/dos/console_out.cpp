// Console output through DOS handle 1, so that a redirection catches it. Each "\n" goes out
// as CR LF; the text is gathered in a small buffer to make few DOS calls.
#include "platform/console_out.h"

#include "interrupt.h"

namespace platform {

namespace {

constexpr uint16_t STANDARD_OUTPUT = 1;
constexpr int BUFFER_SIZE = 128;

void write_handle(const char* data, uint16_t count) {
  if (count == 0) return;
  dos::CallRegisters r{};
  r.ax = 0x4000;
  r.bx = STANDARD_OUTPUT;
  r.cx = count;
  r.dx = dos::offset_of(data);
  dos::interrupt_call<0x21>(r);
}

}  // namespace

void write_console(const char* text) {
  char buffer[BUFFER_SIZE];
  uint16_t used = 0;
  for (const char* next = text; *next != 0; next++) {
    if (used + 2 > BUFFER_SIZE) {
      write_handle(buffer, used);
      used = 0;
    }
    if (*next == '\n') buffer[used++] = '\r';
    buffer[used++] = *next;
  }
  write_handle(buffer, used);
}

void write_message(const char* text) { write_console(text); }

// DOS prints a name as it is, as it always has.
void write_console_name(const char* name) { write_console(name); }
void write_message_name(const char* name) { write_console(name); }

}  // namespace platform
