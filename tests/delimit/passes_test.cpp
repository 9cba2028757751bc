#include "delimit/passes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "delimit/notation.h"
#include "every_scan_version.h"
#include "plain_passes.h"
#include "platform/target.h"
#include "temp_folder.h"

namespace {

constexpr size_t BLOCK = platform::FILE_BLOCK_SIZE;

class Passes : public ::testing::Test {
 protected:
  TempFolder folder;
  std::string in = folder.path("in");
  std::string out = folder.path("out");
  std::string table_name = folder.path("table");

  std::string delimit(const std::string& input, const std::string& first,
                      const std::string& second, const CharTable& table) {
    write_file(in, input);
    EXPECT_EQ(delimit_pass(in.c_str(), out.c_str(), first.c_str(), second.c_str(), table),
              RESULT_SUCCESS);
    return read_file(out);
  }
  std::string undelimit(const std::string& input, const std::string& first,
                        const std::string& second) {
    write_file(in, input);
    EXPECT_EQ(undelimit_pass(in.c_str(), out.c_str(), first.c_str(), second.c_str()),
              RESULT_SUCCESS);
    return read_file(out);
  }
};

std::string repeated(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; i++) text += piece;
  return text;
}

std::string high_bytes() {
  std::string bytes;
  for (int byte = 128; byte < 256; byte++) bytes += static_cast<char>(byte);
  return bytes;
}

// Alternating runs of bytes 1 to 127 and 128 to 255, with a rare NUL, `size` bytes in all.
std::string two_language_runs(std::mt19937& random, size_t size) {
  std::string text;
  bool high = false;
  while (text.size() < size) {
    size_t run = 1 + random() % 40;
    for (size_t i = 0; i < run && text.size() < size; i++) {
      unsigned value = high ? 128 + random() % 128 : 1 + random() % 127;
      if (random() % 500 == 0) value = 0;
      text += static_cast<char>(value);
    }
    high = !high;
  }
  return text;
}

CharTable table_of(const std::string& listed) {
  CharTable table;
  std::memset(&table, 0, sizeof table);
  for (unsigned char byte : listed) table.entry[byte] = 1;
  return table;
}

// The same bytes; where not, the sizes and the first byte that differs with a few after it.
// (GoogleTest's own report of two strings this long is a diff of their lines, which for a
// wrong pass over random text with line ends takes gigabytes.)
::testing::AssertionResult same_bytes(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  size_t at = static_cast<size_t>(std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end()).first -
                                  actual.begin());
  return ::testing::AssertionFailure() << actual.size() << " bytes where " << expected.size()
                                       << " were expected, first different at byte " << at << ": "
                                       << ::testing::PrintToString(actual.substr(at, 16)) << " instead of "
                                       << ::testing::PrintToString(expected.substr(at, 16));
}

// The plain rules (plain_passes.h) over a CharTable.
std::string reference_delimit(const std::string& input, const std::string& first,
                              const std::string& second, const CharTable& table) {
  bool listed[256];
  for (int byte = 0; byte < 256; byte++) listed[byte] = table.entry[byte] == 1;
  return reference::delimit(input, first, second, listed);
}

}  // namespace

// ---- The table file ----

