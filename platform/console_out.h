#pragma once
// Text to the user's console. Each "\n" goes out as the target's own line end: CR LF on
// DOS, LF on the host.

namespace platform {

// An interactive program's text: standard output.
void write_console(const char* text);

// A batch program's progress and failure lines, kept out of its standard output so that
// they never mix with data sent there: standard error on the host. DOS cannot redirect
// standard error, so there they go to standard output like write_console's text.
void write_message(const char* text);

}  // namespace platform
