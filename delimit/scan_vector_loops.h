// The loops that every x86-64 version of the passes' inner loops runs, written once and
// compiled once per version: each version's file includes this inside its own namespace,
// with KERNEL_NEEDS naming the instruction sets it needs, so that these loops are built for
// that processor. No #pragma once: each inclusion is a copy.
//
// The loops take 64 bytes at a time: each 64 give a mask with a bit per byte (where a run
// starts, or where a delimiter may begin); the bytes between two marked ones go out in one
// copy of 64 bytes, the bytes behind the piece written over by the next one. So the loops
// branch once per piece, not once per byte, and the last bytes of a stretch (less than 64)
// go one at a time.
//
// What the version gives them, declared here and defined in its own file:
//   PACKED_STOPS, PACKED_PAIRS  un-delimiting, a chunk with more stops (or delimiter pairs
//                               close together) than this goes through keep_bytes
//   PACKS_EVERY_CHUNK           keep_bytes costs no more than a copy: every chunk uses it
//   choose_classes              the classes' form for a table other than the bytes 128-255
//   keep_bytes                  the kept bytes of a chunk, packed
//   delimit_every_byte_by_pairs a chunk of one-byte runs with two-byte delimiters
// and, in its record (whole_kernel), the loop that delimits whole chunks.

using namespace scan_classes;

// The version's needs are the target of these loops and of its own ([[KERNEL]]).
static_assert(x86_features_known(KERNEL_NEEDS), "a need that the processor check does not know");
#define KERNEL gnu::target(KERNEL_NEEDS)

// The classes as the version tests them, worked out once per pass into DelimitRuns::form.
struct RunForm {
  ClassForm classes;
  Classify classify;
};
static_assert(sizeof(RunForm) <= RUN_FORM_SIZE && alignof(RunForm) <= 16, "DelimitRuns::form is too small");

// Delimiters up to this long are stored with one vector store.
constexpr uint32_t SHORT_DELIMITER = 16;

struct Delimiters {
  __m128i text[2];        // each padded to a vector
  uint32_t length[2];
  bool interleaved;       // one-byte delimiters
  bool by_high_bit;       // the classes are the high bits
  __m128i first, change;  // then the first delimiter byte, and its bits that differ from
                          // the second's, in every byte of a vector
  bool in_words;          // both delimiters shorter than a word
  uint64_t word[2];       // then each as a word, and where a byte after it goes
  uint32_t shift[2];
};

[[KERNEL]] Classify choose_classes(const uint8_t* byte_class, ClassForm& form);
[[KERNEL]] uint8_t* keep_bytes(const uint8_t* chunk, uint64_t kept, uint8_t* out);
[[KERNEL]] uint8_t* delimit_every_byte_by_pairs(const uint8_t* chunk, uint64_t classes, uint8_t* out,
                                                const Delimiters& delimiters, const DelimiterPairs& pairs);
// Whole chunks delimited: delimit_chunks_by_masks, or a version's own loop (its record names it).
using ChunkLoop = uint8_t* (*)(const uint8_t* from, uint32_t chunks, uint8_t* out, const RunForm& form,
                               const Delimiters& delimiters, const DelimiterPairs& pairs, uint32_t& run_class);

[[KERNEL]] inline void store(uint8_t* to, __m128i value) { _mm_storeu_si128(reinterpret_cast<__m128i*>(to), value); }

// Copies 64 bytes; the caller counts only those it wanted.
[[KERNEL]] inline void copy_chunk(uint8_t* to, const uint8_t* from) {
  __m128i a = load(from), b = load(from + 16), c = load(from + 32), d = load(from + 48);
  store(to, a);
  store(to + 16, b);
  store(to + 32, c);
  store(to + 48, d);
}

inline uint32_t first_set(uint64_t bits) { return static_cast<uint32_t>(__builtin_ctzll(bits)); }

// Bits set in `bits`, without the instruction that not every x86-64 processor has.
inline int bit_count(uint64_t bits) {
  bits -= (bits >> 1) & 0x5555555555555555u;
  bits = (bits & 0x3333333333333333u) + ((bits >> 2) & 0x3333333333333333u);
  bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return static_cast<int>((bits * 0x0101010101010101u) >> 56);
}

// ---- The classes by compares ----

