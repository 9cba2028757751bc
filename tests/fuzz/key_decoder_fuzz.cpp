// The terminal key decoder on any bytes. What the front end relies on: it never reads past
// the bytes it is given, never consumes more than them, always makes progress once no more
// bytes are coming (else the input loop would spin), and a decision taken on a prefix
// stands when more bytes follow (else a key would decode differently with how the
// terminal's bytes happened to arrive).
#include "key_decoder.h"

#include <cstring>
#include <vector>

#include "check.h"

namespace {

bool same(const key_decoder::Result& a, const key_decoder::Result& b) {
  if (a.consumed != b.consumed || a.count != b.count) return false;
  for (int index = 0; index < a.count; index++)
    if (a.keys[index].character != b.keys[index].character || a.keys[index].scan != b.keys[index].scan)
      return false;
  return true;
}

void check_shape(const key_decoder::Result& result, size_t length, bool final) {
  FUZZ_CHECK(result.consumed <= length, "consumed %zu of %zu", result.consumed, length);
  FUZZ_CHECK(result.count >= 0 && result.count <= 2, "count %d", result.count);
  FUZZ_CHECK(result.consumed > 0 || result.count == 0, "keys without bytes");
  FUZZ_CHECK(!final || result.consumed > 0, "no progress on %zu final bytes", length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  key_decoder::Options options{(data[0] & 1) != 0, (data[0] & 2) != 0,
                               &code_pages::PAGES[(data[0] >> 2) % code_pages::PAGE_COUNT]};
  data++;
  size--;
  // Every prefix in a block of its own size, so that a read past it is caught.
  for (size_t length = 1; length <= size; length++) {
    std::vector<uint8_t> prefix(data, data + length);
    prefix.shrink_to_fit();
    key_decoder::Result waiting = key_decoder::decode(prefix.data(), length, false, options);
    check_shape(waiting, length, false);
    key_decoder::Result final = key_decoder::decode(prefix.data(), length, true, options);
    check_shape(final, length, true);
    if (waiting.consumed == 0) continue;
    FUZZ_CHECK(same(waiting, final), "a decided prefix of %zu changed when final", length);
    key_decoder::Result longer = key_decoder::decode(data, size, false, options);
    FUZZ_CHECK(same(waiting, longer), "a prefix of %zu decided %zu bytes, the whole input %zu",
               length, waiting.consumed, longer.consumed);
    break;
  }
  // The front end's loop over the whole input ends, every byte consumed.
  size_t at = 0;
  while (at < size) {
    key_decoder::Result result = key_decoder::decode(data + at, size - at, false, options);
    if (result.consumed == 0) result = key_decoder::decode(data + at, size - at, true, options);
    at += result.consumed;
  }
  return 0;
}
