// DOS has no hangups: there is nothing to keep.
#include "platform/text_rescue.h"

namespace platform {

void keep_text_safe(const char*, const char*, int16_t, int16_t, const int16_t*, LineBytes) {}

const char* find_rescued_text(const char*, bool&) { return nullptr; }

void take_rescued_text() {}

void rescued_text_saved() {}

void rescue_damaged_text() {}

}  // namespace platform
