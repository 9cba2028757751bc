// The versions of the passes' inner loops that this build holds, oldest first, and the one
// in use: the newest that the processor runs, chosen once at start-up. The x86-64 build
// (SCAN_X86_64_KERNELS, set by delimit/CMakeLists.txt) holds the vector versions and calls
// the one in use; any other build holds the word version alone (scan_words.cpp), which the
// passes call directly.
#include "delimit/scan_versions.h"

#include "common/text.h"
#include "delimit/scan_kernel.h"

#if SCAN_X86_64_KERNELS
#include "delimit/x86_features.h"
#endif

namespace {

#if SCAN_X86_64_KERNELS
const ScanKernel* const VERSIONS[] = {&SSE2_KERNEL, &SSSE3_KERNEL, &AVX512_KERNEL};
bool processor_runs(const ScanKernel& kernel) { return x86_processor_has(kernel.needs); }
#else
const ScanKernel WORDS_KERNEL = {"words", "", prepare_delimit_runs, delimit_stretch, copy_plain_bytes};
const ScanKernel* const VERSIONS[] = {&WORDS_KERNEL};
bool processor_runs(const ScanKernel&) { return true; }
#endif
constexpr int VERSION_COUNT = sizeof VERSIONS / sizeof VERSIONS[0];

const ScanKernel* newest_that_runs() {
  const ScanKernel* best = VERSIONS[0];
  for (const ScanKernel* kernel : VERSIONS)
    if (processor_runs(*kernel)) best = kernel;
  return best;
}
const ScanKernel* in_use = newest_that_runs();

}  // namespace

int scan_version_count() { return VERSION_COUNT; }
const char* scan_version_name(int index) { return VERSIONS[index]->name; }
bool scan_version_supported(int index) { return processor_runs(*VERSIONS[index]); }
const char* scan_version_in_use() { return in_use->name; }
bool use_scan_version(const char* name) {
  for (const ScanKernel* kernel : VERSIONS) {
    if (!text_equal(kernel->name, name) || !processor_runs(*kernel)) continue;
    in_use = kernel;
    return true;
  }
  return false;
}

#if SCAN_X86_64_KERNELS
void prepare_delimit_runs(DelimitRuns& runs) { in_use->prepare_delimit_runs(runs); }
uint32_t delimit_stretch(const uint8_t* from, uint32_t count, uint8_t* to, DelimitRuns& runs) {
  return in_use->delimit_stretch(from, count, to, runs);
}
uint32_t copy_plain_bytes(const uint8_t* from, uint32_t count, uint8_t* to, uint32_t& written,
                          const PlainBytes& plain) {
  return in_use->copy_plain_bytes(from, count, to, written, plain);
}
#elif defined(__x86_64__)
// The word version on x86-64 (the build that the tests hold the vector versions against):
// scan.h leaves its preparation to this file there.
void prepare_delimit_runs(DelimitRuns& runs) { mark_high_bit_table(runs); }
#endif
