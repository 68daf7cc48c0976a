# The unattended road's setup, sourced by scripts/demo_unattended_parts.sh: the customer sets
# unattended support up as a user does, through the product. The service runs the product (the
# service account, RunningAsService=YES) while the customer is logged on at the console, so the
# launcher's UI runs on the customer's desktop and its icon sits in the panel's notification area
# (a stand-in panel on the demo's own bus: scripts/demo_tray_host.py). The customer right-clicks the
# icon (the panel's ContextMenu call), chooses "Set up unattended support" in the launcher's menu,
# signs in with the expert's account in the login dialog, allows the expert in the install request
# without handing over a Windows account, and registers the computer with the access code typed
# twice; the launcher's setup talks to the stand-in broker (the expert's login, the companies, the
# setup), stores what it answered and the access code's salt and SRP verifier, and, the host being
# authenticated by the setup's answer, binds to presence. Then the service stops the product, and
# the road goes on with what the product stored. Each step is printed with its time; a step that does not go through is named in
# unattended_failures.

# The expert's account at the stand-in broker (its SRP login).
setup_expert_email="expert@example.org" setup_expert_password="stand-in-password"

setup_step() {
  unattended_step "setup: $*"
  echo "$(date -u +%H:%M:%S.%3N) $*" >> "$root/setup.txt"
}

# The viewable top-level window of `size` (WxH, a pattern) on the customer's screen, within `tries`
# tenths of a second (50 by default).
setup_window() {
  local size="$1" tries="${2:-50}" window
  for _ in $(seq "$tries"); do
    for window in $(DISPLAY="$display" xwininfo -root -children 2>/dev/null |
                      grep -o "0x[0-9a-f]* (has no name): ()  $size+[0-9]*+[0-9]*" | cut -d" " -f1 || true); do
      DISPLAY="$display" xwininfo -id "$window" 2>/dev/null | grep -q 'IsViewable' && echo "$window" && return 0
    done
    sleep 0.1
  done
  return 1
}

# Once `window` is no longer shown, within `tries` tenths of a second (50 by default).
setup_gone() {
  local window="$1" tries="${2:-50}"
  for _ in $(seq "$tries"); do
    DISPLAY="$display" xwininfo -id "$window" 2>/dev/null | grep -q 'IsViewable' || return 0
    sleep 0.1
  done
  return 1
}

# The viewable top-level windows on the customer's screen, sorted.
setup_viewable() {
  local window
  for window in $(DISPLAY="$display" xwininfo -root -children 2>/dev/null | grep -o '^ *0x[0-9a-f]*' || true); do
    DISPLAY="$display" xwininfo -id "$window" 2>/dev/null | grep -q 'IsViewable' && echo "$window"
  done | sort
}

# A click at x,y in `window`, then the text typed (when given), as the customer's hand does it.
setup_click() {
  local window="$1" x="$2" y="$3" text="${4:-}"
  DISPLAY="$display" xdotool mousemove --window "$window" "$x" "$y" click 1 >> "$root/setup-xdotool.txt" 2>&1 || return 1
  sleep 0.3
  [ -z "$text" ] || DISPLAY="$display" xdotool type --delay 30 "$text" >> "$root/setup-xdotool.txt" 2>&1
}

# The customer's screen as it stood (for the one who reads what went wrong): setup-NAME.xwd.
setup_snapshot() {
  cp "$root/Xvfb_screen0" "$root/setup-$1.xwd" 2>/dev/null || true
}

# A click at the dialog's own point x,y (its template's), then the text typed: a dialog of the
# launcher UI on X11 is its template's size with the toolkit's frame around it (a pixel each side,
# the caption bar of 27 above), so that point is x+1,y+27 in its window.
setup_click_in() {
  setup_click "$1" "$(($2 + 1))" "$(($3 + 27))" "${4:-}"
}

