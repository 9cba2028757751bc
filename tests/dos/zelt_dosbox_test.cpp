// ZELT.EXE in DOSBox against the host zelt: every case runs on both, in folders with the
// same files, and the DOS run must leave the same files byte for byte, print the same
// console text (with CR LF line ends) and end with the same status. The console text is
// standard error on the host, whose standard output stays empty, and standard output on
// DOS. All DOS cases go into one batch file, so DOSBox starts once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "dosbox_harness.h"

namespace {

namespace fs = std::filesystem;

// One run of the program, made on both sides by BehavesLikeTheHostBuild. The cases fill it by
// position, so a new member belongs at the end, and a case that sets only the separator must still
// pass {} for the folders.
struct ZeltCase {
  std::string what;
  // The host gets these as separate arguments, DOS gets them joined into one line, so a blank
  // inside a word would split it on DOS only.
  std::vector<std::string> arguments;
  // Name to contents; upper-case 8.3 names, but the result file as the host program names it.
  std::map<std::string, std::string> files;
  // Made before the run, for cases where a path names a folder or passes through one, as in
  // SUB/../IN.TXT.
  std::vector<std::string> folders;
  std::string separator = " ";  // between the words of the DOS command line
};

const char* const TABLE = "T.TXT";

// A table listing the bytes 128 to 255 in notation and a few plain letters, CR LF lines.
std::string upper_half_table() {
  std::string table;
  for (int byte = 128; byte < 256; byte++) table += "\\" + std::to_string(byte) + "\r\n";
  return table + "Q\r\nz\r\n";
}

// With upper_half_table, the bytes from 128 up and the letters Q and z are in the table and the
// rest are not, so the text changes class even inside the word Quiet. It also holds both kinds of
// line end, a Ctrl-Z (1A) in the middle and a last line without an end.
const std::string TWO_LANGUAGES =
    "Hello \xE4\xF6\xFC world\r\nQuiet \xC0\xC1zz\x1A after\n\xFF";

// The cases hold no expected results: whatever the host program does is the expectation.
std::vector<ZeltCase> fixed_cases() {
  const std::map<std::string, std::string> usual = {{"IN.TXT", TWO_LANGUAGES},
                                                    {TABLE, upper_half_table()}};
  // Overwrites or adds files by name in a copy of `usual`, so with({{TABLE, ...}}) replaces the
  // table and keeps IN.TXT.
  auto with = [&](std::map<std::string, std::string> extra) {
    std::map<std::string, std::string> files = usual;
    for (auto& [name, bytes] : extra) files[name] = bytes;
    return files;
  };
  std::vector<ZeltCase> cases = {
      {"no arguments", {}, usual},
      {"seven arguments", {"IN.TXT", "OUT.TXT", "a", "b", TABLE, "+D", "x"}, usual},
      {"five arguments", {"IN.TXT", "OUT.TXT", "a", "b", TABLE}, usual},
      {"+d", {"IN.TXT", "OUT.TXT", "\\60", "\\62", TABLE, "+d"}, usual},
      {"+D", {"IN.TXT", "OUT.TXT", "[", "]", TABLE, "+D"}, usual},
      {"-d", {"IN.TXT", "OUT.TXT", "l", "o", TABLE, "-d"}, usual},
      {"-D", {"IN.TXT", "OUT.TXT", "Hel", "\\228", "NOTABLE", "-D"}, usual},
      {"doubled option letter", {"IN.TXT", "OUT.TXT", "a", "b", TABLE, "+DD"}, usual},
      {"option letter alone", {"IN.TXT", "OUT.TXT", "a", "b", TABLE, "D"}, usual},
      {"option sign alone", {"IN.TXT", "OUT.TXT", "a", "b", TABLE, "-"}, usual},
      {"other option letter", {"IN.TXT", "OUT.TXT", "a", "b", TABLE, "+X"}, usual},
      {"table missing", {"IN.TXT", "OUT.TXT", "a", "b", "NONE.TXT", "+D"},
       with({{"OUT.TXT", "old output"}})},
      {"table is a folder", {"IN.TXT", "OUT.TXT", "a", "b", "D", "+D"}, usual, {"D"}},
      {"table line of two bytes after CR LF lines",
       {"IN.TXT", "OUT.TXT", "a", "b", TABLE, "+D"},
       with({{TABLE, "a\r\n\\200\r\n\r\n\\\\\r\nx\\32y\r\nq\r\n"}})},
      {"table line cut at 79 bytes",
       {"IN.TXT", "OUT.TXT", "a", "b", TABLE, "+D"},
       with({{TABLE, "a\n" + std::string(79, '\\') + "bc\n"}})},
      {"table ends at Ctrl-Z; CR anywhere dropped",
       {"IN.TXT", "OUT.TXT", "{\\32L2}", "\\27A", TABLE, "+D"},
       with({{TABLE, "\\13\r\n\\26\r\n\\10\r\nl\r\r\n\xE4\r\n\\0\r\n\x1A" "two bytes\r\n"}})},
      {"input missing, output kept", {"NONE.TXT", "OUT.TXT", "a", "b", TABLE, "+D"},
       with({{"OUT.TXT", "old output"}})},
      {"input missing in un-delimit mode", {"NONE.TXT", "OUT.TXT", "a", "b", TABLE, "-D"},
       with({{"OUT.TXT", "old output"}})},
      {"input is a folder", {"D", "OUT.TXT", "a", "b", TABLE, "+D"}, usual, {"D"}},
      {"output is a folder", {"IN.TXT", "D", "a", "b", TABLE, "+D"}, usual, {"D"}},
      {"output in a missing folder", {"IN.TXT", "NODIR/OUT.TXT", "a", "b", TABLE, "-D"}, usual},
      {"output is the input", {"IN.TXT", "IN.TXT", "a", "b", TABLE, "+D"}, usual},
      {"output is the input by another path",
       {"IN.TXT", "SUB/../IN.TXT", "a", "b", TABLE, "-D"}, usual, {"SUB"}},
      {"output is the table", {"IN.TXT", "SUB/../T.TXT", "a", "b", TABLE, "+D"}, usual, {"SUB"}},
      // Short names, so that the command fits the 127 bytes of a DOS command tail.
      {"delimiter of 100 characters",
       {"I", "O", "a", std::string(100, 'd'), "T", "+D"}, {{"I", "input"}, {"T", "a"}}},
      {"delimiter of 99 characters",
       {"IN.TXT", "OUT.TXT", std::string(99, 'd'), "b", TABLE, "+D"}, usual},
      {"empty and equal delimiters", {"IN.TXT", "OUT.TXT", "\\0", "\\000", TABLE, "+D"}, usual},
      {"equal delimiters", {"IN.TXT", "OUT.TXT", "ab", "ab", TABLE, "+D"}, usual},
      {"escapes: three digits at most, low eight bits, zero ends",
       {"IN.TXT", "OUT.TXT", "\\0271\\271\\300", "\\1000a\\b\\\\\\512gone", TABLE, "+D"}, usual},
      {"un-delimit with escapes",
       {"IN.TXT", "OUT.TXT", "\\13\\10", "\\228\\246", TABLE, "-D"}, usual},
      {"success keeps an old result file", {"IN.TXT", "OUT.TXT", "a", "b", TABLE, "+D"},
       with({{"zelt.err", "  4"}})},
      {"failure replaces an old result file", {"IN.TXT", "OUT.TXT", "a", "b", TABLE, "D"},
       with({{"zelt.err", "  4"}})},
      {"tabs and runs of blanks between words", {"IN.TXT", "OUT.TXT", "a", "b", TABLE, "+D"},
       usual, {}, " \t  "},
      {"empty input", {"IN.TXT", "OUT.TXT", "a", "b", TABLE, "+D"}, with({{"IN.TXT", ""}})},
  };
  return cases;
}

// A written delimiter of random bytes: letters as they are, any byte 1 to 255 as an escape.
std::string random_delimiter(std::mt19937& random, int max_tokens) {
  // These go unquoted into a DOS batch line, so there is no blank and no <, >, | or %, which the
  // command interpreter would act on. The first twelve must stay letters, because the separator
  // after an escape is drawn from them.
  const std::string plain = "ABCXYZabcxyz019{}()!#$-_@~'.";
  std::string written;
  // Both ends are included, so a delimiter has at least one token and is never empty. Six tokens
  // take at most 29 characters: six escapes of four and five letters between them.
  int tokens = std::uniform_int_distribution<int>(1, max_tokens)(random);
  for (int i = 0; i < tokens; i++) {
    if (random() % 2 == 0) {
      written += plain[random() % plain.size()];
    } else {
      written += "\\" + std::to_string(1 + random() % 255);
      // A digit right after a short escape would join it: keep escapes apart.
      if (i + 1 < tokens) written += plain[random() % 12];
    }
  }
  return written;
}

std::string random_bytes(std::mt19937& random, size_t size) {
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random() % 256);
  return bytes;
}

