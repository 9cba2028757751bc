#!/bin/sh
# Configures and builds everything into build/; arguments go to CMake's configure step
# (./run.sh passes -DBUILD_TESTING=OFF, ./test.sh -DBUILD_TESTING=ON).
set -e
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
cmake --build build -j "$(nproc)"
