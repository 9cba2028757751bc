#pragma once
// Small byte and text routines shared by both programs and both targets. The DOS build has
// no C library, so the logic uses these instead of <cstring> and printf.
#include <cstddef>
#include <cstdint>

// Length of a NUL-terminated text.
size_t text_length(const char* text);
// True when both texts hold the same bytes.
bool text_equal(const char* a, const char* b);
// Copies at most capacity - 1 bytes of source and a NUL into target; returns the length copied.
size_t text_copy(char* target, const char* source, size_t capacity);
void bytes_copy(void* target, const void* source, size_t count);
void bytes_fill(void* target, uint8_t value, size_t count);
// Writes value in decimal, right-aligned in at least `width` characters (as "%3d" does),
// NUL-terminated, into target (at least 12 bytes); returns the length written.
size_t format_number(char* target, int32_t value, int width);