# What the customer does, from the icon to the registered computer; answers 1 at the first step
# that does not go through (named in setup.txt).
setup_by_the_customer() {
  local item window menu ui_uid
  for _ in $(seq 300); do [ -s "$root/tray-items.txt" ] && break; sleep 0.1; done
  item="$(head -n 1 "$root/tray-items.txt" 2>/dev/null || true)"
  if [ -z "$item" ]; then
    setup_step "FAILED: the launcher's icon did not come to the panel within 30 s"
    return 1
  fi
  setup_step "the launcher's icon is in the notification area (the panel's item $item)"
  # The launcher's UI runs as the customer logged on at the console, not as the service.
  ui_uid="$(ps -o uid= -p "$(pgrep -f -n "^$root/bin/tvq_user_customer.program" || echo 0)" 2>/dev/null | tr -d ' ' || true)"
  if [ "$ui_uid" != "$console_uid" ]; then
    setup_step "FAILED: the launcher's UI runs as uid ${ui_uid:-none}, not as the customer at the console (uid $console_uid)"
    return 1
  fi
  setup_step "the launcher's UI runs as the customer at the console ($(id -nu "$console_uid" 2>/dev/null || echo "uid $console_uid"))"
  # The item's menu offers the setup once the launcher UI knows the launcher is online and runs as
  # the service (its commands 32 and 34, which its log shows).
  for _ in $(seq 300); do
    grep -q 'eSetRunningAsService: true' "$root"/tmp/commagent*.log 2>/dev/null && break
    sleep 0.1
  done
  sleep 0.5
  # A right click on the icon in the panel at the screen's bottom right: the panel calls the item's
  # ContextMenu there, and the launcher opens its menu, a window that was not there before.
  local shown_before
  shown_before="$(setup_viewable)"
  DISPLAY="$display" xdotool mousemove 1000 760 >> "$root/setup-xdotool.txt" 2>&1
  busctl --address="unix:path=$root/run/dbus/system_bus_socket" call "$item" /StatusNotifierItem \
    org.kde.StatusNotifierItem ContextMenu ii 1000 760 >> "$root/setup-xdotool.txt" 2>&1 || true
  for _ in $(seq 50); do
    menu="$(comm -13 <(echo "$shown_before") <(setup_viewable) | head -n 1)"
    [ -n "$menu" ] && break
    sleep 0.1
  done
  if [ -z "$menu" ]; then
    setup_step "FAILED: the launcher's menu did not open on the right click"
    return 1
  fi
  sleep 0.3
  setup_snapshot menu
  # "Set up unattended support..." is the first item under the menu's banner.
  setup_step "the customer right-clicked the icon: the launcher's menu opened; the customer chooses \"Set up unattended support...\""
  setup_click "$menu" 60 44 || return 1
  # The login dialog (340 by 220 inside its frame): the e-mail and the password, then "Sign in".
  if ! window="$(setup_window 342x248)"; then
    setup_step "FAILED: no login dialog showed"
    return 1
  fi
  sleep 0.5
  setup_snapshot login
  setup_step "the login dialog asks for the expert's account: the customer types $setup_expert_email and its password and signs in"
  setup_click_in "$window" 230 74 "$setup_expert_email" && setup_click_in "$window" 230 108 \
    "$setup_expert_password" && setup_click_in "$window" 185 193 || return 1
  # The expert's install request (380 by 250 inside its frame): the customer clears "Use my Windows
  # account" (the expert gets no account of the customer's) and allows it.
  local approval
  if ! approval="$(setup_window 382x278 150)"; then
    setup_step "FAILED: the expert's install request did not show after the login"
    return 1
  fi
  sleep 0.5
  setup_snapshot approval
  setup_step "the expert asks to install unattended support: the customer clears \"Use my Windows account\" and allows it"
  setup_click_in "$approval" 20 85 && setup_click_in "$approval" 225 223 || return 1
  setup_gone "$approval" || { setup_step "FAILED: the install request stayed open"; return 1; }
  # The registration (380 by 250 inside its frame): the computer's name as proposed, the access
  # code typed twice, then "Set up".
  if ! window="$(setup_window 382x278 100)"; then
    setup_step "FAILED: the registration dialog did not show after the install request"
    return 1
  fi
  sleep 0.5
  setup_snapshot register
  setup_step "the registration dialog proposes the computer's name; the customer types the access code twice and sets up"
  setup_click_in "$window" 265 126 "$access_code" && setup_click_in "$window" 265 160 "$access_code" &&
    setup_click_in "$window" 225 223 || return 1
  if ! setup_gone "$window" 150; then
    setup_snapshot register-open
    setup_step "FAILED: the registration dialog stayed open (the screen: $root/setup-register-open.xwd)"
    return 1
  fi
  setup_step "the registration dialog closed: the launcher reported the setup done"
}

