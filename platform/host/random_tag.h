#pragma once
// Names that no other user can guess and take first: the fresh files of a save or of a
// batch run's output, made beside the file they replace.
#include <cstddef>

namespace platform {

constexpr size_t RANDOM_TAG_LENGTH = 12;

// RANDOM_TAG_LENGTH letters and digits from the system's random source (the clock where it
// has none yet, very early at boot), and a NUL.
void fill_random_tag(char (&tag)[RANDOM_TAG_LENGTH + 1]);

}  // namespace platform
