/*
 * Plain byte loops over caller-owned buffers, with no allocation and no shared state; texts end at
 * their NUL, while the bytes routines go by count alone.
 */
#include "common/text.h"

size_t text_length(const char* text) {
  size_t length = 0;
  while (text[length] != 0) length++;
  return length;
}

bool text_equal(const char* a, const char* b) {
  while (*a != 0 && *a == *b) {
    a++;
    b++;
  }
  // Equal here only if both stopped at their NUL; a shorter text leaves NUL against a character.
  return *a == *b;
}

size_t text_copy(char* target, const char* source, size_t capacity) {
  size_t length = 0;
  // With no room even for the NUL, target stays untouched.
  if (capacity == 0) return 0;
  while (length + 1 < capacity && source[length] != 0) {
    target[length] = source[length];
    length++;
  }
  target[length] = 0;
  return length;
}

void bytes_copy(void* target, const void* source, size_t count) {
  uint8_t* to = static_cast<uint8_t*>(target);
  const uint8_t* from = static_cast<const uint8_t*>(source);
  // Copies upwards, so overlapping ranges work only when target lies below source.
  for (size_t i = 0; i < count; i++) to[i] = from[i];
}

void bytes_fill(void* target, uint8_t value, size_t count) {
  uint8_t* to = static_cast<uint8_t*>(target);
  for (size_t i = 0; i < count; i++) to[i] = value;
}

size_t format_number(char* target, int32_t value, int width) {
  char digits[12];
  int count = 0;
  // Work on the magnitude as unsigned so that the most negative value formats too.
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  // Runs at least once, so 0 still gives a digit.
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) digits[count++] = '-';
  size_t length = 0;
  // Digits were stored lowest first: -42 in width 5 holds "24-", gets two spaces, then is read
  // backwards.
  for (int pad = count; pad < width; pad++) target[length++] = ' ';
  while (count > 0) target[length++] = digits[--count];
  target[length] = 0;
  return length;
}