unattended_setup() {
  local bus="$root/run/dbus/system_bus_socket" host setup_comm before why over="" dbus_mounted="" setup_env=() console_uid
  rm -f "$root/setup.txt" "$root/setup-xdotool.txt" "$root/tray-items.txt" "$root"/setup-*.xwd
  before="$( { wc -l < "$root/gateway.txt"; } 2>/dev/null || echo 0)"
  # The customer logged on at the console (on top of what the road has there, taken away after): in a
  # root run the user the customer's programs run as (nobody), or TVQ_DEMO_CONSOLE_UID; run by an
  # ordinary user, the user namespace's root, which is that user.
  console_uid="${TVQ_DEMO_CONSOLE_UID:-$(( ${#user[@]} ? 65534 : 0 ))}"
  [ ! -d /run/dbus ] || dbus_mounted=yes
  if ! why="$(demo_console "$display" "$console_uid")"; then
    setup_step "FAILED: no console session for the customer to log on to ($why)"
    unattended_failures+=("the setup (no console session)")
    return 0
  fi
  # The panel's notification area on the customer's session bus (the demo's own bus).
  python3 scripts/demo_tray_host.py "unix:path=$bus" "$root/tray-items.txt" > "$root/tray-host.log" 2>&1 &
  host=$!
  pids+=("$host")
  for _ in $(seq 100); do grep -q '^the watcher owns' "$root/tray-host.log" 2>/dev/null && break; sleep 0.1; done
  cp "$root/bin/tvq_user_customer" "$root/tvq_user_customer.road"
  printf '#!/bin/sh\nDISPLAY=%s DBUS_SESSION_BUS_ADDRESS=unix:path=%s exec "$(dirname "$0")/tvq_user_customer.program" "$@"\n' \
    "$display" "$bus" > "$root/bin/tvq_user_customer"
  # The machine's temporary folder, open to every user as /tmp is.
  mkdir -p "$root/tmp"
  chmod 1777 "$root/tmp"
  # The service account's product: not the customer's session.
  for entry in "${environment[@]}"; do [ "$entry" = XDG_SESSION_ID=7 ] || setup_env+=("$entry"); done
  setup_step "the service starts the product (the service account, RunningAsService=YES); the customer is logged on at the console"
  (cd "$root" && exec env "${setup_env[@]}" TVQ_SYSROOT="$root" "$root/bin/tvq_comm_customer" "$parameters") &
  setup_comm=$!
  comm=$setup_comm
  if setup_by_the_customer; then
    setup_snapshot finished
    for _ in $(seq 300); do
      tail -n +"$((before + 1))" "$root/gateway.txt" 2>/dev/null | grep -q '^broker bind ' && over=yes && break
      sleep 0.1
    done
    [ -n "$over" ] || setup_step "FAILED: the launcher did not bind to presence after the setup"
  fi
  [ -n "$over" ] || unattended_failures+=("the setup (its steps: $root/setup.txt)")
  setup_step "the service stops the product (SIGTERM)"
  kill -TERM "$setup_comm" 2>/dev/null || true
  for _ in $(seq 100); do kill -0 "$setup_comm" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$setup_comm" 2>/dev/null || true
  wait "$setup_comm" 2>/dev/null || true
  comm=""
  kill "$host" 2>/dev/null || true
  mv "$root/tvq_user_customer.road" "$root/bin/tvq_user_customer"
  umount /run/systemd
  [ -z "$dbus_mounted" ] || umount /run/dbus
  # The setup's logs beside the road's, so that the road's own are the newest and the oldest there;
  # the service account's temporary and run-time folders go with its stop, as on a restart.
  mkdir -p "$root/setup-logs"
  mv "$root"/tmp/*.log "$root/setup-logs/" 2>/dev/null || true
  rm -rf "$root/tmp" "$root/run/tvq"
  tail -n +"$((before + 1))" "$root/gateway.txt" 2>/dev/null | grep -o '^broker [A-Za-z]*' | cut -d' ' -f2 |
    paste -sd' ' - > "$root/setup-calls.txt" || true
  { wc -l < "$root/gateway.txt"; } 2>/dev/null > "$root/setup-over.lines" || echo 0 > "$root/setup-over.lines"
  setup_step "the broker calls of the setup, in order: $(cat "$root/setup-calls.txt") (the product's logs: $root/setup-logs)"
}

# What the setup showed, in a user's words (the road's summary begins with it); the road's own
# broker calls, those after the setup's, go to gateway-road.txt for the rest of the summary.
unattended_setup_summary() {
  tail -n +"$(($(cat "$root/setup-over.lines" 2>/dev/null || echo 0) + 1))" "$root/gateway.txt" > "$root/gateway-road.txt" 2>/dev/null || true
  echo "unattended support was set up by the customer through the product, as a user does: with the customer logged on" \
    "at the console, a right click on the launcher's icon in the notification area (a stand-in panel on the demo's own" \
    "bus), \"Set up unattended support...\" in the launcher's menu, the expert's account in the login dialog, the" \
    "expert's install request allowed without a Windows account, and the computer registered with the access code" \
    "typed twice (each step with its time: $root/setup.txt; the dialogs as shown: $root/setup-*.xwd)"
  echo "the launcher called the stand-in broker ($(cat "$root/setup-calls.txt" 2>/dev/null)); its setup stored what the" \
    "setup answered and the access code's salt and SRP verifier, and bound to presence; the service then stopped it," \
    "and what follows ran on what the product stored (the setup's logs: $root/setup-logs)"
}
