#pragma once
// The whole program on the scripted PC: its words, its console output, its standard error
// and its status.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/program.h"
#include "scripted_pc.h"

struct ProgramRun {
  int status;  // -1: the keys ran out
  std::string out;
  std::string err;
};

inline ProgramRun run_program(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "vornek");
  std::vector<char*> words;
  for (std::string& word : arguments) words.push_back(word.data());
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  int status;
  try {
    status = program_main(int(words.size()), words.data());
  } catch (const scripted_pc::OutOfKeys&) {
    status = -1;
  }
  std::fflush(stdout);
  std::string out = testing::internal::GetCapturedStdout();
  return {status, out, testing::internal::GetCapturedStderr()};
}