[[KERNEL]] void classify_high_bit(const uint8_t* from, uint32_t chunks, uint64_t* masks, const ClassForm& form) {
  for (uint32_t c = 0; c < chunks; c++, from += CHUNK)
    masks[c] = mask_of(load(from), load(from + 16), load(from + 32), load(from + 48)) ^ form.flip;
}

[[KERNEL]] void classify_nothing(const uint8_t*, uint32_t chunks, uint64_t* masks, const ClassForm& form) {
  for (uint32_t c = 0; c < chunks; c++) masks[c] = form.flip;
}

// `count` ranges; 0 for the number in the form.
template <uint32_t count>
[[KERNEL]] void classify_ranges(const uint8_t* from, uint32_t chunks, uint64_t* masks, const ClassForm& form) {
  const uint32_t ranges = count == 0 ? form.ranges : count;
  // Kept in registers when there are a few.
  __m128i shift[count == 0 ? 1 : count], bound[count == 0 ? 1 : count];
  for (uint32_t r = 0; r < count; r++) {
    shift[r] = form.shift[r];
    bound[r] = form.bound[r];
  }
  const __m128i* shifts = count == 0 ? form.shift : shift;
  const __m128i* bounds = count == 0 ? form.bound : bound;
  for (uint32_t c = 0; c < chunks; c++, from += CHUNK) {
    __m128i in[4];
    for (int part = 0; part < 4; part++) {
      __m128i bytes = load(from + 16 * part);
      in[part] = _mm_cmpgt_epi8(bounds[0], _mm_add_epi8(bytes, shifts[0]));
      for (uint32_t r = 1; r < ranges; r++)
        in[part] = _mm_or_si128(in[part], _mm_cmpgt_epi8(bounds[r], _mm_add_epi8(bytes, shifts[r])));
    }
    masks[c] = mask_of(in[0], in[1], in[2], in[3]) ^ form.flip;
  }
}

// The mask routine of a form of ranges (scan_classes::form_ranges).
inline Classify classify_by_ranges(const ClassForm& form) {
  switch (form.ranges) {
    case 0: return classify_nothing;
    case 1: return classify_ranges<1>;
    case 2: return classify_ranges<2>;
    case 3: return classify_ranges<3>;
    default: return classify_ranges<0>;
  }
}

void prepare_runs(DelimitRuns& runs) {
  mark_high_bit_table(runs);
  RunForm* form = new (runs.form) RunForm;
  form->classes.byte_class = runs.byte_class;
  form->classes.flip = 0;
  form->classes.ranges = 0;
  form->classify = runs.by_high_bit ? classify_high_bit : choose_classes(runs.byte_class, form->classes);
}

const RunForm& form_of(const DelimitRuns& runs) { return *std::launder(reinterpret_cast<const RunForm*>(runs.form)); }

// ---- Delimiting ----

// Byte k all ones where bit k of `bits` is set.
[[KERNEL]] inline __m128i bytes_of_bits(uint32_t bits) {
  __m128i spread = _mm_cvtsi32_si128(static_cast<int>(bits));
  spread = _mm_unpacklo_epi8(spread, spread);    // b0 b0 b1 b1
  spread = _mm_unpacklo_epi16(spread, spread);   // b0 x4, b1 x4
  spread = _mm_unpacklo_epi32(spread, spread);   // b0 x8, b1 x8
  const __m128i bit = _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
  return _mm_cmpeq_epi8(_mm_and_si128(spread, bit), bit);
}

// Sixteen bytes that all start runs, with one-byte delimiters: the bytes interleaved with
// their delimiters, 32 bytes out. Bit k of `listed_bits` is byte k's class.
[[KERNEL]] inline void interleave(const uint8_t* from, uint32_t listed_bits, uint8_t* out,
                                  const Delimiters& delimiters) {
  __m128i bytes = load(from);
  __m128i listed = delimiters.by_high_bit ? _mm_cmplt_epi8(bytes, _mm_setzero_si128()) : bytes_of_bits(listed_bits);
  __m128i marks = _mm_xor_si128(delimiters.first, _mm_and_si128(listed, delimiters.change));
  store(out, _mm_unpacklo_epi8(marks, bytes));
  store(out + 16, _mm_unpackhi_epi8(marks, bytes));
}

// A chunk with more runs than this goes byte by byte, without a branch.
constexpr int DENSE = 12;

