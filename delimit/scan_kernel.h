#pragma once
// One version of the passes' inner loops, whole: what the version table (scan_versions.cpp)
// holds for each and calls through for the one in use.
#include "delimit/scan.h"

struct ScanKernel {
  const char* name;
  // The instruction sets it needs, as the compiler and the processor check name them,
  // separated by commas: the same text is its code's target.
  const char* needs;
  void (*prepare_delimit_runs)(DelimitRuns& runs);
  uint32_t (*delimit_stretch)(const uint8_t* from, uint32_t count, uint8_t* to, DelimitRuns& runs);
  uint32_t (*copy_plain_bytes)(const uint8_t* from, uint32_t count, uint8_t* to, uint32_t& written,
                               const PlainBytes& plain);
};

// The x86-64 versions (scan_sse2.cpp, scan_ssse3.cpp, scan_avx512.cpp).
extern const ScanKernel SSE2_KERNEL;
extern const ScanKernel SSSE3_KERNEL;
extern const ScanKernel AVX512_KERNEL;
