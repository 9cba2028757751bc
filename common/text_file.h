#pragma once
// Header-local routines: defined here, inline, for the one file of each program that
// includes this (the editor's line store, the utility's passes); in the DOS build a call of
// a routine in another file costs more bytes than these routines take.
//
// Files in text mode over the byte files of platform/files.h, by the same rules on every
// target: reading drops CR and ends at the first Ctrl-Z, writing gathers bytes into a block
// and gives text its CR LF line ends. The caller lends the block, so each program sizes it
// (and may share it between a read and a write that never run at once).
#include <cstdint>

#include "platform/files.h"

constexpr uint8_t LINE_FEED = 10;
constexpr uint8_t CARRIAGE_RETURN = 13;
constexpr uint8_t CTRL_Z = 26;

// Reads an open file through `block`, `size` bytes a read at most: made as
// TextReader{file, block, size}.
struct TextReader {
  int file;
  uint8_t* block;
  uint32_t size;
  uint32_t count = 0;      // bytes of the file in the block
  uint32_t next = 0;       // the next of them to take
  bool drained = false;    // the file gave its end or an error: it is read no more
  bool ended = false;      // the text has ended: at the end of the file, a Ctrl-Z or a read error
  bool at_ctrl_z = false;  // the end was a Ctrl-Z; bytes may follow it
  bool failed = false;     // a read failed
  bool after_cr = false;   // the byte read last was a CR (with NOTE_LONE_CR, below)
  bool lone_cr = false;    // a CR not followed by LF was dropped: a save does not write it back
  bool line_end_seen = false;  // (with NOTE_LONE_CR) a LF has been read,
  bool first_end_cr_lf = false;  // and the first one came after a CR
};

// Output to an open file gathered into `block` of `size` bytes, made as
// BlockOutput{file, block, size}. Every write but the last is a whole block, as a write
// that ends inside a disk page costs the system more. After a failed write nothing more is
// written.
struct BlockOutput {
  int file;
  uint8_t* block;
  uint32_t size;
  uint32_t used = 0;
  bool failed = false;  // a write failed: the file is not what was put
};

namespace {

// The next byte of the file as it is, -1 at its end or after a read error.
inline int next_raw_byte(TextReader& reader) {
  if (reader.next == reader.count) {
    if (reader.drained) return -1;
    int32_t count = platform::read_bytes(reader.file, reader.block, reader.size);
    reader.next = 0;
    if (count <= 0) {
      reader.count = 0;
      reader.drained = true;
      reader.failed = count < 0;
      return -1;
    }
    reader.count = static_cast<uint32_t>(count);
  }
  return reader.block[reader.next++];
}

// The next byte of the text, CR never seen; -1 once the text has ended. With NOTE_LONE_CR
// a CR not followed by LF sets `lone_cr`: the editor tells the user before a save loses it.
// Without, the check costs the utility nothing.
template <bool NOTE_LONE_CR = false>
inline int next_text_byte(TextReader& reader) {
  for (;;) {
    if (reader.ended) return -1;
    int byte = next_raw_byte(reader);
    if constexpr (NOTE_LONE_CR) {
      if (reader.after_cr && byte != LINE_FEED) reader.lone_cr = true;
      if (byte == LINE_FEED && !reader.line_end_seen) {
        reader.line_end_seen = true;
        reader.first_end_cr_lf = reader.after_cr;
      }
      reader.after_cr = byte == CARRIAGE_RETURN;
    }
    if (byte < 0 || byte == CTRL_Z) {
      reader.ended = true;
      reader.at_ctrl_z = byte == CTRL_Z;
      return -1;
    }
    if (byte != CARRIAGE_RETURN) return byte;
  }
}

// Passes over the rest of a line whose text is dropped, a block at a time and a word at a
// time (a line of gigabytes without a LF takes as long as its reading): stops in front of the
// line's LF or a Ctrl-Z, which next_text_byte then takes, or at the end of the file.
// `after_cr` is kept for the byte before the stop, so that a CR LF there is seen as one.
inline void skip_rest_of_line(TextReader& reader) {
  // As wide as the target's registers: 8 bytes a step on the host, 4 on DOS.
  using Word = unsigned long;
  constexpr Word ONES = ~Word{0} / 255;
  constexpr Word HIGHS = ONES * 0x80;
  for (;;) {
    if (reader.ended) return;
    if (reader.next == reader.count) {
      if (next_raw_byte(reader) < 0) return;
      reader.next--;  // the block is filled; its first byte is looked at below
    }
    uint32_t at = reader.next;
    while (reader.count - at >= sizeof(Word)) {
      Word word;
      __builtin_memcpy(&word, reader.block + at, sizeof word);
      Word feeds = word ^ (ONES * LINE_FEED);
      Word ctrl_zs = word ^ (ONES * CTRL_Z);
      // A byte of zero in either shows a byte that was LF or Ctrl-Z.
      if ((((feeds - ONES) & ~feeds) | ((ctrl_zs - ONES) & ~ctrl_zs)) & HIGHS) break;
      at += sizeof(Word);
    }
    while (at < reader.count && reader.block[at] != LINE_FEED && reader.block[at] != CTRL_Z) at++;
    if (at > reader.next) reader.after_cr = reader.block[at - 1] == CARRIAGE_RETURN;
    reader.next = at;
    if (at < reader.count) return;
  }
}

// Reads on from where the text was left (its end, or where the caller stopped taking it)
// until a byte of text that was not taken shows: any byte but Ctrl-Z, before a Ctrl-Z as
// after one (a CR there either comes before text or is a lone CR, which a save loses too).
// What follows that byte is never read: a huge file is not read to its end. A read error on
// the way sets `failed`.
inline bool rest_holds_text(TextReader& reader) {
  for (;;) {
    int byte = next_raw_byte(reader);
    if (byte < 0) return false;
    if (byte != CTRL_Z) return true;
  }
}

// Writes what the block holds and empties it.
inline void flush_output(BlockOutput& output) {
  if (output.used > 0 && !output.failed &&
      !platform::write_bytes(output.file, output.block, output.used))
    output.failed = true;
  output.used = 0;
}

// Puts `count` bytes after what the block holds, flushing it whenever it is full. Byte by
// byte rather than through a copy: what is put is short (a delimiter, a few bytes), and
// the block must be filled to its last byte before it goes out.
inline void put_bytes(BlockOutput& output, const uint8_t* data, uint32_t count) {
  for (uint32_t i = 0; i < count; i++) {
    if (output.used == output.size) flush_output(output);
    output.block[output.used++] = data[i];
  }
}

// The bytes a text file holds for one line and its line end, put into `out`: the line's
// bytes up to its NUL, then LF, each LF going out as CR LF unless the byte before it is a
// CR. `last` is the byte put just before (0 at the start of a file: the first line end gets
// its CR whatever came before) and becomes the last byte put. Without `cr_lf` every LF goes
// out alone. `out` needs room for twice the line's length and 2. Returns the count put.
// Pure, so that a signal handler may call it.
inline uint32_t fill_text_line(const char* line, uint8_t* out, uint8_t& last, bool cr_lf = true) {
  uint32_t used = 0;
  for (const char* next = line;; next++) {
    uint8_t byte = *next == 0 ? LINE_FEED : static_cast<uint8_t>(*next);
    if (byte == LINE_FEED && cr_lf && last != CARRIAGE_RETURN) out[used++] = CARRIAGE_RETURN;
    out[used++] = byte;
    last = byte;
    if (*next == 0) return used;
  }
}

}  // namespace
