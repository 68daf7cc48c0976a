#!/usr/bin/env bash
# The unattended road of the README's main job: scripts/demo.sh with unattended support set up
# first with an access code (TVQ_DEMO_ACCESS_CODE, "Kim123" by default), the product started by the
# service, nobody at the customer's desktop and no prompt, the expert proving the access code.
# Arguments go to scripts/demo.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/quiet_build.sh
build="${TVQ_BUILD_DIR:-build}"
[ "${TVQ_DEMO_BUILT:-}" = 1 ] || quiet_build "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -- tvq_unattended_store
exec env TVQ_DEMO_UNATTENDED="${TVQ_DEMO_ACCESS_CODE:-Kim123}" bash scripts/demo.sh "$@"
