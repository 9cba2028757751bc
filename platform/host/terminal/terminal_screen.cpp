// Drawing the emulated PC's video memory into the terminal. The library starts and ends the
// full screen and reads the terminal's description; the cells, renditions, cursor moves and
// scrolls are written here from the shadow copy, which holds what the terminal shows.
#include "terminal_screen.h"

#include <curses.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <termios.h>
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

// A cell as the terminal shows it: the glyph in the low 21 bits, above them its style, which
// is the colour pair (0: the terminal's own colours) and three attributes.
constexpr int STYLE_SHIFT = 21;
constexpr uint32_t PAIR_MASK = 0xFF;
constexpr uint32_t BOLD = 1u << 8, UNDERLINE = 1u << 9, REVERSE = 1u << 10;
constexpr uint32_t FLAGS = BOLD | UNDERLINE | REVERSE;
constexpr uint32_t PLAIN = 0;                 // the style a clear or an erase leaves
constexpr uint32_t BLANK = uint32_t(' ');     // a cleared cell: a space in the plain style
constexpr int MAX_PAIRS = 8 * 16 + 1;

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
  uint32_t shadow[ROWS][COLUMNS];  // what the terminal shows: glyph | style << STYLE_SHIFT
  short pair_colours[MAX_PAIRS][2];  // each pair's foreground and background; -1 the default
  uint32_t style;           // the terminal's current rendition
  int row, column;          // the terminal's cursor; row -1 where it is not known
  bool wrap_pending;        // the cursor waits after the last column for the next letter
  bool newline_returns;     // the line discipline sends a line feed as CR LF
  bool must_clear;          // the terminal may show anything: clear it at the next draw
  std::string output;       // bytes for the terminal, written in one flush by draw()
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
// that blank cells cost nothing to send and a scrolled-in row needs no painting. The pairs
// are the screen's own: the library draws nothing in colour.
void set_up_colours() {
  screen.pair_colours[0][0] = screen.pair_colours[0][1] = -1;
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
      short pair = static_cast<short>(background * foregrounds + foreground + 1);
      screen.pair_colours[pair][0] = colour;
      screen.pair_colours[pair][1] = paper;
    }
  }
  screen.default_pair = static_cast<short>(7 + 1);
  if (defaults) screen.default_pair = 0;
}

bool has_capability(const char* name) {
  char* value = tigetstr(const_cast<char*>(name));
  return value != nullptr && value != reinterpret_cast<char*>(-1) && value[0] != 0;
}

// Strips the padding marks ($<5>) that only the library knows how to send.
void append_without_padding(std::string& bytes, const char* value) {
  if (value == nullptr) return;
  for (const char* next = value; *next != 0; next++) {
    if (next[0] == '$' && next[1] == '<') {
      while (*next != 0 && *next != '>') next++;
      if (*next == 0) break;
      continue;
    }
    bytes += *next;
  }
}

void append_capability(std::string& bytes, const char* name) {
  if (!has_capability(name)) return;
  append_without_padding(bytes, tigetstr(const_cast<char*>(name)));
}

