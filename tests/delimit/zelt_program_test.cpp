// The program run as a user runs it: in a temporary folder, with real files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <csignal>
#include <cstring>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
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
const std::string NO_RESULT_FILE = "Can not write the result file zelt.err\n";

// The signals that end a process by default, which must not leave an incomplete output:
// those known by name, then the real-time ones.
std::vector<int> ending_signals() {
  std::vector<int> all = {SIGINT,    SIGTERM, SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
                          SIGVTALRM, SIGPROF, SIGXCPU, SIGPWR,  SIGIO,   SIGSTKFLT};
  for (int number = SIGRTMIN; number <= SIGRTMAX; number++) all.push_back(number);
  return all;
}
const std::vector<int> ENDING_SIGNALS = ending_signals();
// Faults, which take the fresh file away before they end the run. A build with the address
// sanitizer has its own handlers for them, which zelt leaves alone as any handler it finds.
#ifdef __SANITIZE_ADDRESS__
const std::vector<int> FAULT_SIGNALS;
#else
const std::vector<int> FAULT_SIGNALS = {SIGSEGV, SIGABRT, SIGBUS};
#endif

// The words in front of zelt that run it from a shell with `setting` made first.
std::vector<std::string> shell_with(const std::string& setting) {
  return {"sh", "-c", setting + " && exec \"$0\" \"$@\""};
}

// The program under test: this build's zelt, or the one that ZELT_PROGRAM names, started
// behind the blank-separated words of ZELT_LAUNCHER. A cross build runs these tests from the
// machine's own build so, with its zelt behind an emulator (qemu-user starts no program of
// the emulated processor itself).
std::string zelt_program() {
  const char* named = getenv("ZELT_PROGRAM");
  return named != nullptr && *named != '\0' ? named : ZELT_PATH;
}

// The words that start `program`: the launcher's, then the program.
std::vector<std::string> zelt_command(const std::string& program) {
  std::vector<std::string> words;
  std::istringstream launcher(getenv("ZELT_LAUNCHER") != nullptr ? getenv("ZELT_LAUNCHER") : "");
  for (std::string word; launcher >> word;) words.push_back(word);
  words.push_back(program);
  return words;
}

// Whether zelt runs behind an emulator. qemu-user does not pass a real-time signal sent to it
// on to the emulated program: it ends by the signal itself, before zelt can clean up.
bool behind_an_emulator() {
  const char* launcher = getenv("ZELT_LAUNCHER");
  return launcher != nullptr && *launcher != '\0';
}

// Replaces a forked child by the command `words`; status 122 where it cannot start.
[[noreturn]] void run_words(const std::vector<std::string>& words) {
  std::vector<char*> argv;
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  _exit(122);
}

// Takes a mount away when the test ends, whether it passed or not.
struct MountedUntilTheEnd {
  std::string path;
  ~MountedUntilTheEnd() { umount2(path.c_str(), MNT_DETACH); }
};

// A run that is refused: its arguments, the status and result code, and all it prints.
struct Refusal {
  std::vector<std::string> arguments;
  int status;
  std::string console;
};

class Program : public ::testing::Test {
 protected:
  TempFolder folder;
  // Run as another user (with a `prefix`), zelt is a copy that user can reach.
  mutable std::optional<ProgramCopy> reachable_zelt;

  std::string at(const std::string& name) const { return folder.path(name); }

