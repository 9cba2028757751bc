#include "platform/console_out.h"

#include <cstdio>

#include "console_out_hook.h"

namespace platform {

void (*before_console_output)() = nullptr;

void write_console(const char* text) {
  if (before_console_output != nullptr) before_console_output();
  std::fputs(text, stdout);
  // A question waits for a key right after it: it must be on the screen by then.
  std::fflush(stdout);
}

void write_message(const char* text) {
  // Standard error has no buffer: each piece goes out as it is printed.
  std::fputs(text, stderr);
}

}  // namespace platform
