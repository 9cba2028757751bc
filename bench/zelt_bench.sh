#!/bin/bash
# Measures zelt +D and -D on 256 MiB files against the tools a user would otherwise use:
# dd bs=1M and cat (the cost of any copying pass), tr -d (un-delimiting with one-byte
# delimiters), and perl and GNU sed doing the same jobs. Medians of a few alternating runs;
# MB/s (10^6 bytes of input a second), the ratio of the time to dd's on the same input, and
# peak resident memory. Then zelt alone against dd on four tables (the bytes 128-255, one
# contiguous part of them, two ranges as a code page's letters, and 128-255 with a few ASCII
# signs), on text that holds the delimiters' first bytes and on the worst case, with one-
# and two-byte delimiters; then zelt's peak memory at 16 MiB, 256 MiB and 1 GiB of input.
# Usage: bench/zelt_bench.sh [runs]   (runs per tool, default 3; BENCH_DIR sets the folder
# for the files, about 6 GiB; ONLY_TABLES=1 runs the tables alone)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
scripts/ensure-packages.sh time perl sed coreutils
# ZELT names another build of the program; by default the one that scripts/build.sh makes.
if [ -z "${ZELT:-}" ]; then
  [ -x build/zelt ] || scripts/build.sh
  ZELT=$PWD/build/zelt
fi
zelt=$ZELT
# The version of the inner loops that this processor gets.
version=$("${SCAN_VERSION_TOOL:-$(dirname "$zelt")/bench/scan-version}" 2>/dev/null || echo unknown)
echo "zelt's inner loops: $version"
bench_folder=$PWD/bench
work=$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/zelt-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
export LC_ALL=C

# The table lists the bytes 128 to 255: the second language. The delimiters are the bytes
# 30 and 31, one byte each, so that tr -d can do the un-delimiting too; then << and >>, two
# bytes each.
for byte in $(seq 128 255); do echo "\\$byte"; done > table.txt
# one_byte / two_bytes: zelt's delimiter arguments, and the same bytes for perl and sed.
one_byte() { first='\30' second='\31' perl_first='\x1e' perl_second='\x1f'; suffix=del; }
two_bytes() { first='<<' second='>>' perl_first='<<' perl_second='>>'; suffix=del2; }
one_byte

# 1 MiB patterns, repeated: runs of ASCII words with line ends alternating with runs of bytes
# 128-255 (the two-language file), and a class change at every byte (the worst case).
perl "$bench_folder/two_language.pl" 256 > two.bin
perl -e 'print "a\xe4" x 524288' > worst.1m
repeat() { for _ in $(seq "$2"); do cat "$1"; done; }
repeat worst.1m 256 > worst.bin
"$zelt" two.bin two.del "$first" "$second" table.txt +D > /dev/null 2>&1
"$zelt" worst.bin worst.del "$first" "$second" table.txt +D > /dev/null 2>&1
"$zelt" two.bin two.del2 '<<' '>>' table.txt +D > /dev/null 2>&1

perl_delimit() {
  echo 'binmode STDIN; binmode STDOUT; $/ = \1048576; $c = -1;
  while (<STDIN>) { s/([\x80-\xff]+)|[\x00-\x7f]+/ my $k = defined $1 ? 1 : 0;
    my $d = $k == $c ? "" : ($k ? "'"$perl_second"'" : "'"$perl_first"'"); $c = $k; $d . $& /ge; print }'
}
# sed reads the file as one record (-z: the data holds no NUL) so that runs cross lines as
# they do for zelt; that is what makes its output exact, and its memory large.
sed_delimit() { echo "s/[^\x80-\xff]+/$perl_first&/g; s/[\x80-\xff]+/$perl_second&/g"; }