// Random runs of one class or the other, so that delimit writes many delimiters.
std::string random_runs(std::mt19937& random, size_t size) {
  std::string bytes;
  while (bytes.size() < size) {
    bool high = random() % 2;
    // The inner loop also checks the total, so the last run is cut and the result has exactly
    // `size` bytes, as the sizes around a block's edge require.
    size_t run = 1 + random() % 40;
    for (size_t i = 0; i < run && bytes.size() < size; i++)
      bytes += static_cast<char>(high ? 128 + random() % 128 : random() % 128);
  }
  return bytes;
}

std::string random_table(std::mt19937& random) {
  std::string table;
  for (int byte = 1; byte < 256; byte++) {
    if (random() % 3 != 0) continue;
    table += "\\" + std::to_string(byte) + (random() % 2 ? "\r\n" : "\n");
  }
  return table;
}

// Text for un-delimit: random bytes with the delimiters' bytes scattered through them.
std::string with_delimiters(std::mt19937& random, size_t size, const std::string& first,
                            const std::string& second) {
  std::string bytes;
  // The size is checked only between pieces and the last one is not cut, so the result may run
  // past `size`.
  while (bytes.size() < size) {
    switch (random() % 4) {
      case 0: bytes += first; break;
      case 1: bytes += second; break;
      // A first part of the delimiter, from one byte to all of it, gives matches that begin and
      // may then fail. `first` must not be empty, or the remainder would divide by zero;
      // random_delimiter sees to that.
      case 2: bytes += first.substr(0, 1 + random() % first.size()); break;
      default: bytes += random_bytes(random, 1 + random() % 30); break;
    }
  }
  return bytes;
}

