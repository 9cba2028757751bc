// The passes' inner loops with SSE2 alone, which every x86-64 processor has: the shared
// vector loops (scan_vector_loops.h), classes by compares of ranges or by the table a byte
// at a time, and kept bytes moved a byte at a time.
#define KERNEL_NEEDS "sse2"

#include <emmintrin.h>

#include <new>

#include "common/text.h"
#include "delimit/scan_classes.h"
#include "delimit/scan_kernel.h"
#include "delimit/x86_features.h"

namespace scan_sse2 {
namespace {

// Un-delimiting moves the kept bytes one at a time, no quicker than copying between stops
// where those are a few, or between delimiter pairs at all.
constexpr int PACKED_STOPS = 12;
constexpr int PACKED_PAIRS = 64;
constexpr bool PACKS_EVERY_CHUNK = false;

#include "delimit/scan_vector_loops.h"

// Any table, a byte at a time: SSE2 has no vector look-up.
[[KERNEL]] void classify_by_table(const uint8_t* from, uint32_t chunks, uint64_t* masks, const ClassForm& form) {
  for (uint32_t c = 0; c < chunks; c++, from += CHUNK) {
    uint64_t mask = 0;
    for (uint32_t k = 0; k < CHUNK; k++) mask |= static_cast<uint64_t>(form.byte_class[from[k]]) << k;
    masks[c] = mask;
  }
}

[[KERNEL]] Classify choose_classes(const uint8_t* byte_class, ClassForm& form) {
  if (!scan_classes::form_ranges(byte_class, scan_classes::MAX_RANGES, form)) return classify_by_table;
  return classify_by_ranges(form);
}

[[KERNEL]] uint8_t* keep_bytes(const uint8_t* chunk, uint64_t kept, uint8_t* out) {
  for (uint32_t k = 0; k < CHUNK; k++) {
    *out = chunk[k];
    out += kept >> k & 1;
  }
  return out;
}

// Delimiters shorter than a word: each byte goes out behind its own in one store.
[[KERNEL]] uint8_t* delimit_every_byte_by_pairs(const uint8_t* chunk, uint64_t classes, uint8_t* out,
                                                const Delimiters& delimiters, const DelimiterPairs&) {
  return delimit_every_byte(chunk, classes, out, delimiters);
}

}  // namespace
}  // namespace scan_sse2

const ScanKernel SSE2_KERNEL = scan_sse2::whole_kernel<scan_sse2::delimit_chunks_by_masks>("sse2");
