#!/bin/sh
# Builds the programs and runs the main job.
set -e
cd "$(dirname "$0")"
scripts/ensure-packages.sh scripts/build-packages.txt
scripts/build.sh -DBUILD_TESTING=OFF
exec scripts/demo.sh
