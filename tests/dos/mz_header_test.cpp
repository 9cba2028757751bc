// The MZ header that mz_image puts in front of a flat image.
#include "mz_header.h"

#include <gtest/gtest.h>

namespace {

uint16_t word_at(const uint8_t* header, int at) {
  return static_cast<uint16_t>(header[at] | (header[at + 1] << 8));
}

TEST(MzHeader, DescribesTheImageAndAWholeSegment) {
  struct Case {
    uint32_t image_size;
    uint16_t last_page_bytes, pages, extra_paragraphs;
  };
  const Case cases[] = {
      // 32 + 100 bytes in one page; (65536 - 256 - 100) / 16 rounded up.
      {100, 132, 1, 4074},
      // Exactly one page with the header: the last page is full and counted as 0 bytes.
      {480, 0, 1, 4050},
      {481, 1, 2, 4050},
      {7000, 7032 % 512, 14, 3643},
  };
  for (const Case& c : cases) {
    uint8_t header[dos::MZ_HEADER_SIZE];
    ASSERT_TRUE(dos::make_mz_header(c.image_size, header)) << c.image_size;
    EXPECT_EQ(header[0], 'M');
    EXPECT_EQ(header[1], 'Z');
    EXPECT_EQ(word_at(header, 2), c.last_page_bytes) << c.image_size;
    EXPECT_EQ(word_at(header, 4), c.pages) << c.image_size;
    EXPECT_EQ(word_at(header, 6), 0) << "no relocations";
    EXPECT_EQ(word_at(header, 8), 2) << "a 32-byte header";
    EXPECT_EQ(word_at(header, 10), c.extra_paragraphs) << c.image_size;
    EXPECT_EQ(word_at(header, 12), c.extra_paragraphs) << c.image_size;
    // The image, its extra memory and the PSP below it end exactly at 64 KiB or just past.
    uint32_t top = 256 + c.image_size + 16u * word_at(header, 10);
    EXPECT_GE(top, 0x10000u);
    EXPECT_LT(top, 0x10000u + 16);
    // CS:IP and SS:SP: the PSP's segment (load segment - 10h), IP 100h, SP near the top.
    EXPECT_EQ(word_at(header, 14), 0xFFF0);
    EXPECT_EQ(word_at(header, 16), 0xFFF0);
    EXPECT_EQ(word_at(header, 20), 0x0100);
    EXPECT_EQ(word_at(header, 22), 0xFFF0);
  }
}

TEST(MzHeader, RefusesAnImageThatLeavesNoRoomInTheSegment) {
  uint8_t header[dos::MZ_HEADER_SIZE];
  EXPECT_FALSE(dos::make_mz_header(0, header));
  EXPECT_FALSE(dos::make_mz_header(0xFFF0 - 0x100 + 1, header));
  EXPECT_TRUE(dos::make_mz_header(0xFFF0 - 0x100, header));
}

}  // namespace
