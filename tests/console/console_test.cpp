// The console services on the scripted PC: key codes, the three display paths, scrolling,
// the cursor shape, the tick arithmetic and the speaker.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "console/console.h"
#include "emulated_pc.h"
#include "key_table.h"
#include "platform/pc.h"
#include "pc_session.h"

namespace {

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_pc_and_console(); }
};

struct KeyCase {
  const char* name;
  uint8_t character;
  uint8_t scan;
  KeyCode code;
};

// Every key of the table the editor acts on, the dedicated keys against their Ctrl twins,
// and the codes shared between keys without a character and Alt+keypad numbers.
const KeyCase KEY_CASES[] = {
    {"Ctrl+Y", 25, 0x15, KEY_CTRL_Y},
    {"N", 'N', 0x31, 78},
    {"Y", 'Y', 0x15, 89},
    {"Backspace", 8, 0x0E, KEY_BACKSPACE},
    {"Ctrl+H", 8, 0x23, 8},
    {"Esc", 27, 0x01, KEY_ESC},
    {"Ctrl+[", 27, 0x1A, 27},
    {"Enter", 13, 0x1C, KEY_ENTER},
    {"Ctrl+M", 13, 0x32, 13},
    {"Tab", 9, 0x0F, KEY_TAB},
    {"Ctrl+I", 9, 0x17, 9},
    {"Alt+S", 0, 0x1F, KEY_ALT_S},
    {"Home", 0, 0x47, KEY_HOME},
    {"Up", 0, 0x48, KEY_UP},
    {"PgUp", 0, 0x49, KEY_PGUP},
    {"Left", 0, 0x4B, KEY_LEFT},
    {"Right", 0, 0x4D, KEY_RIGHT},
    {"End", 0, 0x4F, KEY_END},
    {"Down", 0, 0x50, KEY_DOWN},
    {"PgDn", 0, 0x51, KEY_PGDN},
    {"Ins", 0, 0x52, KEY_INS},
    {"Del", 0, 0x53, KEY_DEL},
    {"Ctrl+Left", 0, 0x73, KEY_CTRL_LEFT},
    {"Ctrl+Right", 0, 0x74, KEY_CTRL_RIGHT},
    {"Ctrl+End", 0, 0x75, KEY_CTRL_END},
    {"Ctrl+Home", 0, 0x77, KEY_CTRL_HOME},
    {"Ctrl+PgUp", 0, 0x84, KEY_TAB},
    {"Ctrl+PgDn", 0, 0x76, 231},
    {"Shift+Tab", 0, 0x0F, 128},
    {"Alt+Q", 0, 0x10, 129},
    {"Alt+P", 0, 0x19, 138},
    {"Alt+A", 0, 0x1E, 143},
    {"Alt+L", 0, 0x26, 151},
    {"Alt+Z", 0, 0x2C, 157},
    {"Alt+M", 0, 0x32, 163},
    {"F1", 0, 0x3B, 172},
    {"F10", 0, 0x44, 181},
    {"Shift+F1", 0, 0x54, 197},
    {"Ctrl+F10", 0, 0x67, 216},
    {"Alt+F10", 0, 0x71, 226},
    {"Ctrl+PrtSc", 0, 0x72, 227},
    {"Alt+1", 0, 0x78, 233},
    {"Alt+=", 0, 0x83, 244},
    {"Alt+keypad 144", 144, 0, KEY_ALT_S},
    {"Alt+keypad 255", 255, 0, KEY_ENTER},
    {"Alt+keypad 200", 200, 0, 200},
    {"a", 'a', 0x1E, 'a'},
};

TEST_F(ConsoleTest, KeyCodesFollowTheRules) {
  for (const KeyCase& key : KEY_CASES) {
    EXPECT_EQ(key_code_of(key.character, key.scan), key.code) << key.name;
    scripted_pc::push_key(key.character, key.scan);
    EXPECT_EQ(read_key(), key.code) << key.name << " through the keyboard BIOS";
  }
  EXPECT_EQ(scripted_pc::keys_waiting(), 0u);
}

