// The DOS build's files, safe save, the editor's loader and the utility's passes, on the host
// against the fake of the DOS call layer: what DOS answers on a full disk, a full root
// folder, refused renames, a failing restore, failing reads and seeks, devices, and names
// through another drive letter.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "delimit/passes.h"
#include "dos_calls.h"
#include "editor/line_store.h"
#include "platform/files.h"

namespace {

using dos_calls::faults;
using Names = std::vector<std::string>;

// Checks load_text_file and save_text_file through the state of a fake drive: a test puts files on
// it, may turn faults on, makes the call, then compares the result code, the names left and their
// bytes. Saves take their text from the one global line_store, which set_store fills with the
// pattern that lines_text writes out, so a good save must give exactly that text. The fake drive
// and its faults are global too: the fixture resets them before a test, and the two tables again
// before each case.
const char NAME[] = "F.TXT";

// Line i is one repeated letter, so a lost or swapped neighbour shows: lines_text(2, 3) gives
// "aaa\r\nbbb\r\n". The size is count * (length + 2) bytes.
std::string lines_text(int count, int length) {
  std::string text;
  for (int i = 0; i < count; i++) text += std::string(size_t(length), char('a' + i % 26)) + "\r\n";
  return text;
}

void set_store(int count, int length) {
  std::memset(&line_store, 0, sizeof line_store);
  for (int i = 0; i < count; i++) std::memset(line_slot(int16_t(i)), 'a' + i % 26, size_t(length));
}

class DosFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { dos_calls::reset(); }
  void TearDown() override { EXPECT_EQ(dos_calls::open_count(), 0) << "a file was left open"; }
};