TEST_F(Passes, TableFileRules) {
  struct Case {
    const char* name;
    std::string file;
    std::string listed;
  };
  const Case cases[] = {
      {"empty file", "", ""},
      {"one blank lists the blank", " \n", " "},
      {"escapes", "\\13\n\\26\n\\10\n\\142\n\\92\n\\\\\n", "\r\x1a\n\x8e\\"},
      {"empty lines anywhere", "\na\n\n\nb\n", "ab"},
      {"last line without LF", "a\nb", "ab"},
      {"CR LF same as LF, lone CR ignored", "a\r\nb\r\r\n\rc", "abc"},
      {"Ctrl-Z ends the file, later lines ignored", "a\nb\x1a\nbad line\n", "ab"},
      {"repeats are accepted", "a\na\na\n", "a"},
      {"escapes naming nothing are empty lines", "\\0\n\\000\n\\\nz\n", "z"},
      {"a NUL ends the line's text", std::string("q\0zz\n", 5) + "r\n", "qr"},
      {"79 characters then an empty piece", repeated("\\0", 39) + "z\n", "z"},
      {"bytes above 127", "\xe4\n\\255\n", "\xe4\xff"},
  };
  for (const Case& c : cases) {
    write_file(table_name, c.file);
    CharTable table;
    std::memset(&table, 0xAB, sizeof table);  // must be cleared first
    TableFault fault;
    ASSERT_EQ(read_char_table(table_name.c_str(), table, fault), RESULT_SUCCESS) << c.name;
    std::string listed;
    for (int byte = 0; byte < 256; byte++) {
      EXPECT_TRUE(table.entry[byte] == 0 || table.entry[byte] == 1) << c.name;
      if (table.entry[byte] == 1) listed += static_cast<char>(byte);
    }
    std::string expected = c.listed;
    std::sort(expected.begin(), expected.end(),
              [](char a, char b) { return (unsigned char)a < (unsigned char)b; });
    EXPECT_EQ(listed, expected) << c.name;
  }
}

TEST_F(Passes, TableLineRefusedWithItsNumberAndDecodedText) {
  struct Case {
    const char* name;
    std::string file;
    int32_t line;
    std::string text;
  };
  const Case cases[] = {
      {"first line", "ab\n", 0, "ab"},
      {"third line after two", "a\n\nx \nz\n", 2, "x "},
      {"escapes shown decoded", "a\n\\65\\66\n", 1, "AB"},
      {"CR LF lines count alike", "a\r\n\r\nb\r\nbad\r\n", 3, "bad"},
      // 80 plain characters: the first piece of 79 is refused.
      {"long line, first piece", std::string(80, 'k') + "\n", 0, std::string(79, 'k')},
      // 79 escapes naming nothing, then the rest of the text line as a second piece.
      {"long line, second piece", repeated("\\0", 39) + "\\bc\n", 1, "bc"},
      {"a line of 79 counts twice", repeated("\\0", 39) + "z\nbad\n", 2, "bad"},
      {"lines after the bad one are not read", "zz\n\x1a", 0, "zz"},
  };
  for (const Case& c : cases) {
    write_file(table_name, c.file);
    CharTable table;
    TableFault fault;
    ASSERT_EQ(read_char_table(table_name.c_str(), table, fault), RESULT_TABLE_LINE) << c.name;
    EXPECT_EQ(fault.line, c.line) << c.name;
    EXPECT_EQ(std::string(fault.text), c.text) << c.name;
  }
}

TEST_F(Passes, TableThatCannotBeOpened) {
  CharTable table;
  table.entry[7] = 9;
  TableFault fault;
  EXPECT_EQ(read_char_table(folder.path("missing").c_str(), table, fault), RESULT_NO_TABLE);
  EXPECT_EQ(read_char_table(folder.root().c_str(), table, fault), RESULT_NO_TABLE);
  EXPECT_EQ(table.entry[7], 9);  // not touched
}

// ---- The passes' worked examples ----

TEST_F(Passes, DelimitExamples) {
  struct Case {
    std::string input, first, second, listed, expected;
  };
  const Case cases[] = {
      {"abxxc", "<", ">", "x", "<ab>xx<c"},
      {"", "<", ">", "x", ""},
      {"abc", "<", ">", "x", "<abc"},
      {"xxx", "<", ">", "x", ">xxx"},
      {"axa", "", "[]", "x", "a[]xa"},             // an empty delimiter still sets the class
      {"axa", "==", "==", "x", "==a==x==a"},       // equal delimiters
      {std::string("\x1a\r\xff\0\n", 5), "<", ">", "\xff",
       std::string("<\x1a\r>\xff<\0\n", 8)},
  };
  with_every_scan_version([&] {
    for (const Case& c : cases)
      EXPECT_EQ(delimit(c.input, c.first, c.second, table_of(c.listed)), c.expected) << c.input;
  });
}

