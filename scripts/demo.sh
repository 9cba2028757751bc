#!/bin/sh
# The main job of ./run.sh: the editor on a copy of the bundled sample, so that the copy in
# samples/ stays as shipped. scripts/zelt-demo.sh shows the utility.
set -e
top="$(cd "$(dirname "$0")/.." && pwd)"
[ -f "$top/build/welcome.txt" ] || cp "$top/samples/welcome.txt" "$top/build/welcome.txt"
cd "$top/build"
status=0
./vornek welcome.txt || status=$?
echo "The edited copy is build/welcome.txt; scripts/zelt-demo.sh shows the utility."
exit $status
