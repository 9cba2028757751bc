#pragma once
// A front end that owns the terminal (the emulated PC's full screen) registers here what
// must happen before a message goes to standard output: end the full screen, so that the
// message appears on the terminal's normal screen.
namespace platform {

extern void (*before_console_output)();

}  // namespace platform
