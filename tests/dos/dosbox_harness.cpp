/*
 * Starts DOSBox as a child process on a folder mounted as C: and reads what the DOS program did
 * from the files left there. Both interactive runs take the same path: feeder_batch empties KEYOUT
 * and builds the batch, start_batch writes it with the config and forks, wait_with_timeout waits
 * for the child, and collect reads status, console text and dumps. run_with_keys takes its keys
 * from a script; run_typed types them into a window on a private X server and keeps step by
 * watching the dump files appear. collect comes last, when DOSBox no longer writes.
 */
#include "dosbox_harness.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include "unprivileged.h"

namespace dosbox {

namespace {

std::string config_text(const fs::path& drive_c, const RunOptions& options) {
  std::ostringstream config;
  config << "[sdl]\nfullscreen=false\noutput=surface\n"
         << "[dosbox]\nmachine=" << options.machine << "\nmemsize=16\n"
         << "[cpu]\ncore=normal\ncputype=auto\ncycles=" << options.cycles << "\n"
         << "[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n"
         << "[autoexec]\nmount c \"" << drive_c.string() << "\"\nc:\n";
  for (const std::string& line : options.extra_autoexec) config << line << "\n";
  // Without CALL a batch file does not come back to the one that started it, so the exit after it
  // would not be reached.
  config << "call RUN.BAT\nexit\n";
  return config.str();
}

// Waits for `child` for at most `seconds`; kills it when it takes longer.
int wait_with_timeout(pid_t child, int seconds) {
  // 20 polls of 50 ms make a second, so 120 seconds are 2400 polls. A child ended by a signal
  // gives -1, the same as one that took too long.
  for (int waited = 0; waited < seconds * 20; waited++) {
    int status = 0;
    pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    usleep(50000);
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  return -1;
}

}  // namespace

// Writes RUN.BAT and the config, and starts DOSBox on them; gives its process id. With
// `display` set, DOSBox opens a window there instead of running with no video at all.
pid_t start_batch(const fs::path& drive_c, const std::vector<std::string>& batch,
                  const RunOptions& options, const std::string& display) {
  std::string text = "@ECHO OFF\r\n";
  for (const std::string& line : batch) text += line + "\r\n";
  write_file(drive_c / "RUN.BAT", text);
  // Inside the folder, so that removing the folder leaves nothing behind.
  fs::path config = drive_c / "DOSBOX.CFG";
  write_file(config, config_text(drive_c, options));
  bool unprivileged = options.unprivileged && running_as_root();
  if (unprivileged) {
    // Done after both files are written, so that they are there to be handed over with the folder.
    // KEYOUT is a folder of its own, made by feeder_batch before the start.
    hand_over(drive_c.string());
    if (fs::exists(drive_c / "KEYOUT")) hand_over((drive_c / "KEYOUT").string());
  }

  std::vector<std::string> words;
  if (unprivileged) words = unprivileged_prefix();
  for (const char* word : {"dosbox", "-conf", config.c_str(), "-noconsole", "-exit"}) words.push_back(word);
  std::vector<char*> argv;
  // argv points into the strings of words, so words must not change from here to the exec.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  pid_t child = fork();
  if (child == 0) {
    if (display.empty()) {
      setenv("SDL_VIDEODRIVER", "dummy", 1);
    } else {
      unsetenv("SDL_VIDEODRIVER");
      setenv("DISPLAY", display.c_str(), 1);
    }
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    execvp(argv[0], argv.data());
    // Reached only when the exec failed. _exit leaves out the exit handlers and stdio buffers
    // copied from the parent, which exit would run and write a second time.
    _exit(127);
  }
  return child;
}

int run_batch(const fs::path& drive_c, const std::vector<std::string>& batch,
              const RunOptions& options) {
  return wait_with_timeout(start_batch(drive_c, batch, options, ""), options.timeout_seconds);
}

std::vector<std::string> run_with_status(const std::string& command, const std::string& label,
                                         const std::string& status_file) {
  // IF ERRORLEVEL n holds for n and above, so the levels go from the highest down.
  const int levels[] = {255, 254, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
  std::vector<std::string> lines = {command};
  for (int level : levels)
    lines.push_back("IF ERRORLEVEL " + std::to_string(level) + " GOTO " + label + "_" +
                    std::to_string(level));
  // Reached when no level held, so the status is 0. For status 3, the tests for 255 down to 4
  // fail, the one for 3 jumps to its label, writes 3 and goes to the end label; without that last
  // GOTO the blocks after it would overwrite the file.
  lines.push_back("ECHO 0>" + status_file);
  lines.push_back("GOTO " + label + "_END");
  for (int level : levels) {
    lines.push_back(":" + label + "_" + std::to_string(level));
    lines.push_back("ECHO " + std::to_string(level) + ">" + status_file);
    lines.push_back("GOTO " + label + "_END");
  }
  lines.push_back(":" + label + "_END");
  return lines;
}

int read_status(const fs::path& status_file) {
  if (!fs::exists(status_file)) return -1;
  std::string text = read_file(status_file);
  // atoi gives 0 for text that is no number, which would read as success, so the first character
  // must be a digit. "10\r\n" gives 10.
  if (text.empty() || text[0] < '0' || text[0] > '9') return -1;
  return std::atoi(text.c_str());
}

int run_host(const fs::path& program, const std::vector<std::string>& arguments,
             const fs::path& folder, const fs::path& output_file, const fs::path& error_file) {
  pid_t child = fork();
  if (child == 0) {
    // Comes first, so relative paths for the program and the output files are taken from folder,
    // not from the caller's directory. Status 126 stands for this step failing, 127 for the exec.
    if (chdir(folder.c_str()) != 0) _exit(126);
    int out = open(output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    if (!error_file.empty()) {
      int error = open(error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(error, 2);
    }
    std::vector<char*> argv;
    std::string name = program.string();
    argv.push_back(name.data());
    std::vector<std::string> copies = arguments;
    for (std::string& word : copies) argv.push_back(word.data());
    argv.push_back(nullptr);
    execv(name.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string read_file(const fs::path& file) {
  // A file that cannot be opened gives an empty string, not an error; collect relies on this for
  // CONSOLE.TXT when the output went to the screen.
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string with_crlf(const std::string& text) {
  std::string result;
  for (char byte : text) {
    if (byte == '\n') result += '\r';
    result += byte;
  }
  return result;
}

std::string key_word(uint8_t character, uint8_t scan) {
  char word[8];
  // Scan code first, the other way round from the parameters: character 0x0D with scan 0x1C gives
  // "1C0D".
  snprintf(word, sizeof word, "%02X%02X", scan, character);
  return word;
}

bool operator==(const ScreenDump& a, const ScreenDump& b) {
  return a.cells == b.cells && a.column == b.column && a.row == b.row &&
         a.start_line == b.start_line && a.end_line == b.end_line;
}

bool parse_dump(const std::string& bytes, ScreenDump& dump) {
  // 80 * 25 cells of 2 bytes and 4 cursor bytes. A file cut short is refused and dump stays as it
  // was.
  if (bytes.size() != 4004) return false;
  dump.cells = bytes.substr(0, 4000);
  dump.column = static_cast<unsigned char>(bytes[4000]);
  dump.row = static_cast<unsigned char>(bytes[4001]);
  dump.start_line = static_cast<unsigned char>(bytes[4002]);
  dump.end_line = static_cast<unsigned char>(bytes[4003]);
  return true;
}

std::string screen_text(const ScreenDump& dump) {
  std::string text;
  for (size_t cell = 0; cell * 2 < dump.cells.size(); cell++) {
    unsigned char byte = static_cast<unsigned char>(dump.cells[cell * 2]);
    text += byte >= 32 && byte < 127 ? static_cast<char>(byte) : byte == 0 ? ' ' : '.';
    if (cell % 80 == 79) text += '\n';
  }
  return text;
}

namespace {

// Puts the feeder beside the program and gives the batch lines that load it with
// `feeder_arguments` and run `command` with its output and status kept in KEYOUT.
std::vector<std::string> feeder_batch(const fs::path& drive_c, const std::string& feeder_arguments,
                                      const std::string& command, const RunOptions& options) {
  fs::create_directories(drive_c / "KEYOUT");
  // Dumps of an earlier run would pass for this run's, both in wait_for_file and in collect;
  // run_typed can repeat a run in the same folder.
  for (const auto& entry : fs::directory_iterator(drive_c / "KEYOUT")) fs::remove(entry.path());
  fs::copy_file(KEYFEED_EXE, drive_c / "KEYFEED.EXE", fs::copy_options::overwrite_existing);
  std::vector<std::string> batch = {"CLS", "C:\\KEYFEED.EXE " + feeder_arguments};
  for (const std::string& line :
       run_with_status(options.console_on_screen ? command : command + " > C:\\KEYOUT\\CONSOLE.TXT",
                       "KEYRUN", "C:\\KEYOUT\\STATUS.TXT"))
    batch.push_back(line);
  return batch;
}

fs::path dump_file(const fs::path& drive_c, int number) {
  char name[16];
  snprintf(name, sizeof name, "S%03d.DMP", number);
  return drive_c / "KEYOUT" / name;
}

void collect(const fs::path& drive_c, KeyRun& run) {
  run.status = read_status(drive_c / "KEYOUT" / "STATUS.TXT");
  run.console = read_file(drive_c / "KEYOUT" / "CONSOLE.TXT");
  for (int number = 0;; number++) {
    fs::path file = dump_file(drive_c, number);
    // Ends at the first gap, so dumps[n] is always dump n: with only S000 and S002 present, just
    // the first is taken.
    if (!fs::exists(file)) break;
    ScreenDump dump;
    if (!parse_dump(read_file(file), dump)) break;
    run.dumps.push_back(dump);
  }
}

bool wait_for_file(const fs::path& file, int seconds) {
  for (int waited = 0; waited < seconds * 50; waited++) {
    if (fs::exists(file)) return true;
    usleep(20000);
  }
  return false;
}

int run_command(const std::string& command) { return std::system(command.c_str()); }

// A private X server, ended with the object.
struct XServer {
  pid_t pid = -1;
  std::string display;
  XServer() {
    // The start depends on the process id, so test processes running side by side tend to begin at
    // different numbers: id 1234 gives 90 + 34 = 124, then 131, 138 and so on. pid stays negative
    // when no number could be used.
    for (int number = 90 + getpid() % 400; number < 990 && pid < 0; number += 7) {
      std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
      if (fs::exists(socket) || fs::exists("/tmp/.X" + std::to_string(number) + "-lock")) continue;
      display = ":" + std::to_string(number);
      pid = fork();
      if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 1);
        dup2(null, 2);
        execlp("Xvfb", "Xvfb", display.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
               nullptr);
        _exit(127);
      }
      // A server that lost the race for this display number ends at once.
      bool started = wait_for_file(socket, 10);
      usleep(200000);
      // When this gives the pid, the child is already collected, so it must not be killed or
      // waited for again.
      bool ended = waitpid(pid, nullptr, WNOHANG) == pid;
      if (!started || ended) {
        if (!ended) {
          kill(pid, SIGTERM);
          waitpid(pid, nullptr, 0);
        }
        pid = -1;
      }
    }
  }
  ~XServer() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};

}  // namespace

KeyRun run_with_keys(const fs::path& drive_c, const std::string& command,
                     const std::string& script, const RunOptions& options) {
  write_file(drive_c / "KEYS.TXT", script + "\r\n");
  std::vector<std::string> batch = feeder_batch(drive_c, "C:\\KEYS.TXT C:\\KEYOUT\\S", command, options);
  KeyRun run;
  run.dosbox_status = run_batch(drive_c, batch, options);
  collect(drive_c, run);
  return run;
}

namespace {

KeyRun run_typed_once(const fs::path& drive_c, const std::string& command,
                      const std::vector<std::string>& keys, const RunOptions& options) {
  KeyRun run;
  XServer server;
  if (server.pid < 0) return run;
  std::vector<std::string> batch = feeder_batch(drive_c, "/P C:\\KEYOUT\\S", command, options);
  pid_t dosbox = start_batch(drive_c, batch, options, server.display);
  std::string x = "DISPLAY=" + server.display + " timeout 20 xdotool ";
  // The first dump comes when the program first asks for a key: it is ready then.
  bool ready = run_command(x + "search --sync --class dosbox windowfocus --sync > /dev/null 2>&1") == 0 &&
               wait_for_file(dump_file(drive_c, 0), 30);
  for (size_t i = 0; ready && i < keys.size(); i++) {
    // Dump i+1 is written as the program takes key i+1 (number i): wait for it each time,
    // so no key is typed before the program is ready for it.
    ready = run_command(x + "key " + keys[i] + " > /dev/null 2>&1") == 0 &&
            wait_for_file(dump_file(drive_c, static_cast<int>(i + 1)), 20);
  }
  // A program whose keys stopped short may sit waiting for one, so DOSBox gets only a second
  // before it is killed. The X server outlives it: server ends when the function returns.
  run.dosbox_status = wait_with_timeout(dosbox, ready ? options.timeout_seconds : 1);
  collect(drive_c, run);
  return run;
}

}  // namespace

KeyRun run_typed(const fs::path& drive_c, const std::string& command,
                 const std::vector<std::string>& keys, const RunOptions& options) {
  // On a busy machine a fresh DOSBox window now and then never takes the first typed key.
  // Nothing has reached the program then, so the run starts again from the beginning.
  KeyRun run;
  for (int attempt = 0; attempt < 3; attempt++) {
    run = run_typed_once(drive_c, command, keys, options);
    // More than one dump means a key was taken, so the reason for a new start no longer holds and
    // the run is returned even if it failed. After three attempts the last run is returned as it
    // is.
    if (run.dosbox_status == 0 || run.dumps.size() > 1) break;
  }
  return run;
}

}  // namespace dosbox
