// The real vornek in a real terminal (tmux): whole sessions, the screens it shows and the
// files it saves, compared with the same keys on the scripted PC.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

#include "editor/line_editor.h"
#include "key_table.h"
#include "platform/program.h"
#include "scenario.h"
#include "tmux_session.h"
#include "unprivileged.h"

namespace {

const std::string RULE(80, '-');

// One key as tmux names it and as the PC's keyboard gives it.
using Key = TableKey;

const Key &DOWN = key_named("Down"), &UP = key_named("Up"), &END = key_named("End"),
          &HOME = key_named("Home"), &LEFT = key_named("Left"), &RIGHT = key_named("Right"),
          &CTRL_LEFT = key_named("Ctrl+Left"), &CTRL_RIGHT = key_named("Ctrl+Right"),
          &CTRL_HOME = key_named("Ctrl+Home"), &CTRL_END = key_named("Ctrl+End"),
          &PGDN = key_named("PgDn"), &PGUP = key_named("PgUp"), &INS = key_named("Ins"),
          &DEL = key_named("Del"), &BACKSPACE = key_named("Backspace"), &ENTER = key_named("Enter"),
          &ESC = key_named("Esc"), &ALT_S = key_named("Alt+S"), &CTRL_Y = key_named("Ctrl+Y");

// A step of a session: a key, or text typed as it is.
struct Step {
  Key key;
  std::string text;
};
Step k(const Key& key) { return {key, ""}; }
Step t(const std::string& text) { return {{}, text}; }

std::string trimmed_screen(const std::string& screen) {
  std::istringstream in(screen);
  std::string line, out;
  while (std::getline(in, line)) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + "\n";
  }
  return out;
}

// Waits until `done` holds, for a generous while; false if it never did.
bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 200; i++) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

// A line of /proc/PID/FILE that starts with `field`, as a number; -1 when there is none.
long proc_field(pid_t pid, const std::string& file, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, field.size(), field) == 0) return std::stol(line.substr(field.size()));
  }
  return -1;
}

// The state letter of /proc/PID/stat (R, S, T stopped, Z ...); 0 when the process is gone.
char process_state(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return 0;
  size_t end_of_name = stat.rfind(')');
  if (end_of_name == std::string::npos || end_of_name + 2 >= stat.size()) return 0;
  return stat[end_of_name + 2];
}

// Gone, or a zombie that nobody has reaped yet.
bool process_ended(pid_t pid) {
  char state = process_state(pid);
  return state == 0 || state == 'Z';
}

// Asleep until input comes, not busy with what it has read.
bool waiting_for_input(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/wchan");
  std::string where;
  std::getline(in, where);
  return where.find("poll") != std::string::npos;
}

