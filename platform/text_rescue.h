#pragma once
// The text that must outlive a hangup. The editor names its text once it is loaded; where the
// host can lose its terminal or be told to end, it writes a changed text to a rescue file
// before it goes (platform/host/text_rescue.h). DOS keeps nothing.
#include <cstdint>

namespace platform {

// The bytes a saved file holds for one line and its line end, put into `out` (room for
// twice the slot's size); `last` carries the byte put last from line to line, 0 before the
// first. Must be pure: the rescue calls it from a signal handler.
using LineBytes = uint32_t (*)(const char* line, uint8_t* out, uint8_t& last);

// `max_lines` slots of `line_size` bytes from `lines`, each slot a NUL-terminated line, the
// first `*line_count` of them the text; `line_count` stays readable for the whole run. What
// the slots hold now is the text as loaded (for a new file: one empty line). `line_bytes`
// is the save's own rule, so that a rescue file holds what a save would have written.
void keep_text_safe(const char* file_name, const char* lines, int16_t line_size, int16_t max_lines,
                    const int16_t* line_count, LineBytes line_bytes);

// Text that an earlier run rescued for `file_name`: of the names the rescue writes (beside the
// file, then in its later folders), the plain files of mode 0600 that the user owns, which
// only this program makes. When there are any, tells on the console which holds the newest,
// when it was written and how many there are, and gives its name (valid until the next
// call), `readable` false when it cannot be read; nullptr when there is none.
const char* find_rescued_text(const char* file_name, bool& readable);
// The text found is edited instead of the file's: it counts as changed from the start.
void take_rescued_text();
// The text was saved: the rescue file it was taken from, and only that one, is removed.
void rescued_text_saved();

// The program ends without a save that worked. Where a failed save left the file on disk
// damaged (a write into it failed half way), the text goes to the rescue file all the same,
// changed or not, and a line on standard error says where.
void rescue_damaged_text();

}  // namespace platform
