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
// its CR whatever came before) and becomes the last byte put. `out` needs room for twice
// the line's length and 2. Returns the count put. Pure, so that a signal handler may call it.
inline uint32_t fill_text_line(const char* line, uint8_t* out, uint8_t& last) {
  uint32_t used = 0;
  for (const char* next = line;; next++) {
    uint8_t byte = *next == 0 ? LINE_FEED : static_cast<uint8_t>(*next);
    if (byte == LINE_FEED && last != CARRIAGE_RETURN) out[used++] = CARRIAGE_RETURN;
    out[used++] = byte;
    last = byte;
    if (*next == 0) return used;
  }
}

}  // namespace
