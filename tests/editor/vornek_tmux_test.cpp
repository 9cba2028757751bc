// The real vornek in a real terminal (tmux): whole sessions, the screens it shows and the
// files it saves, compared with the same keys on the scripted PC.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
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

// Gone, or a zombie that nobody has reaped yet.
bool process_ended(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return true;
  size_t end_of_name = stat.rfind(')');
  return end_of_name == std::string::npos || stat.compare(end_of_name + 2, 1, "Z") == 0;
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
  // The program that the sessions run; a test that runs it as another user points this at a
  // copy that user can reach.
  std::string program = VORNEK_PROGRAM;

  std::string vornek(const std::string& arguments) { return program + " " + arguments; }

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
  EXPECT_EQ(read_file(path("new.txt")), "first\r\nsecond\r\n");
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

TEST_F(VornekTerminalTest, AFailedSaveIsShownOnTheNormalScreen) {
  write_file(path("f.txt"), "old\r\n");
  chmod(path("f.txt").c_str(), 0444);
  ProgramCopy copy(VORNEK_PROGRAM);
  program = copy.path();
  std::string command = vornek("f.txt");
  if (running_as_root()) {
    // Root may write any file: run as an ordinary user, who may not write this one.
    hand_over(folder);
    command = unprivileged_command(command);
  }
  TmuxSession session(command, folder);
  ASSERT_TRUE(session.wait_for("File: f.txt"));
  session.text("new");
  answer_save_question(session, "y");
  // The text stays in the editor until the user gives it up.
  ASSERT_TRUE(session.wait_for("Error writing output file! Save again? (y/n) [ ]---"));
  session.keys({"n"});
  EXPECT_EQ(session.wait_for_exit(), 1);
  ASSERT_TRUE(session.wait_for("Error writing output file!"));
  EXPECT_NE(session.screen().find("before"), std::string::npos);
  EXPECT_EQ(read_file(path("f.txt")), "old\r\n");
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

// Esc and a key sent with a gap: two keys when the gap is longer than the escape wait
// (the save question, then its answer), else one (Alt+Y, which types its character).
TEST_F(VornekTerminalTest, ALoneEscIsKnownAfterTheEscapeWait) {
  struct Case {
    const char* environment;
    int gap_ms;
    bool two_keys;
  };
  const Case cases[] = {{"ESCDELAY=10 ", 150, true}, {"", 30, false}, {"ESCDELAY=1000 ", 300, false}};
  for (const Case& test : cases) {
    SCOPED_TRACE(std::string(test.environment) + std::to_string(test.gap_ms) + " ms");
    write_file(path("f.txt"), "abc\r\n");
    TmuxSession session(test.environment + vornek("f.txt"), folder);
    ASSERT_TRUE(session.wait_for("File: f.txt"));
    session.text("x");
    ASSERT_TRUE(session.wait_for("xbc"));
    session.keys_apart("Escape", "y", test.gap_ms);
    if (test.two_keys) {
      EXPECT_EQ(session.wait_for_exit(), 0);
      EXPECT_EQ(read_file(path("f.txt")), "xbc\r\n");
      continue;
    }
    EXPECT_TRUE(session.wait_for("x\u00e5c"));  // Alt+Y: the character 86h (code page 437)
    EXPECT_EQ(session.screen().find("Save this file?"), std::string::npos);
    answer_save_question(session, "n");
    EXPECT_EQ(session.wait_for_exit(), 0);
    EXPECT_EQ(read_file(path("f.txt")), "abc\r\n");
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