// The drivers of the terminal and DOSBox tests expect the codes of the shared table.
TEST_F(ConsoleTest, TheSharedKeyTableHoldsTheConsolesCodes) {
  ASSERT_FALSE(key_table().empty());
  for (const TableKey& key : key_table()) {
    scripted_pc::push_key(key.character, key.scan);
    EXPECT_EQ(read_key(), key.code) << key.name;
  }
}

TEST_F(ConsoleTest, ReadKeyNeverWaitsAndTakesEachKeyOnce) {
  EXPECT_EQ(read_key(), KEY_NONE);
  EXPECT_EQ(scripted_pc::keys_waiting(), 0u);
  scripted_pc::push_text("x");
  EXPECT_EQ(read_key(), 'x');
  EXPECT_EQ(read_key(), KEY_NONE);
}

TEST_F(ConsoleTest, PollingAnEmptyScriptEndsTheTest) {
  EXPECT_THROW(
      {
        while (read_key() == KEY_NONE) {
        }
      },
      scripted_pc::OutOfKeys);
}

TEST_F(ConsoleTest, WriteAtAPlaceFillsCellsAndLeavesTheCursor) {
  set_cursor(3, 4);
  write_at(10, 2, 0x1F, "abc");
  EXPECT_EQ(scripted_pc::cell(9, 2), 0x0720);
  EXPECT_EQ(scripted_pc::cell(10, 2), 0x1F61);
  EXPECT_EQ(scripted_pc::cell(12, 2), 0x1F63);
  EXPECT_EQ(scripted_pc::cell(13, 2), 0x0720);
  EXPECT_EQ(scripted_pc::cursor_column(), 3);
  EXPECT_EQ(scripted_pc::cursor_row(), 4);
}

TEST_F(ConsoleTest, WriteAtTheCursorIgnoresTheRowArgument) {
  set_cursor(70, 9);
  write_at(-1, 20, ATTR_NORMAL, "here");
  EXPECT_EQ(scripted_pc::row_text(9).substr(70, 4), "here");
  EXPECT_EQ(scripted_pc::row_text(20), std::string(80, ' '));
}

TEST_F(ConsoleTest, TextPastTheLastColumnContinuesOnTheNextRow) {
  write_at(78, 0, ATTR_NORMAL, "wxyz");
  EXPECT_EQ(scripted_pc::row_text(0).substr(78), "wx");
  EXPECT_EQ(scripted_pc::row_text(1).substr(0, 2), "yz");
}

TEST_F(ConsoleTest, AnEmptyTextWritesNothing) {
  write_at(0, 0, 0x70, "");
  EXPECT_EQ(scripted_pc::cell(0, 0), 0x0720);
  EXPECT_EQ(scripted_pc::cursor_column(), 0);
}

// Direct output finds the page from the video state: mode 7's segment B000h, and page 1 of
// mode 3 at B900h. The video state is read once, and again after set_display_mode.
TEST_F(ConsoleTest, DirectOutputUsesTheModesSegmentAndPage) {
  scripted_pc::set_video_mode(7);
  write_at(0, 0, ATTR_NORMAL, "M");
  EXPECT_EQ(scripted_pc::cell(0, 0), 0x074D);

  scripted_pc::set_video_mode(3);
  scripted_pc::set_active_page(1);
  write_at(0, 0, ATTR_NORMAL, "C");
  EXPECT_EQ(scripted_pc::page_cell(0, 0, 0), 0x0720) << "the old video state is kept";
  set_display_mode(DISPLAY_DIRECT);
  write_at(1, 0, ATTR_NORMAL, "P");
  EXPECT_EQ(scripted_pc::page_cell(1, 1, 0), 0x0750);
  EXPECT_EQ(scripted_pc::page_cell(0, 1, 0), 0x0720);
  EXPECT_EQ(scripted_pc::colour_page_bytes().substr(0, 4), std::string("\x20\x07\x20\x07", 4));
}

TEST_F(ConsoleTest, WriteAtTheCursorUsesTheActivePagesCursor) {
  scripted_pc::set_active_page(2);
  set_cursor(5, 5);  // page 0 only
  write_at(-1, 0, ATTR_NORMAL, "p2");
  EXPECT_EQ(scripted_pc::page_cell(2, 0, 0), 0x0770);
  EXPECT_EQ(scripted_pc::cell(5, 5), 0x0720);
}