mode_t mode_of(const std::string& name) {
  struct stat info;
  if (stat(name.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

class VornekTerminalTest : public Scenario {
 protected:
  // For the next case of a table: the folder stays (it is the tests' working folder).
  void empty_folder() {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) std::filesystem::remove_all(entry.path());
  }

  // The program that the sessions run; a test that runs it as another user points this at a
  // copy that user can reach.
  std::string program = VORNEK_PROGRAM;

  std::string vornek(const std::string& arguments) { return program + " " + arguments; }

  // The command that runs vornek as an ordinary user when the tests run as root, who may
  // write any file: a copy of the program that user can reach, the folder given to them.
  std::optional<ProgramCopy> reachable_copy;
  std::string vornek_as_user(const std::string& arguments) {
    if (!running_as_root()) return vornek(arguments);
    reachable_copy.emplace(VORNEK_PROGRAM);
    program = reachable_copy->path();
    hand_over(folder);
    return unprivileged_command(vornek(arguments));
  }

  // vornek under sh, which first leaves its process id in vornek.pid.
  std::string vornek_with_pid(const std::string& arguments) {
    return "sh -c 'echo $$ > vornek.pid; exec " + vornek(arguments) + "'";
  }

  pid_t started_pid() {
    pid_t pid = 0;
    eventually([&] {
      std::ifstream in(path("vornek.pid"));
      return static_cast<bool>(in >> pid);
    });
    return pid;
  }

  // Esc, then the answer once the question shows: sent sooner, the two are one key (Alt).
  void answer_save_question(TmuxSession& session, const std::string& answer) {
    session.keys({"Escape"});
    ASSERT_TRUE(session.wait_for("Save this file? (y/n) [ ]"));
    session.keys({answer});
  }

  void play(TmuxSession& session, const std::vector<Step>& steps) {
    for (const Step& step : steps) {
      if (step.text.empty()) {
        session.keys({step.key.tmux});
      } else {
        session.text(step.text);
      }
    }
  }

  // The same steps on the scripted PC, up to the point where the keys run out: its screen.
  std::string scripted_screen(const std::string& file, const std::vector<Step>& steps) {
    fresh_pc();
    for (const Step& step : steps) {
      if (step.text.empty()) {
        scripted_pc::push_key(step.key.character, step.key.scan);
      } else {
        type(step.text);
      }
    }
    std::string name = file;
    char program[] = "vornek";
    char* words[] = {program, name.data()};
    try {
      program_main(2, words);
    } catch (const scripted_pc::OutOfKeys&) {
    }
    std::string screen;
    for (int row = 0; row < 25; row++) screen += shown_row(row) + "\n";
    return trimmed_screen(screen);
  }
};

TEST_F(VornekTerminalTest, AWholeSessionShowsWhatTheEmulatedPcShows) {
  std::string text;
  for (int i = 1; i <= 40; i++) text += "line " + std::to_string(i) + " of the text\r\n";
  write_file(path("f.txt"), text);
  write_file(path("copy.txt"), text);
  const std::vector<Step> steps = {
      k(DOWN), k(END), t(" and more"), k(CTRL_LEFT), k(CTRL_LEFT), k(INS), t("[in]"), k(INS),
      k(DEL), k(BACKSPACE), k(DOWN), k(ALT_S), t("inserted"), k(ENTER), t("opened"),
      k(DOWN), k(CTRL_Y), k(PGDN), k(UP), t("X"), k(CTRL_END), k(CTRL_HOME), k(CTRL_RIGHT),
      k(CTRL_RIGHT), k(RIGHT), k(HOME), k(LEFT), k(PGDN), k(PGUP)};

  std::string expected = scripted_screen(path("copy.txt"), steps);
  // The title shows the name the program was given.
  size_t at = expected.find(path("copy.txt"));
  ASSERT_NE(at, std::string::npos);
  expected.replace(at, path("copy.txt").size(), "f.txt" + std::string(path("copy.txt").size() - 5, '-'));
  std::vector<Step> saving = steps;
  saving.push_back(k(ESC));
  saving.push_back(t("y"));
  scripted_screen(path("copy.txt"), saving);

  TmuxSession session(vornek("f.txt"), folder);
  ASSERT_TRUE(session.wait_for("File: f.txt"));
  play(session, steps);
  // The last keys may still be on their way: the whole screen, once it is there.
  eventually([&] { return trimmed_screen(session.screen()) == expected; });
  EXPECT_EQ(trimmed_screen(session.screen()), expected);

  session.keys({"Escape"});
  ASSERT_TRUE(session.wait_for("Save this file? (y/n) [ ]"));
  session.keys({"y"});
  EXPECT_EQ(session.wait_for_exit(), 0);
  // The terminal is back as it was, with the shell's line from before the editor.
  EXPECT_TRUE(session.wait_for("after"));
  EXPECT_NE(session.screen().find("before"), std::string::npos);
  EXPECT_EQ(session.screen().find("Save this file"), std::string::npos);
  EXPECT_EQ(read_file(path("f.txt")), read_file(path("copy.txt")));
  EXPECT_NE(read_file(path("f.txt")), text);
}

TEST_F(VornekTerminalTest, CreatesANewFile) {
  TmuxSession session(vornek("new.txt"), folder);
  ASSERT_TRUE(session.wait_for("Do you wish  to create it? (y/n) :"));
  EXPECT_NE(session.screen().find("File not found:  new.txt"), std::string::npos);
  session.keys({"Enter", "x"});
  session.keys({"y"});
  ASSERT_TRUE(session.wait_for("File: new.txt"));
  EXPECT_EQ(session.row(24), RULE);
  session.text("first");
  session.keys({"Enter"});
  session.text("second");
  answer_save_question(session, "y");
  EXPECT_EQ(session.wait_for_exit(), 0);
  EXPECT_EQ(read_file(path("new.txt")), "first\nsecond\n");
}

TEST_F(VornekTerminalTest, UsageAndReadError) {
  {
    TmuxSession session(vornek(""), folder);
    EXPECT_EQ(session.wait_for_exit(), 0);
    ASSERT_TRUE(session.wait_for("after"));
    EXPECT_NE(session.screen().find("Usage: VORNEK [d:path]FILENAME [-f]\n\n    Edit ascii file FILENAME.\n"
                                    "    Items in brackets optional.\n"
                                    "    Use  -f on IBM PC Color screens which flicker."),
              std::string::npos);
  }
  write_file(path("empty.txt"), "");
  TmuxSession session(vornek("empty.txt"), folder);
  EXPECT_EQ(session.wait_for_exit(), 1);
  EXPECT_TRUE(session.wait_for("Error reading file!"));
}

// A file the user may not write: from the start, or made read-only while it is edited
// (which asks only the failed save's question: its bytes are those loaded).
TEST_F(VornekTerminalTest, AFailedSaveIsShownOnTheNormalScreen) {
  for (bool while_edited : {false, true}) {
    SCOPED_TRACE(while_edited ? "made read-only while edited" : "read-only from the start");
    empty_folder();
    write_file(path("f.txt"), "old\r\n");
    chmod(path("f.txt").c_str(), while_edited ? 0644 : 0444);
    TmuxSession session(vornek_as_user("f.txt"), folder);
    ASSERT_TRUE(session.wait_for("File: f.txt"));
    session.text("new");
    ASSERT_TRUE(session.wait_for("new"));
    chmod(path("f.txt").c_str(), 0444);
    answer_save_question(session, "y");
    // The text stays in the editor until the user gives it up.
    ASSERT_TRUE(session.wait_for("Error writing output file! Save again? (y/n) [ ]---"));
    EXPECT_EQ(session.screen().find("File changed on disk"), std::string::npos);
    session.keys({"n"});
    EXPECT_EQ(session.wait_for_exit(), 1);
    ASSERT_TRUE(session.wait_for("Error writing output file!"));
    EXPECT_NE(session.screen().find("before"), std::string::npos);
    EXPECT_EQ(read_file(path("f.txt")), "old\r\n");
  }
}

TEST_F(VornekTerminalTest, ANameThatBecameAPipeFailsTheSaveInsteadOfHanging) {
  write_file(path("f.txt"), "old\r\n");
  TmuxSession session(vornek("f.txt"), folder);
  ASSERT_TRUE(session.wait_for("File: f.txt"));
  session.text("newer");
  ASSERT_TRUE(session.wait_for("newer"));
  // Meanwhile the name became a pipe that no one reads.
  std::filesystem::remove(path("f.txt"));
  ASSERT_EQ(mkfifo(path("f.txt").c_str(), 0666), 0);
  answer_save_question(session, "y");
  ASSERT_TRUE(session.wait_for("File changed on disk since it was loaded. Save anyway? (y/n) [ ]"));
  session.keys({"y"});
  ASSERT_TRUE(session.wait_for("Error writing output file! Save again? (y/n) [ ]---"));
  session.keys({"n"});
  EXPECT_EQ(session.wait_for_exit(), 1);
}

// How the program is made to end at once, and whether its text was changed before.
struct Hangup {
  const char* how;
  int signal;       // 0: the window is closed
  bool changed;
  bool name_taken;  // f.txt.save exists already
  // In a session of its own the terminal is not its controlling one: no hangup signal comes
  // when the window closes, only the end of its input.
  bool own_session = false;
};

TEST_F(VornekTerminalTest, AnEndingWithoutSaveKeepsAChangedTextInASaveFile) {
  const Hangup cases[] = {
      {"kill -HUP", SIGHUP, true, true}, {"kill -TERM", SIGTERM, true, false},
      {"kill -HUP", SIGHUP, false, false}, {"kill -INT", SIGINT, false, false},
      {"window closed", 0, true, false}, {"window closed", 0, false, false},
      {"input ended", 0, true, false, true},
  };
  for (const Hangup& hangup : cases) {
    SCOPED_TRACE(std::string(hangup.how) + (hangup.changed ? ", changed" : ", unchanged"));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directory(folder);
    write_file(path("f.txt"), "abc\r\nlast\r\n");
    if (hangup.name_taken) write_file(path("f.txt.save"), "older");
    const std::string rescue = hangup.name_taken ? "f.txt.save.1" : "f.txt.save";

    std::string command = vornek_with_pid("f.txt");
    if (hangup.own_session) {
      write_file(path("run.sh"), command + "\necho $? > lost-status\n");
      command = "setsid sh run.sh";
    }
    TmuxSession session(command, folder);
    ASSERT_TRUE(session.wait_for("File: f.txt"));
    pid_t pid = started_pid();
    ASSERT_GT(pid, 0);
    if (hangup.changed) {
      session.text("xy");
      ASSERT_TRUE(session.wait_for("xyc"));
    }
    if (hangup.signal != 0) {
      ASSERT_EQ(kill(pid, hangup.signal), 0);
      EXPECT_EQ(session.wait_for_exit(), 128 + hangup.signal);
      // The terminal is back: the normal screen, the shell's lines, the one line of news.
      ASSERT_TRUE(session.wait_for("after"));
      EXPECT_FALSE(session.alternate_screen());
      EXPECT_NE(session.screen().find("before"), std::string::npos);
      size_t said = session.screen().find("vornek: ended before saving; the text is in " + rescue + "\n");
      EXPECT_EQ(said != std::string::npos, hangup.changed);
    } else {
      session.close_window();
      EXPECT_TRUE(eventually([&] { return process_ended(pid); }));
      if (hangup.own_session) {
        EXPECT_TRUE(eventually([&] { return read_file(path("lost-status")) == "1\n"; }));
      }
    }
    EXPECT_EQ(read_file(path("f.txt")), "abc\r\nlast\r\n");
    if (hangup.changed) {
      EXPECT_EQ(read_file(path(rescue)), "xyc\r\nlast\r\n");
      EXPECT_EQ(mode_of(path(rescue)), 0600u);
    } else {
      EXPECT_FALSE(file_exists(path(rescue)));
    }
    if (hangup.name_taken) {
      EXPECT_EQ(read_file(path("f.txt.save")), "older");
    }
  }
}

TEST_F(VornekTerminalTest, AHangupKeepsTheTextAtHomeWhereTheFilesFolderTakesNoFile) {
  std::filesystem::create_directory(path("closed"));
  write_file(path("closed/f.txt"), "abc\r\n");
  ProgramCopy copy(VORNEK_PROGRAM);
  program = copy.path();
  std::string command = "HOME=" + folder + " " + vornek_with_pid("closed/f.txt");
  if (running_as_root()) {
    // Root may write anywhere: run as an ordinary user, who owns the home folder only.
    (void)!chown(folder.c_str(), UNPRIVILEGED, UNPRIVILEGED);
    command = unprivileged_command("env " + command);
  } else {
    chmod(path("closed").c_str(), 0555);
  }
  TmuxSession session(command, folder);
  ASSERT_TRUE(session.wait_for("File: closed/f.txt"));
  pid_t pid = started_pid();
  ASSERT_GT(pid, 0);
  session.text("x");
  ASSERT_TRUE(session.wait_for("xbc"));
  ASSERT_EQ(kill(pid, SIGHUP), 0);
  EXPECT_EQ(session.wait_for_exit(), 128 + SIGHUP);
  EXPECT_TRUE(session.wait_for("the text is in " + folder + "/f.txt.save"));
  EXPECT_EQ(read_file(path("f.txt.save")), "xbc\r\n");
  EXPECT_FALSE(file_exists(path("closed/f.txt.save")));
}

TEST_F(VornekTerminalTest, KeysTypedWhileTheTerminalIsTooSmallAreDropped) {
  write_file(path("f.txt"), "abc\r\nsecond\r\n");
  TmuxSession session(vornek_with_pid("f.txt"), folder);
  ASSERT_TRUE(session.wait_for("File: f.txt"));
  pid_t pid = started_pid();
  ASSERT_GT(pid, 0);
  session.resize(60, 20);
  ASSERT_TRUE(session.wait_for("The terminal is smaller than 80x25"));
  long read_before = proc_field(pid, "io", "rchar: ");
  ASSERT_GE(read_before, 0);
  // Typing, a line deleted, a new line and a save: each would change the file or the text.
  session.text("typed");
  session.keys({"C-y", "Enter", "Escape"});
  session.keys({"y"});
  const long typed = 5 + 1 + 1 + 1 + 1;
  ASSERT_TRUE(eventually([&] { return proc_field(pid, "io", "rchar: ") >= read_before + typed && waiting_for_input(pid); }));
  session.resize(80, 25);
  ASSERT_TRUE(session.wait_for("File: f.txt"));
  EXPECT_EQ(session.row(1), "abc");
  EXPECT_EQ(session.row(2), "second");
  EXPECT_EQ(session.row(24), RULE);
  answer_save_question(session, "n");
  EXPECT_EQ(session.wait_for_exit(), 0);
  EXPECT_EQ(read_file(path("f.txt")), "abc\r\nsecond\r\n");
}

TEST_F(VornekTerminalTest, ATerminalThatCannotPlaceTheCursorIsRefused) {
  write_file(path("f.txt"), "abc\r\n");
  for (const char* term : {"dumb", "no-such-terminal"}) {
    SCOPED_TRACE(term);
    TmuxSession session(vornek("f.txt"), folder, term);
    EXPECT_EQ(session.wait_for_exit(), 1);
    EXPECT_TRUE(session.wait_for("vornek: cannot use the terminal"));
    EXPECT_EQ(read_file(path("f.txt")), "abc\r\n");
  }
}

// VORNEK_CODEPAGE names the page the bytes are shown and typed in; the file keeps its bytes.
TEST_F(VornekTerminalTest, TheChosenCodePageShowsAndTypesItsLetters) {
  struct Case {
    const char* environment;
    std::string text;
    const char* shown;
    const char* typed;
    std::string saved;
  };
  const Case cases[] = {
      {"VORNEK_CODEPAGE=866 ", "\x8F\xE0\xA8\xA2\xA5\xE2\r\n", "Привет", "мир",
       "\x8F\xE0\xA8\xA2\xA5\xE2\xAC\xA8\xE0\r\n"},
      {"VORNEK_CODEPAGE=850 ", "a\xD0z\r\n", "aðz", "Ø", "a\xD0z\x9D\r\n"},
      // Empty is unset: code page 437, as without the variable.
      {"VORNEK_CODEPAGE= ", "a\xD0z\r\n", "a╨z", "é", "a\xD0z\x82\r\n"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.environment);
    write_file(path("f.txt"), test.text);
    TmuxSession session(test.environment + vornek("f.txt"), folder);
    ASSERT_TRUE(session.wait_for("File: f.txt"));
    EXPECT_EQ(session.row(1), test.shown);
    session.keys({"End"});
    session.text(test.typed);
    ASSERT_TRUE(session.wait_for(std::string(test.shown) + test.typed));
    answer_save_question(session, "y");
    EXPECT_EQ(session.wait_for_exit(), 0);
    EXPECT_EQ(read_file(path("f.txt")), test.saved);
  }
}

TEST_F(VornekTerminalTest, ACodePageItCannotShowIsRefusedBeforeTheScreenStarts) {
  write_file(path("f.txt"), "abc\r\n");
  TmuxSession session("VORNEK_CODEPAGE=1252 " + vornek("f.txt"), folder);
  EXPECT_EQ(session.wait_for_exit(), 1);
  // The line is longer than the window: its start, and the end on the next row.
  EXPECT_TRUE(session.wait_for("vornek: VORNEK_CODEPAGE=1252 is not a code page it can show; it takes 437 (the"));
  EXPECT_TRUE(session.wait_for("861, 862, 863, 864, 865, 866 and 869"));
  EXPECT_EQ(session.screen().find("File: f.txt"), std::string::npos);
  EXPECT_EQ(read_file(path("f.txt")), "abc\r\n");
}

// tmux answers the device attributes query sent after a lone ESC, so Esc is known at once
// whatever ESCDELAY says: Esc and y typed quickly after it are the save question and its
// answer. (Terminals that answer late or never: tests/editor/esc_fence_test.py.)
TEST_F(VornekTerminalTest, ALoneEscIsKnownOnceTmuxAnswers) {
  struct Case {
    const char* environment;
    int gap_ms;
  };
  const Case cases[] = {{"", 15}, {"ESCDELAY=1000 ", 30}};
  for (const Case& test : cases) {
    SCOPED_TRACE(std::string(test.environment) + std::to_string(test.gap_ms) + " ms");
    write_file(path("f.txt"), "abc\r\n");
    TmuxSession session(test.environment + vornek("f.txt"), folder);
    ASSERT_TRUE(session.wait_for("File: f.txt"));
    session.text("x");
    ASSERT_TRUE(session.wait_for("xbc"));
    session.keys_apart("Escape", "y", test.gap_ms);
    EXPECT_EQ(session.wait_for_exit(), 0);
    EXPECT_EQ(read_file(path("f.txt")), "xbc\r\n");
  }
}

TEST_F(VornekTerminalTest, WithoutAnAlternateScreenTheScreenIsLeftCleared) {
  write_file(path("f.txt"), "abc\r\n");
  TmuxSession session(vornek("f.txt"), folder, "vt100");
  ASSERT_TRUE(session.wait_for("File: f.txt"));
  answer_save_question(session, "n");
  EXPECT_EQ(session.wait_for_exit(), 0);
  ASSERT_TRUE(session.wait_for("after"));
  // The shell's next line at the top of an otherwise empty screen.
  EXPECT_EQ(session.row(0), "after");
  EXPECT_EQ(session.screen().find("File: f.txt"), std::string::npos);
  EXPECT_EQ(session.screen().find(RULE), std::string::npos);
}

}  // namespace

namespace {

struct EndingSignal {
  const char* name;
  int number;
};

// Every signal that would end the program, and the faults: the text is kept, the terminal
// is as the shell had it (modes, normal screen, cursor shown), one line says where the text
// went, and the program ends by that very signal.
TEST_F(VornekTerminalTest, EverySignalThatWouldEndTheProgramKeepsTheText) {
  const EndingSignal signals[] = {
      {"QUIT", SIGQUIT}, {"USR1", SIGUSR1}, {"USR2", SIGUSR2}, {"ALRM", SIGALRM}, {"VTALRM", SIGVTALRM},
      {"PROF", SIGPROF}, {"XCPU", SIGXCPU}, {"PWR", SIGPWR}, {"IO", SIGIO}, {"STKFLT", SIGSTKFLT},
      {"RTMIN", SIGRTMIN}, {"RTMIN+5", SIGRTMIN + 5}, {"RTMAX", SIGRTMAX},
      {"SEGV", SIGSEGV}, {"BUS", SIGBUS}, {"FPE", SIGFPE}, {"ILL", SIGILL}, {"ABRT", SIGABRT},
      {"TRAP", SIGTRAP}, {"SYS", SIGSYS},
  };
  for (const EndingSignal& ending : signals) {
    SCOPED_TRACE(ending.name);
    empty_folder();
    write_file(path("f.txt"), "abc\r\nlast\r\n");
    // No core files from the faults; the shell's modes recorded on both sides.
    TmuxSession session("(ulimit -c 0; stty -g > modes.before; " + vornek_with_pid("f.txt") +
                            "; status=$?; stty -g > modes.after; exit $status)",
                        folder);
    ASSERT_TRUE(session.wait_for("File: f.txt"));
    pid_t pid = started_pid();
    ASSERT_GT(pid, 0);
    session.keys({"Insert"});  // a block cursor, which must not stay
    session.text("xy");
    ASSERT_TRUE(session.wait_for("xyabc"));
    ASSERT_EQ(kill(pid, ending.number), 0);
    EXPECT_EQ(session.wait_for_exit(), 128 + ending.number);
    ASSERT_TRUE(session.wait_for("after"));
    EXPECT_FALSE(session.alternate_screen());
    EXPECT_NE(session.screen().find("before"), std::string::npos);
    EXPECT_NE(session.screen().find("vornek: ended before saving; the text is in f.txt.save\n"), std::string::npos);
    EXPECT_EQ(read_file(path("modes.after")), read_file(path("modes.before")));
    EXPECT_FALSE(read_file(path("modes.before")).empty());
    EXPECT_EQ(read_file(path("f.txt.save")), "xyabc\r\nlast\r\n");
    EXPECT_EQ(read_file(path("f.txt")), "abc\r\nlast\r\n");
  }
}

// Started with a signal ignored (nohup, a shell's trap), the editor leaves it ignored.
TEST_F(VornekTerminalTest, ASignalIgnoredFromTheStartStaysIgnored) {
  write_file(path("f.txt"), "abc\r\n");
  TmuxSession session("(trap '' HUP USR1; " + vornek_with_pid("f.txt") + ")", folder);
  ASSERT_TRUE(session.wait_for("File: f.txt"));
  pid_t pid = started_pid();
  ASSERT_GT(pid, 0);
  session.text("x");
  ASSERT_TRUE(session.wait_for("xbc"));
  ASSERT_EQ(kill(pid, SIGHUP), 0);
  ASSERT_EQ(kill(pid, SIGUSR1), 0);
  session.text("y");
  ASSERT_TRUE(session.wait_for("xyc"));
  answer_save_question(session, "n");
  EXPECT_EQ(session.wait_for_exit(), 0);
  EXPECT_FALSE(file_exists(path("f.txt.save")));
}

// A save that meets the file size limit fails as any failed save does: the question, the
// text still in the editor, no temporary file left, the file as it was.
TEST_F(VornekTerminalTest, TheFileSizeLimitFailsTheSave) {
  std::string text;
  for (int i = 0; i < 60; i++) text += std::string(70, 'a' + i % 26) + "\r\n";
  write_file(path("f.txt"), text);
  // 4 blocks of 512 bytes: less than the file.
  TmuxSession session("(ulimit -f 4; " + vornek("f.txt") + ")", folder);
  ASSERT_TRUE(session.wait_for("File: f.txt"));
  session.text("x");
  answer_save_question(session, "y");
  ASSERT_TRUE(session.wait_for("Error writing output file! Save again? (y/n) [ ]"));
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"f.txt"});
  session.keys({"n"});
  EXPECT_EQ(session.wait_for_exit(), 1);
  EXPECT_EQ(read_file(path("f.txt")), text);
}