# Command lines by tool; $in is the input, the output is always out.
command_for() {
  local tool=$1 in=$2
  case $tool in
    dd) echo "dd if=$in of=out bs=1M status=none" ;;
    cat) echo "cat $in > out" ;;
    "zelt +D") echo "$zelt $in out '$first' '$second' table.txt +D > /dev/null 2>&1" ;;
    "zelt -D") echo "$zelt $in out '$first' '$second' table.txt -D > /dev/null 2>&1" ;;
    "tr -d") echo "tr -d '\\036\\037' < $in > out" ;;
    "perl +D") echo "perl -e '$(perl_delimit)' < $in > out" ;;
    "sed +D") echo "sed -z -E '$(sed_delimit)' < $in > out" ;;
    # One-byte delimiters are deleted as characters; longer ones as strings, line by line
    # (no delimiter holds a line end).
    "perl -D") if [ "$suffix" = del ]; then
                 echo "perl -pe 'BEGIN { \$/ = \\1048576 } tr/\\x1e\\x1f//d' < $in > out"
               else
                 echo "perl -pe 's/$perl_first|$perl_second//g' < $in > out"
               fi ;;
    "sed -D") if [ "$suffix" = del ]; then
                echo "sed 's/[\\x1e\\x1f]//g' < $in > out"
              else
                echo "sed -E 's/$perl_first|$perl_second//g' < $in > out"
              fi ;;
  esac
}

