// The code pages the host draws and types in: the tables against the C library's converter,
// one cell for every glyph, typed characters back to their bytes, and the choice by
// VORNEK_CODEPAGE.
#include "code_pages.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <clocale>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "code_page_437.h"

namespace code_pages {
// A failing case names its page, not the record's bytes.
void PrintTo(const CodePage& page, std::ostream* out) { *out << "code page " << page.number; }
}  // namespace code_pages

namespace {

using code_pages::CodePage;

const CodePage& page(int number) {
  const CodePage* found = code_pages::find(std::to_string(number).c_str());
  if (found == nullptr) ADD_FAILURE() << "no code page " << number;
  return found != nullptr ? *found : code_pages::PAGES[0];
}

// What the table says byte 80h..FFh means (0: undefined), before any glyph stands in for it.
char32_t character_of(const CodePage& page, uint8_t byte) {
  return page.upper != nullptr ? page.upper[byte - 0x80] : code_page_437::glyph(byte);
}

class CodePageTable : public testing::TestWithParam<CodePage> {};

// The converter's CPnnn tables are the C library's own copies of the published ones, kept
// apart from ours: a byte mistyped in either shows.
TEST_P(CodePageTable, MatchesTheCLibrarysConverter) {
  const CodePage& tested = GetParam();
  std::string name = "CP" + std::to_string(tested.number);
  iconv_t converter = iconv_open("UTF-32LE", name.c_str());
  if (converter == reinterpret_cast<iconv_t>(-1)) {
    GTEST_SKIP() << "the C library has no converter for " << name << " (its gconv modules are not installed)";
  }
  for (int byte = 0x80; byte < 0x100; byte++) {
    char in[1] = {static_cast<char>(byte)};
    unsigned char out[8] = {};
    char* from = in;
    char* to = reinterpret_cast<char*>(out);
    size_t in_left = 1, out_left = sizeof out;
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    size_t converted = iconv(converter, &from, &in_left, &to, &out_left);
    char32_t expected = 0;  // what the converter refuses, the page leaves undefined
    if (converted != static_cast<size_t>(-1) && sizeof out - out_left == 4) {
      expected = static_cast<char32_t>(out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24);
    }
    EXPECT_EQ(static_cast<uint32_t>(character_of(tested, static_cast<uint8_t>(byte))), static_cast<uint32_t>(expected))
        << name << " byte " << std::hex << byte;
  }
  iconv_close(converter);
}

// In a UTF-8 terminal every byte fills exactly one cell, or the rest of its row would move;
// and every glyph shown, typed back (pasted from the screen), gives its byte again.
TEST_P(CodePageTable, EveryByteShowsInOneCellAndItsGlyphTypesItBack) {
  const CodePage& tested = GetParam();
  const char* old_locale = std::setlocale(LC_CTYPE, nullptr);
  std::string saved = old_locale != nullptr ? old_locale : "C";
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  for (int byte = 1; byte < 0x100; byte++) {
    char32_t glyph = code_pages::glyph(tested, static_cast<uint8_t>(byte));
    EXPECT_EQ(wcwidth(static_cast<wchar_t>(glyph)), 1) << tested.number << " byte " << std::hex << byte;
    int typed = code_pages::byte_of(tested, glyph);
    if (byte >= 0x80 && character_of(tested, static_cast<uint8_t>(byte)) != 0) {
      EXPECT_EQ(typed, byte) << tested.number << " byte " << std::hex << byte;
    } else if (byte < 0x80) {
      // A PC glyph the page also has as a letter of its own (850's F4h is 14h's pilcrow)
      // types as the page's letter.
      bool same_glyph = typed >= 0 && code_pages::glyph(tested, static_cast<uint8_t>(typed)) == glyph;
      EXPECT_TRUE(typed == byte || (typed >= 0x80 && same_glyph)) << tested.number << " byte " << std::hex << byte;
    }
  }
  std::setlocale(LC_CTYPE, saved.c_str());
}

INSTANTIATE_TEST_SUITE_P(EveryPage, CodePageTable,
                         testing::ValuesIn(code_pages::PAGES, code_pages::PAGES + code_pages::PAGE_COUNT),
                         [](const testing::TestParamInfo<CodePage>& info) {
                           return std::to_string(info.param.number);
                         });

struct GlyphCase {
  int page;
  uint8_t byte;
  char32_t glyph;
};

TEST(CodePages, BytesShowTheirPagesGlyphs) {
  const GlyphCase cases[] = {
      {866, 0x8F, U'П'}, {866, 0xE2, U'т'}, {850, 0xD0, U'ð'}, {437, 0xD0, U'╨'}, {862, 0x80, U'א'},
      // The PC's glyphs below 80h in every page, ASCII between: 864's table has an Arabic
      // percent sign at 25h, which would make the same ASCII text read differently.
      {866, 0x01, U'☺'}, {869, 0x7F, U'⌂'}, {864, 0x25, U'%'}, {852, 0x00, U' '},
      // Undefined bytes show the replacement glyph; a soft hyphen and 864's combining shadda,
      // which take no cell, a visible form of themselves.
      {869, 0x80, U'\uFFFD'}, {857, 0xD5, U'\uFFFD'}, {864, 0xFF, U'\uFFFD'},
      {850, 0xF0, U'\u2010'}, {864, 0xA1, U'\u2010'}, {864, 0xF1, U'\uFE7C'},
  };
  for (const GlyphCase& c : cases) {
    EXPECT_EQ(static_cast<uint32_t>(code_pages::glyph(page(c.page), c.byte)), static_cast<uint32_t>(c.glyph))
        << c.page << " byte " << std::hex << int{c.byte};
  }
}

struct TypedCase {
  int page;
  char32_t typed;
  int byte;  // -1: the page has none
};

TEST(CodePages, TypedCharactersBecomeThePagesBytes) {
  const TypedCase cases[] = {
      {866, U'м', 0xAC}, {866, U'и', 0xA8}, {866, U'р', 0xE0}, {850, U'Ø', 0x9D}, {437, U'é', 0x82},
      {437, U'Ø', -1},   {866, U'é', -1},   {850, U'м', -1},   {869, U'\uFFFD', -1}, {850, U'\u4E2D', -1},
      // What the page means and what it shows for it are both its byte.
      {850, U'\u00AD', 0xF0}, {850, U'\u2010', 0xF0}, {864, U'\u0651', 0xF1}, {864, U'\uFE7C', 0xF1},
      // The page's letter before a PC glyph of the same character; the PC glyphs otherwise.
      {850, U'¶', 0xF4}, {437, U'¶', 0x14}, {866, U'☺', 0x01}, {866, U'⌂', 0x7F}, {866, U'α', -1},
      {862, U'a', 'a'},
  };
  for (const TypedCase& c : cases) {
    EXPECT_EQ(code_pages::byte_of(page(c.page), c.typed), c.byte) << c.page << " U+" << std::hex << uint32_t{c.typed};
  }
}

// Sets VORNEK_CODEPAGE (null: unset) for one test and puts back what was there.
class CodePageVariable {
 public:
  explicit CodePageVariable(const char* value) {
    const char* old = std::getenv(code_pages::ENVIRONMENT_VARIABLE);
    had_ = old != nullptr;
    if (had_) old_ = old;
    set(value);
  }
  ~CodePageVariable() {
    set(had_ ? old_.c_str() : nullptr);
    std::string ignored;
    code_pages::choose_from_environment(ignored);
  }
  static void set(const char* value) {
    if (value == nullptr) {
      unsetenv(code_pages::ENVIRONMENT_VARIABLE);
    } else {
      setenv(code_pages::ENVIRONMENT_VARIABLE, value, 1);
    }
  }

