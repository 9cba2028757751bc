// The safe save over real files: what the saved file keeps (mode, owner, links, attributes),
// what it refuses, and the faults only a real system gives (a full disk, devices, pipes,
// set-id bits, other users), partly as root with a tiny tmpfs and steps run as other users.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utime.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "folder_test.h"
#include "save_bytes.h"
#include "unprivileged.h"
#include "platform/files.h"

namespace {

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
  ASSERT_EQ(save_bytes(path("f.txt"), "new\r\n"), Saved::PLACED);
  EXPECT_EQ(read_file(path("f.txt")), "new\r\n");
  EXPECT_EQ(mode_of(path("f.txt")), 0640u);
  EXPECT_EQ(entries_in(folder), 1);
}

TEST_F(SafeSaveTest, ANewFileGetsTheOrdinaryMode) {
  for (mode_t mask : {mode_t(022), mode_t(027)}) {
    mode_t old_mask = umask(mask);
      std::string name = path("new" + std::to_string(mask));
    Saved result = save_bytes(name, "x\r\n");
    umask(old_mask);
    ASSERT_EQ(result, Saved::PLACED);
    EXPECT_EQ(mode_of(name), 0666u & ~mask);
  }
}

TEST_F(SafeSaveTest, FollowsASymbolicLink) {
  write_file(path("target.txt"), "old\r\n");
  ASSERT_EQ(symlink("target.txt", path("link.txt").c_str()), 0);
  ASSERT_EQ(save_bytes(path("link.txt"), "new\r\n"), Saved::PLACED);
  struct stat info;
  ASSERT_EQ(lstat(path("link.txt").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(read_file(path("target.txt")), "new\r\n");
  EXPECT_EQ(entries_in(folder), 2);
}

TEST_F(SafeSaveTest, WritesAFileWithTwoLinksInPlace) {
  write_file(path("a.txt"), "old\r\n");
  ASSERT_EQ(link(path("a.txt").c_str(), path("b.txt").c_str()), 0);
  ASSERT_EQ(save_bytes(path("a.txt"), "new\r\n"), Saved::PLACED);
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
  ASSERT_EQ(save_bytes(path("f.txt"), "new\r\n"), Saved::PLACED);
  struct stat info;
  stat(path("f.txt").c_str(), &info);
  EXPECT_EQ(info.st_uid, UNPRIVILEGED);
  EXPECT_EQ(info.st_gid, UNPRIVILEGED);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST_F(SafeSaveTest, RefusesAFileWithoutWritePermission) {
  write_file(path("f.txt"), "old\r\n");
  chmod(path("f.txt").c_str(), 0444);
  const std::string name = path("f.txt");
  EXPECT_EQ(as_user([&] { return int(save_bytes(name, "new\r\n")); }), int(Saved::NOT_BEGUN));
  EXPECT_EQ(read_file(name), "old\r\n");
  EXPECT_EQ(entries_in(folder), 1);
}

TEST_F(SafeSaveTest, WritesInPlaceInAFolderThatCannotBeWritten) {
  write_file(path("f.txt"), "old\r\n");
  const std::string name = path("f.txt"), new_name = path("new.txt");
  int result = as_user([&] {
    chmod(folder.c_str(), 0555);
    int saved = int(save_bytes(name, "new\r\n"));
    int created = int(save_bytes(new_name, "new\r\n"));
    return saved * 10 + created;
  });
  EXPECT_EQ(result, int(Saved::PLACED) * 10 + int(Saved::NOT_BEGUN));
  EXPECT_EQ(read_file(name), "new\r\n");
  EXPECT_EQ(entries_in(folder), 1);
}

TEST_F(SafeSaveTest, RefusesNamesThatCannotBeFiles) {
  std::filesystem::create_directory(path("dir"));
  EXPECT_EQ(save_bytes(path("dir"), "x\r\n"), Saved::NOT_BEGUN);
  EXPECT_EQ(save_bytes(path("missing/f.txt"), "x\r\n"), Saved::NOT_BEGUN);
}

// A tiny disk of its own, as root, removed whether the test passes or fails.
class SmallDisk {
 public:
  explicit SmallDisk(const std::string& folder, const char* options) : folder_(folder) {
    std::filesystem::create_directory(folder_);
    mounted_ = mount("tmpfs", folder_.c_str(), "tmpfs", 0, options) == 0;
    if (mounted_) chmod(folder_.c_str(), 0755);
  }
  ~SmallDisk() {
    if (mounted_) umount(folder_.c_str());
  }
  bool mounted() const { return mounted_; }

 private:
  std::string folder_;
  bool mounted_;
};

std::string lines_of(int count, char letter, int length) {
  std::string text;
  for (int i = 0; i < count; i++) text += std::string(size_t(length), letter) + "\n";
  return text;
}

TEST_F(SafeSaveTest, AFullDiskLeavesTheOldFile) {
  if (!running_as_root()) GTEST_SKIP() << "mounting a small disk needs root";
  // 200 lines of LF text, 16,200 bytes in four pages; the new text needs six, and the disk
  // has one free. No way of saving may cut the old file: not the fresh file (no room, or no
  // inode for it), not a write in place (two links), not the copy into another user's file.
  struct Case {
    const char* what;
    const char* options;
    int filler_pages;  // of the 16 (old file: 4)
    bool two_links;
    bool another_users_file;
    Saved result;
  };
  const Case cases[] = {
      {"a fresh file", "size=64k", 11, false, false, Saved::FAILED},
      {"no inode for a fresh file", "size=64k,nr_inodes=3", 11, false, false, Saved::NOT_BEGUN},
      {"in place: two links", "size=64k", 11, true, false, Saved::NOT_BEGUN},
      // The fresh file fits; room for the copy in the old file does not.
      {"copied into another user's file", "size=64k", 5, false, true, Saved::FAILED},
  };
  const std::string old_text = lines_of(200, 'o', 80);
  const std::string new_text = lines_of(255, 'n', 80);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string disk = path("disk");
    SmallDisk small(disk, c.options);
    if (!small.mounted()) GTEST_SKIP() << "no tmpfs here";
    std::string name = disk + "/f.txt";
    write_file(name, old_text);
    if (c.two_links) {
      ASSERT_EQ(link(name.c_str(), (disk + "/link.txt").c_str()), 0);
    }
    write_file(disk + "/filler", std::string(size_t(c.filler_pages) * 4096, 'f'));
    Saved saved;
    if (c.another_users_file) {
      // In a sticky folder as /tmp: the rename is refused, the text is copied.
      chmod(folder.c_str(), 0755);
      chmod(disk.c_str(), 01777);
      ASSERT_EQ(chown(name.c_str(), UNPRIVILEGED, UNPRIVILEGED), 0);
      chmod(name.c_str(), 0666);
      saved = Saved(run_unprivileged([&] { return int(save_bytes(name, new_text)); }, OTHER_UNPRIVILEGED));
    } else {
      saved = save_bytes(name, new_text);
    }
    EXPECT_EQ(saved, c.result);
    EXPECT_EQ(read_file(name), old_text);
    EXPECT_EQ(entries_in(disk), c.two_links ? 3 : 2) << "a temporary file was left";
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
  EXPECT_EQ(run_unprivileged([&] { return int(save_bytes(name, "mine\r\n")); }, OTHER_UNPRIVILEGED),
            int(Saved::PLACED));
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
  ASSERT_EQ(save_bytes(name, "new\r\n"), Saved::PLACED);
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
    ASSERT_EQ(save_bytes(path("plain.txt"), "new\r\n"), Saved::PLACED);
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
    Saved result;
  };
  const Case cases[] = {{"null", makedev(1, 3), Saved::PLACED}, {"full", makedev(1, 7), Saved::FAILED}};
  for (const Case& c : cases) {
    const std::string name = path(c.name);
    ASSERT_EQ(mknod(name.c_str(), S_IFCHR | 0666, c.device), 0);
    int probe = open(name.c_str(), O_WRONLY);
    if (probe < 0) GTEST_SKIP() << "device nodes do not open on this file system";
    close(probe);
    EXPECT_EQ(save_bytes(name, "text\r\n"), c.result) << c.name;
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

// Runs `step` in a child that the alarm ends after five seconds: a step that would block
// for good fails instead. The child's exit status, or -1.
int within_five_seconds(const std::function<int()>& step) {
  pid_t child = fork();
  if (child == 0) {
    alarm(5);
    _exit(step());
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(SafeSaveTest, APipeWithNoReaderFailsTheSaveAtOnce) {
  // The name became a pipe while the file was edited; no one reads it.
  const std::string name = path("f.txt");
  ASSERT_EQ(mkfifo(name.c_str(), 0666), 0);
  EXPECT_EQ(within_five_seconds([&] { return int(save_bytes(name, "text\r\n")); }), int(Saved::NOT_BEGUN));
  struct stat info;
  ASSERT_EQ(lstat(name.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  EXPECT_EQ(entries_in(folder), 1);
}

TEST_F(SafeSaveTest, SetIdBitsSurviveAWriteInPlaceByTheirOwner) {
  // The system clears them when anyone but root writes the file; two links keep the save
  // in place.
  for (mode_t mode : {mode_t(04755), mode_t(02755), mode_t(06750)}) {
    SCOPED_TRACE(mode);
    const std::string name = path("tool"), other = path("tool-link");
    std::filesystem::remove(name);
    std::filesystem::remove(other);
    write_file(name, "old\r\n");
    ASSERT_EQ(link(name.c_str(), other.c_str()), 0);
    int saved = as_user([&] {
      // Set by the owner: chmod by root would not be what a user meets.
      if (chmod(name.c_str(), mode) != 0) return 98;
      return int(save_bytes(name, "new\r\n"));
    });
    EXPECT_EQ(saved, int(Saved::PLACED));
    EXPECT_EQ(read_file(other), "new\r\n");
    EXPECT_EQ(mode_of(name), mode);
  }
}

TEST_F(SafeSaveTest, ARewriteWithItsTimePutBackChangesTheStamp) {
  // Same size, modification time put back (touch -r, cp -p, rsync -t, tar).
  const std::string name = path("f.txt");
  write_file(name, "mine\r\n");
  struct stat before;
  ASSERT_EQ(stat(name.c_str(), &before), 0);
  platform::FileStamp known = platform::stamp_of_name(name.c_str());
  ASSERT_TRUE(platform::same_stamp(known, platform::stamp_of_name(name.c_str())));
  usleep(20 * 1000);  // past the file system's clock tick, which may be a few milliseconds
  write_file(name, "them\r\n");
  struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, name.c_str(), times, 0), 0);
  struct stat after;
  ASSERT_EQ(stat(name.c_str(), &after), 0);
  ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  ASSERT_EQ(after.st_size, before.st_size);
  EXPECT_FALSE(platform::same_stamp(known, platform::stamp_of_name(name.c_str())));
}

TEST_F(SafeSaveTest, TheDigestFollowsTheBytesAndNeverWaitsForAPipe) {
  const std::string name = path("f.txt"), pipe = path("pipe");
  write_file(name, "mine\r\n");
  platform::FileDigest known = platform::digest_of_name(name.c_str());
  ASSERT_TRUE(known.known);
  auto same_as_known = [&] {
    platform::FileDigest now = platform::digest_of_name(name.c_str());
    return now.known && now.low == known.low && now.high == known.high;
  };
  ASSERT_EQ(chmod(name.c_str(), 0600), 0);
  EXPECT_TRUE(same_as_known());
  write_file(name, "them\r\n");
  EXPECT_FALSE(same_as_known());
  // A pipe that no one writes would hold an opening for reading for good.
  ASSERT_EQ(mkfifo(pipe.c_str(), 0666), 0);
  EXPECT_EQ(within_five_seconds([&] { return int(platform::digest_of_name(pipe.c_str()).known); }), 0);
}

}  // namespace

namespace {

// The fresh file of the save in progress in `folder`: the one name that is not `known`.
std::string fresh_file_in(const std::string& folder, const std::string& known) {
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().filename() != known) return entry.path().string();
  }
  return "";
}

}  // namespace

// While the text is written only its owner may read the fresh file; it gets its final mode
// (the old file's, or that of a new file) only as it takes the name.
TEST_F(SafeSaveTest, TheFreshFileIsTheOwnersAloneUntilItTakesTheName) {
  struct Case {
    const char* what;
    bool old_file;
    mode_t final_mode;
  };
  mode_t mask = umask(022);
  const Case cases[] = {{"an old file of mode 0644", true, 0644}, {"a new file", false, 0644}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = path("f.txt");
    std::filesystem::remove(name);
    if (c.old_file) {
      write_file(name, "old\r\n");
      chmod(name.c_str(), c.final_mode);
    }
    const std::string text = "secret\r\n";
    int file = platform::begin_save(name.c_str(), uint32_t(text.size()));
    ASSERT_NE(file, platform::NO_FILE);
    ASSERT_TRUE(platform::write_bytes(file, reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size())));
    std::string fresh = fresh_file_in(folder, "f.txt");
    ASSERT_NE(fresh, "");
    EXPECT_EQ(mode_of(fresh), 0600u);
    ASSERT_EQ(platform::end_save(file, true), platform::SAVE_PLACED);
    EXPECT_EQ(mode_of(name), c.final_mode);
    EXPECT_EQ(read_file(name), text);
  }
  umask(mask);
}

// A file that is a mount point of its own (a container's single-file mount): the rename is
// refused as busy, and the text goes into the file itself.
TEST_F(SafeSaveTest, AFileThatIsAMountPointIsSavedInPlace) {
  if (!running_as_root()) GTEST_SKIP() << "mounting needs root";
  write_file(path("source.txt"), "old\r\n");
  write_file(path("f.txt"), "");
  if (mount(path("source.txt").c_str(), path("f.txt").c_str(), nullptr, MS_BIND, nullptr) != 0)
    GTEST_SKIP() << "no bind mount here";
  struct Unmount {
    std::string at;
    ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
  } unmount{path("f.txt")};
  ASSERT_EQ(save_bytes(path("f.txt"), "new\r\n"), Saved::PLACED);
  EXPECT_EQ(read_file(path("f.txt")), "new\r\n");
  EXPECT_EQ(read_file(path("source.txt")), "new\r\n");
  EXPECT_EQ(entries_in(folder), 2);
}
