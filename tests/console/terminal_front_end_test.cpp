// The terminal front end as a terminal receives it: the attributes of the PC's cells as the
// escape sequences sent for them under a few terminal types, the screens a small terminal
// model shows from the bytes of several draws, and the clock the front end gives the PC.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "emulated_pc.h"
#include "pc_front_end.h"
#include "terminal_screen.h"

namespace {

// One character cell drawn: the attribute's row and column of the test screen.
struct Probe {
  char letter;  // each probe's letter is its own, so it can be found in the bytes sent
  uint8_t attribute;
};

// Written by the child once the screen has ended: the parent reads up to it, so that no byte
// depends on the pseudo-terminal keeping what is written just before its last close.
constexpr char END_OF_SCREEN[] = "~~end of screen~~";

// Written by the child after its last draw: the screen as drawn is the bytes before it.
constexpr char DRAWN[] = "~~drawn~~";

// Runs each frame (it changes the PC's cells) and draws, on a fresh screen in `video_mode`
// under `term` in a pseudo-terminal of `rows` x `columns`, and gives every byte the terminal
// was sent.
std::string bytes_sent(const char* term, uint8_t video_mode, const std::vector<std::function<void()>>& frames,
                       unsigned short rows = 25, unsigned short columns = 80) {
  int release[2];  // the child waits on it until the parent has read everything
  if (pipe(release) != 0) return "pipe failed";
  struct winsize size = {rows, columns, 0, 0};
  int terminal;
  pid_t child = forkpty(&terminal, nullptr, nullptr, &size);
  if (child < 0) return "forkpty failed";
  if (child == 0) {
    close(release[1]);
    setenv("TERM", term, 1);
    emulated_pc::reset();
    emulated_pc::set_video_mode(video_mode);
    std::string failure;
    if (!terminal_screen::start(failure)) _exit(1);
    for (const auto& frame : frames) {
      frame();
      terminal_screen::draw();
    }
    ssize_t marked = write(STDOUT_FILENO, DRAWN, sizeof DRAWN - 1);
    if (marked != ssize_t(sizeof DRAWN - 1)) _exit(1);
    terminal_screen::end();
    ssize_t written = write(STDOUT_FILENO, END_OF_SCREEN, sizeof END_OF_SCREEN - 1);
    char ignored;
    ssize_t got = read(release[0], &ignored, 1);  // returns when the parent closes its end
    _exit(written == ssize_t(sizeof END_OF_SCREEN - 1) && got == 0 ? 0 : 1);
  }
  close(release[0]);
  std::string bytes;
  char buffer[4096];
  bool ended = false;
  for (int quiet_polls = 0; !ended && quiet_polls < 100;) {
    struct pollfd output = {terminal, POLLIN, 0};
    int ready = poll(&output, 1, 100);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      quiet_polls++;  // ten seconds without a byte: the child is stuck
      continue;
    }
    ssize_t got = read(terminal, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // the child closed its side before it ended the screen
    bytes.append(buffer, size_t(got));
    ended = bytes.find(END_OF_SCREEN) != std::string::npos;
  }
  close(release[1]);
  if (!ended) kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  close(terminal);  // only now: closing it first would hang the child up
  bool exited_well = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!ended && WIFEXITED(status)) return "the screen did not start under " + std::string(term);
  if (!ended) return "the screen never ended under " + std::string(term) + ": " + bytes;  // killed above
  if (!exited_well) return "the child failed after its screen under " + std::string(term);
  return bytes.substr(0, bytes.find(END_OF_SCREEN));
}

// Draws the probes (one per column of row 2) once.
std::string bytes_sent(const char* term, uint8_t video_mode, const std::vector<Probe>& probes) {
  return bytes_sent(term, video_mode, {[&probes] {
                      for (size_t i = 0; i < probes.size(); i++)
                        emulated_pc::fill_cells(0, int(i) * 2, 2, 1, uint8_t(probes[i].letter), probes[i].attribute,
                                                false);
                    }});
}

