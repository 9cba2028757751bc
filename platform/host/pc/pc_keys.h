#pragma once
// The PC keyboard's (character, scan code) pairs for typed bytes, on a US layout. Both front
// ends use it: the scripted one for typed text, the terminal one in its key decoder.
#include <cstdint>

#include "emulated_pc.h"

namespace pc_keys {

using emulated_pc::KeyPair;

// The pair of the key that types `byte` (with Shift or Ctrl as needed). CR and LF give
// Enter, BS Backspace, HT Tab, ESC Esc, DEL Ctrl+Backspace; bytes from 80h on arrive as if
// typed with Alt on the keypad (scan 0).
KeyPair typed_key(uint8_t byte);
// The scan code of the key that types `byte` (0 when no key of the main block does).
uint8_t scan_of(uint8_t byte);
// Alt with the key that types `byte` (letters, digits, '-' and '='): (0, scan). Gives
// {0, 0} for a byte that has no Alt code.
KeyPair alt_key(uint8_t byte);

}  // namespace pc_keys
