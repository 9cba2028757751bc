// The line store and the editor's text file format. Files are plain bytes on both targets,
// so the text-mode rules (CR dropped, Ctrl-Z ends, LF written as CR LF) are done here.
#include "editor/line_store.h"

#include "common/text.h"
#include "platform/files.h"
#include "platform/safe_save.h"

LineStore line_store;

// The file as it was loaded or last saved, to tell whether someone else changed it since.
platform::FileStamp known_file;

namespace {

constexpr uint8_t LF = 10;
constexpr uint8_t CR = 13;
constexpr uint8_t CTRL_Z = 26;
constexpr int BLOCK_SIZE = 2048;

// Reading and writing share one block: a load and a save never run at once.
uint8_t block[BLOCK_SIZE];

// The file's bytes as text mode gives them: CR never seen, the first Ctrl-Z (or the end of
// the data, or a read error) is the end.
struct TextReader {
  int file;
  int32_t count;
  int32_t next;
  bool ended;
  bool at_ctrl_z;  // the end was a Ctrl-Z; bytes may follow it
  bool failed;     // a read error
};

// The next raw byte of the file, -1 at its end or on an error.
int next_raw_byte(TextReader& reader) {
  if (reader.next == reader.count) {
    if (reader.failed || reader.count == 0) return -1;
    reader.count = platform::read_bytes(reader.file, block, BLOCK_SIZE);
    reader.next = 0;
    if (reader.count < 0) reader.failed = true;
    if (reader.count <= 0) {
      reader.count = 0;
      return -1;
    }
  }
  return block[reader.next++];
}

int next_text_byte(TextReader& reader) {
  for (;;) {
    if (reader.ended) return -1;
    int byte = next_raw_byte(reader);
    if (byte < 0 || byte == CTRL_Z) {
      reader.ended = true;
      reader.at_ctrl_z = byte == CTRL_Z;
      return -1;
    }
    if (byte != CR) return byte;
  }
}

// Reads what is left of the file once the store is full or the text has ended, so that a
// read error anywhere is seen. Text there is dropped text; after a Ctrl-Z, any byte but
// another Ctrl-Z is.
void read_rest(TextReader& reader, bool& text_dropped) {
  for (;;) {
    int byte = next_raw_byte(reader);
    if (byte < 0) return;
    if (reader.at_ctrl_z) {
      if (byte != CTRL_Z) text_dropped = true;
    } else if (byte == CTRL_Z) {
      reader.at_ctrl_z = true;
    } else if (byte != CR) {
      text_dropped = true;
    }
  }
}

// Reads one line into `slot` (already all NUL). False when the data ended before any byte
// of a line. Bytes past the 80th and from a NUL on are read to the line's end and dropped.
bool read_line(TextReader& reader, char* slot, bool& text_dropped) {
  int stored = 0;
  bool cut = false;
  bool any = false;
  for (;;) {
    int byte = next_text_byte(reader);
    if (byte < 0) return any;
    any = true;
    if (byte == LF) return true;
    if (byte == 0 || stored == LINE_LENGTH) cut = true;
    if (cut) {
      text_dropped = true;
    } else {
      slot[stored++] = static_cast<char>(byte);
    }
  }
}

// Output in text mode, gathered into the block: LF goes out as CR LF unless the byte
// written just before it was a CR.
struct TextWriter {
  int file;
  uint32_t used;
  uint8_t last;
  bool failed;
};

void flush_text(TextWriter& writer) {
  if (writer.used > 0 && !writer.failed) {
    writer.failed = !platform::write_bytes(writer.file, block, writer.used);
  }
  writer.used = 0;
}

void put_raw(TextWriter& writer, uint8_t byte) {
  if (writer.used == BLOCK_SIZE) flush_text(writer);
  block[writer.used++] = byte;
  writer.last = byte;
}

void put_text_byte(TextWriter& writer, uint8_t byte) {
  if (byte == LF && writer.last != CR) put_raw(writer, CR);
  put_raw(writer, byte);
}

}  // namespace

FileResult load_text_file(int16_t& line_count, const char* file_name, bool& text_dropped) {
  bytes_fill(&line_store, 0, sizeof line_store);
  text_dropped = false;
  int file = platform::open_for_reading(file_name);
  if (file == platform::NO_FILE) {
    known_file = platform::stamp_of_name(file_name);
    return FILE_CANNOT_OPEN;
  }
  known_file = platform::stamp_of_file(file);
  TextReader reader{file, -1, -1, false, false, false};
  int16_t count = 0;
  while (count < MAX_LINES && read_line(reader, line_slot(count), text_dropped)) count++;
  read_rest(reader, text_dropped);
  platform::close_file(file);
  if (reader.failed || count == 0) {
    // Part of a file must never look like the whole of it: a save would cut off the rest.
    bytes_fill(&line_store, 0, sizeof line_store);
    text_dropped = false;
    return FILE_READ_ERROR;
  }
  line_count = count;
  return FILE_OK;
}

bool file_changed_on_disk(const char* file_name) {
  return !platform::same_stamp(platform::stamp_of_name(file_name), known_file);
}

FileResult save_text_file(int16_t line_count, const char* file_name) {
  // A save that fails in place leaves the file changed by this editor, not by someone else.
  bool file_known = !file_changed_on_disk(file_name);
  int file = platform::begin_save(file_name);
  if (file == platform::NO_FILE) return FILE_CANNOT_CREATE;
  // The first line end gets its CR whatever the line holds, so `last` starts as "not CR".
  TextWriter writer{file, 0, 0, false};
  for (int16_t i = 0; i < line_count && !writer.failed; i++) {
    for (const char* text = line_slot(i); *text != 0; text++) {
      put_text_byte(writer, static_cast<uint8_t>(*text));
    }
    put_text_byte(writer, LF);
  }
  flush_text(writer);
  bool saved = platform::end_save(file, !writer.failed) && !writer.failed;
  if (saved || file_known) known_file = platform::stamp_of_name(file_name);
  return saved ? FILE_OK : FILE_WRITE_ERROR;
}

void insert_slot(int16_t index, int16_t line_count) {
  // From the last slot down, so that no slot is overwritten before it has moved.
  for (int16_t i = line_count; i > index; i--) bytes_copy(line_slot(i), line_slot(i - 1), LINE_SIZE);
  bytes_fill(line_slot(index), 0, LINE_SIZE);
}

void remove_slot(int16_t index, int16_t line_count) {
  for (int16_t i = index; i + 1 < line_count; i++) bytes_copy(line_slot(i), line_slot(i + 1), LINE_SIZE);
}
