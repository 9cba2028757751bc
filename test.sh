#!/bin/sh
# Builds everything and runs every test: unit, program, terminal and DOSBox tiers.
set -e
cd "$(dirname "$0")"
scripts/ensure-packages.sh scripts/build-packages.txt scripts/test-packages.txt
# Every build here fails on a compiler warning (WARNINGS_AS_ERRORS).
scripts/build.sh -DBUILD_TESTING=ON -DWARNINGS_AS_ERRORS=ON
ctest --test-dir build --output-on-failure -j "$(nproc)"
# The unit and program tests once more under the address and undefined-behaviour checkers
# (host code only); the terminal, DOSBox, package and emulated-processor tiers are not repeated there. The leak check
# is off: the shared logic has no heap, and it needs ptrace, which some containers forbid.
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Release -DSANITIZE=ON -DBUILD_DOS=OFF \
  -DWARNINGS_AS_ERRORS=ON >/dev/null
cmake --build build-sanitize -j "$(nproc)"
ASAN_OPTIONS=detect_leaks=0 ctest --test-dir build-sanitize --output-on-failure -j "$(nproc)" -LE 'terminal|dosbox|package|emulated'
# Every fuzz target, built with clang, for a few seconds each from the seeds in the tree.
WARNINGS_AS_ERRORS=ON tests/fuzz/run.sh 5
