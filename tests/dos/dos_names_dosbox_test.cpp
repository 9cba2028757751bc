// Names that DOS resolves in ways the host never sees, in DOSBox: a file reached through a
// second drive letter (a second mount of the same folder, SUBST), a device name, and a
// floppy whose root folder has no free entry.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dosbox_harness.h"
#include "folder_test.h"

namespace {

namespace fs = std::filesystem;

const std::string TWO_LANGUAGES = "Hello \xE4\xF6\xFC world\r\nQuiet \xC0\xC1zz\x1A after\n\xFF";

std::string upper_half_table() {
  std::string table;
  for (int byte = 128; byte < 256; byte++) table += "\\" + std::to_string(byte) + "\r\n";
  return table;
}

// The host zelt's output for `arguments`, whose input and table are written first.
std::string host_result(const fs::path& folder, const std::string& input, const std::string& table,
                        const std::vector<std::string>& delimiters_and_mode) {
  fs::create_directories(folder);
  dosbox::write_file(folder / "IN", input);
  dosbox::write_file(folder / "TABLE", table);
  std::vector<std::string> arguments = {"IN", "OUT", delimiters_and_mode[0], delimiters_and_mode[1], "TABLE",
                                        delimiters_and_mode[2]};
  EXPECT_EQ(dosbox::run_host(ZELT_HOST, arguments, folder, folder / "console"), 0);
  return dosbox::read_file(folder / "OUT");
}

// C: for one test: a folder in `temp` holding `program` as `name`.
fs::path drive_holding(const TempFolder& temp, const char* program, const char* name) {
  fs::path drive_c = temp.root() + "/c";
  fs::create_directories(drive_c);
  fs::copy_file(program, drive_c / name);
  return drive_c;
}

bool holds_fresh_files(const fs::path& folder) {
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().find(".$$$") != std::string::npos) return true;
  return false;
}

}  // namespace

// D: is a second mount of C:'s folder and E: its SUBST: DOS cannot tell that D:\IN.TXT is
// C:\IN.TXT, so the output must not empty the input (or the table) before the pass has read
// it. It is written aside and takes the name once the pass is through, which leaves the
// result where the input was.
TEST(ZeltThroughAnotherDrive, NeverEmptiesItsInputOrTable) {
  FolderKeptOnFailure temp("zelt-drives-");
  const fs::path drive_c = drive_holding(temp, ZELT_EXE, "ZELT.EXE");
  const std::string table = upper_half_table();
  struct Case {
    std::string what, input_name, command;
    std::vector<std::string> delimiters_and_mode;
    bool table_is_output = false;
  };
  const std::vector<Case> cases = {
      {"second mount", "IN1.TXT", "ZELT C:\\IN1.TXT D:\\IN1.TXT \\30 \\31 C:\\T.TAB +D", {"\\30", "\\31", "+D"}},
      {"second mount, un-delimit", "IN2.TXT", "ZELT IN2.TXT D:\\IN2.TXT \\228 o T.TAB -D", {"\\228", "o", "-D"}},
      {"SUBST", "IN3.TXT", "ZELT C:\\IN3.TXT E:\\IN3.TXT [ ] C:\\T.TAB +D", {"[", "]", "+D"}},
      {"the table through the second mount", "IN4.TXT", "ZELT IN4.TXT D:\\T4.TAB \\30 \\31 C:\\T4.TAB +D",
       {"\\30", "\\31", "+D"}, true},
  };
  std::vector<std::string> batch;
  for (size_t i = 0; i < cases.size(); i++) {
    dosbox::write_file(drive_c / cases[i].input_name, TWO_LANGUAGES);
    for (const std::string& line : dosbox::run_with_status(cases[i].command + " > Z" + std::to_string(i) + ".OUT",
                                                           "Z" + std::to_string(i), "Z" + std::to_string(i) + ".ST"))
      batch.push_back(line);
  }
  dosbox::write_file(drive_c / "T.TAB", table);
  dosbox::write_file(drive_c / "T4.TAB", table);
  dosbox::RunOptions options;
  options.extra_autoexec = {"mount d \"" + drive_c.string() + "\"", "subst e: c:\\"};
  ASSERT_EQ(dosbox::run_batch(drive_c, batch, options), 0);

  for (size_t i = 0; i < cases.size(); i++) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    EXPECT_EQ(dosbox::read_status(drive_c / ("Z" + std::to_string(i) + ".ST")), 0);
    std::string expected = host_result(temp.root() + "/host" + std::to_string(i), TWO_LANGUAGES, table,
                                       c.delimiters_and_mode);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(dosbox::read_file(drive_c / (c.table_is_output ? "T4.TAB" : c.input_name)), expected);
    if (c.table_is_output) {
      EXPECT_EQ(dosbox::read_file(drive_c / c.input_name), TWO_LANGUAGES);
    }
  }
  EXPECT_FALSE(fs::exists(drive_c / "ZELT.ERR"));
  EXPECT_FALSE(holds_fresh_files(drive_c));
}

// DOS reports NUL as a character device; reading it in DOSBox gives zeros without end.
TEST(VornekOnADevice, IsRefusedAsAFileThatCannotBeRead) {
  FolderKeptOnFailure temp("vornek-device-");
  const fs::path drive_c = drive_holding(temp, VORNEK_EXE, "VORNEK.EXE");
  dosbox::RunOptions options;
  options.timeout_seconds = 30;
  for (const char* device : {"NUL", "C:\\NUL", "CON"}) {
    SCOPED_TRACE(device);
    dosbox::KeyRun run = dosbox::run_with_keys(drive_c, std::string("C:\\VORNEK.EXE ") + device, "", options);
    ASSERT_EQ(run.dosbox_status, 0) << "DOSBox had to be stopped";
    EXPECT_EQ(run.console, "Error reading file!");
    EXPECT_EQ(run.status, 1);
  }
}

