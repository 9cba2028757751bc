#pragma once
// Splitting the DOS command tail into words. Kept apart from the start-up code so that the
// host tests can run it.
#include <cstdint>

namespace dos {

// The tail holds at most 127 bytes, so no more than 64 words fit in it.
constexpr int MAX_TAIL_WORDS = 64;

// Splits the `length` bytes of `tail` in place into words at runs of the bytes 9 to 13 and
// 32, with no quoting: each separator run becomes NUL bytes and `words` receives pointers
// to the first byte of each word, at most `capacity` of them. A NUL or a CR ends the tail
// early (DOS ends the text with CR). `tail` must hold length + 1 bytes. Gives the count.
int split_command_tail(char* tail, int length, char** words, int capacity);

}  // namespace dos
