#!/bin/sh
# Builds the fuzz targets with clang into build-fuzz/ and runs each for SECONDS seconds
# (default 60): tests/fuzz/run.sh [SECONDS] [TARGET...]. Corpora grow in
# build-fuzz/tests/fuzz/corpus/<target>/; a crashing input is saved beside them as
# <target>-crash-<hash> and fails the run. Not part of test.sh or CI.
set -e
cd "$(dirname "$0")/../.."
seconds=${1:-60}
[ $# -gt 0 ] && shift
if ! command -v clang++ >/dev/null || ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  echo "needs clang and its libFuzzer: apt-get install -y clang libclang-rt-14-dev" >&2
  exit 2
fi
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Release \
  -DFUZZ=ON -DBUILD_DOS=OFF -DBUILD_TESTING=OFF >/dev/null
cmake --build build-fuzz --target fuzz_targets -j "$(nproc)"
folder=build-fuzz/tests/fuzz
targets=${*:-$(cd "$folder" && ls *_fuzz)}
# Seeds that reach what random bytes rarely do: a file of more lines than the editor keeps,
# and a real table.
mkdir -p "$folder/corpus/text_load_fuzz" "$folder/corpus/table_fuzz"
seq 300 >"$folder/corpus/text_load_fuzz/seed-300-lines"
cp samples/high-bytes.tab "$folder/corpus/table_fuzz/seed-table"
status=0
for target in $targets; do
  mkdir -p "$folder/corpus/$target"
  echo "== $target, $seconds s"
  if ! (cd "$folder/corpus/$target" && "../../$target" -max_total_time="$seconds" \
          -max_len=4096 -timeout=10 -artifact_prefix="../$target-" -print_final_stats=1 . 2>"../$target.log"); then
    status=1
    echo "   FOUND A FAULT: see $folder/corpus/$target.log"
  fi
  grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb)|cov: ' "$folder/corpus/$target.log" | tail -3
done
exit $status
