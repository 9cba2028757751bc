#pragma once
// The inner loops of the two copying passes: finding where a run of one class ends, or where
// a delimiter may begin, and copying the bytes before it. scan_words.cpp (a machine word at
// a time, for DOS and any other target) or, on x86-64, the vector versions of scan_sse2.cpp,
// scan_ssse3.cpp and scan_avx512.cpp, one of them chosen at start-up (scan_versions.cpp).
// Every version is held to the plain rules by the same tests.
#include <cstdint>

// Bytes that the routines may read past the end of their input and write past the end of
// their output; the passes' blocks have that much to spare.
constexpr uint32_t SCAN_SLACK = 64;

#if defined(__x86_64__)
// Room for a vector version's own form of the classes (its tests and their constants).
constexpr uint32_t RUN_FORM_SIZE = 704;
#endif

// What the delimit pass needs to know about runs.
struct DelimitRuns {
  const uint8_t* byte_class;     // 0 or 1 for every byte value
  bool by_high_bit;              // byte_class lists exactly the bytes 128 to 255 (prepared)
  const uint8_t* delimiter[2];   // class 0's and class 1's
  uint32_t length[2];
  uint8_t current;               // the class of the last byte written; 2 for none yet
#if defined(__x86_64__)
  alignas(16) uint8_t form[RUN_FORM_SIZE];  // the version's own (prepared)
#endif
};

// Sets `runs.by_high_bit`: whether byte_class lists exactly the bytes 128 to 255 (ASCII and
// an 8-bit script), the one table that the high bits of the bytes class alone.
inline void mark_high_bit_table(DelimitRuns& runs) {
  runs.by_high_bit = true;
  for (int byte = 0; byte < 256; byte++)
    if (runs.byte_class[byte] != (byte >= 128 ? 1 : 0)) runs.by_high_bit = false;
}

// Works out, once for a pass, how the version in use tests `runs.byte_class`; the version
// must stay the same until the pass ends. Where the build holds the word version alone,
// marking the high-bit table is all there is: inline, since on DOS a call would cost ZELT.EXE
// its bytes.
#if defined(__x86_64__)
void prepare_delimit_runs(DelimitRuns& runs);
#else
inline void prepare_delimit_runs(DelimitRuns& runs) { mark_high_bit_table(runs); }
#endif

// Delimits the `count` bytes at `from` into `to`, which has room for every byte and a
// delimiter before each (count times one more than the longer delimiter), and updates
// `runs.current`. Gives back the number of bytes written.
uint32_t delimit_stretch(const uint8_t* from, uint32_t count, uint8_t* to, DelimitRuns& runs);

// What a byte does while nothing is pending in the un-delimit pass.
constexpr uint8_t PLAIN = 0;    // begins no delimiter: written at once
constexpr uint8_t DROPPED = 1;  // a NUL, or a whole delimiter of one byte
constexpr uint8_t BEGINS = 2;   // begins a longer delimiter: the matcher takes it

// What the un-delimit pass needs to know about plain bytes.
struct PlainBytes {
  const uint8_t* first_steps;   // PLAIN, DROPPED or BEGINS for every byte value
  uint8_t stops[2];             // the delimiters' first bytes (0 for an empty one)
  const uint8_t* delimiter[2];
  uint32_t length[2];
  // The delimiter, met while nothing is pending, leaves nothing pending and writes nothing:
  // the matcher would drop it whole, so it may be skipped without the matcher.
  bool skipped_whole[2];
};

// Copies the `count` bytes at `from` to `to` while nothing is pending: plain bytes are
// written, dropped ones left out, and a whole delimiter that `skipped_whole` allows may be
// left out. Stops before a byte that the matcher must take. Gives back the bytes taken from
// `from` and sets `written` to the bytes written to `to`.
uint32_t copy_plain_bytes(const uint8_t* from, uint32_t count, uint8_t* to, uint32_t& written,
                          const PlainBytes& plain);
