#!/usr/bin/env bash
# Builds everything and runs the unit tests.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${TVQ_BUILD_DIR:-build}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTVQ_TESTS=ON "$@"
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
