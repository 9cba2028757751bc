// The DOS release folder as a DOS user gets it: 8.3 names, CR LF texts, the zip holding the
// same files; then in DOSBox, VORNEK and ZELT from that folder answer /?, --help and
// --version as the host programs do, and ZELT turns the bundled sample into the host's
// result and back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "dosbox_harness.h"
#include "folder_test.h"

namespace {

namespace fs = std::filesystem;

// The one list behind three uses: the exact content expected of the folder, the exact content
// expected of the zip, and the files copied for the DOSBox run. A file added to the release has to
// be added here, since both comparisons fail on an extra name as well as on a lacking one.
const std::set<std::string> RELEASE_FILES = {"VORNEK.EXE",  "ZELT.EXE",     "README.TXT",  "LICENSE.TXT",
                                             "WELCOME.TXT", "TWO-LANG.TXT", "HIGHBYTE.TAB"};

// Splits at the first dot, so a second dot lands in the extension and is refused there.
// TWO-LANG.TXT just fits with a base of 8 and an extension of 3. Lower case is refused, and a name
// without a dot passes with an empty extension.
bool is_8_3_name(const std::string& name) {
  size_t dot = name.find('.');
  std::string base = name.substr(0, dot);
  std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
  auto dos_chars = [](const std::string& part) {
    return std::all_of(part.begin(), part.end(), [](char c) {
      return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
  };
  return !base.empty() && base.size() <= 8 && extension.size() <= 3 && dos_chars(base) &&
         dos_chars(extension);
}

// Every line ends with CR LF: no LF without its CR, no CR without its LF.
bool has_crlf_lines_only(const std::string& text) {
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return false;
    if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) return false;
  }
  // An empty text fails, and so does a last line without its line end. The loop has already shown
  // that a final LF follows a CR.
  return !text.empty() && text.back() == '\n';
}

// Gives what the command writes to standard output. The exit status is not looked at: a command
// that cannot run gives an empty or short text, and it is the caller's comparison that then fails.
std::string command_output(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[256];
  size_t count;
  while ((count = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, count);
  pclose(pipe);
  return output;
}

}  // namespace

TEST(ReleaseFolder, HoldsTheDosFilesUnderDosNames) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(RELEASE_DIR)) {
    std::string name = entry.path().filename().string();
    names.insert(name);
    EXPECT_TRUE(is_8_3_name(name)) << name;
  }
  // Comparing whole sets catches a stray file in the folder, which looking up each expected name
  // would not.
  EXPECT_EQ(names, RELEASE_FILES);

  for (const char* text : {"README.TXT", "LICENSE.TXT", "WELCOME.TXT"}) {
    EXPECT_TRUE(has_crlf_lines_only(dosbox::read_file(fs::path(RELEASE_DIR) / text))) << text;
  }
  std::string readme = dosbox::read_file(fs::path(RELEASE_DIR) / "README.TXT");
  // The topic with the line end inside it also fixes where that README line breaks, so rewrapping
  // the paragraph fails the test.
  for (const char* topic : {"VORNEK FILENAME", "Ctrl+Y", "ZELT INPUT OUTPUT FIRST SECOND TABLE MODE",
                            "\\27 is\r\n", "ZELT.ERR", "ERRORLEVEL", "255 lines", "MIT licence",
                            "LICENSE.TXT"}) {
    EXPECT_NE(readme.find(topic), std::string::npos) << topic;
  }
  // The programs and the sample are the build's and the source's bytes.
  EXPECT_EQ(dosbox::read_file(fs::path(RELEASE_DIR) / "ZELT.EXE"),
            dosbox::read_file(fs::path(RELEASE_DIR) / ".." / "ZELT.EXE"));
  EXPECT_EQ(dosbox::read_file(fs::path(RELEASE_DIR) / "VORNEK.EXE"),
            dosbox::read_file(fs::path(RELEASE_DIR) / ".." / "VORNEK.EXE"));

  std::string licence = dosbox::read_file(fs::path(RELEASE_DIR) / "LICENSE.TXT");
  EXPECT_NE(licence.find("Copyright (c) 2026 the VORNEK and ZELT developers\r\n"), std::string::npos);
  // The zip holds the same files at its top.
  std::string listing = command_output("cmake -E tar tf '" + std::string(RELEASE_ZIP) + "'");
  std::set<std::string> zipped;
  size_t start = 0;
  // Each name is the text up to the next LF: for "A\nB\n" the ends are 1 and 3, giving A and B,
  // and the search from 4 finds nothing and stops. An entry inside a folder would keep its path
  // and so not match.
  for (size_t end; (end = listing.find('\n', start)) != std::string::npos; start = end + 1)
    zipped.insert(listing.substr(start, end - start));
  EXPECT_EQ(zipped, RELEASE_FILES);
}