TEST_F(Passes, UndelimitExamples) {
  struct Case {
    std::string input, first, second, expected;
  };
  const Case cases[] = {
      {"<ab>xx<c", "<", ">", "abxxc"},
      {"", "<", ">", ""},
      {"aaab", "aab", "z", "aaab"},               // no stepping back
      {"ac", "ab", "a", "ac"},                    // the first is asked first
      {"xa", "ab", "a", "xa"},
      {"a<<>><b", "<<", ">>", "a<b"},
      {"tail<", "<<", ">>", "tail<"},             // an unfinished delimiter is kept
      {"<<>><<>>x", "<<", ">>", "x"},             // a run of delimiters goes whole
      {std::string("a\0b\0", 4), "", "", "ab"},   // empty delimiters: NULs dropped only
      {std::string("<\0<x", 4), "<<", ">>", "x"}, // a NUL inside a delimiter is skipped
      {"\x1a\r\xff", "\xff", "", "\x1a\r"},
      {"ABab", "ab", "cd", "AB"},                 // by value
  };
  with_every_scan_version([&] {
    for (const Case& c : cases)
      EXPECT_EQ(undelimit(c.input, c.first, c.second), c.expected) << c.input;
  });
}

TEST_F(Passes, FilesThatCannotBeOpened) {
  CharTable table = table_of("x");
  write_file(in, "data");
  write_file(out, "old output");
  std::string missing = folder.path("missing");
  std::string folder_name = folder.root();
  EXPECT_EQ(delimit_pass(missing.c_str(), out.c_str(), "<", ">", table), RESULT_INPUT);
  EXPECT_EQ(undelimit_pass(missing.c_str(), out.c_str(), "<", ">"), RESULT_INPUT);
  EXPECT_EQ(undelimit_pass(folder_name.c_str(), out.c_str(), "<", ">"), RESULT_INPUT);
  EXPECT_EQ(read_file(out), "old output");
  EXPECT_EQ(delimit_pass(in.c_str(), folder_name.c_str(), "<", ">", table), RESULT_OUTPUT);
  std::string nowhere = folder.path("no/such/out");
  EXPECT_EQ(undelimit_pass(in.c_str(), nowhere.c_str(), "<", ">"), RESULT_OUTPUT);
  // The same file under another spelling is refused before it is emptied.
  std::string other_spelling = folder.root() + "/./in";
  EXPECT_EQ(delimit_pass(in.c_str(), other_spelling.c_str(), "<", ">", table), RESULT_OUTPUT);
  EXPECT_EQ(undelimit_pass(in.c_str(), in.c_str(), "<", ">"), RESULT_OUTPUT);
  EXPECT_EQ(read_file(in), "data");
}

// ---- The fast passes against the plain versions ----

const std::pair<std::string, std::string> RANDOM_CASE_DELIMITERS[] = {
    {"aab", "b"},  {"abab", "ba"}, {"a", "a"},   {"", ""},     {"ab", "a"},
    {"a", "ab"},   {"", "b"},      {"aa", ""},   {"\xff", "\x01\xff"},
    {"\x1b(", "\x1b)"}, {"\x80", "\x01"}, {"\x1e", "\x1f"},
    {std::string(99, 'a'), std::string(98, 'a') + "b"},
    // Two bytes each, found as pairs: doubled and crossed, their first bytes common.
    {"aa", "bb"}, {"ab", "ba"},
};
// The bytes from `low` to `high`.
std::string byte_range(int low, int high) {
  std::string bytes;
  for (int byte = low; byte <= high; byte++) bytes += static_cast<char>(byte);
  return bytes;
}

// Tables for runs of low and high bytes, one for each vector form of the classes: the high
// bit, a few ranges (a code page's letters at 128-175 and 224-241), more ranges than the
// few, and every third byte (a look-up of each byte).
const std::string RUN_TABLES[] = {
    high_bytes(),
    high_bytes() + "q",
    byte_range(128, 175) + byte_range(224, 241),
    byte_range(128, 143) + byte_range(160, 175) + "abcdeqx" + byte_range('0', '9') + "\x7f",
    [] {
      std::string bytes;
      for (int byte = 1; byte < 256; byte += 3) bytes += static_cast<char>(byte);
      return bytes;
    }(),
};
// 0 to 2: few byte values; then runs of low and high bytes with each of RUN_TABLES.
constexpr int RANDOM_CASE_KINDS = 3 + static_cast<int>(std::size(RUN_TABLES));

