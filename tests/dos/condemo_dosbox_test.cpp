// CONDEMO.EXE in DOSBox against the same demonstration program on the scripted PC: the same
// keys must leave the same screen cells, cursor and cursor shape. The keys come from the
// resident key feeder (no window), and once from DOSBox's own keyboard under Xvfb, typed
// with xdotool.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "dosbox_harness.h"
#include "folder_test.h"
#include "key_table.h"
#include "platform/program.h"
#include "pc_session.h"

namespace {

namespace fs = std::filesystem;

struct Key {
  uint8_t character, scan;
  bool dump_after;  // compare the screens once the program has handled this key
};

Key from_table(const char* name, bool dump_after = false) {
  const TableKey& key = key_named(name);
  return {key.character, key.scan, dump_after};
}

// Every kind of key the demo names, its own actions (beep, pause, cursor shapes, scrolls,
// write at the cursor, redraw), and Esc twice at the end.
const std::vector<Key> KEYS = {
    {'a', 0x1E, false}, {'Z', 0x2C, false}, {'7', 0x08, true},  // characters
    from_table("Enter"), from_table("Backspace"), from_table("Tab", true),
    from_table("Ctrl+Enter"), from_table("Ctrl+H"), from_table("Esc", true),
    from_table("Up"), from_table("Down"), from_table("Left"), from_table("Right", true),
    from_table("Home"), from_table("End"), from_table("PgUp"), from_table("PgDn", true),
    from_table("Ctrl+Left"), from_table("Ctrl+Right"), from_table("Ctrl+Home"), from_table("Ctrl+End", true),
    from_table("Ctrl+PgUp"), from_table("Ctrl+PgDn"), from_table("Alt+S"), from_table("Shift+Tab", true),
    from_table("F1"), from_table("Shift+F10"), from_table("Alt+F1"), from_table("Alt+1", true),
    {0xE4, 0x00, false}, from_table("Ctrl+Y", true),  // Alt+keypad 228
    from_table("Ins", true), from_table("Ins", true), from_table("Ins"), from_table("Del", true),  // shapes
    from_table("Ctrl+D"), from_table("Ctrl+D", true),                                // scrolls down
    from_table("Ctrl+W", true), from_table("Ctrl+G"), from_table("Ctrl+T", true),
    from_table("Ctrl+U", true), from_table("Ctrl+L", true),  // blank, redraw
    from_table("Esc"), from_table("Esc"),                   // Esc Esc ends
};

// The demo on a fresh scripted PC with the first `count` keys, stopped where it asks for
// one more: in a child process, since the demo keeps its state in statics.
dosbox::ScreenDump host_screen(const std::vector<Key>& keys, size_t count) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return {};
  pid_t child = fork();
  if (child == 0) {
    close(pipe_ends[0]);
    reset_pc_and_console();
    for (size_t i = 0; i < count; i++) scripted_pc::push_key(keys[i].character, keys[i].scan);
    char name[] = "condemo";
    char* words[] = {name, nullptr};
    try {
      program_main(1, words);
    } catch (const scripted_pc::OutOfKeys&) {
    }
    std::string bytes = scripted_pc::colour_page_bytes();
    bytes += static_cast<char>(scripted_pc::cursor_column());
    bytes += static_cast<char>(scripted_pc::cursor_row());
    bytes += static_cast<char>(scripted_pc::cursor_start_line());
    bytes += static_cast<char>(scripted_pc::cursor_end_line());
    ssize_t written = write(pipe_ends[1], bytes.data(), bytes.size());
    _exit(written == static_cast<ssize_t>(bytes.size()) ? 0 : 1);
  }
  close(pipe_ends[1]);
  std::string bytes;
  char buffer[4096];
  ssize_t got;
  while ((got = read(pipe_ends[0], buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<size_t>(got));
  close(pipe_ends[0]);
  waitpid(child, nullptr, 0);
  dosbox::ScreenDump dump;
  dosbox::parse_dump(bytes, dump);  // a child that failed gives an empty dump, which differs
  return dump;
}

std::string cursor_of(const dosbox::ScreenDump& dump) {
  return "cursor " + std::to_string(dump.column) + "," + std::to_string(dump.row) + " shape " +
         std::to_string(dump.start_line) + "-" + std::to_string(dump.end_line);
}

void expect_same_screen(const dosbox::ScreenDump& dos, const dosbox::ScreenDump& host) {
  EXPECT_EQ(dosbox::screen_text(dos), dosbox::screen_text(host));
  EXPECT_TRUE(dos.cells == host.cells) << "the attributes differ";
  EXPECT_EQ(cursor_of(dos), cursor_of(host));
}

std::string ended_text(size_t keys) {
  return "Console demonstration ended after " + std::to_string(keys) + " keys.\r\n";
}

TEST(CondemoOnDos, FedKeysGiveTheHostScreens) {
  FolderKeptOnFailure temp("condemo-dos-");
  const fs::path drive_c = temp.root();
  fs::copy_file(CONDEMO_EXE, drive_c / "CONDEMO.EXE");
  std::string script = "DUMP";  // the first screen, before any key
  std::vector<size_t> dumped_after = {0};
  for (size_t i = 0; i < KEYS.size(); i++) {
    script += " " + dosbox::key_word(KEYS[i].character, KEYS[i].scan);
    if (KEYS[i].dump_after) {
      script += std::string(" ") + dosbox::DUMP;
      dumped_after.push_back(i + 1);
    }
  }
  dosbox::KeyRun run = dosbox::run_with_keys(drive_c, "C:\\CONDEMO.EXE", script);
  ASSERT_EQ(run.dosbox_status, 0) << "DOSBox did not end by itself";
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.console, ended_text(KEYS.size()));
  ASSERT_EQ(run.dumps.size(), dumped_after.size());
  for (size_t i = 0; i < dumped_after.size(); i++) {
    SCOPED_TRACE("after " + std::to_string(dumped_after[i]) + " keys");
    expect_same_screen(run.dumps[i], host_screen(KEYS, dumped_after[i]));
  }
}

TEST(CondemoOnDos, AProgramIsEndedWhenTheScriptRunsOut) {
  FolderKeptOnFailure temp("condemo-dos-");
  const fs::path drive_c = temp.root();
  fs::copy_file(CONDEMO_EXE, drive_c / "CONDEMO.EXE");
  dosbox::KeyRun run = dosbox::run_with_keys(drive_c, "C:\\CONDEMO.EXE", "1E61 DUMP");
  EXPECT_EQ(run.dosbox_status, 0);
  EXPECT_EQ(run.status, 254);
  ASSERT_EQ(run.dumps.size(), 1u);
  expect_same_screen(run.dumps[0], host_screen({{'a', 0x1E, false}}, 1));
}

// Keys typed into DOSBox's window, with the pair its BIOS gives for each.
struct TypedKey {
  std::string name;  // for xdotool
  Key key;
};

const std::vector<TypedKey> TYPED = [] {
  std::vector<TypedKey> keys = {{"a", {'a', 0x1E, false}}, {"shift+z", {'Z', 0x2C, false}}};
  for (const char* name : {"Enter", "Backspace", "Ctrl+H", "Tab", "Up", "Down", "Left", "Right", "Home",
                           "End", "PgUp", "PgDn", "Del", "Ctrl+Left", "Ctrl+Right", "Ctrl+Home",
                           "Ctrl+End", "Ctrl+PgUp", "Ctrl+PgDn", "Alt+S", "Shift+Tab", "F1", "Shift+F10",
                           "Alt+F1", "Alt+1", "Ctrl+Y", "Ins", "Ctrl+D", "Ctrl+W", "Esc", "Esc"}) {
    const TableKey& key = key_named(name);
    keys.push_back({key.xdotool, {key.character, key.scan, false}});
  }
  return keys;
}();

TEST(CondemoOnDos, TypedKeysGiveTheHostScreens) {
  FolderKeptOnFailure temp("condemo-x-");
  const fs::path drive_c = temp.root();
  fs::copy_file(CONDEMO_EXE, drive_c / "CONDEMO.EXE");
  std::vector<std::string> names;
  std::vector<Key> keys;
  for (const TypedKey& typed : TYPED) {
    names.push_back(typed.name);
    keys.push_back(typed.key);
  }
  dosbox::KeyRun run = dosbox::run_typed(drive_c, "C:\\CONDEMO.EXE", names);
  ASSERT_EQ(run.dosbox_status, 0) << "DOSBox did not end by itself after " << run.dumps.size()
                                  << " screens";
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.console, ended_text(keys.size()));
  // Dump 0 is the first screen; dump n was taken as key n arrived, after n - 1 keys.
  ASSERT_EQ(run.dumps.size(), keys.size() + 1);
  expect_same_screen(run.dumps[0], host_screen(keys, 0));
  for (size_t n = 1; n < run.dumps.size(); n++) {
    SCOPED_TRACE(std::string("before ") + TYPED[n - 1].name + ", key " + std::to_string(n));
    expect_same_screen(run.dumps[n], host_screen(keys, n - 1));
  }
}

}  // namespace
