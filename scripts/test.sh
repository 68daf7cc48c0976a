#!/usr/bin/env bash
# Builds everything and runs the unit tests. Arguments are further cmake options.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/quiet_build.sh
build="${TVQ_BUILD_DIR:-build}"
quiet_build "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTVQ_TESTS=ON "$@" --
# Most tests wait on peers and timers rather than compute (their CPU time is a third of their
# run time), so twice as many run as there are cores: on 2 cores the run takes about half as long.
# At most 8 on a larger, shared machine; TVQ_TEST_JOBS sets the number.
jobs="${TVQ_TEST_JOBS:-$(( $(nproc) * 2 < 8 ? $(nproc) * 2 : 8 ))}"
ctest --test-dir "$build" --output-on-failure -j "$jobs"
