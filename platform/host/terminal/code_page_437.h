#pragma once
// The PC's code page 437 as Unicode: every byte is a glyph, 01h..1Fh and 7Fh included
// (a C library's converter gives control codes there, so the table is our own).
#include <cstdint>

namespace code_page_437 {

// The glyph of a screen byte; 00h shows as a space, like a blank cell.
char32_t glyph(uint8_t byte);
// The byte whose glyph is `code_point`, for typed characters; -1 when the code page has none.
// ASCII maps to itself; the glyphs of 01h..1Fh and 7Fh give those bytes.
int byte_of(char32_t code_point);

}  // namespace code_page_437
