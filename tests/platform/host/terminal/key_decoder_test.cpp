// The terminal key decoder: what xterm, tmux and screen, the Linux console and rxvt send
// for each key, and the PC key pair that must come out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "code_page_437.h"
#include "key_decoder.h"

namespace {

using Keys = std::vector<uint16_t>;  // each pair as the BIOS gives it in AX: scan, character

struct DecodeCase {
  const char* terminal;
  std::string bytes;
  Keys keys;  // the pairs of the first key decoded
  size_t consumed;
};

constexpr key_decoder::Options USUAL = {false, true, nullptr};

uint16_t pair_word(const emulated_pc::KeyPair& key) {
  return static_cast<uint16_t>(key.scan << 8 | key.character);
}

key_decoder::Result decode(const std::string& bytes, bool final, const key_decoder::Options& options = USUAL) {
  return key_decoder::decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), final, options);
}

Keys keys_of(const key_decoder::Result& result) {
  Keys keys;
  for (int index = 0; index < result.count; index++) keys.push_back(pair_word(result.keys[index]));
  return keys;
}

const DecodeCase CASES[] = {
    // Cursor keys, plain and with Ctrl or Alt (xterm's ESC [ 1 ; m x, also tmux's).
    {"xterm", "\x1b[A", {0x4800}, 3},
    {"xterm keypad on", "\x1bOB", {0x5000}, 3},
    {"xterm", "\x1b[D", {0x4B00}, 3},
    {"xterm", "\x1b[C", {0x4D00}, 3},
    {"xterm", "\x1b[1;5D", {0x7300}, 6},
    {"xterm", "\x1b[1;5C", {0x7400}, 6},
    {"xterm", "\x1b[1;5H", {0x7700}, 6},
    {"xterm", "\x1b[1;5F", {0x7500}, 6},
    {"xterm", "\x1b[1;3A", {0x9800}, 6},
    {"xterm", "\x1b[1;2A", {0x4800}, 6},
    {"xterm", "\x1b[H", {0x4700}, 3},
    {"xterm", "\x1b[F", {0x4F00}, 3},
    {"xterm keypad on", "\x1bOH", {0x4700}, 3},
    {"xterm", "\x1b[5;5~", {0x8400}, 6},
    {"xterm", "\x1b[6;5~", {0x7600}, 6},
    {"xterm", "\x1b[2~", {0x5200}, 4},
    {"xterm", "\x1b[3~", {0x5300}, 4},
    {"xterm", "\x1b[Z", {0x0F00}, 3},
    // Function keys with Shift, Ctrl and Alt.
    {"xterm", "\x1bOP", {0x3B00}, 3},
    {"xterm", "\x1bOS", {0x3E00}, 3},
    {"xterm", "\x1b[1;2P", {0x5400}, 6},
    {"xterm", "\x1b[1;5Q", {0x5F00}, 6},
    {"xterm", "\x1b[1;3R", {0x6A00}, 6},
    {"xterm", "\x1b[15~", {0x3F00}, 5},
    {"xterm", "\x1b[17~", {0x4000}, 5},
    {"xterm", "\x1b[21~", {0x4400}, 5},
    {"xterm", "\x1b[15;2~", {0x5800}, 7},
    {"xterm", "\x1b[21;5~", {0x6700}, 7},
    {"xterm", "\x1b[21;3~", {0x7100}, 7},
    {"xterm", "\x1b[23~", {0x8500}, 5},
    // tmux and screen spell Home and End with numbers.
    {"tmux", "\x1b[1~", {0x4700}, 4},
    {"tmux", "\x1b[4~", {0x4F00}, 4},
    {"tmux", "\x1b[5~", {0x4900}, 4},
    {"tmux", "\x1b[6~", {0x5100}, 4},
    // The Linux console: F1..F5 as ESC [ [ x, Shift+F3..F10 as F13..F20.
    {"linux", "\x1b[[A", {0x3B00}, 4},
    {"linux", "\x1b[[E", {0x3F00}, 4},
    {"linux", "\x1b[25~", {0x5600}, 5},
    {"linux", "\x1b[34~", {0x5D00}, 5},
    // rxvt: its own Home, End, F1 and modifier finals.
    {"rxvt", "\x1b[7~", {0x4700}, 4},
    {"rxvt", "\x1b[8~", {0x4F00}, 4},
    {"rxvt", "\x1b[11~", {0x3B00}, 5},
    {"rxvt", "\x1b[5^", {0x8400}, 4},
    {"rxvt", "\x1b[8^", {0x7500}, 4},
    {"rxvt", "\x1b[12$", {0x5500}, 5},
    {"rxvt", "\x1bOd", {0x7300}, 3},
    {"rxvt", "\x1bOc", {0x7400}, 3},
    // Single bytes: the dedicated keys and their Ctrl twins.
    {"any", "\x7f", {0x0E08}, 1},
    {"any", "\x08", {0x2308}, 1},
    {"any", "\r", {0x1C0D}, 1},
    {"any", "\n", {0x240A}, 1},
    {"any", "\t", {0x0F09}, 1},
    {"any", "\x19", {0x1519}, 1},
    {"any", "\x03", {0x2E03}, 1},
    {"any", std::string("\0", 1), {0x0300}, 1},
    {"any", "a", {0x1E61}, 1},
    {"any", "A", {0x1E41}, 1},
    {"any", " ", {0x3920}, 1},
    {"keypad on", "\x1bOM", {0x1C0D}, 3},
    {"keypad on", "\x1bOq", {0x4F31}, 3},
    // Alt with a letter or digit is ESC and the character; other characters stay two keys.
    {"any", "\x1bs", {0x1F00}, 2},
    {"any", "\x1bS", {0x1F00}, 2},
    {"any", "\x1bx", {0x2D00}, 2},
    {"any", "\x1b" "1", {0x7800}, 2},
    {"any", "\x1b=", {0x8300}, 2},
    {"any", "\x1b;", {0x011B, 0x273B}, 2},
    // Alt with a key that has a sequence: ESC before the whole sequence (rxvt, tmux inside
    // some terminals); other keys after a second ESC leave the first a lone Esc.
    {"rxvt", "\x1b\x1b[11~", {0x6800}, 6},
    {"rxvt", "\x1b\x1b[21~", {0x7100}, 6},
    {"tmux in rxvt", "\x1b\x1bOP", {0x6800}, 4},
    {"tmux in rxvt", "\x1b\x1bOS", {0x6B00}, 4},
    {"rxvt", "\x1b\x1b[A", {0x9800}, 4},
    {"rxvt", "\x1b\x1b[3~", {0xA300}, 5},
    {"rxvt", "\x1b\x1b[5^", {0x8400}, 5},
    {"any", "\x1b\x1bOq", {0x011B}, 1},
    {"any", "\x1b\x1bx", {0x011B}, 1},
    {"any", "\x1b\x1b[99~", {0x011B}, 1},
    // st's Delete is ESC [ P; with a modifier parameter the final P is F1.
    {"st", "\x1b[P", {0x5300}, 3},
    {"st", "\x1b[1P", {0x3B00}, 4},
    {"any", "\x1b\r", {0x011B}, 1},
    // UTF-8 characters arrive as their code page byte, as if typed with Alt on the keypad.
    {"utf-8", "\xc3\xa9", {0x0082}, 2},
    // xterm's default Alt+A (eightBitInput) is the same bytes as a typed U+00E1: the character.
    {"xterm utf-8", "\xc3\xa1", {0x00A0}, 2},
    {"utf-8", "\xe2\x95\xa3", {0x00B9}, 3},
    {"utf-8", "\xe2\x98\xba", {0x0001}, 3},
    {"utf-8", "\xe4\xb8\xad", {}, 3},
    {"utf-8", "\xff", {}, 1},
    // Sequences that are no key are dropped whole; what follows is left for the next call.
    {"any", "\x1b[99~", {}, 5},
    {"any", "\x1b[?1;2c", {}, 7},
    {"any", "\x1b[Ax", {0x4800}, 3},
};

