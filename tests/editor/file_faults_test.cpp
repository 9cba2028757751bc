// The load and the save over the in-memory file system, with the faults a real disk gives:
// read errors, a full disk, failing syncs and closes, refused renames and refused new files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "editor/line_store.h"
#include "memory_files.h"

namespace {

using memory_files::faults;

const char NAME[] = "f.txt";

std::string lines_text(int count, int length) {
  std::string text;
  for (int i = 0; i < count; i++) text += std::string(size_t(length), char('a' + i % 26)) + "\r\n";
  return text;
}

void set_store(int count, int length) {
  std::memset(&line_store, 0, sizeof line_store);
  for (int i = 0; i < count; i++) std::memset(line_slot(int16_t(i)), 'a' + i % 26, size_t(length));
}

class FileFaultsTest : public ::testing::Test {
 protected:
  void SetUp() override { memory_files::reset(); }
  void TearDown() override { EXPECT_EQ(memory_files::open_count(), 0) << "a file was left open"; }
};

TEST_F(FileFaultsTest, AReadErrorAnywhereFailsTheLoad) {
  const std::string long_file = lines_text(200, 60);  // ~12 kB: several blocks
  struct Case {
    const char* what;
    std::string bytes;
    int64_t error_at;
  };
  const std::vector<Case> cases = {
      {"in the first block", long_file, 100},
      {"in the middle", long_file, int64_t(long_file.size() / 2)},
      {"in the last block", long_file, int64_t(long_file.size() - 10)},
      {"after the 255th line, before any text", lines_text(255, 10) + std::string(3000, '\x1a') + "x",
       255 * 12 + 100},
      {"after a Ctrl-Z", "text\r\n\x1a" + std::string(5000, '\x1a'), 3000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    memory_files::reset();
    memory_files::put(NAME, c.bytes);
    faults().read_error_at = c.error_at;
    int16_t count = 9;
    bool dropped = true;
    EXPECT_EQ(load_text_file(count, NAME, dropped), FILE_READ_ERROR);
    EXPECT_EQ(count, 9);
    EXPECT_FALSE(dropped);
    for (int k = 0; k < MAX_LINES; k++) ASSERT_EQ(line_slot(int16_t(k))[0], 0) << "slot " << k;
    EXPECT_EQ(memory_files::file(NAME).bytes, c.bytes);

    faults().read_error_at = -1;  // the same file reads whole without the fault
    EXPECT_EQ(load_text_file(count, NAME, dropped), FILE_OK);
  }
}

TEST_F(FileFaultsTest, ReadingStopsOnceTheTextIsKnownNotToFit) {
  // A read error far into the file stands for the time a huge file takes: once the store is
  // full and text follows it, or text follows the Ctrl-Z, nothing more is read.
  const std::string tail = std::string(4000000, 'x');
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"lines after the 255th", lines_text(300, 10) + tail},
      {"text after a Ctrl-Z", "kept\r\n\x1a" + tail},
      {"Ctrl-Z bytes, then text", "kept\r\n" + std::string(5000, '\x1a') + tail},
  };
  for (const auto& [what, bytes] : cases) {
    SCOPED_TRACE(what);
    memory_files::reset();
    memory_files::put(NAME, bytes);
    faults().read_error_at = int64_t(bytes.size()) - 100000;
    int16_t count = 0;
    bool dropped = false;
    EXPECT_EQ(load_text_file(count, NAME, dropped), FILE_OK);
    EXPECT_TRUE(dropped);
  }
}

struct SaveCase {
  const char* what;
  memory_files::Faults faults;
  bool succeeds;
  bool in_place;  // the old file (its node) keeps the name
};

