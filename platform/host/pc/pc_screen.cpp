// The emulated PC's machine state and its screen-cell model: modes, pages, cells, scrolling.
#include <algorithm>

#include "emulated_pc.h"

namespace emulated_pc {

namespace {

Pc machine;
bool machine_ready = false;  // a program that never calls reset() still finds a fresh PC

// Works for text modes only and checks nothing, so the page, column and row must already be in
// range. A page takes 4096 bytes at 80 columns, of which the cells use 4000, and 2048 at 40. In
// mode 3, page 1, column 2, row 1 is B8000h + 1000h + 82 * 2 = B90A4h, index 90A4h.
uint16_t* text_cell(uint8_t page, int column, int row) {
  ModeInfo mode = current_mode();
  uint32_t page_size = mode.columns == 80 ? 4096 : 2048;
  uint32_t address = static_cast<uint32_t>(mode.segment) * 16 + page * page_size +
                     static_cast<uint32_t>(row * mode.columns + column) * 2;
  uint32_t index = address - VIDEO_MEMORY_START;
  return reinterpret_cast<uint16_t*>(&pc().memory[index]);
}

// The cell at (column, row) of a page of the current mode; nullptr outside it.
uint16_t* cell_pointer(uint8_t page, int column, int row) {
  ModeInfo mode = current_mode();
  if (!valid_page(page) || column < 0 || column >= mode.columns || row < 0 || row >= ROWS) {
    return nullptr;
  }
  // Rows lie MAX_COLUMNS apart here even in a 40-column mode, unlike in video memory.
  if (!mode.text) return &pc().graphics_cells[row * MAX_COLUMNS + column];
  return text_cell(page, column, row);
}

void blank_memory(ModeInfo mode) {
  for (int page = 0; page < mode.pages; page++) {
    for (int row = 0; row < ROWS; row++) {
      for (int column = 0; column < mode.columns; column++) *text_cell(page, column, row) = BLANK_CELL;
    }
  }
}

}  // namespace

Pc& pc() {
  if (!machine_ready) reset();
  return machine;
}

void reset() {
  // Set before anything else: the calls below go through pc(), which would call reset() again
  // without end.
  machine_ready = true;
  machine.keys.clear();
  machine.retrace_phase = false;
  machine.status_stuck = false;
  machine.status_reads = 0;
  machine.speaker = SpeakerState{};
  machine.cursor_start_line = 6;
  machine.cursor_end_line = 7;
  // Both adapters' pages start blank, so a switch of mode in a test finds clean memory.
  std::fill(std::begin(machine.memory), std::end(machine.memory), 0);
  // Mode 7 is set just long enough to blank the pages at B000h; the mode set after it blanks those
  // at B800h.
  machine.video_mode = 7;
  blank_memory(current_mode());
  set_video_mode(3);
}

ModeInfo mode_info(uint8_t mode) {
  switch (mode) {
    case 0:
    case 1:
      return {true, 40, 0xB800, 8};
    case 2:
    case 3:
      return {true, 80, 0xB800, 8};
    case 7:
      return {true, 80, 0xB000, 8};
    case 4:
    case 5:
    case 0x0D:
    case 0x13:
      return {false, 40, 0xB800, 1};
    default:
      // Any mode not listed counts as 80-column graphics. Segment A000h lies below the emulated
      // memory, so direct reads there give FFFFh.
      return {false, 80, 0xA000, 1};
  }
}

ModeInfo current_mode() { return mode_info(pc().video_mode); }

void set_video_mode(uint8_t mode) {
  // The mode comes first, since current_mode() and the blanking go by it. The other adapter's text
  // memory keeps its contents.
  pc().video_mode = mode;
  pc().active_page = 0;
  for (CursorPosition& cursor : pc().cursor) cursor = {0, 0};
  ModeInfo info = current_mode();
  if (info.text) {
    blank_memory(info);
  } else {
    std::fill(std::begin(pc().graphics_cells), std::end(pc().graphics_cells), BLANK_CELL & 0xFF);
  }
}

bool valid_page(uint8_t page) { return page < current_mode().pages; }

uint16_t memory_word(uint16_t segment, uint16_t offset) {
  uint32_t address = (static_cast<uint32_t>(segment) * 16 + offset) & 0xFFFFF;
  // The second byte must fit too, so a word at BFFFFh is refused.
  if (address < VIDEO_MEMORY_START || address + 1 >= VIDEO_MEMORY_START + VIDEO_MEMORY_SIZE) return 0xFFFF;
  const uint8_t* bytes = &pc().memory[address - VIDEO_MEMORY_START];
  return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

void set_memory_word(uint16_t segment, uint16_t offset, uint16_t cell) {
  uint32_t address = (static_cast<uint32_t>(segment) * 16 + offset) & 0xFFFFF;
  if (address < VIDEO_MEMORY_START || address + 1 >= VIDEO_MEMORY_START + VIDEO_MEMORY_SIZE) return;
  uint8_t* bytes = &pc().memory[address - VIDEO_MEMORY_START];
  bytes[0] = static_cast<uint8_t>(cell & 0xFF);
  bytes[1] = static_cast<uint8_t>(cell >> 8);
}

uint16_t cell(uint8_t page, int column, int row) {
  uint16_t* where = cell_pointer(page, column, row);
  return where == nullptr ? 0 : *where;
}

void fill_cells(uint8_t page, int column, int row, int count, uint8_t character, uint8_t attribute,
                bool keep_attribute) {
  int columns = current_mode().columns;
  // Counting cells in one line gives the wrap: at 80 columns, five cells from column 78 of row 24
  // start at 1998, and the loop ends at 2000 after two.
  for (int position = row * columns + column; count > 0 && position < ROWS * columns; count--, position++) {
    uint16_t* where = cell_pointer(page, position % columns, position / columns);
    if (where == nullptr) return;
    uint8_t kept = keep_attribute ? static_cast<uint8_t>(*where >> 8) : attribute;
    *where = static_cast<uint16_t>((kept << 8) | character);
  }
}

// Only the bottom and right edges are pulled in; a top or left edge beyond the screen makes the
// window empty instead.
bool clamp_window(Window& window) {
  window.bottom = std::min(window.bottom, ROWS - 1);
  window.right = std::min(window.right, current_mode().columns - 1);
  return window.top <= window.bottom && window.left <= window.right;
}

// Needs a window that clamp_window accepted, as the cell pointers are used unchecked. Scrolling
// rows 5..9 up by 2 copies 7, 8, 9 to 5, 6, 7 and blanks 8 and 9.
void scroll_window(Window window, int lines, bool down, uint8_t attribute) {
  int height = window.bottom - window.top + 1;
  // With the full height as distance every source row falls outside the window, so the loop blanks
  // it all.
  if (lines == 0 || lines > height) lines = height;
  uint16_t blank = static_cast<uint16_t>((attribute << 8) | ' ');
  uint8_t page = pc().active_page;
  // This order reads each source row before it is overwritten.
  for (int step = 0; step < height; step++) {
    // Up: rows are copied top first from `lines` below; down: bottom first from above.
    int row = down ? window.bottom - step : window.top + step;
    int source = down ? row - lines : row + lines;
    bool from_window = source >= window.top && source <= window.bottom;
    for (int column = window.left; column <= window.right; column++) {
      uint16_t* target = cell_pointer(page, column, row);
      *target = from_window ? *cell_pointer(page, column, source) : blank;
    }
  }
}

bool cursor_hidden() { return (pc().cursor_start_line & 0x20) != 0; }

}  // namespace emulated_pc
