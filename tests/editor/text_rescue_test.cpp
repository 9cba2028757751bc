// The text kept for a hangup: when a rescue file is written, where, with which bytes, and
// that a save under way leaves nothing behind.
#include "text_rescue.h"  // the host side

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "editor/line_store.h"
#include "folder_test.h"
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
    platform::keep_text_safe(kept_name.c_str(), line_slot(0), LINE_SIZE, MAX_LINES, &line_count);
  }

  void bytes_of_store_cleared() { std::memset(&line_store, 0, sizeof line_store); }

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

  // Nowhere to go: said so, in one line.
  setenv("HOME", path("no-such-folder").c_str(), 1);
  load({"one"}, name);
  std::strcpy(line_slot(0), "new");
  std::string message = rescue();
  EXPECT_NE(message.find("could not be written"), std::string::npos);
  EXPECT_EQ(message.find('\n'), message.size() - 1);
}

TEST_F(TextRescueTest, ASaveUnderWayIsAbandonedAndLeavesNoFileBehind) {
  const std::string name = path("f.txt");
  write_file(name, "one\r\n");
  load({"one"}, name);
  std::strcpy(line_slot(0), "new");
  int file = platform::begin_save(name.c_str(), 0);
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
  int file = platform::begin_save(name.c_str(), 0);
  ASSERT_NE(file, -1);
  EXPECT_NE(rescue(), "");
  EXPECT_EQ(read_file(name + ".save"), "one\r\n");
  platform::end_save(file, false);
  // Once the save is over, the unchanged text needs no rescue.
  std::filesystem::remove(name + ".save");
  EXPECT_EQ(rescue(), "");
}

}  // namespace
