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

// In pieces of a buffer, not byte by byte: standard error has no buffer of its own, and a
// write for every byte would also let other programs' text in between.
void put_shown_name(const char* name, std::FILE* stream) {
  char piece[256];
  while (*name != 0) {
    size_t length = copy_shown_name(piece, name, sizeof piece);
    std::fwrite(piece, 1, length, stream);
    name += length;
  }
}

}  // namespace

void write_console_name(const char* name) {
  if (before_console_output != nullptr) before_console_output();
  put_shown_name(name, stdout);
  std::fflush(stdout);
}

void write_message_name(const char* name) { put_shown_name(name, stderr); }

}  // namespace platform
