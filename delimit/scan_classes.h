#pragma once
// The classes of the delimit pass in vector form, for the x86-64 versions of the inner
// loops (scan_sse2.cpp, scan_ssse3.cpp, scan_avx512.cpp). A version looks at the table once per pass and
// picks the cheapest test that gives every byte's class exactly: the high bit (the table of
// the bytes 128 to 255), a few ranges of byte values (two operations per range and 16
// bytes), or a general one. Then it classes a stretch a section at a time into masks of
// one bit per byte, 64 bytes to a mask, which the copy loop reads.
#include <emmintrin.h>

#include <cstdint>

namespace scan_classes {

constexpr uint32_t CHUNK = 64;
// Ranges that the SSE2 version tests one after the other; more take the table byte by byte.
constexpr uint32_t MAX_RANGES = 16;

struct ClassForm;
// Writes the masks of `chunks` chunks of 64 bytes from `from`: bit k of masks[c] is the
// class of byte k of chunk c.
using Classify = void (*)(const uint8_t* from, uint32_t chunks, uint64_t* masks, const ClassForm& form);

struct ClassForm {
  const uint8_t* byte_class;
  uint64_t flip;        // all ones where the test finds the bytes of class 0, not class 1
  uint32_t ranges;      // how many of the ranges below
  // A byte x is in range r when x + shift[r] (wrapping) is below bound[r] as a signed byte.
  __m128i shift[MAX_RANGES], bound[MAX_RANGES];
  // The general form by nibbles: bit h of rows_low[l] (rows_high[l]) says whether the byte
  // (h << 4) + l (((h + 8) << 4) + l) is listed.
  __m128i rows_low, rows_high;
  // The general form by bits: bit x % 8 of bits[x / 8] is byte x's class (the last 32
  // bytes are 0: a vector's worth).
  uint8_t bits[64];
};

inline __m128i load(const uint8_t* from) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)); }

// Bit k set where byte k of the four vectors has its high bit set.
inline uint64_t mask_of(__m128i a, __m128i b, __m128i c, __m128i d) {
  return static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(a))) |
         static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(b))) << 16 |
         static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(c))) << 32 |
         static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(d))) << 48;
}

// The runs of bytes with class `value` as ranges, at most `most` of them; gives back how many
// there are (most + 1 when there are more).
inline uint32_t find_ranges(const uint8_t* byte_class, uint8_t value, uint8_t* low, uint8_t* high,
                            uint32_t most) {
  uint32_t count = 0;
  for (int byte = 0; byte < 256; byte++) {
    if (byte_class[byte] != value || (byte > 0 && byte_class[byte - 1] == value)) continue;
    int last = byte;
    while (last < 255 && byte_class[last + 1] == value) last++;
    if (count == most) return most + 1;
    low[count] = static_cast<uint8_t>(byte);
    high[count] = static_cast<uint8_t>(last);
    count++;
  }
  return count;
}

// The classes as at most `most` ranges of one class or the other, whichever needs fewer.
// False when both need more.
inline bool form_ranges(const uint8_t* byte_class, uint32_t most, ClassForm& form) {
  uint8_t low[2][MAX_RANGES], high[2][MAX_RANGES];
  uint32_t count[2];
  for (uint8_t value = 0; value < 2; value++) count[value] = find_ranges(byte_class, value, low[value], high[value], most);
  uint8_t value = count[1] <= count[0] ? 1 : 0;
  if (count[value] > most) return false;
  form.flip = value == 1 ? 0 : ~static_cast<uint64_t>(0);
  form.ranges = count[value];
  for (uint32_t r = 0; r < count[value]; r++) {
    // low moves to -128, the range's last byte to -128 + its width - 1. The class with fewer
    // ranges never fills all 256 values (the other then has none), so the bound fits a byte.
    uint32_t width = high[value][r] - low[value][r] + 1u;
    form.shift[r] = _mm_set1_epi8(static_cast<char>(static_cast<uint8_t>(128 - low[value][r])));
    form.bound[r] = _mm_set1_epi8(static_cast<char>(static_cast<int>(width) - 128));
  }
  return true;
}

// ---- Moving bytes with shuffles and permutes ----

// Two delimiters of two bytes (or of one, whose first bytes alone count): each byte of each
// in every byte of a vector.
struct DelimiterPairs {
  __m128i first_byte[2], second_byte[2];  // class 0's and class 1's
  uint8_t first[2], second[2];            // the same bytes alone
  bool doubled;                           // each delimiter's second byte repeats its first
};

}  // namespace scan_classes
