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
  // The [dosbox] machine: the display adapter, e.g. "hercules" (monochrome, mode 7 at
  // B000h) or "cga" (colour, with the snow that the retrace wait avoids).
  std::string machine = "svga_s3";
  int timeout_seconds = 120;
  std::vector<std::string> extra_autoexec;  // lines before the batch file runs (e.g. a TSR)
  // For the key feeder's runs: the program's standard output goes to KeyRun::console, or,
  // with this set, to the screen, where the dumps show it.
  bool console_on_screen = false;
  // DOSBox runs as the unprivileged user (when the tests run as root), so that the host's
  // permissions hold for the DOS program; the drive's folder and its files are handed to
  // that user first. Its parent folders must let that user in.
  bool unprivileged = false;
};

// Writes RUN.BAT with `batch` and DOSBox's configuration DOSBOX.CFG into `drive_c`, runs
// it in DOSBox and waits for DOSBox to end. Gives DOSBox's exit status, or -1 when it had
// to be stopped.
int run_batch(const fs::path& drive_c, const std::vector<std::string>& batch,
              const RunOptions& options = {});

// Batch lines that run `command` (a DOS command line, its output redirected by the caller)
// and then leave its ERRORLEVEL as the text of `status_file` (exact for 0 to 9, 254 and
// 255; 10 stands for 10 to 253), through GOTO labels named after `label` (DOSBox's shell
// creates a redirection's file on an IF line even when the condition is false).
std::vector<std::string> run_with_status(const std::string& command, const std::string& label,
                                         const std::string& status_file);

// The ERRORLEVEL that run_with_status left, or -1 when the file is missing.
int read_status(const fs::path& status_file);

// Runs a host program in `folder` with `arguments` (no shell), standard output into
// `output_file` and, when `error_file` is given, standard error into it; gives its exit
// status.
int run_host(const fs::path& program, const std::vector<std::string>& arguments,
             const fs::path& folder, const fs::path& output_file,
             const fs::path& error_file = {});

std::string read_file(const fs::path& file);
void write_file(const fs::path& file, const std::string& bytes);
// "\n" as "\r\n", as DOS writes console text.
std::string with_crlf(const std::string& text);

// ---- Interactive programs under the key feeder (KEYFEED.EXE, see keyfeed.cpp) ----

// One token of a feeder script: the key (character, scan code) as its 4 hex digits.
std::string key_word(uint8_t character, uint8_t scan);
// The feeder's marker: dump the screen when the program next asks for a key.
inline const char* const DUMP = "DUMP";

// A dump: the 4000 bytes of page 0 of the text screen (B800h, or B000h in mode 7) and the
// cursor of page 0.
struct ScreenDump {
  std::string cells;  // 4000 bytes, character then attribute per cell
  int column = 0, row = 0, start_line = 0, end_line = 0;
};
bool operator==(const ScreenDump& a, const ScreenDump& b);
// A dump from the 4004 bytes of a dump file: the cells, then the cursor's column, row, start
// and end line; false for any other size.
bool parse_dump(const std::string& bytes, ScreenDump& dump);
// The 25 rows of characters, for messages.
std::string screen_text(const ScreenDump& dump);

struct KeyRun {
  std::vector<ScreenDump> dumps;  // in the order written
  std::string console;            // the program's standard output, as DOS wrote it
  int status = -1;                // its ERRORLEVEL; 254 when the script ran out of keys
  int dosbox_status = -1;         // -1 when DOSBox had to be stopped
};

// Runs the DOS `command` (e.g. "C:\VORNEK.EXE NOTES.TXT", in the current folder C:\)
// under the key feeder with the tokens of `script` (blank-separated key words and DUMPs),
// in `drive_c`, which holds the program and its files; the files it leaves stay there.
KeyRun run_with_keys(const fs::path& drive_c, const std::string& command,
                     const std::string& script, const RunOptions& options = {});

// The same with DOSBox's own keyboard: DOSBox opens its window on a private Xvfb display
// and xdotool types `keys` (xdotool key names such as "a", "ctrl+Left", "Escape") one at a
// time, each once the program has taken the one before. The feeder passes every key on to
// the BIOS and writes dump 0 when the program first asks for a key, then dump n as it takes
// key n, showing the screen after n - 1 keys. Never type Ctrl+F1, Ctrl+F4 to Ctrl+F10 or
// Alt+Enter: DOSBox keeps them for itself.
KeyRun run_typed(const fs::path& drive_c, const std::string& command,
                 const std::vector<std::string>& keys, const RunOptions& options = {});

}  // namespace dosbox
