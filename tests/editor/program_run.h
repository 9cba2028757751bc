#pragma once
// The whole program on the scripted PC: its words, its console output and its status.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/program.h"
#include "scripted_pc.h"

struct ProgramRun {
  int status;  // -1: the keys ran out
  std::string out;
};

inline ProgramRun run_program(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "vornek");
  std::vector<char*> words;
  for (std::string& word : arguments) words.push_back(word.data());
  testing::internal::CaptureStdout();
  int status;
  try {
    status = program_main(int(words.size()), words.data());
  } catch (const scripted_pc::OutOfKeys&) {
    status = -1;
  }
  std::fflush(stdout);
  return {status, testing::internal::GetCapturedStdout()};
}
