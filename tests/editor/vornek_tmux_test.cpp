// The real vornek in a real terminal (tmux): whole sessions, the screens it shows and the
// files it saves, compared with the same keys on the scripted PC.
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

#include "editor/line_editor.h"
#include "platform/program.h"
#include "scenario.h"
#include "tmux_session.h"

namespace {

const std::string RULE(80, '-');

// One key as tmux names it and as the PC's keyboard gives it.
struct Key {
  std::string tmux;
  uint8_t character, scan;
};

const Key DOWN{"Down", 0, 0x50}, UP{"Up", 0, 0x48}, END{"End", 0, 0x4F}, HOME{"Home", 0, 0x47},
    LEFT{"Left", 0, 0x4B}, RIGHT{"Right", 0, 0x4D}, CTRL_LEFT{"C-Left", 0, 0x73},
    CTRL_RIGHT{"C-Right", 0, 0x74}, CTRL_HOME{"C-Home", 0, 0x77}, CTRL_END{"C-End", 0, 0x75},
    PGDN{"NPage", 0, 0x51}, PGUP{"PPage", 0, 0x49}, INS{"IC", 0, 0x52}, DEL{"DC", 0, 0x53},
    BACKSPACE{"BSpace", 8, 0x0E}, ENTER{"Enter", 13, 0x1C}, ESC{"Escape", 27, 0x01},
    ALT_S{"M-s", 0, 0x1F}, CTRL_Y{"C-y", 25, 0x15};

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

class VornekTerminalTest : public Scenario {
 protected:
  std::string vornek(const std::string& arguments) { return std::string(VORNEK_PROGRAM) + " " + arguments; }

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
  session.wait_for(expected.substr(0, 80));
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
  session.keys({"Escape", "y"});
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
  std::string command = vornek("f.txt");
  if (geteuid() == 0) {
    // Root may write any file: run as an ordinary user, who may not write this one.
    (void)!chown(folder.c_str(), 65534, 65534);
    (void)!chown(path("f.txt").c_str(), 65534, 65534);
    command = "setpriv --reuid=65534 --regid=65534 --clear-groups " + command;
  }
  TmuxSession session(command, folder);
  ASSERT_TRUE(session.wait_for("File: f.txt"));
  session.text("new");
  session.keys({"Escape", "y"});
  // The text stays in the editor until the user gives it up.
  ASSERT_TRUE(session.wait_for("Error writing output file! Save again? (y/n) [ ]---"));
  session.keys({"n"});
  EXPECT_EQ(session.wait_for_exit(), 1);
  ASSERT_TRUE(session.wait_for("Error writing output file!"));
  EXPECT_NE(session.screen().find("before"), std::string::npos);
  EXPECT_EQ(read_file(path("f.txt")), "old\r\n");
}

}  // namespace
