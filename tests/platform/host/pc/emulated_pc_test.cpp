// The emulated PC's own services, below the console: the BIOS handlers and their clamping.
#include <gtest/gtest.h>

#include "platform/pc.h"
#include "scripted_pc.h"

namespace {

using platform::CLOCK_BIOS;
using platform::KEYBOARD_BIOS;
using platform::VIDEO_BIOS;

// Zeroes the input registers, so a test names only those its service reads. The high byte of AX
// picks the service and the low byte carries its argument. What one call changes, such as the
// cursor, stays in the emulated PC for the next.
platform::Registers bios(platform::BiosVector vector, uint16_t ax, uint16_t bx = 0, uint16_t cx = 0,
                         uint16_t dx = 0) {
  platform::Registers in{};
  in.ax = ax;
  in.bx = bx;
  in.cx = cx;
  in.dx = dx;
  platform::Registers out = {};
  platform::bios_call(vector, in, out);
  return out;
}

class EmulatedPcTest : public ::testing::Test {
 protected:
  // The emulated PC outlives a test, so without this the cells, cursor and keys of one test would
  // reach the next.
  void SetUp() override { scripted_pc::reset(); }
};

TEST_F(EmulatedPcTest, StartsAsAFreshColourPc) {
  platform::Registers state = bios(VIDEO_BIOS, 0x0F00);
  EXPECT_EQ(state.ax, 0x5003);  // 80 columns, mode 3
  // BH is the page being shown.
  EXPECT_EQ(state.bx >> 8, 0);
  platform::Registers cursor = bios(VIDEO_BIOS, 0x0300);
  EXPECT_EQ(cursor.cx, 0x0607);
  EXPECT_EQ(cursor.dx, 0x0000);
  // 0x0720 is a space (20h) in attribute 07h; this checks the last cell of each page.
  for (int page = 0; page < 8; page++) EXPECT_EQ(scripted_pc::page_cell(page, 79, 24), 0x0720);
  EXPECT_EQ(platform::video_read(0xB000, 0), 0x0720);
  EXPECT_EQ(platform::video_read(0xBF00, 0xFFFE), 0xFFFF) << "past the colour pages";
}

TEST_F(EmulatedPcTest, VideoMemoryIsAddressedBySegmentAndOffset) {
  platform::video_write(0xB900, 2, 0x1234);
  // Segment times 16 plus offset: B900:0002 and B800:1002 are both B9002h. Pages are 1000h bytes
  // apart, so that is the second cell of page 1.
  EXPECT_EQ(platform::video_read(0xB800, 0x1002), 0x1234);
  EXPECT_EQ(scripted_pc::page_cell(1, 1, 0), 0x1234);
  platform::video_write(0xA000, 0, 0x5555);  // not video memory here: ignored
  EXPECT_EQ(platform::video_read(0xA000, 0), 0xFFFF);
}

TEST_F(EmulatedPcTest, KeyboardServicesPeekAndTake) {
  scripted_pc::push_key('q', 0x10);
  platform::Registers peek = bios(KEYBOARD_BIOS, 0x0100);
  EXPECT_FALSE(peek.zero_flag);
  EXPECT_EQ(peek.ax, 0x1071);
  EXPECT_EQ(scripted_pc::keys_waiting(), 1u);
  EXPECT_EQ(bios(KEYBOARD_BIOS, 0x0000).ax, 0x1071);
  EXPECT_TRUE(bios(KEYBOARD_BIOS, 0x0100).zero_flag);
  // A real BIOS would wait here for a key; the throw keeps a test from hanging.
  EXPECT_THROW(bios(KEYBOARD_BIOS, 0x0000), scripted_pc::OutOfKeys);
}

TEST_F(EmulatedPcTest, TypedTextCarriesScanCodes) {
  scripted_pc::push_text("aZ1!\n\b\t\x1b\x19 \xE1");
  // Scan code in the high byte, character in the low one. '1' and '!' share key 02h, a newline
  // arrives as Enter's 0Dh, and E1h, which has no key, gets scan code 0.
  const uint16_t expected[] = {0x1E61, 0x2C5A, 0x0231, 0x0221, 0x1C0D, 0x0E08,
                               0x0F09, 0x011B, 0x1519, 0x3920, 0x00E1};
  for (uint16_t word : expected) EXPECT_EQ(bios(KEYBOARD_BIOS, 0x0000).ax, word);
}

TEST_F(EmulatedPcTest, CharacterWritesCountFromTheCursorAndClampAtThePageEnd) {
  bios(VIDEO_BIOS, 0x0200, 0x0000, 0, 0x184E);  // row 24, column 78
  bios(VIDEO_BIOS, 0x0941, 0x001F, 5);          // 'A' in 1Fh, 5 times: only 2 cells left
  EXPECT_EQ(scripted_pc::cell(78, 24), 0x1F41);
  EXPECT_EQ(scripted_pc::cell(79, 24), 0x1F41);
  EXPECT_EQ(scripted_pc::page_cell(1, 0, 0), 0x0720) << "did not spill into page 1";
  EXPECT_EQ(scripted_pc::cursor_column(), 78);
  bios(VIDEO_BIOS, 0x0A42, 0x0000, 1);  // 'B', attribute kept
  EXPECT_EQ(scripted_pc::cell(78, 24), 0x1F42);
}

TEST_F(EmulatedPcTest, ScrollWindowsAreClampedToTheScreen) {
  for (int row = 0; row < 25; row++) {
    bios(VIDEO_BIOS, 0x0200, 0, 0, static_cast<uint16_t>(row << 8));
    // 90 cells run 10 into the next row, which the next pass overwrites; on row 24 they stop at
    // the page end. Row 0 ends up all 'a', row 24 all 'y'.
    bios(VIDEO_BIOS, static_cast<uint16_t>(0x0900 | ('a' + row)), 0x0007, 90);
  }
  // Bottom right given as (30, 200): clamped to (24, 79); 2 lines up.
  bios(VIDEO_BIOS, 0x0602, 0x1E00, 0x1400, 0x1EC8);
  // The window starts at row 20, which now holds row 22's 'w'. Rows 23 and 24 are blanked in
  // attribute 1Eh, and row 19 lies outside.
  EXPECT_EQ(scripted_pc::cell(0, 20), 0x0700 | 'w');
  EXPECT_EQ(scripted_pc::cell(79, 22), 0x0700 | 'y');
  EXPECT_EQ(scripted_pc::cell(0, 23), 0x1E20);
  EXPECT_EQ(scripted_pc::cell(79, 24), 0x1E20);
  EXPECT_EQ(scripted_pc::cell(0, 19), 0x0700 | 't');
  // A window whose top lies below its bottom changes nothing.
  std::string before = scripted_pc::screen_text();
  bios(VIDEO_BIOS, 0x0701, 0x0700, 0x1000, 0x0F4F);
  // The top was row 16 and the bottom row 15.
  EXPECT_EQ(scripted_pc::screen_text(), before);
  // More lines than the window holds blank it all; left and right columns are kept.
  bios(VIDEO_BIOS, 0x0763, 0x7000, 0x0002, 0x0103);
  // 63h asks for 99 lines in a window of rows 0 to 1, columns 2 to 3.
  EXPECT_EQ(scripted_pc::cell(2, 0), 0x7020);
  EXPECT_EQ(scripted_pc::cell(3, 1), 0x7020);
  EXPECT_EQ(scripted_pc::cell(1, 0), 0x0700 | 'a');
  EXPECT_EQ(scripted_pc::cell(4, 1), 0x0700 | 'b');
}

TEST_F(EmulatedPcTest, PagesBeyondTheModeAreIgnored) {
  bios(VIDEO_BIOS, 0x0200, 0x0800, 0, 0x0505);  // page 8 does not exist
  // Page 7 is the last valid one, so it must still take a cursor of its own.
  bios(VIDEO_BIOS, 0x0200, 0x0700, 0, 0x0304);
  EXPECT_EQ(scripted_pc::page_cursor_column(7), 4);
  EXPECT_EQ(scripted_pc::page_cursor_row(7), 3);
  platform::Registers cursor = bios(VIDEO_BIOS, 0x0300, 0x0900);
  EXPECT_EQ(cursor.dx, 0);
  bios(VIDEO_BIOS, 0x0941, 0x0907, 1);
  EXPECT_EQ(scripted_pc::cell(0, 0), 0x0720);
}

TEST_F(EmulatedPcTest, ClockGivesTicksInCxDx) {
  scripted_pc::set_ticks(0x123456);
  platform::Registers now = bios(CLOCK_BIOS, 0x0000);
  EXPECT_EQ(now.cx, 0x0012);
  EXPECT_EQ(now.dx, 0x3456);
  scripted_pc::set_ticks(0x1800AF);
  bios(CLOCK_BIOS, 0x0000);
  // The count moves on between the two reads. 1800AFh is the day's last tick; without the wrap DX
  // would be 00B0h.
  EXPECT_EQ(bios(CLOCK_BIOS, 0x0000).dx, 0);  // back to 0 at midnight
}

TEST_F(EmulatedPcTest, StatusPortAlternatesItsRetraceBit) {
  uint8_t first = platform::port_in(0x3DA) & 1;
  for (int read = 0; read < 6; read++) {
    // The bit must flip from one read to the next, so a loop that waits for either state ends.
    EXPECT_NE(platform::port_in(0x3DA) & 1, first);
    first = platform::port_in(0x3DA) & 1;
  }
}

TEST_F(EmulatedPcTest, SpeakerCountsEachTimeItIsSwitchedOn) {
  platform::port_out(0x61, 0x03);
  platform::port_out(0x61, 0x03);  // already on: no second bell
  platform::port_out(0x61, 0x00);
  platform::port_out(0x61, 0x01);  // gate without the speaker: silent
  platform::port_out(0x61, 0x03);
  // A beep counts when bits 0 and 1 become set together: at the first write and at the last.
  EXPECT_EQ(scripted_pc::beep_count(), 2);
}

}  // namespace
