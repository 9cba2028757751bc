#include "platform/console_out.h"

#include <cstdio>

#include "console_out_hook.h"

namespace platform {

void (*before_console_output)() = nullptr;

void write_console(const char* text) {
  if (before_console_output != nullptr) before_console_output();
  std::fputs(text, stdout);
}

void write_console_bytes(const char* data, uint32_t count) {
  if (before_console_output != nullptr) before_console_output();
  std::fwrite(data, 1, count, stdout);
}

}  // namespace platform
