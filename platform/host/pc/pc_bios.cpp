// The emulated PC's side of platform/pc.h: one small handler per BIOS function, decoding
// the registers and calling the screen-cell model, plus the ports and video memory.
#include "emulated_pc.h"
#include "pc_front_end.h"
#include "platform/pc.h"
#include "platform/target.h"

namespace {

using platform::high_byte;
using platform::low_byte;
using platform::make_word;
using platform::Registers;
using namespace emulated_pc;

// 10h/01h: CH = start line, CL = end line.
void set_cursor_shape(const Registers& in, Registers&) {
  pc().cursor_start_line = high_byte(in.cx);
  pc().cursor_end_line = low_byte(in.cx);
}

// 10h/02h: BH = page, DH = row, DL = column.
void set_cursor_position(const Registers& in, Registers&) {
  uint8_t page = high_byte(in.bx);
  if (!valid_page(page)) return;
  pc().cursor[page] = {low_byte(in.dx), high_byte(in.dx)};
}

// 10h/03h: BH = page; gives DH, DL = row, column and CH, CL = the shape.
void read_cursor(const Registers& in, Registers& out) {
  uint8_t page = high_byte(in.bx);
  CursorPosition cursor = valid_page(page) ? pc().cursor[page] : CursorPosition{0, 0};
  out.dx = make_word(cursor.row, cursor.column);
  out.cx = make_word(pc().cursor_start_line, pc().cursor_end_line);
}

// 10h/06h and 07h: AL = lines, BH = fill attribute, CH, CL = top left, DH, DL = bottom right.
void scroll(const Registers& in, bool down) {
  Window window = {high_byte(in.cx), low_byte(in.cx), high_byte(in.dx), low_byte(in.dx)};
  if (!clamp_window(window)) return;
  scroll_window(window, low_byte(in.ax), down, high_byte(in.bx));
  pc_front_end::text_scrolled(window.top, window.left, window.bottom, window.right, low_byte(in.ax), down);
}

// 10h/09h (with the attribute in BL) and 0Ah (character only): AL, BH = page, CX = count,
// written from the page's cursor, which does not move.
void write_character(const Registers& in, bool keep_attribute) {
  uint8_t page = high_byte(in.bx);
  if (!valid_page(page)) return;
  CursorPosition cursor = pc().cursor[page];
  fill_cells(page, cursor.column, cursor.row, in.cx, low_byte(in.ax), low_byte(in.bx), keep_attribute);
}

// 10h/0Fh: AL = mode, AH = columns, BH = active page.
void read_video_state(const Registers&, Registers& out) {
  out.ax = make_word(current_mode().columns, pc().video_mode);
  out.bx = make_word(pc().active_page, low_byte(out.bx));
}

void video(const Registers& in, Registers& out) {
  pc_front_end::video_service();
  switch (high_byte(in.ax)) {
    case 0x01: set_cursor_shape(in, out); break;
    case 0x02: set_cursor_position(in, out); break;
    case 0x03: read_cursor(in, out); break;
    case 0x06: scroll(in, false); break;
    case 0x07: scroll(in, true); break;
    case 0x09: write_character(in, false); break;
    case 0x0A: write_character(in, true); break;
    case 0x0F: read_video_state(in, out); break;
    default: break;
  }
}

// 16h/00h: AL = character, AH = scan code; the key leaves the buffer.
void take_key(Registers& out) {
  if (pc().keys.empty()) pc_front_end::poll_input(true);
  KeyPair key = pc().keys.front();
  pc().keys.pop_front();
  out.ax = make_word(key.scan, key.character);
}

// 16h/01h: zero flag set when no key waits; else AX as 00h gives it, the key kept.
void peek_key(Registers& out) {
  if (pc().keys.empty()) pc_front_end::poll_input(false);
  out.zero_flag = pc().keys.empty();
  if (!out.zero_flag) out.ax = make_word(pc().keys.front().scan, pc().keys.front().character);
}

void keyboard(const Registers& in, Registers& out) {
  pc_front_end::keyboard_service();
  out.zero_flag = false;
  switch (high_byte(in.ax)) {
    case 0x00: take_key(out); break;
    case 0x01: peek_key(out); break;
    default: break;
  }
}

// 1Ah/00h: CX:DX = ticks since midnight, AL = 0 (no roll-over reported).
void clock(const Registers& in, Registers& out) {
  if (high_byte(in.ax) != 0x00) return;
  uint32_t ticks = pc_front_end::ticks_since_midnight();
  out.cx = static_cast<uint16_t>(ticks >> 16);
  out.dx = static_cast<uint16_t>(ticks & 0xFFFF);
  out.ax = make_word(high_byte(in.ax), 0);
}

uint8_t read_status() {
  pc().status_reads++;
  if (pc().status_stuck) return 0xFF;
  // Bits 0 (retrace) and 3 (vertical retrace) alternate, so every wait for either ends.
  pc().retrace_phase = !pc().retrace_phase;
  return pc().retrace_phase ? 0x09 : 0x00;
}

void write_speaker_gate(uint8_t value) {
  constexpr uint8_t SPEAKER_ON = 0x03;
  bool was_on = (pc().speaker.gate & SPEAKER_ON) == SPEAKER_ON;
  pc().speaker.gate = value;
  if (!was_on && (value & SPEAKER_ON) == SPEAKER_ON) {
    pc().speaker.beeps++;
    pc_front_end::bell();
  }
}

void write_counter2(uint8_t value) {
  SpeakerState& speaker = pc().speaker;
  if (speaker.divisor_high_next) {
    speaker.divisor = make_word(value, low_byte(speaker.divisor));
  } else {
    speaker.divisor = make_word(high_byte(speaker.divisor), value);
  }
  speaker.divisor_high_next = !speaker.divisor_high_next;
}

}  // namespace

namespace platform {

const char* pc_unusable() { return pc_front_end::unusable(); }
const char* pc_start_screen() { return pc_front_end::start_video(); }
void pc_interruptible() { pc_front_end::interruptible(); }

void bios_call(BiosVector vector, const Registers& in, Registers& out) {
  out = in;
  out.zero_flag = false;
  switch (vector) {
    case VIDEO_BIOS: video(in, out); break;
    case KEYBOARD_BIOS: keyboard(in, out); break;
    case CLOCK_BIOS: clock(in, out); break;
  }
}

uint8_t port_in(uint16_t port) {
  switch (port) {
    case 0x3DA: return read_status();
    case 0x61: return pc().speaker.gate;
    default: return 0xFF;
  }
}

void port_out(uint16_t port, uint8_t value) {
  switch (port) {
    case 0x43:
      pc().speaker.timer_control = value;
      pc().speaker.divisor_high_next = false;
      break;
    case 0x42: write_counter2(value); break;
    case 0x61: write_speaker_gate(value); break;
    default: break;
  }
  pc_front_end::port_written(port, value);
}

// Video memory is a video service too: a program that writes only there after a message
// ended the full screen must get its screen back.
uint16_t video_read(uint16_t segment, uint16_t offset) {
  pc_front_end::video_service();
  return memory_word(segment, offset);
}

void video_write(uint16_t segment, uint16_t offset, uint16_t cell) {
  pc_front_end::video_service();
  set_memory_word(segment, offset, cell);
}

}  // namespace platform
