// The terminal front end as a terminal receives it: the attributes of the PC's cells as the
// escape sequences sent for them under a few terminal types, and the clock it gives the PC.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "emulated_pc.h"
#include "pc_front_end.h"
#include "terminal_screen.h"

namespace {

// One character cell drawn: the attribute's row and column of the test screen.
struct Probe {
  char letter;  // each probe's letter is its own, so it can be found in the bytes sent
  uint8_t attribute;
};

// Written by the child once the screen has ended: the parent reads up to it, so that no byte
// depends on the pseudo-terminal keeping what is written just before its last close.
constexpr char END_OF_SCREEN[] = "~~end of screen~~";

// Draws the probes (one per column of row 2) in `video_mode` on a fresh screen under `term`,
// in a pseudo-terminal of 80x25, and gives every byte the terminal was sent.
std::string bytes_sent(const char* term, uint8_t video_mode, const std::vector<Probe>& probes) {
  int release[2];  // the child waits on it until the parent has read everything
  if (pipe(release) != 0) return "pipe failed";
  struct winsize size = {25, 80, 0, 0};
  int terminal;
  pid_t child = forkpty(&terminal, nullptr, nullptr, &size);
  if (child < 0) return "forkpty failed";
  if (child == 0) {
    close(release[1]);
    setenv("TERM", term, 1);
    emulated_pc::reset();
    emulated_pc::set_video_mode(video_mode);
    for (size_t i = 0; i < probes.size(); i++)
      emulated_pc::fill_cells(0, int(i) * 2, 2, 1, uint8_t(probes[i].letter), probes[i].attribute, false);
    std::string failure;
    if (!terminal_screen::start(failure)) _exit(1);
    terminal_screen::draw();
    terminal_screen::end();
    ssize_t written = write(STDOUT_FILENO, END_OF_SCREEN, sizeof END_OF_SCREEN - 1);
    char ignored;
    ssize_t got = read(release[0], &ignored, 1);  // returns when the parent closes its end
    _exit(written == ssize_t(sizeof END_OF_SCREEN - 1) && got == 0 ? 0 : 1);
  }
  close(release[0]);
  std::string bytes;
  char buffer[4096];
  bool ended = false;
  for (int quiet_polls = 0; !ended && quiet_polls < 100;) {
    struct pollfd output = {terminal, POLLIN, 0};
    int ready = poll(&output, 1, 100);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      quiet_polls++;  // ten seconds without a byte: the child is stuck
      continue;
    }
    ssize_t got = read(terminal, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // the child closed its side before it ended the screen
    bytes.append(buffer, size_t(got));
    ended = bytes.find(END_OF_SCREEN) != std::string::npos;
  }
  close(release[1]);
  if (!ended) kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  close(terminal);  // only now: closing it first would hang the child up
  bool exited_well = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!ended && WIFEXITED(status)) return "the screen did not start under " + std::string(term);
  if (!ended) return "the screen never ended under " + std::string(term) + ": " + bytes;  // killed above
  if (!exited_well) return "the child failed after its screen under " + std::string(term);
  return bytes.substr(0, bytes.find(END_OF_SCREEN));
}

