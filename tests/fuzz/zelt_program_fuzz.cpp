// The whole utility, program_main with any delimiter arguments, option word, table file
// and input, in a folder of its own: its result code, result file and output against the
// plain rules. Fields of the fuzz input are separated by FFh bytes: first delimiter,
// second delimiter, table file, input, and an option word used when the first byte asks.
#include <unistd.h>

#include <string>
#include <vector>

#include "check.h"
#include "platform/program.h"
#include "plain_passes.h"
#include "scratch.h"

namespace {

std::vector<std::string> fields(const uint8_t* data, size_t size) {
  std::vector<std::string> parts(1);
  for (size_t at = 0; at < size; at++) {
    if (data[at] == 0xFF && parts.size() < 5)
      parts.emplace_back();
    else
      parts.back() += static_cast<char>(data[at]);
  }
  parts.resize(5);
  return parts;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The program writes its result file into the current folder: keep it out of the way.
  // Its messages go nowhere (quiet_console.cpp).
  if (chdir(scratch_folder().c_str()) != 0) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const char* const OPTIONS[] = {"+d", "+D", "-d", "-D"};
  uint8_t choice = data[0];
  std::vector<std::string> part = fields(data + 1, size - 1);
  std::string first = reference::up_to_nul(part[0]), second = reference::up_to_nul(part[1]);
  std::string option = (choice & 4) ? reference::up_to_nul(part[4]) : OPTIONS[choice & 3];
  put_file("t", reinterpret_cast<const uint8_t*>(part[2].data()), part[2].size());
  put_file("in", reinterpret_cast<const uint8_t*>(part[3].data()), part[3].size());
  unlink("out");
  unlink("zelt.err");

  std::vector<std::string> arguments = {"zelt", "in", "out", first, second, "t", option};
  if (choice & 8) arguments.pop_back();  // one word short
  std::vector<char*> words;
  for (std::string& word : arguments) words.push_back(word.data());
  words.push_back(nullptr);
  int status = program_main(static_cast<int>(arguments.size()), words.data());

  int expected = 0;
  std::string output;
  bool delimiting = option == "+d" || option == "+D";
  if (arguments.size() != 7) {
    expected = RESULT_USAGE;
  } else if (!delimiting && option != "-d" && option != "-D") {
    expected = RESULT_OPTION;
  } else if (first.size() >= TEXT_SIZE || second.size() >= TEXT_SIZE) {
    expected = RESULT_USAGE;
  } else if (!delimiting) {
    output = reference::undelimit(part[3], reference::decode(first), reference::decode(second));
  } else {
    reference::Table table = reference::read_table(part[2]);
    if (table.result != RESULT_SUCCESS)
      expected = table.result;
    else
      output = reference::delimit(part[3], reference::decode(first), reference::decode(second),
                                  table.listed);
  }
  FUZZ_CHECK(status == expected, "status %d, not %d", status, expected);
  if (expected == 0) {
    FUZZ_CHECK(access("zelt.err", F_OK) != 0, "a result file after a success");
    FUZZ_CHECK(read_file("out") == output, "output '%s', not '%s'",
               shown(read_file("out")).c_str(), shown(output).c_str());
  } else {
    std::string code = "  " + std::to_string(expected);
    FUZZ_CHECK(read_file("zelt.err") == code, "result file '%s'", read_file("zelt.err").c_str());
    FUZZ_CHECK(access("out", F_OK) != 0, "an output after a failure");
  }
  return 0;
}
