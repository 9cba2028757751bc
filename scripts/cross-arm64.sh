#!/bin/sh
# Builds both programs and their tests for 64-bit ARM Linux on this x86-64 Debian machine and
# runs them under qemu-user: every unit tier; zelt's program tier, driven by a build of its
# cases for this machine that starts the arm64 zelt behind the emulator (qemu-user starts no
# arm64 program from an emulated one); the installed tree; the arm64 Debian package (its
# files and lintian; not installed here); and every fuzz target over its seeds. Not run, and
# said so: what needs a real terminal (tmux, Xvfb), and DOSBox (arm64 builds no DOS
# programs). .ci/run runs it after ./test.sh; as root, since it adds the arm64 packages.
set -e
cd "$(dirname "$0")/.."
if [ "$(dpkg --print-architecture)" != amd64 ]; then
  echo "cross-arm64: builds for arm64 on an amd64 machine; this one is $(dpkg --print-architecture)"
  exit 0
fi
started=$(date +%s)
if [ "$(id -u)" -eq 0 ]; then as_root=""; else as_root="sudo"; fi
if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  $as_root dpkg --add-architecture arm64
fi
scripts/ensure-packages.sh scripts/cross-arm64-packages.txt
installed=$(date +%s)
jobs=$(nproc)
# Configures FOLDER for arm64 with the further CMake ARGUMENTS (the toolchain file only the
# first time: CMake takes it no later).
configure_arm64() {
  folder=$1
  shift
  toolchain=-DCMAKE_TOOLCHAIN_FILE=$PWD/cmake/aarch64-linux-gnu.cmake
  grep -qs '^CMAKE_TOOLCHAIN_FILE' "$folder/CMakeCache.txt" && toolchain=""
  cmake -S . -B "$folder" $toolchain -DCMAKE_BUILD_TYPE=Release -DWARNINGS_AS_ERRORS=ON "$@" >/dev/null
}

# zelt's program cases built for this machine, to drive the arm64 zelt.
cmake -S . -B build-arm64-driver -DCMAKE_BUILD_TYPE=Release -DBUILD_DOS=OFF -DBUILD_TESTING=ON \
  -DWARNINGS_AS_ERRORS=ON >/dev/null
cmake --build build-arm64-driver --target zelt_program_tests -j "$jobs"
driver=$PWD/build-arm64-driver/zelt_program_tests

configure_arm64 build-arm64 -DBUILD_TESTING=ON -DZELT_PROGRAM_TESTS="$driver"
cmake --build build-arm64 -j "$jobs"
built=$(date +%s)
# The leak check needs ptrace, which the emulator does not give.
ASAN_OPTIONS=detect_leaks=0 ctest --test-dir build-arm64 --output-on-failure -j "$jobs" -LE terminal
echo "arm64: not run here: $(ctest --test-dir build-arm64 -N -L terminal | sed -n 's/^Total Tests: //p') tests" \
  "that need a real terminal (ctest -L terminal: tmux, terminal emulators under Xvfb); no DOS" \
  "build for arm64, so no DOSBox tests"

# The fuzz targets built for arm64 (the word version of the inner loops), each replaying its
# seeds once under the emulator.
configure_arm64 build-arm64-fuzz -DFUZZ=ON -DBUILD_TESTING=OFF
cmake --build build-arm64-fuzz --target fuzz_targets -j "$jobs"
failed=0
for target in build-arm64-fuzz/tests/fuzz/*_fuzz; do
  name=$(basename "$target")
  seeds=$PWD/tests/fuzz/corpus/$name
  [ -d "$seeds" ] || { echo "arm64 $name: FAIL, no seeds in $seeds"; failed=1; continue; }
  if ASAN_OPTIONS=detect_leaks=0 qemu-aarch64 "$target" "$seeds"/* >"$target.log" 2>&1; then
    echo "arm64 $name: $(ls "$seeds" | wc -l) seeds, no fault"
  else
    echo "arm64 $name: FAIL, see $target.log"
    tail -n 20 "$target.log"
    failed=1
  fi
done
ended=$(date +%s)
echo "arm64: packages $((installed - started)) s, builds and tests $((ended - installed)) s" \
  "(of these the programs' build $((built - installed)) s)"
exit $failed
