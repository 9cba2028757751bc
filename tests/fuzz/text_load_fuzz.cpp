// The editor's text loader on any file, through a real file, against the plain rules: CR
// dropped (one not followed by LF counts as dropped text), the first Ctrl-Z ends the data
// (anything after it but Ctrl-Z bytes is dropped), lines end at LF, 80 bytes a line, 255 lines, a NUL ends its line's text; whether anything
// was dropped; every slot NUL after its text; and the save of what was loaded, with the line
// end of the file's first.
#include "editor/line_store.h"

#include <string>
#include <vector>

#include "check.h"
#include "scratch.h"

namespace {

struct Loaded {
  FileResult result;
  std::vector<std::string> lines;
  bool dropped;
  std::string line_end;  // what a save writes: as the file's first line end, else LF
};

Loaded plain_load(const std::string& file) {
  std::string text;
  size_t ctrl_z = file.find('\x1a');
  for (char byte : file.substr(0, ctrl_z)) {
    if (byte != 13) text += byte;
  }
  Loaded loaded{FILE_OK, {}, false, "\n"};
  // A CR not followed by LF is dropped and never written back.
  std::string data = file.substr(0, ctrl_z);
  size_t first_end = data.find('\n');
  if (first_end != std::string::npos && first_end > 0 && data[first_end - 1] == 13) loaded.line_end = "\r\n";
  for (size_t at = 0; at < data.size(); at++) {
    if (data[at] == 13 && (at + 1 == data.size() || data[at + 1] != 10)) loaded.dropped = true;
  }
  if (ctrl_z != std::string::npos && file.find_first_not_of('\x1a', ctrl_z) != std::string::npos) loaded.dropped = true;
  size_t at = 0;
  while (at < text.size() && loaded.lines.size() < static_cast<size_t>(MAX_LINES)) {
    size_t end = text.find('\n', at);
    std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? text.size() : end + 1;
    std::string kept = line.substr(0, line.find('\0')).substr(0, LINE_LENGTH);
    if (kept.size() < line.size()) loaded.dropped = true;
    loaded.lines.push_back(kept);
  }
  if (at < text.size()) loaded.dropped = true;
  if (loaded.lines.empty()) loaded.result = FILE_READ_ERROR;
  return loaded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string name = scratch_path("text");
  put_file(name, data, size);
  std::string file(reinterpret_cast<const char*>(data), size);

  for (auto& slot : line_store.slots) slot[0] = 'x';  // a load clears every slot first
  int16_t line_count = -7;
  bool dropped = false;
  FileResult result = load_text_file(line_count, name.c_str(), dropped);
  Loaded expected = plain_load(file);
  FUZZ_CHECK(result == expected.result, "gave %d, not %d", result, expected.result);
  for (int16_t index = 0; index < MAX_LINES; index++) {
    const char* slot = line_slot(index);
    size_t length = strnlen(slot, LINE_SIZE);
    FUZZ_CHECK(length <= static_cast<size_t>(LINE_LENGTH), "slot %d unterminated", index);
    for (size_t at = length; at < static_cast<size_t>(LINE_SIZE); at++)
      FUZZ_CHECK(slot[at] == 0, "slot %d has byte %zu after its NUL", index, at);
    std::string want = index < static_cast<int16_t>(expected.lines.size()) ? expected.lines[index] : "";
    FUZZ_CHECK(std::string(slot, length) == want, "line %d is '%s', not '%s'", index,
               shown(std::string(slot, length)).c_str(), shown(want).c_str());
  }
  if (result != FILE_OK) {
    FUZZ_CHECK(line_count == -7, "line count written after a failed load");
    return 0;
  }
  FUZZ_CHECK(line_count == static_cast<int16_t>(expected.lines.size()), "%d lines, not %zu",
             line_count, expected.lines.size());
  FUZZ_CHECK(dropped == expected.dropped, "dropped %d, not %d", dropped, expected.dropped);

  // Saved, the lines come out with the file's line end each (a loaded line holds no CR, LF
  // or Ctrl-Z), and load back the same.
  static const std::string saved = scratch_path("saved");
  FUZZ_CHECK(save_text_file(line_count, saved.c_str()) == FILE_OK, "the save failed");
  std::string text;
  for (const std::string& line : expected.lines) text += line + expected.line_end;
  FUZZ_CHECK(read_file(saved) == text, "saved '%s'", shown(read_file(saved)).c_str());
  int16_t count_again = 0;
  FUZZ_CHECK(load_text_file(count_again, saved.c_str(), dropped) == FILE_OK && !dropped &&
                 count_again == line_count,
             "the saved file loads back differently");
  for (int16_t index = 0; index < line_count; index++)
    FUZZ_CHECK(expected.lines[index] == line_slot(index), "line %d changed", index);
  return 0;
}
