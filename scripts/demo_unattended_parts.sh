# The unattended road of scripts/demo.sh, sourced by it when TVQ_DEMO_UNATTENDED names an access
# code (scripts/demo_unattended.sh sets it): the customer first sets unattended support up through
# the product (scripts/demo_unattended_setup.sh), then the comm process is started as the service
# starts it, nobody is at the customer's desktop, the stand-in presence service asks the customer's
# computer for a session, and the expert proves the access code, not the session's secret. Each
# step of this road is printed with its time.

access_code="$TVQ_DEMO_UNATTENDED"
# The expert the setup entitled and the presence request names.
unattended_expert_key=77
# The expert proves the access code to the customer's stored verifier; the customer makes the
# session's keys and shares its screen at once (nobody is asked, so nothing is requested).
expert_credential=(--access-code "$access_code")
unattended_failures=()
# TVQ_DEMO_REBOOT=1 (the second run of scripts/demo_unattended.sh): the expert reboots the customer's
# machine into safe mode and the session comes back after a simulated start. The product runs as
# the service account then (the demo's root), which the reboot needs and which starts the Host's
# process only into a console session; that run checks no screen (the first one does).
reboot="${TVQ_DEMO_REBOOT:-}"
# The customer logs on at the console for the setup, and the reboot run's machine has a console
# session: a mount namespace of the demo's own, where the session records logind keeps
# (/run/systemd) are the demo's, on a memory file system.
unattended_namespaces=(--mount)
source scripts/demo_unattended_setup.sh
unattended_no_screen=""
[ -z "$reboot" ] || unattended_no_screen="the first run shared the screen; this one shows the reboot and the rejoin"
# The stand-in broker's meeting: the one the service passes to the launcher it starts after the
# reboot (on a real machine the service keeps the meeting the launcher named before it).
unattended_meeting=123456789

unattended_step() {
  echo "unattended $(date -u +%H:%M:%S.%3N) $*"
}

# The expert's steps of the attended road, less the request to share the screen.
unattended_steps() {
  local steps="$1"
  if [ -n "$reboot" ]; then
    # After the reboot the customer proves the secret it published before it to the expert, which
    # holds the session's keys.
    local before="join,customer,initiator,authenticate 30,introduce,customer-info,reboot-safe 30"
    echo "$before,customer-again 120,serve-rejoin 60,customer-info,leave"

    return
  fi
  steps="${steps//request-sharing 10,/}"
  steps="${steps//request-sharing,/}"
  # Nobody is at the customer's side to chat, to send a file or to allow a diagnostics report: the
  # expert's screen, keys and pointer, then it leaves.
  case "$steps" in *",wait 1,chat "*) steps="${steps%%,wait 1,chat *},leave" ;; esac
  echo "$steps"
}