// The same texts through each path give the same cells; only the BIOS path moves the cursor.
TEST_F(ConsoleTest, TheThreeDisplayPathsGiveTheSameCells) {
  const int16_t modes[] = {DISPLAY_DIRECT, DISPLAY_RETRACE, DISPLAY_BIOS};
  std::string screens[3];
  for (int path = 0; path < 3; path++) {
    reset_pc_and_console();
    set_display_mode(modes[path]);
    write_at(0, 0, ATTR_NORMAL, "first row");
    write_at(40, 12, 0x70, "\x01\xB0\xDB\xFF");
    write_at(5, 24, ATTR_NORMAL, "last");
    screens[path] = scripted_pc::colour_page_bytes();
    int expected_column = modes[path] == DISPLAY_BIOS ? 9 : 0;
    EXPECT_EQ(scripted_pc::cursor_row(), modes[path] == DISPLAY_BIOS ? 24 : 0) << path;
    EXPECT_EQ(scripted_pc::cursor_column(), expected_column) << path;
  }
  EXPECT_EQ(scripted_pc::row_text(12).substr(40, 4), "\x01\xB0\xDB\xFF");
  EXPECT_EQ(screens[1], screens[0]);
  EXPECT_EQ(screens[2], screens[0]);
}

TEST_F(ConsoleTest, RetraceOutputWaitsForARetracePerCell) {
  set_display_mode(DISPLAY_RETRACE);
  write_at(0, 0, ATTR_NORMAL, "abcd");
  EXPECT_GE(scripted_pc::status_port_reads(), 4u * 2);
  reset_pc_and_console();
  write_at(0, 0, ATTR_NORMAL, "abcd");
  EXPECT_EQ(scripted_pc::status_port_reads(), 0u);
}

// Where port 3DAh never changes (mode 7 on a monochrome adapter) the wait gives up after a
// bounded number of reads and the text is still written in full.
TEST_F(ConsoleTest, RetraceWaitEndsWhereThePortNeverChanges) {
  scripted_pc::set_video_mode(7);
  scripted_pc::set_status_port_stuck(true);
  set_display_mode(DISPLAY_RETRACE);
  std::string text(80, 'm');
  write_at(0, 3, ATTR_NORMAL, text.c_str());
  EXPECT_EQ(scripted_pc::row_text(3), text);
  EXPECT_LE(scripted_pc::status_port_reads(), 2048u);
  // In mode 7 with a port that does toggle, the wait ends cell by cell.
  scripted_pc::set_status_port_stuck(false);
  write_at(0, 4, ATTR_NORMAL, "ok");
  EXPECT_EQ(scripted_pc::row_text(4).substr(0, 2), "ok");
}

TEST_F(ConsoleTest, GraphicsModeFallsBackToTheBios) {
  scripted_pc::set_video_mode(4);
  write_at(2, 3, ATTR_NORMAL, "gfx");
  EXPECT_EQ(scripted_pc::cell(2, 3) & 0xFF, 'g');
  EXPECT_EQ(scripted_pc::cell(4, 3) & 0xFF, 'x');
  EXPECT_EQ(scripted_pc::cursor_column(), 5);
  EXPECT_EQ(scripted_pc::cursor_row(), 3);
  // An empty text leaves the cursor on the start cell.
  write_at(7, 8, ATTR_NORMAL, "");
  EXPECT_EQ(scripted_pc::cursor_column(), 7);
  EXPECT_EQ(scripted_pc::cursor_row(), 8);
}

TEST_F(ConsoleTest, BiosOutputOnceChosenStaysChosen) {
  set_display_mode(DISPLAY_BIOS);
  set_display_mode(DISPLAY_DIRECT);
  write_at(0, 6, ATTR_NORMAL, "bios");
  EXPECT_EQ(scripted_pc::row_text(6).substr(0, 4), "bios");
  EXPECT_EQ(scripted_pc::cursor_column(), 4);
  EXPECT_EQ(scripted_pc::cursor_row(), 6);
}