// The graphic rendition a character was shown in; colours -1 are the terminal's defaults,
// 0..7 the terminal's eight, 8..15 their bright forms.
struct Look {
  bool bold = false, underline = false, reverse = false;
  int foreground = -1, background = -1;
  bool operator==(const Look&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Look& look) {
  return out << (look.bold ? "bold " : "") << (look.underline ? "underline " : "") << (look.reverse ? "reverse " : "")
             << "fg " << look.foreground << " bg " << look.background;
}

void apply_rendition(const std::vector<int>& numbers, Look& look) {
  for (size_t i = 0; i < numbers.size(); i++) {
    int n = numbers[i];
    if (n == 0) look = Look{};
    else if (n == 1) look.bold = true;
    else if (n == 4) look.underline = true;
    else if (n == 7) look.reverse = true;
    else if (n == 22) look.bold = false;
    else if (n == 24) look.underline = false;
    else if (n == 27) look.reverse = false;
    else if (n >= 30 && n <= 37) look.foreground = n - 30;
    else if (n == 39) look.foreground = -1;
    else if (n >= 40 && n <= 47) look.background = n - 40;
    else if (n == 49) look.background = -1;
    else if (n >= 90 && n <= 97) look.foreground = n - 90 + 8;
    else if (n >= 100 && n <= 107) look.background = n - 100 + 8;
    else if ((n == 38 || n == 48) && i + 2 < numbers.size() && numbers[i + 1] == 5) {
      (n == 38 ? look.foreground : look.background) = numbers[i + 2];
      i += 2;
    }
  }
}

// Reads the bytes as a terminal would, far enough to know each printed letter's look (the
// last time it was printed): control sequences are followed for their renditions only.
std::map<char, Look> looks_of_letters(const std::string& bytes) {
  std::map<char, Look> looks;
  Look look;
  for (size_t i = 0; i < bytes.size(); i++) {
    unsigned char byte = static_cast<unsigned char>(bytes[i]);
    if (byte == 0x1B && i + 1 < bytes.size()) {
      char kind = bytes[++i];
      if (kind == '[') {
        std::string parameters;
        while (i + 1 < bytes.size() && !(bytes[i + 1] >= 0x40 && bytes[i + 1] <= 0x7E)) parameters += bytes[++i];
        char final_byte = i + 1 < bytes.size() ? bytes[++i] : 0;
        if (final_byte != 'm' || (!parameters.empty() && !isdigit(static_cast<unsigned char>(parameters[0]))))
          continue;
        std::vector<int> numbers{0};
        for (char c : parameters) {
          if (c == ';' || c == ':') numbers.push_back(0);
          else numbers.back() = numbers.back() * 10 + (c - '0');
        }
        apply_rendition(numbers, look);
      } else if (kind == ']') {  // an operating system command, to BEL or ESC backslash
        while (i + 1 < bytes.size() && bytes[i + 1] != '\a' && bytes[i + 1] != 0x1B) i++;
      } else if (kind == '(' || kind == ')') {
        i++;  // the character set's name
      }
    } else if (byte >= 'A' && byte <= 'Z') {
      looks[static_cast<char>(byte)] = look;
    }
  }
  return looks;
}

Look plain() { return Look{}; }
Look with(bool bold, bool underline, bool reverse, int foreground = -1, int background = -1) {
  return Look{bold, underline, reverse, foreground, background};
}

struct AttributeCase {
  const char* what;
  const char* term;
  uint8_t video_mode;
  std::vector<Probe> probes;
  std::vector<Look> looks;  // one per probe
};

}  // namespace

TEST(TerminalScreen, AttributesReachTheTerminalAsItsRenditions) {
  // The PC's colour numbers (1 blue, 4 red) become the terminal's (4 blue, 1 red); light grey
  // on black is the terminal's own default pair.
  const AttributeCase cases[] = {
      {"monochrome: underline, bright, reverse", "xterm-256color", 7,
       {{'U', 0x01}, {'B', 0x0F}, {'R', 0x70}, {'H', 0x09}, {'N', 0x07}, {'K', 0x78}},
       {with(false, true, false), with(true, false, false), with(false, false, true), with(true, true, false),
        plain(), with(true, false, true)}},
      {"16 colours", "xterm-256color", 3,
       {{'Y', 0x1E}, {'C', 0x03}, {'W', 0x47}, {'N', 0x07}, {'B', 0x0F}},
       {with(false, false, false, 11, 4), with(false, false, false, 6), with(false, false, false, -1, 1), plain(),
        with(false, false, false, 15)}},
      {"8 colours: intensity as bold", "xterm", 3,
       {{'Y', 0x1E}, {'C', 0x03}, {'W', 0x47}, {'N', 0x07}, {'B', 0x0F}},
       {with(true, false, false, 3, 4), with(false, false, false, 6), with(false, false, false, -1, 1), plain(),
        with(true, false, false)}},
      {"no colours: a background as reverse, intensity as bold", "xterm-mono", 3,
       {{'Y', 0x1E}, {'C', 0x03}, {'W', 0x47}, {'N', 0x07}, {'B', 0x0F}},
       {with(true, false, true), plain(), with(false, false, true), plain(), with(true, false, false)}},
  };
  for (const AttributeCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = bytes_sent(c.term, c.video_mode, c.probes);
    std::map<char, Look> looks = looks_of_letters(bytes);
    for (size_t i = 0; i < c.probes.size(); i++) {
      char letter = c.probes[i].letter;
      ASSERT_EQ(looks.count(letter), 1u) << letter << " was never shown in:\n" << testing::PrintToString(bytes);
      EXPECT_EQ(looks[letter], c.looks[i]) << letter << " (attribute " << int(c.probes[i].attribute) << ")";
    }
  }
}

