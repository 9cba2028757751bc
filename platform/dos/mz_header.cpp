#include "mz_header.h"

namespace dos {

namespace {

void put_word(uint8_t* header, int at, uint32_t value) {
  header[at] = static_cast<uint8_t>(value & 0xFF);
  header[at + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

}  // namespace

bool make_mz_header(uint32_t image_size, uint8_t header[MZ_HEADER_SIZE]) {
  if (image_size == 0 || IMAGE_ORIGIN + image_size > INITIAL_SP) return false;
  for (uint32_t i = 0; i < MZ_HEADER_SIZE; i++) header[i] = 0;
  uint32_t file_size = MZ_HEADER_SIZE + image_size;
  // Memory beyond the loaded image, in paragraphs, up to the end of the 64 KiB segment.
  uint32_t extra = (SEGMENT_SIZE - IMAGE_ORIGIN - image_size + 15) / 16;
  header[0] = 'M';
  header[1] = 'Z';
  put_word(header, 2, file_size % 512);          // bytes in the last page
  put_word(header, 4, (file_size + 511) / 512);  // pages, the last one counted whole
  put_word(header, 6, 0);                        // relocations
  put_word(header, 8, MZ_HEADER_SIZE / 16);      // header size in paragraphs
  put_word(header, 10, extra);                   // minimum extra memory
  put_word(header, 12, extra);                   // maximum: no more than we use
  put_word(header, 14, 0xFFF0);                  // SS, relative to the load segment
  put_word(header, 16, INITIAL_SP);
  put_word(header, 18, 0);                       // checksum, unused
  put_word(header, 20, IMAGE_ORIGIN);            // IP
  put_word(header, 22, 0xFFF0);                  // CS, relative to the load segment
  put_word(header, 24, MZ_HEADER_SIZE - 4);      // where relocations would start
  put_word(header, 26, 0);                       // overlay number
  return true;
}

}  // namespace dos
