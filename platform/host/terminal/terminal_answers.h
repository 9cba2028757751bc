#pragma once
// The terminal's answers to the queries the front end sends, told apart from keys: the
// primary device attributes (ESC [ ? ... c, the fence after keys), a mode report
// (ESC [ ? mode ; state $ y) and the cursor style (ESC P 1 $ r n SP q ESC \). Pure
// functions over the bytes read, so they are tested with a table.
#include <cstddef>
#include <cstdint>

namespace terminal_answers {

enum class Kind { NONE, PARTIAL, DEVICE_ATTRIBUTES, MODE_REPORT, CURSOR_STYLE };

struct Answer {
  Kind kind;
  size_t length;  // bytes of the whole answer (PARTIAL: those read so far)
  int mode;       // MODE_REPORT: the mode asked about
  int value;      // MODE_REPORT: its state (0 unknown, 1 set, 2 reset, 3, 4 permanent);
                  // CURSOR_STYLE: the style number, -1 when the terminal did not know it
};

// What begins at bytes[0..length): a whole answer, the start of one that more bytes may
// complete, or none. A cursor-style answer (which begins like Alt+P) counts only while
// `style_asked`.
Answer read_answer(const uint8_t* bytes, size_t length, bool style_asked);

// The offset of the first whole answer in bytes[0..length), found in `answer`; length when
// there is none.
size_t find_answer(const uint8_t* bytes, size_t length, bool style_asked, Answer& answer);

}  // namespace terminal_answers