// The graphic rendition a character was shown in; colours -1 are the terminal's defaults,
// 0..7 the terminal's eight, 8..15 their bright forms.
struct Look {
  bool bold = false, underline = false, reverse = false;
  int foreground = -1, background = -1;
  bool operator==(const Look&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Look& look) {
  return out << (look.bold ? "bold " : "") << (look.underline ? "underline " : "") << (look.reverse ? "reverse " : "")
             << "fg " << look.foreground << " bg " << look.background;
}

void apply_rendition(const std::vector<int>& numbers, Look& look) {
  for (size_t i = 0; i < numbers.size(); i++) {
    int n = numbers[i];
    if (n == 0) look = Look{};
    else if (n == 1) look.bold = true;
    else if (n == 4) look.underline = true;
    else if (n == 7) look.reverse = true;
    else if (n == 22) look.bold = false;
    else if (n == 24) look.underline = false;
    else if (n == 27) look.reverse = false;
    else if (n >= 30 && n <= 37) look.foreground = n - 30;
    else if (n == 39) look.foreground = -1;
    else if (n >= 40 && n <= 47) look.background = n - 40;
    else if (n == 49) look.background = -1;
    else if (n >= 90 && n <= 97) look.foreground = n - 90 + 8;
    else if (n >= 100 && n <= 107) look.background = n - 100 + 8;
    else if ((n == 38 || n == 48) && i + 2 < numbers.size() && numbers[i + 1] == 5) {
      (n == 38 ? look.foreground : look.background) = numbers[i + 2];
      i += 2;
    }
  }
}

// Reads the bytes as a terminal would, far enough to know each printed letter's look (the
// last time it was printed): control sequences are followed for their renditions only.
std::map<char, Look> looks_of_letters(const std::string& bytes) {
  std::map<char, Look> looks;
  Look look;
  for (size_t i = 0; i < bytes.size(); i++) {
    unsigned char byte = static_cast<unsigned char>(bytes[i]);
    if (byte == 0x1B && i + 1 < bytes.size()) {
      char kind = bytes[++i];
      if (kind == '[') {
        std::string parameters;
        while (i + 1 < bytes.size() && !(bytes[i + 1] >= 0x40 && bytes[i + 1] <= 0x7E)) parameters += bytes[++i];
        char final_byte = i + 1 < bytes.size() ? bytes[++i] : 0;
        if (final_byte != 'm' || (!parameters.empty() && !isdigit(static_cast<unsigned char>(parameters[0]))))
          continue;
        std::vector<int> numbers{0};
        for (char c : parameters) {
          if (c == ';' || c == ':') numbers.push_back(0);
          else numbers.back() = numbers.back() * 10 + (c - '0');
        }
        apply_rendition(numbers, look);
      } else if (kind == ']') {  // an operating system command, to BEL or ESC backslash
        while (i + 1 < bytes.size() && bytes[i + 1] != '\a' && bytes[i + 1] != 0x1B) i++;
      } else if (kind == '(' || kind == ')') {
        i++;  // the character set's name
      }
    } else if (byte >= 'A' && byte <= 'Z') {
      looks[static_cast<char>(byte)] = look;
    }
  }
  return looks;
}

Look plain() { return Look{}; }
Look with(bool bold, bool underline, bool reverse, int foreground = -1, int background = -1) {
  return Look{bold, underline, reverse, foreground, background};
}

struct AttributeCase {
  const char* what;
  const char* term;
  uint8_t video_mode;
  std::vector<Probe> probes;
  std::vector<Look> looks;  // one per probe
};

}  // namespace

