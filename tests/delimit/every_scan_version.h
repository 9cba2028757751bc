#pragma once
// Runs a check once with every version of the passes' inner loops that the processor
// supports, so that the same tests hold each of them to the plain rules.
#include <gtest/gtest.h>

#include <string>

#include "delimit/scan_versions.h"

template <typename Check>
void with_every_scan_version(Check check) {
  std::string before = scan_version_in_use();
  for (int version = 0; version < scan_version_count(); version++) {
    if (!scan_version_supported(version)) continue;
    ASSERT_TRUE(use_scan_version(scan_version_name(version)));
    SCOPED_TRACE(std::string("version ") + scan_version_name(version));
    check();
  }
  use_scan_version(before.c_str());
}
