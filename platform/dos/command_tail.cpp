#include "command_tail.h"

namespace dos {

namespace {

bool is_separator(char byte) { return byte == ' ' || (byte >= 9 && byte <= 13); }

}  // namespace

int split_command_tail(char* tail, int length, char** words, int capacity) {
  // The tail's own end: the length DOS gives, or its CR, whichever comes first.
  int end = 0;
  while (end < length && tail[end] != '\r' && tail[end] != 0) end++;
  tail[end] = 0;

  int count = 0;
  int at = 0;
  while (at < end) {
    if (is_separator(tail[at])) {
      tail[at++] = 0;
      continue;
    }
    if (count < capacity) words[count++] = tail + at;
    while (at < end && !is_separator(tail[at])) at++;
  }
  return count;
}

}  // namespace dos
