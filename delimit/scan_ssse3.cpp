// The passes' inner loops for processors with SSSE3: the shared vector loops
// (scan_vector_loops.h) with byte shuffles (PSHUFB), which look up the classes of a table
// of more than a few ranges 16 bytes at a time by their two nibbles, delimit a chunk of
// one-byte runs by threes and pack the kept bytes of a chunk eight at a time.
#define KERNEL_NEEDS "ssse3"

#include <tmmintrin.h>

#include <new>

#include "common/text.h"
#include "delimit/scan_classes.h"
#include "delimit/scan_kernel.h"
#include "delimit/x86_features.h"

namespace scan_ssse3 {
namespace {

// A shuffle packs eight bytes at about the cost of copying a piece.
constexpr int PACKED_STOPS = 4;
constexpr int PACKED_PAIRS = 4;
constexpr bool PACKS_EVERY_CHUNK = false;

#include "delimit/scan_vector_loops.h"

// ---- The classes by nibbles ----

// Ranges cost two operations for 16 bytes each, the look-up about nine.
constexpr uint32_t FEW_RANGES = 3;

[[KERNEL]] inline __m128i listed_bytes(__m128i bytes, __m128i rows_low, __m128i rows_high, __m128i row_bits) {
  // Bytes below 128 take their row from rows_low, the others from rows_high: PSHUFB gives
  // 0 for an index with its high bit set.
  __m128i index = _mm_and_si128(bytes, _mm_set1_epi8(static_cast<char>(0x8F)));
  __m128i row = _mm_or_si128(_mm_shuffle_epi8(rows_low, index),
                             _mm_shuffle_epi8(rows_high, _mm_xor_si128(index, _mm_set1_epi8(static_cast<char>(0x80)))));
  __m128i high_nibble = _mm_and_si128(_mm_srli_epi16(bytes, 4), _mm_set1_epi8(0x0F));
  __m128i bit = _mm_shuffle_epi8(row_bits, high_nibble);
  return _mm_cmpeq_epi8(_mm_and_si128(row, bit), bit);
}

[[KERNEL]] void classify_by_nibbles(const uint8_t* from, uint32_t chunks, uint64_t* masks, const ClassForm& form) {
  const __m128i rows_low = form.rows_low, rows_high = form.rows_high;
  const __m128i row_bits = _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
  for (uint32_t c = 0; c < chunks; c++, from += CHUNK)
    masks[c] = mask_of(listed_bytes(load(from), rows_low, rows_high, row_bits),
                       listed_bytes(load(from + 16), rows_low, rows_high, row_bits),
                       listed_bytes(load(from + 32), rows_low, rows_high, row_bits),
                       listed_bytes(load(from + 48), rows_low, rows_high, row_bits));
}

[[KERNEL]] Classify choose_classes(const uint8_t* byte_class, ClassForm& form) {
  if (scan_classes::form_ranges(byte_class, FEW_RANGES, form)) return classify_by_ranges(form);
  uint8_t rows[2][16] = {};
  for (int byte = 0; byte < 256; byte++)
    if (byte_class[byte] == 1) rows[byte >> 7][byte & 15] |= static_cast<uint8_t>(1 << (byte >> 4 & 7));
  form.rows_low = load(rows[0]);
  form.rows_high = load(rows[1]);
  return classify_by_nibbles;
}

// ---- Moving bytes with a shuffle ----

// Byte k all ones where bit k of `bits` is set, by one shuffle.
[[KERNEL]] inline __m128i shuffled_bytes_of_bits(uint32_t bits) {
  __m128i spread = _mm_shuffle_epi8(_mm_cvtsi32_si128(static_cast<int>(bits)),
                                    _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1));
  const __m128i bit = _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
  return _mm_cmpeq_epi8(_mm_and_si128(spread, bit), bit);
}

// Where byte k of the 48 that sixteen bytes and their delimiters make comes from: the
// delimiter's first byte (k % 3 == 0), its second, or the byte itself, all of byte k / 3.
// Byte `part` of a shuffle picks it for output vector k / 16; 0x80 picks nothing.
constexpr uint8_t from_third(int k, int part) { return k % 3 == part ? static_cast<uint8_t>(k / 3) : 0x80; }

struct ThreeWay {
  uint8_t pick[3][3][16];  // [output vector][first, second, byte][position]
  uint8_t doubled[3][16];  // both delimiter bytes from the first
};
constexpr ThreeWay make_three_way() {
  ThreeWay way{};
  for (int vector = 0; vector < 3; vector++)
    for (int part = 0; part < 3; part++)
      for (int position = 0; position < 16; position++)
        way.pick[vector][part][position] = from_third(16 * vector + position, part);
  for (int vector = 0; vector < 3; vector++)
    for (int position = 0; position < 16; position++)
      way.doubled[vector][position] = (16 * vector + position) % 3 == 2 ? 0x80 : static_cast<uint8_t>((16 * vector + position) / 3);
  return way;
}
constexpr ThreeWay THREE_WAY = make_three_way();

// For each of the 256 values of 8 bits: the positions of the set bits, in order, as the
// shuffle that packs those bytes of 8 to the front, and how many there are.
struct Packing {
  uint8_t order[256][16];
  uint8_t count[256];
};
constexpr Packing make_packing() {
  Packing packing{};
  for (int bits = 0; bits < 256; bits++) {
    int count = 0;
    for (int bit = 0; bit < 8; bit++)
      if ((bits >> bit & 1) != 0) packing.order[bits][count++] = static_cast<uint8_t>(bit);
    for (int rest = count; rest < 16; rest++) packing.order[bits][rest] = 0x80;
    packing.count[bits] = static_cast<uint8_t>(count);
  }
  return packing;
}
constexpr Packing PACKING = make_packing();

// Each byte goes out behind its class's two-byte delimiter, 192 bytes: bit k of `classes`
// is byte k's class.
[[KERNEL]] uint8_t* delimit_every_byte_by_pairs(const uint8_t* chunk, uint64_t classes, uint8_t* out,
                                                const Delimiters&, const DelimiterPairs& pairs) {
  const __m128i first_change = _mm_xor_si128(pairs.first_byte[0], pairs.first_byte[1]);
  const __m128i second_change = _mm_xor_si128(pairs.second_byte[0], pairs.second_byte[1]);
  for (int part = 0; part < 4; part++, out += 48) {
    __m128i bytes = load(chunk + 16 * part);
    __m128i listed = shuffled_bytes_of_bits(static_cast<uint32_t>(classes >> 16 * part & 0xFFFF));
    __m128i first = _mm_xor_si128(pairs.first_byte[0], _mm_and_si128(listed, first_change));
    if (pairs.doubled) {
      for (int vector = 0; vector < 3; vector++)
        store(out + 16 * vector, _mm_or_si128(_mm_shuffle_epi8(first, load(THREE_WAY.doubled[vector])),
                                              _mm_shuffle_epi8(bytes, load(THREE_WAY.pick[vector][2]))));
      continue;
    }
    __m128i second = _mm_xor_si128(pairs.second_byte[0], _mm_and_si128(listed, second_change));
    for (int vector = 0; vector < 3; vector++)
      store(out + 16 * vector,
            _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(first, load(THREE_WAY.pick[vector][0])),
                                      _mm_shuffle_epi8(second, load(THREE_WAY.pick[vector][1]))),
                         _mm_shuffle_epi8(bytes, load(THREE_WAY.pick[vector][2]))));
  }
  return out;
}

[[KERNEL]] uint8_t* keep_bytes(const uint8_t* chunk, uint64_t kept, uint8_t* out) {
  for (int eighth = 0; eighth < 8; eighth++, kept >>= 8) {
    uint32_t bits = static_cast<uint32_t>(kept & 0xFF);
    __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(chunk + 8 * eighth));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(bytes, load(PACKING.order[bits])));
    out += PACKING.count[bits];
  }
  return out;
}

}  // namespace
}  // namespace scan_ssse3

const ScanKernel SSSE3_KERNEL = scan_ssse3::whole_kernel<scan_ssse3::delimit_chunks_by_masks>("ssse3");