TEST(TerminalScreen, AttributesReachTheTerminalAsItsRenditions) {
  // The PC's colour numbers (1 blue, 4 red) become the terminal's (4 blue, 1 red); light grey
  // on black is the terminal's own default pair.
  const AttributeCase cases[] = {
      {"monochrome: underline, bright, reverse", "xterm-256color", 7,
       {{'U', 0x01}, {'B', 0x0F}, {'R', 0x70}, {'H', 0x09}, {'N', 0x07}, {'K', 0x78}},
       {with(false, true, false), with(true, false, false), with(false, false, true), with(true, true, false),
        plain(), with(true, false, true)}},
      {"16 colours", "xterm-256color", 3,
       {{'Y', 0x1E}, {'C', 0x03}, {'W', 0x47}, {'N', 0x07}, {'B', 0x0F}},
       {with(false, false, false, 11, 4), with(false, false, false, 6), with(false, false, false, -1, 1), plain(),
        with(false, false, false, 15)}},
      {"8 colours: intensity as bold", "xterm", 3,
       {{'Y', 0x1E}, {'C', 0x03}, {'W', 0x47}, {'N', 0x07}, {'B', 0x0F}},
       {with(true, false, false, 3, 4), with(false, false, false, 6), with(false, false, false, -1, 1), plain(),
        with(true, false, false)}},
      {"no colours: a background as reverse, intensity as bold", "xterm-mono", 3,
       {{'Y', 0x1E}, {'C', 0x03}, {'W', 0x47}, {'N', 0x07}, {'B', 0x0F}},
       {with(true, false, true), plain(), with(false, false, true), plain(), with(true, false, false)}},
  };
  for (const AttributeCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = bytes_sent(c.term, c.video_mode, c.probes);
    std::map<char, Look> looks = looks_of_letters(bytes);
    for (size_t i = 0; i < c.probes.size(); i++) {
      char letter = c.probes[i].letter;
      ASSERT_EQ(looks.count(letter), 1u) << letter << " was never shown in:\n" << testing::PrintToString(bytes);
      EXPECT_EQ(looks[letter], c.looks[i]) << letter << " (attribute " << int(c.probes[i].attribute) << ")";
    }
  }
}

namespace {

// A terminal of the xterm kind, far enough to replay what the screen sends: letters with a
// wait to wrap after the last column, cursor moves (Backspace among them), erase to the end of the line (in the
// current background where the terminal has bce, else in the default one), the scroll
// region and scrolls, and each cell's background and reverse. Sequences it does not know
// change nothing.
struct TerminalModel {
  struct Cell {
    char letter = ' ';
    int background = -1;
    bool reverse = false;
  };
  int rows, columns;
  bool bce;
  std::vector<std::vector<Cell>> cells;
  int row = 0, column = 0, top = 0, bottom;
  bool wrap_pending = false, autowrap = true;
  int background = -1;
  bool reverse = false;

  TerminalModel(int rows_, int columns_, bool bce_)
      : rows(rows_), columns(columns_), bce(bce_), cells(size_t(rows_), std::vector<Cell>(size_t(columns_))),
        bottom(rows_ - 1) {}

