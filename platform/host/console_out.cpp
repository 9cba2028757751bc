#include "platform/console_out.h"

#include <cstdio>

#include "console_out_hook.h"
#include "shown_name.h"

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

namespace {

void put_shown_name(const char* name, std::FILE* stream) {
  for (const char* next = name; *next != 0; next++) std::fputc(shown_name_byte(*next), stream);
}

}  // namespace

void write_console_name(const char* name) {
  if (before_console_output != nullptr) before_console_output();
  put_shown_name(name, stdout);
  std::fflush(stdout);
}

void write_message_name(const char* name) { put_shown_name(name, stderr); }

}  // namespace platform