// One case a delimiter pair and kind of input, each with random inputs of its own, so that
// a parallel test run spreads them.
class RandomPasses : public Passes, public ::testing::WithParamInterface<std::tuple<size_t, int>> {};

TEST_P(RandomPasses, MatchPlainVersions) {
  const auto [pair, round] = GetParam();
  std::mt19937 random(20261222 + static_cast<unsigned>(pair * RANDOM_CASE_KINDS + round));
  // Named references, not a structured binding: clang 14 lets no lambda capture one.
  const std::string& first = RANDOM_CASE_DELIMITERS[pair].first;
  const std::string& second = RANDOM_CASE_DELIMITERS[pair].second;
  const std::vector<size_t> sizes = {0, 1, 2, BLOCK - 1, BLOCK, BLOCK + 1, 3 * BLOCK + 7};
  const std::string alphabet("ab\xff\x01\0c\x1e\x1f\n", 9);
  for (size_t size : sizes) {
    std::string input(size, 'a');
    CharTable table;
    if (round < 3) {
      // Few byte values: delimiters and partial matches everywhere.
      for (char& byte : input) byte = alphabet[random() % (round == 0 ? 2 : alphabet.size())];
      table = table_of(round == 2 ? std::string("b\xff") : std::string("a"));
    } else {
      // Runs of 1 to 40 low and high bytes, which the vector and word-at-a-time copies take.
      input = two_language_runs(random, size);
      table = table_of(RUN_TABLES[round - 3]);
    }
    SCOPED_TRACE("delimiters '" + first + "' '" + second + "', size " + std::to_string(size));
    std::string delimited = reference_delimit(input, first, second, table);
    with_every_scan_version([&] {
      EXPECT_TRUE(same_bytes(delimit(input, first, second, table), delimited));
      EXPECT_TRUE(same_bytes(undelimit(input, first, second), reference::undelimit(input, first, second)));
      // A delimited file, whose delimiters arrive at every block offset.
      EXPECT_TRUE(same_bytes(undelimit(delimited, first, second), reference::undelimit(delimited, first, second)));
    });
  }
}

INSTANTIATE_TEST_SUITE_P(EachDelimiterPairAndInput, RandomPasses,
                         ::testing::Combine(::testing::Range<size_t>(0, std::size(RANDOM_CASE_DELIMITERS)),
                                            ::testing::Range(0, RANDOM_CASE_KINDS)),
                         [](const auto& info) {
                           return "pair" + std::to_string(std::get<0>(info.param)) + "_input" +
                                  std::to_string(std::get<1>(info.param));
                         });

TEST_F(Passes, DelimiterAcrossTheBlockBoundary) {
  const std::string first = "<{[", second = "]}>";
  with_every_scan_version([&] {
    for (size_t start = BLOCK - 3; start <= BLOCK + 1; start++) {
      std::string input(start, 'x');
      input += first + "mid" + second + "<{";  // ends inside a delimiter, too
      std::string expected = std::string(start, 'x') + "mid<{";
      EXPECT_EQ(undelimit(input, first, second), expected) << start;
      EXPECT_EQ(reference::undelimit(input, first, second), expected) << start;
    }
  });
}

TEST_F(Passes, DelimitOutputGrowsBeyondTheBlock) {
  // Every byte changes class and brings 99 delimiter bytes: the output is 100 times the input.
  std::string input;
  for (size_t i = 0; i < BLOCK / 2 + 3; i++) input += (i % 2) ? 'x' : 'y';
  const std::string first(99, '0'), second(99, '1');
  CharTable table = table_of("x");
  with_every_scan_version([&] {
    std::string output = delimit(input, first, second, table);
    EXPECT_EQ(output.size(), input.size() * 100);
    EXPECT_TRUE(same_bytes(output, reference_delimit(input, first, second, table)));
  });
}
