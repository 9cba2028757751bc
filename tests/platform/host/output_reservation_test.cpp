// The batch output's space reserved ahead of its writes, over real files, with the system's
// fallocate wrapped at the link: what the close gives back, a reservation refused with each
// error, and the files that never reserve (on tmpfs, outputs written in place, the editor's
// files).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "folder_test.h"
#include "platform/files.h"

namespace {

// What the wrappers saw and how they answer.
struct Reservation {
  off_t offset, length;
};
struct SystemAnswers {
  std::vector<Reservation> asked;  // every reservation asked for, refused or not
  int refusal = 0;                 // the error of the refused ones; 0: none refused
  size_t refused_from = 0;         // the first refused, counted from 0
  bool partly = false;             // a refused one takes half its step first, as a full disk may
};
SystemAnswers answers;

}  // namespace

// The host's reservations reach this first (linked with --wrap by the linker name of
// cmake/link_wrap.cmake, the plain C name).
static_assert(std::is_same_v<decltype(fallocate), int(int, int, off_t, off_t)>,
              "cmake/link_wrap.cmake wraps it as fallocate");
extern "C" {
int __real_fallocate(int, int, off_t, off_t);

int __wrap_fallocate(int file, int mode, off_t offset, off_t length) {
  answers.asked.push_back({offset, length});
  if (answers.refusal != 0 && answers.asked.size() > answers.refused_from) {
    if (answers.partly) __real_fallocate(file, mode, offset, length / 2);
    errno = answers.refusal;
    return -1;
  }
  return __real_fallocate(file, mode, offset, length);
}
}

