// The one version of a build whose inner loops are the word-at-a-time ones.
#include "common/text.h"
#include "delimit/scan_versions.h"

int scan_version_count() { return 1; }
const char* scan_version_name(int) { return "words"; }
bool scan_version_supported(int) { return true; }
const char* scan_version_in_use() { return "words"; }
bool use_scan_version(const char* name) { return text_equal(name, "words"); }
