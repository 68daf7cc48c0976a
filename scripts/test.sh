#!/usr/bin/env bash
# Builds everything and runs the unit tests. Arguments are further cmake options.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/quiet_build.sh
build="${TVQ_BUILD_DIR:-build}"
quiet_build "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTVQ_TESTS=ON "$@" --
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
