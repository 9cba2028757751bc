#!/bin/sh
# The editor's benchmark: vornek beside nano and vi in an 80x25 pseudo-terminal, a line of
# 4 GiB beside wc -l, and the size of VORNEK.EXE.
# Run from anywhere after a build: bench/editor_bench.sh [build folder]
set -e
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build}"
"$here/../scripts/ensure-packages.sh" nano vim-tiny python3
python3 "$here/editor_bench.py" "$build/vornek" 9
python3 "$here/long_line_bench.py" "$build/vornek" 4
if [ -f "$build/VORNEK.EXE" ]; then
  echo "VORNEK.EXE: $(stat -c %s "$build/VORNEK.EXE") bytes (goal: under 24576)"
fi
