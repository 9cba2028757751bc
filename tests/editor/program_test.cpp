// The whole program on the scripted PC: command line, load, the create and fit questions,
// the save and its failures, the console messages and the exit status.
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "editor/line_editor.h"
#include "program_run.h"
#include "scenario.h"
#include "unprivileged.h"

namespace {

const std::string CREATE_QUESTION = "\n\nDo you wish  to create it? (y/n) : ";
const std::string FIT_QUESTION =
    "File does not fit the editor: text after line 255, after column 80, after a NUL byte or after a "
    "Ctrl-Z will be lost if it is saved.\n\nEdit it anyway? (y/n) : ";

class ProgramTest : public Scenario {
 protected:
  ProgramRun run(const std::vector<std::string>& arguments) { return run_program(arguments); }

  // The same, as an ordinary user when the tests run as root (who may write any file): in a
  // child process, with the folder handed to that user.
  ProgramRun run_as_user(const std::vector<std::string>& arguments) {
    if (running_as_root()) hand_over(folder);
    std::string out_name = path("stdout");
    int status = run_unprivileged([&] {
      ProgramRun result = run(arguments);
      FILE* out = std::fopen(out_name.c_str(), "wb");
      if (out == nullptr) return 98;
      std::fputs(result.out.c_str(), out);
      std::fclose(out);
      return result.status;
    });
    ProgramRun result{status, read_file(out_name), ""};
    std::filesystem::remove(out_name);
    return result;
  }

};

TEST_F(ProgramTest, NoArgumentShowsTheUsage) {
  ProgramRun result = run({});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out,
            "Usage: VORNEK [d:path]FILENAME [-f]\n\n    Edit ascii file FILENAME.\n"
            "    Items in brackets optional.\n    Use  -f on IBM PC Color screens which flicker.");
  // The screen is not touched: every cell as the PC started.
  for (int row = 0; row < 25; row++) {
    for (int column = 0; column < 80; column++) ASSERT_EQ(scripted_pc::cell(column, row), 0x0720);
  }
}

TEST_F(ProgramTest, TheFlickerSwitch) {
  write_file(path("f.txt"), "text\n");
  const std::string name = path("f.txt");
  const std::vector<std::pair<std::vector<std::string>, bool>> cases = {
      {{name}, false},       {{name, "-f"}, true},        {{name, "-F"}, true},
      {{name, "-x"}, false}, {{name, "-f", "more"}, true}, {{name, "-ff"}, false},
  };
  for (const auto& [arguments, retrace] : cases) {
    SCOPED_TRACE(arguments.size() > 1 ? arguments[1] : "none");
    fresh_pc();
    press(KEY_ESC);
    type("n");
    ProgramRun result = run(arguments);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(scripted_pc::status_port_reads() > 0, retrace);
    EXPECT_EQ(read_file(name), "text\n");
  }
}

TEST_F(ProgramTest, ADashFAloneIsAFileName) {
  write_file(path("-f"), "dash\n");
  std::string here = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  press(KEY_END);
  type("ed");
  press(KEY_ESC);
  type("y");
  ProgramRun result = run({"-f"});
  std::filesystem::current_path(here);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(scripted_pc::status_port_reads(), 0u);
  EXPECT_EQ(read_file(path("-f")), "dashed\n");
}

TEST_F(ProgramTest, EditAndSaveEndsOnABlankScreen) {
  write_file(path("f.txt"), "one\ntwo   \n");
  press(KEY_DOWN);
  press(KEY_END);
  type("!");
  press(KEY_ESC);
  type("y");
  ProgramRun result = run({path("f.txt")});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(read_file(path("f.txt")), "one\ntwo!\n");
  EXPECT_TRUE(screen_is_blank());
  EXPECT_EQ(scripted_pc::cursor_column(), 0);
  EXPECT_EQ(scripted_pc::cursor_row(), 0);
}

