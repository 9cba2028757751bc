// BLKCOPY.EXE IN OUT: copies a file in 16 KiB blocks through the same int 21h layer as
// ZELT.EXE, the least any copying pass can cost on DOS; the benchmark's baseline, since
// DOSBox's own COPY runs outside the emulated CPU.
#include "platform/console_out.h"
#include "platform/files.h"
#include "platform/program.h"
#include "platform/target.h"

namespace {
uint8_t block[platform::FILE_BLOCK_SIZE];
}

int program_main(int word_count, char** words) {
  if (word_count != 3) {
    platform::write_console("usage: BLKCOPY IN OUT\n");
    return 1;
  }
  int in = platform::open_for_reading(words[1]);
  if (in == platform::NO_FILE) return 2;
  int out = platform::open_for_writing(words[2]);
  if (out == platform::NO_FILE) return 3;
  for (;;) {
    int32_t count = platform::read_bytes(in, block, sizeof block);
    if (count < 0) return 4;
    if (count == 0) break;
    if (!platform::write_bytes(out, block, static_cast<uint32_t>(count))) return 5;
  }
  platform::close_file(in);
  return platform::close_file(out) ? 0 : 5;
}
