#include "code_pages.h"

#include <cstdlib>
#include <cstring>

#include "code_page_437.h"
#include "code_page_tables.h"
#include "platform/host/shown_name.h"

namespace code_pages {

const CodePage PAGES[] = {
    {437, nullptr},   {850, UPPER_850}, {852, UPPER_852}, {855, UPPER_855}, {857, UPPER_857},
    {860, UPPER_860}, {861, UPPER_861}, {862, UPPER_862}, {863, UPPER_863}, {864, UPPER_864},
    {865, UPPER_865}, {866, UPPER_866}, {869, UPPER_869},
};
const int PAGE_COUNT = sizeof PAGES / sizeof PAGES[0];

namespace {

constexpr char32_t UNDEFINED = 0;
constexpr char32_t REPLACEMENT = 0xFFFD;

// Characters that a terminal draws in no cell of their own, with the glyph shown instead:
// a cell that takes no room would move the rest of its row.
struct Shown {
  char32_t character, glyph;
};
constexpr Shown VISIBLE_FORMS[] = {
    {0x00AD, 0x2010},  // soft hyphen: a hyphen
    {0x0651, 0xFE7C},  // Arabic shadda, a combining mark: its isolated form
};

const CodePage* page_chosen = &PAGES[0];

char32_t visible(char32_t character) {
  if (character == UNDEFINED) return REPLACEMENT;
  for (const Shown& shown : VISIBLE_FORMS) {
    if (shown.character == character) return shown.glyph;
  }
  return character;
}

// The page's character for a glyph it shows in place of one.
char32_t character_shown_as(char32_t glyph) {
  for (const Shown& shown : VISIBLE_FORMS) {
    if (shown.glyph == glyph) return shown.character;
  }
  return glyph;
}

std::string page_list() {
  std::string list = std::to_string(PAGES[0].number) + " (the default)";
  for (int index = 1; index < PAGE_COUNT; index++) {
    list += index + 1 == PAGE_COUNT ? " and " : ", ";
    list += std::to_string(PAGES[index].number);
  }
  return list;
}

}  // namespace

const CodePage* find(const char* number) {
  for (const CodePage& page : PAGES) {
    if (std::strcmp(std::to_string(page.number).c_str(), number) == 0) return &page;
  }
  return nullptr;
}

char32_t glyph(const CodePage& page, uint8_t byte) {
  if (byte < 0x80 || page.upper == nullptr) return code_page_437::glyph(byte);
  return visible(page.upper[byte - 0x80]);
}

int byte_of(const CodePage& page, char32_t code_point) {
  if (page.upper == nullptr) return code_page_437::byte_of(code_point);
  if (code_point < 0x80) return static_cast<int>(code_point);
  char32_t character = character_shown_as(code_point);
  for (int byte = 0x80; byte < 0x100; byte++) {
    if (page.upper[byte - 0x80] == character) return byte;
  }
  int low = code_page_437::byte_of(code_point);
  return low < 0x80 ? low : -1;
}

bool choose_from_environment(std::string& failure) {
  // Empty as unset: `VORNEK_CODEPAGE= vornek FILE` is how a shell clears a setting for one run.
  const char* value = std::getenv(ENVIRONMENT_VARIABLE);
  const CodePage* page = value == nullptr || value[0] == 0 ? &PAGES[0] : find(value);
  if (page != nullptr) {
    page_chosen = page;
    return true;
  }
  char shown[24];
  size_t length = platform::copy_shown_name(shown, value, sizeof shown);
  failure = std::string(ENVIRONMENT_VARIABLE) + "=" + shown + (value[length] != 0 ? "..." : "") +
            " is not a code page it can show; it takes " + page_list();
  return false;
}

const CodePage& chosen() { return *page_chosen; }

}  // namespace code_pages