  Cell erased() const { return Cell{' ', bce ? background : -1}; }
  void scroll(int lines, bool up) {
    for (int n = 0; n < lines; n++) {
      if (up) {
        cells.erase(cells.begin() + top);
        cells.insert(cells.begin() + bottom, std::vector<Cell>(size_t(columns), erased()));
      } else {
        cells.erase(cells.begin() + bottom);
        cells.insert(cells.begin() + top, std::vector<Cell>(size_t(columns), erased()));
      }
    }
  }
  void line_feed() {
    if (row == bottom) scroll(1, true);
    else if (row < rows - 1) row++;
  }
  void place(int new_row, int new_column) {
    row = std::clamp(new_row, 0, rows - 1);
    column = std::clamp(new_column, 0, columns - 1);
    wrap_pending = false;
  }
  void print(char letter) {
    if (wrap_pending) {
      column = 0;
      line_feed();
      wrap_pending = false;
    }
    cells[size_t(row)][size_t(column)] = Cell{letter, background, reverse};
    if (column < columns - 1) column++;
    else if (autowrap) wrap_pending = true;
  }
  void control(char final_byte, const std::string& parameters) {
    bool private_mode = !parameters.empty() && parameters[0] == '?';
    std::vector<int> numbers{0};
    for (char c : parameters) {
      if (c == ';') numbers.push_back(0);
      else if (isdigit(static_cast<unsigned char>(c))) numbers.back() = numbers.back() * 10 + (c - '0');
      else if (c != '?') return;  // intermediate bytes: a sequence this model ignores
    }
    int first = std::max(numbers[0], 1);
    switch (final_byte) {
      case 'H': place(first - 1, (numbers.size() > 1 ? std::max(numbers[1], 1) : 1) - 1); break;
      case 'd': place(first - 1, column); break;
      case 'G': place(row, first - 1); break;
      case 'A': place(row - first, column); break;
      case 'B': place(row + first, column); break;
      case 'C': place(row, column + first); break;
      case 'D': place(row, column - first); break;
      case 'K':
        for (int c = column; c < columns; c++) cells[size_t(row)][size_t(c)] = erased();
        wrap_pending = false;
        break;
      case 'J':
        for (auto& line : cells) std::fill(line.begin(), line.end(), erased());
        break;
      case 'r':
        top = first - 1;
        bottom = (numbers.size() > 1 && numbers[1] > 0 ? numbers[1] : rows) - 1;
        place(0, 0);
        break;
      case 'S': scroll(first, true); break;
      case 'T': scroll(first, false); break;
      case 'h':
      case 'l':
        if (private_mode && numbers[0] == 7) autowrap = final_byte == 'h';
        break;
      case 'm': {
        Look look;
        look.background = background;
        look.reverse = reverse;
        apply_rendition(numbers, look);
        background = look.background;
        reverse = look.reverse;
        break;
      }
      default: break;
    }
  }
  void replay(const std::string& bytes) {
    for (size_t i = 0; i < bytes.size(); i++) {
      char byte = bytes[i];
      if (byte == '\r') {
        column = 0;
        wrap_pending = false;
      } else if (byte == '\n') {
        line_feed();
        wrap_pending = false;
      } else if (byte == '\b') {
        place(row, column - 1);
      } else if (byte == 0x1B && i + 1 < bytes.size()) {
        char kind = bytes[++i];
        if (kind == '[') {
          std::string parameters;
          while (i + 1 < bytes.size() && !(bytes[i + 1] >= 0x40 && bytes[i + 1] <= 0x7E)) parameters += bytes[++i];
          if (i + 1 < bytes.size()) control(bytes[++i], parameters);
        } else if (kind == 'M') {
          if (row == top) scroll(1, false);
          else if (row > 0) row--;
          wrap_pending = false;
        } else if (kind == ']' || kind == 'P') {  // a command or a device string, to BEL or ST
          while (i + 1 < bytes.size() && bytes[i + 1] != '\a' && bytes[i + 1] != 0x1B) i++;
        } else if (kind == '(' || kind == ')') {
          i++;
        }
      } else if (static_cast<unsigned char>(byte) >= 0x20 && byte != 0x7F) {
        print(byte);
      }
    }
  }
};

// The PC's background colours as the terminal's numbers; black is the terminal's default.
int terminal_background(uint8_t attribute) {
  constexpr int PC_TO_TERMINAL[8] = {-1, 4, 2, 6, 1, 5, 3, 7};
  return PC_TO_TERMINAL[(attribute >> 4) & 7];
}

void fill_row(int row, const char* text, uint8_t attribute) {
  for (int column = 0; text[column] != 0 && column < 80; column++)
    emulated_pc::fill_cells(0, column, row, 1, uint8_t(text[column]), attribute, false);
}

std::string letters(int from, int count, char first) {
  std::string text;
  for (int i = 0; i < count; i++) text += char(first + (from + i) % 26);
  return text;
}

// The frames: a full screen of letters, then a second page where most cells change, rows
// end in blanks of either background, a run in the middle stays, the last cell changes, then
// scrolls of parts of the screen, then one row's last cell; the cursor moves each time.
std::vector<std::function<void()>> pages() {
  auto first_page = [] {
    for (int row = 0; row < 25; row++) fill_row(row, letters(row, 80, 'a').c_str(), row == 5 ? 0x1F : 0x07);
    emulated_pc::pc().cursor[0] = {10, 3};  // column, row
  };
  auto second_page = [] {
    for (int row = 0; row < 25; row++) fill_row(row, letters(row * 3, 80, 'A').c_str(), 0x07);
    fill_row(1, (letters(0, 40, 'A') + std::string(40, ' ')).c_str(), 0x07);  // plain blanks: erased
    fill_row(2, letters(0, 40, 'A').c_str(), 0x1F);                           // blue text, then
    emulated_pc::fill_cells(0, 40, 2, 40, ' ', 0x07, false);                  // plain blanks
    fill_row(3, letters(0, 40, 'A').c_str(), 0x07);                           // text, then
    emulated_pc::fill_cells(0, 40, 3, 40, ' ', 0x17, false);                  // blue blanks
    fill_row(5, letters(0, 80, 'A').c_str(), 0x07);                           // over blue, plain
    fill_row(7, letters(7, 80, 'a').c_str(), 0x07);                           // as it was but
    fill_row(7, "XY", 0x07);                                                  // two cells and
    emulated_pc::fill_cells(0, 79, 7, 1, 'Z', 0x07, false);                   // the last one
    emulated_pc::pc().cursor[0] = {79, 24};
  };
  auto scrolled_part = [] {
    emulated_pc::scroll_window({10, 0, 20, 79}, 3, false, 0x07);
    terminal_screen::scrolled(10, 0, 20, 79, 3, false);
    fill_row(18, "new text in a scrolled-in row", 0x4E);
    emulated_pc::scroll_window({0, 0, 4, 79}, 1, true, 0x07);
    terminal_screen::scrolled(0, 0, 4, 79, 1, true);
    emulated_pc::pc().cursor[0] = {0, 0};
  };
  auto last_cell_then_back = [] {  // the cursor goes back along the row it wrote to the end
    emulated_pc::fill_cells(0, 79, 12, 1, '!', 0x07, false);
    emulated_pc::pc().cursor[0] = {3, 12};
  };
  return {first_page, second_page, scrolled_part, last_cell_then_back};
}

}  // namespace