 private:
  bool had_ = false;
  std::string old_;
};

struct ChoiceCase {
  const char* value;
  int page;  // 0: refused
};

TEST(CodePages, TheVariableChoosesThePageOrIsRefused) {
  const std::string pages = "437 (the default), 850, 852, 855, 857, 860, 861, 862, 863, 864, 865, 866 and 869";
  const ChoiceCase cases[] = {
      {"866", 866}, {"850", 850}, {nullptr, 437}, {"", 437}, {"437", 437}, {"869", 869},
      {"8666", 0},  {"cp866", 0}, {" 866", 0},    {"866 ", 0}, {"0866", 0}, {"1252", 0},
  };
  for (const ChoiceCase& c : cases) {
    CodePageVariable variable("852");
    std::string failure;
    ASSERT_TRUE(code_pages::choose_from_environment(failure));
    CodePageVariable::set(c.value);
    bool chosen = code_pages::choose_from_environment(failure);
    std::string value = c.value != nullptr ? c.value : "(unset)";
    EXPECT_EQ(chosen, c.page != 0) << value;
    EXPECT_EQ(code_pages::chosen().number, c.page != 0 ? c.page : 852) << value;
    if (c.page == 0) {
      EXPECT_EQ(failure, "VORNEK_CODEPAGE=" + value + " is not a code page it can show; it takes " + pages);
    }
  }
}

TEST(CodePages, ARefusedValueIsShownWithoutItsControlsAndCut) {
  CodePageVariable variable("\x1b]0;title\x07 and a great deal more");
  std::string failure;
  EXPECT_FALSE(code_pages::choose_from_environment(failure));
  EXPECT_EQ(failure.substr(0, failure.find(" is not")), "VORNEK_CODEPAGE=?]0;title? and a great ...");
}

}  // namespace
