#!/bin/sh
# The main job of ./run.sh. For now: the utility's demonstration on the bundled sample.
set -e
exec "$(dirname "$0")/zelt-demo.sh"