// Every draw sends only what changed, so a wrong move, a lost wrap or an erase in the wrong
// background would leave the terminal showing other cells than the PC's: replayed into the
// model, each frame's screen must be the PC's, letter and background, and the cursor its own.
TEST(TerminalScreen, TheTerminalShowsThePcsScreenAfterEachDraw) {
  struct Case {
    const char* term;
    bool bce;
    unsigned short rows, columns;
    bool colours;  // else a background shows as reverse
  };
  // xterm-mono moves only by absolute and relative moves, without hpa and vpa.
  const Case cases[] = {{"xterm-256color", true, 25, 80, true},
                        {"screen", false, 25, 80, true},
                        {"xterm-256color", true, 30, 100, true},
                        {"xterm-mono", false, 25, 80, false}};
  std::vector<std::function<void()>> frames = pages();
  for (const Case& c : cases) {
    for (size_t count = 1; count <= frames.size(); count++) {
      SCOPED_TRACE(std::string(c.term) + " " + std::to_string(c.rows) + "x" + std::to_string(c.columns) + ", " +
                   std::to_string(count) + " frames");
      std::vector<std::function<void()>> some(frames.begin(), frames.begin() + long(count));
      std::string bytes = bytes_sent(c.term, 3, some, c.rows, c.columns);
      size_t drawn = bytes.find(DRAWN);
      ASSERT_NE(drawn, std::string::npos) << bytes;
      TerminalModel model(c.rows, c.columns, c.bce);
      model.replay(bytes.substr(0, drawn));
      emulated_pc::reset();
      emulated_pc::set_video_mode(3);
      for (const auto& frame : some) frame();
      int wrong = 0;
      for (int row = 0; row < 25 && wrong < 5; row++) {
        for (int column = 0; column < 80 && wrong < 5; column++) {
          uint16_t cell = emulated_pc::cell(0, column, row);
          const TerminalModel::Cell& shown = model.cells[size_t(row)][size_t(column)];
          int background = terminal_background(uint8_t(cell >> 8));
          bool reverse = !c.colours && background != -1;
          if (!c.colours) background = -1;
          if (shown.letter == char(cell & 0xFF) && shown.background == background && shown.reverse == reverse)
            continue;
          wrong++;
          ADD_FAILURE() << "row " << row << " column " << column << " shows '" << shown.letter << "' on "
                        << shown.background << (shown.reverse ? " reversed" : "") << " for '" << char(cell & 0xFF)
                        << "' on " << background << (reverse ? " reversed" : "");
        }
      }
      emulated_pc::CursorPosition cursor = emulated_pc::pc().cursor[0];
      EXPECT_EQ(model.row, cursor.row);
      EXPECT_EQ(model.column, cursor.column);
    }
  }
}

