// The DOS release folder as a DOS user gets it: 8.3 names, CR LF texts, the zip holding the
// same files; then in DOSBox, VORNEK and ZELT from that folder answer /?, --help and
// --version as the host programs do, and ZELT turns the bundled sample into the host's
// result and back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "dosbox_harness.h"
#include "folder_test.h"

namespace {

namespace fs = std::filesystem;

// Compared as a whole set with both the folder and the zip, so an extra file fails the test just
// as a missing one does. The DOSBox test also copies its files from this list.
const std::set<std::string> RELEASE_FILES = {"VORNEK.EXE",  "ZELT.EXE",     "README.TXT",  "LICENSE.TXT",
                                             "WELCOME.TXT", "TWO-LANG.TXT", "HIGHBYTE.TAB"};

// Splits at the first dot, so a second dot falls into the extension and is refused there, as no
// dot is among the allowed characters. README.TXT gives 6 and 3 characters and passes; a
// lower-case letter fails. A name without a dot has an empty extension, which is allowed, so
// folder names can be checked too.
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
    // The test for index 0 comes first, since a line feed there has no byte before it to look at.
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return false;
    if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) return false;
  }
  // The last line has to be ended as well, and an empty text counts as a failure, so a file that
  // came out empty is noticed.
  return !text.empty() && text.back() == '\n';
}

// Runs the command through the shell and collects its standard output. The exit status is not
// reported: a command that could not start gives an empty string, which the caller's comparison
// then shows as a difference.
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
  // The walk does not enter subfolders, but a subfolder's own name is collected and would make the
  // sets differ.
  for (const auto& entry : fs::directory_iterator(RELEASE_DIR)) {
    std::string name = entry.path().filename().string();
    names.insert(name);
    EXPECT_TRUE(is_8_3_name(name)) << name;
  }
  EXPECT_EQ(names, RELEASE_FILES);

  for (const char* text : {"README.TXT", "LICENSE.TXT", "WELCOME.TXT"}) {
    EXPECT_TRUE(has_crlf_lines_only(dosbox::read_file(fs::path(RELEASE_DIR) / text))) << text;
  }
  std::string readme = dosbox::read_file(fs::path(RELEASE_DIR) / "README.TXT");
  // Phrases the readme has to contain somewhere, in any order. The one with \27 includes its CR
  // LF, so the line must break right after "is".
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
  // The CR LF in the phrase also pins the end of the line: nothing may follow the word
  // "developers".
  EXPECT_NE(licence.find("Copyright (c) 2026 the VORNEK and ZELT developers\r\n"), std::string::npos);
  // The zip holds the same files at its top.
  std::string listing = command_output("cmake -E tar tf '" + std::string(RELEASE_ZIP) + "'");
  // The listing has one name on each line. A file packed inside a folder would appear with that
  // folder's name in front and so not match RELEASE_FILES.
  std::set<std::string> zipped;
  size_t start = 0;
  // Each name ends at a line feed, which is left out, and the next search starts one past it.
  for (size_t end; (end = listing.find('\n', start)) != std::string::npos; start = end + 1)
    zipped.insert(listing.substr(start, end - start));
  EXPECT_EQ(zipped, RELEASE_FILES);
}