// The bytes that a written delimiter of random_delimiter stands for.
std::string decoded(const std::string& written) {
  std::string bytes;
  for (size_t i = 0; i < written.size(); i++) {
    if (written[i] != '\\') {
      bytes += written[i];
      continue;
    }
    // Up to three digits are taken and the low eight bits kept: \271 gives 271 - 256 = 15, while
    // \0271 gives 27 and then a plain 1.
    size_t digits = 0;
    int value = 0;
    while (digits < 3 && i + 1 < written.size() && isdigit(static_cast<unsigned char>(written[i + 1]))) {
      value = value * 10 + (written[++i] - '0');
      digits++;
    }
    // A zero value adds nothing, nor does a backslash without digits; random_delimiter writes
    // neither.
    if (value % 256 != 0) bytes += static_cast<char>(value % 256);
  }
  return bytes;
}

std::vector<ZeltCase> random_cases() {
  // The fixed seed repeats the same cases on each run with the same standard library. All draws
  // share this generator, so adding or moving one changes what is drawn after it.
  std::mt19937 random(20261222);
  std::vector<ZeltCase> cases;
  // Sizes around the 16 KiB blocks of the passes, and one of several blocks.
  const size_t sizes[] = {1, 16383, 16384, 16385, 70001};
  // 70001 is four blocks of 16384 and 4465 bytes more, and also exceeds 65535, the most a 16-bit
  // count can hold.
  for (size_t size : sizes) {
    std::string first = random_delimiter(random, 6), second = random_delimiter(random, 6);
    cases.push_back({"random delimit of " + std::to_string(size) + " bytes",
                     {"IN.BIN", "OUT.BIN", first, second, TABLE, random() % 2 ? "+D" : "+d"},
                     {{"IN.BIN", random() % 2 ? random_bytes(random, size) : random_runs(random, size)},
                      {TABLE, random_table(random)}}});
    first = random_delimiter(random, 5);
    second = random_delimiter(random, 5);
    // The input needs the bytes that the escapes stand for, not their text, hence decoded. No file
    // called NOTABLE is set up for this mode.
    cases.push_back({"random un-delimit of " + std::to_string(size) + " bytes",
                     {"IN.BIN", "OUT.BIN", first, second, "NOTABLE", random() % 2 ? "-D" : "-d"},
                     {{"IN.BIN", with_delimiters(random, size, decoded(first), decoded(second))}}});
  }
  return cases;
}

// Lets zelt.err on one side match ZELT.ERR on the other. The cast is needed because toupper is
// undefined for negative values other than EOF.
std::string upper(std::string name) {
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

// Every file under `folder`, by its path in upper case, with its bytes.
std::map<std::string, std::string> files_in(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    files[upper(fs::relative(entry.path(), folder).string())] = dosbox::read_file(entry.path());
  }
  return files;
}

// Called for each side separately, since a case may overwrite its own input and the two runs must
// not share files.
void set_up(const fs::path& folder, const ZeltCase& c) {
  fs::create_directories(folder);
  for (const std::string& sub : c.folders) fs::create_directories(folder / sub);
  for (const auto& [name, bytes] : c.files) dosbox::write_file(folder / name, bytes);
}

