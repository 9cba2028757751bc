// The text kept for a hangup: when a rescue file is written, where, with which bytes, and
// that a save under way leaves nothing behind.
#include "text_rescue.h"  // the host side

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>

#include "editor/line_store.h"
#include "folder_test.h"
#include "unprivileged.h"
#include "platform/safe_save.h"
#include "platform/text_rescue.h"

namespace {

class TextRescueTest : public FolderTest {
 protected:
  void SetUp() override {
    FolderTest::SetUp();
    setenv("HOME", path("home").c_str(), 1);
    std::filesystem::create_directory(path("home"));
  }

  // The store holds `lines`, named as loaded from `name`.
  void load(const std::vector<std::string>& lines, const std::string& name) {
    bytes_of_store_cleared();
    for (size_t i = 0; i < lines.size(); i++) std::strcpy(line_slot(static_cast<int16_t>(i)), lines[i].c_str());
    line_count = static_cast<int16_t>(lines.empty() ? 1 : lines.size());
    kept_name = name;
    platform::keep_text_safe(kept_name.c_str(), line_slot(0), LINE_SIZE, MAX_LINES, &line_count, text_line_bytes);
  }

  void bytes_of_store_cleared() { std::memset(&line_store, 0, sizeof line_store); }

  // Runs `step` in a child that may open no file; its text comes back through a pipe.
  static std::string in_child_without_files(const std::function<std::string()>& step) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return "no pipe";
    pid_t child = fork();
    if (child == 0) {
      close(pipe_ends[0]);
      struct rlimit none = {0, 0};
      setrlimit(RLIMIT_NOFILE, &none);
      std::string text = step();
      ssize_t written = write(pipe_ends[1], text.data(), text.size());
      _exit(written == ssize_t(text.size()) ? 0 : 1);
    }
    close(pipe_ends[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t count; (count = read(pipe_ends[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(count));
    close(pipe_ends[0]);
    waitpid(child, nullptr, 0);
    return text;
  }

  std::string rescue() {
    char message[8192];
    text_rescue::rescue(message, sizeof message);
    return message;
  }

  int16_t line_count = 0;
  std::string kept_name;
};

TEST_F(TextRescueTest, OnlyAChangedTextIsWritten) {
  const std::string name = path("f.txt");
  write_file(name, "one\r\ntwo\r\n");
  load({"one", "two"}, name);
  EXPECT_EQ(rescue(), "");
  EXPECT_FALSE(file_exists(name + ".save"));

  // A new file counts as changed once it holds anything: a line, or a second (empty) one.
  load({}, path("new.txt"));
  EXPECT_EQ(rescue(), "");
  line_count = 2;
  EXPECT_NE(rescue(), "");
  EXPECT_EQ(read_file(path("new.txt.save")), "\r\n\r\n");

  load({"one", "two"}, name);
  std::strcpy(line_slot(1), "twice");
  std::string message = rescue();
  EXPECT_NE(message.find("ended before saving; the text is in " + name + ".save\n"), std::string::npos);
  EXPECT_EQ(read_file(name + ".save"), "one\r\ntwice\r\n");
  struct stat info;
  ASSERT_EQ(stat((name + ".save").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(read_file(name), "one\r\ntwo\r\n");
}

TEST_F(TextRescueTest, TheBytesAreTheOnesASaveWrites) {
  // Line feeds and carriage returns typed into a line go out as a save gives them.
  load({"plain", "a\nb", "c\r\nd", "e\r", ""}, path("f.txt"));
  std::strcpy(line_slot(0), "changed");
  rescue();
  ASSERT_EQ(save_text_file(line_count, path("saved.txt").c_str()), FILE_OK);
  EXPECT_EQ(read_file(path("f.txt.save")), read_file(path("saved.txt")));
}

TEST_F(TextRescueTest, TakenNamesAreSkippedThenTheHomeFolderServes) {
  const std::string name = path("f.txt");
  load({"one"}, name);
  std::strcpy(line_slot(0), "new");
  write_file(name + ".save", "older");
  rescue();
  EXPECT_EQ(read_file(name + ".save"), "older");
  EXPECT_EQ(read_file(name + ".save.1"), "new\r\n");
  for (int number = 2; number <= 99; number++) write_file(name + ".save." + std::to_string(number), "");
  EXPECT_NE(rescue().find("the text is in " + path("home/f.txt.save") + "\n"), std::string::npos);
  EXPECT_EQ(read_file(path("home/f.txt.save")), "new\r\n");
  EXPECT_FALSE(file_exists(name + ".save.100"));

  // Nowhere to go (no file can be opened at all): said so, in one line.
  load({"one"}, name);
  std::strcpy(line_slot(0), "new");
  std::string message = in_child_without_files([this] { return rescue(); });
  EXPECT_NE(message.find("could not be written"), std::string::npos) << message;
  EXPECT_EQ(message.find('\n'), message.size() - 1);
}

TEST_F(TextRescueTest, ALongNameIsShortenedToFit) {
  // A legal last part of 255 bytes: NAME.save would be too long anywhere. A two-byte letter
  // at the cut is not split.
  std::string last_part = std::string(246, 'n') + "\xc3\xa9" + std::string(7, 'x');
  ASSERT_EQ(last_part.size(), 255u);
  const std::string name = path(last_part);
  write_file(name, "one\r\n");
  load({"one"}, name);
  std::strcpy(line_slot(0), "new");
  const std::string expected = path(std::string(246, 'n') + ".save");
  EXPECT_NE(rescue().find("the text is in " + expected + "\n"), std::string::npos);
  EXPECT_EQ(read_file(expected), "new\r\n");
}

// The next start looks where the rescue writes, under the same shortened names.
TEST_F(TextRescueTest, WhatARescueWritesTheNextStartFinds) {
  const std::string long_part = std::string(246, 'n') + "\xc3\xa9" + std::string(7, 'x');
  struct Case {
    const char* what;
    std::string name;
    std::string written;
  };
  const Case cases[] = {
      {"beside the file", path("f.txt"), path("f.txt.save")},
      {"a name shortened", path(long_part), path(std::string(246, 'n') + ".save")},
      {"in $HOME, the file's folder gone", path("gone/g.txt"), path("home/g.txt.save")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    load({"one"}, c.name);
    std::strcpy(line_slot(0), "new");
    ASSERT_NE(rescue().find("the text is in " + c.written + "\n"), std::string::npos);
    testing::internal::CaptureStdout();
    bool readable = false;
    const char* found = platform::find_rescued_text(c.name.c_str(), readable);
    std::string told = testing::internal::GetCapturedStdout();
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found, c.written);
    EXPECT_TRUE(readable);
    EXPECT_NE(told.find(" is in " + c.written + ", written "), std::string::npos) << told;
    std::filesystem::remove(c.written);
    EXPECT_EQ(platform::find_rescued_text(c.name.c_str(), readable), nullptr);
  }
}

TEST_F(TextRescueTest, ASavedRescuedTextRemovesOnlyTheFileItCameFrom) {
  const std::string rescue_file = path("f.txt.save");
  for (bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "replaced meanwhile" : "as found");
    write_file(rescue_file, "rescued\n");
    chmod(rescue_file.c_str(), 0600);
    testing::internal::CaptureStdout();
    bool readable = false;
    ASSERT_NE(platform::find_rescued_text(path("f.txt").c_str(), readable), nullptr);
    testing::internal::GetCapturedStdout();
    platform::take_rescued_text();
    if (replaced) {
      std::filesystem::remove(rescue_file);
      write_file(rescue_file, "another\n");
      chmod(rescue_file.c_str(), 0600);
    }
    platform::rescued_text_saved();
    EXPECT_EQ(file_exists(rescue_file), replaced);
  }
}

TEST_F(TextRescueTest, WhereTheFoldersRefuseTheTemporaryFolderServes) {
  if (!running_as_root()) GTEST_SKIP() << "the password database's home must be one that fails";
  // The file's folder is gone, $HOME is empty, the unprivileged user's home does not exist:
  // $TMPDIR is next.
  std::filesystem::create_directory(path("tmp"));
  hand_over(folder);
  const std::string name = path("gone/f.txt");
  int result = run_unprivileged([&] {
    setenv("HOME", "", 1);
    setenv("TMPDIR", path("tmp").c_str(), 1);
    load({"one"}, name);
    std::strcpy(line_slot(0), "new");
    std::string message = rescue();
    return message.find("the text is in " + path("tmp/f.txt.save") + "\n") != std::string::npos ? 0 : 1;
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(read_file(path("tmp/f.txt.save")), "new\r\n");
}

TEST_F(TextRescueTest, ControlBytesOfNamesShowAsQuestionMarks) {
  const std::string name = path("\x1b]0;owned\x07.txt");
  load({"one"}, name);
  std::strcpy(line_slot(0), "new");
  std::string message = rescue();
  EXPECT_NE(message.find("the text is in " + path("?]0;owned?.txt.save") + "\n"), std::string::npos) << message;
  EXPECT_EQ(read_file(name + ".save"), "new\r\n");
}

TEST_F(TextRescueTest, ASaveUnderWayIsAbandonedAndLeavesNoFileBehind) {
  const std::string name = path("f.txt");
  write_file(name, "one\r\n");
  load({"one"}, name);
  std::strcpy(line_slot(0), "new");
  int file = platform::begin_save(name.c_str(), 5);
  ASSERT_NE(file, -1);
  ASSERT_EQ(entries_in(folder), 3);  // home, f.txt and the save's fresh file
  rescue();
  EXPECT_EQ(entries_in(folder), 3);  // the fresh file gave way to f.txt.save
  EXPECT_EQ(read_file(name + ".save"), "new\r\n");
  EXPECT_EQ(read_file(name), "one\r\n");
  platform::end_save(file, false);
}

TEST_F(TextRescueTest, ASaveInPlaceCutShortKeepsEvenAnUnchangedText) {
  // A second link makes the save write the file itself.
  const std::string name = path("f.txt");
  write_file(name, "one\r\n");
  ASSERT_EQ(link(name.c_str(), path("link.txt").c_str()), 0);
  load({"one"}, name);
  int file = platform::begin_save(name.c_str(), 5);
  ASSERT_NE(file, -1);
  EXPECT_NE(rescue(), "");
  EXPECT_EQ(read_file(name + ".save"), "one\r\n");
  platform::end_save(file, false);
  // The failed save has left the file damaged: the text is still kept on every way out,
  // at the program's end too, until a save works.
  std::filesystem::remove(name + ".save");
  EXPECT_NE(rescue(), "");
  std::filesystem::remove(name + ".save");
  testing::internal::CaptureStderr();
  platform::rescue_damaged_text();
  EXPECT_NE(testing::internal::GetCapturedStderr().find("the text is in " + name + ".save\n"), std::string::npos);
  EXPECT_EQ(read_file(name + ".save"), "one\r\n");
  std::filesystem::remove(name + ".save");
  ASSERT_EQ(save_text_file(line_count, name.c_str()), FILE_OK);
  EXPECT_EQ(rescue(), "");
  platform::rescue_damaged_text();
  EXPECT_FALSE(file_exists(name + ".save"));
}

}  // namespace