// The bytes of a chunk from `from` on, where runs are short: a delimiter is stored before
// every byte and counted only where a run starts; sixteen bytes that all start runs, with
// one-byte delimiters, are interleaved.
[[KERNEL]] inline uint8_t* delimit_densely(const uint8_t* chunk, uint64_t classes, uint64_t starts,
                                           uint8_t* out, const Delimiters& delimiters) {
  for (uint32_t k = 0; k < CHUNK; k++) {
    if (k % 16 == 0 && delimiters.interleaved && (starts >> k & 0xFFFF) == 0xFFFF) {
      interleave(chunk + k, static_cast<uint32_t>(classes >> k & 0xFFFF), out, delimiters);
      out += 32;
      k += 15;
      continue;
    }
    uint32_t run_class = classes >> k & 1;
    uint32_t skip = delimiters.length[run_class] & (0 - static_cast<uint32_t>(starts >> k & 1));
    store(out, delimiters.text[run_class]);
    out[skip] = chunk[k];
    out += skip + 1;
  }
  return out;
}

// A run at every byte of the chunk, with delimiters shorter than a word: each byte goes
// out behind its delimiter in one store.
[[KERNEL]] inline uint8_t* delimit_every_byte(const uint8_t* chunk, uint64_t classes, uint8_t* out,
                                              const Delimiters& delimiters) {
  for (uint32_t k = 0; k < CHUNK; k++, classes >>= 1) {
    uint32_t run_class = classes & 1;
    uint64_t word = delimiters.word[run_class] | static_cast<uint64_t>(chunk[k]) << delimiters.shift[run_class];
    __builtin_memcpy(out, &word, sizeof word);
    out += delimiters.length[run_class] + 1;
  }
  return out;
}

// The chunk's runs, each copied in one piece behind its delimiter.
[[KERNEL]] inline uint8_t* delimit_chunk(const uint8_t* chunk, uint64_t starts, uint32_t next, uint8_t* out,
                                         const Delimiters& delimiters) {
  uint32_t piece = 0;
  while (starts != 0) {
    uint32_t start = first_set(starts);
    starts &= starts - 1;
    copy_chunk(out, chunk + piece);
    out += start - piece;
    // Classes alternate, so the delimiters do.
    next ^= 1;
    store(out, delimiters.text[next]);
    out += delimiters.length[next];
    piece = start;
  }
  copy_chunk(out, chunk + piece);
  return out + CHUNK - piece;
}

// Chunks classed at a time: their masks stay in the first-level cache, and so do the bytes
// when the copy loop reads them again.
constexpr uint32_t SECTION_CHUNKS = 64;

// Whole chunks a section at a time: their class masks first, then each chunk by the
// cheapest loop for its runs. `run_class` is the class before the first byte and becomes
// that of the last.
[[KERNEL]] uint8_t* delimit_chunks_by_masks(const uint8_t* from, uint32_t chunks, uint8_t* out, const RunForm& form,
                                            const Delimiters& delimiters, const DelimiterPairs& pairs,
                                            uint32_t& run_class) {
  const bool by_pairs = delimiters.length[0] == 2 && delimiters.length[1] == 2;
  uint64_t masks[SECTION_CHUNKS];
  for (uint32_t section = 0; section < chunks; section += SECTION_CHUNKS) {
    uint32_t in_section = chunks - section < SECTION_CHUNKS ? chunks - section : SECTION_CHUNKS;
    const uint8_t* first_chunk = from + section * CHUNK;
    // The high bits are had as cheaply here as from the masks.
    if (!delimiters.by_high_bit) form.classify(first_chunk, in_section, masks, form.classes);
    for (uint32_t c = 0; c < in_section; c++) {
      const uint8_t* chunk = first_chunk + c * CHUNK;
      uint64_t classes = delimiters.by_high_bit
                             ? mask_of(load(chunk), load(chunk + 16), load(chunk + 32), load(chunk + 48))
                             : masks[c];
      uint64_t starts = classes ^ (classes << 1 | run_class);
      uint32_t next = run_class;  // the class of the run that the next start ends
      run_class = static_cast<uint32_t>(classes >> 63);
      // A run at every byte (the worst case): the chunk interleaved with its delimiters.
      if (starts == ~static_cast<uint64_t>(0) && delimiters.interleaved) {
        for (uint32_t part = 0; part < CHUNK / 16; part++)
          interleave(chunk + 16 * part, static_cast<uint32_t>(classes >> 16 * part & 0xFFFF), out + 32 * part,
                     delimiters);
        out += 2 * CHUNK;
        continue;
      }
      if (starts == ~static_cast<uint64_t>(0) && by_pairs) {
        out = delimit_every_byte_by_pairs(chunk, classes, out, delimiters, pairs);
        continue;
      }
      if (starts == ~static_cast<uint64_t>(0) && delimiters.in_words) {
        out = delimit_every_byte(chunk, classes, out, delimiters);
        continue;
      }
      // Many runs of one byte: the chunk goes byte by byte.
      if ((starts & starts >> 1) != 0 && bit_count(starts) > DENSE)
        out = delimit_densely(chunk, classes, starts, out, delimiters);
      else
        out = delimit_chunk(chunk, starts, next, out, delimiters);
    }
  }
  return out;
}

