#pragma once
// Files in text mode over the byte files of platform/files.h, by the same rules on every
// target: reading drops CR and ends at the first Ctrl-Z, writing gathers bytes into a block
// and gives text its CR LF line ends. The caller lends the block, so each program sizes it
// (and may share it between a read and a write that never run at once).
#include <cstdint>

constexpr uint8_t LINE_FEED = 10;
constexpr uint8_t CARRIAGE_RETURN = 13;
constexpr uint8_t CTRL_Z = 26;

// ---- Reading ----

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
};

// The next byte of the text, CR never seen; -1 once the text has ended.
int next_text_byte(TextReader& reader);
// Reads the file to its end from where the text was left (its end, or where the caller
// stopped taking it), so that a read error anywhere sets `failed`. True when any of those
// bytes is text that was not taken: up to a Ctrl-Z any byte but CR, after one any byte but
// another Ctrl-Z.
bool rest_holds_text(TextReader& reader);

// ---- Writing ----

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

// Writes what the block holds and empties it.
void flush_output(BlockOutput& output);
// Puts `count` bytes after what the block holds, flushing it whenever it is full.
void put_bytes(BlockOutput& output, const uint8_t* data, uint32_t count);

// Text through a block, made as TextWriter{{file, block, size}}: LF goes out as CR LF
// unless the byte put just before it was a CR.
struct TextWriter {
  BlockOutput output;
  // The byte put last. The first line end gets its CR whatever came before, so it starts
  // as "not CR".
  uint8_t last = 0;
};

void put_text_byte(TextWriter& writer, uint8_t byte);
