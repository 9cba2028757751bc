#pragma once
// Sizes that differ between the targets; the shared logic takes them from here.
#include <cstdint>

namespace platform {
// Block size of the copying passes' reads and writes. Blocks of 256 KiB cost the system
// a tenth less than 64 KiB ones in calls and page-cache work, and both still fit in the
// processor's second-level cache.
constexpr uint32_t FILE_BLOCK_SIZE = 262144;
// "/?" as the one argument names a file here; only DOS takes it as a request for the help.
constexpr bool SLASH_QUESTION_ASKS_FOR_HELP = false;
}  // namespace platform
