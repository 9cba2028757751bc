// The program run as a user runs it: in a temporary folder, with real files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <csignal>
#include <cstring>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/target.h"
#include "temp_folder.h"
#include "unprivileged.h"

namespace {

struct Outcome {
  int status;                   // the exit status, or -1 after a signal
  std::string console;          // standard error, where every message goes
  std::string standard_output;  // nothing but data the run was told to write there
  int signal = 0;               // the signal that ended the run, if one did
};

const std::string READING = "\n     Reading table file: ";
const std::string DELIMITING = "\n     Delimiting Languages in ASCII File...";
const std::string UNDELIMITING = "\n     Un-delimiting Languages in ASCII File...";
const std::string MESSAGE_1 = "\n\n Invalid operation!   Use ZELT.EXE\n\n";

class Program : public ::testing::Test {
 protected:
  TempFolder folder;
  // The program that start() runs; a test that runs it as another user points this at a copy
  // that user can reach.
  std::string program = ZELT_PATH;

  std::string at(const std::string& name) const { return folder.path(name); }

  // Starts zelt in the folder with `arguments`; `prefix` goes in front (a privilege drop).
  // `ignored` is a signal that it inherits as ignored, as from nohup; 0 for none.
  pid_t start(const std::vector<std::string>& arguments,
              const std::vector<std::string>& prefix = {}, int ignored = 0) const {
    std::vector<std::string> words = prefix;
    words.push_back(program);
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::string console_name = folder.path(".console"), output_name = folder.path(".stdout");
    pid_t child = fork();
    if (child == 0) {
      if (chdir(folder.root().c_str()) != 0) _exit(120);
      int output = open(output_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      int console = open(console_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      if (output < 0 || console < 0) _exit(121);
      dup2(output, 1);
      dup2(console, 2);
      close(output);
      close(console);
      for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) signal(signal_number, SIG_DFL);
      if (ignored != 0) signal(ignored, SIG_IGN);
      std::vector<char*> argv;
      for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(122);
    }
    return child;
  }

  Outcome finish(pid_t child) const {
    int status = 0;
    waitpid(child, &status, 0);
    Outcome run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(at(".console")),
                read_file(at(".stdout")), WIFSIGNALED(status) ? WTERMSIG(status) : 0};
    std::filesystem::remove(at(".console"));
    std::filesystem::remove(at(".stdout"));
    return run;
  }

  Outcome zelt(const std::vector<std::string>& arguments,
               const std::vector<std::string>& prefix = {}) const {
    return finish(start(arguments, prefix));
  }

  bool exists(const std::string& name) const { return std::filesystem::exists(at(name)); }
  std::string result_file() const { return read_file(at("zelt.err")); }
  std::vector<std::string> names_in_folder() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.root()))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

}  // namespace