TEST(ReleaseInDosBox, AnswersHelpAndProcessesTheSample) {
  FolderKeptOnFailure temp("dos-release-");
  const fs::path folder = temp.root();
  // Both sides get the same input files but separate folders, because the DOS run and the host run
  // each write a MARKED.TXT that are compared later.
  fs::path drive_c = folder / "c", host = folder / "host";
  fs::create_directories(drive_c);
  fs::create_directories(host);
  for (const std::string& name : RELEASE_FILES) {
    fs::copy_file(fs::path(RELEASE_DIR) / name, drive_c / name);
    fs::copy_file(fs::path(RELEASE_DIR) / name, host / name);
  }

  // The output is the file the DOS program's text is redirected to; the host's answer to the same
  // question goes to that name with "host-" in front.
  struct Question {
    std::string program, word, output;
  };
  const std::vector<Question> questions = {
      {"VORNEK", "/?", "VQ.OUT"},       {"VORNEK", "--help", "VH.OUT"},
      {"VORNEK", "--version", "VV.OUT"}, {"ZELT", "/?", "ZQ.OUT"},
      {"ZELT", "--help", "ZH.OUT"},      {"ZELT", "--version", "ZV.OUT"}};
  std::vector<std::string> batch;
  int number = 0;
  // The position in the list names the status file, Q0.ST to Q5.ST. The checking loop below
  // rebuilds these names from its own index, so both loops have to go through the questions in the
  // same order.
  for (const Question& q : questions) {
    for (const std::string& line : dosbox::run_with_status(q.program + " " + q.word + " > " + q.output,
                                                           "Q" + std::to_string(number), "Q" + std::to_string(number) + ".ST"))
      batch.push_back(line);
    number++;
  }
  // The doubled backslashes are C++ escapes: the program receives \30 and \31, the decimal codes
  // of the two marks. Code 31 is the byte 0x1F looked for in the result below.
  const std::vector<std::string> mark = {"TWO-LANG.TXT", "MARKED.TXT", "\\30", "\\31", "HIGHBYTE.TAB", "+D"};
  // Takes the output of the first conversion as its input, so it must come after it in the batch.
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
  // All eight commands run in one DOSBox session, and their results are read from the folder
  // afterwards. If the session fails there are no results to compare, so the test stops here.
  ASSERT_EQ(dosbox::run_batch(drive_c, batch), 0);

  // The help the DOS programs print is the host programs' --help, with DOS line ends.
  for (size_t i = 0; i < questions.size(); i++) {
    const Question& q = questions[i];
    SCOPED_TRACE(q.program + " " + q.word);
    EXPECT_EQ(dosbox::read_status(drive_c / ("Q" + std::to_string(i) + ".ST")), 0);
    // The DOS spelling /? has to give the same text as --help, so the host is asked with --help
    // for both.
    std::string host_word = q.word == "/?" ? "--help" : q.word;
    fs::path host_output = host / ("host-" + q.output);
    ASSERT_EQ(dosbox::run_host(q.program == "ZELT" ? ZELT_HOST : VORNEK_HOST, {host_word}, host, host_output), 0);
    // The host's text is converted to CR LF first, so the line ends do not count as a difference.
    EXPECT_EQ(dosbox::read_file(drive_c / q.output), dosbox::with_crlf(dosbox::read_file(host_output)));
  }
  // The batch has finished by now, so this covers the two conversions as well as the questions.
  EXPECT_FALSE(fs::exists(drive_c / "ZELT.ERR"));

  EXPECT_EQ(dosbox::read_status(drive_c / "MARK.ST"), 0);
  EXPECT_EQ(dosbox::read_status(drive_c / "BACK.ST"), 0);
  // The host gets the same words as the DOS program and serves as the reference for the marked
  // text.
  ASSERT_EQ(dosbox::run_host(ZELT_HOST, mark, host, host / "mark.out"), 0);
  std::string marked = dosbox::read_file(host / "MARKED.TXT");
  EXPECT_NE(marked.find('\x1f'), std::string::npos);  // the sample's second language was found
  EXPECT_EQ(dosbox::read_file(drive_c / "MARKED.TXT"), marked);
  // Removing the marks has to restore the sample byte for byte, which shows that marking lost
  // nothing.
  EXPECT_EQ(dosbox::read_file(drive_c / "BACK.TXT"), dosbox::read_file(drive_c / "TWO-LANG.TXT"));
  EXPECT_FALSE(fs::exists(drive_c / "ZELT.ERR"));
}

namespace {

struct ZipEntry {
  std::string name;
  uint16_t method;  // 0 stored, 8 deflated
};

// Reads size bytes, at most 4, starting from the last, which is the most significant: 34 12 gives
// 0x1234. The cast to unsigned char keeps bytes from 0x80 up from being sign-extended over the
// others. Reading past the end throws through at(), so a zip cut short fails the test.
uint32_t little_endian(const std::string& bytes, size_t at, int size) {
  uint32_t value = 0;
  for (int i = size - 1; i >= 0; i--) value = (value << 8) | static_cast<unsigned char>(bytes.at(at + i));
  return value;
}

// The names and methods of a zip's central directory, which its end record points to.
std::vector<ZipEntry> zip_entries(const std::string& zip) {
  std::vector<ZipEntry> entries;
  // The end record lies behind all the file data, so searching backwards finds it before any equal
  // bytes in the data.
  size_t end = zip.rfind(std::string("PK\x05\x06", 4));
  if (end == std::string::npos) return entries;
  // Offset 10 of the end record holds the number of entries, offset 16 the position of the central
  // directory.
  uint32_t count = little_endian(zip, end + 10, 2);
  size_t at = little_endian(zip, end + 16, 4);
  // Stops at the count or at the first place without an entry's signature. A damaged directory
  // thus gives a shorter list, which the callers' comparisons notice.
  for (uint32_t i = 0; i < count && zip.compare(at, 4, "PK\x01\x02", 4) == 0; i++) {
    // The fixed part of an entry is 46 bytes and the name follows it directly; the method is at
    // offset 10.
    uint32_t name_length = little_endian(zip, at + 28, 2);
    entries.push_back({zip.substr(at + 46, name_length), static_cast<uint16_t>(little_endian(zip, at + 10, 2))});
    // Name, extra field and comment vary in length, and all three have to be stepped over to reach
    // the next signature. With a 12-byte name and neither of the others the step is 58.
    at += 46 + name_length + little_endian(zip, at + 30, 2) + little_endian(zip, at + 32, 2);
  }
  return entries;
}

// The value of "Field:" in an LSM block, blanks around it dropped; empty when missing.
std::string lsm_field(const std::string& lsm, const std::string& field) {
  // The line end in front makes the field match only at the start of a line, not inside another
  // field's text.
  size_t at = lsm.find("\r\n" + field + ":");
  if (at == std::string::npos) return "";
  // The 3 stands for the CR, the LF and the colon around the name: for Version the search starts
  // 10 bytes past the match. A field left blank stops at its own CR and gives an empty string.
  size_t start = lsm.find_first_not_of(' ', at + field.size() + 3);
  return lsm.substr(start, lsm.find("\r\n", start) - start);
}

// Files only: the zip may also hold entries for the folders themselves, which the test checks for
// their names but leaves out of this comparison.
const std::set<std::string> PACKAGE_FILES = {
    "APPINFO/VORNEK.LSM",      "BIN/VORNEK.EXE",          "BIN/ZELT.EXE",
    "DOC/VORNEK/README.TXT",   "DOC/VORNEK/LICENSE.TXT",  "DOC/VORNEK/WELCOME.TXT",
    "DOC/VORNEK/TWO-LANG.TXT", "DOC/VORNEK/HIGHBYTE.TAB", "SOURCE/VORNEK/SOURCES.ZIP"};

}  // namespace

