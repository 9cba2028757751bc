#include "key_decoder.h"

#include "code_pages.h"
#include "pc_keys.h"

namespace key_decoder {

namespace {

using emulated_pc::KeyPair;

constexpr uint8_t ESC = 0x1B;

// The keys without a character that terminals send as sequences, with the PC's scan code
// for the key alone and with Shift, Ctrl and Alt.
enum SpecialKey {
  UP, DOWN, LEFT, RIGHT, HOME, END, PAGE_UP, PAGE_DOWN, INSERT, DELETE,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12, SHIFT_TAB, NO_KEY
};

struct ScanSet {
  uint8_t plain, shift, ctrl, alt;
};

constexpr ScanSet SPECIAL_SCANS[] = {
    {0x48, 0x48, 0x8D, 0x98}, {0x50, 0x50, 0x91, 0xA0}, {0x4B, 0x4B, 0x73, 0x9B},
    {0x4D, 0x4D, 0x74, 0x9D}, {0x47, 0x47, 0x77, 0x97}, {0x4F, 0x4F, 0x75, 0x9F},
    {0x49, 0x49, 0x84, 0x99}, {0x51, 0x51, 0x76, 0xA1}, {0x52, 0x52, 0x92, 0xA2},
    {0x53, 0x53, 0x93, 0xA3}, {0x3B, 0x54, 0x5E, 0x68}, {0x3C, 0x55, 0x5F, 0x69},
    {0x3D, 0x56, 0x60, 0x6A}, {0x3E, 0x57, 0x61, 0x6B}, {0x3F, 0x58, 0x62, 0x6C},
    {0x40, 0x59, 0x63, 0x6D}, {0x41, 0x5A, 0x64, 0x6E}, {0x42, 0x5B, 0x65, 0x6F},
    {0x43, 0x5C, 0x66, 0x70}, {0x44, 0x5D, 0x67, 0x71}, {0x85, 0x87, 0x89, 0x8B},
    {0x86, 0x88, 0x8A, 0x8C}, {0x0F, 0x0F, 0x94, 0xA5},
};

// Modifier bits as terminals number them: the parameter is 1 + these.
constexpr int SHIFT = 1;
constexpr int ALT = 2;
constexpr int CTRL = 4;
constexpr int META = 8;

KeyPair special(SpecialKey key, int modifiers) {
  const ScanSet& scans = SPECIAL_SCANS[key];
  if (modifiers & CTRL) return {0, scans.ctrl};
  if (modifiers & (ALT | META)) return {0, scans.alt};
  if (modifiers & SHIFT) return {0, scans.shift};
  return {0, scans.plain};
}

Result none(size_t consumed) { return {consumed, 0, {}}; }
Result one(size_t consumed, KeyPair key) { return {consumed, 1, {key, {}}}; }
Result two(size_t consumed, KeyPair first, KeyPair second) { return {consumed, 2, {first, second}}; }

KeyPair esc_key() { return {ESC, 0x01}; }

// A byte typed alone: controls with the scan code of their key, printable ASCII as typed.
KeyPair single_byte(uint8_t byte, const Options& options) {
  switch (byte) {
    case 0x0D: return {0x0D, 0x1C};
    case 0x0A: return {0x0A, 0x24};  // Ctrl+J (Ctrl+Enter on the PC gives the same pair)
    case 0x08: return options.backspace_sends_ctrl_h ? KeyPair{0x08, 0x0E} : KeyPair{0x08, 0x23};
    case 0x7F: return {0x08, 0x0E};
    default: return pc_keys::typed_key(byte);
  }
}

// ESC [ n ~ (and rxvt's n $, n ^, n @): the key by its number.
SpecialKey tilde_key(int number, int& modifiers) {
  switch (number) {
    case 1: case 7: return HOME;
    case 2: return INSERT;
    case 3: return DELETE;
    case 4: case 8: return END;
    case 5: return PAGE_UP;
    case 6: return PAGE_DOWN;
    case 11: return F1;
    case 12: return F2;
    case 13: return F3;
    case 14: return F4;
    case 15: return F5;
    case 17: return F6;
    case 18: return F7;
    case 19: return F8;
    case 20: return F9;
    case 21: return F10;
    case 23: return F11;
    case 24: return F12;
    default: break;
  }
  // The Linux console and rxvt send Shift+F3..Shift+F10 as the keys F13..F20.
  const int shifted[] = {25, 26, 28, 29, 31, 32, 33, 34};
  for (int index = 0; index < 8; index++) {
    if (shifted[index] == number) {
      modifiers |= SHIFT;
      return static_cast<SpecialKey>(F3 + index);
    }
  }
  return NO_KEY;
}

// The final letter of ESC [ ... x or ESC O x.
SpecialKey letter_key(uint8_t letter) {
  switch (letter) {
    case 'A': return UP;
    case 'B': return DOWN;
    case 'C': return RIGHT;
    case 'D': return LEFT;
    case 'H': return HOME;
    case 'F': return END;
    case 'P': return F1;
    case 'Q': return F2;
    case 'R': return F3;
    case 'S': return F4;
    case 'Z': return SHIFT_TAB;
    default: return NO_KEY;
  }
}

// The modifier bits of a terminal's modifier parameter (2 = Shift, 3 = Alt, 5 = Ctrl, ...).
int modifier_bits(int parameter) { return parameter > 1 ? parameter - 1 : 0; }

bool is_parameter_byte(uint8_t byte) { return byte >= 0x30 && byte <= 0x3F; }

constexpr size_t LONGEST_SEQUENCE = 32;

// ESC [ parameters final. `length` is at least 2. `added` holds modifiers known from
// before the sequence (Alt, when an ESC came first).
Result decode_csi(const uint8_t* bytes, size_t length, bool final, int added) {
  if (length == 2) return final ? one(1, esc_key()) : none(0);
  if (bytes[2] == '[') {  // the Linux console's F1..F5: ESC [ [ A..E
    if (length == 3) return final ? one(1, esc_key()) : none(0);
    if (bytes[3] >= 'A' && bytes[3] <= 'E') return one(4, special(static_cast<SpecialKey>(F1 + bytes[3] - 'A'), added));
    return none(4);
  }
  size_t end = 2;
  int parameters[2] = {0, 0};
  int parameter_count = 0;
  bool digits = false;
  while (end < length && is_parameter_byte(bytes[end])) {
    uint8_t byte = bytes[end];
    if (byte >= '0' && byte <= '9') {
      if (parameter_count < 2 && parameters[parameter_count] < 1000) {
        parameters[parameter_count] = parameters[parameter_count] * 10 + (byte - '0');
      }
      digits = true;
    } else if (byte == ';') {
      if (parameter_count < 2) parameter_count++;
    }
    end++;
    if (end > LONGEST_SEQUENCE) return none(end);  // not a key: drop it
  }
  if (digits || parameter_count > 0) parameter_count++;
  if (end == length) return final ? one(1, esc_key()) : none(0);
  uint8_t last = bytes[end];
  size_t consumed = end + 1;
  // A private marker (ESC [ ? ...) begins a report from the terminal, never a key.
  if (bytes[2] >= 0x3C && bytes[2] <= 0x3F) return none(consumed);
  int modifiers = parameter_count >= 2 ? modifier_bits(parameters[1]) : 0;
  SpecialKey key = NO_KEY;
  // ESC [ P with no parameter is the Delete of st and of most terminal descriptions; with a
  // modifier parameter it is F1.
  if (last == 'P' && parameter_count == 0) {
    last = '~';
    parameters[0] = 3;
  }
  switch (last) {
    case '~': key = tilde_key(parameters[0], modifiers); break;
    case '$': key = tilde_key(parameters[0], modifiers); modifiers |= SHIFT; break;
    case '^': key = tilde_key(parameters[0], modifiers); modifiers |= CTRL; break;
    case '@': key = tilde_key(parameters[0], modifiers); modifiers |= CTRL | SHIFT; break;
    case 'a': case 'b': case 'c': case 'd':  // rxvt's Shift+arrows
      key = letter_key(static_cast<uint8_t>(last - 'a' + 'A'));
      modifiers |= SHIFT;
      break;
    default: key = letter_key(last); break;
  }
  if (key == NO_KEY) return none(consumed);
  modifiers |= added;
  if (key == SHIFT_TAB && modifiers == 0) modifiers = SHIFT;
  if (key == SHIFT_TAB && (modifiers & (CTRL | ALT | META)) == 0) return one(consumed, {0, 0x0F});
  return one(consumed, special(key, modifiers));
}

// The keypad in application mode: ESC O p..y are the digits, j..o the operators.
bool keypad_key(uint8_t letter, KeyPair& key) {
  static constexpr KeyPair DIGITS[10] = {{'0', 0x52}, {'1', 0x4F}, {'2', 0x50}, {'3', 0x51}, {'4', 0x4B},
                                         {'5', 0x4C}, {'6', 0x4D}, {'7', 0x47}, {'8', 0x48}, {'9', 0x49}};
  static constexpr KeyPair OPERATORS[6] = {{'*', 0x37}, {'+', 0x4E}, {',', 0x33}, {'-', 0x4A}, {'.', 0x53}, {'/', 0x35}};
  if (letter >= 'p' && letter <= 'y') {
    key = DIGITS[letter - 'p'];
    return true;
  }
  if (letter >= 'j' && letter <= 'o') {
    key = OPERATORS[letter - 'j'];
    return true;
  }
  if (letter == 'M') {
    key = {0x0D, 0x1C};
    return true;
  }
  return false;
}

// ESC O x, with an optional modifier digit before x (ESC O 5 P). `length` is at least 2.
Result decode_ss3(const uint8_t* bytes, size_t length, bool final, int added) {
  if (length == 2) return final ? one(2, pc_keys::alt_key('O')) : none(0);
  size_t end = 2;
  int modifiers = 0;
  if (bytes[2] >= '1' && bytes[2] <= '9') {
    if (length == 3) return final ? one(2, pc_keys::alt_key('O')) : none(0);
    modifiers = modifier_bits(bytes[2] - '0');
    end = 3;
  }
  modifiers |= added;
  uint8_t letter = bytes[end];
  KeyPair key;
  if (keypad_key(letter, key)) return one(end + 1, key);
  if (letter >= 'a' && letter <= 'd') {  // rxvt's Ctrl+arrows
    return one(end + 1, special(letter_key(static_cast<uint8_t>(letter - 'a' + 'A')), CTRL | added));
  }
  SpecialKey special_key = letter_key(letter);
  if (special_key == NO_KEY) return none(end + 1);
  return one(end + 1, special(special_key, modifiers));
}

// Several terminals send Alt with a key that has a sequence as ESC before the whole
// sequence (rxvt's Alt+F1 is ESC ESC [ 11 ~). Only a complete sequence that names a key
// without a character counts; anything else after the first ESC leaves that ESC a lone Esc.
Result decode_alt_sequence(const uint8_t* bytes, size_t length, bool final) {
  if (length == 2) return final ? two(2, esc_key(), esc_key()) : none(0);  // Esc twice: one wait
  if (bytes[2] != '[' && bytes[2] != 'O') return one(1, esc_key());
  Result inner = bytes[2] == '[' ? decode_csi(bytes + 1, length - 1, final, ALT)
                                 : decode_ss3(bytes + 1, length - 1, final, ALT);
  if (inner.consumed == 0) return none(0);
  bool sequence_key = inner.count == 1 && inner.consumed >= 3 && inner.keys[0].character == 0;
  if (!sequence_key) return one(1, esc_key());
  return one(inner.consumed + 1, inner.keys[0]);
}

// ESC and what follows it: a sequence, Alt with a key, or Esc alone.
Result decode_escape(const uint8_t* bytes, size_t length, bool final, const Options& options) {
  if (length == 1) return final ? one(1, esc_key()) : none(0);
  uint8_t next = bytes[1];
  if (next == '[') return decode_csi(bytes, length, final, 0);
  if (next == 'O') return decode_ss3(bytes, length, final, 0);
  if (next == ESC) return decode_alt_sequence(bytes, length, final);
  if (next >= 0x20 && next <= 0x7E) {
    KeyPair alt = pc_keys::alt_key(next);
    if (alt.scan != 0) return one(2, alt);
    return two(2, esc_key(), single_byte(next, options));
  }
  return one(1, esc_key());  // ESC before a control: Esc, then that key
}

// One UTF-8 character: its byte in the code page, as if typed with Alt on the keypad.
Result decode_utf8(const uint8_t* bytes, size_t length, bool final, const code_pages::CodePage& page) {
  uint8_t lead = bytes[0];
  size_t size = 0;
  if (lead >= 0xC2 && lead <= 0xDF) size = 2;
  if (lead >= 0xE0 && lead <= 0xEF) size = 3;
  if (lead >= 0xF0 && lead <= 0xF4) size = 4;
  if (size == 0) return none(1);
  char32_t code_point = lead & (0x7F >> size);
  for (size_t index = 1; index < size; index++) {
    if (index == length) return final ? none(index) : none(0);
    if ((bytes[index] & 0xC0) != 0x80) return none(index);
    code_point = (code_point << 6) | (bytes[index] & 0x3F);
  }
  int byte = code_pages::byte_of(page, code_point);
  if (byte < 0) return none(size);
  return one(size, {static_cast<uint8_t>(byte), 0});
}

const code_pages::CodePage& typed_page(const Options& options) {
  return options.code_page != nullptr ? *options.code_page : code_pages::PAGES[0];
}

}  // namespace

Result decode(const uint8_t* bytes, size_t length, bool final, const Options& options) {
  if (length == 0) return none(0);
  uint8_t first = bytes[0];
  if (first == ESC) return decode_escape(bytes, length, final, options);
  if (first >= 0x80) return options.utf8 ? decode_utf8(bytes, length, final, typed_page(options)) : one(1, {first, 0});
  return one(1, single_byte(first, options));
}

bool backspace_sends_ctrl_h(uint8_t erase_character, const char* described_backspace) {
  bool described_ctrl_h = described_backspace != nullptr && described_backspace[0] == 0x08 && described_backspace[1] == 0;
  return described_ctrl_h || erase_character == 0x08;
}

}  // namespace key_decoder
