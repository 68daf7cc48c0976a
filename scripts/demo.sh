#!/usr/bin/env bash
# Builds the system and runs its main job (for now: the runtime demonstration).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${TVQ_BUILD_DIR:-build}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target tvq_demo
"$build/apps/tvq_demo" "$@"
