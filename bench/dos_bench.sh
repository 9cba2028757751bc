#!/bin/bash
# ZELT.EXE on the emulated machine: DOSBox at a fixed 20000 cycles a millisecond times
# ZELT.EXE +D and -D on a two-language file of a few MiB, and DOS COPY of the same file, in
# one run, with the BIOS tick count (TICKS.EXE); then the same on text of one language (the
# best case) and on single words of either language (short runs), and a plain 16 KiB block
# copy of ours (BLKCOPY.EXE) as the floor of any copying pass. Prints the emulated
# times, DOSBox cycles per byte and the size of ZELT.EXE; every output is checked against
# the host build's.
#
#   bench/dos_bench.sh [BUILD_FOLDER] [MIB]      (defaults: build, 4)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
mib=${2:-4}
cycles=20000
exe=$build/ZELT.EXE
ticks=$build/bench/TICKS.EXE
blkcopy=$build/bench/BLKCOPY.EXE
host=$build/zelt
for file in "$exe" "$ticks" "$blkcopy" "$host"; do
  [ -f "$file" ] || { echo "missing $file: build first (cmake --build $build)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
c=$work/c
mkdir -p "$c"
cp "$exe" "$c/ZELT.EXE"
cp "$ticks" "$c/TICKS.EXE"
cp "$blkcopy" "$c/BLKCOPY.EXE"

# The two-language file of bench/zelt_bench.sh: runs of ASCII words with line ends
# alternating with runs of bytes 128-255, a 1 MiB pattern repeated. The table lists
# 128-255, and the delimiters are the single bytes 30 and 31, as there.
perl bench/two_language.pl "$mib" > "$c/IN.TXT"
# A harder case: single words of either language, so a run is five bytes on average.
perl -e '
  srand(7); my $size = $ARGV[0] * 1048576; my $out = "";
  while (length($out) < $size) {
    my $high = rand() < 0.4; my $n = 2 + int(rand(8));
    $out .= join("", map { chr($high ? 0xC0 + int(rand(64)) : 0x61 + int(rand(26))) } 1..$n);
    $out .= rand() < 0.1 ? "\r\n" : " ";
  }
  print substr($out, 0, $size);' "$mib" > "$c/SHORT.TXT"
# The best case: text of one language, one run a block.
perl -e 'print "one language only, " x ($ARGV[0] * 1048576 / 19)' "$mib" > "$c/ONE.TXT"
for byte in $(seq 128 255); do printf '\\%d\r\n' "$byte"; done > "$c/T.TXT"
first='\30'
second='\31'
(cd "$c" && "$host" IN.TXT HOST.TXT "$first" "$second" T.TXT +D 2> /dev/null)
cp "$c/HOST.TXT" "$c/DL.TXT"
(cd "$c" && "$host" SHORT.TXT SHORTDL.TXT "$first" "$second" T.TXT +D 2> /dev/null)
(cd "$c" && "$host" DL.TXT HOSTUN.TXT "$first" "$second" T.TXT -D 2> /dev/null)

cat > "$c/RUN.BAT" <<BAT
@ECHO OFF
TICKS > T0.TXT
COPY IN.TXT CP.TXT > NUL
TICKS > T1.TXT
ZELT IN.TXT OUT.TXT $first $second T.TXT +D > NUL
TICKS > T2.TXT
ZELT DL.TXT UN.TXT $first $second T.TXT -D > NUL
TICKS > T3.TXT
ZELT ONE.TXT ONEOUT.TXT $first $second T.TXT +D > NUL
TICKS > T4.TXT
ZELT ONE.TXT ONEUN.TXT $first $second T.TXT -D > NUL
TICKS > T5.TXT
ZELT SHORT.TXT SHORTOUT.TXT $first $second T.TXT +D > NUL
TICKS > T6.TXT
ZELT SHORTDL.TXT SHORTUN.TXT $first $second T.TXT -D > NUL
TICKS > T7.TXT
BLKCOPY IN.TXT BC.TXT
TICKS > T8.TXT
BAT
sed -i 's/$/\r/' "$c/RUN.BAT"
cat > "$work/dosbox.conf" <<CONF
[sdl]
output=surface
[dosbox]
machine=svga_s3
memsize=16
[cpu]
core=normal
cycles=fixed $cycles
[mixer]
nosound=true
[autoexec]
mount c "$c"
c:
call RUN.BAT
exit
CONF
start=$(date +%s.%N)
SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 600 dosbox -conf "$work/dosbox.conf" -noconsole -exit > /dev/null 2>&1
end=$(date +%s.%N)

cmp -s "$c/OUT.TXT" "$c/HOST.TXT" || { echo "ZELT.EXE +D output differs from the host's" >&2; exit 1; }
cmp -s "$c/UN.TXT" "$c/HOSTUN.TXT" || { echo "ZELT.EXE -D output differs from the host's" >&2; exit 1; }
cmp -s "$c/SHORTOUT.TXT" "$c/SHORTDL.TXT" || { echo "ZELT.EXE +D output differs from the host's" >&2; exit 1; }
cmp -s "$c/SHORTUN.TXT" "$c/SHORT.TXT" || { echo "ZELT.EXE -D did not undo +D" >&2; exit 1; }
cmp -s "$c/ONEUN.TXT" "$c/ONE.TXT" || { echo "ZELT.EXE -D changed a file without delimiters" >&2; exit 1; }
cmp -s "$c/BC.TXT" "$c/IN.TXT" || { echo "BLKCOPY made a different file" >&2; exit 1; }
cmp -s "$c/CP.TXT" "$c/IN.TXT" || { echo "COPY made a different file" >&2; exit 1; }

tick() { tr -d '\r\n' < "$c/T$1.TXT"; }
t0=$(tick 0) t1=$(tick 1) t2=$(tick 2) t3=$(tick 3) t4=$(tick 4) t5=$(tick 5) t6=$(tick 6) t7=$(tick 7) t8=$(tick 8)
one_bytes=$(stat -c %s "$c/ONE.TXT")
short_bytes=$(stat -c %s "$c/SHORT.TXT")
short_dl_bytes=$(stat -c %s "$c/SHORTDL.TXT")
in_bytes=$(stat -c %s "$c/IN.TXT")
dl_bytes=$(stat -c %s "$c/DL.TXT")
report() {  # name, ticks, bytes read
  awk -v name="$1" -v t="$2" -v bytes="$3" -v cycles="$cycles" 'BEGIN {
    ms = t * 65536000 / 1193182;  # one BIOS tick is 65536 PIT periods
    printf "%-26s %8d bytes  %5d ticks  %8.0f ms  %6.2f cycles/byte\n", name, bytes, t, ms, ms * cycles / bytes
  }'
}
echo "DOSBox cycles=fixed $cycles, $mib MiB two-language input (host time $(awk -v a="$start" -v b="$end" 'BEGIN{printf "%.1f", b-a}') s)"
# DOSBox runs its shell's COPY in its own code, outside the emulated CPU: it costs no cycles.
report "COPY" $((t1 - t0)) "$in_bytes"
report "BLKCOPY (16 KiB blocks)" $((t8 - t7)) "$in_bytes"
report "ZELT.EXE +D" $((t2 - t1)) "$in_bytes"
report "ZELT.EXE -D" $((t3 - t2)) "$dl_bytes"
report "ZELT.EXE +D, one language" $((t4 - t3)) "$one_bytes"
report "ZELT.EXE -D, one language" $((t5 - t4)) "$one_bytes"
report "ZELT.EXE +D, single words" $((t6 - t5)) "$short_bytes"
report "ZELT.EXE -D, single words" $((t7 - t6)) "$short_dl_bytes"
echo "ZELT.EXE size: $(stat -c %s "$exe") bytes"