TEST_F(Program, DelimitsAndUndelimitsQuietly) {
  write_file(at("in.txt"), "Hello \xe4\xe5 world\r\n\xff");
  write_file(at("table.txt"), "\\228\r\n\\229\n\\255\n");
  Outcome run = zelt({"in.txt", "out.txt", "\\27(", "\\27)", "table.txt", "+D"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.console, READING + "table.txt   " + DELIMITING);
  EXPECT_EQ(read_file(at("out.txt")), "\x1b(Hello \x1b)\xe4\xe5\x1b( world\r\n\x1b)\xff");
  EXPECT_FALSE(exists("zelt.err"));

  // Un-delimit mode never opens the table file: it may name no file.
  run = zelt({"out.txt", "back.txt", "\\27(", "\\27)", "no-table", "-d"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.console, UNDELIMITING);
  EXPECT_EQ(read_file(at("back.txt")), read_file(at("in.txt")));
}

TEST_F(Program, AcceptsTheFourOptionWordsAndRefusesOthers) {
  write_file(at("in"), "ab");
  write_file(at("t"), "a\n");
  for (const char* word : {"+d", "+D", "-d", "-D"}) {
    Outcome run = zelt({"in", "out", "<", ">", "t", word});
    EXPECT_EQ(run.status, 0) << word;
    EXPECT_EQ(read_file(at("out")), word[0] == '+' ? ">a<b" : "ab") << word;
  }
  EXPECT_FALSE(exists("zelt.err"));
  for (const char* word : {"+", "-", "D", "d", "+DD", "++D", "+x", "/D", "+D ", ""}) {
    Outcome run = zelt({"in", "out2", "<", ">", "t", word});
    EXPECT_EQ(run.status, 2) << word;
    EXPECT_EQ(run.console, std::string("Invalid option:  ") + word + "   Must be +D or -D\n");
    EXPECT_EQ(result_file(), "  2") << word;
    EXPECT_FALSE(exists("out2")) << word;
  }
}

TEST_F(Program, WrongNumberOfArguments) {
  const std::vector<std::vector<std::string>> cases = {
      {}, {"in", "out", "<", ">", "t"}, {"in", "out", "<", ">", "t", "+D", "extra"}};
  for (const auto& arguments : cases) {
    Outcome run = zelt(arguments);
    EXPECT_EQ(run.status, 1) << arguments.size();
    EXPECT_EQ(run.console, MESSAGE_1);
    EXPECT_EQ(result_file(), "  1");
  }
}

TEST_F(Program, DelimiterOfMoreThan99Characters) {
  write_file(at("in"), "ab");
  write_file(at("t"), "a\n");
  const std::string long_one(100, 'q'), longest(99, 'q');
  for (int position : {3, 4}) {
    std::vector<std::string> arguments = {"in", "out", "<", ">", "t", "+D"};
    arguments[position - 1] = long_one;
    Outcome run = zelt(arguments);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.console,
              "Delimiter too long (at most 99 characters): " + long_one + "\n" + MESSAGE_1);
    EXPECT_EQ(result_file(), "  1");
    EXPECT_FALSE(exists("out"));  // nothing was touched
  }
  Outcome run = zelt({"in", "out", longest, ">", "t", "+D"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(read_file(at("out")), ">a" + longest + "b");
}

TEST_F(Program, TableFileFailures) {
  write_file(at("in"), "ab");
  write_file(at("out"), "old");
  std::filesystem::create_directory(at("folder"));
  // /proc/self/mem opens, but reading it at offset 0 fails: a read error in the table.
  for (const char* table : {"missing", "folder", "/proc/self/mem"}) {
    Outcome run = zelt({"in", "out", "<", ">", table, "+D"});
    EXPECT_EQ(run.status, 3) << table;
    EXPECT_EQ(run.console, READING + table + "   File Not Found!\n");
    EXPECT_EQ(result_file(), "  3");
  }
  write_file(at("bad"), "a\n\n\\66\\67 \n");
  Outcome run = zelt({"in", "out", "<", ">", "bad", "+D"});
  EXPECT_EQ(run.status, 4);
  EXPECT_EQ(run.console, READING + "bad   Illegal data!  Line 2 :\n\n          BC \n");
  EXPECT_EQ(result_file(), "  4");
  EXPECT_EQ(read_file(at("out")), "old");  // input and output untouched
}

TEST_F(Program, InputThatCannotBeRead) {
  write_file(at("t"), "a\n");
  write_file(at("out"), "old");
  std::filesystem::create_directory(at("folder"));
  for (const char* mode : {"+D", "-D"}) {
    for (const char* input : {"missing", "folder"}) {
      Outcome run = zelt({input, "out", "<", ">", "t", mode});
      std::string progress = mode[0] == '+' ? READING + "t   " + DELIMITING : UNDELIMITING;
      EXPECT_EQ(run.status, 5) << input;
      EXPECT_EQ(run.console, progress + "\n Error reading file : " + input + " \n");
      EXPECT_EQ(result_file(), "  5");
      EXPECT_EQ(read_file(at("out")), "old");
    }
  }
}

TEST_F(Program, UnreadableInputForAnUnprivilegedUser) {
  if (!running_as_root()) GTEST_SKIP() << "needs root to drop privileges with setpriv";
  ProgramCopy copy(ZELT_PATH);
  program = copy.path();
  write_file(at("in"), "secret");
  chmod(at("in").c_str(), 0600);
  chmod(folder.root().c_str(), 0777);
  Outcome run = zelt({"in", "out", "<", ">", "t", "-D"}, unprivileged_prefix());
  EXPECT_EQ(run.status, 5);
  EXPECT_EQ(run.console, UNDELIMITING + "\n Error reading file : in \n");
  EXPECT_EQ(result_file(), "  5");
  EXPECT_FALSE(exists("out"));
}

TEST_F(Program, OutputThatCannotBeOpened) {
  write_file(at("in"), "ab");
  std::filesystem::create_directory(at("folder"));
  for (const char* output : {"folder", "no/such/out"}) {
    Outcome run = zelt({"in", output, "<", ">", "t", "-D"});
    EXPECT_EQ(run.status, 6) << output;
    EXPECT_EQ(run.console, UNDELIMITING + "\n Error writing file : " + output + " \n");
    EXPECT_EQ(result_file(), "  6");
  }
}

TEST_F(Program, SameFileAsInputAndOutputIsRefused) {
  write_file(at("in"), "precious \xe4 data");
  write_file(at("t"), "\\228\n");
  std::filesystem::create_symlink("in", at("soft"));
  std::filesystem::create_hard_link(at("in"), at("hard"));
  for (const char* output : {"in", "./in", "soft", "hard"}) {
    for (const char* mode : {"+D", "-D"}) {
      Outcome run = zelt({"in", output, "<", ">", "t", mode});
      EXPECT_EQ(run.status, 6) << output << mode;
      EXPECT_NE(run.console.find(std::string("\n Error writing file : ") + output + " \n"),
                std::string::npos)
          << run.console;
      EXPECT_EQ(result_file(), "  6");
      EXPECT_EQ(read_file(at("in")), "precious \xe4 data") << output << mode;
    }
  }
}

TEST_F(Program, SuccessLeavesAnOldResultFileAlone) {
  write_file(at("in"), "ab");
  write_file(at("zelt.err"), "  4");
  struct stat before;
  stat(at("zelt.err").c_str(), &before);
  EXPECT_EQ(zelt({"in", "out", "<", ">", "t", "-D"}).status, 0);
  struct stat after;
  stat(at("zelt.err").c_str(), &after);
  EXPECT_EQ(result_file(), "  4");
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
  EXPECT_EQ(before.st_ino, after.st_ino);
}

TEST_F(Program, ResultFileThatCannotBeWrittenIsIgnored) {
  std::filesystem::create_directory(at("zelt.err"));
  Outcome run = zelt({});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.console, MESSAGE_1);
  EXPECT_EQ(names_in_folder(), std::vector<std::string>{"zelt.err"});  // no fresh file left
}

TEST_F(Program, FullDiskRemovesTheIncompleteOutput) {
  if (!running_as_root()) GTEST_SKIP() << "needs root to mount a small tmpfs";
  std::filesystem::create_directory(at("disk"));
  if (mount("tmpfs", at("disk").c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here";
  write_file(at("in"), std::string(512 * 1024, 'z') + "\xe4");
  write_file(at("t"), "\\228\n");
  // Through a link, the file written is the one removed; the link stays.
  std::filesystem::create_symlink("disk/linked.out", at("link"));
  for (const char* mode : {"+D", "-D"}) {
    for (const char* output : {"disk/out", "link"}) {
      Outcome run = zelt({"in", output, "<", ">", "t", mode});
      EXPECT_EQ(run.status, 6) << mode << output;
      EXPECT_NE(run.console.find(std::string("\n Error writing file : ") + output + " \n"),
                std::string::npos);
      EXPECT_EQ(result_file(), "  6");
      EXPECT_FALSE(exists("disk/out")) << mode;
      EXPECT_FALSE(exists("disk/linked.out")) << mode;
      EXPECT_TRUE(std::filesystem::is_symlink(at("link")));
    }
  }
  umount(at("disk").c_str());
}

// The shared table of program cases (also run through the DOS build): each case names its
// arguments and the exit status; the files it needs are in cases/. Here each is checked
// for its status, its result file, and its output against the expected file when one exists.
TEST_F(Program, SharedCases) {
  std::ifstream table(std::string(CASES_FOLDER) + "/cases.txt");
  ASSERT_TRUE(table.good());
  std::string line;
  int cases = 0;
  while (std::getline(table, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string name;
    int status;
    words >> name >> status;
    std::vector<std::string> arguments;
    for (std::string word; words >> word;) arguments.push_back(word);
    for (const auto& entry : std::filesystem::directory_iterator(std::string(CASES_FOLDER) + "/cases"))
      std::filesystem::copy_file(entry.path(), at(entry.path().filename().string()),
                                 std::filesystem::copy_options::overwrite_existing);
    std::filesystem::remove(at("zelt.err"));
    std::filesystem::remove(at("out.txt"));
    Outcome run = zelt(arguments);
    EXPECT_EQ(run.status, status) << name;
    if (status == 0) {
      EXPECT_FALSE(exists("zelt.err")) << name;
    } else {
      EXPECT_EQ(result_file(), "  " + std::to_string(status)) << name;
    }
    std::string expected = std::string(CASES_FOLDER) + "/cases/" + name + ".exp";
    if (std::filesystem::exists(expected)) {
      EXPECT_EQ(read_file(at("out.txt")), read_file(expected)) << name;
    }
    cases++;
  }
  EXPECT_GT(cases, 0);
}

TEST_F(Program, ReadErrorDuringThePassRemovesTheOutput) {
  // Reading a process's own memory at offset 0 fails with an I/O error after a good open.
  write_file(at("t"), "a\n");
  for (const char* mode : {"+D", "-D"}) {
    Outcome run = zelt({"/proc/self/mem", "out", "<", ">", "t", mode});
    EXPECT_EQ(run.status, 5) << mode;
    EXPECT_NE(run.console.find("\n Error reading file : /proc/self/mem \n"), std::string::npos);
    EXPECT_EQ(result_file(), "  5");
    EXPECT_FALSE(exists("out")) << mode;
  }
}

TEST_F(Program, AFailedWriteNeverRemovesAnOutputThatIsNoPlainFile) {
  // The write fails as on a full disk; removing the name would delete the link or the
  // device node itself.
  write_file(at("in"), "abc\xe4");
  std::filesystem::create_symlink("/dev/full", at("link"));
  std::vector<std::string> outputs = {"link"};
  if (geteuid() == 0 && mknod(at("device").c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0)
    outputs.push_back("device");  // a node of the full device of our own
  for (const std::string& output : outputs) {
    Outcome run = zelt({"in", output, "<", ">", "t", "-D"});
    EXPECT_EQ(run.status, 6) << output;
    EXPECT_EQ(run.console, UNDELIMITING + "\n Error writing file : " + output + " \n");
    struct stat info;
    EXPECT_EQ(lstat(at(output).c_str(), &info), 0) << output << " was removed";
  }
}

TEST_F(Program, RefusalsForAnUnprivilegedUser) {
  if (!running_as_root()) GTEST_SKIP() << "needs root to drop privileges with setpriv";
  ProgramCopy copy(ZELT_PATH);
  program = copy.path();
  const std::vector<std::string> nobody = unprivileged_prefix();
  chmod(folder.root().c_str(), 0777);
  write_file(at("in"), "ab\xe4");
  write_file(at("t"), "\\228\n");
  write_file(at("secret.tab"), "\\228\n");
  chmod(at("secret.tab").c_str(), 0600);
  write_file(at("readonly"), "old");
  chmod(at("readonly").c_str(), 0444);
  std::filesystem::create_directory(at("closed"));
  chmod(at("closed").c_str(), 0555);
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string console;
  };
  const Case cases[] = {
      {{"in", "out", "<", ">", "secret.tab", "+D"}, 3, READING + "secret.tab   File Not Found!\n"},
      {{"in", "readonly", "<", ">", "t", "-D"}, 6, UNDELIMITING + "\n Error writing file : readonly \n"},
      {{"in", "closed/out", "<", ">", "t", "+D"}, 6,
       READING + "t   " + DELIMITING + "\n Error writing file : closed/out \n"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(at("zelt.err"));
    Outcome run = zelt(c.arguments, nobody);
    EXPECT_EQ(run.status, c.status) << c.arguments[1];
    EXPECT_EQ(run.console, c.console);
    EXPECT_EQ(result_file(), "  " + std::to_string(c.status));
  }
  EXPECT_EQ(read_file(at("readonly")), "old");
  EXPECT_FALSE(exists("out"));
  EXPECT_FALSE(exists("closed/out"));
}

TEST_F(Program, MessagesGoToStandardErrorOnly) {
  write_file(at("in"), "ab\xe4");
  write_file(at("t"), "\\228\n");
  write_file(at("bad"), "xy\n");
  // Every message there is, and the runs that print only progress.
  const std::vector<std::vector<std::string>> runs = {
      {"in", "out", "<", ">", "t", "+D"},      {"in", "out", "<", ">", "t", "-D"},
      {},                                      {"in", "out", "<", ">", "t", "+X"},
      {"in", "out", "<", ">", "none", "+D"},   {"in", "out", "<", ">", "bad", "+D"},
      {"none", "out", "<", ">", "t", "-D"},    {"in", "in", "<", ">", "t", "-D"},
      {"in", "out", std::string(100, 'q'), ">", "t", "+D"}};
  for (const auto& arguments : runs) {
    Outcome run = zelt(arguments);
    EXPECT_EQ(run.standard_output, "") << run.console;
    EXPECT_FALSE(run.console.empty());
  }
  // Standard output as the output file holds the data alone.
  Outcome run = zelt({"in", "/dev/stdout", "<", ">", "t", "+D"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.standard_output, "<ab>\xe4");
  EXPECT_EQ(run.console, READING + "t   " + DELIMITING);
}

TEST_F(Program, OutputThatIsTheTableIsRefusedInDelimitMode) {
  write_file(at("in"), "ab\xe4");
  const std::string table = "\\228\n";
  write_file(at("t"), table);
  std::filesystem::create_symlink("t", at("soft"));
  std::filesystem::create_hard_link(at("t"), at("hard"));
  for (const char* output : {"t", "./t", "soft", "hard"}) {
    Outcome run = zelt({"in", output, "<", ">", "t", "+D"});
    EXPECT_EQ(run.status, 6) << output;
    EXPECT_EQ(run.console,
              READING + "t   " + DELIMITING + "\n Error writing file : " + output + " \n");
    EXPECT_EQ(result_file(), "  6");
    EXPECT_EQ(read_file(at("t")), table) << output;
  }
  // Un-delimit mode never reads the table: the name is only a word there.
  EXPECT_EQ(zelt({"in", "t", "<", ">", "t", "-D"}).status, 0);
  EXPECT_EQ(read_file(at("t")), "ab\xe4");
}

TEST_F(Program, ResultFileIsNewAndNeverFollowsALink) {
  write_file(at("victim"), "precious");
  chmod(at("victim").c_str(), 0666);
  std::filesystem::create_symlink("victim", at("zelt.err"));
  mode_t old_mask = umask(027);
  Outcome run = zelt({});
  umask(old_mask);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(read_file(at("victim")), "precious");
  struct stat info;
  ASSERT_EQ(lstat(at("zelt.err").c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 07777, 0640u);  // 0666 less the umask
  EXPECT_EQ(result_file(), "  1");
  // Nothing else is left in the folder: the fresh file was renamed, not copied.
  EXPECT_EQ(names_in_folder(), (std::vector<std::string>{"victim", "zelt.err"}));
}

namespace {

// Polls until `name` holds at least `size` bytes; false after ten seconds.
bool wait_for_size(const std::string& name, off_t size) {
  for (int tries = 0; tries < 1000; tries++) {
    struct stat info;
    if (stat(name.c_str(), &info) == 0 && info.st_size >= size) return true;
    usleep(10000);
  }
  return false;
}

}  // namespace

TEST_F(Program, InterruptedPassRemovesItsOutputAndEndsByTheSignal) {
  // The input is a FIFO fed from here, so the pass is certainly under way, its first
  // block written, when the signal comes.
  write_file(at("t"), "\\228\n");
  const std::string data(2 * platform::FILE_BLOCK_SIZE, 'a');
  struct Case {
    int signal_number;
    const char* mode;
  };
  for (Case c : {Case{SIGINT, "+D"}, Case{SIGTERM, "-D"}, Case{SIGHUP, "+D"}}) {
    SCOPED_TRACE(strsignal(c.signal_number));
    ASSERT_EQ(mkfifo(at("fifo").c_str(), 0600), 0);
    pid_t child = start({"fifo", "out", "<", ">", "t", c.mode});
    int feed = open(at("fifo").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(feed, 0);
    ASSERT_EQ(write(feed, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    EXPECT_TRUE(wait_for_size(at("out"), platform::FILE_BLOCK_SIZE));
    kill(child, c.signal_number);
    Outcome run = finish(child);
    close(feed);
    EXPECT_EQ(run.signal, c.signal_number);
    EXPECT_FALSE(exists("out"));
    EXPECT_FALSE(exists("zelt.err"));
    std::filesystem::remove(at("fifo"));
  }
}

TEST_F(Program, InterruptionBeforeTheOutputIsOpenedKeepsAnOldFile) {
  // The pass waits in the opening of a FIFO input that no one feeds; the old output has
  // not been emptied yet.
  write_file(at("out"), "old");
  ASSERT_EQ(mkfifo(at("fifo").c_str(), 0600), 0);
  pid_t child = start({"fifo", "out", "<", ">", "t", "-D"});
  std::string shown;
  for (int tries = 0; tries < 1000 && shown != UNDELIMITING; tries++) {
    usleep(10000);
    shown = read_file(at(".console"));
  }
  EXPECT_EQ(shown, UNDELIMITING);
  kill(child, SIGTERM);
  Outcome run = finish(child);
  EXPECT_EQ(run.signal, SIGTERM);
  EXPECT_EQ(read_file(at("out")), "old");
}

TEST_F(Program, AnIgnoredHangupStaysIgnored) {
  // As under nohup: the run goes on to a whole result.
  write_file(at("t"), "\\228\n");
  ASSERT_EQ(mkfifo(at("fifo").c_str(), 0600), 0);
  pid_t child = start({"fifo", "out", "<", ">", "t", "-D"}, {}, SIGHUP);
  int feed = open(at("fifo").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(feed, 0);
  const std::string data(platform::FILE_BLOCK_SIZE + platform::FILE_BLOCK_SIZE / 2, 'a');
  ASSERT_EQ(write(feed, data.data(), data.size()), static_cast<ssize_t>(data.size()));
  EXPECT_TRUE(wait_for_size(at("out"), platform::FILE_BLOCK_SIZE));
  kill(child, SIGHUP);
  ASSERT_EQ(write(feed, data.data(), data.size()), static_cast<ssize_t>(data.size()));
  close(feed);
  Outcome run = finish(child);
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(read_file(at("out")), data + data);
}

TEST_F(Program, ReaderOfTheOutputGoingAwayIsAWriteError) {
  write_file(at("in"), std::string(1024 * 1024, 'a'));
  ASSERT_EQ(mkfifo(at("fifo").c_str(), 0600), 0);
  // Opened without waiting for a writer, so that zelt's opening of the FIFO finds a reader.
  int reader = open(at("fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  pid_t child = start({"in", "fifo", "<", ">", "t", "-D"});
  struct pollfd ready = {reader, POLLIN, 0};
  ASSERT_EQ(poll(&ready, 1, 10000), 1);
  char some[100];
  EXPECT_GT(read(reader, some, sizeof some), 0);
  close(reader);
  Outcome run = finish(child);
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.status, 6);
  EXPECT_EQ(run.console, UNDELIMITING + "\n Error writing file : fifo \n");
  EXPECT_EQ(result_file(), "  6");
  struct stat info;
  EXPECT_EQ(lstat(at("fifo").c_str(), &info), 0);  // a FIFO is never removed
}