TEST_F(ConsoleTest, ClearScreenBlanksCharactersKeepsAttributesAndHomesTheCursor) {
  write_at(0, 0, 0x1E, "x");
  write_at(79, 24, 0x70, "y");
  set_cursor(10, 10);
  clear_screen();
  EXPECT_EQ(scripted_pc::cell(0, 0), 0x1E00);
  EXPECT_EQ(scripted_pc::cell(79, 24), 0x7000);
  EXPECT_EQ(scripted_pc::cell(40, 12), 0x0700);
  EXPECT_EQ(scripted_pc::cursor_column(), 0);
  EXPECT_EQ(scripted_pc::cursor_row(), 0);
}

void number_rows() {
  for (int row = 0; row < 25; row++) {
    std::string label = "row " + std::to_string(row);
    write_at(0, static_cast<int16_t>(row), ATTR_NORMAL, label.c_str());
  }
}

std::string label_of(int row) { return scripted_pc::row_text(row).substr(0, 6); }

// Rows 0..24 are labelled "row N" and cell 0 of row 5 is an 'R' in attribute 70h, which must
// move with its row and never survive into a blanked one.
TEST_F(ConsoleTest, ScrollsMoveTheWindowAndBlankTheRowsThatComeFree) {
  struct Case {
    const char* what;
    int16_t direction, count, top_row;
    int blank_row;
    std::vector<std::pair<int, std::string>> labels;  // row, its first six characters
    int marked_row;                                   // where the 'R' stands afterwards
  };
  const Case cases[] = {
      {"up by 0 from row 23: that row only is blanked", SCROLL_UP, 0, 23, 23,
       {{22, "row 22"}, {24, "row 24"}}, 5},
      {"down by 1 from row 5", SCROLL_DOWN, 1, 5, 5, {{4, "row 4 "}, {23, "row 22"}, {24, "row 24"}}, 6},
      {"up by 1 from row 1", SCROLL_UP, 1, 1, 23,
       {{0, "row 0 "}, {1, "row 2 "}, {22, "row 23"}, {24, "row 24"}}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_pc_and_console();
    number_rows();
    write_at(0, 5, 0x70, "R");
    scroll_text(c.direction, c.count, c.top_row);
    EXPECT_EQ(scripted_pc::row_text(c.blank_row), std::string(80, ' '));
    EXPECT_EQ(scripted_pc::cell(0, c.blank_row), 0x0720);
    for (const auto& [row, label] : c.labels) EXPECT_EQ(label_of(row), label) << "row " << row;
    EXPECT_EQ(scripted_pc::cell(0, c.marked_row), 0x7052);
  }
}

TEST_F(ConsoleTest, ScrollWithAnUnknownDirectionDoesNothing) {
  number_rows();
  std::string before = scripted_pc::screen_text();
  scroll_text(5, 1, 1);
  EXPECT_EQ(scripted_pc::screen_text(), before);
}

struct ShapeStep {
  int16_t mode;
  int start, end;
};

// The shape found at the first call is what CURSOR_NORMAL restores, even when the first
// call hides the cursor and the BIOS's shape changes later.
TEST_F(ConsoleTest, CursorShapeIsSavedOnceAndRestored) {
  const ShapeStep steps[] = {
      {CURSOR_HIDDEN, 0xFF, 0xFF}, {CURSOR_NORMAL, 6, 7}, {CURSOR_BLOCK, 1, 7},
      {CURSOR_HIDDEN, 0xFF, 0xFF}, {CURSOR_NORMAL, 6, 7}, {42, 0xFF, 0xFF},
      {CURSOR_NORMAL, 6, 7},
  };
  for (const ShapeStep& step : steps) {
    set_cursor_shape(step.mode);
    EXPECT_EQ(scripted_pc::cursor_start_line(), step.start) << step.mode;
    EXPECT_EQ(scripted_pc::cursor_end_line(), step.end) << step.mode;
  }
}

TEST_F(ConsoleTest, CursorShapeFromAMonochromeStart) {
  scripted_pc::set_video_mode(7);
  platform::Registers in{};
  in.ax = 0x0100;
  in.cx = 0x0B0C;
  platform::Registers out;
  platform::bios_call(platform::VIDEO_BIOS, in, out);
  set_cursor_shape(CURSOR_BLOCK);
  EXPECT_EQ(scripted_pc::cursor_start_line(), 1);
  EXPECT_EQ(scripted_pc::cursor_end_line(), 12);
  set_cursor_shape(CURSOR_NORMAL);
  EXPECT_EQ(scripted_pc::cursor_start_line(), 11);
  EXPECT_EQ(scripted_pc::cursor_end_line(), 12);
}

// The clock as a waiting loop meets it on a real PC: read many times before each tick.
constexpr uint32_t READS_A_TICK = 10;

// Ticks since `start` on the test clock, across midnight as the clock counts them.
uint32_t ticks_since(uint32_t start) {
  return (scripted_pc::ticks() + emulated_pc::TICKS_PER_DAY - start) % emulated_pc::TICKS_PER_DAY;
}

TEST_F(ConsoleTest, APauseLastsEighteenTicksASecond) {
  scripted_pc::set_reads_per_step(READS_A_TICK);
  const struct {
    int16_t seconds;
    uint32_t ticks;
  } pauses[] = {{1, 18}, {3, 54}, {0, 0}, {-1, 0}};
  for (const auto& pause : pauses) {
    SCOPED_TRACE(pause.seconds);
    scripted_pc::set_ticks(1000);
    pause_seconds(pause.seconds);
    EXPECT_EQ(ticks_since(1000), pause.ticks);
  }
}

// Across midnight the step from the day's last count to 0 is not counted, so the pause is
// one tick longer; it does not wait for the count to climb back to the start value.
TEST_F(ConsoleTest, APauseAcrossMidnightIsOneTickLonger) {
  scripted_pc::set_reads_per_step(READS_A_TICK);
  const uint32_t day = emulated_pc::TICKS_PER_DAY;
  for (uint32_t start : {day - 5, day - 1}) {
    SCOPED_TRACE(start);
    scripted_pc::set_ticks(start);
    pause_seconds(1);
    EXPECT_EQ(ticks_since(start), 19u);
  }
}

// A clock that jumps 7 ticks at a time: the pause ends at the first count a second on.
TEST_F(ConsoleTest, APauseOnAClockOfLargerSteps) {
  scripted_pc::set_reads_per_step(READS_A_TICK);
  scripted_pc::set_ticks_per_read(7);
  scripted_pc::set_ticks(0);
  pause_seconds(1);
  EXPECT_EQ(scripted_pc::ticks(), 21u);  // 0, 7, 14, 21: 21 >= 18
}

TEST_F(ConsoleTest, BeepProgramsTheTimerAndRestoresTheGate) {
  const uint8_t gates[] = {0x00, 0x30, 0xFC, 0x01};
  for (uint8_t gate : gates) {
    reset_pc_and_console();
    scripted_pc::set_speaker_gate(gate);
    EXPECT_EQ(beep(5000, 1), 0);
    EXPECT_EQ(scripted_pc::speaker_gate(), gate);
    EXPECT_EQ(scripted_pc::beep_count(), 1);
    EXPECT_EQ(scripted_pc::timer_divisor(), 5000);
    EXPECT_EQ(scripted_pc::timer_control(), 0xB6);
    const auto& writes = scripted_pc::port_writes();
    ASSERT_EQ(writes.size(), 5u);
    EXPECT_EQ(writes[0].port, 0x43);
    EXPECT_EQ(writes[1].port, 0x42);
    EXPECT_EQ(writes[1].value, 5000 & 0xFF);
    EXPECT_EQ(writes[2].value, 5000 >> 8);
    EXPECT_EQ(writes[3].port, 0x61);
    EXPECT_EQ(writes[3].value, gate | 3);
    EXPECT_EQ(writes[4].value, gate);
  }
}

// Each delay pass sounds for 4 changes of the tick count, the restart at midnight one of them.
TEST_F(ConsoleTest, ABeepLastsFourTicksADelayPassAcrossMidnight) {
  scripted_pc::set_reads_per_step(READS_A_TICK);
  const uint32_t start = emulated_pc::TICKS_PER_DAY - 2;
  for (int16_t passes : {2, 0}) {
    SCOPED_TRACE(passes);
    scripted_pc::set_ticks(start);
    beep(5000, passes);
    EXPECT_EQ(ticks_since(start), 4u * passes);
  }
  EXPECT_EQ(scripted_pc::beep_count(), 2);
}

}  // namespace