// Stopped and continued: while stopped the terminal is the shell's; once continued the
// program is in raw mode again (Ctrl-\\ and Ctrl-S are keys, not a quit and a freeze) and
// its whole screen is drawn again, over whatever the shell wrote meanwhile.
TEST_F(VornekTerminalTest, AStoppedEditorComesBackWhole) {
  struct Case {
    const char* how;
    int stop;
    bool job_control;  // an interactive shell that stops and continues it (fg)
  };
  const Case cases[] = {
      {"kill -TSTP, fg", SIGTSTP, true},
      {"kill -STOP, fg", SIGSTOP, true},
      {"kill -STOP, the modes reset, kill -CONT", SIGSTOP, false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.how);
    empty_folder();
    write_file(path("f.txt"), "abc\r\nsecond\r\n");
    std::string command = vornek_with_pid("f.txt");
    if (test.job_control) command = "env PS1='shell> ' bash --norc --noprofile -i";
    TmuxSession session(command, folder);
    if (test.job_control) {
      ASSERT_TRUE(session.wait_for("shell>"));
      session.text(vornek_with_pid("f.txt"));
      session.keys({"Enter"});
    }
    ASSERT_TRUE(session.wait_for("File: f.txt"));
    pid_t pid = started_pid();
    ASSERT_GT(pid, 0);
    session.text("x");
    ASSERT_TRUE(session.wait_for("xbc"));
    ASSERT_EQ(kill(pid, test.stop), 0);
    if (test.job_control) {
      ASSERT_TRUE(session.wait_for("Stopped"));
      if (test.stop == SIGTSTP) {
        EXPECT_FALSE(session.alternate_screen());
        EXPECT_NE(session.screen().find("before"), std::string::npos);
      }
      session.text("fg");
      session.keys({"Enter"});
    } else {
      ASSERT_TRUE(eventually([&] { return process_state(pid) == 'T'; }));
      // What a shell does to the terminal while the program is stopped.
      std::string pane = session.pane_tty();
      ASSERT_EQ(std::system(("stty sane < " + pane + " && echo 'the shell wrote here' > " + pane).c_str()), 0);
      ASSERT_EQ(kill(pid, SIGCONT), 0);
    }
    ASSERT_TRUE(eventually([&] { return session.row(0).compare(0, 11, "File: f.txt") == 0 &&
                                        session.row(1) == "xbc" && session.row(2) == "second"; }));
    EXPECT_TRUE(session.alternate_screen());
    EXPECT_TRUE(session.keypad_transmit());
    EXPECT_EQ(session.screen().find("Stopped"), std::string::npos);
    EXPECT_EQ(session.screen().find("the shell wrote here"), std::string::npos);
    EXPECT_EQ(session.row(24), RULE);
    session.keys({"C-\\", "C-s"});
    session.text("y");
    ASSERT_TRUE(session.wait_for("x\u221f\u203cy"));  // 1Ch and 13h as the code page shows them
    answer_save_question(session, "y");
    if (test.job_control) {
      // Typed sooner, the line would be thrown away with the editor's unread input.
      ASSERT_TRUE(eventually([&] { return process_ended(pid); }));
      session.text("echo status=$?");
      session.keys({"Enter"});
      EXPECT_TRUE(session.wait_for("status=0"));
    } else {
      EXPECT_EQ(session.wait_for_exit(), 0);
    }
    EXPECT_EQ(read_file(path("f.txt")), "x\x1c\x13y\r\nsecond\r\n");
  }
}

}  // namespace

