#!/bin/bash
# Instructions per input byte of zelt on 64-bit ARM, counted under qemu-user (not part of the
# tests; about two minutes): the emulated processor gives no time worth reading, so the arm64
# build (scripts/cross-arm64.sh makes build-arm64/zelt) is counted instead, one instruction
# per translated block (-singlestep) and every block logged as it runs (-d nochain,exec). For
# scale, the x86-64 build's SSE2 version counted the same way (qemu's qemu64 processor has
# no SSSE3 or AVX-512). A 1 MiB two-language file (bench/two_language.pl) and a 1 MiB worst
# case (the class changes at every byte), the table of bytes 128-255, delimiters \30 and \31;
# each count less that of a run on an empty input (start-up and the table).
set -euo pipefail
source_folder=$(cd "$(dirname "$0")/.." && pwd)
arm64_zelt=${1:-$source_folder/build-arm64/zelt}
x86_zelt=${2:-$source_folder/build/zelt}
table=$source_folder/samples/high-bytes.tab
work=$(mktemp -d "${TMPDIR:-/tmp}/zelt-instructions.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
perl "$source_folder/bench/two_language.pl" 1 > two.bin
perl -e 'print "a\xe4" x 524288' > worst.bin
: > empty

# count EMULATOR ZELT ARGUMENTS...: the instructions the run executes.
count() {
  local emulator=$1
  shift
  "$emulator" -singlestep -d nochain,exec -D /dev/stdout "$@" 2>/dev/null | grep -c '^Trace'
}
# per_byte TOTAL START-UP BYTES: instructions a byte, two decimals.
per_byte() { echo "$1 $2 $3" | awk '{printf "%.2f", ($1 - $2) / $3}'; }

echo "| processor (version) | file | +D instructions/byte | -D instructions/byte |"
echo "|---|---|---:|---:|"
for build in "arm64 (words):qemu-aarch64:$arm64_zelt" "x86-64 (SSE2):qemu-x86_64 -cpu qemu64:$x86_zelt"; do
  name=${build%%:*}
  rest=${build#*:}
  emulator=${rest%%:*}
  zelt=${rest#*:}
  start_up=$(count $emulator "$zelt" empty out '\30' '\31' "$table" +D)
  for file in two worst; do
    delimit=$(count $emulator "$zelt" $file.bin $file.del '\30' '\31' "$table" +D)
    undelimit=$(count $emulator "$zelt" $file.del $file.back '\30' '\31' "$table" -D)
    cmp -s $file.bin $file.back || { echo "$name: -D did not give $file.bin back" >&2; exit 1; }
    echo "| $name | $file | $(per_byte "$delimit" "$start_up" "$(stat -c %s $file.bin)") |" \
         "$(per_byte "$undelimit" "$start_up" "$(stat -c %s $file.del)") |"
  done
done