// The plain loop, for the last bytes of a stretch and for long delimiters.
uint32_t delimit_by_table(const uint8_t* from, uint32_t count, uint8_t* to, DelimitRuns& runs) {
  uint32_t used = 0;
  uint8_t current = runs.current;
  for (uint32_t index = 0; index < count; index++) {
    uint8_t run_class = runs.byte_class[from[index]];
    if (run_class != current) {
      bytes_copy(to + used, runs.delimiter[run_class], runs.length[run_class]);
      used += runs.length[run_class];
      current = run_class;
    }
    to[used++] = from[index];
  }
  runs.current = current;
  return used;
}

template <ChunkLoop delimit_chunks>
[[KERNEL]] uint32_t delimit_stretch(const uint8_t* from, uint32_t count, uint8_t* to, DelimitRuns& runs) {
  if (count < CHUNK || runs.length[0] > SHORT_DELIMITER || runs.length[1] > SHORT_DELIMITER)
    return delimit_by_table(from, count, to, runs);
  uint8_t padded[2][SHORT_DELIMITER] = {};
  for (int which = 0; which < 2; which++) bytes_copy(padded[which], runs.delimiter[which], runs.length[which]);
  Delimiters delimiters;
  for (int which = 0; which < 2; which++) {
    delimiters.text[which] = load(padded[which]);
    delimiters.length[which] = runs.length[which];
  }
  delimiters.interleaved = runs.length[0] == 1 && runs.length[1] == 1;
  delimiters.by_high_bit = runs.by_high_bit;
  delimiters.first = _mm_set1_epi8(static_cast<char>(padded[0][0]));
  delimiters.change = _mm_set1_epi8(static_cast<char>(padded[0][0] ^ padded[1][0]));
  delimiters.in_words = runs.length[0] < 8 && runs.length[1] < 8;
  for (int which = 0; which < 2; which++) {
    delimiters.word[which] = 0;
    bytes_copy(&delimiters.word[which], padded[which], runs.length[which] < 8 ? runs.length[which] : 0);
    delimiters.shift[which] = 8 * runs.length[which];
  }
  DelimiterPairs pairs;
  for (int which = 0; which < 2; which++) {
    pairs.first_byte[which] = _mm_set1_epi8(static_cast<char>(padded[which][0]));
    pairs.second_byte[which] = _mm_set1_epi8(static_cast<char>(padded[which][1]));
    pairs.first[which] = padded[which][0];
    pairs.second[which] = padded[which][1];
  }
  pairs.doubled = padded[0][0] == padded[0][1] && padded[1][0] == padded[1][1];

  // The class before the chunk. Before the first byte there is none: take the other one,
  // so that the first byte starts a run.
  uint32_t run_class = runs.current == 2 ? runs.byte_class[from[0]] ^ 1 : runs.current;
  const uint32_t chunks = count / CHUNK;
  uint8_t* out = delimit_chunks(from, chunks, to, form_of(runs), delimiters, pairs, run_class);
  runs.current = static_cast<uint8_t>(run_class);
  uint32_t index = chunks * CHUNK;
  return static_cast<uint32_t>(out - to) + delimit_by_table(from + index, count - index, out, runs);
}

// ---- Un-delimiting ----

// The plain loop, for the last bytes of a stretch.
uint32_t copy_by_table(const uint8_t* from, uint32_t count, uint8_t* to, uint32_t& written,
                       const PlainBytes& plain) {
  uint32_t index = 0, used = 0;
  for (; index < count; index++) {
    uint8_t step = plain.first_steps[from[index]];
    if (step == BEGINS) break;
    if (step == PLAIN) to[used++] = from[index];
  }
  written = used;
  return index;
}

