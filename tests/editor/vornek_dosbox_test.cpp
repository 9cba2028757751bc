// VORNEK.EXE in DOSBox against vornek on the scripted PC: the same file and keys must give
// the same screen cells and cursor at every dump, the same console text, exit status and
// saved file. Keys come from the resident key feeder, and once from DOSBox's own keyboard
// (Xvfb and xdotool).
#include <sys/mount.h>
#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

#include "dosbox_harness.h"
#include "key_table.h"
#include "pc_keys.h"
#include "editor/line_editor.h"
#include "platform/program.h"
#include "scenario.h"
#include "unprivileged.h"

namespace {

namespace fs = std::filesystem;

// A key as the BIOS gives it, its name for xdotool, and whether the screens are compared
// once the program has handled it.
struct Key {
  uint8_t character, scan;
  std::string xdotool;
  bool dump = false;
};
Key dumped(Key key) {
  key.dump = true;
  return key;
}

Key from_table(const char* name) {
  const TableKey& key = key_named(name);
  return {key.character, key.scan, key.xdotool};
}

const Key DOWN = from_table("Down"), UP = from_table("Up"), END = from_table("End"),
          HOME = from_table("Home"), LEFT = from_table("Left"), RIGHT = from_table("Right"),
          CTRL_LEFT = from_table("Ctrl+Left"), CTRL_RIGHT = from_table("Ctrl+Right"),
          CTRL_HOME = from_table("Ctrl+Home"), CTRL_END = from_table("Ctrl+End"),
          PGDN = from_table("PgDn"), PGUP = from_table("PgUp"), INS = from_table("Ins"),
          DEL = from_table("Del"), BACKSPACE = from_table("Backspace"), ENTER = from_table("Enter"),
          ESC = from_table("Esc"), ALT_S = from_table("Alt+S"), CTRL_Y = from_table("Ctrl+Y"),
          TAB = from_table("Tab");

// The keys that type `text` (lower-case letters, digits, blanks and a few signs).
std::vector<Key> typed(const std::string& text) {
  std::vector<Key> keys;
  for (char c : text) {
    emulated_pc::KeyPair pair = pc_keys::typed_key(static_cast<uint8_t>(c));
    keys.push_back({pair.character, pair.scan, c == ' ' ? "space" : std::string(1, c)});
  }
  return keys;
}

std::vector<Key> operator+(std::vector<Key> a, const std::vector<Key>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Page 0 of the current mode, as the feeder dumps it: B800h, or B000h in mode 7.
dosbox::ScreenDump host_dump() {
  dosbox::ScreenDump dump;
  for (int row = 0; row < 25; row++) {
    for (int column = 0; column < 80; column++) {
      uint16_t cell = scripted_pc::cell(column, row);
      dump.cells += static_cast<char>(cell & 0xFF);
      dump.cells += static_cast<char>(cell >> 8);
    }
  }
  dump.column = scripted_pc::cursor_column();
  dump.row = scripted_pc::cursor_row();
  dump.start_line = scripted_pc::cursor_start_line();
  dump.end_line = scripted_pc::cursor_end_line();
  return dump;
}

struct HostRun {
  std::string console;
  int status;  // 254 when the keys ran out, as the feeder ends a program
};

// DOS writes CR LF whatever line ends the file had, where the host writes the file's own (a
// new file: LF); the files here all start with CR LF or are new.
std::string with_dos_line_ends(const std::string& text) {
  std::string result;
  for (char byte : text) {
    if (byte == '\n' && (result.empty() || result.back() != '\r')) result += '\r';
    result += byte;
  }
  return result;
}

class VornekDosTest : public Scenario {
 protected:
  void SetUp() override {
    Scenario::SetUp();
    drive_c = folder + "/c";
    host = folder + "/host";
    fs::create_directories(drive_c);
    fs::create_directories(host);
    fs::copy_file(VORNEK_EXE, drive_c + "/VORNEK.EXE");
  }
  void put_file(const std::string& name, const std::string& bytes) {
    write_file(drive_c + "/" + name, bytes);
    write_file(host + "/" + name, bytes);
  }

  // vornek on the scripted PC, in the host folder, with the first `count` keys.
  HostRun run_host(const std::vector<std::string>& arguments, const std::vector<Key>& keys, size_t count) {
    fresh_pc();
    if (adapter.host_mode != 3) scripted_pc::set_video_mode(adapter.host_mode);
    for (size_t i = 0; i < count; i++) scripted_pc::push_key(keys[i].character, keys[i].scan);
    std::vector<std::string> words = {"VORNEK"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> pointers;
    for (std::string& word : words) pointers.push_back(word.data());
    std::string here = fs::current_path();
    fs::current_path(host);
    testing::internal::CaptureStdout();
    int status;
    try {
      status = program_main(int(pointers.size()), pointers.data());
    } catch (const scripted_pc::OutOfKeys&) {
      status = 254;
    }
    std::fflush(stdout);
    std::string console = testing::internal::GetCapturedStdout();
    fs::current_path(here);
    return {console, status};
  }

  // Runs the session on both and compares everything; `files` are compared afterwards.
  void expect_same_session(const std::vector<std::string>& arguments, const std::vector<Key>& keys,
                           const std::vector<std::string>& files, bool with_keyboard = false) {
    std::string command = "C:\\VORNEK.EXE";
    for (const std::string& word : arguments) command += " " + word;
    dosbox::KeyRun dos;
    std::vector<size_t> dumped_after;
    if (with_keyboard) {
      std::vector<std::string> names;
      for (const Key& key : keys) names.push_back(key.xdotool);
      dos = dosbox::run_typed(drive_c, command, names);
      for (size_t n = 0; n <= keys.size(); n++) dumped_after.push_back(n == 0 ? 0 : n - 1);
    } else {
      std::string script;
      for (size_t i = 0; i < keys.size(); i++) {
        script += dosbox::key_word(keys[i].character, keys[i].scan) + " ";
        if (keys[i].dump) {
          script += std::string(dosbox::DUMP) + " ";
          dumped_after.push_back(i + 1);
        }
      }
      dosbox::RunOptions options;
      options.machine = adapter.machine;
      dos = dosbox::run_with_keys(drive_c, command, script, options);
    }
    ASSERT_EQ(dos.dosbox_status, 0) << "DOSBox did not end by itself; " << dos.dumps.size() << " screens"
                                    << (dos.dumps.empty() ? "" : "\n" + dosbox::screen_text(dos.dumps.back()));
    // The screens first: those runs stop short of the save.
    EXPECT_EQ(dos.dumps.size(), dumped_after.size());
    for (size_t i = 0; i < dumped_after.size() && i < dos.dumps.size(); i++) {
      SCOPED_TRACE("after " + std::to_string(dumped_after[i]) + " keys");
      run_host(arguments, keys, dumped_after[i]);
      dosbox::ScreenDump expected = host_dump();
      EXPECT_EQ(dosbox::screen_text(dos.dumps[i]), dosbox::screen_text(expected));
      EXPECT_TRUE(dos.dumps[i] == expected) << "attributes or cursor differ";
    }
    HostRun whole = run_host(arguments, keys, keys.size());
    EXPECT_EQ(dos.status, whole.status);
    EXPECT_EQ(dos.console, dosbox::with_crlf(whole.console));
    for (const std::string& name : files) {
      EXPECT_EQ(read_file(drive_c + "/" + name), with_dos_line_ends(read_file(host + "/" + name))) << name;
    }
    // Nothing left behind by the save: no fresh or set-aside file.
    for (auto& entry : fs::directory_iterator(drive_c)) {
      std::string name = entry.path().filename();
      EXPECT_EQ(name.find(".$$$"), std::string::npos) << name;
    }
  }

  std::string drive_c, host;
  // The display adapter of the DOSBox machine, and the video mode its BIOS starts in, which
  // the scripted PC is set to as well.
  struct Adapter {
    std::string machine = "svga_s3";
    int host_mode = 3;
  } adapter;
};

std::string numbered_text(int count) {
  std::string text;
  for (int i = 1; i <= count; i++) text += "line " + std::to_string(i) + " of the text\r\n";
  return text;
}

TEST_F(VornekDosTest, AnEditingSession) {
  put_file("F.TXT", numbered_text(40));
  std::vector<Key> keys = {dumped(DOWN), END};
  keys = keys + typed(" and more") + std::vector<Key>{CTRL_LEFT, CTRL_LEFT, dumped(INS)} + typed("in") +
         std::vector<Key>{INS, DEL, dumped(BACKSPACE), DOWN, ALT_S} + typed("inserted") +
         std::vector<Key>{dumped(ENTER)} + typed("opened") +
         std::vector<Key>{DOWN, dumped(CTRL_Y), dumped(PGDN), UP, TAB, dumped(CTRL_END), dumped(CTRL_HOME),
                          CTRL_RIGHT, CTRL_RIGHT, RIGHT, HOME, LEFT, dumped(PGDN), dumped(PGUP), dumped(ESC),
                          dumped(ESC), ESC} +
         typed("y");
  expect_same_session({"F.TXT"}, keys, {"F.TXT"});
  EXPECT_NE(read_file(drive_c + "/F.TXT"), numbered_text(40));
}

TEST_F(VornekDosTest, NewFileAndTheFlickerSwitch) {
  std::vector<Key> keys = typed("xy") + typed("hello") + std::vector<Key>{dumped(ENTER)} + typed("world") +
                          std::vector<Key>{dumped(ESC)} + typed("y");
  expect_same_session({"NEW.TXT", "-f"}, keys, {"NEW.TXT"});
  EXPECT_EQ(read_file(drive_c + "/NEW.TXT"), "hello\r\nworld\r\n");
}

TEST_F(VornekDosTest, QuestionsAndRefusals) {
  std::string many = numbered_text(300);
  put_file("BIG.TXT", many);
  put_file("EMPTY.TXT", "");
  put_file("FULL.TXT", numbered_text(255));
  // The fit question answered N, then Y and saved: the file is cut to what the store held.
  expect_same_session({"BIG.TXT"}, typed("qn"), {"BIG.TXT"});
  EXPECT_EQ(read_file(drive_c + "/BIG.TXT"), many);
  expect_same_session({"BIG.TXT"}, typed("y") + std::vector<Key>{ESC} + typed("y"), {"BIG.TXT"});
  expect_same_session({"EMPTY.TXT"}, {}, {"EMPTY.TXT"});
  // Text after a Ctrl-Z is dropped text; Ctrl-Z bytes alone after it are not.
  put_file("CTRLZ.TXT", "kept\r\n\x1a" "after");
  put_file("ENDZ.TXT", "kept\r\n\x1a\x1a");
  expect_same_session({"CTRLZ.TXT"}, typed("n"), {"CTRLZ.TXT"});
  expect_same_session({"ENDZ.TXT"}, std::vector<Key>{ESC} + typed("y"), {"ENDZ.TXT"});
  EXPECT_EQ(read_file(drive_c + "/ENDZ.TXT"), "kept\r\n");
  // The line limit: the message, a beep and a second's pause; typed-ahead keys are lost.
  expect_same_session({"FULL.TXT"}, std::vector<Key>{dumped(ENTER)} + typed("abc") +
                                        std::vector<Key>{dumped(ALT_S), ESC} + typed("n"),
                      {"FULL.TXT"});
}

// The other adapters: a monochrome one (mode 7, video memory at B000h), and a CGA with the
// flicker switch, whose writes wait for the retrace on port 3DAh.
TEST_F(VornekDosTest, TheMonochromeAndTheCgaAdapters) {
  struct Case {
    const char* machine;
    int host_mode;
    bool flicker_switch;
  };
  const Case cases[] = {{"hercules", 7, false}, {"cga", 3, true}, {"hercules", 7, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.machine) + (c.flicker_switch ? " -f" : ""));
    adapter.machine = c.machine;
    adapter.host_mode = c.host_mode;
    put_file("F.TXT", numbered_text(30));
    std::vector<Key> keys = std::vector<Key>{dumped(DOWN), END} + typed(" more") +
                            std::vector<Key>{dumped(INS)} + typed("in") +
                            std::vector<Key>{dumped(ENTER)} + typed("opened") +
                            std::vector<Key>{dumped(CTRL_Y), dumped(PGDN), dumped(CTRL_HOME), dumped(ESC)} +
                            typed("y");
    expect_same_session(c.flicker_switch ? std::vector<std::string>{"F.TXT", "-f"} : std::vector<std::string>{"F.TXT"},
                        keys, {"F.TXT"});
    EXPECT_NE(read_file(drive_c + "/F.TXT"), numbered_text(30));
  }
}

TEST_F(VornekDosTest, TypedOnDosboxsOwnKeyboard) {
  put_file("T.TXT", numbered_text(30));
  std::vector<Key> keys = std::vector<Key>{DOWN, DOWN, END} + typed(" x") +
                          std::vector<Key>{CTRL_HOME, ALT_S} + typed("top") +
                          std::vector<Key>{PGDN, CTRL_Y, CTRL_END, ENTER} + typed("end") +
                          std::vector<Key>{ESC} + typed("y");
  expect_same_session({"T.TXT"}, keys, {"T.TXT"}, true);
}

// ---- Saves that fail on the drive: DOSBox alone, the host has no such drive ----

// A tiny disk of the host's, mounted (as root) for the test's length.
struct SmallDisk {
  std::string path;
  bool mounted = false;
  explicit SmallDisk(const std::string& where) : path(where) {
    fs::create_directories(path);
    mounted = mount("tmpfs", path.c_str(), "tmpfs", 0, "size=64k,mode=0755") == 0;
  }
  ~SmallDisk() {
    if (mounted) umount(path.c_str());
  }
};

class VornekDosSaveTest : public Scenario {
 protected:
  void SetUp() override {
    Scenario::SetUp();
    drive_c = folder + "/c";
    fs::create_directories(drive_c);
    fs::copy_file(VORNEK_EXE, drive_c + "/VORNEK.EXE");
  }

  // Esc, Y at the save question, N at the question that follows; the screen at that
  // question is dumped.
  dosbox::KeyRun save_and_give_up(const std::string& command, const dosbox::RunOptions& options) {
    std::string script;
    for (const Key& key : std::vector<Key>{ESC} + typed("y")) script += dosbox::key_word(key.character, key.scan) + " ";
    const Key no = typed("n")[0];
    script += std::string(dosbox::DUMP) + " " + dosbox::key_word(no.character, no.scan);
    return dosbox::run_with_keys(drive_c, command, script, options);
  }

  void expect_failed_save(const dosbox::KeyRun& run) {
    ASSERT_EQ(run.dosbox_status, 0);
    ASSERT_EQ(run.dumps.size(), 1u);
    EXPECT_NE(dosbox::screen_text(run.dumps[0]).find("Error writing output file! Save again? (y/n) [ ]"),
              std::string::npos)
        << dosbox::screen_text(run.dumps[0]);
    EXPECT_EQ(run.console, "Error writing output file!");
    EXPECT_EQ(run.status, 1);
  }

  static std::vector<std::string> names_in(const std::string& where) {
    std::vector<std::string> names;
    for (auto& entry : fs::directory_iterator(where)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string drive_c;
};

TEST_F(VornekDosSaveTest, ASaveOnAFullDriveKeepsTheOldFile) {
  if (!running_as_root()) GTEST_SKIP() << "mounting a small disk needs root";
  SmallDisk disk(folder + "/d");
  if (!disk.mounted) GTEST_SKIP() << "no tmpfs here";
  // 250 lines (15 KiB) and a filler leave the drive 4 KiB: the new text does not fit.
  std::string old_text;
  for (int i = 1; i <= 250; i++) old_text += "line " + std::to_string(i) + " of the text, with more words to fill it out\r\n";
  write_file(disk.path + "/F.TXT", old_text);
  write_file(disk.path + "/FILL", std::string(44000, 'f'));
  dosbox::RunOptions options;
  options.extra_autoexec = {"mount d \"" + disk.path + "\""};
  expect_failed_save(save_and_give_up("C:\\VORNEK.EXE D:\\F.TXT", options));
  EXPECT_EQ(read_file(disk.path + "/F.TXT"), old_text);
  EXPECT_EQ(names_in(disk.path), (std::vector<std::string>{"F.TXT", "FILL"}));
}

TEST_F(VornekDosSaveTest, AReadOnlyFileIsNotReplaced) {
  // The host file may not be written by the user DOSBox runs as, in a folder that user may
  // write: DOS does not show it read-only, but refuses to open it for writing.
  if (!running_as_root()) GTEST_SKIP() << "the read-only file needs another user than root";
  const std::string old_text = numbered_text(30);
  write_file(drive_c + "/RO.TXT", old_text);
  hand_over(folder);
  dosbox::RunOptions options;
  options.unprivileged = true;
  chmod((drive_c + "/RO.TXT").c_str(), 0444);
  expect_failed_save(save_and_give_up("C:\\VORNEK.EXE RO.TXT", options));
  EXPECT_EQ(read_file(drive_c + "/RO.TXT"), old_text);
  struct stat info;
  ASSERT_EQ(stat((drive_c + "/RO.TXT").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0444u);
  for (const std::string& name : names_in(drive_c)) EXPECT_EQ(name.find(".$$$"), std::string::npos) << name;
}

}  // namespace
