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
#include "platform/program.h"
#include "pc_session.h"

namespace {

namespace fs = std::filesystem;

struct Key {
  uint8_t character, scan;
  bool dump_after;  // compare the screens once the program has handled this key
};

// Every kind of key the demo names, its own actions (beep, pause, cursor shapes, scrolls,
// write at the cursor, redraw), and Esc twice at the end.
const std::vector<Key> KEYS = {
    {'a', 0x1E, false}, {'Z', 0x2C, false}, {'7', 0x08, true},     // characters
    {0x0D, 0x1C, false}, {0x08, 0x0E, false}, {0x09, 0x0F, true},  // Enter, Backspace, Tab
    {0x0A, 0x1C, false}, {0x08, 0x23, false}, {0x1B, 0x01, true},  // Ctrl+Enter, Ctrl+H, Esc
    {0, 0x48, false}, {0, 0x50, false}, {0, 0x4B, false}, {0, 0x4D, true},  // arrows
    {0, 0x47, false}, {0, 0x4F, false}, {0, 0x49, false}, {0, 0x51, true},  // Home End PgUp PgDn
    {0, 0x73, false}, {0, 0x74, false}, {0, 0x77, false}, {0, 0x75, true},  // Ctrl+arrows, Home, End
    {0, 0x84, false}, {0, 0x76, false}, {0, 0x1F, false}, {0, 0x0F, true},  // Ctrl+PgUp/PgDn, Alt+S, Shift+Tab
    {0, 0x3B, false}, {0, 0x5D, false}, {0, 0x68, false}, {0, 0x78, true},  // F1 Shift+F10 Alt+F1 Alt+1
    {0xE4, 0x00, false}, {0x19, 0x15, true},                                // Alt+keypad 228, Ctrl+Y
    {0, 0x52, true}, {0, 0x52, true}, {0, 0x52, false}, {0, 0x53, true},    // Ins cycles shapes, Del
    {0x04, 0x20, false}, {0x04, 0x20, true},                                // Ctrl+D scrolls down
    {0x17, 0x11, true}, {0x07, 0x22, false}, {0x14, 0x14, true},            // Ctrl+W Ctrl+G Ctrl+T
    {0x15, 0x16, true}, {0x0C, 0x26, true},                                 // Ctrl+U blank, Ctrl+L redraw
    {0x1B, 0x01, false}, {0x1B, 0x01, false},                               // Esc Esc ends
};

dosbox::ScreenDump dump_of(const std::string& bytes) {
  dosbox::ScreenDump dump;
  if (bytes.size() != 4004) return dump;
  dump.cells = bytes.substr(0, 4000);
  dump.column = static_cast<unsigned char>(bytes[4000]);
  dump.row = static_cast<unsigned char>(bytes[4001]);
  dump.start_line = static_cast<unsigned char>(bytes[4002]);
  dump.end_line = static_cast<unsigned char>(bytes[4003]);
  return dump;
}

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
  return dump_of(bytes);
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
  fs::path drive_c = dosbox::make_temp_folder("condemo-dos-");
  ASSERT_FALSE(drive_c.empty());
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
  if (!HasFailure()) fs::remove_all(drive_c);
}

TEST(CondemoOnDos, AProgramIsEndedWhenTheScriptRunsOut) {
  fs::path drive_c = dosbox::make_temp_folder("condemo-dos-");
  ASSERT_FALSE(drive_c.empty());
  fs::copy_file(CONDEMO_EXE, drive_c / "CONDEMO.EXE");
  dosbox::KeyRun run = dosbox::run_with_keys(drive_c, "C:\\CONDEMO.EXE", "1E61 DUMP");
  EXPECT_EQ(run.dosbox_status, 0);
  EXPECT_EQ(run.status, 254);
  ASSERT_EQ(run.dumps.size(), 1u);
  expect_same_screen(run.dumps[0], host_screen({{'a', 0x1E, false}}, 1));
  if (!HasFailure()) fs::remove_all(drive_c);
}

// Keys typed into DOSBox's window, with the pair its BIOS gives for each.
struct TypedKey {
  const char* name;  // for xdotool
  Key key;
};

const std::vector<TypedKey> TYPED = {
    {"a", {'a', 0x1E, false}}, {"shift+z", {'Z', 0x2C, false}}, {"Return", {0x0D, 0x1C, false}},
    {"BackSpace", {0x08, 0x0E, false}}, {"ctrl+h", {0x08, 0x23, false}}, {"Tab", {0x09, 0x0F, false}},
    {"Up", {0, 0x48, false}}, {"Down", {0, 0x50, false}}, {"Left", {0, 0x4B, false}},
    {"Right", {0, 0x4D, false}}, {"Home", {0, 0x47, false}}, {"End", {0, 0x4F, false}},
    {"Prior", {0, 0x49, false}}, {"Next", {0, 0x51, false}}, {"Delete", {0, 0x53, false}},
    {"ctrl+Left", {0, 0x73, false}}, {"ctrl+Right", {0, 0x74, false}},
    {"ctrl+Home", {0, 0x77, false}}, {"ctrl+End", {0, 0x75, false}},
    {"ctrl+Prior", {0, 0x84, false}}, {"ctrl+Next", {0, 0x76, false}}, {"alt+s", {0, 0x1F, false}},
    {"shift+Tab", {0, 0x0F, false}}, {"F1", {0, 0x3B, false}}, {"shift+F10", {0, 0x5D, false}},
    {"alt+F1", {0, 0x68, false}}, {"alt+1", {0, 0x78, false}}, {"ctrl+y", {0x19, 0x15, false}},
    {"Insert", {0, 0x52, false}}, {"ctrl+d", {0x04, 0x20, false}}, {"ctrl+w", {0x17, 0x11, false}},
    {"Escape", {0x1B, 0x01, false}}, {"Escape", {0x1B, 0x01, false}},
};

TEST(CondemoOnDos, TypedKeysGiveTheHostScreens) {
  fs::path drive_c = dosbox::make_temp_folder("condemo-x-");
  ASSERT_FALSE(drive_c.empty());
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
  if (!HasFailure()) fs::remove_all(drive_c);
}

}  // namespace