# The product's service installed as the installer leaves it (manual start), logind as a stand-in
# on the demo's own bus, and then unattended support set up by the customer through the product
# itself (unattended_setup). What the setup stored is the product's own: the access code's salt and
# SRP verifier, the machine's credentials and the entitled expert. When the customer's programs run
# as nobody (a root run), the machine's data-protection key of this system root becomes theirs
# afterwards, so that they can read what the service sealed.
unattended_store() {
  local build_abs
  build_abs="$(cd "$build" && pwd)"
  cp "$build_abs/apps/tvq_service" "$root/bin/"
  [ -z "$reboot" ] || unattended_machine
  unattended_logind "$build_abs"
  if (cd "$root" && env "${environment[@]}" TVQ_SYSROOT="$root" "$build_abs/servers/unattended/tvq_service_install" \
        --service "$root/bin/tvq_service") > "$root/service-install.txt" 2>&1; then
    unattended_step "$(cat "$root/service-install.txt")"
  else
    unattended_step "FAILED to install the service: $(cat "$root/service-install.txt")"
    unattended_failures+=("the service's installation")
  fi
  unattended_setup
  if ((${#unattended_failures[@]})); then
    echo "the unattended road FAILED at: ${unattended_failures[*]} (the product is not started on a setup that did not go through)" >&2
    exit 1
  fi
  ((${#user[@]} == 0)) || chown -R 65534:65534 "$root/var/lib/tvq/dataprotection" 2>/dev/null || true
  : > "$root/setup-over"
}

# logind as a stand-in on a bus of the demo's own, which the product is given as the system bus:
# the launcher holds its keep-awake inhibitor there, locks the customer's session there and, in the
# reboot run, asks it to reboot. Without the private bus the demo stops here: nothing may reach the
# machine's own logind. Run as root, the customer's programs (nobody) are started in session 7,
# which the stand-in knows, as a logged-on user's programs are.
unattended_logind() {
  local build_abs="$1" bus="$root/run/dbus/system_bus_socket"
  mkdir -p "$root/run/dbus"
  # Run as nobody, the customer's programs keep their own run folders there, as in the rest of the root.
  ((${#user[@]} == 0)) || chmod 1777 "$root/run"
  printf '<busconfig><type>session</type><listen>unix:path=%s</listen><auth>EXTERNAL</auth><policy context="default">%s</policy></busconfig>\n' \
    "$bus" '<allow user="*"/><allow send_destination="*"/><allow own="*"/><allow receive_sender="*"/>' > "$root/run/dbus/bus.conf"
  rm -f "$bus" "$root/logind.ready" "$root/logind.txt"
  dbus-daemon --config-file="$root/run/dbus/bus.conf" --nofork --nopidfile 2> "$root/dbus.log" &
  pids+=($!)
  for _ in $(seq 100); do busctl --address="unix:path=$bus" list > /dev/null 2>&1 && break; sleep 0.1; done
  "$build_abs/src/pal/tvq_pal_logind_standin" --bus "unix:path=$bus" --record "$root/logind.txt" \
    --ready-file "$root/logind.ready" 2> "$root/logind.log" &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$root/logind.ready" ] && break; sleep 0.1; done
  if [ ! -s "$root/logind.ready" ]; then
    unattended_step "FAILED: the stand-in logind is not on the demo's own bus ($(cat "$root/dbus.log" "$root/logind.log" 2>/dev/null | head -n 2)):" \
      "the product is not run without it"
    exit 1
  fi
  environment+=("DBUS_SYSTEM_BUS_ADDRESS=unix:path=$bus")
  ((${#user[@]} == 0)) || environment+=("XDG_SESSION_ID=7")
}

# The reboot run's machine: the product runs as the service account; the boot loader's
# environment block, grub-reboot and grub-editenv (stand-ins that record their arguments) and the
# kernel command line are those of the system root.
unattended_machine() {
  user=()
  mkdir -p "$root/usr/sbin" "$root/boot/grub" "$root/proc"
  unattended_console
  printf '# GRUB Environment Block\nsaved_entry=0\n' > "$root/boot/grub/grubenv"
  cp "$root/boot/grub/grubenv" "$root/grubenv.before"
  echo "BOOT_IMAGE=/boot/vmlinuz-6.1.0-demo root=/dev/vda1 ro quiet" > "$root/proc/cmdline"
  # As the tools do: grub-reboot sets next_entry in the environment block, grub-editenv unsets it.
  printf '#!/bin/sh\necho "$*" >> "%s/grub-reboot.txt"\nfor a; do case "$a" in --boot-directory=*) dir="${a#*=}";; *) entry="$a";; esac; done\necho "next_entry=$entry" >> "$dir/grub/grubenv"\n' \
    "$root" > "$root/usr/sbin/grub-reboot"
  printf '#!/bin/sh\necho "$*" >> "%s/grub-editenv.txt"\nsed -i "/^next_entry=/d" "$1"\n' "$root" > "$root/usr/sbin/grub-editenv"
  chmod 755 "$root/usr/sbin/grub-reboot" "$root/usr/sbin/grub-editenv"
  unattended_step "the machine: the product runs as the service account; logind is a stand-in on the demo's own bus" \
    "($root/run/dbus/system_bus_socket); the boot loader's files, grub-reboot and the kernel command line are the system root's"
}

# The customer's console (scripts/demo_console.sh) with nobody logged on: the service starts the
# Host there and no customer UI. Without a mount namespace of the demo's own the run has no console
# session (the service then starts no Host).
unattended_console() {
  local why
  if ! why="$(demo_console "$display")"; then
    unattended_step "FAILED: no console session for the service to start the Host into ($why)"
    unattended_failures+=("the console session")
    return 0
  fi
  unattended_step "the customer's console: session 7 on seat 0, on display $display, with nobody logged on (logind's" \
    "records in the demo's own mount namespace, where the machine's own system bus is out of reach)"
}

# Once the launcher has authenticated the host and bound to presence (the broker's bind), the
# stand-in presence service asks it for an unattended session of the entitled expert.
unattended_request() {
  (
    # After the setup, whose launcher bound to presence too.
    for _ in $(seq 1200); do [ -e "$root/setup-over" ] && break; sleep 0.1; done
    local after
    after="$(cat "$root/setup-over.lines" 2>/dev/null || echo 0)"
    for _ in $(seq 600); do
      tail -n +"$((after + 1))" "$root/gateway.txt" 2>/dev/null | grep -q '^broker bind ' && break
      sleep 0.1
    done
    if ! tail -n +"$((after + 1))" "$root/gateway.txt" 2>/dev/null | grep -q '^broker bind '; then
      unattended_step "FAILED: the launcher did not bind to presence within 60 s"
      exit 0
    fi
    unattended_step "the launcher authenticated the host and bound to presence; the expert asks for a session"
    # The listener is registered just after the bind's answer.
    sleep 0.5
    echo "push PresenceDazeda.1 requestUnattendedSupport ExpertEmail=expert@example.org" \
      "ExpertKey=i64:$unattended_expert_key" >> "$root/gateway.control"
  ) &
  pids+=($!)
}

# An unattended launcher stays for the next request when the session ends: once the expert has
# left and the customer left the session, the service stops the comm process (SIGTERM).
unattended_stop_after_session() {
  local comm_pid="$1"
  if [ -n "$reboot" ]; then
    unattended_reboot_watch "$comm_pid"
  else
    unattended_stop_when_left "$comm_pid"
  fi
}

# The reboot run: once the launcher asked logind to reboot, the machine goes down as a reboot takes
# it down: the service's processes are stopped (SIGTERM). What the reboot left is kept for the
# summary.
unattended_reboot_watch() {
  local comm_pid="$1"
  (
    for _ in $(seq 900); do grep -q '^Reboot ' "$root/logind.txt" 2>/dev/null && break; sleep 0.1; done
    if ! grep -q '^Reboot ' "$root/logind.txt" 2>/dev/null; then
      unattended_step "FAILED: nobody asked logind to reboot within 90 s: the service stops the product"
      kill -TERM "$comm_pid" 2>/dev/null || true
      exit 0
    fi
    unattended_step "the launcher asked logind to reboot ($(grep -m 1 '^Reboot ' "$root/logind.txt")), which the stand-in recorded"
    unattended_registry_names PQT > "$root/rejoin.at-reboot"
    cp "$root/boot/grub/grubenv" "$root/grubenv.at-reboot"
    cp "$root/boot/grub/custom.cfg" "$root/custom.cfg.at-reboot" 2>/dev/null || true
    ls -ld "$root/var/lib/tvq/boot-backup" > "$root/boot-backup.at-reboot" 2>&1 || true
    # The session stays for the rejoin, so the product does not stop of itself: as a reboot does,
    # the machine stops the service (SIGTERM) and ends what is left a few seconds later.
    unattended_step "the machine goes down: the service's processes are stopped (SIGTERM, then SIGKILL after 3 s)"
    echo reboot > "$root/reboot-asked.txt"
    local family
    family="$(unattended_descendants "$comm_pid")"
    kill -TERM "$comm_pid" 2>/dev/null || true
    sleep 3
    # The processes it started first: the comm process then ends of itself.
    kill -KILL $family 2>/dev/null || true
    for _ in $(seq 30); do kill -0 "$comm_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$comm_pid" 2>/dev/null || true
  ) &
  pids+=($!)
}

# The processes below `pid` (the product's processes that the comm process started).
unattended_descendants() {
  local child
  for child in $(ps -o pid= --ppid "$1" 2>/dev/null); do
    echo "$child"
    unattended_descendants "$child"
  done
}

# The simulated start after the reboot (called once the product has stopped): GRUB boots the
# one-shot entry (its kernel line from the menu becomes /proc/cmdline, and GRUB clears next_entry
# as it takes it); the service's start runs the restore entry the launcher left, and starts the
# comm process for the rejoin. Sets comm and code as demo.sh's wait does.
unattended_boot() {
  [ -n "$reboot" ] && [ -s "$root/reboot-asked.txt" ] || return 0
  local entry restore
  entry="$(sed -n "s/^[[:space:]]*linux //p" "$root/boot/grub/custom.cfg" 2>/dev/null | head -n 1 | tr -d "'")"
  if [ -z "$entry" ] || ! grep -q '^next_entry=tvq-safe' "$root/boot/grub/grubenv"; then
    unattended_step "FAILED: no one-shot entry to boot (grubenv: $(paste -sd' ' "$root/boot/grub/grubenv"))"
    unattended_failures+=("the one-shot boot entry")
    return 0
  fi
  sed -i '/^next_entry=/d' "$root/boot/grub/grubenv"
  echo "BOOT_IMAGE=$entry" > "$root/proc/cmdline"
  unattended_step "the machine starts again, into the one-shot entry: $(cat "$root/proc/cmdline")"
  restore="$(unattended_restore_entry)"
  if [ -n "$restore" ]; then
    unattended_step "the service starts and finds the restore entry: $restore"
    local restored=0 same="NOT as before the reboot"
    (cd "$root" && env "${environment[@]}" TVQ_SYSROOT="$root" "$root/bin/tvq_system_customer" -restore_boot) \
      > "$root/restore.txt" 2>&1 || restored=$?
    cmp -s "$root/boot/grub/grubenv" "$root/grubenv.before" && same="again as before the reboot"
    unattended_step "the restore ended with $restored; the environment block is $same"
  else
    unattended_failures+=("the restore entry")
  fi
  unattended_step "the service starts the comm process for the rejoin (RestartReason=RebootReconnect, meeting $unattended_meeting)"
  (cd "$root" && exec "${user[@]}" env "${environment[@]}" TVQ_SYSROOT="$root" \
    "$root/bin/tvq_comm_customer" "$parameters&RestartReason=RebootReconnect&Action=Join&MeetingID=$unattended_meeting") &
  comm=$!
  unattended_stop_when_left "$comm"
  wait "$comm"
  code=$?
  comm=""
}

# The restore entry the launcher wrote for the service's next start, read from the system root's
# machine registry (the product's key): the command, or nothing.
unattended_restore_entry() {
  python3 - "$root/var/lib/tvq/registry/machine.db" <<'PY' 2>/dev/null || true
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
for name, data in db.execute("SELECT name, data FROM vals"):
    text = lambda b: (b.decode("utf-16-le", "replace") if isinstance(b, bytes) else str(b)).rstrip("\0")
    if text(name).endswith("_RestoreFromSafeMode"):
        print(text(data))
        break
PY
}

# The names of the values under the machine registry's keys named `key` (the rejoin record's
# values are sealed; their names are not).
unattended_registry_names() {
  python3 - "$root/var/lib/tvq/registry/machine.db" "$1" <<'PY' 2>/dev/null || true
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
key = sys.argv[2].encode("utf-16-le")
for (name,) in db.execute("SELECT v.name FROM vals v JOIN keys k ON v.key = k.id WHERE k.name = ?", (key,)):
    print(name.decode("utf-16-le", "replace"))
PY
}

# Once the expert has left and the newest comm process's log (the rejoined one after a reboot) says
# the customer left too, the service stops the product.
unattended_stop_when_left() {
  local comm_pid="$1"
  (
    for _ in $(seq 1800); do [ -s "$root/expert.pid" ] && ! kill -0 "$(cat "$root/expert.pid")" 2>/dev/null && break; sleep 0.1; done
    for _ in $(seq 200); do
      grep -q 'MSession::leave successfully left the session' "$(ls -t "$root"/tmp/commagent*.log | head -n 1)" 2>/dev/null && break
      sleep 0.1
    done
    sleep 1
    unattended_step "the session is over: the service stops the product"
    echo service-stop > "$root/unattended-stop.txt"
    kill -TERM "$comm_pid" 2>/dev/null || true
  ) &
  pids+=($!)
}

# The start type of the product's service in the system root's service database (2: automatic,
# 3: manual), or nothing.
unattended_service_start() {
  python3 - "$root/var/lib/tvq/registry/machine.db" <<'PY' 2>/dev/null || true
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
text = lambda b: b.decode("utf-16-le", "replace").rstrip("\0")
keys = {i: (parent, text(name)) for i, parent, name in db.execute("SELECT id, parent, name FROM keys")}
for key, value, data in db.execute("SELECT key, name, data FROM vals"):
    parent, name = keys.get(key, (0, ""))
    if text(value) == "Start" and name == "Tessaly Ondrel Customer" and keys.get(parent, (0, ""))[1] == "Services":
        print(int.from_bytes(data[:4], "little"))
PY
}

# What the launcher asked the stand-in logind: the keep-awake inhibitor it holds once the host is
# authenticated, and the lock of the customer's session when an unattended session starts where a
# customer UI runs.
unattended_logind_summary() {
  local inhibit
  inhibit="$(grep -m 1 '^Inhibit ' "$root/logind.txt" 2>/dev/null || true)"
  if [[ "$inhibit" == "Inhibit sleep:idle "* ]]; then
    echo "while unattended support was on, the launcher kept the machine awake with logind's sleep inhibitor" \
      "(the stand-in on the demo's own bus recorded \"$inhibit\")"
  else
    unattended_failures+=("the keep-awake inhibitor (logind was asked: $(paste -sd';' "$root/logind.txt" 2>/dev/null || echo nothing))")
  fi
  grep -q '^LockSession ' "$root/logind.txt" 2>/dev/null &&
    echo "as the unattended session began, the customer UI locked the customer's session (the stand-in recorded" \
      "\"$(grep -m 1 '^LockSession ' "$root/logind.txt")\")"
  return 0
}

# What the unattended road showed, in a user's words; a step that did not go through is named in
# unattended_failures.
unattended_summary() {
  local log="$1" calls
  if [ -n "$reboot" ]; then
    unattended_reboot_summary "$log"
    return
  fi
  unattended_setup_summary
  local road="$root/gateway-road.txt"
  echo "the unattended road: nobody was at the customer's desktop; the expert's steps with their times:"
  sed 's/^/  /' "$root/expert.txt" 2>/dev/null || true
  calls="$(grep -o '^broker [A-Za-z]*' "$road" 2>/dev/null | cut -d' ' -f2 | paste -sd' ' - || true)"
  grep -q '^broker authenticateHost ' "$road" 2>/dev/null ||
    unattended_failures+=("the host authentication with the stored machine credentials")
  grep -q '^broker bind ' "$road" 2>/dev/null || unattended_failures+=("the presence binding")
  if grep -q '^pushed requestUnattendedSupport to [1-9]' "$road" 2>/dev/null; then
    echo "the stand-in presence service asked the customer's computer for a session of expert $unattended_expert_key" \
      "($(grep -o '^pushed answer [0-9]*' "$road" | head -n 1 | sed 's/pushed answer/answered/' || echo 'no answer'))"
  else
    unattended_failures+=("the presence request")
  fi
  if grep -q '^broker acceptConnection ' "$road" 2>/dev/null &&
     grep -q '^broker joinMeeting ' "$road" 2>/dev/null; then
    echo "the launcher, started with the service's command line (RunningAsService=YES, no action), accepted the" \
      "request without asking anyone, polled for the session and joined it (broker calls in order: $calls)"
    ((${#user[@]} == 0)) || echo "(run as nobody, as the demo runs the customer's programs, the launcher is not the" \
      "LocalSystem account, so it does not count itself as the service: its record says RunningAsService 0)"
  else
    unattended_failures+=("the unattended join (broker calls: ${calls:-none})")
  fi
  if grep -q 'proved the access code' "$root/expert.txt" 2>/dev/null; then
    echo "the expert proved the access code to the verifier the setup stored (SRP with the code, not the session's secret)"
  else
    unattended_failures+=("the expert's authentication with the access code")
  fi
  if [ -s "$root/approval.txt" ]; then
    unattended_failures+=("no prompt: the customer UI asked $(grep -c '^clicked Yes' "$root/approval.txt") question(s)")
  else
    echo "no question was shown on the customer's desktop: the screen was shared without a prompt"
  fi
  unattended_logind_summary
  if ((${#user[@]} == 0)); then
    # The launcher is the service account: it sets the service, installed with a manual start, to start
    # automatically, so that the machine is reachable after a restart.
    if [ "$(unattended_service_start)" = 2 ]; then
      echo "the launcher, as the service, set the product's service (installed to start manually) to start automatically"
    else
      unattended_failures+=("the service's automatic start (start type: $(unattended_service_start))")
    fi
  fi
  [ -s "$root/unattended-stop.txt" ] && echo "after the session the service stopped the product (SIGTERM), which stayed for the next request"
  if ((${#unattended_failures[@]})); then
    echo "the unattended road FAILED at: ${unattended_failures[*]}" >&2
    return 1
  fi
  echo "in short: unattended support was set up with an access code; later, with nobody at the computer, the expert" \
    "connected, proved the code, saw the screen and moved the pointer, and no one had to click anything"
}

# What the reboot run showed, in a user's words. `log` is the rejoined comm process's log.
unattended_reboot_summary() {
  local log="$1" first joins
  first="$(ls -tr "$root"/tmp/commagent*.log 2>/dev/null | head -n 1)"
  unattended_setup_summary
  echo "the reboot road: the expert's steps with their times:"
  sed 's/^/  /' "$root/expert.txt" 2>/dev/null || true
  grep -q '|1|' "$root/expert.txt" 2>/dev/null && echo "the customer's record said RunningAsService 1: the launcher ran as the service"
  if grep -q '^Reboot ' "$root/logind.txt" 2>/dev/null; then
    echo "the expert asked for a reboot into safe mode; the launcher, as the service, asked logind to reboot the machine" \
      "(the stand-in on the demo's own bus recorded \"$(grep -m 1 '^Reboot ' "$root/logind.txt")\"; nothing rebooted)"
  else
    unattended_failures+=("the reboot request to logind")
  fi
  if grep -qx -- "--boot-directory=$root/boot tvq-safe" "$root/grub-reboot.txt" 2>/dev/null &&
     grep -q '^next_entry=tvq-safe' "$root/grubenv.at-reboot" 2>/dev/null &&
     grep -q "systemd.unit=tvq-safe.target" "$root/custom.cfg.at-reboot" 2>/dev/null; then
    echo "before the reboot the boot loader's one-shot entry was written: grub-reboot ran with" \
      "\"$(cat "$root/grub-reboot.txt")\", the environment block had next_entry=tvq-safe, and the menu's entry" \
      "boots this system with systemd.unit=tvq-safe.target (safe mode with networking and the service)"
  else
    unattended_failures+=("the one-shot boot entry")
  fi
  if grep -q '^drwx------ ' "$root/boot-backup.at-reboot" 2>/dev/null; then
    echo "the boot configuration was backed up first, in a folder only root may open ($(cut -d' ' -f1,3 "$root/boot-backup.at-reboot"))"
  else
    unattended_failures+=("the root-only backup")
  fi
  if grep -qx CustomerId "$root/rejoin.at-reboot" 2>/dev/null && grep -qx RejoinSecret "$root/rejoin.at-reboot" &&
     [ -z "$(unattended_registry_names PQT)" ] && ! grep -q 'loading the rejoin record failed' "$log"; then
    echo "the rejoin record was saved before the reboot ($(paste -sd' ' "$root/rejoin.at-reboot"), sealed) and read" \
      "and removed by the launcher started after it"
  else
    unattended_failures+=("the rejoin record")
  fi
  if cmp -s "$root/boot/grub/grubenv" "$root/grubenv.before" && [ ! -e "$root/var/lib/tvq/boot-backup" ] &&
     [ ! -e "$root/boot/grub/custom.cfg" ]; then
    echo "after the start into safe mode the service ran the restore entry the launcher had left: the environment" \
      "block is as before, the menu entry and the backup are gone"
  else
    unattended_failures+=("the restore of the boot configuration")
  fi
  joins="$(grep -c '^broker joinMeeting ' "$root/gateway-road.txt" 2>/dev/null || true)"
  if grep -q 'customer-again [0-9]*: ok' "$root/expert.txt" 2>/dev/null && ((joins >= 2)); then
    echo "the service started the product for the rejoin; the launcher joined the same session again" \
      "($(expert_said customer-again), as the expert saw it)"
  else
    unattended_failures+=("the rejoin (joins: ${joins:-0})")
  fi
  unattended_logind_summary
  [ -n "$first" ] && echo "the log before the reboot: $first"
  [ -s "$root/unattended-stop.txt" ] && echo "after the session the service stopped the product (SIGTERM)"
  if ((${#unattended_failures[@]})); then
    echo "the reboot road FAILED at: ${unattended_failures[*]}" >&2
    return 1
  fi
  echo "in short: with nobody at the computer, the expert restarted it into safe mode with networking; the product" \
    "came back by itself after the restart, joined the same session again, and put the computer's normal start back"
}

# The unattended road's own warnings and errors of a clean run, as explain() in demo.sh answers
# them ("<what>|<why>"); false for any other line.
unattended_explain() {
  case "$1" in
    "E: "*"handleUnattendedHostAuthenticatedEvent_() - writing Access failed (2006)"*)
      ((${#user[@]})) || return 1
      echo "E: \"... writing Access failed\" (2006)|the demo runs the customer's programs as nobody, who may read the" \
        "machine's settings the setup stored but not write them; the launcher writes the access setting back after" \
        "each host authentication, and as the service (root) it can" ;;
    "W: "*"getLastInputInfo() Unable to determine whether local user is present"*)
      echo "W: \"... Unable to determine whether local user is present\"|nobody is logged on at the customer's computer, so" \
        "no launcher UI runs that could tell the last input: the launcher takes the user as absent and asks no one" ;;
    "W: "*"Warning in getCustomerUserName"*"CustomerUserName"*)
      echo "W: \"Warning in getCustomerUserName\" (2008)|the setup stored no user's log-on credentials (that is the" \
        "optional password privacy), so the unattended session starts without the customer's user name" ;;
    *) return 1 ;;
  esac
}