namespace {

// vornek on a terminal of its own whose other side the test reads only when it likes: a
// terminal that stops reading, as a stalled connection does.
class StalledTerminal {
 public:
  StalledTerminal(const std::string& command, const std::string& folder) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    struct winsize size = {25, 80, 0, 0};
    ioctl(master_, TIOCSWINSZ, &size);
    std::string device = ptsname(master_);
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      int terminal = open(device.c_str(), O_RDWR);
      if (terminal < 0 || chdir(folder.c_str()) != 0) _exit(127);
      ioctl(terminal, TIOCSCTTY, 0);
      for (int standard = 0; standard < 3; standard++) dup2(terminal, standard);
      close(terminal);
      close(master_);
      execl("/bin/sh", "sh", "-c", ("exec env TERM=xterm-256color LANG=C.UTF-8 " + command).c_str(), nullptr);
      _exit(127);
    }
    fcntl(master_, F_SETFL, O_NONBLOCK);
  }
  ~StalledTerminal() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }
  pid_t pid() const { return pid_; }

  // Reads what the program wrote until it shows `text`; false after a few seconds.
  bool read_until(const std::string& text) {
    for (int i = 0; i < 200; i++) {
      char buffer[4096];
      ssize_t count;
      while ((count = read(master_, buffer, sizeof buffer)) > 0) output_.append(buffer, static_cast<size_t>(count));
      if (output_.find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  }
  void type(const std::string& bytes) {
    ssize_t written = write(master_, bytes.data(), bytes.size());
    (void)written;
  }
  // The exit status as the shell shows it (128 + a signal), or -1 while it runs on.
  int wait_for_exit() {
    for (int i = 0; i < 200; i++) {
      int status;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        ended_ = true;
        return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return -1;
  }

 private:
  int master_ = -1;
  pid_t pid_ = -1;
  bool ended_ = false;
  std::string output_;
};

// In the system call that writes, as /proc/PID/syscall tells.
bool writing(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  return static_cast<bool>(in >> number) && number == SYS_write;
}

// The editor is held in a write by a terminal that reads nothing more; a hangup still ends
// it and keeps its text.
TEST_F(VornekTerminalTest, AHangupEndsAnEditorHeldByATerminalThatStoppedReading) {
  std::string text;
  for (int i = 0; i < 255; i++) text += std::string(79, 'a' + i % 26) + "\r\n";
  write_file(path("f.txt"), text);
  StalledTerminal terminal(VORNEK_PROGRAM + std::string(" f.txt"), folder);
  ASSERT_GT(terminal.pid(), 0);
  ASSERT_TRUE(terminal.read_until("File: f.txt"));
  terminal.type("x");
  ASSERT_TRUE(terminal.read_until("x"));
  // Pages back and forth, each drawn whole, until the terminal's buffers are full.
  bool held = false;
  for (int i = 0; i < 400 && !held; i++) {
    terminal.type(i % 2 == 0 ? "\033[6~" : "\033[5~");  // one at a time: each is drawn
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    held = writing(terminal.pid());
    if (held) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      held = writing(terminal.pid());
    }
  }
  ASSERT_TRUE(held);
  ASSERT_EQ(kill(terminal.pid(), SIGHUP), 0);
  EXPECT_EQ(terminal.wait_for_exit(), 128 + SIGHUP);
  std::string rescued = text;
  rescued[0] = 'x';
  EXPECT_EQ(read_file(path("f.txt.save")), rescued);
  EXPECT_EQ(read_file(path("f.txt")), text);
}

}  // namespace