constexpr uint64_t EVEN_BYTES = 0x5555555555555555u;  // bytes 0, 2, 4, ... of a chunk
constexpr uint64_t ODD_BYTES = ~EVEN_BYTES;

// Bit k set where chunk[k] is a NUL or one of the stop bytes.
[[KERNEL]] inline uint64_t stop_mask(const uint8_t* chunk, __m128i stop_0, __m128i stop_1) {
  __m128i found[4];
  for (int part = 0; part < 4; part++) {
    __m128i bytes = load(chunk + 16 * part);
    found[part] = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_setzero_si128()),
                                            _mm_cmpeq_epi8(bytes, stop_0)),
                               _mm_cmpeq_epi8(bytes, stop_1));
  }
  return mask_of(found[0], found[1], found[2], found[3]);
}

// The chunk's bytes up to `end` but the `gap` bytes at each mark, each piece in one copy:
// the bytes between two stops that un-delimiting leaves out.
template <uint32_t gap>
[[KERNEL]] inline uint8_t* copy_between_marks(const uint8_t* chunk, uint64_t marks, uint32_t end, uint8_t* out) {
  uint32_t piece = 0;
  while (marks != 0) {
    uint32_t mark = first_set(marks);
    marks &= marks - 1;
    copy_chunk(out, chunk + piece);
    out += mark - piece;
    piece = mark + gap;
  }
  copy_chunk(out, chunk + piece);
  return out + end - piece;
}

// Delimiters of at most one byte: every stop byte is dropped, as a NUL or a whole
// delimiter, and the copy is the input without them.
[[KERNEL]] uint32_t drop_stop_bytes(const uint8_t* from, uint32_t count, uint8_t* to, uint32_t& written,
                                    const PlainBytes& plain) {
  const __m128i stop_0 = _mm_set1_epi8(static_cast<char>(plain.stops[0]));
  const __m128i stop_1 = _mm_set1_epi8(static_cast<char>(plain.stops[1]));
  const __m128i low_bytes = _mm_set1_epi16(0x00FF);
  uint8_t* out = to;
  uint32_t index = 0;
  for (; index + CHUNK <= count; index += CHUNK) {
    const uint8_t* chunk = from + index;
    uint64_t stops = stop_mask(chunk, stop_0, stop_1);
    if (PACKS_EVERY_CHUNK) {
      out = keep_bytes(chunk, ~stops, out);
      continue;
    }
    if ((stops & stops >> 2) != 0) {
      // Delimiters and bytes alternating, as runs of one byte give: every other byte kept.
      if (stops == EVEN_BYTES || stops == ODD_BYTES) {
        __m128i kept[4];
        for (int part = 0; part < 4; part++) {
          __m128i bytes = load(chunk + 16 * part);
          kept[part] = stops == EVEN_BYTES ? _mm_srli_epi16(bytes, 8) : _mm_and_si128(bytes, low_bytes);
        }
        store(out, _mm_packus_epi16(kept[0], kept[1]));
        store(out + 16, _mm_packus_epi16(kept[2], kept[3]));
        out += 32;
        continue;
      }
      if (bit_count(stops) > PACKED_STOPS) {
        out = keep_bytes(chunk, ~stops, out);
        continue;
      }
    }
    out = copy_between_marks<1>(chunk, stops, CHUNK, out);
  }
  uint32_t tail;
  index += copy_by_table(from + index, count - index, out, tail, plain);
  written = static_cast<uint32_t>(out - to) + tail;
  return index;
}

// Two delimiters of two bytes each, their first and second bytes in every byte of a vector.
struct Pairs {
  __m128i first[2], second[2];
};

constexpr uint64_t LAST_BYTE = static_cast<uint64_t>(1) << 63;

