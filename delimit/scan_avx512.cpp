// The shuffles of scan_ssse3.cpp a whole chunk at a time, for processors with the AVX-512
// byte instructions: VBMI2 packs the kept bytes of 64 in one instruction, and VBMI moves
// bytes anywhere within 128. Every function here carries its own target and runs only where
// the processor reports all of them (scan_sse2.cpp chooses).
#include <immintrin.h>

#include "delimit/scan_classes.h"

namespace scan_classes {

namespace {

#define AVX512_BYTES gnu::target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,popcnt")

// Where byte k of the 192 that 64 bytes and their two-byte delimiters make comes from:
// byte k / 3 of the delimiters' first bytes (k % 3 == 0), of their second bytes (1), or of
// the chunk itself (2, from the second operand: index + 64).
struct ThreeWay {
  uint8_t first_or_byte[3][64];  // the permute of the first bytes and the chunk
  uint8_t second[3][64];         // of the second bytes
  uint64_t second_at[3];         // where the second bytes go
  uint8_t doubled[3][64];        // both delimiter bytes from the first
};
constexpr ThreeWay make_three_way() {
  ThreeWay way{};
  for (int vector = 0; vector < 3; vector++) {
    for (int position = 0; position < 64; position++) {
      int k = 64 * vector + position;
      uint8_t source = static_cast<uint8_t>(k / 3);
      way.first_or_byte[vector][position] = k % 3 == 2 ? static_cast<uint8_t>(source + 64) : source;
      way.second[vector][position] = source;
      if (k % 3 == 1) way.second_at[vector] |= static_cast<uint64_t>(1) << position;
      way.doubled[vector][position] = k % 3 == 2 ? static_cast<uint8_t>(source + 64) : source;
    }
  }
  return way;
}
constexpr ThreeWay THREE_WAY = make_three_way();

[[AVX512_BYTES]] inline __m512i load_64(const uint8_t* from) { return _mm512_loadu_si512(from); }

// Any table, 64 bytes at a time: byte x's class is bit x % 8 of byte x / 8 of the table's
// 32 bytes of bits, which one permute fetches for all 64. (The masked forms of the
// intrinsics: the plain ones leave a register undefined, which the compiler warns of.)
[[AVX512_BYTES]] void classify_by_bits(const uint8_t* from, uint32_t chunks, uint64_t* masks, const ClassForm& form) {
  const __m512i bits = load_64(form.bits);
  const __m512i bit_of = _mm512_set1_epi64(0x8040201008040201);
  const __m512i low_five = _mm512_set1_epi8(0x1F), low_three = _mm512_set1_epi8(7);
  for (uint32_t c = 0; c < chunks; c++, from += CHUNK) {
    __m512i bytes = load_64(from);
    __m512i eighths = _mm512_maskz_permutexvar_epi8(~static_cast<uint64_t>(0),
                                                    _mm512_and_si512(_mm512_srli_epi16(bytes, 3), low_five), bits);
    masks[c] = _mm512_test_epi8_mask(eighths, _mm512_shuffle_epi8(bit_of, _mm512_and_si512(bytes, low_three)));
  }
}

}  // namespace

Classify prepare_avx512(const uint8_t* byte_class, ClassForm& form) {
  form.byte_class = byte_class;
  form.flip = 0;
  if (by_high_bit(byte_class)) return classify_high_bit;
  for (int eighth = 0; eighth < 64; eighth++) form.bits[eighth] = 0;
  for (int byte = 0; byte < 256; byte++)
    if (byte_class[byte] == 1) form.bits[byte / 8] |= static_cast<uint8_t>(1 << (byte % 8));
  return classify_by_bits;
}

[[AVX512_BYTES]] uint8_t* delimit_every_byte_by_threes_avx512(const uint8_t* chunk, uint64_t classes, uint8_t* out,
                                                              const DelimiterPairs& pairs) {
  __m512i bytes = load_64(chunk);
  // Each byte's class picks its delimiter's bytes.
  __m512i first = _mm512_mask_blend_epi8(classes, _mm512_set1_epi8(static_cast<char>(pairs.first[0])),
                                         _mm512_set1_epi8(static_cast<char>(pairs.first[1])));
  if (pairs.doubled) {
    for (int vector = 0; vector < 3; vector++)
      _mm512_storeu_si512(out + 64 * vector,
                          _mm512_permutex2var_epi8(first, load_64(THREE_WAY.doubled[vector]), bytes));
    return out + 192;
  }
  __m512i second = _mm512_mask_blend_epi8(classes, _mm512_set1_epi8(static_cast<char>(pairs.second[0])),
                                          _mm512_set1_epi8(static_cast<char>(pairs.second[1])));
  for (int vector = 0; vector < 3; vector++) {
    __m512i placed = _mm512_permutex2var_epi8(first, load_64(THREE_WAY.first_or_byte[vector]), bytes);
    placed = _mm512_mask_permutexvar_epi8(placed, THREE_WAY.second_at[vector], load_64(THREE_WAY.second[vector]), second);
    _mm512_storeu_si512(out + 64 * vector, placed);
  }
  return out + 192;
}

[[AVX512_BYTES]] uint8_t* keep_bytes_avx512(const uint8_t* chunk, uint64_t kept, uint8_t* out) {
  _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(kept, load_64(chunk)));
  return out + __builtin_popcountll(kept);
}

}  // namespace scan_classes