TEST_F(ProgramTest, AnsweringNLeavesTheFileAsItWas) {
  const std::string bytes = "keep  \nthis\r\n\x1a\x1a";
  write_file(path("f.txt"), bytes);
  type("zzz");
  press(KEY_CTRL_Y);
  press(KEY_ESC);
  type("n");
  ProgramRun result = run({path("f.txt")});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(read_file(path("f.txt")), bytes);
}

TEST_F(ProgramTest, CreatingANewFile) {
  struct Case {
    const char* what;
    std::string keys;  // at the create question, then in the editor
    bool save;
    std::string echo;
    bool exists;
  };
  const std::vector<Case> cases = {
      {"y, edited, saved", "\x1b\nxy", true, "Y\n", true},
      {"Y, not saved", "Y", false, "Y\n", false},
      {"n", "qn", false, "N\n", false},
      {"N", "N", false, "N\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_pc();
    const std::string name = path("new.txt");
    std::filesystem::remove(name);
    type(c.keys);
    if (c.echo == "Y\n") {
      type("hello");
      press(KEY_ENTER);
      press(KEY_ESC);
      type(c.save ? "y" : "n");
    }
    ProgramRun result = run({name});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "File not found:  " + name + CREATE_QUESTION + c.echo);
    EXPECT_EQ(file_exists(name), c.exists);
    if (c.exists) {
      EXPECT_EQ(read_file(name), "hello\n\n");
    }
    EXPECT_EQ(scripted_pc::keys_waiting(), 0u);
  }
}

TEST_F(ProgramTest, AFileThatCannotBeCreated) {
  // A name with control bytes (an escape sequence that would set the terminal's title) shows
  // each of them as '?'; other bytes, high ones too, as they are.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"missing/new.txt", "missing/new.txt"},
      {"missing/\x1b]0;owned\x07\x7f\tn\xe9w", "missing/?]0;owned???n\xe9w"},
  };
  for (const auto& [given, shown] : cases) {
    fresh_pc();
    type("y");
    ProgramRun result = run({path(given)});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out,
              "File not found:  " + path(shown) + CREATE_QUESTION + "Y\n\nCan not create file: " + path(shown));
  }
}

TEST_F(ProgramTest, AnExistingNameThatCannotBeReadIsAReadErrorNotANewFile) {
  // A file the user may not read and a folder: neither is offered for creation (a Y typed
  // ahead would empty the file).
  write_file(path("secret.txt"), "precious\n");
  chmod(path("secret.txt").c_str(), 0200);
  std::filesystem::create_directory(path("sub"));
  for (const std::string& name : {path("secret.txt"), path("sub")}) {
    SCOPED_TRACE(name);
    fresh_pc();
    type("y");
    ProgramRun result = run_as_user({name});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "Error reading file!");
  }
  chmod(path("secret.txt").c_str(), 0600);
  EXPECT_EQ(read_file(path("secret.txt")), "precious\n");
  EXPECT_TRUE(std::filesystem::is_directory(path("sub")));
}

TEST_F(ProgramTest, FilesWithNothingToRead) {
  for (const std::string bytes : {"", "\r\r", "\x1a" "text\n"}) {
    fresh_pc();
    write_file(path("f.txt"), bytes);
    ProgramRun result = run({path("f.txt")});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "Error reading file!");
    EXPECT_TRUE(screen_is_blank());
    EXPECT_EQ(read_file(path("f.txt")), bytes);
  }
}

TEST_F(ProgramTest, AFailedSaveAsksAndLeavingSaysSo) {
  // A real file the user may not write: the save question's Y fails, N at the question that
  // follows leaves with the message after the final clear.
  write_file(path("f.txt"), "old\n");
  chmod(path("f.txt").c_str(), 0444);
  type("new ");
  press(KEY_ESC);
  type("yn");
  ProgramRun result = run_as_user({path("f.txt")});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "Error writing output file!");
  EXPECT_EQ(read_file(path("f.txt")), "old\n");
  EXPECT_EQ(entries_in(folder), 1);
}

