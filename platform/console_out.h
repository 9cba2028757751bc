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

// A file name the user gave, inside write_console's or write_message's text. On the host
// each control byte (0-31 and 127) shows as '?', so that a name cannot drive the terminal;
// DOS prints the name as it is.
void write_console_name(const char* name);
void write_message_name(const char* name);

}  // namespace platform
