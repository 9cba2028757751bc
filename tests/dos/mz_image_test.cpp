// The tool that makes the DOS programs: what it writes, and what it refuses. A refused or
// failed run leaves no program behind, and removes only a plain file it may have begun.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "temp_folder.h"

namespace {

struct Outcome {
  int status;
  std::string error;
};

class MzImage : public ::testing::Test {
 protected:
  TempFolder folder{"mz-image-"};

  std::string at(const std::string& name) const { return folder.path(name); }

  Outcome mz_image(const std::vector<std::string>& arguments) const {
    const std::string error_name = at(".error");
    pid_t child = fork();
    if (child == 0) {
      int error = open(error_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (error < 0) _exit(120);
      dup2(error, 2);
      std::vector<char*> argv{const_cast<char*>(MZ_IMAGE)};
      for (const std::string& word : arguments) argv.push_back(const_cast<char*>(word.c_str()));
      argv.push_back(nullptr);
      execv(MZ_IMAGE, argv.data());
      _exit(121);
    }
    int status = 0;
    waitpid(child, &status, 0);
    Outcome run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(error_name)};
    std::filesystem::remove(error_name);
    return run;
  }
};

TEST_F(MzImage, WritesTheHeaderAndTheImageWhenTheProgramIsUnderItsLimit) {
  const std::string image(1000, '\x90');
  write_file(at("p.bin"), image);
  // 32 + 1000 bytes: under a limit of 1033, not under one of 1032.
  Outcome run = mz_image({at("p.bin"), at("P.EXE"), "1033"});
  EXPECT_EQ(run.status, 0) << run.error;
  EXPECT_EQ(run.error, "");
  std::string program = read_file(at("P.EXE"));
  ASSERT_EQ(program.size(), 1032u);
  EXPECT_EQ(program.substr(0, 2), "MZ");
  EXPECT_EQ(program.substr(32), image);

  // Over the limit: refused, and the older program of that name is taken away with it.
  run = mz_image({at("p.bin"), at("P.EXE"), "1032"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.error, "mz_image: " + at("P.EXE") + " would be 1032 bytes; it must stay under 1032\n");
  EXPECT_FALSE(file_exists(at("P.EXE")));
}

TEST_F(MzImage, RefusesWhatItCannotMakeAndLeavesNoProgram) {
  write_file(at("p.bin"), "\xc3");
  write_file(at("empty.bin"), "");
  write_file(at("large.bin"), std::string(0xFFF0 - 0x100 + 1, '\0'));
  std::filesystem::create_directory(at("folder"));
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string error;
  };
  const Case cases[] = {
      {{at("p.bin")}, 2, "usage: mz_image IMAGE.BIN PROGRAM.EXE [LIMIT]\n"},
      {{at("p.bin"), at("P.EXE"), "8K"}, 2, "mz_image: the limit must be a number of bytes: 8K\n"},
      {{at("p.bin"), at("P.EXE"), ""}, 2, "mz_image: the limit must be a number of bytes: \n"},
      {{at("missing.bin"), at("P.EXE")}, 1, "mz_image: cannot read " + at("missing.bin") + "\n"},
      {{at("empty.bin"), at("P.EXE")}, 1, "mz_image: " + at("empty.bin") + ": 0 bytes do not fit one segment\n"},
      {{at("large.bin"), at("P.EXE")}, 1, "mz_image: " + at("large.bin") + ": 65265 bytes do not fit one segment\n"},
      {{at("p.bin"), at("no/P.EXE")}, 1, "mz_image: cannot write " + at("no/P.EXE") + "\n"},
      {{at("p.bin"), at("folder")}, 1, "mz_image: cannot write " + at("folder") + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.size() > 1 ? c.arguments[0] + " " + c.arguments[1] : c.arguments[0]);
    Outcome run = mz_image(c.arguments);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.error, c.error);
    EXPECT_FALSE(file_exists(at("P.EXE")));
  }
  // An output that cannot be written is removed only when it is a plain file.
  EXPECT_TRUE(std::filesystem::is_directory(at("folder")));
}

TEST_F(MzImage, AFullDiskLeavesTheDeviceInPlace) {
  // A node of the full device of our own, so that the machine's /dev is never at stake.
  if (mknod(at("full").c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) GTEST_SKIP() << "needs root to make a device node";
  write_file(at("p.bin"), "\xc3");
  Outcome run = mz_image({at("p.bin"), at("full")});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.error, "mz_image: cannot write " + at("full") + "\n");
  struct stat info;
  ASSERT_EQ(lstat(at("full").c_str(), &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));
}

}  // namespace
