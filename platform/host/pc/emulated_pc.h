#pragma once
// The host's emulated PC: the machine state behind platform/pc.h (video memory, video
// mode and pages, cursors, keyboard buffer, timer and speaker ports) and the screen-cell
// model over it. The BIOS register decoding lives in pc_bios.cpp; the clock, the input and
// the drawing come from the front end (pc_front_end.h).
#include <cstdint>
#include <deque>

namespace emulated_pc {

constexpr int ROWS = 25;
constexpr int MAX_COLUMNS = 80;
constexpr int MAX_PAGES = 8;
constexpr uint32_t TICKS_PER_DAY = 0x1800B0;  // the BIOS count restarts at 0 here
constexpr uint16_t BLANK_CELL = 0x0720;       // a space in light grey on black

// Physical addresses B0000h..BFFFFh: the monochrome pages from B000h, the colour ones from
// B800h. Anything else reads as FFFFh and ignores writes, like an empty bus.
constexpr uint32_t VIDEO_MEMORY_START = 0xB0000;
constexpr uint32_t VIDEO_MEMORY_SIZE = 0x10000;

struct KeyPair {
  uint8_t character;
  uint8_t scan;
};

struct CursorPosition {
  uint8_t column;
  uint8_t row;
};

// What a video mode looks like to a program.
struct ModeInfo {
  bool text;         // cells in video memory; else the BIOS draws characters as pixels
  uint8_t columns;   // 40 or 80
  uint16_t segment;  // of page 0 in a text mode
  uint8_t pages;
};

struct SpeakerState {
  uint8_t timer_control;    // last control word written to port 43h
  bool divisor_high_next;   // counter 2 takes its low byte, then its high byte
  uint16_t divisor;
  uint8_t gate;             // port 61h
  int beeps;                // times the gate turned the speaker on
};

struct Pc {
  uint8_t video_mode;
  uint8_t active_page;
  CursorPosition cursor[MAX_PAGES];
  uint8_t cursor_start_line, cursor_end_line;
  uint8_t memory[VIDEO_MEMORY_SIZE];
  // The characters the BIOS drew in a graphics mode, as cells, so they can be shown.
  uint16_t graphics_cells[ROWS * MAX_COLUMNS];
  std::deque<KeyPair> keys;
  bool retrace_phase;   // what port 3DAh's bit 0 shows next; it flips on every read
  bool status_stuck;    // port 3DAh reads FFh for ever, as where no colour adapter is
  uint32_t status_reads;
  SpeakerState speaker;
};

Pc& pc();
// A fresh machine: mode 3, page 0, every cell blank, cursors home, shape 6..7, no keys.
void reset();

ModeInfo mode_info(uint8_t mode);
ModeInfo current_mode();
// The video BIOS's mode set: blanks that mode's memory, homes every cursor, page 0.
void set_video_mode(uint8_t mode);
bool valid_page(uint8_t page);

// Video memory by segment and offset (a 20-bit address, as in real mode).
uint16_t memory_word(uint16_t segment, uint16_t offset);
void set_memory_word(uint16_t segment, uint16_t offset, uint16_t cell);

// The screen-cell model: cells of a page of the current mode, row-major.
uint16_t cell(uint8_t page, int column, int row);
// Writes `count` cells from (column, row) on, wrapping into the next rows and stopping at
// the end of the page; keep_attribute leaves each cell's attribute byte as it was.
void fill_cells(uint8_t page, int column, int row, int count, uint8_t character, uint8_t attribute,
                bool keep_attribute);
// A window of the active page is the rectangle top..bottom, left..right, clamped to the screen.
struct Window {
  int top, left, bottom, right;
};
// Clamps the window to the screen; false when nothing of it is left.
bool clamp_window(Window& window);
// Moves the window's rows up (or down) by `lines`, blanking the rows that come free in
// `attribute`; 0 lines or more than the window holds blanks it all.
void scroll_window(Window window, int lines, bool down, uint8_t attribute);

// The cursor is hidden when the start line has bit 5 set (the BIOS's CH=20h..FFh).
bool cursor_hidden();

}  // namespace emulated_pc
