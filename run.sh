#!/bin/sh
# Builds the programs and runs the main job.
set -e
cd "$(dirname "$0")"
scripts/ensure-packages.sh g++ g++-multilib cmake make libgtest-dev libncurses-dev
scripts/build.sh
exec scripts/demo.sh
