// Host tool of the DOS build: mz_image IMAGE.BIN PROGRAM.EXE puts an MZ header in front of
// a flat image made by the linker.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "mz_header.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: mz_image IMAGE.BIN PROGRAM.EXE\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "mz_image: cannot read %s\n", argv[1]);
    return 1;
  }
  std::vector<char> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  uint8_t header[dos::MZ_HEADER_SIZE];
  if (!dos::make_mz_header(static_cast<uint32_t>(image.size()), header)) {
    std::fprintf(stderr, "mz_image: %s: %zu bytes do not fit one segment\n", argv[1], image.size());
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(header), sizeof header);
  out.write(image.data(), static_cast<std::streamsize>(image.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "mz_image: cannot write %s\n", argv[2]);
    std::remove(argv[2]);
    return 1;
  }
  return 0;
}
