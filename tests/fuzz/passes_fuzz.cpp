// Both copying passes, through real files, against the plain byte-at-a-time rules. The
// input: two length bytes, the two delimiters (cut at a NUL, at most 99 bytes each), 32
// bytes of table bits, then the file. Built twice: with the real block size and with a
// small one, so that short inputs cross many block boundaries.
#include <string>

#include "check.h"
#include "delimit/passes.h"
#include "reference.h"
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

  static const std::string in = scratch_path("in"), out = scratch_path("out");
  HeapText first_text(first), second_text(second);
  put_file(in, data, size);
  ResultCode result = delimit_pass(in.c_str(), out.c_str(), first_text.bytes, second_text.bytes, table);
  std::string delimited = reference::delimit(input, first, second, listed);
  expect_pass(result, read_file(out), delimited, "delimit", input);

  result = undelimit_pass(in.c_str(), out.c_str(), first_text.bytes, second_text.bytes);
  expect_pass(result, read_file(out), reference::undelimit(input, first, second), "undelimit", input);

  // A delimited file: delimiters at every offset, whole and cut off at the end.
  put_file(in, reinterpret_cast<const uint8_t*>(delimited.data()), delimited.size());
  result = undelimit_pass(in.c_str(), out.c_str(), first_text.bytes, second_text.bytes);
  expect_pass(result, read_file(out), reference::undelimit(delimited, first, second),
              "undelimit of the delimited", delimited);
  return 0;
}
