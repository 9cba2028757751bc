// The safe save over the in-memory file system, with the faults a real disk gives: a full
// disk, write errors, failing syncs and closes, refused renames, new files and attributes,
// another program writing the file meanwhile, and what the text rescue finds when it is
// called in the middle.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "folder_test.h"
#include "memory_files.h"
#include "save_bytes.h"
#include "text_rescue.h"
#include "platform/text_rescue.h"

namespace {

using memory_files::faults;
using memory_files::REFUSED_ELSEWHERE;
using memory_files::REFUSED_OTHER;
using memory_files::REFUSED_PERMISSION;

const char NAME[] = "f.txt";

memory_files::Faults with(void (*change)(memory_files::Faults&)) {
  memory_files::Faults f;
  change(f);
  return f;
}

class SafeSaveFaultsTest : public ::testing::Test {
 protected:
  void SetUp() override { memory_files::reset(); }
  void TearDown() override { EXPECT_EQ(memory_files::open_count(), 0) << "a file was left open"; }
};

TEST_F(SafeSaveFaultsTest, FaultsNeverCutTheOldFile) {
  struct Case {
    const char* what;
    memory_files::Faults faults;
    bool succeeds;
    bool in_place;  // the old file (its node) keeps the name
  };
  const std::string old_text = lines_text(20, 30);
  const std::string new_text = lines_text(255, 80);
  const std::vector<Case> cases = {
      {"no fault", {}, true, false},
      {"no space at byte 5000", with([](auto& f) { f.no_space_at = 5000; }), false, false},
      {"no space at once", with([](auto& f) { f.no_space_at = 0; }), false, false},
      {"no new file (no inode)", with([](auto& f) { f.create_new = REFUSED_OTHER; }), false, false},
      {"a folder that may not be written", with([](auto& f) { f.create_new = REFUSED_PERMISSION; }), true, true},
      {"a folder that may not be written, no space",
       with([](auto& f) { f.create_new = REFUSED_PERMISSION; f.no_space_at = 5000; }), false, true},
      {"sync fails", with([](auto& f) { f.sync_fails = true; }), false, false},
      {"close fails", with([](auto& f) { f.close_fails = true; }), false, false},
      {"rename refused on permission", with([](auto& f) { f.rename = REFUSED_PERMISSION; }), true, true},
      {"rename refused: a mount point", with([](auto& f) { f.rename = REFUSED_ELSEWHERE; }), true, true},
      {"rename fails otherwise", with([](auto& f) { f.rename = REFUSED_OTHER; }), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    memory_files::reset();
    memory_files::put(NAME, old_text, 0640);
    memory_files::file(NAME).attributes["user.note"] = "kept";
    uint32_t old_node = memory_files::file(NAME).node;
    faults() = c.faults;
    Saved saved = save_bytes(NAME, new_text);
    faults() = {};
    EXPECT_EQ(saved == Saved::PLACED, c.succeeds) << saved;
    EXPECT_EQ(memory_files::names(), std::vector<std::string>{NAME}) << "a temporary file was left";
    const memory_files::File& after = memory_files::file(NAME);
    EXPECT_EQ(after.bytes, c.succeeds ? new_text : old_text);
    EXPECT_EQ(after.node == old_node, c.in_place || !c.succeeds);
    EXPECT_EQ(after.mode, 0640u);
    EXPECT_EQ(after.attributes.at("user.note"), "kept");
  }
}

// Every way of writing into the old file: a full disk fails the save before the old text is
// touched, and a shorter text leaves no rest of the longer one behind.
TEST_F(SafeSaveFaultsTest, WritingInPlaceMakesRoomFirstAndCutsToTheNewLength) {
  struct Way {
    const char* what;
    void (*arrange)();
  };
  const Way ways[] = {
      {"a file with two links", [] { memory_files::share(NAME, "other.txt"); }},
      {"a folder that may not be written", [] { faults().create_new = REFUSED_PERMISSION; }},
      {"another user's writable file (copied into place)", [] {
         memory_files::file(NAME).owner = memory_files::file(NAME).group = 2000;
         memory_files::file(NAME).mode = 0666;
       }},
  };
  const std::string old_text = lines_text(200, 79);  // 16,200 bytes
  for (const Way& way : ways) {
    SCOPED_TRACE(way.what);
    for (const std::string& new_text : {lines_text(255, 80), lines_text(3, 5)}) {
      memory_files::reset();
      memory_files::put(NAME, old_text, 0666);
      uint32_t old_node = memory_files::file(NAME).node;
      way.arrange();
      faults().no_space_at = 16384;  // the old file's pages and no more
      bool fits = new_text.size() <= 16384;
      EXPECT_EQ(save_bytes(NAME, new_text) == Saved::PLACED, fits);
      EXPECT_EQ(memory_files::file(NAME).bytes, fits ? new_text : old_text);
      EXPECT_EQ(memory_files::file(NAME).node, old_node);
      EXPECT_EQ(memory_files::exists("other.txt") ? 2u : 1u, memory_files::names().size()) << "a temporary was left";
    }
  }
}

TEST_F(SafeSaveFaultsTest, WhatCannotBeCarriedOverSendsTheTextInPlace) {
  struct Case {
    const char* what;
    uint32_t user, owner;
    bool attributes_refused;
    bool in_place;
  };
  const std::vector<Case> cases = {
      {"the user's own file", 1000, 1000, false, false},
      {"another user's writable file", 1000, 2000, false, true},
      {"root saves another user's file", 0, 2000, false, false},
      {"attributes that cannot be set", 1000, 1000, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    memory_files::reset(c.user);
    memory_files::put(NAME, "old\r\n", 0666);
    memory_files::File& old_file = memory_files::file(NAME);
    old_file.owner = old_file.group = c.owner;
    old_file.attributes["system.posix_acl_access"] = "acl";
    const auto old_attributes = old_file.attributes;
    uint32_t old_node = old_file.node;
    faults().attributes_refused = c.attributes_refused;
    ASSERT_EQ(save_bytes(NAME, "aaa\r\n"), Saved::PLACED);
    const memory_files::File& after = memory_files::file(NAME);
    EXPECT_EQ(after.bytes, "aaa\r\n");
    EXPECT_EQ(after.node == old_node, c.in_place);
    EXPECT_EQ(after.owner, c.owner);
    EXPECT_EQ(after.group, c.owner);
    EXPECT_EQ(after.mode, 0666u);
    EXPECT_EQ(after.attributes, old_attributes);
    EXPECT_EQ(memory_files::names().size(), 1u);
  }
}

TEST_F(SafeSaveFaultsTest, SetIdBitsSurviveAWriteInPlace) {
  // The system clears them when a user other than root writes the file.
  for (uint32_t mode : {04755u, 02775u, 06750u}) {
    memory_files::reset();
    memory_files::put(NAME, "old\r\n", mode);
    memory_files::share(NAME, "other.txt");
    ASSERT_EQ(save_bytes(NAME, "new\r\n"), Saved::PLACED);
    EXPECT_EQ(memory_files::file(NAME).mode, mode);
  }
}

TEST_F(SafeSaveFaultsTest, PlantedTemporaryNamesDoNotBlockTheSave) {
  memory_files::put(NAME, "old\r\n");
  // The names another user could guess from the process list.
  for (int attempt = 0; attempt < 100; attempt++) {
    memory_files::put("./.vornek-" + std::to_string(getpid()) + "-" + std::to_string(attempt) + ".tmp", "");
  }
  size_t planted = memory_files::names().size();
  ASSERT_EQ(save_bytes(NAME, "new\r\n"), Saved::PLACED);
  EXPECT_EQ(memory_files::file(NAME).bytes, "new\r\n");
  EXPECT_EQ(memory_files::names().size(), planted);
}

TEST_F(SafeSaveFaultsTest, AFileSavedByAnotherProgramMeanwhileIsNotReplaced) {
  struct Case {
    const char* what;
    void (*meanwhile)();
  };
  const Case cases[] = {
      {"rewritten", [] { memory_files::file(NAME).version++; }},
      {"replaced by a new file", [] { memory_files::put(NAME, "theirs\r\n"); }},
      {"removed", [] { memory_files::remove(NAME); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    memory_files::reset();
    memory_files::put(NAME, "theirs\r\n");
    faults().on_sync = c.meanwhile;
    EXPECT_EQ(save_bytes(NAME, "mine\r\n"), Saved::FILE_CHANGED);
    faults().on_sync = nullptr;
    EXPECT_NE(memory_files::exists(NAME) ? memory_files::file(NAME).bytes : "", "mine\r\n");
    EXPECT_LE(memory_files::names().size(), 1u) << "a temporary was left";
  }
}

TEST_F(SafeSaveFaultsTest, AFileSavedByAnotherProgramJustBeforeAWriteInPlaceIsNotOverwritten) {
  memory_files::put(NAME, "theirs\r\n");
  memory_files::share(NAME, "other.txt");  // written in place
  faults().on_open_in_place = [] {
    memory_files::file(NAME).bytes = "THEIRS\r\n";
    memory_files::file(NAME).version++;
  };
  EXPECT_EQ(save_bytes(NAME, "mine\r\n"), Saved::NOT_BEGUN);
  EXPECT_TRUE(platform::save_gave_way());
  faults().on_open_in_place = nullptr;
  EXPECT_EQ(memory_files::file(NAME).bytes, "THEIRS\r\n");
  // Looked at again, the next save goes ahead.
  EXPECT_EQ(save_bytes(NAME, "mine\r\n"), Saved::PLACED);
  EXPECT_FALSE(platform::save_gave_way());
  EXPECT_EQ(memory_files::file("other.txt").bytes, "mine\r\n");
}

// ---- A batch run's output, placed by the same rule ----

bool write_output(const char* name, const std::string& bytes) {
  int file = platform::open_output(name);
  if (file == platform::NO_FILE) return false;
  bool written = platform::write_bytes(file, reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()));
  return platform::close_output(file, name, written);
}

TEST_F(SafeSaveFaultsTest, ABatchOutputKeepsWhatTheOldOneHadOrGoesInPlace) {
  struct Case {
    const char* what;
    memory_files::Faults faults;
    uint32_t owner;
    bool placed;
    bool in_place;  // the old file (its node) keeps the name
  };
  const std::vector<Case> cases = {
      {"no fault", {}, 1000, true, false},
      {"rename refused: a mount point", with([](auto& f) { f.rename = REFUSED_ELSEWHERE; }), 1000, true, true},
      {"rename refused on permission", with([](auto& f) { f.rename = REFUSED_PERMISSION; }), 1000, true, true},
      {"rename fails otherwise", with([](auto& f) { f.rename = REFUSED_OTHER; }), 1000, false, false},
      {"attributes that cannot be set", with([](auto& f) { f.attributes_refused = true; }), 1000, true, true},
      {"another user's writable file", {}, 2000, true, true},
      {"no new file (no inode)", with([](auto& f) { f.create_new = REFUSED_OTHER; }), 1000, false, false},
      {"a folder that may not be written", with([](auto& f) { f.create_new = REFUSED_PERMISSION; }), 1000, true, true},
  };
  const std::string result = lines_text(300, 70);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    memory_files::reset();
    memory_files::put(NAME, "old", 0666);
    memory_files::File& old_file = memory_files::file(NAME);
    old_file.owner = old_file.group = c.owner;
    old_file.attributes["system.posix_acl_access"] = "acl";
    uint32_t old_node = old_file.node;
    faults() = c.faults;
    EXPECT_EQ(write_output(NAME, result), c.placed);
    faults() = {};
    EXPECT_EQ(memory_files::names(), std::vector<std::string>{NAME}) << "a fresh file was left";
    const memory_files::File& after = memory_files::file(NAME);
    EXPECT_TRUE(after.bytes == (c.placed ? result : "old")) << after.bytes.size() << " bytes";
    EXPECT_EQ(after.node == old_node, c.in_place || !c.placed);
    EXPECT_EQ(after.owner, c.owner);
    EXPECT_EQ(after.mode, 0666u);
    EXPECT_EQ(after.attributes.at("system.posix_acl_access"), "acl");
  }
}

// ---- What the text rescue finds when a write into the old file fails or is interrupted ----

// The memory files are named by real paths in a private folder, where the rescue writes.
class DamagedFileTest : public FolderTest {
 protected:
  void SetUp() override {
    memory_files::reset();
    name = path("f.txt");
    std::filesystem::create_directory(path("home"));
    setenv("HOME", path("home").c_str(), 1);
  }
  void TearDown() override {
    text_rescue::save_ended(true);  // no damage left for the next test
    EXPECT_EQ(memory_files::open_count(), 0);
  }
  // The editor's text, unchanged since it was loaded from `name`.
  void keep(const char* text) {
    std::memset(slots, 0, sizeof slots);
    std::strcpy(slots[0], text);
    platform::keep_text_safe(name.c_str(), slots[0], 81, 4, &line_count, line_bytes);
  }
  static uint32_t line_bytes(const char* line, uint8_t* out, uint8_t& last) {
    uint32_t used = 0;
    for (; *line != 0; line++) out[used++] = uint8_t(last = uint8_t(*line));
    out[used++] = '\r';
    out[used++] = '\n';
    last = '\n';
    return used;
  }
  std::string rescue() {
    char message[8192];
    text_rescue::rescue(message, sizeof message);
    return message;
  }
  std::string name;
  char slots[4][81];
  int16_t line_count = 1;
};

TEST_F(DamagedFileTest, AWriteThatFailsHalfWayKeepsTheTextUntilASaveWorks) {
  const std::string old_text = lines_text(40, 40);
  memory_files::put(name, old_text);
  memory_files::share(name, path("link.txt"));
  keep("unchanged");
  faults().write_error_at = 100;
  EXPECT_EQ(save_bytes(name, lines_text(50, 40)), Saved::FAILED);
  faults() = {};
  // The text is as loaded, but the file is cut: every way out keeps the text.
  EXPECT_NE(rescue().find("the text is in " + name + ".save\n"), std::string::npos);
  EXPECT_EQ(read_file(name + ".save"), "unchanged\r\n");
  std::filesystem::remove(name + ".save");
  ASSERT_EQ(save_bytes(name, "unchanged\r\n"), Saved::PLACED);
  EXPECT_EQ(rescue(), "");
}

TEST_F(DamagedFileTest, AHangupDuringTheCopyIntoPlaceKeepsTheText) {
  // Another user's file: the rename would be refused, so the text is copied into it. The
  // text is unchanged, yet once the copy has begun the old file may be half written.
  memory_files::put(name, "theirs\r\n", 0666);
  memory_files::file(name).owner = memory_files::file(name).group = 2000;
  keep("theirs");
  std::string message;
  faults().on_sync = [this, &message] {
    // The fresh file is complete: the next write goes into the old file.
    faults().on_write = [this, &message] {
      faults().on_write = nullptr;
      message = rescue();
    };
  };
  EXPECT_EQ(save_bytes(name, "theirs\r\n"), Saved::PLACED);
  faults() = {};
  EXPECT_NE(message.find("the text is in " + name + ".save\n"), std::string::npos) << message;
  EXPECT_EQ(read_file(name + ".save"), "theirs\r\n");
  // The fresh file went only once the copy was whole.
  EXPECT_EQ(memory_files::names(), std::vector<std::string>{name});
}

TEST_F(DamagedFileTest, ACopyIntoPlaceThatFailsHalfWayKeepsTheFreshFile) {
  memory_files::put(name, lines_text(10, 10), 0666);
  memory_files::file(name).owner = memory_files::file(name).group = 2000;
  keep("new");
  faults().on_sync = [] { faults().write_error_at = 20; };
  EXPECT_EQ(save_bytes(name, lines_text(20, 10)), Saved::FAILED);
  faults() = {};
  // The fresh file holds the whole text; the old one is cut.
  ASSERT_EQ(memory_files::names().size(), 2u);
  for (const std::string& other : memory_files::names()) {
    if (other != name) {
      EXPECT_EQ(memory_files::file(other).bytes, lines_text(20, 10));
    }
  }
  // A later save that works takes it away.
  ASSERT_EQ(save_bytes(name, lines_text(20, 10)), Saved::PLACED);
  EXPECT_EQ(memory_files::names(), std::vector<std::string>{name});
}

}  // namespace
