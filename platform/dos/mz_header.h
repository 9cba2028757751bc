#pragma once
// The 32-byte MZ header that makes a flat image linked at 100h into a DOS .EXE. It has no
// relocations: DOS loads the image just above the PSP, and the header's CS and SS of FFF0h
// (relative to that load segment) make both the PSP's own segment, with IP at 100h, as a
// .COM program would have it. Kept free of I/O so that the host tests can check it.
#include <cstdint>

namespace dos {

constexpr uint32_t MZ_HEADER_SIZE = 32;
// The image is linked at this offset; the PSP fills the bytes below it.
constexpr uint32_t IMAGE_ORIGIN = 0x100;
// Our programs take a whole 64 KiB segment: image, data, BSS and stack.
constexpr uint32_t SEGMENT_SIZE = 0x10000;
constexpr uint16_t INITIAL_SP = 0xFFF0;

// Fills `header` for an image of `image_size` bytes; false when the image leaves no room in
// the segment.
bool make_mz_header(uint32_t image_size, uint8_t header[MZ_HEADER_SIZE]);

}  // namespace dos
