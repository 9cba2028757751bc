#!/bin/sh
# Builds the fuzz targets with clang into build-fuzz/ and runs them side by side, each for
# SECONDS seconds (default 60): tests/fuzz/run.sh [SECONDS] [TARGET...]. Each target starts
# from its seeds in tests/fuzz/corpus/<target>/ and from what its earlier runs kept in
# build-fuzz/tests/fuzz/corpus/<target>/; a crashing input is saved beside the latter as
# <target>-crash-<hash> and fails the run. ./test.sh runs every target for a few seconds, with
# WARNINGS_AS_ERRORS=ON (passed to CMake as it is) so that a warning fails the build.
set -e
cd "$(dirname "$0")/../.."
seconds=${1:-60}
[ $# -gt 0 ] && shift
if ! command -v clang++ >/dev/null || ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-"$(uname -m)".a >/dev/null 2>&1; then
  echo "needs clang and its libFuzzer: apt-get install -y clang libclang-rt-14-dev" >&2
  exit 2
fi
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Release \
  -DFUZZ=ON -DBUILD_DOS=OFF -DBUILD_TESTING=OFF -DWARNINGS_AS_ERRORS="${WARNINGS_AS_ERRORS:-OFF}" >/dev/null
cmake --build build-fuzz --target fuzz_targets -j "$(nproc)"
folder=build-fuzz/tests/fuzz
seeds=$PWD/tests/fuzz/corpus
targets=${*:-$(cd "$folder" && ls *_fuzz)}
# New inputs go to the first corpus folder only, so the seeds in the tree stay as they are.
# The leak check is off: it needs ptrace, which some containers forbid.
runs=""
for target in $targets; do
  mkdir -p "$folder/corpus/$target"
  (cd "$folder/corpus/$target" && exec "../../$target" -max_total_time="$seconds" -max_len=4096 \
     -timeout=10 -detect_leaks=0 -error_exitcode=1 -artifact_prefix="../$target-" -print_final_stats=1 \
     . "$seeds/$target" 2>"../$target.log") &
  runs="$runs $!:$target"
done
echo "== fuzzing $(echo $targets | wc -w) targets for $seconds s each, side by side"
status=0
for run in $runs; do
  target=${run#*:}
  code=0
  wait "${run%%:*}" || code=$?
  if [ "$code" -eq 0 ]; then
    echo "$target: $(grep -E '^stat::number_of_executed_units' "$folder/corpus/$target.log" | cut -d' ' -f2) inputs, no fault"
  elif [ "$code" -eq 77 ]; then
    echo "$target: SKIP, $(tail -n 1 "$folder/corpus/$target.log")"
  else
    status=1
    echo "$target: FOUND A FAULT, see $folder/corpus/$target.log"
    grep -E 'failed:|ERROR:|^artifact_prefix' "$folder/corpus/$target.log" | head -5
  fi
done
exit $status