TEST_F(FileFaultsTest, SaveFaultsNeverCutTheOldFile) {
  using memory_files::REFUSED_OTHER;
  using memory_files::REFUSED_PERMISSION;
  const std::string old_text = lines_text(20, 30);
  const std::string new_text = lines_text(255, 80);
  auto with = [](auto change) {
    memory_files::Faults f;
    change(f);
    return f;
  };
  const std::vector<SaveCase> cases = {
      {"no fault", {}, true, false},
      {"no space at byte 5000", with([](auto& f) { f.no_space_at = 5000; }), false, false},
      {"no space at once", with([](auto& f) { f.no_space_at = 0; }), false, false},
      {"no new file (no inode)", with([](auto& f) { f.create_new = REFUSED_OTHER; }), false, false},
      {"a folder that may not be written", with([](auto& f) { f.create_new = REFUSED_PERMISSION; }), true, true},
      {"sync fails", with([](auto& f) { f.sync_fails = true; }), false, false},
      {"close fails", with([](auto& f) { f.close_fails = true; }), false, false},
      {"rename refused on permission", with([](auto& f) { f.rename = REFUSED_PERMISSION; }), true, true},
      {"rename fails otherwise", with([](auto& f) { f.rename = REFUSED_OTHER; }), false, false},
  };
  for (const SaveCase& c : cases) {
    SCOPED_TRACE(c.what);
    memory_files::reset();
    memory_files::put(NAME, old_text, 0640);
    memory_files::file(NAME).attributes["user.note"] = "kept";
    uint32_t old_node = memory_files::file(NAME).node;
    set_store(255, 80);
    faults() = c.faults;
    FileResult result = save_text_file(255, NAME);
    faults() = {};
    EXPECT_EQ(result == FILE_OK, c.succeeds) << result;
    EXPECT_EQ(memory_files::names(), std::vector<std::string>{NAME}) << "a temporary file was left";
    const memory_files::File& after = memory_files::file(NAME);
    EXPECT_EQ(after.bytes, c.succeeds ? new_text : old_text);
    EXPECT_EQ(after.node == old_node, c.in_place || !c.succeeds);
    EXPECT_EQ(after.mode, 0640u);
    EXPECT_EQ(after.attributes.at("user.note"), "kept");
  }
}

TEST_F(FileFaultsTest, WhatCannotBeCarriedOverSendsTheTextInPlace) {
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
    set_store(1, 3);
    ASSERT_EQ(save_text_file(1, NAME), FILE_OK);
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

TEST_F(FileFaultsTest, AFileWithTwoLinksIsWrittenInPlace) {
  memory_files::put(NAME, "old\r\n");
  memory_files::share(NAME, "other.txt");
  set_store(1, 2);
  ASSERT_EQ(save_text_file(1, NAME), FILE_OK);
  EXPECT_EQ(memory_files::file("other.txt").bytes, "aa\r\n");
}

TEST_F(FileFaultsTest, TheFileOnDiskIsComparedWithTheOneLoadedOrSaved) {
  struct Case {
    const char* what;
    bool exists_at_load;
    void (*meanwhile)();
    bool changed;
  };
  const std::vector<Case> cases = {
      {"untouched", true, [] {}, false},
      {"written with the same size", true, [] { memory_files::file(NAME).version++; }, true},
      {"grown", true, [] { memory_files::file(NAME).bytes += "x"; }, true},
      {"another file under the name", true, [] {
         std::string bytes = memory_files::file(NAME).bytes;
         uint32_t version = memory_files::file(NAME).version;
         memory_files::put(NAME, bytes);
         memory_files::file(NAME).version = version;
       }, true},
      {"removed", true, [] { memory_files::remove(NAME); }, true},
      {"a new file still missing", false, [] {}, false},
      {"a new file made meanwhile", false, [] { memory_files::put(NAME, "theirs\r\n"); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    memory_files::reset();
    if (c.exists_at_load) memory_files::put(NAME, "mine\r\n");
    int16_t count = 1;
    bool dropped;
    load_text_file(count, NAME, dropped);
    c.meanwhile();
    EXPECT_EQ(file_changed_on_disk(NAME), c.changed);
    // A save that works makes the saved file the one known.
    set_store(1, 4);
    ASSERT_EQ(save_text_file(1, NAME), FILE_OK);
    EXPECT_FALSE(file_changed_on_disk(NAME));
  }
}

TEST_F(FileFaultsTest, AFailedSaveKeepsTheFileKnown) {
  // Failed before the rename (the old file untouched) and failed in place (the old file cut
  // short by this editor): neither is a change by someone else.
  const std::vector<std::pair<const char*, memory_files::Faults>> cases = {
      {"sync fails", [] { memory_files::Faults f; f.sync_fails = true; return f; }()},
      {"no space in place", [] {
         memory_files::Faults f;
         f.create_new = memory_files::REFUSED_PERMISSION;
         f.no_space_at = 10;
         return f;
       }()},
  };
  for (const auto& [what, fault] : cases) {
    SCOPED_TRACE(what);
    memory_files::reset();
    memory_files::put(NAME, "mine\r\n");
    int16_t count = 1;
    bool dropped;
    ASSERT_EQ(load_text_file(count, NAME, dropped), FILE_OK);
    faults() = fault;
    set_store(3, 10);
    EXPECT_EQ(save_text_file(3, NAME), FILE_WRITE_ERROR);
    EXPECT_FALSE(file_changed_on_disk(NAME));
  }
}

}  // namespace
