#!/usr/bin/env bash
# Builds the system and runs its main job: the comm process under a system root of its own
# (build/demo-root, or TVQ_SYSROOT when set) with the stand-in initial plug-in, which asks the comm
# process's network service to reach the loopback stand-in connection server (TLS and the JEDI
# ping, through the proxy in http_proxy when one is set) and, through the comm process's RPC
# manager, to set up the loopback gateway stand-in and make a broker call to it, and, through the
# comm process's session provider, to join a multicast session on the loopback multicast stand-in
# (and leave it at the end); then says how it ended, where its log is and what the processes did.
# Arguments are extra "key=value" parameters for the comm process (for example LogLevel=terse).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/quiet_build.sh
build="${TVQ_BUILD_DIR:-build}"
quiet_build "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -- \
  tvq_comm_customer tvq_standin_launcher tvq_demo tvq_trust_root tvq_gateway_standin tvq_mcast_standin

if [ -n "${TVQ_SYSROOT:-}" ]; then
  root="$TVQ_SYSROOT"
else
  # A fresh root each run, inside the build folder: nothing is left in /tmp, and the last run's
  # log stays where the summary below says it is.
  root="$(cd "$build" && pwd)/demo-root"
  rm -rf "$root"
fi
mkdir -p "$root/bin"
cp "$build/apps/tvq_comm_customer" "$root/bin/"
# Until the launcher exists, the system process role is played by the stand-in initial plug-in.
cp "$build/tests/e2e/tvq_standin_launcher" "$root/bin/tvq_system_customer"
printf '1=Tessaly Ondrel Customer\n' > "$root/bin/res.strings"
parameters="ResourceDll=res.strings"
# Remote logging at full, so that the comm process's log lines reach the gateway stand-in, unless
# the arguments name a level.
case " $* " in *" LogLevel="*) ;; *) parameters="$parameters&LogLevel=full" ;; esac
for pair in "$@"; do parameters="$parameters&$pair"; done

# The stand-in connection server on a free loopback port, with a test root the system trusts.
pki="$(cd "$build" && pwd)/demo-pki"
bash servers/make_test_pki.sh "$pki" > /dev/null
TVQ_SYSROOT="$root" "$build/servers/tvq_trust_root" "$pki/ca.pem"
rm -f "$root/server.port"
python3 servers/connection_server.py --port 0 --cert "$pki/server.pem" --key "$pki/server.key" \
  --ready-file "$root/server.port" --log "$root/server.log" > /dev/null &
server=$!
for _ in $(seq 100); do [ -s "$root/server.port" ] && break; sleep 0.1; done
port="$(cat "$root/server.port")"

# The gateway stand-in on a free loopback port, with the same test identity; it records the log
# batches it is sent.
rm -f "$root/gateway.port"
"$build/servers/gateway/tvq_gateway_standin" --port 0 --secret demo --cert "$pki/server.pem" \
  --key "$pki/server.key" --ready-file "$root/gateway.port" --record-file "$root/gateway.txt" \
  --enable-remote full 2> "$root/gateway.log" &
gateway=$!
trap 'kill "$server" "$gateway" 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -s "$root/gateway.port" ] && break; sleep 0.1; done
gwport="$(cat "$root/gateway.port")"
gwsteer="GatewayHost=127.0.0.1&GatewayPorts=$gwport&GatewayCalls=echo&MachineId=demo-machine"

# The multicast session stand-in on a free loopback port, with the same test identity, taking the
# comm process's connections as they come (TLS, the JEDI ping, the io stack's TLS).
rm -f "$root/mcast.port"
"$build/servers/mcast/tvq_mcast_standin" --port 0 --server-id 1 --session 1 --secret demo --front wire \
  --cert "$pki/server.pem" --key "$pki/server.key" --ready-file "$root/mcast.port" 2> "$root/mcast.log" &
mcast=$!
trap 'kill "$server" "$gateway" "$mcast" 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -s "$root/mcast.port" ] && break; sleep 0.1; done
mcport="$(cat "$root/mcast.port")"
mcsteer="McastPort=$mcport&McastSession=1&McastServerId=1"

set +e
(cd "$root" && TVQ_SYSROOT="$root" \
  TVQ_STANDIN="StayMs=${TVQ_STANDIN_MS:-500}&ProbeHost=127.0.0.1&ProbePorts=$port&$gwsteer&$mcsteer&Out=$root/standin.txt" \
  "$root/bin/tvq_comm_customer" "$parameters")
code=$?
set -e
kill "$server" "$gateway" "$mcast" 2>/dev/null || true
wait "$server" "$gateway" "$mcast" 2>/dev/null || true
log="$(ls -t "$root"/tmp/commagent*.log 2>/dev/null | head -n 1 || true)"

echo "system root: $root"
if ((code == 0)); then
  echo "tvq_comm_customer ended with 0: an orderly stop"
else
  echo "tvq_comm_customer ended with $code (the low 8 bits of its result code; its message is above)"
fi
if [ -z "$log" ]; then
  echo "no log was written" >&2
  exit 1
fi
echo "log: $log ($(wc -l <"$log") lines)"
probe="$(grep '^probe ' "$root/standin.txt" 2>/dev/null | cut -d' ' -f2)"
if [ "$probe" = 2000 ]; then
  echo "the stand-in connection server on 127.0.0.1:$port was reached (its log: $root/server.log)"
else
  echo "the stand-in connection server on 127.0.0.1:$port was not reached (result ${probe:-none})"
fi
if grep -q '^call echo 2000 echo$' "$root/standin.txt" 2>/dev/null; then
  echo "the comm process reached the gateway stand-in on 127.0.0.1:$gwport and its broker call was" \
    "answered ($(cat "$root/gateway.txt" 2>/dev/null | grep -c '^log ' || true) remote log batches arrived: $root/gateway.txt)"
else
  echo "the comm process did not reach the gateway stand-in on 127.0.0.1:$gwport" \
    "($(grep -E '^(gateway|call) ' "$root/standin.txt" 2>/dev/null | tr '\n' ' ' || true))"
fi
session="$(grep '^session ' "$root/standin.txt" 2>/dev/null || true)"
if [[ "$session" =~ ^session\ 2000\ 2000\ ([0-9]+)$ ]]; then
  echo "the stand-in plug-in joined the multicast session stand-in on 127.0.0.1:$mcport through the comm" \
    "process as participant ${BASH_REMATCH[1]} ($(grep -E '^(connection|left) ' "$root/standin.txt" | paste -sd, -);" \
    "its log: $root/mcast.log)"
else
  echo "the stand-in plug-in did not join the multicast session stand-in on 127.0.0.1:$mcport" \
    "(${session:-no session line}; its log: $root/mcast.log)"
fi
# The lines that tell the story: processes made and ended, the detection of the route to the
# server, warnings and errors, without the time stamps.
grep -E ' [WE]: |Creating process|quitting|Started (FULL )?CDA|Verified: |Connected to address' "$log" |
  sed -E 's/^[0-9-]+ [0-9:]+ [A-Z]+ //; s/ "StartID=[^"]*"//' | cut -c1-150 | tail -n 16 || true
exit "$code"
