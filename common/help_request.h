#pragma once
// --help and --version (and /? on DOS), answered only when they are the one argument: any
// other command line keeps its meaning, so a file may still be named -h or --help.x.
#include "common/text.h"
#include "platform/console_out.h"
#include "program_version.h"
#include "platform/target.h"

// Prints `help` or `version_line` to standard output when the command line asks for one and
// gives true; the program then ends with status 0, having touched no file. One write, so
// that the DOS programs stay small.
inline bool answered_help_request(int word_count, char** words, const char* version_line,
                                  const char* help) {
  if (word_count != 2) return false;
  const char* word = words[1];
  const char* answer = nullptr;
  if (text_equal(word, "--version")) answer = version_line;
  if (text_equal(word, "--help")) answer = help;
  if (platform::SLASH_QUESTION_ASKS_FOR_HELP && text_equal(word, "/?")) answer = help;
  if (answer == nullptr) return false;
  platform::write_console(answer);
  return true;
}