// The plain blanks at the end of a row are erased to its end, after going back to the plain
// rendition where text in colour came before them; blanks in colour are written.
TEST(TerminalScreen, ErasesToTheEndOnlyInTheDefaultBackground) {
  auto text_everywhere = [] {
    for (int row = 0; row < 25; row++) fill_row(row, letters(row, 80, 'a').c_str(), 0x07);
  };
  auto row_ends_in = [](uint8_t text, uint8_t blanks) {
    return [text, blanks] {
      fill_row(4, letters(0, 20, 'A').c_str(), text);
      emulated_pc::fill_cells(0, 20, 4, 60, ' ', blanks, false);
    };
  };
  struct Case {
    const char* what;
    uint8_t text, blanks;
    std::string expected;  // what the blanks' run is sent as, after the row's last letter
  };
  const Case cases[] = {
      {"plain blanks after plain text", 0x07, 0x07, "T\x1b[K"},
      {"plain blanks after blue text", 0x1F, 0x07, "T\x1b[39;49m\x1b[K"},
      {"blue blanks after plain text", 0x07, 0x17, "T\x1b[44m" + std::string(60, ' ')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = bytes_sent("xterm-256color", 3, {text_everywhere, row_ends_in(c.text, c.blanks)});
    std::string second = bytes.substr(bytes.rfind(letters(0, 20, 'A')));
    EXPECT_EQ(second.compare(19, c.expected.size(), c.expected), 0) << testing::PrintToString(second);
  }
}

namespace {

// The BIOS's count for `seconds` and `nanoseconds` into a day: 1193180 / 65536 a second.
int64_t bios_ticks(int64_t seconds, int64_t nanoseconds) {
  return (seconds * 1000000 + nanoseconds / 1000) * 1193180 / 65536 / 1000000;
}

int64_t ticks_now(int64_t offset_seconds) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  int64_t seconds = ((int64_t(now.tv_sec) + offset_seconds) % 86400 + 86400) % 86400;
  return bios_ticks(seconds, now.tv_nsec);
}

}  // namespace

TEST(TerminalClock, CountsTicksSinceTheLocalMidnight) {
  EXPECT_EQ(bios_ticks(86400, 0), int64_t(emulated_pc::TICKS_PER_DAY));  // the day's count, as the BIOS's
  struct Zone {
    const char* tz;         // POSIX form: the offset is what is added to local time to give UTC
    int64_t offset_seconds;  // local time less UTC
  };
  const char* old_tz = getenv("TZ");
  std::string kept = old_tz ? old_tz : "";
  for (Zone zone : {Zone{"UTC0", 0}, Zone{"EAST-5", 5 * 3600}, Zone{"WEST+3:30", -(3 * 3600 + 1800)}}) {
    SCOPED_TRACE(zone.tz);
    setenv("TZ", zone.tz, 1);
    tzset();
    int64_t before = ticks_now(zone.offset_seconds);
    uint32_t ticks = pc_front_end::ticks_since_midnight();
    int64_t after = ticks_now(zone.offset_seconds);
    EXPECT_LT(ticks, emulated_pc::TICKS_PER_DAY);
    if (after < before) continue;  // midnight passed during the call
    EXPECT_GE(int64_t(ticks), before);
    EXPECT_LE(int64_t(ticks), after);
  }
  if (old_tz) setenv("TZ", kept.c_str(), 1); else unsetenv("TZ");
  tzset();
}

// The terminal's bell is the sound: while the speaker is on, each reading of the clock is one
// tick on, so a beep's delay passes hold nothing; once it is off the real clock counts again.
TEST(TerminalClock, RunsATickAReadingWhileTheSpeakerSounds) {
  pc_front_end::port_written(0x61, 0x03);
  uint32_t first = pc_front_end::ticks_since_midnight();
  for (uint32_t step = 1; step <= 8; step++) {
    EXPECT_EQ(pc_front_end::ticks_since_midnight(), (first + step) % emulated_pc::TICKS_PER_DAY);
  }
  pc_front_end::port_written(0x61, 0x01);  // counter 2 gated, the speaker not connected: silent
  const char* old_tz = getenv("TZ");
  std::string kept = old_tz ? old_tz : "";
  setenv("TZ", "UTC0", 1);
  tzset();
  int64_t before = ticks_now(0);
  uint32_t ticks = pc_front_end::ticks_since_midnight();
  int64_t after = ticks_now(0);
  if (after >= before) {  // else midnight passed during the call
    EXPECT_GE(int64_t(ticks), before);
    EXPECT_LE(int64_t(ticks), after);
  }
  if (old_tz) setenv("TZ", kept.c_str(), 1); else unsetenv("TZ");
  tzset();
}
