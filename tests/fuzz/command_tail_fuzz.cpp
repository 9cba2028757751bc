// The DOS command-tail splitter on any tail: the words must be the runs of non-separator
// bytes before the first CR or NUL, at most `capacity` of them, each ended by a NUL inside
// the buffer.
#include "command_tail.h"

#include <string>
#include <vector>

#include "check.h"

namespace {

bool is_separator(char byte) { return byte == ' ' || (byte >= 9 && byte <= 13); }

std::vector<std::string> plain_words(const std::string& tail) {
  std::vector<std::string> words;
  std::string word;
  for (char byte : tail) {
    if (byte == '\r' || byte == 0) break;
    if (is_separator(byte)) {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += byte;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  int capacity = data[0] % (dos::MAX_TAIL_WORDS + 2);
  // The start-up code hands over at most 127 bytes, in a buffer of length + 1.
  std::string tail(reinterpret_cast<const char*>(data) + 1, size - 1 < 127 ? size - 1 : 127);
  int length = static_cast<int>(tail.size());
  char* buffer = new char[length + 1];
  tail.copy(buffer, tail.size());
  buffer[length] = 'x';  // the byte behind the tail is the splitter's to overwrite
  std::vector<char*> words(capacity + 1, nullptr);
  int count = dos::split_command_tail(buffer, length, words.data(), capacity);

  std::vector<std::string> expected = plain_words(tail);
  int want = static_cast<int>(expected.size()) < capacity ? static_cast<int>(expected.size()) : capacity;
  FUZZ_CHECK(count == want, "%d words, not %d, from '%s'", count, want, shown(tail).c_str());
  FUZZ_CHECK(words[capacity] == nullptr, "a word stored past the capacity");
  for (int index = 0; index < count; index++) {
    FUZZ_CHECK(words[index] >= buffer && words[index] < buffer + length, "word %d outside", index);
    size_t room = static_cast<size_t>(buffer + length + 1 - words[index]);
    std::string word(words[index], strnlen(words[index], room));
    FUZZ_CHECK(word.size() < room, "word %d has no NUL in the buffer", index);
    FUZZ_CHECK(word == expected[index], "word %d is '%s', not '%s'", index, shown(word).c_str(),
               shown(expected[index]).c_str());
  }
  delete[] buffer;
  return 0;
}
