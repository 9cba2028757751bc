// The load and the line store's knowledge of the file over the in-memory file system, with
// the faults a real disk gives (the safe save's own faults: tests/platform/host/).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "editor/line_store.h"
#include "memory_files.h"
#include "save_bytes.h"

namespace {

using memory_files::faults;

const char NAME[] = "f.txt";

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

// What the fit question answers, and how often it was asked.
bool fit_answer = false;
int fit_questions = 0;
bool answer_fit_question() {
  fit_questions++;
  return fit_answer;
}

TEST_F(FileFaultsTest, TheFitQuestionComesAtTheFirstByteThatDoesNotFit) {
  // A read error far past that byte stands for a file that never ends: declined, the load
  // never reads there; accepted, it reads on to the line's end.
  const std::string far_away(4000000, 'x');
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"a long line", "short\r\n" + far_away + "\r\nend\r\n"},
      {"a NUL byte", std::string("ab\0", 3) + far_away + "\r\nend\r\n"},
      {"a lone CR", "a\rb" + far_away + "\r\nend\r\n"},
  };
  for (const auto& [what, bytes] : cases) {
    SCOPED_TRACE(what);
    for (bool accepted : {false, true}) {
      memory_files::reset();
      memory_files::put(NAME, bytes);
      faults().read_error_at = 3000000;
      fit_answer = accepted;
      fit_questions = 0;
      int16_t count = 7;
      bool dropped;
      EXPECT_EQ(load_text_file(count, NAME, dropped, answer_fit_question), accepted ? FILE_READ_ERROR : FILE_DECLINED);
      EXPECT_EQ(fit_questions, 1);
      EXPECT_EQ(count, 7);
      for (int k = 0; k < MAX_LINES; k++) ASSERT_EQ(line_slot(int16_t(k))[0], 0) << "slot " << k;
    }
    // Without the fault, an accepted load goes on past the long line, asked once.
    memory_files::reset();
    memory_files::put(NAME, bytes);
    fit_questions = 0;
    int16_t count = 0;
    bool dropped = false;
    EXPECT_EQ(load_text_file(count, NAME, dropped, answer_fit_question), FILE_OK);
    EXPECT_EQ(fit_questions, 1);
    EXPECT_TRUE(dropped);
    ASSERT_GE(count, 2);
    EXPECT_STREQ(line_slot(int16_t(count - 1)), "end");
  }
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
      {"written with the same size", true, [] {
         memory_files::file(NAME).bytes = "MINE\r\n";
         memory_files::file(NAME).version++;
       }, true},
      // A chmod or a new link: the times move on, the bytes are those loaded.
      {"its times alone changed", true, [] { memory_files::file(NAME).version++; }, false},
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
      {"a write error in place", [] {
         memory_files::Faults f;
         f.create_new = memory_files::REFUSED_PERMISSION;
         f.write_error_at = 10;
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