// Collects every DOS command into one batch, runs DOSBox once, then runs the host programs with
// the same words and compares the files both sides left.
TEST(ReleaseInDosBox, AnswersHelpAndProcessesTheSample) {
  FolderKeptOnFailure temp("dos-release-");
  const fs::path folder = temp.root();
  // Each side works in its own copy of the release, because both write a MARKED.TXT and the two
  // must be compared afterwards.
  fs::path drive_c = folder / "c", host = folder / "host";
  fs::create_directories(drive_c);
  fs::create_directories(host);
  for (const std::string& name : RELEASE_FILES) {
    fs::copy_file(fs::path(RELEASE_DIR) / name, drive_c / name);
    fs::copy_file(fs::path(RELEASE_DIR) / name, host / name);
  }

  struct Question {
    std::string program, word, output;
  };
  // The position in this list names the status file, Q0.ST to Q5.ST. The checking loop rebuilds
  // that name from its index, so both loops must go through the list in the same order.
  const std::vector<Question> questions = {
      {"VORNEK", "/?", "VQ.OUT"},       {"VORNEK", "--help", "VH.OUT"},
      {"VORNEK", "--version", "VV.OUT"}, {"ZELT", "/?", "ZQ.OUT"},
      {"ZELT", "--help", "ZH.OUT"},      {"ZELT", "--version", "ZV.OUT"}};
  std::vector<std::string> batch;
  int number = 0;
  for (const Question& q : questions) {
    for (const std::string& line : dosbox::run_with_status(q.program + " " + q.word + " > " + q.output,
                                                           "Q" + std::to_string(number), "Q" + std::to_string(number) + ".ST"))
      batch.push_back(line);
    number++;
  }
  // The doubled backslash passes \30 and \31 to ZELT as text, not as C++ escapes. The order is the
  // one the README gives: input, output, first, second, table, mode.
  const std::vector<std::string> mark = {"TWO-LANG.TXT", "MARKED.TXT", "\\30", "\\31", "HIGHBYTE.TAB", "+D"};
  // Reads the MARKED.TXT that the first ZELT run writes, so its batch lines must come after those
  // of mark.
  const std::vector<std::string> unmark = {"MARKED.TXT", "BACK.TXT", "\\30", "\\31", "NONE", "-D"};
  auto joined = [](const std::vector<std::string>& words) {
    std::string line = "ZELT";
    for (const std::string& word : words) line += " " + word;
    return line;
  };
  for (const std::string& line : dosbox::run_with_status(joined(mark) + " > MARK.OUT", "MARK", "MARK.ST"))
    batch.push_back(line);
  for (const std::string& line : dosbox::run_with_status(joined(unmark) + " > BACK.OUT", "BACK", "BACK.ST"))
    batch.push_back(line);
  // Stops the test here on failure, as everything below reads files the batch leaves on drive C.
  ASSERT_EQ(dosbox::run_batch(drive_c, batch), 0);

  // The help the DOS programs print is the host programs' --help, with DOS line ends.
  for (size_t i = 0; i < questions.size(); i++) {
    const Question& q = questions[i];
    SCOPED_TRACE(q.program + " " + q.word);
    EXPECT_EQ(dosbox::read_status(drive_c / ("Q" + std::to_string(i) + ".ST")), 0);
    // The host is asked for --help in both cases, so /? on DOS has to print the very same text as
    // --help.
    std::string host_word = q.word == "/?" ? "--help" : q.word;
    fs::path host_output = host / ("host-" + q.output);
    ASSERT_EQ(dosbox::run_host(q.program == "ZELT" ? ZELT_HOST : VORNEK_HOST, {host_word}, host, host_output), 0);
    EXPECT_EQ(dosbox::read_file(drive_c / q.output), dosbox::with_crlf(dosbox::read_file(host_output)));
  }
  EXPECT_FALSE(fs::exists(drive_c / "ZELT.ERR"));

  EXPECT_EQ(dosbox::read_status(drive_c / "MARK.ST"), 0);
  EXPECT_EQ(dosbox::read_status(drive_c / "BACK.ST"), 0);
  ASSERT_EQ(dosbox::run_host(ZELT_HOST, mark, host, host / "mark.out"), 0);
  std::string marked = dosbox::read_file(host / "MARKED.TXT");
  // Without this check the comparison below would also pass if neither program had marked
  // anything. The byte 1Fh is 31, the second marker passed above.
  EXPECT_NE(marked.find('\x1f'), std::string::npos);  // the sample's second language was found
  EXPECT_EQ(dosbox::read_file(drive_c / "MARKED.TXT"), marked);
  // Unmarking must give back the sample byte for byte, line ends included.
  EXPECT_EQ(dosbox::read_file(drive_c / "BACK.TXT"), dosbox::read_file(drive_c / "TWO-LANG.TXT"));
  EXPECT_FALSE(fs::exists(drive_c / "ZELT.ERR"));
}
