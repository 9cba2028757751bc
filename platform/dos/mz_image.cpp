// Host tool of the DOS build: mz_image IMAGE.BIN PROGRAM.EXE [LIMIT] puts an MZ header in
// front of a flat image made by the linker. With LIMIT, a program of LIMIT bytes or more is
// refused and not written, so that the build fails when a DOS program outgrows its budget.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "mz_header.h"

namespace {

// Takes away a program that could not be written whole, but only a plain file: the output
// may name a folder or a device, which are not ours to remove.
void remove_incomplete(const char* name) {
  struct stat info;
  if (lstat(name, &info) == 0 && S_ISREG(info.st_mode)) std::remove(name);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: mz_image IMAGE.BIN PROGRAM.EXE [LIMIT]\n");
    return 2;
  }
  unsigned long limit = 0;
  if (argc == 4) {
    char* end = nullptr;
    limit = std::strtoul(argv[3], &end, 10);
    if (*argv[3] == '\0' || *end != '\0' || limit == 0) {
      std::fprintf(stderr, "mz_image: the limit must be a number of bytes: %s\n", argv[3]);
      return 2;
    }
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
  size_t program_size = sizeof header + image.size();
  if (limit != 0 && program_size >= limit) {
    std::fprintf(stderr, "mz_image: %s would be %zu bytes; it must stay under %lu\n", argv[2],
                 program_size, limit);
    remove_incomplete(argv[2]);  // an older, smaller build of it must not pass for this one
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(header), sizeof header);
  out.write(image.data(), static_cast<std::streamsize>(image.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "mz_image: cannot write %s\n", argv[2]);
    remove_incomplete(argv[2]);
    return 1;
  }
  return 0;
}
