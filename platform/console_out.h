#pragma once
// Text to the user's console (standard output). Each "\n" goes out as the target's own
// line end: CR LF on DOS, LF on the host.
#include <cstdint>

namespace platform {

void write_console(const char* text);
// The same for `count` bytes that may hold any value but NUL.
void write_console_bytes(const char* data, uint32_t count);

}  // namespace platform
