// The line store and the editor's text files: lines of at most 80 bytes, read and written
// by the text-mode rules of common/text_file.h.
#include "editor/line_store.h"

#include "common/text.h"
#include "common/text_file.h"
#include "platform/files.h"
#include "platform/safe_save.h"
#include "platform/target.h"

LineStore line_store;

namespace {

// The file as it was loaded or last saved, to tell whether someone else changed it since:
// its stamp, and the digest of its bytes for a stamp whose times alone moved on.
platform::FileStamp known_file;
platform::FileDigest known_bytes;

// Whether a save ends lines with CR LF; decided by the load.
bool cr_lf_line_ends = true;

// 2 KiB on DOS, where the program's one segment has little room left; 32 KiB on the host,
// where a long line is passed over in fewer reads.
constexpr uint32_t BLOCK_SIZE = platform::FILE_BLOCK_SIZE / 8;

// Reading and writing share one block: a load and a save never run at once.
uint8_t block[BLOCK_SIZE];
// One line as a saved file holds it: every byte a LF that becomes CR LF, and the line end.
uint8_t line_bytes[2 * LINE_SIZE];

// A load under way: whether text did not fit yet, and whether the caller still wants it.
struct Loading {
  TextReader reader;
  DroppedTextCheck accept_dropped;
  bool dropped;
  bool declined;
};

// A byte that does not fit: the caller is asked at the first one.
void note_dropped(Loading& loading) {
  if (loading.dropped) return;
  loading.dropped = true;
  if (loading.accept_dropped != nullptr && !loading.accept_dropped()) loading.declined = true;
}

// Reads one line into `slot` (already all NUL). False when the data ended before any byte
// of a line, or the caller declined the text. Bytes past the 80th and from a NUL on are
// passed over to the line's end.
bool read_line(Loading& loading, char* slot) {
  int stored = 0;
  bool any = false;
  for (;;) {
    int byte = next_text_byte<true>(loading.reader);
    // A lone CR shows only at the byte after it; one before the end is noted after the
    // lines, as a file of CRs alone holds nothing to read.
    if (loading.reader.lone_cr && byte >= 0) note_dropped(loading);
    if (loading.declined) return false;
    if (byte < 0) return any;
    any = true;
    if (byte == LINE_FEED) return true;
    if (byte == 0 || stored == LINE_LENGTH) {
      note_dropped(loading);
      if (loading.declined) return false;
      skip_rest_of_line(loading.reader);
    } else {
      slot[stored++] = static_cast<char>(byte);
    }
  }
}

// The same file at the same size, the times aside.
bool only_times_differ(const platform::FileStamp& now, const platform::FileStamp& known) {
  return now.exists && known.exists && now.device == known.device && now.node_low == known.node_low &&
         now.node_high == known.node_high && now.size_low == known.size_low && now.size_high == known.size_high;
}

bool same_digest(const platform::FileDigest& first, const platform::FileDigest& second) {
  return first.known && second.known && first.low == second.low && first.high == second.high;
}

// The stamp and digest of the file just saved, or as it was found.
void know_file(const char* file_name) {
  known_file = platform::stamp_of_name(file_name);
  known_bytes = platform::digest_of_name(file_name);
}

// The text of `file_name` into the store, its stamp kept; with `digest`, the digest of its
// bytes too (a rescue's are never asked for again).
FileResult load_from(int16_t& line_count, const char* file_name, bool& text_dropped,
                     DroppedTextCheck accept_dropped, bool digest) {
  bytes_fill(&line_store, 0, sizeof line_store);
  text_dropped = false;
  // A new file, and one without a line end, get the host's own.
  cr_lf_line_ends = !platform::KEEPS_LINE_ENDS;
  known_bytes = platform::FileDigest{};
  int file = platform::open_for_reading(file_name);
  if (file == platform::NO_FILE) {
    // Only a name that nothing has is a new file; a folder or a file we may not read is not.
    known_file = platform::stamp_of_name(file_name);
    return known_file.exists ? FILE_READ_ERROR : FILE_CANNOT_OPEN;
  }
  known_file = platform::stamp_of_file(file);
  if (digest) known_bytes = platform::digest_of_file(file);
  Loading loading{{file, block, BLOCK_SIZE}, accept_dropped, false, false};
  TextReader& reader = loading.reader;
  int16_t count = 0;
  // A file whose stamp cannot be taken is not read: its reading may not start at its start.
  while (known_file.exists && count < MAX_LINES && read_line(loading, line_slot(count))) count++;
  // What follows the store's last line is read only until it shows text that does not fit;
  // with no line read, nothing is asked: the file holds nothing to edit.
  if (count > 0 && (reader.lone_cr || (!loading.dropped && rest_holds_text(reader)))) note_dropped(loading);
  platform::close_file(file);
  if (loading.declined || reader.failed || count == 0) {
    // Part of a file must never look like the whole of it: a save would cut off the rest.
    bytes_fill(&line_store, 0, sizeof line_store);
    return loading.declined && !reader.failed ? FILE_DECLINED : FILE_READ_ERROR;
  }
  if (platform::KEEPS_LINE_ENDS && reader.line_end_seen) cr_lf_line_ends = reader.first_end_cr_lf;
  text_dropped = loading.dropped;
  line_count = count;
  return FILE_OK;
}

}  // namespace

FileResult load_text_file(int16_t& line_count, const char* file_name, bool& text_dropped,
                          DroppedTextCheck accept_dropped) {
  return load_from(line_count, file_name, text_dropped, accept_dropped, true);
}

FileResult load_rescued_text(int16_t& line_count, const char* rescue_name, const char* file_name,
                             bool& text_dropped, DroppedTextCheck accept_dropped) {
  FileResult loaded = load_from(line_count, rescue_name, text_dropped, accept_dropped, false);
  // A save is then checked against the file that has the name, not against the rescue.
  if (loaded == FILE_OK) know_file(file_name);
  return loaded;
}

bool file_changed_on_disk(const char* file_name) {
  platform::FileStamp now = platform::stamp_of_name(file_name);
  if (platform::same_stamp(now, known_file)) return false;
  // A chmod, a chown or a new hard link moves the change time only: the bytes decide.
  return !only_times_differ(now, known_file) || !same_digest(platform::digest_of_name(file_name), known_bytes);
}

uint32_t text_line_bytes(const char* line, uint8_t* out, uint8_t& last) {
  return fill_text_line(line, out, last, cr_lf_line_ends);
}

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
  if (saved || file_known) know_file(file_name);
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