// A capability with one or two numbers, as the terminal takes it; empty when it has none.
std::string with_numbers(const char* name, int first, int second = 0) {
  std::string bytes;
  if (has_capability(name)) append_without_padding(bytes, tiparm(tigetstr(const_cast<char*>(name)), first, second));
  return bytes;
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

void write_now(const std::string& bytes) {
  if (bytes.empty()) return;  // a draw with nothing changed costs no call
  ssize_t written = write(STDOUT_FILENO, bytes.data(), bytes.size());
  (void)written;
}

// Cursor keys and the keypad send what the description says only in keypad-transmit mode.
// Written at once, as the cursor shape is: the library holds its own output for later.
void set_keypad_mode(bool on) {
  const char* name = on ? "smkx" : "rmkx";
  if (on == screen.keypad_on || !has_capability(name)) return;
  std::string bytes;
  append_capability(bytes, name);
  std::fflush(stdout);
  write_now(bytes);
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

// The style a PC attribute is shown in: the colour pair and the attributes that stand in for
// what the terminal cannot show (intensity as bold, a background as reverse).
uint32_t style_of(uint8_t attribute) {
  uint32_t flags = 0;
  if (emulated_pc::pc().video_mode == 7) {  // monochrome: underline, bright, reverse
    if ((attribute & 0x77) == 0x01) flags |= UNDERLINE;
    if ((attribute & 0x77) == 0x70) flags |= REVERSE;
    if (attribute & 0x08) flags |= BOLD;
    return flags;
  }
  int foreground = attribute & 0x0F;
  int background = (attribute >> 4) & 0x07;
  if (!screen.colours) {
    if (background != 0) flags |= REVERSE;
    if (foreground & 8) flags |= BOLD;
    return flags;
  }
  if (!screen.colour16) {
    if (foreground & 8) flags |= BOLD;
    foreground &= 7;
  }
  int foregrounds = screen.colour16 ? 16 : 8;
  uint32_t pair = static_cast<uint32_t>(background * foregrounds + foreground + 1);
  if (foreground == 7 && background == 0) pair = static_cast<uint32_t>(screen.default_pair);
  return flags | pair;
}

char32_t shown_character(uint8_t byte) {
  if (screen.utf8) return code_pages::glyph(code_pages::chosen(), byte);
  if (byte >= 0x20 && byte < 0x7F) return byte;
  return byte == 0 || byte == 0xFF ? U' ' : U'?';
}

uint32_t look_of(uint16_t cell) {
  return static_cast<uint32_t>(shown_character(static_cast<uint8_t>(cell & 0xFF))) |
         style_of(static_cast<uint8_t>(cell >> 8)) << STYLE_SHIFT;
}

uint32_t glyph_of(uint32_t look) { return look & ((1u << STYLE_SHIFT) - 1); }
uint32_t style_in(uint32_t look) { return look >> STYLE_SHIFT; }

// The glyph as the terminal takes it: UTF-8, or the ASCII byte outside a UTF-8 locale.
void append_glyph(std::string& bytes, uint32_t glyph) {
  if (!screen.utf8 || glyph < 0x80) {
    bytes += static_cast<char>(glyph);
  } else if (glyph < 0x800) {
    bytes += static_cast<char>(0xC0 | glyph >> 6);
    bytes += static_cast<char>(0x80 | (glyph & 0x3F));
  } else if (glyph < 0x10000) {
    bytes += static_cast<char>(0xE0 | glyph >> 12);
    bytes += static_cast<char>(0x80 | (glyph >> 6 & 0x3F));
    bytes += static_cast<char>(0x80 | (glyph & 0x3F));
  } else {
    bytes += static_cast<char>(0xF0 | glyph >> 18);
    bytes += static_cast<char>(0x80 | (glyph >> 12 & 0x3F));
    bytes += static_cast<char>(0x80 | (glyph >> 6 & 0x3F));
    bytes += static_cast<char>(0x80 | (glyph & 0x3F));
  }
}

// Changes the terminal's rendition to `wanted`, sending only what differs: an attribute
// can only be taken away by resetting them all, a colour back to the default only by the
// original pair.
void change_style(std::string& bytes, uint32_t wanted) {
  uint32_t now = screen.style;
  if (now == wanted) return;
  if ((now & ~wanted & FLAGS) != 0) {
    append_capability(bytes, "sgr0");
    now = PLAIN;
  }
  const short* from = screen.pair_colours[now & PAIR_MASK];
  const short* to = screen.pair_colours[wanted & PAIR_MASK];
  short foreground = from[0], background = from[1];
  if ((to[0] < 0 && foreground >= 0) || (to[1] < 0 && background >= 0)) {
    if (has_capability("op")) {
      append_capability(bytes, "op");
    } else {
      append_capability(bytes, "sgr0");
      now = PLAIN;
    }
    foreground = background = -1;
  }
  if (to[0] >= 0 && to[0] != foreground) bytes += with_numbers("setaf", to[0]);
  if (to[1] >= 0 && to[1] != background) bytes += with_numbers("setab", to[1]);
  uint32_t added = wanted & ~now & FLAGS;
  if (added & BOLD) append_capability(bytes, "bold");
  if (added & UNDERLINE) append_capability(bytes, "smul");
  if (added & REVERSE) append_capability(bytes, "rev");
  screen.style = wanted;
}

// The bytes that reach the terminal, counting the CR the line discipline adds to a line feed.
size_t wire_size(const std::string& bytes) {
  if (!screen.newline_returns) return bytes.size();
  return bytes.size() + static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
}

// An empty string is a move the terminal has no string for.
void keep_shortest(std::string& best, const std::string& candidate) {
  if (!candidate.empty() && (best.empty() || wire_size(candidate) < wire_size(best))) best = candidate;
}

// Along `row` from column `from` to `to`; a move the terminal has no string for is empty,
// so callers take it only where from == to. Going right, writing the cells again as they
// stand can be the shortest move.
std::string along_row(int row, int from, int to) {
  if (from == to) return "";
  std::string best = with_numbers("hpa", to);
  std::string again;
  for (int column = from; column < to && column >= 0; column++) {
    uint32_t look = screen.shadow[row][column];
    if (look == NOT_DRAWN || style_in(look) != screen.style) {
      again.clear();
      break;
    }
    append_glyph(again, glyph_of(look));
  }
  keep_shortest(best, again);
  if (to == 0 && has_capability("cr")) keep_shortest(best, tigetstr(const_cast<char*>("cr")));
  if (to > from) {
    if (to - from == 1 && has_capability("cuf1")) keep_shortest(best, tigetstr(const_cast<char*>("cuf1")));
    std::string right = with_numbers("cuf", to - from);
    if (!right.empty()) keep_shortest(best, right);
  } else {
    if (from - to == 1 && has_capability("cub1")) keep_shortest(best, tigetstr(const_cast<char*>("cub1")));
    std::string left = with_numbers("cub", from - to);
    if (!left.empty()) keep_shortest(best, left);
  }
  return best;
}

// The shortest way the terminal's description gives from the cursor to (row, column): the
// absolute move, or one along the row, down a few lines from its start, or up or down the
// column. After the last column the cursor first goes back to the row's start.
std::string move_string(int row, int column) {
  std::string best = with_numbers("cup", row, column);
  if (screen.row < 0) return best;
  std::string start;
  int from = screen.column;
  if (screen.wrap_pending) {
    if (!has_capability("cr")) return best;
    start = tigetstr(const_cast<char*>("cr"));
    from = 0;
  }
  auto consider = [&](std::string prefix, int at) {
    std::string rest = along_row(row, at, column);
    if (at == column || !rest.empty()) keep_shortest(best, start + prefix + rest);
  };
  if (row == screen.row) consider("", from);
  if (row == screen.row && !screen.wrap_pending && has_capability("cr")) consider(tigetstr(const_cast<char*>("cr")), 0);
  std::string vertical = with_numbers("vpa", row);
  if (row != screen.row && !vertical.empty()) consider(vertical, from);
  if (row > screen.row && has_capability("cr") && has_capability("cud1")) {
    // A line feed that the line discipline sends as CR LF returns by itself.
    std::string line_down;
    append_capability(line_down, "cud1");
    std::string down = screen.newline_returns && line_down == "\n" ? "" : tigetstr(const_cast<char*>("cr"));
    for (int line = screen.row; line < row && wire_size(down) < wire_size(best); line++) down += line_down;
    std::string rest = along_row(row, 0, column);
    if (column == 0 || !rest.empty()) keep_shortest(best, down + rest);
  }
  return best;
}

void move_cursor(std::string& bytes, int row, int column) {
  if (screen.row == row && screen.column == column && !screen.wrap_pending) return;
  bytes += move_string(row, column);
  screen.row = row;
  screen.column = column;
  screen.wrap_pending = false;
}

// The terminal's last cell: written there, a letter would scroll a terminal that wraps at
// once, so it goes out with the margin's wrap turned off where the terminal can.
bool bottom_right(int row, int column) { return row == LINES - 1 && column == COLS - 1; }

// Writes a cell's look at the cursor, which then stands after it; after the last column a
// terminal that waits to wrap (am and xenl) goes on in the next row with the next letter.
void write_look(std::string& bytes, int row, int column, uint32_t look) {
  if (screen.wrap_pending && row == screen.row + 1 && column == 0) {
    screen.wrap_pending = false;
    screen.row = row;
    screen.column = 0;
  }
  move_cursor(bytes, row, column);
  change_style(bytes, style_in(look));
  bool guarded = bottom_right(row, column) && has_capability("rmam") && has_capability("smam");
  if (guarded) append_capability(bytes, "rmam");
  append_glyph(bytes, glyph_of(look));
  if (guarded) append_capability(bytes, "smam");
  screen.column = column + 1;
  if (screen.column < COLS) return;
  screen.column = COLS - 1;
  screen.wrap_pending = true;
  bool waits = tigetflag(const_cast<char*>("am")) > 0 && tigetflag(const_cast<char*>("xenl")) > 0;
  if (guarded || !waits) screen.row = -1;  // where the cursor stands is not known
}

// What rewriting cells costs: their glyphs, in the style they are in already.
size_t rewrite_cost(const uint32_t* looks, int from, int to) {
  std::string bytes;
  for (int column = from; column < to; column++) append_glyph(bytes, glyph_of(looks[column]));
  return bytes.size();
}

// The blanks from `from` to the row's end are cleared in the plain style by erase-to-end,
// which is the terminal's default background only in that style (with bce, the erase takes
// the current background).
size_t erase_cost() {
  std::string bytes;
  if (screen.style != PLAIN) append_capability(bytes, "sgr0");
  append_capability(bytes, "el");
  return bytes.size();
}

// Sends the row's cells that differ from the shadow: unchanged runs are jumped over where
// the move is shorter than the run, and trailing blanks that replace text erased to the end.
void draw_row(std::string& bytes, int row, const uint32_t* wanted) {
  uint32_t* shown = screen.shadow[row];
  int first = 0;
  while (first < COLUMNS && shown[first] == wanted[first]) first++;
  if (first == COLUMNS) return;
  int last = COLUMNS - 1;
  while (shown[last] == wanted[last]) last--;
  int blanks = COLUMNS;  // the first of the trailing blanks
  while (blanks > first && wanted[blanks - 1] == BLANK) blanks--;
  bool erase = blanks <= last && has_capability("el") &&
               erase_cost() < static_cast<size_t>(last - blanks + 1);
  int end = erase ? blanks : last + 1;
  // Starting at the row's start can be shorter than a move into it.
  bool wraps_here = screen.wrap_pending && row == screen.row + 1;
  if (first > 0 &&
      (wraps_here ? 0 : wire_size(move_string(row, 0))) + rewrite_cost(wanted, 0, first) <
          wire_size(move_string(row, first))) {
    first = 0;
  }
  for (int column = first; column < end;) {
    if (column > first && shown[column] == wanted[column]) {
      int run = column;
      while (run < end && shown[run] == wanted[run]) run++;
      if (run == end || wire_size(move_string(row, run)) < rewrite_cost(wanted, column, run)) {
        column = run;
        continue;
      }
    }
    bool scrolls = bottom_right(row, column) && !has_capability("rmam") && tigetflag(const_cast<char*>("xenl")) <= 0;
    if (!scrolls) {  // a terminal that would scroll keeps its last cell as it was
      write_look(bytes, row, column, wanted[column]);
      shown[column] = wanted[column];
    }
    column++;
  }
  if (erase) {
    move_cursor(bytes, row, blanks);
    change_style(bytes, PLAIN);
    append_capability(bytes, "el");
    std::fill(shown + blanks, shown + COLUMNS, BLANK);
  }
}

void draw_cells(std::string& bytes) {
  const emulated_pc::Pc& pc = emulated_pc::pc();
  int columns = emulated_pc::current_mode().columns;
  for (int row = 0; row < ROWS; row++) {
    uint32_t wanted[COLUMNS];
    for (int column = 0; column < COLUMNS; column++) {
      uint16_t cell = column < columns ? emulated_pc::cell(pc.active_page, column, row) : 0x0720;
      wanted[column] = look_of(cell);
    }
    draw_row(bytes, row, wanted);
  }
}

// The terminal was cleared (by the library or by us): blank cells in the plain style, the
// cursor somewhere at the top.
void cleared() {
  for (auto& row : screen.shadow) std::fill(std::begin(row), std::end(row), BLANK);
  screen.style = PLAIN;
  screen.row = -1;
  screen.wrap_pending = false;
  screen.must_clear = false;
}

// The library draws stdscr (blank, or the notice) on a cleared terminal, after our own
// rendition is back to the plain one it believes in; a scroll still waiting is moot.
void library_redraw() {
  screen.output.clear();
  std::string bytes;
  change_style(bytes, PLAIN);
  write_now(bytes);
  clearok(curscr, TRUE);
  refresh();
  cleared();
}

CursorLook cursor_look() {
  const emulated_pc::Pc& pc = emulated_pc::pc();
  emulated_pc::CursorPosition where = pc.cursor[pc.active_page];
  if (emulated_pc::cursor_hidden() || where.row >= ROWS || where.column >= COLUMNS) return CursorLook::HIDDEN;
  // A cursor that fills most of the cell is a block; the PC's usual one is a line.
  return pc.cursor_start_line <= pc.cursor_end_line / 2 ? CursorLook::BLOCK : CursorLook::NORMAL;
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
  library_redraw();
  invalidate();
}

}  // namespace

bool start(std::string& failure) {
  if (screen.active) return true;
  if (screen.started) {
    // Resuming after end(): the terminal shows something else now, so send everything.
    reset_prog_mode();
    set_keypad_mode(true);
    invalidate();
    screen.active = true;
    if (screen.too_small) {
      draw_too_small();
      return true;
    }
    erase();
    library_redraw();  // the library's own return to the full screen, cleared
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
  leaveok(stdscr, FALSE);
  set_up_colours();
  build_restore();
  set_keypad_mode(true);
  invalidate();
  erase();
  screen.too_small = LINES < ROWS || COLS < COLUMNS;
  if (screen.too_small) {
    draw_too_small();
    return true;
  }
  library_redraw();  // the library enters the full screen and clears it
  return true;
}

void end() {
  if (!screen.active) return;
  screen.active = false;
  screen.output.clear();  // a scroll not drawn yet: the screen is drawn whole on return
  std::string plain;
  change_style(plain, PLAIN);  // the library ends in the rendition it believes in
  write_now(plain);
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
  struct termios modes;
  screen.newline_returns = tcgetattr(STDOUT_FILENO, &modes) == 0 &&
                           ((modes.c_oflag & OPOST) != 0 && (modes.c_oflag & ONLCR) != 0);
  std::string& bytes = screen.output;
  if (screen.must_clear) {
    change_style(bytes, PLAIN);
    append_capability(bytes, "clear");
    cleared();
  }
  draw_cells(bytes);
  CursorLook look = cursor_look();
  if (look != CursorLook::HIDDEN) {
    const emulated_pc::Pc& pc = emulated_pc::pc();
    emulated_pc::CursorPosition where = pc.cursor[pc.active_page];
    move_cursor(bytes, where.row, where.column);
  }
  write_now(bytes);
  bytes.clear();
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
  bool up = !down;
  const char* one_line = up ? "ind" : "ri";
  const char* many_lines = up ? "indn" : "rin";
  if (!has_capability("csr") || !(has_capability(one_line) || has_capability(many_lines))) return;
  std::string& bytes = screen.output;
  change_style(bytes, PLAIN);  // the lines scrolled in are blank in the default colours
  bytes += with_numbers("csr", top, bottom);
  screen.row = -1;  // setting the region may move the cursor
  move_cursor(bytes, up ? bottom : top, 0);
  std::string several = with_numbers(many_lines, lines);
  std::string each;
  for (int line = 0; line < lines; line++) append_capability(each, one_line);
  bytes += several.empty() || (!each.empty() && each.size() <= several.size()) ? each : several;
  bytes += with_numbers("csr", 0, LINES - 1);
  screen.row = -1;
  // The shadow moves as the terminal's lines did; the PC's cells are drawn over it next.
  for (int step = 0; step <= bottom - top; step++) {
    int row = up ? top + step : bottom - step;
    int source = up ? row + lines : row - lines;
    if (source >= top && source <= bottom) {
      std::copy(std::begin(screen.shadow[source]), std::end(screen.shadow[source]), screen.shadow[row]);
    } else {
      std::fill(std::begin(screen.shadow[row]), std::end(screen.shadow[row]), BLANK);
    }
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
  erase();
  invalidate();
  if (screen.too_small) {
    draw_too_small();
    return;
  }
  library_redraw();
  draw();
}

void resume() {
  if (!screen.active) return;
  // The emergency restore left the full screen behind the library's back.
  std::string enter;
  append_capability(enter, "smcup");
  write_now(enter);
  // It also turned keypad-transmit mode off and gave the user's cursor back: send both again.
  screen.keypad_on = false;
  set_keypad_mode(true);
  screen.cursor = CursorLook::UNKNOWN;
  curs_set(1);
  resized();
}

void send_before_drawing(const std::string& bytes) {
  write_now(bytes);
  if (!screen.active) return;
  // After the library's own start (the alternate screen), and the next draw clears the
  // screen: a terminal that prints a query it does not know (qterminal does) has it wiped.
  screen.must_clear = true;
  if (screen.too_small) draw_too_small();  // the notice is not drawn again by itself
}

void bell() {
  std::string bytes;
  bytes.swap(screen.output);
  bytes += '\a';
  write_now(bytes);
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
