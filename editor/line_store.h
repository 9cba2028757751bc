#pragma once
// The text being edited: one fixed block of line slots for the whole run, filled from a
// text file and written back to it.
#include <cstdint>

constexpr int16_t MAX_LINES = 255;
constexpr int16_t LINE_SIZE = 81;
constexpr int16_t LINE_LENGTH = 80;

// Slot k holds line k as a NUL-terminated text of at most LINE_LENGTH bytes; every byte after
// the NUL, up to the end of the slot, is 0 (the line editor relies on that when it appends).
struct LineStore {
  char slots[MAX_LINES][LINE_SIZE];
};

extern LineStore line_store;

using FileResult = int16_t;
constexpr FileResult FILE_OK = 0;
constexpr FileResult FILE_CANNOT_OPEN = 1;
constexpr FileResult FILE_READ_ERROR = 2;
constexpr FileResult FILE_WRITE_ERROR = 3;
constexpr FileResult FILE_CANNOT_CREATE = 4;
// Another program wrote the file while the save ran: the save gave way and changed nothing.
constexpr FileResult FILE_CHANGED_ON_DISK = 5;
// The load's caller did not want a text that does not fit: nothing was loaded.
constexpr FileResult FILE_DECLINED = 6;

inline char* line_slot(int16_t index) { return line_store.slots[index]; }

// Asked once, at the first byte of a file that does not fit, whether the load goes on; false
// ends it with FILE_DECLINED.
using DroppedTextCheck = bool (*)();

// Fills the store from the file (CR dropped, the first Ctrl-Z ends it, lines end at LF, 80
// bytes a line, 255 lines). FILE_CANNOT_OPEN only when nothing has the name; an existing
// file or folder that cannot be read gives FILE_READ_ERROR, as does a read error in the
// part of the file read. The file is read until the store is full or the text has ended,
// and after that only until it shows text that does not fit; the rest of a line too long
// is passed over a block at a time. The store is cleared first, and again on a failure;
// line_count is written only on FILE_OK. `text_dropped` tells whether anything of the file
// did not fit: lines after the 255th, bytes after the 80th of a line, a NUL byte and the
// rest of its line (a NUL ends a line's text), a CR not followed by LF (a save would not
// write it back), or anything but more Ctrl-Z bytes after the Ctrl-Z; `accept_dropped`
// (when given) is asked as soon as the first such byte shows. The file's stamp is kept,
// also when it cannot be opened (for a new file: none there). The first line end of the
// file decides the line ends of a save (see save_text_file).
FileResult load_text_file(int16_t& line_count, const char* file_name, bool& text_dropped,
                          DroppedTextCheck accept_dropped = nullptr);
// The same from `rescue_name`, a copy of the text that another run kept, as the text of
// `file_name`: the stamp kept is file_name's, so that a save writes file_name.
FileResult load_rescued_text(int16_t& line_count, const char* rescue_name, const char* file_name,
                             bool& text_dropped, DroppedTextCheck accept_dropped);
// Writes lines 0 to line_count - 1, each with the line end of the file loaded on the host (CR
// LF or LF, as its first line end; a file without one and a new file get LF), with CR LF on
// DOS, so that the old file is replaced only by a complete new one (see platform/safe_save.h). A save that works keeps
// the stamp of the file written; so does one that failed on a file not changed by others.
// FILE_CHANGED_ON_DISK when the file changed under the name while the text was written.
FileResult save_text_file(int16_t line_count, const char* file_name);
// The bytes a saved file holds for `line` and its line end (common/text_file.h's rule, with
// the line end the load chose), into `out`, which has room for 2 * LINE_SIZE bytes; `last`
// carries the byte put last from one line to the next, 0 before the first. Pure: the hangup
// rescue uses it too.
uint32_t text_line_bytes(const char* line, uint8_t* out, uint8_t& last);
// True when the file under the name is no longer the one last loaded or saved: its size or
// time differ, another file has the name, it was removed, or a file now has a name that had
// none.
bool file_changed_on_disk(const char* file_name);

// Puts an empty line at `index`, moving lines index..line_count-1 one slot up.
void insert_slot(int16_t index, int16_t line_count);
// Takes line `index` out, moving lines index+1..line_count-1 one slot down. The slot of the
// old last line keeps its copy; it lies outside the text.
void remove_slot(int16_t index, int16_t line_count);
