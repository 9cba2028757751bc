#include "platform/console_out.h"

#include <cstdio>

namespace platform {

void write_console(const char* text) { std::fputs(text, stdout); }

void write_console_bytes(const char* data, uint32_t count) { std::fwrite(data, 1, count, stdout); }

}  // namespace platform
