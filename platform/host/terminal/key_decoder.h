#pragma once
// Terminal bytes to PC key pairs. A terminal sends a key as a byte or as an escape
// sequence whose spelling differs between terminals (xterm, tmux and screen, the Linux
// console, rxvt); this turns them into the (character, scan code) pairs the keyboard BIOS
// would give for the same key on a PC. A pure function, so it is tested with a table.
#include <cstddef>
#include <cstdint>

#include "code_pages.h"
#include "emulated_pc.h"

namespace key_decoder {

struct Options {
  bool backspace_sends_ctrl_h;  // 08h is Backspace, not Ctrl+H (see backspace_sends_ctrl_h)
  bool utf8;                    // bytes from 80h on are UTF-8 characters
  const code_pages::CodePage* code_page;  // what a typed character becomes; null: 437
};

struct Result {
  size_t consumed;  // bytes used from the front; 0 when they may begin a longer sequence
  int count;        // keys decoded: 0 (an unknown or unmappable sequence), 1 or 2
  emulated_pc::KeyPair keys[2];
};

// Decodes the key at the front of bytes[0..length). Without `final`, bytes that may be the
// start of a longer sequence give consumed 0 so the caller waits briefly for more; with
// `final` (none came in time) they are decided as they are: a lone ESC is the Esc key.
Result decode(const uint8_t* bytes, size_t length, bool final, const Options& options);

// Whether 08h is the terminal's Backspace key rather than Ctrl+H: so when either its
// description (its kbs string, null when it has none) or the erase character of its modes
// says so. A terminal may send 08h for its key while its description names 7Fh (which is
// Backspace whatever they say); Ctrl+H then deletes too.
bool backspace_sends_ctrl_h(uint8_t erase_character, const char* described_backspace);

}  // namespace key_decoder
