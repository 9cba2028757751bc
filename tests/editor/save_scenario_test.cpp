// The save as the user meets it, over the in-memory file system: a save that fails and the
// question after it, a file that changed on disk while it was being edited, and a file that
// cannot be read to its end.
#include "editor/line_editor.h"
#include "memory_files.h"
#include "program_run.h"
#include "scenario.h"
#include "text_rescue.h"

namespace {

const char NAME[] = "f.txt";
const std::string RULE(80, '-');
const std::string SAVE_QUESTION = "Save this file? (y/n) [ ]" + std::string(55, '-');
const std::string ERROR_QUESTION = "Error writing output file! Save again? (y/n) [ ]" + std::string(32, '-');
const std::string CHANGED_QUESTION = "File changed on disk since it was loaded. Save anyway? (y/n) [ ]" + std::string(16, '-');

class SaveScenarioTest : public Scenario {
 protected:
  void SetUp() override {
    Scenario::SetUp();
    memory_files::reset();
  }
  // A file of two lines; the keys put "X" over the first letter and ask to save.
  void start(const std::string& bytes = "one\r\ntwo\r\n") {
    fresh_pc();
    memory_files::reset();
    memory_files::put(NAME, bytes);
    type("X");
    press(KEY_ESC);
    type("y");
  }
  static void expect_question(const std::string& question, int answer_column) {
    EXPECT_EQ(shown_row(24), question);
    EXPECT_EQ(scripted_pc::cursor_column(), answer_column);
    EXPECT_EQ(scripted_pc::cursor_row(), 24);
  }
};

TEST_F(SaveScenarioTest, AFailedSaveAsksAgainAndKeepsTheText) {
  start();
  memory_files::faults().close_fails = true;
  ProgramRun run = run_program({NAME});
  EXPECT_EQ(run.status, -1);  // still waiting at the question
  expect_question(ERROR_QUESTION, 46);
  EXPECT_EQ(scripted_pc::beep_count(), 2);  // the save question's and this one's
  EXPECT_EQ(shown_row(1), padded("Xne"));
  EXPECT_EQ(memory_files::file(NAME).bytes, "one\r\ntwo\r\n");
  EXPECT_EQ(memory_files::names(), std::vector<std::string>{NAME});
}

TEST_F(SaveScenarioTest, AnswersAtTheErrorQuestion) {
  struct Case {
    const char* what;
    int failing_saves;
    std::string keys;  // at the error question
    int status;
    std::string out;
    std::string saved;
  };
  const std::string OLD = "one\r\ntwo\r\n";
  const std::vector<Case> cases = {
      {"Y once the disk has room", 1, "y", 0, "", "Xne\r\ntwo\r\n"},
      {"Y while it still fails, then N", 5, "YN", 1, "Error writing output file!", OLD},
      {"N leaves", 5, "n", 1, "Error writing output file!", OLD},
      {"other keys are ignored", 5, "q \rn", 1, "Error writing output file!", OLD},
      {"Esc, more typing, then N at the save question", 5, "\x1bZ\x1bn", 1, "Error writing output file!", OLD},
      {"Esc, more typing, then a save that works", 1, "\x1bZ\x1by", 0, "", "XZe\r\ntwo\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    start();
    memory_files::faults().failing_saves = c.failing_saves;
    for (char key : c.keys) {
      if (key == '\x1b') press(KEY_ESC);
      else type(std::string(1, key));
    }
    ProgramRun run = run_program({NAME});
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_TRUE(screen_is_blank());
    EXPECT_EQ(memory_files::file(NAME).bytes, c.saved);
    EXPECT_EQ(memory_files::names(), std::vector<std::string>{NAME});
  }
}

TEST_F(SaveScenarioTest, EscAtTheErrorQuestionGoesBackToEditing) {
  start("one\r\ntwo\r\n");
  memory_files::faults().close_fails = true;
  press(KEY_DOWN);  // ignored at the question
  press(KEY_ESC);
  ProgramRun run = run_program({NAME});
  ASSERT_EQ(run.status, -1);
  EXPECT_EQ(shown_row(24), RULE);
  EXPECT_EQ(scripted_pc::cursor_row(), 1);  // the line and column where the user was
  EXPECT_EQ(scripted_pc::cursor_column(), 1);
}

TEST_F(SaveScenarioTest, TheAnswerLetterShowsAtTheQuestion) {
  start();
  memory_files::faults().close_fails = true;
  type("y");
  ProgramRun run = run_program({NAME});
  ASSERT_EQ(run.status, -1);
  // The letter goes at the cursor (the answer's place); the failure that follows asks again.
  expect_question(ERROR_QUESTION, 46);
  EXPECT_EQ(effect_of_last_key(), (std::vector<ScreenCall>{wrote(-1, 0, "Y"), wrote(0, 24, ERROR_QUESTION)}));
  EXPECT_EQ(scripted_pc::beep_count(), 3);
}

TEST_F(SaveScenarioTest, AFileChangedOnDiskIsSavedOnlyWhenConfirmed) {
  struct Case {
    const char* what;
    std::vector<KeyCode> keys;  // at the changed question
    int status;
    std::string file;
  };
  const std::string THEIRS = "their work\r\n";
  const std::vector<Case> cases = {
      {"Y saves over it", {KeyCode('y')}, 0, "Xne\r\ntwo\r\n"},
      {"N goes back; the next save asks again", {KeyCode('N'), KEY_ESC, KeyCode('y')}, -1, THEIRS},
      {"Esc goes back; then leave without saving", {KEY_ESC, KEY_ESC, KeyCode('n')}, 0, THEIRS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    start();
    at_key(1, [] { memory_files::put(NAME, "their work\r\n"); });
    for (KeyCode key : c.keys) {
      if (key == KEY_ESC) press(KEY_ESC);
      else type(std::string(1, char(key)));
    }
    ProgramRun run = run_program({NAME});
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(memory_files::file(NAME).bytes, c.file);
    if (c.status == -1) {
      expect_question(CHANGED_QUESTION, 62);
    } else {
      EXPECT_TRUE(screen_is_blank());
    }
  }
}

TEST_F(SaveScenarioTest, TheChangedQuestionStandsOnItsOwn) {
  start();
  at_key(1, [] { memory_files::remove(NAME); });
  ProgramRun run = run_program({NAME});
  ASSERT_EQ(run.status, -1);
  expect_question(CHANGED_QUESTION, 62);
  EXPECT_EQ(scripted_pc::beep_count(), 2);
  EXPECT_FALSE(memory_files::exists(NAME));

  // N there: the rule row is the rule again and editing goes on at the same place.
  start();
  at_key(1, [] { memory_files::file(NAME).bytes[0] = 'O'; memory_files::file(NAME).version++; });
  type("n");
  type("Q");
  ProgramRun back = run_program({NAME});
  ASSERT_EQ(back.status, -1);
  EXPECT_EQ(shown_row(24), RULE);
  EXPECT_EQ(shown_row(1), padded("XQe"));
}

TEST_F(SaveScenarioTest, AChangedFileThatThenFailsToSaveAsksAboutTheFailure) {
  start();
  at_key(1, [] { memory_files::file(NAME).bytes += "more\r\n"; });
  memory_files::faults().close_fails = true;
  type("y");
  ProgramRun run = run_program({NAME});
  ASSERT_EQ(run.status, -1);
  expect_question(ERROR_QUESTION, 46);
  EXPECT_EQ(memory_files::file(NAME).bytes, "one\r\ntwo\r\nmore\r\n");
}

TEST_F(SaveScenarioTest, ANewFileMadeMeanwhileIsAChangedFile) {
  fresh_pc();
  memory_files::reset();
  type("y");  // create it
  type("mine");
  press(KEY_ESC);
  type("y");
  at_key(2, [] { memory_files::put(NAME, "someone else's\r\n"); });
  ProgramRun run = run_program({NAME});
  ASSERT_EQ(run.status, -1);
  expect_question(CHANGED_QUESTION, 62);
  EXPECT_EQ(memory_files::file(NAME).bytes, "someone else's\r\n");
}

TEST_F(SaveScenarioTest, AReadErrorInTheMiddleEndsBeforeTheEditor) {
  std::string bytes;
  for (int i = 0; i < 100; i++) bytes += "line " + std::to_string(i) + "\r\n";
  memory_files::put(NAME, bytes);
  memory_files::faults().read_error_at = 500;
  type("y");  // nothing may be asked
  ProgramRun run = run_program({NAME});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "Error reading file!");
  EXPECT_TRUE(screen_is_blank());
  EXPECT_EQ(scripted_pc::keys_waiting(), 1u);
  EXPECT_EQ(memory_files::file(NAME).bytes, bytes);
}

TEST_F(SaveScenarioTest, AFileSavedByAnotherProgramDuringTheSaveIsAskedAbout) {
  for (bool confirmed : {false, true}) {
    SCOPED_TRACE(confirmed);
    start();
    // The other program writes the file while this one's text is being written.
    memory_files::faults().on_sync = [] {
      memory_files::faults().on_sync = nullptr;
      memory_files::put(NAME, "their work\r\n");
    };
    if (confirmed) type("y");
    ProgramRun run = run_program({NAME});
    if (confirmed) {
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(memory_files::file(NAME).bytes, "Xne\r\ntwo\r\n");
    } else {
      ASSERT_EQ(run.status, -1);
      expect_question(CHANGED_QUESTION, 62);
      EXPECT_EQ(memory_files::file(NAME).bytes, "their work\r\n");
    }
    EXPECT_EQ(memory_files::names(), std::vector<std::string>{NAME});
  }
}

// A write into the file itself (here: it has a second link) that fails half way leaves it
// damaged: every way out keeps the text in the rescue file and says where, until a save works.
TEST_F(SaveScenarioTest, AFileDamagedByAFailedSaveKeepsTheTextOnEveryWayOut) {
  struct Case {
    const char* what;
    std::string keys;  // at the error question
    bool rescued;
  };
  const std::vector<Case> cases = {
      {"N at the error question", "n", true},
      {"Esc, then N at the save question", "\x1b\x1bn", true},
      {"Esc, then a save that works, then nothing to keep", "\x1b\x1bY", false},
  };
  const std::string name = path("f.txt");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_pc();
    memory_files::reset();
    std::filesystem::remove(name + ".save");
    memory_files::put(name, "one\r\ntwo\r\n");
    memory_files::share(name, path("link.txt"));
    press(KEY_ESC);  // the text unchanged
    type("y");
    memory_files::faults().write_error_at = 4;
    at_key(3, [] { memory_files::faults().write_error_at = -1; });  // the disk recovers
    for (char key : c.keys) {
      if (key == '\x1b') press(KEY_ESC);
      else type(std::string(1, key));
    }
    ProgramRun run = run_program({name});
    EXPECT_EQ(run.status, c.rescued ? 1 : 0);
    if (c.rescued) {
      EXPECT_EQ(run.out, "Error writing output file!");
      EXPECT_NE(run.err.find("the text is in " + name + ".save\n"), std::string::npos) << run.err;
      EXPECT_EQ(read_file(name + ".save"), "one\r\ntwo\r\n");
    } else {
      EXPECT_EQ(run.err, "");
      EXPECT_FALSE(file_exists(name + ".save"));
      EXPECT_EQ(memory_files::file(name).bytes, "one\r\ntwo\r\n");
    }
    text_rescue::save_ended(true);  // no damage left for the next case
  }
}

}  // namespace
