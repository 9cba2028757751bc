// The classes of the delimit pass for processors with SSSE3: a table of more than a few
// ranges is looked up 16 bytes at a time by their two nibbles (PSHUFB). The functions that
// use it carry their own target, so that the rest of the program runs on any x86-64, and
// they run only where the processor reports SSSE3 (scan_sse2.cpp chooses).
#include <tmmintrin.h>

#include "delimit/scan_classes.h"

namespace scan_classes {

namespace {

// Ranges cost two operations for 16 bytes each, the look-up about nine.
constexpr uint32_t FEW_RANGES = 3;

[[gnu::target("ssse3")]] inline __m128i listed_bytes(__m128i bytes, __m128i rows_low, __m128i rows_high,
                                                    __m128i row_bits) {
  // Bytes below 128 take their row from rows_low, the others from rows_high: PSHUFB gives
  // 0 for an index with its high bit set.
  __m128i index = _mm_and_si128(bytes, _mm_set1_epi8(static_cast<char>(0x8F)));
  __m128i row = _mm_or_si128(_mm_shuffle_epi8(rows_low, index),
                             _mm_shuffle_epi8(rows_high, _mm_xor_si128(index, _mm_set1_epi8(static_cast<char>(0x80)))));
  __m128i high_nibble = _mm_and_si128(_mm_srli_epi16(bytes, 4), _mm_set1_epi8(0x0F));
  __m128i bit = _mm_shuffle_epi8(row_bits, high_nibble);
  return _mm_cmpeq_epi8(_mm_and_si128(row, bit), bit);
}

[[gnu::target("ssse3")]] void classify_by_nibbles(const uint8_t* from, uint32_t chunks, uint64_t* masks,
                                                 const ClassForm& form) {
  const __m128i rows_low = form.rows_low, rows_high = form.rows_high;
  const __m128i row_bits = _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
  for (uint32_t c = 0; c < chunks; c++, from += CHUNK)
    masks[c] = mask_of(listed_bytes(load(from), rows_low, rows_high, row_bits),
                       listed_bytes(load(from + 16), rows_low, rows_high, row_bits),
                       listed_bytes(load(from + 32), rows_low, rows_high, row_bits),
                       listed_bytes(load(from + 48), rows_low, rows_high, row_bits));
}

}  // namespace

Classify prepare_ssse3(const uint8_t* byte_class, ClassForm& form) {
  form.byte_class = byte_class;
  form.flip = 0;
  if (by_high_bit(byte_class)) return classify_high_bit;
  if (form_ranges(byte_class, FEW_RANGES, form)) {
    switch (form.ranges) {
      case 0: return classify_nothing;
      case 1: return classify_ranges<1>;
      case 2: return classify_ranges<2>;
      default: return classify_ranges<3>;
    }
  }
  uint8_t rows[2][16] = {};
  for (int byte = 0; byte < 256; byte++)
    if (byte_class[byte] == 1) rows[byte >> 7][byte & 15] |= static_cast<uint8_t>(1 << (byte >> 4 & 7));
  form.flip = 0;
  form.rows_low = load(rows[0]);
  form.rows_high = load(rows[1]);
  return classify_by_nibbles;
}

}  // namespace scan_classes
