// The console seam with nowhere to go: the utility's messages, run after run, would only
// fill the fuzzer's log.
#include "platform/console_out.h"

namespace platform {

void write_console(const char*) {}
void write_message(const char*) {}
void write_console_name(const char*) {}
void write_message_name(const char*) {}

}  // namespace platform
