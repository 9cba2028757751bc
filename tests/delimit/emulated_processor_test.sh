#!/bin/sh
# Runs delimit tests on an emulated processor, after checking which version of the passes'
# inner loops it chooses at start-up there:
#   emulated_processor_test.sh QEMU PROCESSOR VERSION SCAN_VERSION_TOOL TESTS [TEST ARGUMENTS...]
# Exits 77 (skipped) where qemu-x86_64 is missing.
qemu=$1 processor=$2 version=$3 tool=$4 tests=$5
shift 5
if ! command -v "$qemu" >/dev/null 2>&1; then
  echo "skipped: qemu-x86_64 is missing (Debian package qemu-user)"
  exit 77
fi
chosen=$("$qemu" -cpu "$processor" "$tool") || exit 1
echo "on an emulated $processor the inner loops' version chosen is $chosen"
if [ "$chosen" != "$version" ]; then
  echo "expected $version"
  exit 1
fi
exec "$qemu" -cpu "$processor" "$tests" "$@"
