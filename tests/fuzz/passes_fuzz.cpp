// Both copying passes, through the in-memory files, against the plain byte-at-a-time rules.
// The input: two length bytes, the two delimiters (cut at a NUL, at most 99 bytes each), 32
// bytes of table bits, then the file. Built once for each version of the inner loops
// (SCAN_VERSION names it; empty for the one chosen at start-up), and with a small block, so
// that short inputs cross many block boundaries.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "check.h"
#include "delimit/passes.h"
#include "delimit/scan_versions.h"
#include "memory_files.h"
#include "plain_passes.h"
#include "scratch.h"

namespace {

std::string take(const uint8_t*& data, size_t& size, size_t count) {
  if (count > size) count = size;
  std::string bytes(reinterpret_cast<const char*>(data), count);
  data += count;
  size -= count;
  return bytes;
}

void expect_pass(ResultCode result, const std::string& output, const std::string& expected,
                 const char* pass, const std::string& input) {
  FUZZ_CHECK(result == RESULT_SUCCESS, "%s gave %d", pass, result);
  FUZZ_CHECK(output == expected, "%s of '%s' gave '%s', not '%s'", pass, shown(input).c_str(),
             shown(output).c_str(), shown(expected).c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (SCAN_VERSION[0] != 0 && !use_scan_version(SCAN_VERSION)) {
    // 77: skipped, as the test tiers say it; run.sh reports it so.
    std::fprintf(stderr, "this processor cannot run the inner loops' version %s\n", SCAN_VERSION);
    std::exit(77);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  size_t first_length = data[0] % TEXT_SIZE, second_length = data[1] % TEXT_SIZE;
  data += 2;
  size -= 2;
  std::string first = reference::up_to_nul(take(data, size, first_length));
  std::string second = reference::up_to_nul(take(data, size, second_length));
  std::string bits = take(data, size, 32);
  bits.resize(32, 0);
  CharTable table;
  bool listed[256];
  for (int byte = 0; byte < 256; byte++) {
    listed[byte] = (bits[byte / 8] >> (byte % 8)) & 1;
    table.entry[byte] = listed[byte] ? 1 : 0;
  }
  std::string input(reinterpret_cast<const char*>(data), size);

  const char* in = "in";
  const char* out = "out";
  memory_files::reset();
  HeapText first_text(first), second_text(second);
  memory_files::put(in, input);
  ResultCode result = delimit_pass(in, out, first_text.bytes, second_text.bytes, table);
  std::string delimited = reference::delimit(input, first, second, listed);
  expect_pass(result, memory_files::file(out).bytes, delimited, "delimit", input);

  result = undelimit_pass(in, out, first_text.bytes, second_text.bytes);
  expect_pass(result, memory_files::file(out).bytes, reference::undelimit(input, first, second),
              "undelimit", input);

  // A delimited file: delimiters at every offset, whole and cut off at the end.
  memory_files::put(in, delimited);
  result = undelimit_pass(in, out, first_text.bytes, second_text.bytes);
  expect_pass(result, memory_files::file(out).bytes, reference::undelimit(delimited, first, second),
              "undelimit of the delimited", delimited);
  FUZZ_CHECK(memory_files::open_count() == 0, "the passes left %d files open", memory_files::open_count());
  return 0;
}
