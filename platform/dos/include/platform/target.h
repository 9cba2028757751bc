#pragma once
// What differs between the targets; the shared logic takes it from here. A DOS
// program of ours lives in one 64 KiB segment with its stack, so blocks are small.
#include <cstdint>

namespace platform {
// Block size of the copying passes' reads and writes.
constexpr uint32_t FILE_BLOCK_SIZE = 16384;
// Whether "/?" as the one argument asks for the help (the DOS habit).
constexpr bool SLASH_QUESTION_ASKS_FOR_HELP = true;
// A PC always has its keyboard and screen (see the host's target.h).
inline const char* pc_unusable() { return nullptr; }
inline const char* pc_start_screen() { return nullptr; }
inline void pc_interruptible() {}
// Every save writes CR LF, DOS's own line end.
constexpr bool KEEPS_LINE_ENDS = false;
}  // namespace platform
