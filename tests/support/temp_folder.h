#pragma once
// A private folder for a test, removed with everything in it when the test is done, and
// whole-file reads and writes. No test framework here: the fuzz targets use it too.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

class TempFolder {
 public:
  // Made under `parent` (the system's temporary folder when empty), named `prefix` and six
  // random characters. A test cannot go on without it: a failure ends the process.
  explicit TempFolder(const std::string& prefix = "vornek-test-", const std::string& parent = "") {
    std::filesystem::path under = parent.empty() ? std::filesystem::temp_directory_path()
                                                 : std::filesystem::path(parent);
    std::string pattern = (under / (prefix + "XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror(pattern.c_str());
      std::abort();
    }
    root_ = pattern;
  }
  ~TempFolder() {
    if (kept_) {
      std::fprintf(stderr, "kept for a look: %s\n", root_.c_str());
      return;
    }
    // A test may have taken the owner's rights away, to see a save refused.
    std::error_code ignored;
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(root_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& root() const { return root_; }
  std::string path(const std::string& name) const { return root_ + "/" + name; }
  // Leaves the folder in place, e.g. after a failure, so that its files can be looked at.
  void keep() { kept_ = true; }

 private:
  std::string root_;
  bool kept_ = false;
};

inline void write_file(const std::string& name, const std::string& bytes) {
  std::ofstream(name, std::ios::binary) << bytes;
}

inline std::string read_file(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool file_exists(const std::string& name) { return std::filesystem::exists(name); }

// The names in a folder: a save must leave no stray file.
inline int entries_in(const std::string& folder) {
  int count = 0;
  for (auto& entry : std::filesystem::directory_iterator(folder)) {
    (void)entry;
    count++;
  }
  return count;
}