TEST(DosPackage, HasTheLayoutOfADosPackageWithDeflatedEightThreeNames) {
  std::vector<ZipEntry> entries = zip_entries(dosbox::read_file(PACKAGE_ZIP));
  std::set<std::string> files;
  for (const ZipEntry& entry : entries) {
    SCOPED_TRACE(entry.name);
    std::string path = entry.name;
    // The slash has to go, or the loop below would see an empty last part, which is not a valid
    // name.
    if (!path.empty() && path.back() == '/') path.pop_back();  // a folder's own entry
    // Checks each part of the path by itself. BIN/ZELT.EXE gives BIN from 0 to 3 and ZELT.EXE from
    // 4 to 12; the next start, 13, is past the size and ends the loop.
    for (size_t start = 0, end; start <= path.size(); start = end + 1) {
      // Without a further slash find returns npos, and the minimum turns that into the end of the
      // path.
      end = std::min(path.find('/', start), path.size());
      EXPECT_TRUE(is_8_3_name(path.substr(start, end - start))) << path.substr(start, end - start);
    }
    // A folder's entry has no data to compress, so the method is required of files alone.
    if (entry.name.back() != '/') {
      files.insert(entry.name);
      EXPECT_EQ(entry.method, 8) << "not deflated";
    }
  }
  EXPECT_EQ(files, PACKAGE_FILES);

  // The folder beside the zip holds the package's files unpacked, so their contents can be read
  // here without inflating anything.
  const fs::path package = fs::path(PACKAGE_ZIP).parent_path() / "dos-package";
  for (const char* program : {"VORNEK.EXE", "ZELT.EXE"})
    EXPECT_EQ(dosbox::read_file(package / "BIN" / program), dosbox::read_file(fs::path(RELEASE_DIR) / program));
  std::string lsm = dosbox::read_file(package / "APPINFO" / "VORNEK.LSM");
  EXPECT_TRUE(has_crlf_lines_only(lsm));
  // Searching backwards from position 0 can match only there, so this asks whether the text starts
  // with the phrase.
  EXPECT_EQ(lsm.rfind("Begin3\r\n", 0), 0u);
  EXPECT_EQ(lsm.substr(lsm.size() - 5), "End\r\n");
  // The helper gives an empty string for a missing field and for a blank one, so both fail here.
  for (const char* field : {"Title", "Version", "Entered-date", "Description", "Keywords", "Author",
                            "Maintained-by", "Platforms", "Copying-policy"})
    EXPECT_FALSE(lsm_field(lsm, field).empty()) << field;
  EXPECT_EQ(lsm_field(lsm, "Version"), PROJECT_VERSION);
  EXPECT_EQ(lsm_field(lsm, "Copying-policy"), "MIT");
  std::string date = lsm_field(lsm, "Entered-date");
  // Ten characters with dashes at positions 4 and 7 are the shape of a year-month-day date.
  EXPECT_TRUE(date.size() == 10 && date[4] == '-' && date[7] == '-') << date;

  // The sources inside are the tree's, under their own names.
  std::set<std::string> sources;
  // These names are not held to 8.3: they have to be those of the source tree, such as
  // CMakeLists.txt.
  for (const ZipEntry& entry : zip_entries(dosbox::read_file(package / "SOURCE" / "VORNEK" / "SOURCES.ZIP")))
    sources.insert(entry.name);
  // A few files from different folders stand for the tree; the full list is not pinned, so adding
  // a source needs no change here.
  for (const char* source : {"CMakeLists.txt", "LICENSE", "platform/dos/files.cpp", "delimit/zelt_main.cpp",
                             "cmake/make_dos_release.cmake"})
    EXPECT_EQ(sources.count(source), 1u) << source;
  // Matches only at the start of the name, so it refuses a build folder at the top of the tree.
  for (const std::string& source : sources) EXPECT_NE(source.rfind("build", 0), 0u) << source;
}