TEST(KeyDecoder, TerminalSequencesGiveThePcKeys) {
  for (const DecodeCase& entry : CASES) {
    SCOPED_TRACE(std::string(entry.terminal) + " bytes of length " + std::to_string(entry.bytes.size()));
    key_decoder::Result result = decode(entry.bytes, false);
    EXPECT_EQ(keys_of(result), entry.keys);
    EXPECT_EQ(result.consumed, entry.consumed);
  }
}

// Prefixes of a sequence wait for more bytes; once the wait is over a lone ESC is Esc.
TEST(KeyDecoder, PrefixesWaitUntilTheEscapeWaitIsOver) {
  const char* prefixes[] = {"\x1b", "\x1b[", "\x1b[1;5", "\x1bO", "\x1b[[", "\xe2\x82", "\x1b\x1b", "\x1b\x1b[1"};
  for (const char* prefix : prefixes) {
    EXPECT_EQ(decode(prefix, false).consumed, 0u) << prefix + 1;
  }
  EXPECT_EQ(keys_of(decode("\x1b", true)), Keys{0x011B});
  key_decoder::Result partial = decode("\x1b[1;5", true);
  EXPECT_EQ(keys_of(partial), Keys{0x011B});
  EXPECT_EQ(partial.consumed, 1u);
  EXPECT_EQ(keys_of(decode("\x1bO", true)), Keys{0x1800});  // Alt+O
  EXPECT_EQ(keys_of(decode("\x1b\x1b", true)), (Keys{0x011B, 0x011B}));  // Esc twice costs one wait
  key_decoder::Result escapes = decode("\x1b\x1b[1", true);
  EXPECT_EQ(keys_of(escapes), Keys{0x011B});
  EXPECT_EQ(escapes.consumed, 1u);
  key_decoder::Result cut = decode("\xe2\x82", true);
  EXPECT_EQ(cut.count, 0);
  EXPECT_GT(cut.consumed, 0u);
}