// Bit k of `firsts` set where chunk[k] is either delimiter's first byte; of `found` where
// chunk[k] and chunk[k + 1] are a delimiter (k below 63: the last byte's pair is never
// needed). False, and nothing set, when the chunk holds a NUL: the matcher leaves those
// out without a step, which the pairs do not see. Delimiters whose second byte repeats
// the first (`doubled`) need half the compares.
template <bool doubled>
[[KERNEL]] inline bool pair_masks(const uint8_t* chunk, const Pairs& pairs, uint64_t& firsts, uint64_t& found) {
  __m128i least = _mm_set1_epi8(-1);
  uint64_t first[2] = {0, 0}, second[2] = {0, 0};
  for (int part = 0; part < 4; part++) {
    __m128i bytes = load(chunk + 16 * part);
    least = _mm_min_epu8(least, bytes);
    for (int which = 0; which < 2; which++) {
      first[which] |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(
                          _mm_cmpeq_epi8(bytes, pairs.first[which]))))
                      << (16 * part);
      if (!doubled)
        second[which] |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(
                             _mm_cmpeq_epi8(bytes, pairs.second[which]))))
                         << (16 * part);
    }
  }
  if (_mm_movemask_epi8(_mm_cmpeq_epi8(least, _mm_setzero_si128())) != 0) return false;
  if (doubled) {
    second[0] = first[0];
    second[1] = first[1];
  }
  firsts = first[0] | first[1];
  found = (first[0] & second[0] >> 1) | (first[1] & second[1] >> 1);
  return true;
}

// Two-byte delimiters that the matcher drops whole, in a chunk without NULs where no first
// byte comes just before a delimiter. A first byte that goes on as neither delimiter goes out
// with the byte after it, which then starts nothing; so every delimiter found is met with
// nothing pending and dropped, and the rest is copied. A first byte last in the chunk (not
// a delimiter's second) is left for the next chunk, which starts with it. Gives back how
// many bytes the chunk's copy takes, 0 when the chunk is not one of these.
inline uint32_t pairs_alone(uint64_t firsts, uint64_t found) {
  if ((found & firsts << 1) != 0) return 0;
  if ((firsts & LAST_BYTE & ~(found << 1)) == 0) return CHUNK;
  return (firsts & LAST_BYTE >> 1) == 0 ? CHUNK - 1 : 0;
}

// The chunks from `from` on, while each is one of those: gives back the bytes taken and
// moves `out` past the bytes written.
template <bool doubled>
[[KERNEL]] uint32_t drop_pair_chunks(const uint8_t* from, uint32_t count, uint8_t*& out, const Pairs& pairs) {
  const Pairs kept = pairs;  // in registers for the loop
  uint8_t* to = out;
  uint32_t index = 0;
  while (index + CHUNK <= count) {
    const uint8_t* chunk = from + index;
    uint64_t firsts, found;
    if (!pair_masks<doubled>(chunk, kept, firsts, found)) break;
    uint32_t taken = pairs_alone(firsts, found);
    if (taken == 0) break;
    uint64_t marks = found & ~LAST_BYTE;  // a last first byte waits
    // Counting is worth it only where pairs come two or three bytes apart, as runs of one byte
    // make them: elsewhere it would cost as much as the copy.
    bool close = (marks & (marks >> 2 | marks >> 3)) != 0;
    if (PACKS_EVERY_CHUNK || (close && bit_count(marks) > PACKED_PAIRS)) {
      uint64_t wanted = taken == CHUNK ? ~static_cast<uint64_t>(0) : ~LAST_BYTE;
      to = keep_bytes(chunk, ~(marks | marks << 1) & wanted, to);
    } else {
      to = copy_between_marks<2>(chunk, marks, taken, to);
    }
    index += taken;
  }
  out = to;
  return index;
}

