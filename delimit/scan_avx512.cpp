// The passes' inner loops for processors with the AVX-512 byte instructions: the shared
// vector loops (scan_vector_loops.h), with whole chunks of 64 bytes moved at once. VBMI2
// packs the kept bytes of 64 in one instruction, VBMI moves bytes anywhere within 128 and
// looks up any table's classes for 64 bytes; with BMI2's bit deposits, a chunk of runs of
// any lengths is delimited without a branch.
#define KERNEL_NEEDS "avx512f,avx512bw,avx512vbmi,avx512vbmi2,popcnt,bmi2"

#include <immintrin.h>

#include <new>

#include "common/text.h"
#include "delimit/scan_classes.h"
#include "delimit/scan_kernel.h"
#include "delimit/x86_features.h"

namespace scan_avx512 {
namespace {

// One compress packs a chunk as quickly as it is copied.
constexpr int PACKED_STOPS = 0;
constexpr int PACKED_PAIRS = 0;
constexpr bool PACKS_EVERY_CHUNK = true;

#include "delimit/scan_vector_loops.h"

// A chunk and its delimiters as slots: for each byte its delimiter's bytes, then the byte
// itself. With one-byte delimiters two slots a byte (128 for the chunk), with two-byte ones
// three (192). Each vector of 64 slots is made by permutes of the delimiter bytes of every
// byte's class and of the chunk; then the slots of delimiters where no run starts are packed
// away. So a chunk costs the same whatever its runs, and no branch depends on them. Slot k is byte k / `width`'s; kind k % `width`: 0 its delimiter's first byte, 1 its
// second (of three), the last the byte itself.
struct Slots {
  uint8_t first_or_byte[3][64];  // the permute of the first bytes and the chunk (+ 64), the
                                 // first bytes also in the second bytes' slots
  uint8_t second[3][64];         // the permute of the second bytes
  // Each vector's slots of each kind, and the byte of its first slot of each delimiter kind:
  // the start bits from that byte on are deposited into those slots.
  uint64_t first_at[3], second_at[3], byte_at[3];
  uint32_t first_from[3], second_from[3];
};
constexpr Slots make_slots(int width) {
  Slots slots{};
  for (int vector = 0; vector < width; vector++) {
    slots.first_from[vector] = 64;
    slots.second_from[vector] = 64;
    for (int position = 63; position >= 0; position--) {
      int k = 64 * vector + position;
      int byte = k / width, kind = k % width;
      uint64_t bit = static_cast<uint64_t>(1) << position;
      slots.first_or_byte[vector][position] = static_cast<uint8_t>(kind == width - 1 ? byte + 64 : byte);
      slots.second[vector][position] = static_cast<uint8_t>(byte);
      if (kind == width - 1) {
        slots.byte_at[vector] |= bit;
      } else if (kind == 0) {
        slots.first_at[vector] |= bit;
        slots.first_from[vector] = static_cast<uint32_t>(byte);
      } else {
        slots.second_at[vector] |= bit;
        slots.second_from[vector] = static_cast<uint32_t>(byte);
      }
    }
  }
  return slots;
}
constexpr Slots TWO_SLOTS = make_slots(2);
constexpr Slots THREE_SLOTS = make_slots(3);

[[KERNEL]] inline __m512i load_64(const uint8_t* from) { return _mm512_loadu_si512(from); }

// Any table, 64 bytes at a time: byte x's class is bit x % 8 of byte x / 8 of the table's
// 32 bytes of bits (`bits`, the form's), which one permute fetches for all 64. (The masked
// form of the permute: the plain one leaves a register undefined, which the compiler warns of.)
[[KERNEL]] inline uint64_t listed_by_bits(__m512i bytes, __m512i bits) {
  __m512i eighths = _mm512_maskz_permutexvar_epi8(
      ~static_cast<uint64_t>(0), _mm512_and_si512(_mm512_srli_epi16(bytes, 3), _mm512_set1_epi8(0x1F)), bits);
  __m512i bit = _mm512_shuffle_epi8(_mm512_set1_epi64(0x8040201008040201), _mm512_and_si512(bytes, _mm512_set1_epi8(7)));
  return _mm512_test_epi8_mask(eighths, bit);
}

[[KERNEL]] void classify_by_bits(const uint8_t* from, uint32_t chunks, uint64_t* masks, const ClassForm& form) {
  const __m512i bits = load_64(form.bits);
  for (uint32_t c = 0; c < chunks; c++, from += CHUNK) masks[c] = listed_by_bits(load_64(from), bits);
}

[[KERNEL]] Classify choose_classes(const uint8_t* byte_class, ClassForm& form) {
  for (int eighth = 0; eighth < 64; eighth++) form.bits[eighth] = 0;
  for (int byte = 0; byte < 256; byte++)
    if (byte_class[byte] == 1) form.bits[byte / 8] |= static_cast<uint8_t>(1 << (byte % 8));
  return classify_by_bits;
}

// The class bits of a chunk: the high bits, or the table's bits.
[[KERNEL]] inline uint64_t classes_of(__m512i bytes, bool by_high_bit, __m512i bits) {
  return by_high_bit ? _mm512_movepi8_mask(bytes) : listed_by_bits(bytes, bits);
}

template <int width>
[[KERNEL]] inline uint8_t* delimit_with(const uint8_t* from, uint32_t chunks, uint8_t* out, const ClassForm& form,
                                        bool by_high_bit, const DelimiterPairs& pairs, uint32_t& run_class) {
  const Slots& slots = width == 2 ? TWO_SLOTS : THREE_SLOTS;
  const bool seconds = width == 3 && !pairs.doubled;
  const __m512i bits = by_high_bit ? _mm512_setzero_si512() : load_64(form.bits);
  const __m512i first_0 = _mm512_set1_epi8(static_cast<char>(pairs.first[0]));
  const __m512i first_1 = _mm512_set1_epi8(static_cast<char>(pairs.first[1]));
  const __m512i second_0 = _mm512_set1_epi8(static_cast<char>(pairs.second[0]));
  const __m512i second_1 = _mm512_set1_epi8(static_cast<char>(pairs.second[1]));
  uint32_t before = run_class;
  for (uint32_t c = 0; c < chunks; c++, from += CHUNK) {
    __m512i bytes = load_64(from);
    uint64_t classes = classes_of(bytes, by_high_bit, bits);
    uint64_t starts = classes ^ (classes << 1 | before);
    before = static_cast<uint32_t>(classes >> 63);
    const bool every_byte = starts == ~static_cast<uint64_t>(0);  // then every slot is kept
    // Each byte's class picks its delimiter's bytes.
    __m512i first = _mm512_mask_blend_epi8(classes, first_0, first_1);
    __m512i second = seconds ? _mm512_mask_blend_epi8(classes, second_0, second_1) : first;
    for (int vector = 0; vector < width; vector++) {
      __m512i placed = _mm512_permutex2var_epi8(first, load_64(slots.first_or_byte[vector]), bytes);
      // The first permute puts the first bytes in the second bytes' slots too: all that
      // doubled delimiters need.
      if (seconds)
        placed = _mm512_mask_permutexvar_epi8(placed, slots.second_at[vector], load_64(slots.second[vector]), second);
      if (every_byte) {
        _mm512_storeu_si512(out, placed);
        out += 64;
        continue;
      }
      uint64_t kept = slots.byte_at[vector] | _pdep_u64(starts >> slots.first_from[vector], slots.first_at[vector]);
      if (width == 3) kept |= _pdep_u64(starts >> slots.second_from[vector], slots.second_at[vector]);
      _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(kept, placed));
      out += __builtin_popcountll(kept);
    }
  }
  run_class = before;
  return out;
}

// Delimiters of one byte each or of two each go by the permutes; others by the masks.
[[KERNEL]] uint8_t* delimit_by_permutes(const uint8_t* from, uint32_t chunks, uint8_t* out, const RunForm& form,
                                        const Delimiters& delimiters, const DelimiterPairs& pairs,
                                        uint32_t& run_class) {
  const uint32_t length = delimiters.length[0];
  if (length != delimiters.length[1] || length == 0 || length > 2)
    return delimit_chunks_by_masks(from, chunks, out, form, delimiters, pairs, run_class);
  return length == 1 ? delimit_with<2>(from, chunks, out, form.classes, delimiters.by_high_bit, pairs, run_class)
                     : delimit_with<3>(from, chunks, out, form.classes, delimiters.by_high_bit, pairs, run_class);
}

// Only the masks' loop asks for this, and never here: two-byte delimiters each go by the
// permutes above. Each byte behind its delimiter in one store, as SSE2 does it.
[[KERNEL]] uint8_t* delimit_every_byte_by_pairs(const uint8_t* chunk, uint64_t classes, uint8_t* out,
                                                const Delimiters& delimiters, const DelimiterPairs&) {
  return delimit_every_byte(chunk, classes, out, delimiters);
}

[[KERNEL]] uint8_t* keep_bytes(const uint8_t* chunk, uint64_t kept, uint8_t* out) {
  _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(kept, load_64(chunk)));
  return out + __builtin_popcountll(kept);
}

}  // namespace
}  // namespace scan_avx512

const ScanKernel AVX512_KERNEL = scan_avx512::whole_kernel<scan_avx512::delimit_by_permutes>("avx512");
