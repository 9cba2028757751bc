#pragma once
// The text that must outlive a hangup. The editor names its text once it is loaded; where the
// host can lose its terminal or be told to end, it writes a changed text to a rescue file
// before it goes (platform/host/text_rescue.h). DOS keeps nothing.
#include <cstdint>

namespace platform {

// `max_lines` slots of `line_size` bytes from `lines`, each slot a NUL-terminated line, the
// first `*line_count` of them the text; `line_count` stays readable for the whole run. What
// the slots hold now is the text as loaded (for a new file: one empty line).
void keep_text_safe(const char* file_name, const char* lines, int16_t line_size, int16_t max_lines,
                    const int16_t* line_count);

}  // namespace platform