[[KERNEL]] uint32_t copy_plain_bytes(const uint8_t* from, uint32_t count, uint8_t* to, uint32_t& written,
                                     const PlainBytes& plain) {
  if (plain.length[0] <= 1 && plain.length[1] <= 1) return drop_stop_bytes(from, count, to, written, plain);
  const uint8_t* first_steps = plain.first_steps;
  const __m128i stop_0 = _mm_set1_epi8(static_cast<char>(plain.stops[0]));
  const __m128i stop_1 = _mm_set1_epi8(static_cast<char>(plain.stops[1]));
  // Whole delimiters of 2 to 8 bytes are compared as one word.
  uint64_t whole[2] = {0, 0}, whole_mask[2] = {0, 0};
  for (int which = 0; which < 2; which++) {
    uint32_t length = plain.length[which];
    if (!plain.skipped_whole[which] || length < 2 || length > 8) continue;
    bytes_copy(&whole[which], plain.delimiter[which], length);
    whole_mask[which] = length == 8 ? ~static_cast<uint64_t>(0) : (static_cast<uint64_t>(1) << (8 * length)) - 1;
  }
  // The first two bytes of each delimiter of two or more, as one word (0 for none: a
  // second byte is never a NUL).
  uint16_t pairs[2] = {0, 0};
  for (int which = 0; which < 2; which++)
    if (plain.length[which] >= 2) bytes_copy(&pairs[which], plain.delimiter[which], 2);

  const bool by_pairs = plain.length[0] == 2 && plain.length[1] == 2 && plain.skipped_whole[0] &&
                        plain.skipped_whole[1];
  Pairs pair_bytes;
  for (int which = 0; which < 2; which++) {
    pair_bytes.first[which] = _mm_set1_epi8(static_cast<char>(plain.stops[which]));
    pair_bytes.second[which] = _mm_set1_epi8(static_cast<char>(by_pairs ? plain.delimiter[which][1] : 0));
  }

  const bool doubled = by_pairs && plain.delimiter[0][1] == plain.delimiter[0][0] &&
                       plain.delimiter[1][1] == plain.delimiter[1][0];

  uint8_t* out = to;
  uint32_t index = 0;
  while (index + CHUNK <= count) {
    if (by_pairs) {
      index += doubled ? drop_pair_chunks<true>(from + index, count - index, out, pair_bytes)
                       : drop_pair_chunks<false>(from + index, count - index, out, pair_bytes);
      if (index + CHUNK > count) break;
    }
    // Stop by stop: any chunk, or with the pairs one with a NUL or a first byte just before
    // a delimiter.
    const uint8_t* chunk = from + index;
    uint64_t stops = stop_mask(chunk, stop_0, stop_1);
    uint32_t piece = 0;   // the first byte not yet copied
    uint32_t resume = 0;  // the first byte that may be a stop again
    bool again = false;
    while (stops != 0) {
      uint32_t stop = first_set(stops);
      stops &= stops - 1;
      if (stop < resume) continue;  // inside a delimiter just skipped, or taken with the byte before
      uint8_t step = first_steps[chunk[stop]];
      if (step == PLAIN) continue;
      if (step == DROPPED) {
        copy_chunk(out, chunk + piece);
        out += stop - piece;
        piece = resume = stop + 1;
        continue;
      }
      // The first byte of a longer delimiter: a whole one that may be skipped is.
      uint64_t word;
      __builtin_memcpy(&word, chunk + stop, 8);
      uint32_t length = ((word ^ whole[0]) & whole_mask[0]) == 0 && whole_mask[0] != 0   ? plain.length[0]
                        : ((word ^ whole[1]) & whole_mask[1]) == 0 && whole_mask[1] != 0 ? plain.length[1]
                                                                                         : 0;
      if (length != 0 && index + stop + length <= count) {
        copy_chunk(out, chunk + piece);
        out += stop - piece;
        piece = resume = stop + length;
        continue;
      }
      if (length == 0 && stop + 1 < CHUNK && index + stop + 1 < count) {
        // A byte after it that is no NUL and continues neither delimiter: the matcher would
        // write both bytes and start again after them, so they are plain bytes here.
        uint16_t two = static_cast<uint16_t>(word);
        if ((two >> 8) != 0 && two != pairs[0] && two != pairs[1]) {
          resume = stop + 2;
          continue;
        }
      }
      copy_chunk(out, chunk + piece);
      out += stop - piece;
      if (length == 0 && stop + 1 == CHUNK && index + stop + CHUNK <= count) {
        // Its next byte is in the next chunk: that chunk starts with it.
        index += stop;
        again = true;
        break;
      }
      // Anything else goes to the matcher.
      written = static_cast<uint32_t>(out - to);
      return index + stop;
    }
    if (again) continue;
    if (piece < CHUNK) {
      copy_chunk(out, chunk + piece);
      out += CHUNK - piece;
      piece = CHUNK;
    }
    index += piece;  // a skipped delimiter may reach into the next chunk
  }
  uint32_t tail;
  index += copy_by_table(from + index, count - index, out, tail, plain);
  written = static_cast<uint32_t>(out - to) + tail;
  return index;
}

// The version's record for the version table.
template <ChunkLoop delimit_chunks>
constexpr ScanKernel whole_kernel(const char* name) {
  return {name, KERNEL_NEEDS, prepare_runs, delimit_stretch<delimit_chunks>, copy_plain_bytes};
}
