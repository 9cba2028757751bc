#include "delimit/notation.h"

namespace {

bool is_digit(char byte) { return byte >= '0' && byte <= '9'; }

}  // namespace

void decode_notation(char* text) {
  // Reading stays at or ahead of writing, and only read bytes are overwritten, so the
  // text is its own work area.
  size_t read = 0;
  size_t write = 0;
  while (text[read] != 0) {
    if (text[read] != '\\') {
      text[write++] = text[read++];
      continue;
    }
    read++;
    if (text[read] == '\\') {
      text[write++] = '\\';
      read++;
      continue;
    }
    uint16_t value = 0;
    for (int digits = 0; digits < 3 && is_digit(text[read]); digits++) {
      value = static_cast<uint16_t>(value * 10 + (text[read] - '0'));
      read++;
    }
    // A value of 256, 512 or 768 writes a NUL here: the decoded text ends at it.
    if (value != 0) text[write++] = static_cast<char>(value & 0xFF);
    // The byte behind the escape is read afresh: that drops a backslash before any other byte.
  }
  text[write] = 0;
}

MatchResult match_delimiter(const char* delimiter, const char* pending) {
  size_t index = 0;
  while (pending[index] != 0) {
    // A delimiter that ends first is shorter than the pending bytes.
    if (delimiter[index] != pending[index]) return MATCH_NONE;
    index++;
  }
  return delimiter[index] == 0 ? MATCH_FULL : MATCH_PARTIAL;
}