TEST_F(ProgramTest, AFileOverTheLimitsIsOnlyEditedWhenTheUserAgrees) {
  std::string many, first_255;
  for (int i = 1; i <= 300; i++) {
    many += "line " + std::to_string(i) + "\n";
    if (i <= 255) first_255 += "line " + std::to_string(i) + "\n";
  }
  struct Case {
    const char* what;
    std::string bytes;
    std::string kept;  // what a save of the unchanged text writes
  };
  const Case cases[] = {
      {"300 lines", many, first_255},
      {"a long line", "short\r\n" + std::string(100, 'x') + "\r\n", "short\r\n" + std::string(80, 'x') + "\r\n"},
      {"text after a Ctrl-Z", "kept\n\x1a" "dropped", "kept\n"},
      {"classic Mac line ends", "a\rb\rc\r", "abc\n"},
      {"a NUL byte", std::string("ab\0cd\n", 6), "ab\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_pc();
    write_file(path("f.txt"), c.bytes);
    type("xn");  // other keys are ignored
    ProgramRun refused = run({path("f.txt")});
    EXPECT_EQ(refused.status, 0);
    EXPECT_EQ(refused.out, FIT_QUESTION + "N\n");
    EXPECT_TRUE(screen_is_blank());
    EXPECT_EQ(read_file(path("f.txt")), c.bytes);

    fresh_pc();
    type("y");
    press(KEY_ESC);
    type("y");
    ProgramRun accepted = run({path("f.txt")});
    EXPECT_EQ(accepted.status, 0);
    EXPECT_EQ(accepted.out, FIT_QUESTION + "Y\n");
    EXPECT_EQ(read_file(path("f.txt")), c.kept);
    int16_t count = 0;
    bool dropped = true;
    ASSERT_EQ(load_text_file(count, path("f.txt").c_str(), dropped), FILE_OK);
    EXPECT_FALSE(dropped);  // what was kept fits now
  }
}

// A keyboard and screen that cannot be used (on the host: no terminal, an unknown one, one
// too small) end the program as a failure, with the reason, before a key is taken or a cell
// drawn; what was printed before stays as it was.
TEST_F(ProgramTest, AnUnusableKeyboardAndScreenEndTheProgramBeforeAnyKey) {
  struct Case {
    const char* what;
    std::string bytes;  // the file, "" for none
    std::string out;
  };
  const std::string name = path("f.txt");
  const Case cases[] = {
      {"a file to edit", "abc\n", ""},
      {"a file to create", "", "File not found:  " + name + CREATE_QUESTION},
      {"a file over the limits", std::string(100, 'x') + "\n", FIT_QUESTION},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_pc();
    std::filesystem::remove(name);
    if (!c.bytes.empty()) write_file(name, c.bytes);
    scripted_pc::set_unusable("vornek: cannot use the terminal\n");
    type("y");
    ProgramRun result = run({name});
    EXPECT_EQ(result.err, "vornek: cannot use the terminal\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(scripted_pc::keys_waiting(), 1u);
    EXPECT_TRUE(screen_is_blank());
    EXPECT_EQ(file_exists(name), !c.bytes.empty());
    if (!c.bytes.empty()) {
      EXPECT_EQ(read_file(name), c.bytes);
    }
  }
}

TEST_F(ProgramTest, AFileWithinTheLimitsIsNotQuestioned) {
  std::string full;
  for (int i = 0; i < 255; i++) full += std::string(80, char('a' + i % 26)) + "\r\n";
  for (const std::string& end : {std::string(), std::string("\x1a"), std::string("\x1a\x1a\x1a")}) {
    fresh_pc();
    write_file(path("f.txt"), full + end);
    press(KEY_ESC);
    type("y");
    ProgramRun result = run({path("f.txt")});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(read_file(path("f.txt")), full);
  }
}

}  // namespace
