// The line store's file format (load and save) and the safe replacement of the saved file.
#include "editor/line_store.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "folder_test.h"
#include "stored_lines.h"
#include "unprivileged.h"
#include "platform/safe_save.h"

namespace {

// Every slot must keep the rule the line editor relies on: zero from the first NUL on.
void expect_slots_clean() {
  for (int k = 0; k < MAX_LINES; k++) {
    const char* slot = line_slot(int16_t(k));
    size_t length = strnlen(slot, LINE_SIZE);
    ASSERT_LE(length, size_t(LINE_LENGTH)) << "slot " << k;
    for (size_t i = length; i < size_t(LINE_SIZE); i++) ASSERT_EQ(slot[i], 0) << "slot " << k << " byte " << i;
  }
}

std::string repeat(char c, int count) { return std::string(size_t(count), c); }

std::string numbered_lines(int count) {
  std::string text;
  for (int i = 1; i <= count; i++) text += "line " + std::to_string(i) + "\r\n";
  return text;
}

class LineStoreTest : public FolderTest {};

struct LoadCase {
  const char* what;
  std::string bytes;
  Lines lines;
  bool dropped;
};

TEST_F(LineStoreTest, LoadsTextModeLines) {
  const std::string l80 = repeat('x', 80), l100 = repeat('y', 100), l90 = repeat('z', 90);
  const std::vector<LoadCase> cases = {
      {"LF ends", "A\nB\n", {"A", "B"}, false},
      {"last line without LF", "A\nB", {"A", "B"}, false},
      {"CR LF reads as LF", "A\r\nB\r\n", {"A", "B"}, false},
      {"lone CR vanishes", "A\rB\n", {"AB"}, false},
      {"only a line feed", "\n", {""}, false},
      {"empty line inside", "A\n\nB", {"A", "", "B"}, false},
      {"LF then ABC", "\nABC", {"", "ABC"}, false},
      {"Ctrl-Z ends the data", "A\nB\x1a", {"A", "B"}, false},
      {"only Ctrl-Z bytes after it", "A\n\x1a\x1a\x1a", {"A"}, false},
      {"text after a Ctrl-Z is dropped", "A\nB\x1a" "C\nD\n", {"A", "B"}, true},
      {"a CR after a Ctrl-Z is dropped", "A\n\x1a\r", {"A"}, true},
      {"80 characters whole", l80 + "\nB\n", {l80, "B"}, false},
      {"79 characters", repeat('w', 79) + "\n", {repeat('w', 79)}, false},
      {"100 characters cut", l100 + "\nB\n", {repeat('y', 80), "B"}, true},
      {"90 characters, no LF", "A\n" + l90, {"A", repeat('z', 80)}, true},
      {"CR not counted in 80", l80 + "\r\n", {l80}, false},
      {"tab and high bytes kept", "a\tb\x80\xff\n", {"a\tb\x80\xff"}, false},
      {"NUL ends the line's text", std::string("ab\0cd\nef\n", 9), {"ab", "ef"}, true},
      {"NUL alone", std::string("\0", 1), {""}, true},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(path("f.txt"), c.bytes);
    int16_t count = 77;
    bool dropped = !c.dropped;
    ASSERT_EQ(load_text_file(count, path("f.txt").c_str(), dropped), FILE_OK);
    EXPECT_EQ(stored_lines(count), c.lines);
    EXPECT_EQ(dropped, c.dropped);
    expect_slots_clean();
  }
}

TEST_F(LineStoreTest, LoadsAtMost255Lines) {
  struct Case {
    std::string bytes;
    bool dropped;
  };
  const std::vector<Case> cases = {
      {numbered_lines(255), false},
      {numbered_lines(255) + "\r\x1a\x1a", false},  // nothing after the 255th line but a CR
      {numbered_lines(255) + "\x1alater", true},
      {numbered_lines(256), true},
      {numbered_lines(300), true},
      {numbered_lines(255) + "\n", true},  // a 256th, empty line
  };
  for (const Case& c : cases) {
    write_file(path("f.txt"), c.bytes);
    int16_t count = 1;
    bool dropped = false;
    ASSERT_EQ(load_text_file(count, path("f.txt").c_str(), dropped), FILE_OK);
    EXPECT_EQ(count, 255);
    EXPECT_STREQ(line_slot(254), "line 255");
    EXPECT_EQ(dropped, c.dropped) << c.bytes.size();
  }
}

TEST_F(LineStoreTest, FailedLoadsClearTheStoreAndKeepTheCount) {
  write_file(path("empty"), "");
  write_file(path("crs"), "\r\r\r");
  write_file(path("ctrlz"), "\x1a" "ABC\n");
  const std::vector<std::pair<std::string, FileResult>> cases = {
      {path("empty"), FILE_READ_ERROR}, {path("crs"), FILE_READ_ERROR},
      {path("ctrlz"), FILE_READ_ERROR}, {path("missing"), FILE_CANNOT_OPEN},
      {folder, FILE_CANNOT_OPEN},
  };
  for (const auto& [name, result] : cases) {
    set_lines({"left over", "from before"});
    int16_t count = 42;
    bool dropped = true;
    EXPECT_EQ(load_text_file(count, name.c_str(), dropped), result) << name;
    EXPECT_EQ(count, 42) << name;
    EXPECT_FALSE(dropped);
    for (int k = 0; k < MAX_LINES; k++) ASSERT_EQ(line_slot(int16_t(k))[0], 0);
  }
}

TEST_F(LineStoreTest, LoadClearsLinesOfAnEarlierLongerFile) {
  write_file(path("long"), numbered_lines(40) + repeat('q', 80) + "\n");
  write_file(path("short"), "ab\n");
  int16_t count = 1;
  bool dropped;
  ASSERT_EQ(load_text_file(count, path("long").c_str(), dropped), FILE_OK);
  ASSERT_EQ(load_text_file(count, path("short").c_str(), dropped), FILE_OK);
  EXPECT_EQ(count, 1);
  expect_slots_clean();
  for (int k = 1; k < MAX_LINES; k++) ASSERT_EQ(line_slot(int16_t(k))[0], 0);
}

TEST_F(LineStoreTest, SavesLinesWithCrLf) {
  const std::vector<std::pair<Lines, std::string>> cases = {
      {{""}, "\r\n"},
      {{"A", ""}, "A\r\n\r\n"},
      {{"a\tb", "\x80\xff"}, "a\tb\r\n\x80\xff\r\n"},
      {{"A\r"}, "A\r\n"},            // a typed CR before the line end: the LF goes alone
      {{"A\nB"}, "A\r\nB\r\n"},      // a typed LF inside a line gets its CR
      {{"A\r\nB"}, "A\r\nB\r\n"},
      {{"\n"}, "\r\n\r\n"},
  };
  for (const auto& [lines, bytes] : cases) {
    int16_t count = set_lines(lines);
    ASSERT_EQ(save_text_file(count, path("out.txt").c_str()), FILE_OK);
    EXPECT_EQ(read_file(path("out.txt")), bytes);
  }
}

TEST_F(LineStoreTest, SaveWritesOnlyTheTextAndChangesNothing) {
  Lines lines;
  for (int i = 0; i < 255; i++) lines.push_back(repeat(char('!' + i % 90), 80));
  set_lines(lines);
  std::strcpy(line_slot(3), "short");
  std::vector<char> before(sizeof line_store);
  std::memcpy(before.data(), &line_store, sizeof line_store);
  ASSERT_EQ(save_text_file(200, path("out.txt").c_str()), FILE_OK);
  std::string expected;
  for (int i = 0; i < 200; i++) expected += std::string(line_slot(int16_t(i))) + "\r\n";
  EXPECT_EQ(read_file(path("out.txt")), expected);
  EXPECT_EQ(std::memcmp(before.data(), &line_store, sizeof line_store), 0);
}

TEST_F(LineStoreTest, SavedFileLoadsBackTheSameLines) {
  const std::string text = "first\r\n\r\n\tindented\r\n" + repeat('m', 80) + "\r\nlast\r\n";
  write_file(path("f.txt"), text);
  int16_t count = 1;
  bool dropped;
  ASSERT_EQ(load_text_file(count, path("f.txt").c_str(), dropped), FILE_OK);
  ASSERT_EQ(save_text_file(count, path("f.txt").c_str()), FILE_OK);
  EXPECT_EQ(read_file(path("f.txt")), text);
}

TEST_F(LineStoreTest, MovesWholeSlots) {
  int16_t count = set_lines({"a", "b", "c"});
  insert_slot(1, count++);
  EXPECT_EQ(stored_lines(count), (Lines{"a", "", "b", "c"}));
  remove_slot(0, count--);
  EXPECT_EQ(stored_lines(count), (Lines{"", "b", "c"}));
  EXPECT_STREQ(line_slot(3), "c");  // the old last slot keeps its copy, outside the text
  expect_slots_clean();
}

// ---- Replacing the file on save ----

class SafeSaveTest : public FolderTest {
 protected:
  // Runs `body` as an ordinary user, who is given the folder first: root ignores permissions.
  int as_user(const std::function<int()>& body) {
    if (running_as_root()) hand_over(folder);
    return run_unprivileged(body);
  }
  static mode_t mode_of(const std::string& name) {
    struct stat info;
    stat(name.c_str(), &info);
    return info.st_mode & 07777;
  }
};

TEST_F(SafeSaveTest, KeepsTheOldFilesPermissions) {
  write_file(path("f.txt"), "old\r\n");
  chmod(path("f.txt").c_str(), 0640);
  set_lines({"new"});
  ASSERT_EQ(save_text_file(1, path("f.txt").c_str()), FILE_OK);
  EXPECT_EQ(read_file(path("f.txt")), "new\r\n");
  EXPECT_EQ(mode_of(path("f.txt")), 0640u);
  EXPECT_EQ(entries_in(folder), 1);
}

TEST_F(SafeSaveTest, ANewFileGetsTheOrdinaryMode) {
  for (mode_t mask : {mode_t(022), mode_t(027)}) {
    mode_t old_mask = umask(mask);
    set_lines({"x"});
    std::string name = path("new" + std::to_string(mask));
    FileResult result = save_text_file(1, name.c_str());
    umask(old_mask);
    ASSERT_EQ(result, FILE_OK);
    EXPECT_EQ(mode_of(name), 0666u & ~mask);
  }
}

TEST_F(SafeSaveTest, FollowsASymbolicLink) {
  write_file(path("target.txt"), "old\r\n");
  ASSERT_EQ(symlink("target.txt", path("link.txt").c_str()), 0);
  set_lines({"new"});
  ASSERT_EQ(save_text_file(1, path("link.txt").c_str()), FILE_OK);
  struct stat info;
  ASSERT_EQ(lstat(path("link.txt").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(read_file(path("target.txt")), "new\r\n");
  EXPECT_EQ(entries_in(folder), 2);
}

TEST_F(SafeSaveTest, WritesAFileWithTwoLinksInPlace) {
  write_file(path("a.txt"), "old\r\n");
  ASSERT_EQ(link(path("a.txt").c_str(), path("b.txt").c_str()), 0);
  set_lines({"new"});
  ASSERT_EQ(save_text_file(1, path("a.txt").c_str()), FILE_OK);
  EXPECT_EQ(read_file(path("b.txt")), "new\r\n");
  struct stat a, b;
  stat(path("a.txt").c_str(), &a);
  stat(path("b.txt").c_str(), &b);
  EXPECT_EQ(a.st_ino, b.st_ino);
}

TEST_F(SafeSaveTest, KeepsTheOwnerWhenRootSaves) {
  if (!running_as_root()) GTEST_SKIP() << "only root can give a file away";
  write_file(path("f.txt"), "old\r\n");
  ASSERT_EQ(chown(path("f.txt").c_str(), UNPRIVILEGED, UNPRIVILEGED), 0);
  chmod(path("f.txt").c_str(), 0600);
  set_lines({"new"});
  ASSERT_EQ(save_text_file(1, path("f.txt").c_str()), FILE_OK);
  struct stat info;
  stat(path("f.txt").c_str(), &info);
  EXPECT_EQ(info.st_uid, UNPRIVILEGED);
  EXPECT_EQ(info.st_gid, UNPRIVILEGED);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST_F(SafeSaveTest, RefusesAFileWithoutWritePermission) {
  write_file(path("f.txt"), "old\r\n");
  chmod(path("f.txt").c_str(), 0444);
  set_lines({"new"});
  const std::string name = path("f.txt");
  EXPECT_EQ(as_user([&] { return int(save_text_file(1, name.c_str())); }), FILE_CANNOT_CREATE);
  EXPECT_EQ(read_file(name), "old\r\n");
  EXPECT_EQ(entries_in(folder), 1);
}

TEST_F(SafeSaveTest, WritesInPlaceInAFolderThatCannotBeWritten) {
  write_file(path("f.txt"), "old\r\n");
  set_lines({"new"});
  const std::string name = path("f.txt"), new_name = path("new.txt");
  int result = as_user([&] {
    chmod(folder.c_str(), 0555);
    int saved = save_text_file(1, name.c_str());
    int created = save_text_file(1, new_name.c_str());
    return saved * 10 + created;
  });
  EXPECT_EQ(result, FILE_OK * 10 + FILE_CANNOT_CREATE);
  EXPECT_EQ(read_file(name), "new\r\n");
  EXPECT_EQ(entries_in(folder), 1);
}

TEST_F(SafeSaveTest, RefusesNamesThatCannotBeFiles) {
  set_lines({"x"});
  std::filesystem::create_directory(path("dir"));
  EXPECT_EQ(save_text_file(1, path("dir").c_str()), FILE_CANNOT_CREATE);
  EXPECT_EQ(save_text_file(1, path("missing/f.txt").c_str()), FILE_CANNOT_CREATE);
}

TEST_F(SafeSaveTest, AFullDiskLeavesTheOldFile) {
  if (!running_as_root()) GTEST_SKIP() << "mounting a small disk needs root";
  // No room for the text, and then no inode even for the new file: neither may fall back to
  // writing the old file in place, which would cut it off.
  for (const char* options : {"size=64k", "size=64k,nr_inodes=3"}) {
    SCOPED_TRACE(options);
    std::string disk = path("disk");
    std::filesystem::create_directory(disk);
    if (mount("tmpfs", disk.c_str(), "tmpfs", 0, options) != 0) GTEST_SKIP() << "no tmpfs here";
    std::string name = disk + "/f.txt";
    const std::string old_text = numbered_lines(200);
    write_file(name, old_text);
    write_file(disk + "/filler", repeat('f', 52 * 1024));
    Lines lines(255, repeat('n', 80));
    set_lines(lines);
    FileResult result = save_text_file(255, name.c_str());
    std::string after = read_file(name);
    int entries = entries_in(disk);
    umount(disk.c_str());
    EXPECT_NE(result, FILE_OK);
    EXPECT_EQ(after, old_text);
    EXPECT_EQ(entries, 2);
  }
}

// Another user's file that the user may write, in a shared folder with the sticky bit (as
// /tmp): the new file could not be given its owner, and the rename would be refused, so the
// text goes into the old file, which keeps its owner.
TEST_F(SafeSaveTest, AnotherUsersFileInASharedFolder) {
  if (!running_as_root()) GTEST_SKIP() << "two users are needed";
  chmod(folder.c_str(), 0755);
  const std::string shared = path("shared");
  std::filesystem::create_directory(shared);
  chmod(shared.c_str(), 01777);
  const std::string name = shared + "/f.txt";
  write_file(name, "theirs\r\n");
  ASSERT_EQ(chown(name.c_str(), UNPRIVILEGED, UNPRIVILEGED), 0);
  chmod(name.c_str(), 0666);
  struct stat before;
  stat(name.c_str(), &before);
  set_lines({"mine"});
  EXPECT_EQ(run_unprivileged([&] { return int(save_text_file(1, name.c_str())); }, OTHER_UNPRIVILEGED),
            FILE_OK);
  struct stat after;
  stat(name.c_str(), &after);
  EXPECT_EQ(read_file(name), "mine\r\n");
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_uid, UNPRIVILEGED);
  EXPECT_EQ(after.st_mode & 07777, 0666u);
  EXPECT_EQ(entries_in(shared), 1);
}

std::string attribute_of(const std::string& name, const char* attribute) {
  char value[256];
  ssize_t size = getxattr(name.c_str(), attribute, value, sizeof value);
  return size < 0 ? "(none)" : std::string(value, size_t(size));
}

bool command_works(const std::string& command) { return std::system((command + " 2>/dev/null").c_str()) == 0; }

TEST_F(SafeSaveTest, ExtendedAttributesAndAclsAreCarriedOverExactly) {
  const std::string name = path("f.txt");
  write_file(name, "old\r\n");
  if (!command_works("setfattr -n user.note -v kept " + name)) GTEST_SKIP() << "no user attributes here";
  bool acls = command_works("setfacl -m u:" + std::to_string(UNPRIVILEGED) + ":rw " + name);
  // A default ACL of the folder would be given to the new file; the old one has none of it.
  bool default_acl = command_works("setfacl -d -m u:" + std::to_string(OTHER_UNPRIVILEGED) + ":r " + folder);
  const std::string acl_before = attribute_of(name, "system.posix_acl_access");
  set_lines({"new"});
  ASSERT_EQ(save_text_file(1, name.c_str()), FILE_OK);
  EXPECT_EQ(read_file(name), "new\r\n");
  EXPECT_EQ(attribute_of(name, "user.note"), "kept");
  if (acls) {
    EXPECT_NE(acl_before, "(none)");
    EXPECT_EQ(attribute_of(name, "system.posix_acl_access"), acl_before);
  }
  if (default_acl) {
    // A file made in the folder inherits the default ACL: taken away, it must stay away.
    write_file(path("plain.txt"), "old\r\n");
    ASSERT_TRUE(command_works("setfacl -b " + path("plain.txt")));
    ASSERT_EQ(save_text_file(1, path("plain.txt").c_str()), FILE_OK);
    EXPECT_EQ(attribute_of(path("plain.txt"), "system.posix_acl_access"), "(none)");
  }
  EXPECT_EQ(entries_in(folder), default_acl ? 2 : 1);
}

TEST_F(SafeSaveTest, ADeviceIsWrittenInPlaceAndNeverReplaced) {
  // Nodes of our own for the null and the full device (a full disk without a mount): a
  // save writes into them; a fresh file renamed over one would replace the device.
  if (!running_as_root()) GTEST_SKIP() << "making device nodes needs root";
  struct Case {
    const char* name;
    dev_t device;
    FileResult result;
  };
  const Case cases[] = {{"null", makedev(1, 3), FILE_OK}, {"full", makedev(1, 7), FILE_WRITE_ERROR}};
  set_lines({"text"});
  for (const Case& c : cases) {
    const std::string name = path(c.name);
    ASSERT_EQ(mknod(name.c_str(), S_IFCHR | 0666, c.device), 0);
    int probe = open(name.c_str(), O_WRONLY);
    if (probe < 0) GTEST_SKIP() << "device nodes do not open on this file system";
    close(probe);
    EXPECT_EQ(save_text_file(1, name.c_str()), c.result) << c.name;
    struct stat info;
    ASSERT_EQ(lstat(name.c_str(), &info), 0) << c.name;
    EXPECT_TRUE(S_ISCHR(info.st_mode)) << c.name << " was replaced";
  }
  EXPECT_EQ(entries_in(folder), 2);  // no temporary file left behind
}

TEST_F(SafeSaveTest, CreateCheckLeavesNothingAndNeverTouchesAFile) {
  write_file(path("f.txt"), "keep\r\n");
  EXPECT_TRUE(platform::can_create_new_file(path("new.txt").c_str()));
  EXPECT_FALSE(file_exists(path("new.txt")));
  EXPECT_FALSE(platform::can_create_new_file(path("f.txt").c_str()));
  EXPECT_EQ(read_file(path("f.txt")), "keep\r\n");
  EXPECT_FALSE(platform::can_create_new_file(path("missing/x").c_str()));
}

}  // namespace
