#!/bin/sh
# Builds everything and runs every test: unit, program, terminal and DOSBox tiers.
set -e
cd "$(dirname "$0")"
scripts/ensure-packages.sh g++ g++-multilib cmake make libgtest-dev libncurses-dev dosbox xvfb xauth xdotool tmux
scripts/build.sh
ctest --test-dir build --output-on-failure -j "$(nproc)"
