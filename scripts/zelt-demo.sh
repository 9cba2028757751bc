#!/bin/sh
# The utility on the bundled sample: delimit the two languages (+D), show the result,
# un-delimit it again (-D), and check that the round trip gives the original back.
set -e
cd "$(dirname "$0")/.."
zelt=${ZELT:-$PWD/build/zelt}
work=$(mktemp -d "${TMPDIR:-/tmp}/zelt-demo.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp samples/two-language.txt samples/high-bytes.tab "$work"
cd "$work"

show() { od -A d -t x1z -v "$1"; }

echo "== The sample (ASCII text with runs of bytes 128-255):"
show two-language.txt
echo
echo "== zelt two-language.txt delimited.txt '<A>' '<B>' high-bytes.tab +D"
"$zelt" two-language.txt delimited.txt '<A>' '<B>' high-bytes.tab +D
echo
echo
echo "== The delimited file: <A> before every ASCII run, <B> before every run of high bytes:"
show delimited.txt
echo
echo "== zelt delimited.txt restored.txt '<A>' '<B>' unused -D"
"$zelt" delimited.txt restored.txt '<A>' '<B>' unused -D
echo
echo
echo "== The restored file:"
show restored.txt
echo
if cmp -s two-language.txt restored.txt; then
  echo "Round trip: the restored file equals the sample, byte for byte."
else
  echo "Round trip FAILED: the restored file differs from the sample." >&2
  exit 1
fi