TEST(KeyDecoder, BackspaceFollowsTheTerminalsDescription) {
  const key_decoder::Options ctrl_h = {true, true, nullptr};
  EXPECT_EQ(keys_of(decode("\x08", false, ctrl_h)), Keys{0x0E08});
  EXPECT_EQ(keys_of(decode("\x7f", false, ctrl_h)), Keys{0x0E08});
  EXPECT_EQ(keys_of(decode("\x08", false, USUAL)), Keys{0x2308});
}

// 08h is Backspace when either the description's Backspace string or the erase character
// names it: a terminal whose key sends 08h with a description that names 7Fh (and its erase
// character ^H) must delete, not store a control byte.
TEST(KeyDecoder, EitherTheDescriptionOrTheEraseCharacterMakes08hBackspace) {
  struct Case {
    uint8_t erase;
    const char* described;
    bool ctrl_h;
  };
  const Case cases[] = {{0x7F, "\x7f", false}, {0x08, "\b", true},   {0x08, "\x7f", true},
                        {0x7F, "\b", true},    {0x08, nullptr, true}, {0x7F, nullptr, false},
                        {0x08, "", true},       {0x7F, "\x1b[3~", false}, {0x7F, "\b\b", false}};
  for (const Case& entry : cases) {
    EXPECT_EQ(key_decoder::backspace_sends_ctrl_h(entry.erase, entry.described), entry.ctrl_h)
        << "erase " << int(entry.erase) << ", described " << (entry.described ? entry.described : "none");
  }
}

// A typed character is the chosen page's byte; one the page lacks is no key, as in 437.
TEST(KeyDecoder, TypedCharactersAreTheChosenPagesBytes) {
  const key_decoder::Options cyrillic = {false, true, code_pages::find("866")};
  EXPECT_EQ(keys_of(decode("\xd0\xbc", false, cyrillic)), Keys{0x00AC});
  EXPECT_EQ(keys_of(decode("\xc3\xa9", false, cyrillic)), Keys{});
  EXPECT_EQ(decode("\xc3\xa9", false, cyrillic).consumed, 2u);
  const key_decoder::Options western = {false, true, code_pages::find("850")};
  EXPECT_EQ(keys_of(decode("\xc3\x98", false, western)), Keys{0x009D});
  EXPECT_EQ(keys_of(decode("\xe2\x98\xba", false, western)), Keys{0x0001});
}

TEST(KeyDecoder, WithoutUtf8HighBytesAreCharacters) {
  const key_decoder::Options bytes = {false, false, nullptr};
  EXPECT_EQ(keys_of(decode("\xe9", false, bytes)), Keys{0x00E9});
}

// A burst as a terminal delivers it, decoded key after key as the front end does.
TEST(KeyDecoder, AStreamDecodesKeyAfterKey) {
  std::string stream = "\x1b[1;5D\x1bsab\x7f\x1b[5;5~\r\x1b";
  Keys keys;
  size_t position = 0;
  while (position < stream.size()) {
    key_decoder::Result result = decode(stream.substr(position), true);
    ASSERT_GT(result.consumed, 0u);
    Keys some = keys_of(result);
    keys.insert(keys.end(), some.begin(), some.end());
    position += result.consumed;
  }
  EXPECT_EQ(keys, (Keys{0x7300, 0x1F00, 0x1E61, 0x3062, 0x0E08, 0x8400, 0x1C0D, 0x011B}));
}

TEST(CodePage437, EveryByteHasOneGlyphAndTypedGlyphsMapBack) {
  EXPECT_EQ(code_page_437::glyph(0x01), U'\u263A');
  EXPECT_EQ(code_page_437::glyph(0x7F), U'\u2302');
  EXPECT_EQ(code_page_437::glyph(0xC4), U'\u2500');
  EXPECT_EQ(code_page_437::glyph('A'), U'A');
  EXPECT_EQ(code_page_437::glyph(0), U' ');
  for (int byte = 1; byte < 256; byte++) {
    char32_t glyph = code_page_437::glyph(static_cast<uint8_t>(byte));
    EXPECT_FALSE(glyph < 0x20 || (glyph >= 0x7F && glyph < 0xA0)) << "control code for byte " << byte;
    EXPECT_EQ(code_page_437::byte_of(glyph), byte) << "byte " << byte;
  }
  EXPECT_EQ(code_page_437::byte_of(U'\u4E2D'), -1);
}

}  // namespace
