#pragma once
// The versions of the passes' inner loops (delimit/scan.h) that this build holds. Where
// there are several, the best one that the processor supports is taken once at start-up;
// the tests, the fuzz targets and the benchmark may name another.

// How many versions the build holds, and their names ("words", "sse2", "ssse3", "avx512").
int scan_version_count();
const char* scan_version_name(int index);
// True when this processor can run the version.
bool scan_version_supported(int index);
const char* scan_version_in_use();
// Makes the named version the one in use; false (and nothing changed) when the build does
// not hold it or the processor cannot run it.
bool use_scan_version(const char* name);
