#pragma once
// The x86-64 instruction sets that a version of the passes' inner loops may need, under the
// names that both the compiler's target attribute and the processor check take. A version
// states its needs once, as such names separated by commas; the shared loops
// (scan_vector_loops.h) assert that each is one of these, and the version table asks the
// processor for each.
#include <cstddef>

struct X86Feature {
  const char* name;
  bool (*present)();
};
// The processor check takes a literal name only, so each is written once here with its call.
#define X86_FEATURE(name) \
  X86Feature { name, [] { __builtin_cpu_init(); return static_cast<bool>(__builtin_cpu_supports(name)); } }
constexpr X86Feature X86_FEATURES[] = {
    X86_FEATURE("sse2"),     X86_FEATURE("ssse3"),      X86_FEATURE("popcnt"),      X86_FEATURE("bmi2"),
    X86_FEATURE("avx512f"),  X86_FEATURE("avx512bw"),   X86_FEATURE("avx512vbmi"),  X86_FEATURE("avx512vbmi2"),
};
#undef X86_FEATURE

// The feature of the `length` bytes at `name`, or nullptr.
constexpr const X86Feature* x86_feature(const char* name, size_t length) {
  for (const X86Feature& feature : X86_FEATURES) {
    size_t k = 0;
    while (k < length && feature.name[k] == name[k]) k++;
    if (k == length && feature.name[k] == 0) return &feature;
  }
  return nullptr;
}

// Calls `each` with every name of a list of needs; false as soon as it gives false.
template <typename Each>
constexpr bool every_need(const char* needs, Each each) {
  while (*needs != 0) {
    size_t length = 0;
    while (needs[length] != 0 && needs[length] != ',') length++;
    if (!each(needs, length)) return false;
    needs += length;
    if (*needs == ',') needs++;
  }
  return true;
}

// Whether every name of the list is a feature above (a version's file asserts it).
constexpr bool x86_features_known(const char* needs) {
  return every_need(needs, [](const char* name, size_t length) { return x86_feature(name, length) != nullptr; });
}

// Whether this processor has every feature of the list.
inline bool x86_processor_has(const char* needs) {
  return every_need(needs, [](const char* name, size_t length) {
    const X86Feature* feature = x86_feature(name, length);
    return feature != nullptr && feature->present();
  });
}
