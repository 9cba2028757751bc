// decode_notation and match_delimiter against the plain rules. Each text sits in a heap
// block of exactly its size, so a read or write past its NUL is caught.
#include "delimit/notation.h"

#include <string>

#include "check.h"
#include "plain_passes.h"
#include "scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  // A written text is at most 99 bytes.
  std::string written = reference::up_to_nul(bytes).substr(0, TEXT_SIZE - 1);
  HeapText text(written);
  decode_notation(text.bytes);
  std::string decoded(text.bytes);
  std::string expected = reference::decode(written);
  FUZZ_CHECK(decoded == expected, "'%s' gave '%s', not '%s'", shown(written).c_str(),
             shown(decoded).c_str(), shown(expected).c_str());

  // The first byte says where the delimiter ends and the pending text begins.
  size_t split = data[0] % (bytes.size() + 1);
  std::string delimiter = reference::up_to_nul(bytes.substr(0, split));
  std::string pending = reference::up_to_nul(bytes.substr(split));
  HeapText delimiter_text(delimiter), pending_text(pending);
  MatchResult result = match_delimiter(delimiter_text.bytes, pending_text.bytes);
  MatchResult want = reference::match(delimiter, pending);
  FUZZ_CHECK(result == want, "'%s' against '%s' gave %d, not %d", shown(pending).c_str(),
             shown(delimiter).c_str(), result, want);
  return 0;
}
