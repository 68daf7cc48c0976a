#!/usr/bin/env bash
# The unattended road of the README's main job: scripts/demo.sh with unattended support set up
# first by the customer through the launcher's menu and dialogs (scripts/demo_unattended_setup.sh)
# with an access code (TVQ_DEMO_ACCESS_CODE, "Kim123" by default), then the product started by the
# service, nobody at the customer's desktop and no prompt, the expert proving the access code
# (under build/demo-root-unattended). Then a second run, under a system root of its own
# (build/demo-root-reboot): the expert asks for a
# reboot into safe mode, which under a fake reboot writes the boot loader's one-shot entry and the
# rejoin record; after a simulated start into that entry the boot configuration is restored and the
# launcher rejoins the session. TVQ_DEMO_REBOOT=only runs the second alone, =no the first alone.
# Arguments go to scripts/demo.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/quiet_build.sh
build="${TVQ_BUILD_DIR:-build}"
[ "${TVQ_DEMO_BUILT:-}" = 1 ] ||
  quiet_build "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -- tvq_service_install tvq_pal_logind_standin tvq_service
road="${TVQ_DEMO_REBOOT:-yes}"
export TVQ_DEMO_UNATTENDED="${TVQ_DEMO_ACCESS_CODE:-Kim123}"
if [ "$road" != only ]; then
  # A root of its own, so that the attended road's files and these never overwrite each other.
  first_root="$(cd "$build" && pwd)/demo-root-unattended"
  rm -rf "$first_root"
  mkdir -p "$first_root"
  env -u TVQ_DEMO_REBOOT TVQ_SYSROOT="$first_root" bash scripts/demo.sh "$@"
fi
[ "$road" != no ] || exit 0
echo
echo "the unattended road, continued: the expert reboots the customer's machine into safe mode"
reboot_root="$(cd "$build" && pwd)/demo-root-reboot"
rm -rf "$reboot_root"
mkdir -p "$reboot_root"
exec env TVQ_DEMO_REBOOT=1 TVQ_SYSROOT="$reboot_root" TVQ_DEMO_BUILT=1 bash scripts/demo.sh "$@"