# Runs one command line; prints "seconds peak-KiB".
measure() {
  rm -f out
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f %M -o rss.txt sh -c "exec $1"
  end=$(date +%s%N)
  echo "$(( (end - start) / 1000 )) $(cat rss.txt)"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# One job: the tools run in turn, `runs` rounds, each output checked against zelt's.
job() {
  local title=$1 in=$2 reference=$3; shift 3
  local tools=("$@") round tool
  declare -A times=() peaks=()
  for round in $(seq "$runs"); do
    for tool in "${tools[@]}"; do
      read -r micros kib < <(measure "$(command_for "$tool" "$in")")
      times[$tool]+="$micros "
      peaks[$tool]=$kib
      if [ "$tool" != dd ] && [ "$tool" != cat ] && [ -n "$reference" ]; then
        cmp -s out "$reference" || { echo "$tool gave a different output on $in" >&2; exit 1; }
      fi
    done
  done
  local bytes dd_time
  bytes=$(stat -c %s "$in")
  dd_time=$(echo "${times[dd]}" | tr ' ' '\n' | grep . | median)
  echo
  echo "$title ($((bytes / 1048576)) MiB input)"
  echo
  echo "| tool | median time (s) | MB/s | time / dd | peak RSS (MiB) |"
  echo "|---|---:|---:|---:|---:|"
  for tool in "${tools[@]}"; do
    local t
    t=$(echo "${times[$tool]}" | tr ' ' '\n' | grep . | median)
    awk -v tool="$tool" -v t="$t" -v d="$dd_time" -v b="$bytes" -v k="${peaks[$tool]}" \
      'BEGIN { printf "| %s | %.3f | %.0f | %.2f | %.1f |\n", tool, t / 1e6, b / t, t / d, k / 1024 }'
  done
}

if [ -z "${ONLY_TABLES:-}" ]; then
  job "Delimit, two-language file" two.bin two.del dd cat "zelt +D" "perl +D" "sed +D"
  job "Un-delimit, two-language file (the delimited file)" two.del two.bin dd cat "zelt -D" "tr -d" "perl -D" "sed -D"
  job "Delimit, worst case (the class changes at every byte)" worst.bin worst.del dd cat "zelt +D" "perl +D" "sed +D"
  job "Un-delimit, worst case (the delimited file)" worst.del worst.bin dd cat "zelt -D" "tr -d" "perl -D" "sed -D"
  two_bytes
  job "Delimit, two-language file, two-byte delimiters << and >>" two.bin two.del2 dd cat "zelt +D" "perl +D" "sed +D"
  job "Un-delimit, two-language file, two-byte delimiters (the delimited file)" two.del2 two.bin dd cat "zelt -D" "perl -D" "sed -D"
  one_byte

fi

# zelt and dd alone, in turn, `runs` rounds: medians and zelt's time over dd's. Prints a row.
versus_dd() {
  local title=$1 in=$2; shift 2
  local dd_times="" zelt_times="" round
  for round in $(seq "$runs"); do
    read -r micros _ < <(measure "$(command_for dd "$in")")
    dd_times+="$micros "
    read -r micros _ < <(measure "$zelt $in out $* > /dev/null 2>&1")
    zelt_times+="$micros "
  done
  local d z
  d=$(echo "$dd_times" | tr ' ' '\n' | grep . | median)
  z=$(echo "$zelt_times" | tr ' ' '\n' | grep . | median)
  # The title by printf %s, as awk -v would read its backslashes as escapes.
  printf '| %s | ' "$title"
  awk -v d="$d" -v z="$z" 'BEGIN { printf "%.3f | %.3f | %.2f |\n", d / 1e6, z / 1e6, z / d }'
}

# The tables as byte ranges; the second language of each file is the table's bytes above 127,
# the first printable ASCII without the table's bytes: so the text holds < and >.
tables=("128-255" "192-255" "128-175,224-241" "35-36,64,94-95,126,128-255")
names=("128-255" "192-255" "128-175 and 224-241" "128-255 and # \$ @ ^ _ ~")
echo
echo "zelt against dd by table (256 MiB of printable ASCII and a second language; worst case $(( $(stat -c %s worst.bin) / 1048576 )) MiB)"
echo
echo "| table, text, delimiters, mode | dd (s) | zelt (s) | zelt / dd |"
echo "|---|---:|---:|---:|"
for t in "${!tables[@]}"; do
  for range in ${tables[$t]//,/ }; do
    for byte in $(seq "${range%-*}" "${range#*-}"); do echo "\\$byte"; done
  done > "table$t.txt"
  perl "$bench_folder/two_language.pl" 256 printable "${tables[$t]}" > text.bin
  for in in text worst; do
    file=$in.bin
    [ "$in" = worst ] && file=worst.bin
    for pair in '\30 \31' '<< >>'; do
      read -r first second <<< "$pair"
      "$zelt" "$file" marked.bin "$first" "$second" "table$t.txt" +D > /dev/null 2>&1
      versus_dd "${names[$t]}, $in, $first $second, +D" "$file" "'$first' '$second' table$t.txt +D"
      versus_dd "${names[$t]}, $in, $first $second, -D" marked.bin "'$first' '$second' table$t.txt -D"
      # With one-byte delimiters that the text never holds, -D gives the input back.
      if [ "$first" = '\30' ]; then cmp -s out "$file" || { echo "zelt -D did not give $file back" >&2; exit 1; }; fi
    done
  done
  rm -f text.bin marked.bin
done
[ -n "${ONLY_TABLES:-}" ] && exit 0

echo
echo "zelt peak RSS by input size (two-language file)"
echo
echo "| input | zelt +D peak RSS (MiB) | zelt -D peak RSS (MiB) |"
echo "|---|---:|---:|"
head -c 16777216 two.bin > s16.bin
repeat two.bin 4 > s1g.bin
for pair in "16 MiB:s16.bin" "256 MiB:two.bin" "1 GiB:s1g.bin"; do
  name=${pair%%:*} file=${pair#*:}
  read -r _ plus < <(measure "$zelt $file big.del '$first' '$second' table.txt +D > /dev/null 2>&1")
  read -r _ minus < <(measure "$zelt big.del out '$first' '$second' table.txt -D > /dev/null 2>&1")
  rm -f big.del
  awk -v n="$name" -v p="$plus" -v m="$minus" 'BEGIN { printf "| %s | %.1f | %.1f |\n", n, p / 1024, m / 1024 }'
done
