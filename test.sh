#!/bin/sh
# Builds everything and runs every test: unit, program, terminal and DOSBox tiers.
set -e
cd "$(dirname "$0")"
scripts/ensure-packages.sh g++ g++-multilib cmake make libgtest-dev libncurses-dev dosbox xvfb xauth xdotool tmux
scripts/build.sh
ctest --test-dir build --output-on-failure -j "$(nproc)"
# The unit and program tests once more under the address and undefined-behaviour checkers
# (host code only); the terminal and DOSBox tiers are not repeated there.
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Release -DSANITIZE=ON -DBUILD_DOS=OFF >/dev/null
cmake --build build-sanitize -j "$(nproc)"
ctest --test-dir build-sanitize --output-on-failure -j "$(nproc)" -LE 'terminal|dosbox'