namespace {

// A 1.44 MB FAT12 floppy image whose root folder (224 entries) has `free_entries` free:
// F.TXT holding `text` (one cluster) and empty files in the other entries.
std::string floppy_with_full_root(const std::string& text, size_t free_entries) {
  constexpr size_t SECTOR = 512, FAT_SECTORS = 9, ROOT_ENTRIES = 224;
  constexpr size_t FIRST_FAT = 1, ROOT = FIRST_FAT + 2 * FAT_SECTORS, DATA = ROOT + ROOT_ENTRIES * 32 / SECTOR;
  std::string image(2880 * SECTOR, '\0');
  auto put16 = [&](size_t at, unsigned value) {
    image[at] = char(value & 0xFF);
    image[at + 1] = char(value >> 8);
  };
  auto put32 = [&](size_t at, unsigned value) {
    put16(at, value & 0xFFFF);
    put16(at + 2, value >> 16);
  };
  image.replace(0, 11, "\xEB\x3C\x90MKFLOPPY", 11);
  put16(11, SECTOR);
  image[13] = 1;  // sectors per cluster
  put16(14, 1);   // reserved sectors
  image[16] = 2;  // FATs
  put16(17, ROOT_ENTRIES);
  put16(19, 2880);
  image[21] = char(0xF0);
  put16(22, FAT_SECTORS);
  put16(24, 18);  // sectors per track
  put16(26, 2);   // heads
  image[38] = 0x29;
  image.replace(43, 19, "NO NAME    FAT12   ");
  put16(510, 0xAA55);
  for (size_t fat = 0; fat < 2; fat++) {
    size_t at = (FIRST_FAT + fat * FAT_SECTORS) * SECTOR;
    // Media byte, the reserved entry 1, and cluster 2 (F.TXT's) as the end of its chain.
    image.replace(at, 4, "\xF0\xFF\xFF\xFF", 4);
    image[at + 4] = 0x0F;
  }
  auto entry = [&](size_t index, const std::string& name_8_3, unsigned cluster, size_t size) {
    size_t at = ROOT * SECTOR + index * 32;
    image.replace(at, 11, name_8_3);
    image[at + 11] = 0x20;
    put16(at + 22, 0);                        // time
    put16(at + 24, (46 << 9) | (1 << 5) | 1);  // 2026-01-01
    put16(at + 26, cluster);
    put32(at + 28, unsigned(size));
  };
  entry(0, "F       TXT", 2, text.size());
  for (size_t i = 1; i < ROOT_ENTRIES - free_entries; i++) {
    std::string name = "E" + std::to_string(i);
    entry(i, name + std::string(8 - name.size(), ' ') + "TXT", 0, 0);
  }
  image.replace(DATA * SECTOR, text.size(), text);
  return image;
}

}  // namespace

// No fresh file can be made beside A:\F.TXT, and DOSBox says so with "file not found",
// not "access denied"; or the fresh file takes the last free entry, and then the old file
// cannot be renamed aside (DOSBox renames into a free entry). Either way the text must go
// into the old file, which has room.
TEST(VornekOnAFloppy, SavesIntoTheOldFileWhenTheRootFolderIsFull) {
  for (size_t free_entries : {0, 1}) {
    SCOPED_TRACE(std::to_string(free_entries) + " free entries");
    FolderKeptOnFailure temp("vornek-floppy-");
    const fs::path drive_c = drive_holding(temp, VORNEK_EXE, "VORNEK.EXE");
    const std::string old_text = "first line\r\nsecond line\r\nthird line\r\n";
    const fs::path image = temp.root() + "/floppy.img";
    dosbox::write_file(image, floppy_with_full_root(old_text, free_entries));
    dosbox::RunOptions options;
    options.extra_autoexec = {"imgmount a \"" + image.string() + "\" -t floppy"};
    options.timeout_seconds = 60;
    // Ctrl+Y deletes the first line; Esc and Y save.
    const std::string keys = dosbox::key_word(0x19, 0x15) + " " + dosbox::key_word(0x1B, 0x01) + " " +
                             dosbox::key_word('y', 0x15);
    dosbox::KeyRun run = dosbox::run_with_keys(drive_c, "C:\\VORNEK.EXE A:\\F.TXT", keys, options);
    ASSERT_EQ(run.dosbox_status, 0);
    EXPECT_EQ(run.status, 0) << run.console;

    // DOS itself reads the floppy back.
    ASSERT_EQ(dosbox::run_batch(drive_c, {"COPY A:\\F.TXT C:\\SAVED.TXT > NUL", "DIR A:\\ > C:\\LISTING.TXT"},
                                options),
              0);
    EXPECT_EQ(dosbox::read_file(drive_c / "SAVED.TXT"), "second line\r\nthird line\r\n");
    const std::string listing = dosbox::read_file(drive_c / "LISTING.TXT");
    EXPECT_NE(listing.find("E" + std::to_string(223 - free_entries)), std::string::npos) << listing;
    EXPECT_EQ(listing.find("$$$"), std::string::npos) << listing;
  }
}
