#pragma once
// The DOS code pages the host draws and types in, chosen by VORNEK_CODEPAGE. Bytes 00h..7Fh
// look the same in every page (the PC's glyphs for 01h..1Fh and 7Fh, ASCII between), as the
// PC's fonts draw them; 80h..FFh are the page's own characters. A file's bytes never change
// with the page: only the glyphs shown for them and the byte a typed character becomes.
#include <cstdint>
#include <string>

namespace code_pages {

struct CodePage {
  int number;             // 437, 850 ...
  const char32_t* upper;  // 80h..FFh as Unicode, 0 where undefined; null: code page 437's
};

constexpr const char* ENVIRONMENT_VARIABLE = "VORNEK_CODEPAGE";

extern const CodePage PAGES[];  // 437 first, then by number
extern const int PAGE_COUNT;

// The page of that number ("866"); null when none of PAGES is.
const CodePage* find(const char* number);
// The glyph shown for a screen byte, always one that fills one cell: an undefined byte
// shows U+FFFD, a character that would take no cell (a soft hyphen, a combining mark) shows
// a visible form of itself. 00h shows as a space, like a blank cell.
char32_t glyph(const CodePage& page, uint8_t byte);
// The byte a typed character becomes, or -1 when the page has none for it; the page's own
// characters before the PC's glyphs of 01h..1Fh and 7Fh, and every glyph shown maps back.
int byte_of(const CodePage& page, char32_t code_point);

// Chooses the page VORNEK_CODEPAGE names (unset or empty: 437); false with the reason for
// the user, and the page left as it was, when it names none of PAGES.
bool choose_from_environment(std::string& failure);
// The page chosen; 437 until a page is chosen.
const CodePage& chosen();

}  // namespace code_pages
