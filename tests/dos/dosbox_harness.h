#pragma once
// Running our DOS programs in DOSBox with no window, for the tests. One DOSBox start runs
// one batch file in a folder mounted as C:, so a test puts many cases into one batch.
#include <filesystem>
#include <string>
#include <vector>

namespace dosbox {

namespace fs = std::filesystem;

struct RunOptions {
  std::string cycles = "max";  // the [cpu] cycles setting, e.g. "fixed 20000"
  int timeout_seconds = 120;
  std::vector<std::string> extra_autoexec;  // lines before the batch file runs (e.g. a TSR)
};

// Writes RUN.BAT with `batch` into `drive_c`, runs it in DOSBox and waits for DOSBox to
// end. Gives DOSBox's exit status, or -1 when it had to be stopped.
int run_batch(const fs::path& drive_c, const std::vector<std::string>& batch,
              const RunOptions& options = {});

// Batch lines that run `command` (a DOS command line, its output redirected by the caller)
// and then leave its ERRORLEVEL (0 to 9, 9 meaning 9 or more) as the text of `status_file`,
// through GOTO labels named after `label` (DOSBox's shell creates a redirection's file on
// an IF line even when the condition is false).
std::vector<std::string> run_with_status(const std::string& command, const std::string& label,
                                         const std::string& status_file);

// The ERRORLEVEL that run_with_status left, or -1 when the file is missing.
int read_status(const fs::path& status_file);

// Runs a host program in `folder` with `arguments` (no shell), standard output into
// `output_file`; gives its exit status.
int run_host(const fs::path& program, const std::vector<std::string>& arguments,
             const fs::path& folder, const fs::path& output_file);

std::string read_file(const fs::path& file);
void write_file(const fs::path& file, const std::string& bytes);
// "\n" as "\r\n", as DOS writes console text.
std::string with_crlf(const std::string& text);
// A fresh folder under the system's temporary folder.
fs::path make_temp_folder(const std::string& prefix);

}  // namespace dosbox
