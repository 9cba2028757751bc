// Console output through DOS handle 1, so that a redirection catches it. Each "\n" goes out
// as CR LF; the text is gathered in a small buffer to make few DOS calls.
#include "platform/console_out.h"

#include "interrupt.h"

namespace platform {

namespace {

constexpr uint16_t STANDARD_OUTPUT = 1;
constexpr int BUFFER_SIZE = 128;

}  // namespace

void write_console(const char* text) {
  char buffer[BUFFER_SIZE];
  const char* next = text;
  while (*next != 0) {
    // Gathered until the buffer is full or the text ends, then one DOS write.
    uint16_t used = 0;
    for (; *next != 0 && used + 2 <= BUFFER_SIZE; next++) {
      if (*next == '\n') buffer[used++] = '\r';
      buffer[used++] = *next;
    }
    Registers r{};
    r.ax = 0x4000;
    r.bx = STANDARD_OUTPUT;
    r.cx = used;
    r.dx = dos::offset_of(buffer);
    dos::dos_call(r);
  }
}

void write_message(const char* text) { write_console(text); }

// DOS prints a name as it is, as it always has.
void write_console_name(const char* name) { write_console(name); }
void write_message_name(const char* name) { write_console(name); }

}  // namespace platform