namespace {

// The BIOS's count for `seconds` and `nanoseconds` into a day: 1193180 / 65536 a second.
int64_t bios_ticks(int64_t seconds, int64_t nanoseconds) {
  return (seconds * 1000000 + nanoseconds / 1000) * 1193180 / 65536 / 1000000;
}

int64_t ticks_now(int64_t offset_seconds) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  int64_t seconds = ((int64_t(now.tv_sec) + offset_seconds) % 86400 + 86400) % 86400;
  return bios_ticks(seconds, now.tv_nsec);
}

}  // namespace

TEST(TerminalClock, CountsTicksSinceTheLocalMidnight) {
  EXPECT_EQ(bios_ticks(86400, 0), int64_t(emulated_pc::TICKS_PER_DAY));  // the day's count, as the BIOS's
  struct Zone {
    const char* tz;         // POSIX form: the offset is what is added to local time to give UTC
    int64_t offset_seconds;  // local time less UTC
  };
  const char* old_tz = getenv("TZ");
  std::string kept = old_tz ? old_tz : "";
  for (Zone zone : {Zone{"UTC0", 0}, Zone{"EAST-5", 5 * 3600}, Zone{"WEST+3:30", -(3 * 3600 + 1800)}}) {
    SCOPED_TRACE(zone.tz);
    setenv("TZ", zone.tz, 1);
    tzset();
    int64_t before = ticks_now(zone.offset_seconds);
    uint32_t ticks = pc_front_end::ticks_since_midnight();
    int64_t after = ticks_now(zone.offset_seconds);
    EXPECT_LT(ticks, emulated_pc::TICKS_PER_DAY);
    if (after < before) continue;  // midnight passed during the call
    EXPECT_GE(int64_t(ticks), before);
    EXPECT_LE(int64_t(ticks), after);
  }
  if (old_tz) setenv("TZ", kept.c_str(), 1); else unsetenv("TZ");
  tzset();
}

// The terminal's bell is the sound: while the speaker is on, each reading of the clock is one
// tick on, so a beep's delay passes hold nothing; once it is off the real clock counts again.
TEST(TerminalClock, RunsATickAReadingWhileTheSpeakerSounds) {
  pc_front_end::port_written(0x61, 0x03);
  uint32_t first = pc_front_end::ticks_since_midnight();
  for (uint32_t step = 1; step <= 8; step++) {
    EXPECT_EQ(pc_front_end::ticks_since_midnight(), (first + step) % emulated_pc::TICKS_PER_DAY);
  }
  pc_front_end::port_written(0x61, 0x01);  // counter 2 gated, the speaker not connected: silent
  const char* old_tz = getenv("TZ");
  std::string kept = old_tz ? old_tz : "";
  setenv("TZ", "UTC0", 1);
  tzset();
  int64_t before = ticks_now(0);
  uint32_t ticks = pc_front_end::ticks_since_midnight();
  int64_t after = ticks_now(0);
  if (after >= before) {  // else midnight passed during the call
    EXPECT_GE(int64_t(ticks), before);
    EXPECT_LE(int64_t(ticks), after);
  }
  if (old_tz) setenv("TZ", kept.c_str(), 1); else unsetenv("TZ");
  tzset();
}