namespace {

constexpr uint32_t MIB = 1 << 20;
constexpr uint32_t PASS_BLOCK = 256 * 1024;  // what zelt's passes write at a time

// `size` bytes that differ from block to block, so that a lost or repeated block shows.
std::string pattern(size_t size) {
  std::string bytes(size, 0);
  for (size_t i = 0; i < size; i++) bytes[i] = static_cast<char>('a' + (i / 4093 + i) % 26);
  return bytes;
}

bool write_in_blocks(int file, const std::string& bytes, uint32_t block) {
  for (size_t at = 0; at < bytes.size(); at += block) {
    uint32_t count = static_cast<uint32_t>(std::min<size_t>(block, bytes.size() - at));
    if (!platform::write_bytes(file, reinterpret_cast<const uint8_t*>(bytes.data() + at), count))
      return false;
  }
  return true;
}

class OutputReservation : public FolderTest {
 protected:
  void SetUp() override {
    answers = SystemAnswers{};
    // Where the folder's file system reserves nothing, the host does not ask: nothing to see.
    struct statfs system;
    ASSERT_EQ(statfs(folder.c_str(), &system), 0);
    if (system.f_type == TMPFS_MAGIC) GTEST_SKIP() << "the temporary folder is on tmpfs";
    int probe = open(path("probe").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    bool reserves = __real_fallocate(probe, FALLOC_FL_KEEP_SIZE, 0, 4096) == 0;
    close(probe);
    unlink(path("probe").c_str());
    if (!reserves) GTEST_SKIP() << "the temporary folder's file system reserves no space";
  }

  // zelt's output calls: opens `name`, writes `bytes` in `block`s, closes it complete.
  static bool run_output(const std::string& name, const std::string& bytes,
                         uint32_t block = PASS_BLOCK) {
    int file = platform::open_output(name.c_str());
    if (file == platform::NO_FILE) return false;
    bool written = write_in_blocks(file, bytes, block);
    return platform::close_output(file, name.c_str(), written);
  }

  // The file holds its bytes and no block past its size (one block more for the extent
  // tree that a file of many extents needs).
  static void expect_exact(const std::string& name, const std::string& bytes) {
    EXPECT_EQ(read_file(name), bytes);
    struct stat info;
    ASSERT_EQ(stat(name.c_str(), &info), 0);
    off_t whole_blocks = (info.st_size + info.st_blksize - 1) / info.st_blksize * info.st_blksize;
    EXPECT_LE(info.st_blocks * 512, whole_blocks + info.st_blksize)
        << "size " << info.st_size << ", blocks " << info.st_blocks;
  }
};

TEST_F(OutputReservation, ReservesAheadInGrowingStepsAndGivesBackWhatIsPastTheEnd) {
  struct Case {
    size_t size;
    uint32_t block;
  };
  // A small output; a few steps, also in writes that cross a reserved end; many steps.
  const Case cases[] = {{5000, PASS_BLOCK}, {3 * MIB + 1234, PASS_BLOCK},
                        {3 * MIB + 1234, 1000003}, {21 * MIB + 5, PASS_BLOCK}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes in writes of " + std::to_string(c.block));
    answers.asked.clear();
    std::string bytes = pattern(c.size);
    ASSERT_TRUE(run_output(path("out"), bytes, c.block));
    expect_exact(path("out"), bytes);
    ASSERT_FALSE(answers.asked.empty());
    // One run of space from the start, each step where the last ended, covering the output
    // and never much more than it: twice its size, a megabyte at least.
    off_t end = 0;
    for (const Reservation& step : answers.asked) {
      EXPECT_EQ(step.offset, end);
      end += step.length;
    }
    EXPECT_GE(end, static_cast<off_t>(c.size));
    EXPECT_LE(end, std::max<off_t>(2 * c.size, MIB) + c.block);
    EXPECT_EQ(entries_in(folder), 1);
  }
}

TEST_F(OutputReservation, ARefusedReservationEndsTheReservationsAndChangesNothingElse) {
  struct When {
    size_t refused_from;
    bool partly;  // the close must give back the part taken
    size_t size;
  };
  // Refused at once, plainly or after taking half a step past a small output's end; or
  // later, the step taken partly past the end.
  const When whens[] = {{0, false, 2 * MIB + 7}, {0, true, 300 * 1024}, {2, true, 2 * MIB + 7}};
  const int errors[] = {ENOSPC, EDQUOT, EOPNOTSUPP, EFBIG, EINTR, EIO, EPERM};
  for (int error : errors) {
    for (const When& when : whens) {
      SCOPED_TRACE(std::string(strerror(error)) + " from reservation " +
                   std::to_string(when.refused_from) + (when.partly ? ", partly" : ""));
      answers = SystemAnswers{};
      answers.refusal = error;
      answers.refused_from = when.refused_from;
      answers.partly = when.partly;
      const std::string bytes = pattern(when.size);
      write_file(path("out"), "old");
      ASSERT_TRUE(run_output(path("out"), bytes));
      expect_exact(path("out"), bytes);
      EXPECT_EQ(answers.asked.size(), when.refused_from + 1);  // none asked after the refusal
      EXPECT_EQ(entries_in(folder), 1);
    }
  }
}

TEST_F(OutputReservation, NothingIsReservedButForTheFreshOutput) {
  const std::string bytes = pattern(2 * MIB + 3);
  {
    SCOPED_TRACE("an output of two links, written in place");
    write_file(path("linked"), "old");
    ASSERT_EQ(link(path("linked").c_str(), path("other").c_str()), 0);
    ASSERT_TRUE(run_output(path("linked"), bytes));
    expect_exact(path("other"), bytes);
    EXPECT_TRUE(answers.asked.empty());
  }
  {
    SCOPED_TRACE("a device, written in place");
    ASSERT_TRUE(run_output("/dev/null", bytes));
    EXPECT_TRUE(answers.asked.empty());
  }
  {
    SCOPED_TRACE("the editor's file, also on the descriptor that a closed output had");
    int output = platform::open_output(path("out").c_str());
    ASSERT_NE(output, platform::NO_FILE);
    ASSERT_TRUE(platform::close_output(output, path("out").c_str(), true));
    int file = platform::open_for_writing(path("edited").c_str());
    ASSERT_EQ(file, output);
    ASSERT_TRUE(write_in_blocks(file, bytes, PASS_BLOCK));
    ASSERT_TRUE(platform::close_file(file));
    expect_exact(path("edited"), bytes);
    EXPECT_TRUE(answers.asked.empty());
  }
}

TEST_F(OutputReservation, NothingIsReservedOnTmpfs) {
  // tmpfs reserves by allocating the pages themselves: there a reservation only costs.
  struct statfs system;
  if (statfs("/dev/shm", &system) != 0 || system.f_type != TMPFS_MAGIC)
    GTEST_SKIP() << "no tmpfs at /dev/shm";
  TempFolder on_tmpfs("output-reservation-", "/dev/shm");
  const std::string bytes = pattern(2 * MIB + 3);
  ASSERT_TRUE(run_output(on_tmpfs.path("out"), bytes));
  EXPECT_EQ(read_file(on_tmpfs.path("out")), bytes);
  EXPECT_TRUE(answers.asked.empty());
}

}  // namespace
