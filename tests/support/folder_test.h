#pragma once
// A GoogleTest fixture with a fresh private folder per test.
#include <gtest/gtest.h>

#include <string>

#include "temp_folder.h"

class FolderTest : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return temp_.path(name); }

 private:
  TempFolder temp_;

 protected:
  const std::string folder = temp_.root();
};

// A private folder that outlives a failed test, so that what the programs left can be read.
class FolderKeptOnFailure : public TempFolder {
 public:
  using TempFolder::TempFolder;
  ~FolderKeptOnFailure() {
    if (::testing::Test::HasFailure()) keep();
  }
};
