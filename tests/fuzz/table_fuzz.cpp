// read_char_table on any file, through a real file, against the plain rules.
#include <string>

#include "check.h"
#include "delimit/passes.h"
#include "plain_passes.h"
#include "scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One path serves every run in the process; put_file truncates it, so a short input leaves no
  // tail of a longer earlier one, and size 0 tests an empty file.
  static const std::string name = scratch_path("table");
  put_file(name, data, size);
  std::string file(reinterpret_cast<const char*>(data), size);

  CharTable table;
  TableFault fault;
  ResultCode result = read_char_table(name.c_str(), table, fault);
  reference::Table expected = reference::read_table(file);
  FUZZ_CHECK(result == expected.result, "gave %d, not %d for '%s'", result, expected.result,
             shown(file).c_str());
  // The fault is compared only for this result, and the return leaves the table's entries
  // unchecked after it. Any other result, failures included, goes on to the entry comparison.
  if (result == RESULT_TABLE_LINE) {
    FUZZ_CHECK(fault.line == expected.fault_line, "line %d, not %d", fault.line,
               expected.fault_line);
    FUZZ_CHECK(fault.text == expected.fault_text, "text '%s', not '%s'",
               shown(fault.text).c_str(), shown(expected.fault_text).c_str());
    return 0;
  }
  // Entries must be exactly 1 or 0, so another nonzero value for a listed byte fails too.
  for (int byte = 0; byte < 256; byte++)
    FUZZ_CHECK(table.entry[byte] == (expected.listed[byte] ? 1 : 0), "entry %d is %d", byte,
               table.entry[byte]);
  return 0;
}
