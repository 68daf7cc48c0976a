# The unattended road of scripts/demo.sh, sourced by it when TVQ_DEMO_UNATTENDED names an access
# code (scripts/demo_unattended.sh sets it): unattended support is set up before the product
# starts, the comm process is started as the service starts it, nobody is at the customer's
# desktop, the stand-in presence service asks the customer's computer for a session, and the expert
# proves the access code, not the session's secret. Each step of this road is printed with its time.

access_code="$TVQ_DEMO_UNATTENDED"
# The expert the setup entitled and the presence request names.
unattended_expert_key=77
# The expert proves the access code to the customer's stored verifier; the customer makes the
# session's keys and shares its screen at once (nobody is asked, so nothing is requested).
expert_credential=(--access-code "$access_code")
unattended_failures=()

unattended_step() {
  echo "unattended $(date -u +%H:%M:%S.%3N) $*"
}

# The expert's steps of the attended road, less the request to share the screen.
unattended_steps() {
  local steps="$1"
  steps="${steps//request-sharing 10,/}"
  echo "${steps//request-sharing,/}"
}

# Unattended support set up as a finished setup leaves it (servers/unattended): the access code's
# salt and SRP verifier, the machine's credentials and the entitled expert. Root writes the machine's
# settings, as the service's setup does; when the customer's programs run as nobody (a root run),
# the machine's data-protection key of this system root becomes theirs, so that they can read what
# it sealed.
unattended_store() {
  local build_abs
  build_abs="$(cd "$build" && pwd)"
  if (cd "$root" && env "${environment[@]}" TVQ_SYSROOT="$root" "$build_abs/servers/unattended/tvq_unattended_store" \
        --access-code "$access_code" --expert-key "$unattended_expert_key") > "$root/unattended-setup.txt" 2>&1; then
    ((${#user[@]} == 0)) || chown -R 65534:65534 "$root/var/lib/tvq/dataprotection"
    unattended_step "set up: $(cat "$root/unattended-setup.txt")"
  else
    unattended_step "FAILED to set up unattended support: $(cat "$root/unattended-setup.txt")"
    unattended_failures+=("the setup")
  fi
}

# Once the launcher has authenticated the host and bound to presence (the broker's bind), the
# stand-in presence service asks it for an unattended session of the entitled expert.
unattended_request() {
  (
    for _ in $(seq 600); do grep -q '^broker bind ' "$root/gateway.txt" 2>/dev/null && break; sleep 0.1; done
    if ! grep -q '^broker bind ' "$root/gateway.txt" 2>/dev/null; then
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
  (
    for _ in $(seq 1200); do [ -s "$root/expert.pid" ] && ! kill -0 "$(cat "$root/expert.pid")" 2>/dev/null && break; sleep 0.1; done
    for _ in $(seq 200); do
      grep -q 'MSession::leave successfully left the session' "$root"/tmp/commagent*.log 2>/dev/null && break
      sleep 0.1
    done
    sleep 1
    unattended_step "the session is over: the service stops the product"
    echo service-stop > "$root/unattended-stop.txt"
    kill -TERM "$comm_pid" 2>/dev/null || true
  ) &
  pids+=($!)
}

# What the unattended road showed, in a user's words; a step that did not go through is named in
# unattended_failures.
unattended_summary() {
  local log="$1" calls
  echo "the unattended road: nobody was at the customer's desktop; the expert's steps with their times:"
  sed 's/^/  /' "$root/expert.txt" 2>/dev/null || true
  calls="$(grep -o '^broker [A-Za-z]*' "$root/gateway.txt" 2>/dev/null | cut -d' ' -f2 | paste -sd' ' - || true)"
  grep -q '^broker authenticateHost ' "$root/gateway.txt" 2>/dev/null ||
    unattended_failures+=("the host authentication with the stored machine credentials")
  grep -q '^broker bind ' "$root/gateway.txt" 2>/dev/null || unattended_failures+=("the presence binding")
  if grep -q '^pushed requestUnattendedSupport to [1-9]' "$root/gateway.txt" 2>/dev/null; then
    echo "the stand-in presence service asked the customer's computer for a session of expert $unattended_expert_key" \
      "($(grep -o '^pushed answer [0-9]*' "$root/gateway.txt" | head -n 1 | sed 's/pushed answer/answered/' || echo 'no answer'))"
  else
    unattended_failures+=("the presence request")
  fi
  if grep -q '^broker acceptConnection ' "$root/gateway.txt" 2>/dev/null &&
     grep -q '^broker joinMeeting ' "$root/gateway.txt" 2>/dev/null; then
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
  [ -s "$root/unattended-stop.txt" ] && echo "after the session the service stopped the product (SIGTERM), which stayed for the next request"
  if ((${#unattended_failures[@]})); then
    echo "the unattended road FAILED at: ${unattended_failures[*]}" >&2
    return 1
  fi
  echo "in short: unattended support was set up with an access code; later, with nobody at the computer, the expert" \
    "connected, proved the code, saw the screen and moved the pointer, and no one had to click anything"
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
