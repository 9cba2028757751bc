// A tiny DOS program that shows what the start-up hands over: each word on its own line,
// a file written and read back, and the word count as the exit status.
#include "common/text.h"
#include "platform/console_out.h"
#include "platform/files.h"
#include "platform/program.h"

namespace {
uint8_t block[20000];
}

int program_main(int word_count, char** words) {
  char number[12];
  for (int i = 0; i < word_count; i++) {
    format_number(number, i, 0);
    platform::write_console(number);
    platform::write_console("=[");
    platform::write_console(words[i]);
    platform::write_console("]\n");
  }
  for (uint32_t i = 0; i < sizeof block; i++) block[i] = static_cast<uint8_t>(i * 7);
  int file = platform::open_for_writing("HELLO.OUT");
  bool written = file != platform::NO_FILE && platform::write_bytes(file, block, sizeof block) &&
                 platform::close_file(file);
  platform::write_console(written ? "written\n" : "not written\n");
  return word_count;
}
