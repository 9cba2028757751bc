// The line store and the editor's text files: lines of at most 80 bytes, read and written
// by the text-mode rules of common/text_file.h.
#include "editor/line_store.h"

#include "common/text.h"
#include "common/text_file.h"
#include "platform/files.h"
#include "platform/safe_save.h"

LineStore line_store;

namespace {

// The file as it was loaded or last saved, to tell whether someone else changed it since.
platform::FileStamp known_file;

constexpr int BLOCK_SIZE = 2048;

// Reading and writing share one block: a load and a save never run at once.
uint8_t block[BLOCK_SIZE];
// One line as a saved file holds it: every byte a LF that becomes CR LF, and the line end.
uint8_t line_bytes[2 * LINE_SIZE];

// Reads one line into `slot` (already all NUL). False when the data ended before any byte
// of a line. Bytes past the 80th and from a NUL on are read to the line's end and dropped.
bool read_line(TextReader& reader, char* slot, bool& text_dropped) {
  int stored = 0;
  bool cut = false;
  bool any = false;
  for (;;) {
    int byte = next_text_byte<true>(reader);
    if (byte < 0) return any;
    any = true;
    if (byte == LINE_FEED) return true;
    if (byte == 0 || stored == LINE_LENGTH) cut = true;
    if (cut) {
      text_dropped = true;
    } else {
      slot[stored++] = static_cast<char>(byte);
    }
  }
}

}  // namespace

FileResult load_text_file(int16_t& line_count, const char* file_name, bool& text_dropped) {
  bytes_fill(&line_store, 0, sizeof line_store);
  text_dropped = false;
  int file = platform::open_for_reading(file_name);
  if (file == platform::NO_FILE) {
    // Only a name that nothing has is a new file; a folder or a file we may not read is not.
    known_file = platform::stamp_of_name(file_name);
    return known_file.exists ? FILE_READ_ERROR : FILE_CANNOT_OPEN;
  }
  known_file = platform::stamp_of_file(file);
  TextReader reader{file, block, BLOCK_SIZE};
  int16_t count = 0;
  // A file whose stamp cannot be taken is not read: its reading may not start at its start.
  while (known_file.exists && count < MAX_LINES && read_line(reader, line_slot(count), text_dropped)) count++;
  // What follows the store's last line is read only until it shows text that does not fit.
  if (!text_dropped && rest_holds_text(reader)) text_dropped = true;
  if (reader.lone_cr) text_dropped = true;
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

uint32_t text_line_bytes(const char* line, uint8_t* out, uint8_t& last) { return fill_text_line(line, out, last); }

FileResult save_text_file(int16_t line_count, const char* file_name) {
  // A save that fails in place leaves the file changed by this editor, not by someone else.
  bool file_known = !file_changed_on_disk(file_name);
  // The length first, so that a save in place can make room for the whole text before it
  // writes over the old one.
  uint8_t last = 0;
  uint32_t size = 0;
  for (int16_t i = 0; i < line_count; i++) size += text_line_bytes(line_slot(i), line_bytes, last);
  int file = platform::begin_save(file_name, size);
  if (file == platform::NO_FILE) return platform::save_gave_way() ? FILE_CHANGED_ON_DISK : FILE_CANNOT_CREATE;
  BlockOutput output{file, block, BLOCK_SIZE};
  last = 0;
  for (int16_t i = 0; i < line_count && !output.failed; i++) {
    put_bytes(output, line_bytes, text_line_bytes(line_slot(i), line_bytes, last));
  }
  flush_output(output);
  platform::SaveEnd end = platform::end_save(file, !output.failed);
  if (end == platform::SAVE_FILE_CHANGED) return FILE_CHANGED_ON_DISK;
  bool saved = end == platform::SAVE_PLACED;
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