std::string show(const std::string& bytes) {
  if (bytes.size() > 200) return std::to_string(bytes.size()) + " bytes";
  std::string shown;
  // As unsigned char, E4 prints as <E4>; a negative char would be widened to eight hex digits.
  for (unsigned char byte : bytes) {
    if (byte >= 32 && byte < 127) {
      shown += static_cast<char>(byte);
    } else {
      char hex[8];
      snprintf(hex, sizeof hex, "<%02X>", byte);
      shown += hex;
    }
  }
  return shown;
}

// Works in three steps: run each case on the host while writing its DOS commands, run the batch
// once, then compare. The index ties the steps together: case 7 uses folder C7 on both sides,
// C7.CON and C7.RC in RESULTS, and host_status[7].
TEST(ZeltOnDos, BehavesLikeTheHostBuild) {
  std::vector<ZeltCase> cases = fixed_cases();
  for (ZeltCase& c : random_cases()) cases.push_back(c);

  fs::path root = dosbox::make_temp_folder("zelt-dos-");
  ASSERT_FALSE(root.empty());
  fs::path host = root / "host", drive_c = root / "c";
  fs::create_directories(host);
  // Results lie beside the case folders, not in them, or files_in would count them as files the
  // program left. This call also creates drive_c, which copy_file needs.
  fs::create_directories(drive_c / "RESULTS");
  fs::copy_file(ZELT_EXE, drive_c / "ZELT.EXE");

  std::vector<std::string> batch;
  std::vector<int> host_status;
  for (size_t i = 0; i < cases.size(); i++) {
    const ZeltCase& c = cases[i];
    std::string name = "C" + std::to_string(i);
    set_up(host / name, c);
    set_up(drive_c / name, c);
    host_status.push_back(dosbox::run_host(ZELT_HOST, c.arguments, host / name,
                                           host / (name + ".OUT"), host / (name + ".CON")));
    std::string command = "C:\\ZELT.EXE";
    for (const std::string& word : c.arguments) command += c.separator + word;
    // C:\ZELT.EXE is 11 characters; the rest, with its first blank, may have at most 126. The
    // delimiter of 99 letters reaches exactly that: 7 + 8 + 100 + 2 + 6 + 3 = 126.
    ASSERT_LT(command.size() - 11, 127u) << c.what << ": too long for a DOS command tail";
    batch.push_back("CD \\" + name);
    for (const std::string& line : dosbox::run_with_status(
             command + " > C:\\RESULTS\\" + name + ".CON", name, "C:\\RESULTS\\" + name + ".RC"))
      batch.push_back(line);
  }
  // Stops here on failure, since a batch cut short would leave later cases without results.
  ASSERT_EQ(dosbox::run_batch(drive_c, batch), 0) << "DOSBox did not end by itself";

  for (size_t i = 0; i < cases.size(); i++) {
    const ZeltCase& c = cases[i];
    std::string name = "C" + std::to_string(i);
    SCOPED_TRACE(name + ": " + c.what);
    EXPECT_EQ(dosbox::read_status(drive_c / "RESULTS" / (name + ".RC")), host_status[i]);
    EXPECT_EQ(dosbox::read_file(host / (name + ".OUT")), "") << "host standard output";
    EXPECT_EQ(show(dosbox::read_file(drive_c / "RESULTS" / (name + ".CON"))),
              show(dosbox::with_crlf(dosbox::read_file(host / (name + ".CON")))));
    std::map<std::string, std::string> expected = files_in(host / name);
    std::map<std::string, std::string> actual = files_in(drive_c / name);
    for (const auto& [file, bytes] : expected) {
      // A missing file ends the whole test, not just this case. The check also comes before
      // operator[], which would add an empty entry for an unknown name.
      ASSERT_TRUE(actual.count(file)) << file << " missing on DOS";
      // Compares inside EXPECT_TRUE so that a mismatch prints the short form from show and not
      // tens of thousands of raw bytes.
      EXPECT_TRUE(actual[file] == bytes)
          << file << ": DOS " << show(actual[file]) << "\nhost " << show(bytes);
    }
    for (const auto& [file, bytes] : actual)
      EXPECT_TRUE(expected.count(file)) << file << " left only by DOS";
  }
  // After a failure both sides' files stay for a look by hand; a failed ASSERT returns earlier and
  // keeps them too.
  if (!HasFailure()) fs::remove_all(root);
}

}  // namespace
