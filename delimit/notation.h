#pragma once
// The backslash notation in which delimiters and table lines are written, and the
// comparison that recognises a delimiter in the pending bytes of the un-delimit pass.
#include <cstddef>
#include <cstdint>

// Every text of the utility (a delimiter, a decoding work area, the pending bytes) lives
// in a buffer of this size: at most 99 bytes and the terminating NUL.
constexpr size_t TEXT_SIZE = 100;

using MatchResult = int16_t;
constexpr MatchResult MATCH_NONE = 0;     // neither the delimiter nor a beginning of it
constexpr MatchResult MATCH_FULL = 1;     // the pending bytes equal the delimiter
constexpr MatchResult MATCH_PARTIAL = 2;  // a proper beginning of the delimiter

// Decodes the NUL-terminated written text in place: "\\" is one backslash, a backslash
// with one to three digits the byte of that value (low eight bits; 0 names nothing, and
// 256, 512, 768 end the text), a backslash before anything else is dropped. The result is
// never longer than the text, so a forward pass in place is safe.
void decode_notation(char* text);

// Compares the pending bytes with the delimiter; neither is changed.
MatchResult match_delimiter(const char* delimiter, const char* pending);