// Unpacked as a DOS distribution installs a package (its root is the DOS folder, here
// C:\FDOS) with BIN on the PATH, both programs run from another folder on the samples.
TEST(DosPackageInDosBox, RunsFromBinOnThePath) {
  FolderKeptOnFailure temp("dos-package-");
  const fs::path drive_c = temp.root() + "/c", host = temp.root() + "/host";
  fs::create_directories(drive_c / "FDOS");
  // The programs run from this folder, which does not contain them, so they can only be found
  // through the PATH.
  fs::create_directories(drive_c / "WORK");
  fs::create_directories(host);
  // The archive is unpacked into the current folder, hence the cd before it. PACKAGE_ZIP is looked
  // up after that cd, so a relative path would be taken from FDOS.
  ASSERT_EQ(std::system(("cd '" + (drive_c / "FDOS").string() + "' && cmake -E tar xf '" + PACKAGE_ZIP + "'").c_str()), 0);
  const fs::path docs = drive_c / "FDOS" / "DOC" / "VORNEK";

  std::vector<std::string> batch = {"PATH C:\\FDOS\\BIN;Z:\\", "CD \\WORK"};
  // The sample is named by a full path with its drive and the table by a relative one, so both
  // forms are tried. The results have no folder and land in WORK.
  for (const std::string& line : dosbox::run_with_status(
           "ZELT C:\\FDOS\\DOC\\VORNEK\\TWO-LANG.TXT MARKED.TXT \\30 \\31 ..\\FDOS\\DOC\\VORNEK\\HIGHBYTE.TAB +D > MARK.OUT",
           "MARK", "MARK.ST"))
    batch.push_back(line);
  for (const std::string& line :
       dosbox::run_with_status("ZELT MARKED.TXT BACK.TXT \\30 \\31 NONE -D > BACK.OUT", "BACK", "BACK.ST"))
    batch.push_back(line);
  batch.push_back("CD \\");
  ASSERT_EQ(dosbox::run_batch(drive_c, batch), 0);
  EXPECT_EQ(dosbox::read_status(drive_c / "WORK" / "MARK.ST"), 0);
  EXPECT_EQ(dosbox::read_status(drive_c / "WORK" / "BACK.ST"), 0);
  // The host works on the files unpacked from the package, so both sides start from the same
  // bytes.
  fs::copy_file(docs / "TWO-LANG.TXT", host / "TWO-LANG.TXT");
  fs::copy_file(docs / "HIGHBYTE.TAB", host / "HIGHBYTE.TAB");
  ASSERT_EQ(dosbox::run_host(ZELT_HOST, {"TWO-LANG.TXT", "MARKED.TXT", "\\30", "\\31", "HIGHBYTE.TAB", "+D"}, host,
                             host / "mark.out"),
            0);
  EXPECT_EQ(dosbox::read_file(drive_c / "WORK" / "MARKED.TXT"), dosbox::read_file(host / "MARKED.TXT"));
  EXPECT_EQ(dosbox::read_file(drive_c / "WORK" / "BACK.TXT"), dosbox::read_file(docs / "TWO-LANG.TXT"));

  // The editor, found on the PATH from C:\, shows the bundled key reference; Esc and N leave it.
  dosbox::RunOptions options;
  // The editor runs in a DOSBox session of its own, which the PATH set in the batch above does not
  // reach.
  options.extra_autoexec = {"PATH C:\\FDOS\\BIN;Z:\\"};
  // The screen is dumped before any key is sent, while the text is still shown. Each key is given
  // as its character and its scan code: 0x01 for Esc, 0x31 for N.
  dosbox::KeyRun run = dosbox::run_with_keys(drive_c, "VORNEK FDOS\\DOC\\VORNEK\\WELCOME.TXT",
                                             std::string(dosbox::DUMP) + " " + dosbox::key_word(0x1B, 0x01) + " " +
                                                 dosbox::key_word('n', 0x31),
                                             options);
  ASSERT_EQ(run.dosbox_status, 0);
  EXPECT_EQ(run.status, 0) << run.console;
  // The next line reads the first dump, so the test has to stop here if there is none.
  ASSERT_EQ(run.dumps.size(), 1u);
  EXPECT_NE(dosbox::screen_text(run.dumps[0]).find("Welcome to VORNEK"), std::string::npos)
      << dosbox::screen_text(run.dumps[0]);
}