TEST_F(DosFilesTest, Loads) {
  struct Case {
    const char* what;
    void (*prepare)();
    FileResult result;
    bool dropped;
  };
  const std::vector<Case> cases = {
      {"a plain file", [] { dos_calls::put(NAME, "a\r\nb\r\n"); }, FILE_OK, false},
      {"a missing name is a new file", [] {}, FILE_CANNOT_OPEN, false},
      {"a folder is not", [] { dos_calls::put_folder(NAME); }, FILE_READ_ERROR, false},
      {"a read error", [] {
         dos_calls::put(NAME, lines_text(100, 40));
         faults().read_error_at = 3000;
       }, FILE_READ_ERROR, false},
      // Where the seek back to the start fails, reading would begin at the end.
      {"a failing seek", [] {
         dos_calls::put(NAME, lines_text(10, 10));
         faults().seeks_fail = true;
       }, FILE_READ_ERROR, false},
      {"a lone CR", [] { dos_calls::put(NAME, "a\rb\rc\r"); }, FILE_OK, true},
      // Reading NUL in DOSBox gives zeros without end: a device is never read.
      {"a device", [] {
         dos_calls::put_device(NAME);
         dos_calls::file(NAME).bytes = std::string(100000, '\0');
       }, FILE_READ_ERROR, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dos_calls::reset();
    c.prepare();
    int16_t count = 7;
    bool dropped = !c.dropped;
    EXPECT_EQ(load_text_file(count, NAME, dropped), c.result);
    if (dos_calls::exists(NAME) && dos_calls::file(NAME).device) {
      EXPECT_EQ(dos_calls::bytes_read(), 0u);
    }
    if (c.result == FILE_OK) {
      EXPECT_EQ(dropped, c.dropped);
    } else {
      EXPECT_EQ(count, 7);
    }
  }
}

TEST_F(DosFilesTest, AHugeFileIsReadOnlyUntilItIsKnownNotToFit) {
  dos_calls::put(NAME, lines_text(300, 78) + std::string(2000000, 'x'));
  int16_t count = 0;
  bool dropped = false;
  ASSERT_EQ(load_text_file(count, NAME, dropped), FILE_OK);
  EXPECT_EQ(count, 255);
  EXPECT_TRUE(dropped);
  // 28096 bytes: the 300 lines of 80 and some read-ahead, far below the 2024000 bytes of the file.
  EXPECT_LT(dos_calls::bytes_read(), 300u * 80 + 4096);
}

TEST_F(DosFilesTest, ASaveWritesCrLfWhateverTheFileHad) {
  for (const std::string bytes : {"one\ntwo\n", "one\r\ntwo\n"}) {
    dos_calls::reset();
    dos_calls::put(NAME, bytes);
    int16_t count = 0;
    bool dropped;
    ASSERT_EQ(load_text_file(count, NAME, dropped), FILE_OK);
    ASSERT_EQ(save_text_file(count, NAME), FILE_OK);
    EXPECT_EQ(dos_calls::file(NAME).bytes, "one\r\ntwo\r\n");
  }
}

struct SaveCase {
  const char* what;
  uint32_t clusters;  // of the drive
  dos_calls::Faults faults;
  uint16_t attributes;
  bool refuses_writes;
  FileResult result;
  Names names;  // left on the drive
  bool in_place;
};

// The old file is 20 lines (4 clusters), the new text 255 full lines (41 clusters); the
// drive's other files take 1000 clusters.
TEST_F(DosFilesTest, SaveFaultsNeverCutTheOldFileNorLoseTheNewText) {
  const std::string old_text = lines_text(20, 80);
  const std::string new_text = lines_text(255, 80);
  auto with = [](auto change) {
    dos_calls::Faults f;
    change(f);
    return f;
  };
  const Names alone = {NAME, "OTHER"};
  const std::vector<SaveCase> cases = {
      {"no fault", 4096, {}, 0x20, false, FILE_OK, alone, false},
      {"a full disk", 1020, {}, 0x20, false, FILE_WRITE_ERROR, alone, false},
      {"a full root folder: in place", 4096, with([](auto& f) { f.root_folder_full = true; }), 0x20, false,
       FILE_OK, alone, true},
      // DOSBox refuses a new entry in a floppy's full root folder as "file not found".
      {"a full root folder, another refusal: in place", 4096,
       with([](auto& f) { f.root_folder_full = true; f.root_folder_full_error = 2; }), 0x20, false, FILE_OK,
       alone, true},
      // Room for the new text only once the old file's clusters count: it is written over.
      {"in place, just room", 1041, with([](auto& f) { f.root_folder_full = true; }), 0x20, false, FILE_OK,
       alone, true},
      {"in place on a full disk", 1040, with([](auto& f) { f.root_folder_full = true; }), 0x20, false,
       FILE_CANNOT_CREATE, alone, false},
      {"in place, seeks fail", 4096, with([](auto& f) { f.root_folder_full = true; f.seeks_fail = true; }),
       0x20, false, FILE_CANNOT_CREATE, alone, false},
      {"read-only", 4096, {}, 0x21, false, FILE_CANNOT_CREATE, alone, false},
      {"a file DOS will not let us write", 4096, {}, 0x20, true, FILE_CANNOT_CREATE, alone, false},
      // As in a root folder whose last free entry the fresh file took: its text goes into
      // the old file, which has room...
      {"the old file cannot be renamed aside", 4096, with([](auto& f) { f.renames_refused_from = 0; }), 0x20,
       false, FILE_OK, alone, true},
      // ...or else stays where it is, and so does the old file.
      {"the old file cannot be renamed aside on a full disk", 1040 + 41,
       with([](auto& f) { f.renames_refused_from = 0; }), 0x20, false, FILE_WRITE_ERROR, alone, false},
      {"the new file cannot take the name", 4096,
       with([](auto& f) { f.renames_refused_from = 1; f.renames_refused = 1; }), 0x20, false, FILE_WRITE_ERROR,
       alone, false},
      // Neither can have the name: both stay, the only copies of either text.
      {"and the old one cannot have it back", 4096,
       with([](auto& f) { f.renames_refused_from = 1; f.renames_refused = 2; }), 0x20, false,
       FILE_WRITE_ERROR, {"OTHER", "VKNEW0.$$$", "VKOLD0.$$$"}, false},
  };
  for (const SaveCase& c : cases) {
    SCOPED_TRACE(c.what);
    dos_calls::reset(c.clusters);
    dos_calls::put("OTHER", std::string(1000 * dos_calls::CLUSTER_SIZE, 'o'));
    dos_calls::put(NAME, old_text, c.attributes);
    dos_calls::file(NAME).refuses_writes = c.refuses_writes;
    const dos_calls::File* old_file = &dos_calls::file(NAME);
    uint32_t old_version = old_file->version;
    int16_t count = 0;
    bool dropped;
    ASSERT_EQ(load_text_file(count, NAME, dropped), FILE_OK);
    set_store(255, 80);
    faults() = c.faults;
    EXPECT_EQ(save_text_file(255, NAME), c.result);
    faults() = {};
    EXPECT_EQ(dos_calls::names(), c.names);
    if (dos_calls::exists(NAME)) {
      const dos_calls::File& now = dos_calls::file(NAME);
      EXPECT_EQ(now.bytes, c.result == FILE_OK ? new_text : old_text);
      EXPECT_EQ(&now == old_file, c.in_place || c.result != FILE_OK);
      if (c.result != FILE_OK) {
        EXPECT_EQ(now.version, old_version) << "the old file was written";
      }
      EXPECT_EQ(now.attributes, c.attributes);
    } else {
      ASSERT_TRUE(dos_calls::exists("VKOLD0.$$$") && dos_calls::exists("VKNEW0.$$$"));
      EXPECT_EQ(dos_calls::file("VKOLD0.$$$").bytes, old_text);
      EXPECT_EQ(dos_calls::file("VKNEW0.$$$").bytes, new_text);
      // Nothing has the name, as the editor last saw it; the next save makes it.
      EXPECT_FALSE(file_changed_on_disk(NAME));
      EXPECT_EQ(save_text_file(255, NAME), FILE_OK);
      EXPECT_EQ(dos_calls::file(NAME).bytes, new_text);
      EXPECT_EQ(dos_calls::file("VKOLD0.$$$").bytes, old_text);
    }
  }
}

TEST_F(DosFilesTest, ASaveInPlaceCutsALongerOldFile) {
  // 200 * 82 = 16400 bytes give way to 21, so a save that wrote over the start without cutting the
  // file would leave old lines behind.
  dos_calls::put(NAME, lines_text(200, 80));
  faults().root_folder_full = true;
  set_store(3, 5);
  EXPECT_EQ(save_text_file(3, NAME), FILE_OK);
  EXPECT_EQ(dos_calls::file(NAME).bytes, lines_text(3, 5));
  EXPECT_EQ(dos_calls::names(), Names{NAME});
}

TEST_F(DosFilesTest, TrueNamesSeeThroughSubstButNotASecondMount) {
  dos_calls::put("IN.TXT", "x");
  faults().substituted_drives = "E";
  EXPECT_TRUE(platform::same_file("IN.TXT", "C:\\IN.TXT"));
  EXPECT_TRUE(platform::same_file("IN.TXT", "E:\\IN.TXT"));
  EXPECT_FALSE(platform::same_file("IN.TXT", "D:\\IN.TXT"));
  EXPECT_FALSE(platform::same_file("IN.TXT", "C:\\OTHER.TXT"));
}

// One +D pass with '<' before unlisted runs and '>' before listed ones (byte E9h listed).
struct PassCase {
  const char* what;
  const char* output;
  void (*prepare)();
  ResultCode result;
  std::string output_bytes;  // what the output's name holds afterwards
};

TEST_F(DosFilesTest, AnOutputIsPutInPlaceOnlyAfterAWholePass) {
  const std::string input = "ab\xE9\xE9" "c";
  const std::string result = "<ab>\xE9\xE9<c";
  const std::vector<PassCase> cases = {
      {"a new output", "OUT.TXT", [] {}, RESULT_SUCCESS, result},
      {"an old output is replaced", "OUT.TXT", [] { dos_calls::put("OUT.TXT", "old"); }, RESULT_SUCCESS, result},
      // DOS cannot tell D:\IN.TXT from IN.TXT: the input is read whole before it is replaced.
      {"the input through a second drive letter", "D:\\IN.TXT", [] {}, RESULT_SUCCESS, result},
      {"the input through SUBST is refused", "E:\\IN.TXT", [] { faults().substituted_drives = "E"; },
       RESULT_OUTPUT, "ab\xE9\xE9" "c"},
      {"a read error keeps the old output", "OUT.TXT", [] {
         dos_calls::put("OUT.TXT", "old");
         faults().read_error_at = 2;
       }, RESULT_INPUT, "old"},
      {"a read-only old output is kept", "OUT.TXT", [] { dos_calls::put("OUT.TXT", "old", 0x21); },
       RESULT_OUTPUT, "old"},
      {"a folder that takes no new file: in place", "OUT.TXT", [] {
         dos_calls::put("OUT.TXT", "old");
         faults().root_folder_full = true;
         faults().root_folder_full_error = 2;
       }, RESULT_SUCCESS, result},
      {"a device takes the output as it comes", "NUL", [] { dos_calls::put_device("NUL"); }, RESULT_SUCCESS,
       result},
  };
  CharTable table{};
  table.entry[0xE9] = 1;
  for (const PassCase& c : cases) {
    SCOPED_TRACE(c.what);
    dos_calls::reset();
    dos_calls::put("IN.TXT", input);
    c.prepare();
    EXPECT_EQ(delimit_pass("IN.TXT", c.output, "<", ">", table), c.result);
    faults() = {};
    std::string output = c.output;
    if (output.find(':') != std::string::npos) output = output.substr(3);
    ASSERT_TRUE(dos_calls::exists(output));
    EXPECT_EQ(dos_calls::file(output).bytes, c.output_bytes);
    if (output != "IN.TXT") {
      EXPECT_EQ(dos_calls::file("IN.TXT").bytes, input);
    }
    for (const std::string& name : dos_calls::names()) EXPECT_EQ(name.find(".$$$"), std::string::npos) << name;
  }
}

TEST_F(DosFilesTest, ANewFileInAFullRootFolderIsRefusedWithoutLeavingAnything) {
  faults().root_folder_full = true;
  set_store(1, 3);
  EXPECT_EQ(save_text_file(1, NAME), FILE_CANNOT_CREATE);
  EXPECT_TRUE(dos_calls::names().empty());
}

}  // namespace
