#include "common/text_file.h"

#include "platform/files.h"

namespace {

// The next byte of the file as it is, -1 at its end or after a read error.
int next_raw_byte(TextReader& reader) {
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

}  // namespace

int next_text_byte(TextReader& reader) {
  for (;;) {
    if (reader.ended) return -1;
    int byte = next_raw_byte(reader);
    if (byte < 0 || byte == CTRL_Z) {
      reader.ended = true;
      reader.at_ctrl_z = byte == CTRL_Z;
      return -1;
    }
    if (byte != CARRIAGE_RETURN) return byte;
  }
}

bool rest_holds_text(TextReader& reader) {
  bool text = false;
  for (;;) {
    int byte = next_raw_byte(reader);
    if (byte < 0) return text;
    if (reader.at_ctrl_z) {
      if (byte != CTRL_Z) text = true;
    } else if (byte == CTRL_Z) {
      reader.at_ctrl_z = true;
    } else if (byte != CARRIAGE_RETURN) {
      text = true;
    }
  }
}

void flush_output(BlockOutput& output) {
  if (output.used > 0 && !output.failed &&
      !platform::write_bytes(output.file, output.block, output.used))
    output.failed = true;
  output.used = 0;
}

// Byte by byte rather than through a copy: what is put here is short (a delimiter, a few
// bytes), and the block must be filled to its last byte before it goes out.
void put_bytes(BlockOutput& output, const uint8_t* data, uint32_t count) {
  for (uint32_t i = 0; i < count; i++) {
    if (output.used == output.size) flush_output(output);
    output.block[output.used++] = data[i];
  }
}

void put_text_byte(TextWriter& writer, uint8_t byte) {
  if (byte == LINE_FEED && writer.last != CARRIAGE_RETURN) put_bytes(writer.output, &CARRIAGE_RETURN, 1);
  put_bytes(writer.output, &byte, 1);
  writer.last = byte;
}
