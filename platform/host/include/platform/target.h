#pragma once
// What differs between the targets; the shared logic takes it from here.
#include <cstdint>

namespace platform {
// Block size of the copying passes' reads and writes. Blocks of 256 KiB cost the system
// a tenth less than 64 KiB ones in calls and page-cache work, and both still fit in the
// processor's second-level cache.
constexpr uint32_t FILE_BLOCK_SIZE = 262144;
// "/?" as the one argument names a file here; only DOS takes it as a request for the help.
constexpr bool SLASH_QUESTION_ASKS_FOR_HELP = false;
// Whether the PC's keyboard and screen can be used: here they are a terminal, which may be
// missing, of an unknown type or smaller than 80x25. nullptr when they can, else the line
// for the user. An entry asks before it reads the first key or draws the first cell; once
// they could be used, the answer stays nullptr.
const char* pc_unusable();
// Starts the PC's screen, before the first cell is drawn: nullptr when it shows, else the
// line for the user (the terminal could not be set up after all).
const char* pc_start_screen();
// Between a question's answer on the console and the screen's start, the program only reads
// its file, which may take long (a device that never ends): the terminal's interrupt key and
// the ending signals end the program meanwhile, with no text at stake yet.
void pc_interruptible();
// A save writes the line ends of the file loaded; a new file gets LF, the host's own.
constexpr bool KEEPS_LINE_ENDS = true;
}  // namespace platform