  // Starts zelt in the folder with `arguments`; `prefix` goes in front (a privilege drop).
  // `ignored` is a signal that it inherits as ignored, as from nohup; 0 for none.
  pid_t start(const std::vector<std::string>& arguments,
              const std::vector<std::string>& prefix = {}, int ignored = 0) const {
    std::vector<std::string> words = prefix;
    if (!prefix.empty() && !reachable_zelt) reachable_zelt.emplace(zelt_program());
    const std::vector<std::string> command =
        zelt_command(prefix.empty() ? zelt_program() : reachable_zelt->path());
    words.insert(words.end(), command.begin(), command.end());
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
      for (int signal_number : ENDING_SIGNALS) signal(signal_number, SIG_DFL);
      signal(SIGPIPE, SIG_DFL);
      signal(SIGXFSZ, SIG_DFL);
      if (ignored != 0) signal(ignored, SIG_IGN);
      // A signal that dumps core must leave no core file in the folder.
      struct rlimit no_core = {0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      run_words(words);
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
  // What a name stands for: a file's bytes, "(folder)" or "(nothing)".
  std::string what_is_at(const std::string& name) const {
    if (std::filesystem::is_directory(at(name))) return "(folder)";
    return exists(name) ? read_file(at(name)) : "(nothing)";
  }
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

// A table, input or output name that cannot be used: the message and the result code of its
// kind, and the output name holds what it held before (an old file, a folder, or nothing).
TEST_F(Program, NamesThatCannotBeUsedAreRefusedWithTheirCode) {
  write_file(at("in"), "ab");
  write_file(at("t"), "a\n");
  std::filesystem::create_directory(at("folder"));
  const std::string delimiting = READING + "t   " + DELIMITING;
  // /proc/self/mem opens, but reading it at offset 0 fails: a read error after a good open.
  const Refusal cases[] = {
      {{"in", "out", "<", ">", "missing", "+D"}, 3, READING + "missing   File Not Found!\n"},
      {{"in", "out", "<", ">", "folder", "+D"}, 3, READING + "folder   File Not Found!\n"},
      {{"in", "out", "<", ">", "/proc/self/mem", "+D"}, 3, READING + "/proc/self/mem   File Not Found!\n"},
      {{"missing", "out", "<", ">", "t", "+D"}, 5, delimiting + "\n Error reading file : missing \n"},
      {{"folder", "out", "<", ">", "t", "+D"}, 5, delimiting + "\n Error reading file : folder \n"},
      {{"missing", "out", "<", ">", "t", "-D"}, 5, UNDELIMITING + "\n Error reading file : missing \n"},
      {{"folder", "out", "<", ">", "t", "-D"}, 5, UNDELIMITING + "\n Error reading file : folder \n"},
      {{"/proc/self/mem", "fresh", "<", ">", "t", "+D"}, 5,
       delimiting + "\n Error reading file : /proc/self/mem \n"},
      {{"/proc/self/mem", "fresh", "<", ">", "t", "-D"}, 5,
       UNDELIMITING + "\n Error reading file : /proc/self/mem \n"},
      {{"in", "folder", "<", ">", "t", "-D"}, 6, UNDELIMITING + "\n Error writing file : folder \n"},
      {{"in", "no/such/out", "<", ">", "t", "-D"}, 6, UNDELIMITING + "\n Error writing file : no/such/out \n"},
  };
  write_file(at("out"), "old");
  for (const Refusal& c : cases) {
    const std::string& output = c.arguments[1];
    SCOPED_TRACE(c.arguments[0] + " " + output + " " + c.arguments[4] + " " + c.arguments[5]);
    std::filesystem::remove(at("zelt.err"));
    std::string before = what_is_at(output);
    Outcome run = zelt(c.arguments);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.console, c.console);
    EXPECT_EQ(result_file(), "  " + std::to_string(c.status));
    EXPECT_EQ(what_is_at(output), before);
  }
}

TEST_F(Program, TableWithIllegalDataIsRefused) {
  write_file(at("in"), "ab");
  write_file(at("out"), "old");
  write_file(at("bad"), "a\n\n\\66\\67 \n");
  Outcome run = zelt({"in", "out", "<", ">", "bad", "+D"});
  EXPECT_EQ(run.status, 4);
  EXPECT_EQ(run.console, READING + "bad   Illegal data!  Line 2 :\n\n          BC \n");
  EXPECT_EQ(result_file(), "  4");
  EXPECT_EQ(read_file(at("out")), "old");  // input and output untouched
}

TEST_F(Program, UnreadableInputForAnUnprivilegedUser) {
  if (!running_as_root()) GTEST_SKIP() << "needs root to drop privileges with setpriv";
  write_file(at("in"), "secret");
  chmod(at("in").c_str(), 0600);
  chmod(folder.root().c_str(), 0777);
  Outcome run = zelt({"in", "out", "<", ">", "t", "-D"}, unprivileged_prefix());
  EXPECT_EQ(run.status, 5);
  EXPECT_EQ(run.console, UNDELIMITING + "\n Error reading file : in \n");
  EXPECT_EQ(result_file(), "  5");
  EXPECT_FALSE(exists("out"));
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

TEST_F(Program, ResultFileThatCannotBeWrittenIsReportedAfterTheFailure) {
  std::filesystem::create_directory(at("zelt.err"));
  Outcome run = zelt({});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.console, MESSAGE_1 + NO_RESULT_FILE);
  EXPECT_EQ(names_in_folder(), std::vector<std::string>{"zelt.err"});  // no fresh file left
}

TEST_F(Program, FullDiskRemovesTheIncompleteOutput) {
  if (!running_as_root()) GTEST_SKIP() << "needs root to mount a small tmpfs";
  std::filesystem::create_directory(at("disk"));
  if (mount("tmpfs", at("disk").c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here";
  MountedUntilTheEnd mounted{at("disk")};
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
}

// The output's space is reserved ahead of the writes where the file system allows it; a
// complete output keeps no block of that past its size.
TEST_F(Program, ACompleteOutputHoldsNoBlockPastItsSize) {
  std::string text;
  while (text.size() < 3 * 1048576 + 4321) text += "a line of text, \xe4\xe5\xe6 and more\r\n";
  write_file(at("in"), text);
  write_file(at("t"), "\\228\n");
  for (const char* mode : {"+D", "-D"}) {
    Outcome run = zelt({"in", "out", "<", ">", "t", mode});
    EXPECT_EQ(run.status, 0) << mode;
    if (mode[0] == '-') {
      EXPECT_EQ(read_file(at("out")), text);
    }
    struct stat info;
    ASSERT_EQ(stat(at("out").c_str(), &info), 0);
    EXPECT_GT(info.st_size, 3 * 1048576) << mode;
    // One block more for the extent tree that a file of many extents needs.
    off_t whole_blocks = (info.st_size + info.st_blksize - 1) / info.st_blksize * info.st_blksize;
    EXPECT_LE(info.st_blocks * 512, whole_blocks + info.st_blksize)
        << mode << ": size " << info.st_size << ", blocks " << info.st_blocks;
  }
  EXPECT_EQ(names_in_folder(), (std::vector<std::string>{"in", "out", "t"}));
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
  const Refusal cases[] = {
      {{"in", "out", "<", ">", "secret.tab", "+D"}, 3, READING + "secret.tab   File Not Found!\n"},
      {{"in", "readonly", "<", ">", "t", "-D"}, 6, UNDELIMITING + "\n Error writing file : readonly \n"},
      {{"in", "closed/out", "<", ">", "t", "+D"}, 6,
       READING + "t   " + DELIMITING + "\n Error writing file : closed/out \n"},
  };
  for (const Refusal& c : cases) {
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
  // A file behind a descriptor of the run's own is written in place: replaced, it would be
  // cut off from what the shell appends there afterwards.
  run = zelt({"in", "/dev/stdout", "<", ">", "t", "+D"},
             {"sh", "-c", "exec >>joined && \"$0\" \"$@\" && printf tail"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(read_file(at("joined")), "<ab>\xe4tail");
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

// Polls until a file in `folder` that is none of `known` (nor the console's files) holds
// at least `size` bytes: the output being written beside the old one. Its name, or ""
// after ten seconds.
std::string wait_for_new_file(const std::string& folder, const std::vector<std::string>& known,
                              off_t size) {
  for (int tries = 0; tries < 1000; tries++) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      std::string name = entry.path().filename().string();
      if (name == ".console" || name == ".stdout") continue;
      if (std::find(known.begin(), known.end(), name) != known.end()) continue;
      struct stat info;
      if (stat(entry.path().c_str(), &info) == 0 && info.st_size >= size) return name;
    }
    usleep(10000);
  }
  return "";
}

}  // namespace

TEST_F(Program, InterruptedPassLeavesTheOldOutputAndEndsByTheSignal) {
  // The input is a FIFO fed from here, so the pass is certainly under way, its first
  // block written, when the signal comes. The outputs take turns: none before, an old one
  // (both written as a fresh file), one of two hard links (written in place, so removed as
  // an incomplete output; a fault leaves it as it found it, and is sent only to the others).
  write_file(at("t"), "\\228\n");
  const std::string data(2 * platform::FILE_BLOCK_SIZE, 'a');
  enum Kind { NEW, OLD, LINKED };
  std::vector<std::pair<int, Kind>> runs;
  int turn = 0;
  for (int signal_number : ENDING_SIGNALS) {
    if (signal_number >= SIGRTMIN && behind_an_emulator()) continue;
    runs.push_back({signal_number, Kind(turn++ % 3)});
  }
  if (behind_an_emulator())
    std::cout << "Behind an emulator: the real-time signals are not sent (it ends by them itself)\n";
  for (int signal_number : FAULT_SIGNALS) {
    runs.push_back({signal_number, NEW});
    runs.push_back({signal_number, OLD});
  }
  for (auto [signal_number, kind] : runs) {
    SCOPED_TRACE(std::string(strsignal(signal_number)) + " output " + std::to_string(kind));
    std::vector<std::string> known = {"fifo", "t"};
    if (kind == OLD) {
      write_file(at("out"), "old");
      known.push_back("out");
    }
    if (kind == LINKED) {
      write_file(at("out"), "old");
      std::filesystem::create_hard_link(at("out"), at("second"));
      known.push_back("second");
    }
    ASSERT_EQ(mkfifo(at("fifo").c_str(), 0600), 0);
    pid_t child = start({"fifo", "out", "<", ">", "t", kind == OLD ? "+D" : "-D"});
    int feed = open(at("fifo").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(feed, 0);
    ASSERT_EQ(write(feed, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    if (kind == LINKED) {
      for (int tries = 0; tries < 1000 && std::filesystem::file_size(at("second")) < platform::FILE_BLOCK_SIZE;
           tries++)
        usleep(10000);
    } else {
      EXPECT_NE(wait_for_new_file(folder.root(), known, platform::FILE_BLOCK_SIZE), "");
    }
    kill(child, signal_number);
    Outcome run = finish(child);
    close(feed);
    EXPECT_EQ(run.signal, signal_number);
    if (kind == OLD) {
      EXPECT_EQ(read_file(at("out")), "old");
    } else {
      EXPECT_FALSE(exists("out"));
    }
    std::sort(known.begin(), known.end());
    EXPECT_EQ(names_in_folder(), known);  // no fresh file left, no result file
    for (const char* name : {"fifo", "out", "second"}) std::filesystem::remove(at(name));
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

TEST_F(Program, InterruptionWhileAFifoOutputWaitsForItsReader) {
  write_file(at("in"), "ab");
  ASSERT_EQ(mkfifo(at("fifo").c_str(), 0600), 0);
  pid_t child = start({"in", "fifo", "<", ">", "t", "-D"});
  std::string shown;
  for (int tries = 0; tries < 1000 && shown != UNDELIMITING; tries++) {
    usleep(10000);
    shown = read_file(at(".console"));
  }
  usleep(50000);  // into the opening, which waits for a reader
  kill(child, SIGINT);
  bool ended = false;
  for (int tries = 0; tries < 500 && !ended; tries++) {
    usleep(10000);
    siginfo_t info = {};
    ended = waitid(P_PID, child, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == child;
  }
  EXPECT_TRUE(ended) << "the signal did not end the wait";
  // Failing that, a reader lets the run go on to its end.
  int reader = ended ? -1 : open(at("fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  Outcome run = finish(child);
  if (reader >= 0) close(reader);
  EXPECT_EQ(run.signal, SIGINT);
  struct stat info;
  EXPECT_EQ(lstat(at("fifo").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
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
  EXPECT_NE(wait_for_new_file(folder.root(), {"fifo", "t"}, platform::FILE_BLOCK_SIZE), "");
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

TEST_F(Program, FileSizeLimitIsAWriteError) {
  // A limit of 64 blocks: the table and the result file fit, the output does not.
  write_file(at("in"), std::string(1024 * 1024, 'z') + "\xe4");
  write_file(at("t"), "\\228\n");
  for (bool old_output : {true, false}) {
    SCOPED_TRACE(old_output ? "an old output" : "a new output");
    if (old_output) write_file(at("out"), "old");
    Outcome run = zelt({"in", "out", "<", ">", "t", old_output ? "+D" : "-D"},
                       shell_with("ulimit -f 64"));
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, 6);
    EXPECT_EQ(run.console.substr(run.console.find("\n Error")), "\n Error writing file : out \n");
    EXPECT_EQ(result_file(), "  6");
    EXPECT_EQ(exists("out"), old_output);
    if (old_output) {
      EXPECT_EQ(read_file(at("out")), "old");
    }
    std::vector<std::string> left = {"in", "out", "t", "zelt.err"};
    if (!old_output) left.erase(left.begin() + 1);
    EXPECT_EQ(names_in_folder(), left);  // no fresh file left
    std::filesystem::remove(at("out"));
  }
}

TEST_F(Program, ParallelRunsToOneOutputLeaveOneWholeResult) {
  // Two hundred runs, sixteen at a time, each copying its own input of its own length to
  // the same output: the name ends up holding one whole result and every run succeeded.
  // Read between the runs, it always holds the old file or a whole result, never a part.
  constexpr int RUNS = 200, AT_ONCE = 16;
  std::vector<std::string> results;
  for (int run = 0; run < RUNS; run++) {
    std::string bytes = std::to_string(run) + ":";
    bytes += std::string(64 * 1024 + 997 * (RUNS - run), static_cast<char>('a' + run % 26));
    write_file(at("in" + std::to_string(run)), bytes);
    results.push_back(bytes);
  }
  write_file(at("out"), "old");
  std::vector<pid_t> running;
  int started = 0, succeeded = 0, parts_seen = 0;
  while (started < RUNS || !running.empty()) {
    if (started < RUNS && static_cast<int>(running.size()) < AT_ONCE) {
      // Each run's console goes to its own files: the fixture's would be shared.
      std::vector<std::string> words = zelt_command(zelt_program());
      words.insert(words.end(), {"in" + std::to_string(started), "out", "<", ">", "t", "-D"});
      pid_t child = fork();
      if (child == 0) {
        if (chdir(folder.root().c_str()) != 0) _exit(120);
        int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, 1);
        dup2(quiet, 2);
        run_words(words);
      }
      running.push_back(child);
      started++;
      continue;
    }
    int status = 0;
    pid_t ended = wait(&status);
    running.erase(std::find(running.begin(), running.end(), ended));
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) succeeded++;
    std::string seen = read_file(at("out"));
    if (seen != "old" && std::find(results.begin(), results.end(), seen) == results.end())
      parts_seen++;
  }
  EXPECT_EQ(succeeded, RUNS);
  EXPECT_EQ(parts_seen, 0);
  std::string final_output = read_file(at("out"));
  EXPECT_NE(std::find(results.begin(), results.end(), final_output), results.end())
      << final_output.size() << " bytes beginning " << final_output.substr(0, 8);
  EXPECT_FALSE(exists("zelt.err"));
  EXPECT_EQ(names_in_folder().size(), static_cast<size_t>(RUNS + 1));  // no fresh file left
}

TEST_F(Program, WhatTheOldOutputKeepsAndWhereItIsWrittenInPlace) {
  if (!running_as_root()) GTEST_SKIP() << "needs root to give files away and drop privileges";
  write_file(at("in"), "ab\xe4");
  write_file(at("t"), "\\228\n");
  // The old output's owner, group and mode, set-id bits included, go to the new one.
  write_file(at("owned"), "old");
  ASSERT_EQ(chown(at("owned").c_str(), UNPRIVILEGED, UNPRIVILEGED), 0);
  ASSERT_EQ(chmod(at("owned").c_str(), 06751), 0);
  struct stat before, after;
  stat(at("owned").c_str(), &before);
  EXPECT_EQ(zelt({"in", "owned", "<", ">", "t", "+D"}).status, 0);
  stat(at("owned").c_str(), &after);
  EXPECT_EQ(read_file(at("owned")), "<ab>\xe4");
  EXPECT_NE(after.st_ino, before.st_ino);  // a new file
  EXPECT_EQ(after.st_uid, UNPRIVILEGED);
  EXPECT_EQ(after.st_gid, UNPRIVILEGED);
  EXPECT_EQ(after.st_mode & 07777, 06751u);

  // A second hard link keeps sharing the file: it is written in place.
  write_file(at("linked"), "old");
  std::filesystem::create_hard_link(at("linked"), at("other-link"));
  EXPECT_EQ(zelt({"in", "linked", "<", ">", "t", "-D"}).status, 0);
  EXPECT_EQ(read_file(at("other-link")), "ab\xe4");

  // A folder the user may not write in, around an output the user may: in place as well.
  std::filesystem::create_directory(at("closed"));
  write_file(at("closed/out"), "old");
  chmod(at("closed").c_str(), 0755);
  chmod(at("closed/out").c_str(), 0666);
  chmod(folder.root().c_str(), 0777);
  Outcome run = zelt({"in", "closed/out", "<", ">", "t", "-D"}, unprivileged_prefix());
  EXPECT_EQ(run.status, 0) << run.console;
  EXPECT_EQ(read_file(at("closed/out")), "ab\xe4");

  // A file given to another user, in a folder where the user may make files, is refused
  // as before: the rename must not get round its permissions.
  write_file(at("theirs"), "old");
  chmod(at("theirs").c_str(), 0644);
  run = zelt({"in", "theirs", "<", ">", "t", "-D"}, unprivileged_prefix());
  EXPECT_EQ(run.status, 6);
  EXPECT_EQ(read_file(at("theirs")), "old");
}

TEST_F(Program, ResultFileThatCannotBePlacedTakesTheOldOneAway) {
  if (!running_as_root()) GTEST_SKIP() << "needs root to mount a small tmpfs";
  std::filesystem::create_directory(at("disk"));
  if (mount("tmpfs", at("disk").c_str(), "tmpfs", 0, "size=1m,nr_inodes=16") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here";
  MountedUntilTheEnd mounted{at("disk")};
  write_file(at("disk/zelt.err"), "  3");
  write_file(at("disk/out"), "old");
  write_file(at("in"), "ab");
  // Every inode taken: no fresh file, no new result file can be made.
  for (int taken = 0; taken < 100; taken++) {
    int file = open(at("disk/f" + std::to_string(taken)).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (file < 0) break;
    close(file);
  }
  ASSERT_LT(open(at("disk/full").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644), 0);
  const std::vector<std::string> in_disk = shell_with("cd disk");
  Outcome run = zelt({"../missing", "out", "<", ">", "t", "-D"}, in_disk);
  EXPECT_EQ(run.status, 5);
  EXPECT_EQ(run.console, UNDELIMITING + "\n Error reading file : ../missing \n" + NO_RESULT_FILE);
  EXPECT_FALSE(exists("disk/zelt.err"));  // no stale "  3" for a script to read
  // A removal freed an inode; take it again, so that the output has none either.
  write_file(at("disk/zelt.err"), "  3");
  run = zelt({"../in", "out", "<", ">", "t", "-D"}, in_disk);
  EXPECT_EQ(run.status, 6);
  EXPECT_EQ(read_file(at("disk/out")), "old");
  EXPECT_FALSE(exists("disk/zelt.err"));
}

TEST_F(Program, ControlBytesOfGivenTextAreShownAsQuestionMarks) {
  const std::string title = "\x1b]0;owned\x07", colour = "\x1b[31m";
  write_file(at("in"), "ab");
  write_file(at("t"), "a\n");
  write_file(at("bad"), "\\27[\\127\n");
  std::filesystem::create_directory(at("folder" + colour));
  struct Case {
    std::vector<std::string> arguments;
    std::string console;
  };
  const Case cases[] = {
      {{"in" + title, "out", "<", ">", "t", "-D"},
       UNDELIMITING + "\n Error reading file : in?]0;owned? \n"},
      {{"in", "folder" + colour, "<", ">", "t", "-D"},
       UNDELIMITING + "\n Error writing file : folder?[31m \n"},
      {{"in", "out", "<", ">", "t\t" + title, "+D"},
       READING + "t??]0;owned?   File Not Found!\n"},
      {{"in", "out", "<", ">", "bad", "+D"},
       READING + "bad   Illegal data!  Line 0 :\n\n          ?[?\n"},
      {{"in", "out", "<", ">", "t", "+" + colour},
       "Invalid option:  +?[31m   Must be +D or -D\n"},
      {{"in", "out", std::string(99, 'q') + "\x7f", ">", "t", "+D"},
       "Delimiter too long (at most 99 characters): " + std::string(99, 'q') + "?\n" + MESSAGE_1},
  };
  for (const Case& c : cases) {
    Outcome run = zelt(c.arguments);
    EXPECT_NE(run.status, 0);
    EXPECT_EQ(run.console, c.console);
  }
  // Names without control bytes are shown byte for byte, whatever else they hold.
  Outcome run = zelt({"\xe4 in ~$", "out", "<", ">", "t", "-D"});
  EXPECT_EQ(run.console, UNDELIMITING + "\n Error reading file : \xe4 in ~$ \n");
}

namespace {

std::string attribute_of(const std::string& name, const char* attribute) {
  char value[512];
  ssize_t size = getxattr(name.c_str(), attribute, value, sizeof value);
  return size < 0 ? "(none)" : std::string(value, size_t(size));
}

bool command_works(const std::string& command) { return std::system((command + " 2>/dev/null").c_str()) == 0; }

}  // namespace

TEST_F(Program, ALinkPlantedInASharedFolderIsFollowedOnlyAsTheSystemAllows) {
  if (!running_as_root()) GTEST_SKIP() << "needs root for two users and the system's link rule";
  LinkRuleSetting rule("1");
  if (!rule.changed()) GTEST_SKIP() << "fs.protected_symlinks cannot be set here";
  write_file(at("in"), "ab");
  chmod(folder.root().c_str(), 0777);  // where each user's run may leave its zelt.err
  // A sticky folder anyone may write in, as /tmp; one user's link in it to another's file.
  std::filesystem::create_directory(at("shared"));
  chmod(at("shared").c_str(), 01777);
  write_file(at("victim"), "precious");
  ASSERT_EQ(chown(at("victim").c_str(), OTHER_UNPRIVILEGED, OTHER_UNPRIVILEGED), 0);
  chmod(at("victim").c_str(), 0666);
  std::filesystem::create_symlink(at("victim"), at("shared/out"));
  ASSERT_EQ(lchown(at("shared/out").c_str(), UNPRIVILEGED, UNPRIVILEGED), 0);
  chmod(at("in").c_str(), 0644);
  const std::string message = UNDELIMITING + "\n Error writing file : shared/out \n";
  struct Case {
    const char* who;
    std::vector<std::string> prefix;
  };
  const Case cases[] = {{"the target's owner", unprivileged_prefix(OTHER_UNPRIVILEGED)}, {"root", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.who);
    Outcome run = zelt({"in", "shared/out", "<", ">", "t", "-D"}, c.prefix);
    EXPECT_EQ(run.status, 6);
    EXPECT_EQ(run.console, message);
    EXPECT_EQ(read_file(at("victim")), "precious");
    EXPECT_TRUE(std::filesystem::is_symlink(at("shared/out")));
    std::filesystem::remove(at("zelt.err"));
  }
  // With the system's rule off the link is followed, as the user's own opening follows it.
  ASSERT_TRUE(rule.set("0"));
  EXPECT_EQ(zelt({"in", "shared/out", "<", ">", "t", "-D"}).status, 0);
  EXPECT_EQ(read_file(at("victim")), "ab");
  EXPECT_TRUE(std::filesystem::is_symlink(at("shared/out")));
}

TEST_F(Program, TheFreshOutputIsReadableByItsOwnerAloneUntilItIsPlaced) {
  // The pass waits on a FIFO input fed from here, its fresh output half written.
  write_file(at("t"), "\\228\n");
  const std::string data(2 * platform::FILE_BLOCK_SIZE, 'a');
  mode_t mask = umask(022);
  umask(mask);
  for (bool old_output : {true, false}) {
    SCOPED_TRACE(old_output ? "an old output" : "a new output");
    std::vector<std::string> known = {"fifo", "t"};
    if (old_output) {
      write_file(at("out"), "old");
      chmod(at("out").c_str(), 0644);
      known.push_back("out");
    }
    ASSERT_EQ(mkfifo(at("fifo").c_str(), 0600), 0);
    pid_t child = start({"fifo", "out", "<", ">", "t", "-D"});
    int feed = open(at("fifo").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(feed, 0);
    ASSERT_EQ(write(feed, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    std::string fresh = wait_for_new_file(folder.root(), known, platform::FILE_BLOCK_SIZE);
    ASSERT_NE(fresh, "");
    struct stat info;
    ASSERT_EQ(stat(at(fresh).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    if (running_as_root()) {
      chmod(folder.root().c_str(), 0755);
      const std::string name = at(fresh);
      EXPECT_EQ(run_unprivileged([&] { return open(name.c_str(), O_RDONLY) < 0 ? 0 : 1; }), 0)
          << "another user read the fresh file";
    }
    close(feed);
    Outcome run = finish(child);
    EXPECT_EQ(run.status, 0) << run.console;
    ASSERT_EQ(stat(at("out").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, old_output ? 0644u : 0666u & ~mask);
    EXPECT_EQ(read_file(at("out")), data);
    for (const char* name : {"fifo", "out"}) std::filesystem::remove(at(name));
  }
}

TEST_F(Program, AnOutputThatIsAMountPointOfItsOwnIsWrittenInPlace) {
  if (!running_as_root()) GTEST_SKIP() << "mounting needs root";
  write_file(at("in"), "ab");
  write_file(at("source"), "old");
  write_file(at("out"), "");
  if (mount(at("source").c_str(), at("out").c_str(), nullptr, MS_BIND, nullptr) != 0)
    GTEST_SKIP() << "no bind mount here: " << std::strerror(errno);
  MountedUntilTheEnd mounted{at("out")};
  Outcome run = zelt({"in", "out", "<", ">", "t", "-D"});
  EXPECT_EQ(run.status, 0) << run.console;
  EXPECT_EQ(read_file(at("out")), "ab");
  EXPECT_EQ(read_file(at("source")), "ab");
  EXPECT_FALSE(exists("zelt.err"));
}

TEST_F(Program, TheOldOutputsAttributesAreKeptOrItIsWrittenInPlace) {
  write_file(at("in"), "ab\xe4");
  write_file(at("t"), "\\228\n");
  // Extended attributes and an ACL go to the new file; the mode bits grant no more.
  write_file(at("out"), "old");
  chmod(at("out").c_str(), 0640);
  if (!command_works("setfattr -n user.note -v kept " + at("out"))) GTEST_SKIP() << "no user attributes here";
  ASSERT_TRUE(command_works("setfacl -m u:" + std::to_string(UNPRIVILEGED) + ":r " + at("out")));
  const std::string acl = attribute_of(at("out"), "system.posix_acl_access");
  struct stat before, after;
  stat(at("out").c_str(), &before);
  EXPECT_EQ(zelt({"in", "out", "<", ">", "t", "+D"}).status, 0);
  stat(at("out").c_str(), &after);
  EXPECT_EQ(read_file(at("out")), "<ab>\xe4");
  EXPECT_EQ(attribute_of(at("out"), "user.note"), "kept");
  EXPECT_EQ(attribute_of(at("out"), "system.posix_acl_access"), acl);
  EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);

  if (!running_as_root()) GTEST_SKIP() << "the folders of other groups and users need root";
  chmod(folder.root().c_str(), 0755);
  chmod(at("in").c_str(), 0644);
  chmod(at("t").c_str(), 0644);
  struct Case {
    const char* what;
    mode_t folder_mode;
    uid_t folder_owner;
    gid_t folder_group;
    uid_t owner;
    gid_t group;
    mode_t mode;
  };
  const Case cases[] = {
      // A folder that gives its group to new files; the output's group is one the user is not in.
      {"a setgid folder", 02775, UNPRIVILEGED, OTHER_UNPRIVILEGED, UNPRIVILEGED, 0, 0640},
      // A folder of the user's group, and another member's file that the group may write.
      {"another user's file in a group folder", 0775, 0, UNPRIVILEGED, OTHER_UNPRIVILEGED, UNPRIVILEGED, 0664},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string place = at("place");
    std::filesystem::create_directory(place);
    ASSERT_EQ(chown(place.c_str(), c.folder_owner, c.folder_group), 0);
    chmod(place.c_str(), c.folder_mode);
    write_file(place + "/out", "old");
    ASSERT_EQ(chown((place + "/out").c_str(), c.owner, c.group), 0);
    chmod((place + "/out").c_str(), c.mode);
    stat((place + "/out").c_str(), &before);
    Outcome run = zelt({"in", "place/out", "<", ">", "t", "-D"}, unprivileged_prefix());
    EXPECT_EQ(run.status, 0) << run.console;
    stat((place + "/out").c_str(), &after);
    EXPECT_EQ(read_file(place + "/out"), "ab\xe4");
    EXPECT_EQ(after.st_ino, before.st_ino);  // written in place
    EXPECT_EQ(after.st_uid, c.owner);
    EXPECT_EQ(after.st_gid, c.group);
    EXPECT_EQ(after.st_mode & 07777, c.mode);
    std::filesystem::remove_all(place);
  }
}

TEST_F(Program, AResultFileThatCannotBeReplacedIsReportedAndTheStatusStays) {
  if (!running_as_root()) GTEST_SKIP() << "needs root for another user's file";
  // Another user's zelt.err in a sticky folder: neither replaced nor removed.
  chmod(folder.root().c_str(), 01777);
  write_file(at("zelt.err"), "  4");
  ASSERT_EQ(chown(at("zelt.err").c_str(), OTHER_UNPRIVILEGED, OTHER_UNPRIVILEGED), 0);
  chmod(at("zelt.err").c_str(), 0644);
  Outcome run = zelt({"missing", "out", "<", ">", "t", "-D"}, unprivileged_prefix());
  EXPECT_EQ(run.status, 5);
  EXPECT_EQ(run.console, UNDELIMITING + "\n Error reading file : missing \n" + NO_RESULT_FILE);
  EXPECT_EQ(result_file(), "  4");
}
