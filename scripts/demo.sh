#!/usr/bin/env bash
# Builds the system and runs its main job: the comm process under a temporary system root (or
# TVQ_SYSROOT when set) with the stand-in initial plug-in, then where its log is and what it says.
# A temporary root is removed at the end; TVQ_SYSROOT is kept.
# Arguments are extra "key=value" parameters for the comm process (for example LogLevel=terse).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${TVQ_BUILD_DIR:-build}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target tvq_comm_customer tvq_standin_launcher
if [ -n "${TVQ_SYSROOT:-}" ]; then
  root="$TVQ_SYSROOT"
else
  # A root of our own goes when the demo ends, however it ends: its log is shown before.
  root="$(mktemp -d /tmp/tvq-demo.XXXXXX)"
  trap 'rm -rf -- "$root"' EXIT
fi
mkdir -p "$root/bin"
cp "$build/apps/tvq_comm_customer" "$root/bin/"
# Until the launcher exists, the system process role is played by the stand-in initial plug-in.
cp "$build/tests/e2e/tvq_standin_launcher" "$root/bin/tvq_system_customer"
printf '1=Tessaly Ondrel Customer\n' > "$root/bin/res.strings"
parameters="ResourceDll=res.strings"
for pair in "$@"; do parameters="$parameters&$pair"; done
echo "system root: $root"
set +e
(cd "$root" && TVQ_SYSROOT="$root" TVQ_STANDIN="StayMs=${TVQ_STANDIN_MS:-500}" "$root/bin/tvq_comm_customer" "$parameters")
code=$?
set -e
echo "tvq_comm_customer exit code: $code"
log="$(ls -t "$root"/tmp/commagent*.log 2>/dev/null | head -n 1 || true)"
if [ -z "$log" ]; then
  echo "no log was written" >&2
  exit 1
fi
echo "log: $log"
cat "$log"
exit "$code"
