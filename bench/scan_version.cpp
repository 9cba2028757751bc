// Prints the version of the passes' inner loops that zelt takes on this processor, for the
// benchmark to name beside its figures.
#include <cstdio>

#include "delimit/scan_versions.h"

int main() {
  std::puts(scan_version_in_use());
  return 0;
}
