// Drawing the emulated PC's video memory into the terminal.
#ifndef _XOPEN_SOURCE_EXTENDED
#define _XOPEN_SOURCE_EXTENDED 1
#endif
#include "terminal_screen.h"

#include <curses.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "code_pages.h"
#include "emulated_pc.h"

namespace terminal_screen {

namespace {

constexpr int ROWS = emulated_pc::ROWS;
constexpr int COLUMNS = emulated_pc::MAX_COLUMNS;
constexpr uint32_t NOT_DRAWN = 0xFFFFFFFF;  // a shadow cell that must be sent again

enum class CursorLook { HIDDEN, NORMAL, BLOCK, UNKNOWN };

struct Screen {
  SCREEN* terminal;
  bool started;             // newterm has run (the library keeps its state across end())
  bool active;              // the full screen is showing
  bool utf8;                // the locale can show the code page's glyphs
  bool colour16;            // 16 foreground colours, so intensity needs no bold
  bool colours;
  short default_pair;      // the pair of attribute 07h
  bool too_small;
  bool shape_changed;       // a cursor shape was sent: reset it on the way out
  bool keypad_on;           // keypad-transmit mode was asked for: undo it on the way out
  bool alternate_screen;    // the terminal keeps the user's screen while we draw
  CursorLook cursor;
  uint32_t shadow[ROWS][COLUMNS];  // what stdscr holds: cell | mode << 16
  std::string restore;
  int users_style;          // the cursor style the terminal said it had; -1 unknown
};

Screen screen = {};

// Terminals whose description has no cursor-shape string although they take the standard
// sequence (rxvt-unicode, kitty and mlterm were measured to), by the start of TERM; tmux
// passes it on whatever TERM its panes have.
constexpr const char* STANDARD_SHAPE_TERMINALS[] = {"rxvt-unicode", "xterm-kitty", "mlterm"};
char STANDARD_SHAPE[] = "\033[%p1%d q";
// Shape 0 is the terminal's default, which is a blinking block in xterm, rxvt-unicode and
// mlterm whatever the user set: the last resort, after the style the terminal said it had
// and the description's own reset string.
constexpr int DEFAULT_SHAPE = 0;

// The PC's colour numbers (blue = 1, red = 4) in the terminal's order (red = 1, blue = 4).
constexpr short PC_TO_CURSES[8] = {COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN,
                                   COLOR_RED, COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

void invalidate() {
  for (auto& row : screen.shadow) std::fill(std::begin(row), std::end(row), NOT_DRAWN);
  screen.cursor = CursorLook::UNKNOWN;
}

// Light grey on black, the PC's usual colours, are the terminal's own default colours, so
// that blank cells cost nothing to send and a scrolled-in row needs no painting.
void set_up_colours() {
  screen.colours = has_colors() && start_color() == OK;
  if (!screen.colours) return;
  bool defaults = use_default_colors() == OK;
  screen.colour16 = COLORS >= 16 && COLOR_PAIRS >= 8 * 16 + 1;
  int foregrounds = screen.colour16 ? 16 : 8;
  for (int background = 0; background < 8; background++) {
    for (int foreground = 0; foreground < foregrounds; foreground++) {
      short colour = static_cast<short>(PC_TO_CURSES[foreground & 7] + (foreground & 8));
      short paper = PC_TO_CURSES[background];
      if (defaults && foreground == 7) colour = -1;
      if (defaults && background == 0) paper = -1;
      init_pair(static_cast<short>(background * foregrounds + foreground + 1), colour, paper);
    }
  }
  screen.default_pair = static_cast<short>(7 + 1);
  if (defaults) screen.default_pair = 0;
}

bool has_capability(const char* name) {
  char* value = tigetstr(const_cast<char*>(name));
  return value != nullptr && value != reinterpret_cast<char*>(-1) && value[0] != 0;
}

void append_capability(std::string& bytes, const char* name) {
  if (!has_capability(name)) return;
  char* value = tigetstr(const_cast<char*>(name));
  // Strip the padding marks ($<5>) that only the library knows how to send.
  for (const char* next = value; *next != 0; next++) {
    if (next[0] == '$' && next[1] == '<') {
      while (*next != 0 && *next != '>') next++;
      if (*next == 0) break;
      continue;
    }
    bytes += *next;
  }
}

// The description's cursor-shape string, or the standard one where the terminal takes it.
char* shape_string() {
  if (has_capability("Ss")) return tigetstr(const_cast<char*>("Ss"));
  const char* name = termname();
  for (const char* prefix : STANDARD_SHAPE_TERMINALS) {
    if (name != nullptr && std::strncmp(name, prefix, std::strlen(prefix)) == 0) return STANDARD_SHAPE;
  }
  const char* tmux = std::getenv("TMUX");
  if (tmux != nullptr && tmux[0] != 0) return STANDARD_SHAPE;
  return nullptr;
}

// The bytes that give the user's cursor style back; empty where no shape is ever sent.
std::string users_shape() {
  std::string bytes;
  char* set_shape = shape_string();
  if (set_shape == nullptr) return bytes;
  if (screen.users_style < 0 && has_capability("Se")) {
    append_capability(bytes, "Se");
    return bytes;
  }
  const char* shape = tiparm(set_shape, screen.users_style < 0 ? DEFAULT_SHAPE : screen.users_style);
  if (shape != nullptr) bytes = shape;
  return bytes;
}

// Cursor keys and the keypad send what the description says only in keypad-transmit mode.
// Written at once, as the cursor shape is: the library holds its own output for later.
void set_keypad_mode(bool on) {
  const char* name = on ? "smkx" : "rmkx";
  if (on == screen.keypad_on || !has_capability(name)) return;
  std::string bytes;
  append_capability(bytes, name);
  std::fflush(stdout);
  ssize_t written = write(STDOUT_FILENO, bytes.data(), bytes.size());
  (void)written;
  screen.keypad_on = on;
}

void build_restore() {
  screen.restore.clear();
  append_capability(screen.restore, "sgr0");
  append_capability(screen.restore, "cnorm");
  append_capability(screen.restore, "rmkx");
  screen.restore += users_shape();
  append_capability(screen.restore, "rmcup");
  if (!screen.alternate_screen) append_capability(screen.restore, "clear");
}

void attributes_of(uint8_t attribute, attr_t& attributes, short& pair) {
  attributes = A_NORMAL;
  pair = 0;
  if (emulated_pc::pc().video_mode == 7) {  // monochrome: underline, bright, reverse
    if ((attribute & 0x77) == 0x01) attributes |= A_UNDERLINE;
    if ((attribute & 0x77) == 0x70) attributes |= A_REVERSE;
    if (attribute & 0x08) attributes |= A_BOLD;
    return;
  }
  int foreground = attribute & 0x0F;
  int background = (attribute >> 4) & 0x07;
  if (!screen.colours) {
    if (background != 0) attributes |= A_REVERSE;
    if (foreground & 8) attributes |= A_BOLD;
    return;
  }
  if (!screen.colour16) {
    if (foreground & 8) attributes |= A_BOLD;
    foreground &= 7;
  }
  int foregrounds = screen.colour16 ? 16 : 8;
  pair = static_cast<short>(background * foregrounds + foreground + 1);
  if (foreground == 7 && background == 0) pair = screen.default_pair;
}

wchar_t shown_character(uint8_t byte) {
  if (screen.utf8) return static_cast<wchar_t>(code_pages::glyph(code_pages::chosen(), byte));
  if (byte >= 0x20 && byte < 0x7F) return byte;
  return byte == 0 || byte == 0xFF ? L' ' : L'?';
}

void draw_cell(int row, int column, uint16_t cell) {
  wchar_t text[2] = {shown_character(static_cast<uint8_t>(cell & 0xFF)), 0};
  attr_t attributes;
  short pair;
  attributes_of(static_cast<uint8_t>(cell >> 8), attributes, pair);
  cchar_t shown;
  setcchar(&shown, text, attributes, pair, nullptr);
  mvadd_wch(row, column, &shown);
}

void draw_cells() {
  const emulated_pc::Pc& pc = emulated_pc::pc();
  int columns = emulated_pc::current_mode().columns;
  for (int row = 0; row < ROWS; row++) {
    for (int column = 0; column < COLUMNS; column++) {
      uint16_t cell = column < columns ? emulated_pc::cell(pc.active_page, column, row) : 0x0720;
      uint32_t shown = cell | static_cast<uint32_t>(pc.video_mode) << 16;
      if (screen.shadow[row][column] == shown) continue;
      draw_cell(row, column, cell);
      screen.shadow[row][column] = shown;
    }
  }
}

CursorLook cursor_look() {
  const emulated_pc::Pc& pc = emulated_pc::pc();
  emulated_pc::CursorPosition where = pc.cursor[pc.active_page];
  if (emulated_pc::cursor_hidden() || where.row >= ROWS || where.column >= COLUMNS) return CursorLook::HIDDEN;
  // A cursor that fills most of the cell is a block; the PC's usual one is a line.
  return pc.cursor_start_line <= pc.cursor_end_line / 2 ? CursorLook::BLOCK : CursorLook::NORMAL;
}

void write_now(const std::string& bytes) {
  ssize_t written = write(STDOUT_FILENO, bytes.data(), bytes.size());
  (void)written;
}

void send_shape(int shape) {
  char* set_shape = shape_string();
  if (set_shape == nullptr) return;
  const char* bytes = tiparm(set_shape, shape);
  if (bytes == nullptr) return;
  write_now(bytes);
  screen.shape_changed = true;
}

// The shape goes out after the flush, as its own sequence, only when it changes.
void show_cursor_shape(CursorLook look) {
  if (look == screen.cursor) return;
  screen.cursor = look;
  if (look == CursorLook::HIDDEN) {
    curs_set(0);
    return;
  }
  curs_set(1);  // under some TERMs the "very visible" cursor alone leaves a hidden one hidden
  if (look == CursorLook::BLOCK) curs_set(2);
  send_shape(look == CursorLook::BLOCK ? 2 : 4);
}

void draw_too_small() {
  erase();
  mvaddstr(0, 0, "The terminal is smaller than 80x25: enlarge it to go on.");
  curs_set(0);
  refresh();
  invalidate();
}

}  // namespace

bool start(std::string& failure) {
  if (screen.active) return true;
  if (screen.started) {
    // Resuming after end(): the terminal shows something else now, so send everything.
    reset_prog_mode();
    set_keypad_mode(true);
    clearok(curscr, TRUE);
    invalidate();
    screen.active = true;
    draw();
    return true;
  }
  screen.utf8 = utf8_locale();
  screen.users_style = -1;
  screen.terminal = newterm(nullptr, stdout, stdin);
  if (screen.terminal == nullptr) {
    failure = "cannot use the terminal (is TERM set to a known terminal type?)";
    return false;
  }
  screen.started = true;
  screen.active = true;
  screen.alternate_screen = has_capability("smcup") && has_capability("rmcup");
  nonl();
  idlok(stdscr, TRUE);  // let the library scroll lines instead of redrawing them
  scrollok(stdscr, FALSE);
  leaveok(stdscr, FALSE);
  set_up_colours();
  build_restore();
  set_keypad_mode(true);
  invalidate();
  erase();
  screen.too_small = LINES < ROWS || COLS < COLUMNS;
  if (screen.too_small) draw_too_small();
  return true;
}

void end() {
  if (!screen.active) return;
  screen.active = false;
  if (screen.shape_changed) {
    write_now(users_shape());
    screen.shape_changed = false;
  }
  curs_set(1);
  endwin();
  set_keypad_mode(false);
  // Without a screen of its own, the program leaves the terminal as DOS does: cleared, the
  // cursor at the top, rather than the last screen with the shell's prompt over it.
  if (!screen.alternate_screen) {
    char* clear = tigetstr(const_cast<char*>("clear"));
    if (has_capability("clear")) putp(clear);
    std::fflush(stdout);
  }
  screen.cursor = CursorLook::UNKNOWN;
}

bool active() { return screen.active; }

bool too_small() { return screen.active && screen.too_small; }

void draw() {
  if (!screen.active) return;
  if (screen.too_small) return;
  draw_cells();
  CursorLook look = cursor_look();
  if (look != CursorLook::HIDDEN) {
    const emulated_pc::Pc& pc = emulated_pc::pc();
    emulated_pc::CursorPosition where = pc.cursor[pc.active_page];
    move(where.row, where.column);
  }
  refresh();
  show_cursor_shape(look);
}

void scrolled(int top, int left, int bottom, int right, int lines, bool down) {
  if (!screen.active || screen.too_small) return;
  if (left != 0 || right != emulated_pc::current_mode().columns - 1 || right != COLUMNS - 1) return;
  int height = bottom - top + 1;
  if (lines == 0 || lines >= height) return;  // a blanked window: just redraw its cells
  // Bring the terminal up to date first, so the scroll moves exactly what the shadow holds.
  for (int row = top; row <= bottom; row++) {
    for (int column = 0; column < COLUMNS; column++) {
      if (screen.shadow[row][column] == NOT_DRAWN) return;
    }
  }
  setscrreg(top, bottom);
  scrollok(stdscr, TRUE);
  scrl(down ? -lines : lines);
  scrollok(stdscr, FALSE);
  setscrreg(0, LINES - 1);
  // The window's rows are drawn again from the PC's cells; those the scroll moved already
  // stand in the library's copy of the screen, which sends only the cells that differ.
  for (int row = top; row <= bottom; row++) {
    std::fill(std::begin(screen.shadow[row]), std::end(screen.shadow[row]), NOT_DRAWN);
  }
}

void resized() {
  if (!screen.started) return;
  struct winsize size;
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    resize_term(size.ws_row, size.ws_col);
  }
  screen.too_small = LINES < ROWS || COLS < COLUMNS;
  if (!screen.active) return;
  clearok(curscr, TRUE);
  erase();
  invalidate();
  if (screen.too_small) {
    draw_too_small();
    return;
  }
  draw();
}

void resume() {
  if (!screen.active) return;
  // The emergency restore left the full screen behind the library's back.
  std::string enter;
  append_capability(enter, "smcup");
  ssize_t written = write(STDOUT_FILENO, enter.data(), enter.size());
  (void)written;
  // It also turned keypad-transmit mode off and gave the user's cursor back: send both again.
  screen.keypad_on = false;
  set_keypad_mode(true);
  screen.cursor = CursorLook::UNKNOWN;
  curs_set(1);
  resized();
}

void send_before_drawing(const std::string& bytes) {
  if (!screen.active) {
    write_now(bytes);
    return;
  }
  // After the library's own start (the alternate screen), and the next draw clears the
  // screen: a terminal that prints a query it does not know (qterminal does) has it wiped.
  refresh();
  write_now(bytes);
  clearok(curscr, TRUE);
  if (screen.too_small) draw_too_small();  // the notice is not drawn again by itself
}

void bell() {
  if (screen.active) refresh();
  ssize_t written = write(STDOUT_FILENO, "\a", 1);
  (void)written;
}

bool utf8_locale() {
  static bool taken = false;
  if (!taken) {
    std::setlocale(LC_ALL, "");
    taken = true;
  }
  return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}

const char* described_backspace() {
  if (!has_capability("kbs")) return nullptr;
  return tigetstr(const_cast<char*>("kbs"));
}

bool takes_cursor_shapes() { return screen.started && shape_string() != nullptr; }

void give_back_cursor_style(int style) {
  screen.users_style = style;
  if (screen.started) build_restore();
}

const std::string& emergency_restore() { return screen.restore; }

}  // namespace terminal_screen
