#pragma once
// What the emulated PC needs from its front end. A program links the PC with exactly one
// front end, which defines these: the terminal's (platform_host) for users, the scripted
// fake (tests/support) for tests.
#include <cstdint>

namespace pc_front_end {

// Whether the keyboard and the screen can be used (platform::pc_unusable): nullptr, or the
// line for the user that says why not.
const char* unusable();
// Starts the screen ahead of the first video service (platform::pc_start_screen): nullptr,
// or the line for the user that says why it cannot.
const char* start_video();
// Until the screen starts, the terminal's interrupt key and the ending signals end the
// program (platform::pc_interruptible).
void interruptible();
// Called by every video service and video memory access, before it runs (the terminal
// starts its screen lazily).
void video_service();
// Called by every keyboard service, before it runs (the terminal enters raw mode lazily).
void keyboard_service();
// The keyboard buffer is empty and the program asks for a key: draw, then look for input
// and push what arrived. With `wait` the program cannot go on without a key, so return
// only once one is in the buffer.
void poll_input(bool wait);
// Ticks since midnight, 0..TICKS_PER_DAY-1, about 18.2 a second.
uint32_t ticks_since_midnight();
// The speaker went on: one bell.
void bell();
// A program wrote `value` to `port`, after the PC took it (a test may keep the record).
void port_written(uint16_t port, uint8_t value);
// The video BIOS scrolled rows top..bottom, columns left..right of the active page by
// `lines` (0: blanked), after the cells changed; a terminal can scroll its own lines too.
void text_scrolled(int top, int left, int bottom, int right, int lines, bool down);

}  // namespace pc_front_end