namespace {

// ---- The line ends of a save ----

TEST_F(VornekTerminalTest, ASaveKeepsTheLineEndsTheFileHad) {
  struct Case {
    const char* what;
    bool exists;
    std::string before;
    std::string after;  // "x" typed over the first character, then saved
  };
  const Case cases[] = {
      {"LF", true, "abc\nlast\n", "xbc\nlast\n"},
      {"CR LF", true, "abc\r\nlast\r\n", "xbc\r\nlast\r\n"},
      {"mixed, LF first", true, "abc\nlast\r\n", "xbc\nlast\n"},
      {"mixed, CR LF first", true, "abc\r\nlast\n", "xbc\r\nlast\r\n"},
      {"no line end", true, "abc", "xbc\n"},
      {"new file", false, "", "x\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    empty_folder();
    if (c.exists) write_file(path("f.txt"), c.before);
    TmuxSession session(vornek("f.txt"), folder);
    if (!c.exists) {
      ASSERT_TRUE(session.wait_for("Do you wish  to create it? (y/n) :"));
      session.keys({"y"});
    }
    ASSERT_TRUE(session.wait_for("File: f.txt"));
    session.text("x");
    ASSERT_TRUE(session.wait_for(c.exists ? "xbc" : "x"));
    answer_save_question(session, "y");
    EXPECT_EQ(session.wait_for_exit(), 0);
    EXPECT_EQ(read_file(path("f.txt")), c.after);
  }
}

TEST_F(VornekTerminalTest, AShellScriptSavedStillRuns) {
  write_file(path("run.sh"), "#!/bin/sh\necho one\n");
  chmod(path("run.sh").c_str(), 0755);
  TmuxSession session(vornek("run.sh"), folder);
  ASSERT_TRUE(session.wait_for("File: run.sh"));
  session.keys({"Down", "End", "BSpace", "BSpace", "BSpace"});
  session.text("two");
  ASSERT_TRUE(session.wait_for("echo two"));
  answer_save_question(session, "y");
  EXPECT_EQ(session.wait_for_exit(), 0);
  EXPECT_EQ(read_file(path("run.sh")), "#!/bin/sh\necho two\n");
  FILE* script = popen((path("run.sh") + " 2>&1").c_str(), "r");
  ASSERT_NE(script, nullptr);
  char output[64] = {};
  size_t count = fread(output, 1, sizeof output - 1, script);
  EXPECT_EQ(pclose(script), 0);
  EXPECT_EQ(std::string(output, count), "two\n");
}

// ---- The rescue found at the next start ----

const std::string RESCUE_QUESTION = "Edit the rescued text instead? (y/n) :";

// The modification time as the question shows it.
std::string written_at(const std::string& name) {
  struct stat info;
  if (stat(name.c_str(), &info) != 0) return "(none)";
  char text[64];
  struct tm local;
  localtime_r(&info.st_mtime, &local);
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// The console's lines as the program wrote them: a row of 80 goes on in the next.
std::string console_text(TmuxSession& session) {
  std::string text;
  for (int row = 0; row < 25; row++) {
    std::string line = session.row(row);
    text += line;
    if (line.size() < 80) text += '\n';
  }
  return text;
}

// A file as the rescue leaves it: mode 0600, written `age` seconds ago.
void put_rescue(const std::string& name, const std::string& text, int age = 0) {
  write_file(name, text);
  chmod(name.c_str(), 0600);
  struct timespec times[2];
  clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= age;
  times[1] = times[0];
  utimensat(AT_FDCWD, name.c_str(), times, 0);
}

class RescueFoundTest : public VornekTerminalTest {
 protected:
  // Y at the rescue question, the rescued text shown under the file's name, then saved.
  void take_and_save(TmuxSession& session, const std::string& file, const std::string& first_line) {
    ASSERT_TRUE(session.wait_for(RESCUE_QUESTION));
    session.keys({"y"});
    ASSERT_TRUE(session.wait_for("File: " + file));
    EXPECT_EQ(session.row(1), first_line);
    answer_save_question(session, "y");
    EXPECT_EQ(session.wait_for_exit(), 0);
  }

  // Edits f.txt with `typed` and ends the editor by a hangup.
  void hang_up_after(const std::string& typed) {
    TmuxSession session(vornek_with_pid("f.txt"), folder);
    ASSERT_TRUE(session.wait_for("File: f.txt"));
    pid_t pid = started_pid();
    ASSERT_GT(pid, 0);
    session.text(typed);
    ASSERT_TRUE(session.wait_for(typed));
    ASSERT_EQ(kill(pid, SIGHUP), 0);
    EXPECT_EQ(session.wait_for_exit(), 128 + SIGHUP);
  }
};

TEST_F(RescueFoundTest, AfterAHangupTheNextStartOffersTheRescuedText) {
  write_file(path("f.txt"), "abc\nlast\n");
  hang_up_after("xy");
  ASSERT_EQ(read_file(path("f.txt.save")), "xyc\nlast\n");
  const std::string told = "Rescued text of f.txt is in f.txt.save, written " + written_at(path("f.txt.save")) + ".\n";

  // N: the file as it is; the rescue stays and is offered again.
  {
    TmuxSession session(vornek("f.txt"), folder);
    ASSERT_TRUE(session.wait_for(RESCUE_QUESTION));
    EXPECT_NE(console_text(session).find(told), std::string::npos) << session.screen();
    session.keys({"q", "Enter", "n"});  // only Y and N answer
    ASSERT_TRUE(session.wait_for("File: f.txt"));
    EXPECT_EQ(session.row(1), "abc");
    answer_save_question(session, "n");
    EXPECT_EQ(session.wait_for_exit(), 0);
  }
  EXPECT_EQ(read_file(path("f.txt")), "abc\nlast\n");
  EXPECT_EQ(read_file(path("f.txt.save")), "xyc\nlast\n");

  // Y: the rescued text under the file's name; its save removes the rescue.
  TmuxSession session(vornek("f.txt"), folder);
  take_and_save(session, "f.txt", "xyc");
  EXPECT_EQ(read_file(path("f.txt")), "xyc\nlast\n");
  EXPECT_FALSE(file_exists(path("f.txt.save")));
}

TEST_F(RescueFoundTest, TakenButNotSavedTheRescueStaysAndAHangupKeepsItAgain) {
  write_file(path("f.txt"), "abc\n");
  put_rescue(path("f.txt.save"), "rescued\n");
  TmuxSession session(vornek_with_pid("f.txt"), folder);
  ASSERT_TRUE(session.wait_for(RESCUE_QUESTION));
  session.keys({"Y"});
  ASSERT_TRUE(session.wait_for("File: f.txt"));
  pid_t pid = started_pid();
  ASSERT_GT(pid, 0);
  // Unchanged since it was taken, the text is still not in the file: a hangup keeps it.
  ASSERT_EQ(kill(pid, SIGHUP), 0);
  EXPECT_EQ(session.wait_for_exit(), 128 + SIGHUP);
  EXPECT_EQ(read_file(path("f.txt")), "abc\n");
  EXPECT_EQ(read_file(path("f.txt.save")), "rescued\n");
  EXPECT_EQ(read_file(path("f.txt.save.1")), "rescued\n");
}

TEST_F(RescueFoundTest, OfSeveralRescuesTheNewestIsOfferedAndOnlyItIsRemoved) {
  write_file(path("f.txt"), "old\n");
  put_rescue(path("f.txt.save"), "oldest\n", 300);
  put_rescue(path("f.txt.save.1"), "newest\n", 100);
  put_rescue(path("f.txt.save.7"), "middle\n", 200);
  TmuxSession session(vornek("f.txt"), folder);
  ASSERT_TRUE(session.wait_for(RESCUE_QUESTION));
  EXPECT_NE(console_text(session).find("3 rescued texts of f.txt are kept; the newest is in f.txt.save.1, written " +
                                       written_at(path("f.txt.save.1")) + ".\n"),
            std::string::npos)
      << session.screen();
  take_and_save(session, "f.txt", "newest");
  EXPECT_EQ(read_file(path("f.txt")), "newest\n");
  EXPECT_FALSE(file_exists(path("f.txt.save.1")));
  EXPECT_EQ(read_file(path("f.txt.save")), "oldest\n");
  EXPECT_EQ(read_file(path("f.txt.save.7")), "middle\n");
}

TEST_F(RescueFoundTest, ARescueInTheHomeFolderIsFound) {
  std::filesystem::create_directory(path("home"));
  std::filesystem::create_directory(path("work"));
  write_file(path("work/f.txt"), "old\n");
  put_rescue(path("home/f.txt.save"), "from home\n");
  TmuxSession session("HOME=" + path("home") + " " + vornek("work/f.txt"), folder);
  ASSERT_TRUE(session.wait_for(RESCUE_QUESTION));
  EXPECT_NE(console_text(session).find("is in " + path("home/f.txt.save") + ", written"), std::string::npos)
      << session.screen();
  take_and_save(session, "work/f.txt", "from home");
  EXPECT_EQ(read_file(path("work/f.txt")), "from home\n");
  EXPECT_FALSE(file_exists(path("home/f.txt.save")));
}

// In a folder that every user writes in, a file of the rescue's name is only offered when
// this program could have written it: the user's own, of mode 0600.
TEST_F(RescueFoundTest, ARescueNameThatIsNotTheUsersOwnRescueIsNotOffered) {
  if (!running_as_root()) GTEST_SKIP() << "needs root, to give files to two other users";
  ProgramCopy copy(VORNEK_PROGRAM);
  program = copy.path();
  (void)!chown(folder.c_str(), UNPRIVILEGED, UNPRIVILEGED);
  const std::string shared = path("shared");
  std::filesystem::create_directory(shared);
  chmod(shared.c_str(), 01777);
  write_file(shared + "/f.txt", "mine\n");
  (void)!chown((shared + "/f.txt").c_str(), UNPRIVILEGED, UNPRIVILEGED);
  put_rescue(shared + "/f.txt.save", "another user's\n");
  (void)!chown((shared + "/f.txt.save").c_str(), OTHER_UNPRIVILEGED, OTHER_UNPRIVILEGED);
  put_rescue(shared + "/f.txt.save.1", "readable by all\n");
  chmod((shared + "/f.txt.save.1").c_str(), 0644);
  (void)!chown((shared + "/f.txt.save.1").c_str(), UNPRIVILEGED, UNPRIVILEGED);
  TmuxSession session(unprivileged_command("env HOME=" + shared + "/none " + vornek("shared/f.txt")), folder);
  ASSERT_TRUE(session.wait_for("File: shared/f.txt"));
  EXPECT_EQ(session.row(1), "mine");
  answer_save_question(session, "n");
  EXPECT_EQ(session.wait_for_exit(), 0);
  EXPECT_EQ(session.screen().find("escued"), std::string::npos) << session.screen();
  EXPECT_EQ(read_file(shared + "/f.txt.save"), "another user's\n");
}

TEST_F(RescueFoundTest, ARescueThatCannotBeReadIsNamedAndTheFileIsEdited) {
  // Empty (no text to give), or gone by the time Y is typed.
  for (bool gone_at_the_answer : {false, true}) {
    SCOPED_TRACE(gone_at_the_answer ? "gone at the answer" : "empty");
    empty_folder();
    write_file(path("f.txt"), "old\n");
    put_rescue(path("f.txt.save"), gone_at_the_answer ? "rescued\n" : "");
    TmuxSession session(vornek("f.txt"), folder);
    if (gone_at_the_answer) {
      ASSERT_TRUE(session.wait_for(RESCUE_QUESTION));
      std::filesystem::remove(path("f.txt.save"));
      session.keys({"y"});
    }
    ASSERT_TRUE(session.wait_for("File: f.txt"));
    EXPECT_EQ(session.row(1), "old");
    answer_save_question(session, "n");
    EXPECT_EQ(session.wait_for_exit(), 0);
    std::string screen = console_text(session);
    EXPECT_NE(screen.find("The rescued text in f.txt.save cannot be read.\n"), std::string::npos) << screen;
    EXPECT_EQ(screen.find(RESCUE_QUESTION) != std::string::npos, gone_at_the_answer) << screen;
    EXPECT_EQ(file_exists(path("f.txt.save")), !gone_at_the_answer);
  }
}

// ---- Reading that ends ----

TEST_F(VornekTerminalTest, AFileWithoutEndIsAskedAboutAtOnce) {
  // A gigabyte without a line end, and a device that never ends: the question comes at the
  // first byte past the 80th.
  int sparse = open(path("sparse").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(sparse, 0);
  ASSERT_EQ(ftruncate(sparse, off_t{1} << 30), 0);
  close(sparse);
  for (const std::string name : {"/dev/zero", "sparse"}) {
    SCOPED_TRACE(name);
    TmuxSession session(vornek(name), folder);
    ASSERT_TRUE(session.wait_for("Edit it anyway? (y/n) :"));
    session.keys({"n"});
    EXPECT_EQ(session.wait_for_exit(), 0);
  }
  std::filesystem::remove(path("sparse"));
}

TEST_F(VornekTerminalTest, CtrlCEndsALoadThatNeverEnds) {
  // The shell around it takes the interrupt itself and goes on to record the status.
  TmuxSession session("trap : INT; " + vornek_with_pid("/dev/zero"), folder);
  ASSERT_TRUE(session.wait_for("Edit it anyway? (y/n) :"));
  pid_t pid = started_pid();
  ASSERT_GT(pid, 0);
  session.keys({"y"});
  ASSERT_TRUE(eventually([&] { return process_state(pid) == 'R'; }));  // reading the zeros
  session.keys({"C-c"});
  int status = session.wait_for_exit();
  // Left reading for ever otherwise, with the hangup of the window's end held off.
  if (!process_ended(pid)) kill(pid, SIGKILL);
  EXPECT_EQ(status, 128 + SIGINT);
  EXPECT_FALSE(session.alternate_screen());
  // Nothing written: the folder holds what the test put there.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::string name = entry.path().filename();
    EXPECT_TRUE(name == "vornek.pid" || name == ".exit-status") << name;
  }
}

// ---- A screen that cannot start ----

TEST_F(VornekTerminalTest, AScreenThatCannotStartSaysWhy) {
  // A terminal description of its own, gone by the time the screen starts.
  const std::string described = path("terminfo");
  ASSERT_EQ(std::system(("infocmp -x xterm-256color | sed '1,/^xterm/s/^xterm-256color|/vornek-test|/' | tic -x -o " +
                         described + " - 2>/dev/null")
                            .c_str()),
            0);
  TmuxSession session("TERMINFO=" + described + " TERM=vornek-test " + vornek("new.txt"), folder);
  ASSERT_TRUE(session.wait_for("Do you wish  to create it? (y/n) :"));
  std::filesystem::remove_all(described);
  session.keys({"y"});
  EXPECT_EQ(session.wait_for_exit(), 1);
  EXPECT_TRUE(session.wait_for("vornek: cannot use the terminal (is TERM set to a known terminal type?)\n"));
  EXPECT_FALSE(file_exists(path("new.txt")));
}

}  // namespace

// What another program does to the file while it is edited, and whether the save then asks
// "File changed on disk..." first: only where the bytes on disk are no longer those loaded.
TEST_F(VornekTerminalTest, OnlyAChangeOfTheBytesOnDiskIsAskedAbout) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> meanwhile;
    bool asked;
  };
  const std::vector<Case> cases = {
      {"chmod", [](const std::string& name) { chmod(name.c_str(), 0600); }, false},
      {"chown",
       [](const std::string& name) {
         if (running_as_root()) (void)!chown(name.c_str(), UNPRIVILEGED, UNPRIVILEGED);
       },
       false},
      {"a new hard link", [&](const std::string& name) { std::filesystem::create_hard_link(name, name + ".link"); },
       false},
      {"rewritten at the same size, its time put back",
       [](const std::string& name) {
         struct stat before;
         stat(name.c_str(), &before);
         write_file(name, "OLD\r\n");
         struct timespec times[2] = {before.st_atim, before.st_mtim};
         utimensat(AT_FDCWD, name.c_str(), times, 0);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    empty_folder();
    write_file(path("f.txt"), "old\r\n");
    chmod(path("f.txt").c_str(), 0644);
    TmuxSession session(vornek("f.txt"), folder);
    ASSERT_TRUE(session.wait_for("File: f.txt"));
    session.text("new");  // over the old text
    ASSERT_TRUE(session.wait_for("new"));
    c.meanwhile(path("f.txt"));
    answer_save_question(session, "y");
    if (c.asked) {
      ASSERT_TRUE(session.wait_for("File changed on disk since it was loaded. Save anyway? (y/n) [ ]"));
      session.keys({"y"});
    }
    EXPECT_EQ(session.wait_for_exit(), 0);
    EXPECT_EQ(read_file(path("f.txt")), "new\r\n");
  }
}

// A new file typed in a shared sticky folder, where another user plants a link under its
// name meanwhile: with the system's rule on, the save follows it no more than the user's
// own opening would, and asks again with the text kept.
TEST_F(VornekTerminalTest, ALinkPlantedWhileANewFileIsTypedIsNotFollowed) {
  if (!running_as_root()) GTEST_SKIP() << "needs root for another user and the system's link rule";
  LinkRuleSetting rule("1");
  if (!rule.changed()) GTEST_SKIP() << "fs.protected_symlinks cannot be set here";
  chmod(folder.c_str(), 0755);
  const std::string shared = path("shared");
  std::filesystem::create_directory(shared);
  chmod(shared.c_str(), 01777);
  write_file(path("victim"), "precious\r\n");
  TmuxSession session(vornek("shared/new.txt"), folder);
  ASSERT_TRUE(session.wait_for("Do you wish  to create it? (y/n)"));
  session.keys({"y"});
  ASSERT_TRUE(session.wait_for("File: shared/new.txt"));
  session.text("secret");
  ASSERT_TRUE(session.wait_for("secret"));
  std::filesystem::create_symlink(path("victim"), shared + "/new.txt");
  ASSERT_EQ(lchown((shared + "/new.txt").c_str(), UNPRIVILEGED, UNPRIVILEGED), 0);
  answer_save_question(session, "y");
  // The link cannot be followed to see what it names either: the save itself fails.
  ASSERT_TRUE(session.wait_for("Error writing output file! Save again? (y/n) [ ]"));
  session.keys({"Escape"});
  ASSERT_TRUE(session.wait_for("secret"));  // back to editing, the text kept
  EXPECT_EQ(read_file(path("victim")), "precious\r\n");
  EXPECT_TRUE(std::filesystem::is_symlink(shared + "/new.txt"));
  answer_save_question(session, "n");
  EXPECT_EQ(session.wait_for_exit(), 1);  // left unsaved after a failed save
}

// A file of two links is saved into itself; another program saves it just as that save
// opens it. The look just before the first write finds it: asked about, not overwritten.
TEST_F(VornekTerminalTest, ASaveByAnotherProgramDuringASaveInPlaceIsAskedAbout) {
  write_file(path("f.txt"), "old\r\n");
  ASSERT_EQ(link(path("f.txt").c_str(), path("second.txt").c_str()), 0);
  const std::string command = "env LD_PRELOAD=" + std::string(SAVE_MEANWHILE) +
                              " SAVE_MEANWHILE_FILE=f.txt 'SAVE_MEANWHILE_TEXT=THEIRS\r\n' " + vornek("f.txt");
  TmuxSession session(command, folder);
  ASSERT_TRUE(session.wait_for("File: f.txt"));
  session.text("new");
  ASSERT_TRUE(session.wait_for("new"));
  answer_save_question(session, "y");
  ASSERT_TRUE(session.wait_for("File changed on disk since it was loaded. Save anyway? (y/n) [ ]"));
  EXPECT_EQ(read_file(path("second.txt")), "THEIRS\r\n");
  session.keys({"n"});
  answer_save_question(session, "n");
  EXPECT_EQ(session.wait_for_exit(), 0);
  EXPECT_EQ(read_file(path("f.txt")), "THEIRS\r\n");
}
