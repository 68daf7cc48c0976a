#!/usr/bin/env bash
# Builds the system and runs its main job: the comm process under a system root of its own
# (build/demo-root, or TVQ_SYSROOT when set), whose network layer reaches the loopback stand-in
# connection server (TLS and the JEDI ping, through the proxy in http_proxy when one is set), and
# whose initial plug-in, the launcher in the system process, connects through the comm process's
# RPC manager to the loopback gateway stand-in, checks the connection with the broker, joins the
# session of a support key (the stand-in broker's joinMeeting answers it with a session on the
# multicast stand-in; TVQ_DEMO_KEY sets the key), hands it to the session-control plug-in, which
# joins it. The expert stand-in (servers/expert) joins the same session, is named its initiator
# and has the customer prove the session's secret end to end (SRP); it asks for lossless sharing
# (compression mode 0) and for the customer's screen (an Xvfb display of the demo's own, which the
# Host's process captures), decodes it with the viewer's code and saves it as a PNG, which is
# compared pixel for pixel with the display in mode 0's 256 colours,
# moves the customer's pointer with its mouse (checked through the X server), types a line into
# the customer's xterm, chats with the customer, who answers in its session window, sends the
# customer a file and asks for one (each checked by its MD5 where it arrived), asks for a
# diagnostics report (checked with xmllint), and leaves; the stand-in then ends the session and the
# customer leaves. The demo then says
# how it ended, where its log is, which road it took to the server, what the processes did, what
# the expert saw, and which of the log's warnings and errors a clean run has.
# Arguments are extra "key=value" parameters for the comm process (for example LogLevel=terse);
# TVQ_DEMO_NETNS=none runs it without a network namespace.
#
# The connection detection's HTTP-proxy attempt asks the proxy for port 443, so the connection
# server listens on 127.0.0.1:443 in a network namespace of the demo's own (unshare; as an
# ordinary user with a user namespace and a mount namespace too, where the customer's console
# session is the demo's: scripts/demo_console.sh), or, where no namespace can be made, on 127.0.0.2:443
# when that can be bound, else on a free port (then only the direct road can be shown). With
# http_proxy set, the demo runs tinyproxy in front of the server and lets only the proxy's
# connections in, so the comm process has to take the proxy road.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/quiet_build.sh
build="${TVQ_BUILD_DIR:-build}"
# TVQ_DEMO_UNATTENDED=CODE takes the unattended road (scripts/demo_unattended.sh).
unattended="${TVQ_DEMO_UNATTENDED:-}"
expert_credential=(--session-secret stand-in-session-secret)
gateway_control=()
unattended_namespaces=()
source scripts/demo_console.sh
[ -z "$unattended" ] || source scripts/demo_unattended_parts.sh
netns_error="TVQ_DEMO_NETNS=none"
if [ "${TVQ_DEMO_NETNS:-}" != own ]; then
  # TVQ_DEMO_BUILT=1 (the test that runs the demo) takes the programs as they are built.
  [ "${TVQ_DEMO_BUILT:-}" = 1 ] || quiet_build "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -- \
    tvq_comm_customer tvq_system_customer tvq_host tvq_demo tvq_trust_root tvq_gateway_standin tvq_mcast_standin \
    tvq_expert_standin tvq_user_medium_customer
  if [ -z "${TVQ_DEMO_NETNS:-}" ]; then
    netns=(unshare --net)
    # An ordinary user's run has a mount namespace too, for the customer's console session.
    ((EUID == 0)) || netns=(unshare --map-root-user --net --mount)
    ((EUID != 0)) || netns+=("${unattended_namespaces[@]}")
    if netns_error="$("${netns[@]}" ip link set lo up 2>&1)"; then
      exec "${netns[@]}" env TVQ_DEMO_NETNS=own TVQ_DEMO_OUTER_EUID="$EUID" bash "$0" "$@"
    fi
  fi
fi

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
cp "$build/apps/tvq_system_customer" "$root/bin/"
cp "$build/apps/tvq_host" "$root/bin/tvq_host.program"
cp "$build/apps/tvq_user_customer" "$root/bin/tvq_user_customer.program"
# The user's medium process: the session's file transfer and diagnostics run in it.
cp "$build/apps/tvq_user_medium_customer" "$root/bin/"
# The customer UI's texts, dialogs, menus and pictures.
cp -r "$build/apps/res.strings" "$build/apps/res.dialogs" "$build/apps/res.menus" "$build/apps/res.bitmaps" "$root/bin/"
parameters="ResourceDll=res.strings"
# Remote logging at full, so that the comm process's log lines reach the gateway stand-in, unless
# the arguments name a level.
case " $* " in *" LogLevel="*) ;; *) parameters="$parameters&LogLevel=full" ;; esac
for pair in "$@"; do parameters="$parameters&$pair"; done

# Where the stand-in connection server listens: port 443, where the detection's attempts reach it.
if [ "${TVQ_DEMO_NETNS:-}" = own ]; then
  ip link set lo up
  host=127.0.0.1 port=443 where="in a network namespace of the demo's own"
elif python3 -c 'import socket; socket.socket().bind(("127.0.0.2", 443))' 2>/dev/null; then
  host=127.0.0.2 port=443 where="on a loopback address of its own (no network namespace: ${netns_error##*: })"
else
  host=127.0.0.1 port=0 where="on a free port, as neither a network namespace (${netns_error##*: }) nor port 443 could be had"
fi
# With http_proxy set, tinyproxy stands in front of the server and sends its connections from
# 127.0.0.3, the only address the server lets in: the direct road is shut, as behind a firewall
# that lets only the proxy out. The comm process is given that proxy in place of the caller's.
proxy=""
pids=()
comm=""
# An interrupted run stops the comm process (in order, as SIGTERM does) and everything it started.
trap 'kill "${pids[@]}" $comm $(cat "$root/expert.pid" 2>/dev/null) 2>/dev/null || true' EXIT
if [ -n "${http_proxy:-}" ] && ((port == 443)) && ! command -v tinyproxy > /dev/null; then
  echo "http_proxy is set, but tinyproxy is not installed (bash scripts/setup.sh installs it): no proxy this run" >&2
elif [ -n "${http_proxy:-}" ] && ((port == 443)); then
  proxyport="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
  printf 'Port %s\nListen 127.0.0.1\nBind 127.0.0.3\nTimeout 60\nMaxClients 16\nAllow 127.0.0.1\nLogLevel Connect\nConnectPort 443\n' \
    "$proxyport" > "$root/tinyproxy.conf"
  # tinyproxy -d stays in front; its log is its standard error.
  tinyproxy -d -c "$root/tinyproxy.conf" > "$root/tinyproxy.log" 2>&1 &
  proxy=$!
  pids+=("$proxy")
  for _ in $(seq 100); do grep -q 'Accepting connections' "$root/tinyproxy.log" && break; sleep 0.1; done
fi

# The stand-in connection server, with a test root the system trusts.
pki="$(cd "$build" && pwd)/demo-pki"
bash servers/make_test_pki.sh "$pki" > /dev/null
TVQ_SYSROOT="$root" "$build/servers/tvq_trust_root" "$pki/ca.pem"
rm -f "$root/server.port"
python3 servers/connection_server.py --host "$host" --port "$port" --cert "$pki/server.pem" --key "$pki/server.key" \
  --ready-file "$root/server.port" --log "$root/server.log" ${proxy:+--only-from 127.0.0.3} > /dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$root/server.port" ] && break; sleep 0.1; done
port="$(cat "$root/server.port")"

# The multicast session stand-in on a free loopback port, with the same test identity, taking the
# comm process's connections as they come (TLS, the JEDI ping, the io stack's TLS). It serves the
# session that the stand-in broker's joinMeeting answers with (4242), and takes orders from its
# control file.
rm -f "$root/mcast.port" "$root/mcast.control"
touch "$root/mcast.control"
"$build/servers/mcast/tvq_mcast_standin" --port 0 --server-id 1 --session 4242 --secret demo --front wire \
  --cert "$pki/server.pem" --key "$pki/server.key" --ready-file "$root/mcast.port" \
  --control "$root/mcast.control" --plain-port 0 --plain-ready-file "$root/mcast.plain" 2> "$root/mcast.log" &
pids+=($!)
for _ in $(seq 100); do [ -s "$root/mcast.port" ] && break; sleep 0.1; done
mcport="$(cat "$root/mcast.port")"
# The customer's desktop: a display of its own (Xvfb, its root window's default weave as the
# picture, 1024 by 768, where the window that offers the expert's files fits), which the Host plug-in's process captures.
rm -f "$root/xvfb.display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -ac -r -retro -nocursor -fbdir "$root" 3> "$root/xvfb.display" 2> "$root/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do [ -s "$root/xvfb.display" ] && break; sleep 0.1; done
display=":$(cat "$root/xvfb.display")"
# An ordinary user's run is root of a user namespace of its own, where that user is the only one
# mapped: the customer's programs run as its root there (root's programs run as nobody), and the
# xterm, which as root would hand its terminal to a group the namespace does not have, runs as the
# user in a namespace within it.
customer_uid=65534 xterm_as=() in_userns=""
if ((EUID == 0 && ${TVQ_DEMO_OUTER_EUID:-0} != 0)); then
  in_userns=yes customer_uid=0
  xterm_as=(unshare --user --map-user="$TVQ_DEMO_OUTER_EUID" --map-group="$TVQ_DEMO_OUTER_EUID")
fi
# An xterm on the customer's desktop, at its top left, whose shell keeps what is typed into it in
# typed.txt: the expert types a line there.
rm -f "$root/typed.txt"
no_xterm=""
if ! command -v xterm > /dev/null; then
  no_xterm="xterm is not installed (bash scripts/setup.sh installs it): the customer's desktop has no xterm to type into"
else
  DISPLAY="$display" "${xterm_as[@]}" xterm -geometry 40x5+20+20 -fn fixed -e sh -c 'echo "the customer'"'"'s xterm"; exec cat > "$1"' xterm "$root/typed.txt" \
    2> "$root/xterm.log" &
  pids+=($!)
  for _ in $(seq 100); do [ -e "$root/typed.txt" ] && break; sleep 0.1; done
fi
# The Host's and the customer UI's processes run on the customer's desktop, as they are started into the user's session on a
# real machine; the comm and system processes run outside any desktop, as the service's do.
for program in tvq_host tvq_user_customer; do
  printf '#!/bin/sh\nDISPLAY=%s exec "$(dirname "$0")/%s.program" "$@"\n' "$display" "$program" > "$root/bin/$program"
  chmod +x "$root/bin/$program"
done
# The expert: once the customer has joined, the expert stand-in joins the session on the stand-in's
# plain listener as its organiser, is named its initiator, has the customer prove the session's
# secret (the broker's) by SRP, asks for the customer's screen, saves what it decoded as a PNG and
# leaves; then the stand-in ends the session, as the service does when the expert leaves.
png="$root/expert-screen.png"
# It then clicks into the customer's xterm and types a line there, moves the pointer, captures the
# screen once more (the PNG the demo compares), sends a chat line, waits for the customer's answer,
# saves its view of the chat; then the files and the report below, and it leaves.
chatpng="$root/expert-chat.png" typed="hello from the expert" said="Hello from the expert"
rm -f "$root/expert.pid" "$png" "$chatpng" "$root/screen-check.txt" "$root/screen-at-capture.xwd" "$root/chat.txt"
# The expert asks for lossless sharing first (compression mode 0), so that its PNG can equal the
# screen pixel for pixel.
steps="join,customer,initiator,authenticate 30,introduce,customer-info,lossless,request-sharing 10,wait 3,screen $png"
[ -n "$no_xterm" ] || steps="$steps,click 80 50,type $typed"
steps="$steps,pointer 200 150,wait 2,screen $png,wait 1,chat $said,chat-reply 30,wait 1"
steps="$steps,screen $chatpng"
# Then files both ways and a diagnostics report (after the screen's last picture, as the file
# windows' shades are coded lossily): the customer closes the chat and sends the file the expert
# asks for; the expert offers a file, which the customer saves in its documents folder; the expert
# asks for a diagnostics report. Each received file is checked against the sent one below.
files_out="$root/expert-files/out" files_in="$root/expert-files/in" report="$root/diagnostics.xml"
rm -rf "$root/expert-files" "$report"
mkdir -p "$files_out"
head -c 200000 /dev/urandom > "$files_out/for-the-customer.bin"
# The customer's documents folder, where the customer UI saves what it is sent by default, and
# the file the customer sends from it.
customer_documents="$root/home/$customer_uid/Documents"
mkdir -p "$customer_documents"
seq 1 5000 | sed 's/^/a line of the customer'"'"'s file, number /' > "$customer_documents/from-the-customer.txt"
steps="$steps,wait 2,request-file from-the-customer.txt $files_in,send-file $files_out/for-the-customer.bin,diagnostics $report"
steps="$steps,leave"
# There the comm process is the system account, which starts the Host's and the customer UI's
# processes only into the console session that logind records: the demo's, with the namespace's
# root logged on, or with nobody on the unattended road (whose reboot run makes its own).
no_screen=""
if [ -n "$in_userns" ] && [ -z "${TVQ_DEMO_REBOOT:-}" ]; then
  console_user=0
  [ -z "$unattended" ] || console_user=""
  if ! console_error="$(demo_console "$display" $console_user)"; then
    no_screen="the demo runs in a user namespace, where the comm process starts the Host's process only into a console session, and it could not make one ($console_error; sudo, or TVQ_DEMO_NETNS=none, shows the screen)"
    steps="join,customer,initiator,authenticate 30,introduce,customer-info,leave"
  fi
fi
[ -z "$unattended" ] || { steps="$(unattended_steps "$steps")"; no_screen="${unattended_no_screen:-$no_screen}"; }
# bench/demo_session_bench.cpp's steps after the expert's first screen ("@display@": the display's number).
[ -z "${TVQ_DEMO_EXTRA_STEPS:-}" ] || steps="${steps/"screen $png,"/"screen $png,${TVQ_DEMO_EXTRA_STEPS//@display@/${display#:}},"}"
# The customer: the customer UI asks on its desktop whether the expert may join and see the
# screen (question windows of 302 by 158 at 100,100, its Yes button at 90,119 in them); the customer
# clicks Yes in each, as it shows, and closes the launcher UI's session-ended notice.
rm -f "$root/approval.txt" "$root/approval-prompt.xwd"
if [ -z "$no_screen" ]; then
  (
    # The window of `size` (WxH) on the customer's screen, once it shows (within about 5 s).
    shown() {
      local window
      for _ in $(seq 50); do
        for window in $(DISPLAY="$display" xwininfo -root -children 2>/dev/null |
                          grep -o "0x[0-9a-f]* (has no name): ()  $1+[0-9]*+[0-9]*" | cut -d" " -f1 || true); do
          DISPLAY="$display" xwininfo -id "$window" 2>/dev/null | grep -q 'IsViewable' && echo "$window" && return 0
        done
        sleep 0.1
      done
      echo "no window of $1 showed" >> "$root/approval.txt"
      return 1
    }
    # The customer sends the file the expert asked for: the session window's Files button (188,58
    # in the 304 by 113 window, below its caption bar), "Send files..." in its menu (155 by 46),
    # and in the file dialog (600 by 404) the file's name typed into the name box (375,322) and
    # Open (444,384).
    send_requested_file() {
      local window
      window="$(shown "304x[0-9]*")" && DISPLAY="$display" xdotool mousemove --window "$window" 188 58 click 1 &&
        window="$(shown 155x46)" && sleep 0.3 && DISPLAY="$display" xdotool mousemove --window "$window" 60 34 click 1 &&
        window="$(shown 600x404)" && sleep 0.5 && DISPLAY="$display" xdotool mousemove --window "$window" 375 322 click 1 &&
        sleep 0.3 && DISPLAY="$display" xdotool type "C:\\home\\$customer_uid\\Documents\\from-the-customer.txt" &&
        sleep 0.3 && DISPLAY="$display" xdotool mousemove --window "$window" 444 384 click 1 &&
        echo "sent from-the-customer.txt from the file dialog $window" >> "$root/approval.txt"
    }
    sent="" chat_closed=""
    for _ in $(seq 900); do
      # Once the expert has seen the chat and its lines were counted, the customer closes it (the session window's Chat
      # button, 117,57 in its full form): the file-transfer window that the expert's file opens
      # would lie over the full window's buttons.
      if [ -z "$chat_closed" ] && [ -s "$root/chat-window.txt" ]; then
        chat_closed=yes
        window="$(shown "304x[0-9]*")" && DISPLAY="$display" xdotool mousemove --window "$window" 117 57 click 1 &&
          echo "closed the chat in window $window" >> "$root/approval.txt"
      fi
      # Then the customer sends the file the expert asked for (before the expert's file comes, whose
      # file-transfer window would lie over the session window's buttons).
      if [ -n "$chat_closed" ] && [ -z "$sent" ]; then
        sent=yes
        sleep 1
        send_requested_file 2>> "$root/approval.txt" || echo "could not send the requested file" >> "$root/approval.txt"
      fi
      windows="$(DISPLAY="$display" xwininfo -root -children 2>/dev/null || true)"
      window="$(grep -o '0x[0-9a-f]* (has no name): ()  302x158+100+100' <<<"$windows" | head -n 1 | cut -d" " -f1 || true)"
      if [ -n "$window" ] && DISPLAY="$display" xwininfo -id "$window" 2>/dev/null | grep -q 'IsViewable'; then
        sleep 0.3
        [ -s "$root/approval-prompt.xwd" ] || cp "$root/Xvfb_screen0" "$root/approval-prompt.xwd" 2>/dev/null || true
        DISPLAY="$display" xdotool mousemove --window "$window" 90 119 click 1 2>> "$root/approval.txt" &&
          echo "clicked Yes in window $window" >> "$root/approval.txt"
        sleep 0.5
      fi
      # The window that offers the expert's files (350 by 300 at 600,192, its Save button at
      # 226,273 in it): the customer saves them in the folder it proposes.
      window="$(grep -o '0x[0-9a-f]* (has no name): ()  350x300+600+192' <<<"$windows" | head -n 1 | cut -d" " -f1 || true)"
      if [ -n "$window" ] && DISPLAY="$display" xwininfo -id "$window" 2>/dev/null | grep -q 'IsViewable'; then
        sleep 0.3
        DISPLAY="$display" xdotool mousemove --window "$window" 226 273 click 1 2>> "$root/approval.txt" &&
          echo "clicked Save in window $window" >> "$root/approval.txt"
        sleep 0.5
      fi
      # Once the session has ended, the launcher UI's notice (322 by 158, OK at 266,130 in it) keeps
      # the launcher until the customer closes it.
      notice="$(DISPLAY="$display" xwininfo -root -children 2>/dev/null | grep -o '0x[0-9a-f]* (has no name): ()  322x158+' |
        head -n 1 | cut -d" " -f1 || true)"
      if [ -n "$notice" ] && DISPLAY="$display" xwininfo -id "$notice" 2>/dev/null | grep -q 'IsViewable'; then
        sleep 0.3
        DISPLAY="$display" xdotool mousemove --window "$notice" 266 130 click 1 2>> "$root/approval.txt" &&
          echo "closed the session-ended notice $notice" >> "$root/approval.txt"
        sleep 0.5
      fi
      sleep 0.1
    done
  ) &
  pids+=($!)
  # The chat: once the expert has said its line, the session window shows the chat (its full form,
  # 304 pixels wide and at least 280 high, its chat box and Send button 51 pixels above its bottom,
  # the box at its left, Send 41 pixels from its right); the customer waits until the expert's line
  # shows there, clicks into the box, types an answer and clicks Send.
  answer="Thanks, I see your line"
  rm -f "$root/chat-reply.txt" "$root/pointer.txt"
  (
    # Nobody answers on the unattended road.
    [ -z "$unattended" ] || exit 0
    for _ in $(seq 600); do grep -q "^expert [0-9:.]* +[0-9.]*s chat [^:]*: ok" "$root/expert.txt" 2>/dev/null && break; sleep 0.1; done
    # Where the expert left the customer's pointer, before the customer's own hand moves it.
    DISPLAY="$display" xdotool getmouselocation > "$root/pointer.txt" 2>&1 || true
    for _ in $(seq 100); do
      python3 scripts/demo_chat_check.py "$root/Xvfb_screen0" 2>/dev/null | grep -q '^expert [1-9]' && break
      sleep 0.2
    done
    read -r window width height < <(DISPLAY="$display" xwininfo -root -children 2>/dev/null |
      sed -nE 's/^ *(0x[0-9a-f]+) \(has no name\): \(\)  (304)x([0-9]+)\+.*/\1 \2 \3/p' |
      awk '$3 >= 280' | head -n 1) || true
    if [ -n "${window:-}" ]; then
      DISPLAY="$display" xdotool mousemove --window "$window" 40 $((height - 51)) click 1 sleep 0.3 \
        type --delay 40 "$answer" 2>> "$root/chat-reply.txt" &&
        DISPLAY="$display" xdotool mousemove --window "$window" $((width - 41)) $((height - 51)) click 1 \
          2>> "$root/chat-reply.txt" &&
        echo "typed \"$answer\" into window $window and clicked Send" >> "$root/chat-reply.txt"
    fi
  ) &
  pids+=($!)
fi
(
  for _ in $(seq 600); do grep -q 'answered 2000' "$root/mcast.log" 2>/dev/null && break; sleep 0.1; done
  "$build/servers/expert/tvq_expert_standin" --port "$(cat "$root/mcast.plain")" --server-id 1 --session 4242 \
    --control "$root/mcast.control" "${expert_credential[@]}" --log "$root/expert.log" \
    --transcript "$root/chat.txt" \
    --steps "$steps" \
    > "$root/expert.txt" 2>&1 &
  expert=$!
  echo "$expert" > "$root/expert.pid"
  # As the expert reports its steps: where the customer's X server has the pointer once the expert
  # moved it; the customer's screen as it stood when the expert captured it (each time it did: the
  # expert waits a second after its capture, and the chat and the file windows change the screen
  # later); the chat lines the customer's session window shows once the expert saw the chat.
  captures=0 chat_seen=""
  while kill -0 "$expert" 2>/dev/null; do
    if [ ! -s "$root/pointer.txt" ] && grep -q ' pointer [^:]*: ok' "$root/expert.txt" 2>/dev/null; then
      DISPLAY="$display" xdotool getmouselocation > "$root/pointer.txt" 2>&1 || true
    fi
    now="$(grep -cF " screen $png: ok" "$root/expert.txt" 2>/dev/null || true)"
    if ((${now:-0} > captures)); then
      cp "$root/Xvfb_screen0" "$root/screen-at-capture.xwd" 2>/dev/null || true
      captures=$now
    fi
    if [ -z "$chat_seen" ] && grep -qF " screen $chatpng: ok" "$root/expert.txt" 2>/dev/null; then
      python3 scripts/demo_chat_check.py "$root/Xvfb_screen0" > "$root/chat-window.txt" 2>&1 || true
      chat_seen=yes
    fi
    sleep 0.05
  done
  wait "$expert" || true
  # The expert's PNG against the customer's screen itself (Xvfb's frame buffer).
  if [ -s "$png" ] && [ -s "$root/screen-at-capture.xwd" ]; then
    mode="$(grep -F " screen $png: ok" "$root/expert.txt" | tail -n 1 | sed -nE 's/.* in compression mode (-?[0-9]+) .*/\1/p')"
    python3 scripts/demo_screen_check.py "$root/screen-at-capture.xwd" "$png" $mode > "$root/screen-check.txt" 2>&1 || true
  fi
  echo end >> "$root/mcast.control"
) &
pids+=($!)

# The gateway stand-in on a free loopback port, with the same test identity; it records the log
# batches it is sent, and its broker's joinMeeting sends the customer to the multicast stand-in.
rm -f "$root/gateway.port"
: > "$root/gateway.control"
[ -z "$unattended" ] || gateway_control=(--control "$root/gateway.control")
"$build/servers/gateway/tvq_gateway_standin" --port 0 --secret demo --cert "$pki/server.pem" \
  --key "$pki/server.key" --ready-file "$root/gateway.port" --record-file "$root/gateway.txt" \
  --enable-remote full --mcast-port "$mcport" --mcast-server-id 1 "${gateway_control[@]}" 2> "$root/gateway.log" &
pids+=($!)
[ -z "$unattended" ] || unattended_request
for _ in $(seq 100); do [ -s "$root/gateway.port" ] && break; sleep 0.1; done
gwport="$(cat "$root/gateway.port")"
# The launcher's options: the gateway to use and the action, a join by support key.
key="${TVQ_DEMO_KEY:-123456789}"
action="&Action=Join&MeetingID=$key"
# Unattended: the service starts the product with no action; the presence request brings the session.
[ -z "$unattended" ] || action="&RunningAsService=YES"
parameters="$parameters&RDLAddress=127.0.0.1&RDLPort=$gwport&RDLDNS=localhost$action"

# The comm process sees no proxy setting but the demo's own (a no_proxy naming 127.0.0.1 would send
# it the direct way, which is shut when the proxy stands in front).
environment=(-u DISPLAY -u http_proxy -u HTTP_PROXY -u https_proxy -u HTTPS_PROXY -u all_proxy -u ALL_PROXY -u no_proxy -u NO_PROXY)
[ -n "$proxy" ] && environment+=("http_proxy=http://127.0.0.1:$proxyport")
# Run by root, the comm process is the system account, which starts the Host's and the user's
# processes only into a console session, and there is none here: the customer's programs run as
# nobody then, from a root everybody may use, with the library beside them (the build folder may
# be closed to nobody).
user=()
if ((EUID == 0 && ${TVQ_DEMO_OUTER_EUID:-0} == 0)); then
  cp "$build/libtvq_combined_customer.so" "$root/bin/"
  environment+=("LD_LIBRARY_PATH=$root/bin")
  # nobody cannot write root's home: the desktop libraries the programs load keep their caches
  # and settings in a home of the demo's own instead.
  mkdir -p "$root/home/.cache" "$root/home/.config"
  environment+=("HOME=$root/home" "XDG_CACHE_HOME=$root/home/.cache" "XDG_CONFIG_HOME=$root/home/.config")
  chmod -R a+rwX "$root"
  chmod +t "$root"
  user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
[ -z "$unattended" ] || unattended_store
set +e
(cd "$root" && exec "${user[@]}" env "${environment[@]}" TVQ_SYSROOT="$root" \
  "$root/bin/tvq_comm_customer" "$parameters") &
comm=$!
[ -z "$unattended" ] || unattended_stop_after_session "$comm"
wait "$comm"
code=$?
comm=""
# The unattended road's reboot: the simulated start and the comm process of the rejoin.
[ -z "$unattended" ] || unattended_boot
set -e
kill "${pids[@]}" $(cat "$root/expert.pid" 2>/dev/null) 2>/dev/null || true
wait "${pids[@]}" 2>/dev/null || true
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
verified="$(grep -o 'Verified: CDA [^]]*\], method=[A-Za-z]*' "$log" | head -n 1 | sed 's/^Verified: CDA //' || true)"
echo "the stand-in connection server listened on $host:$port $where"
if [ -n "$proxy" ]; then
  echo "http_proxy is set: tinyproxy on 127.0.0.1:$proxyport stood in front of it, the only way in" \
    "(the comm process was given http_proxy=http://127.0.0.1:$proxyport; the proxy's log: $root/tinyproxy.log)"
elif [ -n "${http_proxy:-}" ] && ((port != 443)); then
  echo "http_proxy is set, but the HTTP-proxy attempt asks the proxy for port 443, where no server listens" \
    "in this run: no proxy was put in front, and the comm process was given no proxy"
fi
road=""
if [[ "$verified" =~ \[([^]]*)\((HTTP|SOCKS)\)\] ]]; then
  road="through the ${BASH_REMATCH[2]} proxy at ${BASH_REMATCH[1]}"
elif [[ "$verified" == *"(None)], "* ]]; then
  road="directly, without a proxy"
fi
if [ -n "$verified" ]; then
  echo "the comm process reached the stand-in connection server ${road:-by a road its log does not name}" \
    "($verified; the server's log: $root/server.log)"
else
  echo "the comm process did not reach the stand-in connection server (its log has no verified road)"
fi
# What the launcher asked the stand-in broker, in order (the gateway stand-in records each call).
calls="$(grep -o '^broker [A-Za-z]*' "$root/gateway.txt" 2>/dev/null | cut -d' ' -f2 | paste -sd' ' - || true)"
if grep -q 'Established the primary connection' "$log"; then
  echo "the launcher connected to the gateway stand-in on 127.0.0.1:$gwport through the comm process and" \
    "called the broker: ${calls:-nothing} ($(grep -c '^log ' "$root/gateway.txt" 2>/dev/null || true) remote log" \
    "batches arrived: $root/gateway.txt)"
else
  echo "the launcher did not connect to the gateway stand-in on 127.0.0.1:$gwport (broker calls: ${calls:-none})"
fi
if grep -q 'marking this build as the active build' "$log"; then
  echo "the broker's version check answered build 309, this build: the launcher went on without an update"
elif grep -q 'Delay action: 2' "$log" && grep -q 'CLauncherCustomerPluginBase::setReady()' "$log"; then
  echo "the launcher was started to join a session, so it made no separate version check (a join never" \
    "waits for one); the broker took its join as one of build 309, this build (a wrong build is refused" \
    "with 7207 and leads to an update)"
fi
if grep -q "^broker joinMeeting .*MeetingID=$key" "$root/gateway.txt" 2>/dev/null ||
   grep -q 'Support Key='"$key" "$log"; then
  echo "the launcher asked to join the session of support key $key, and the stand-in broker's joinMeeting" \
    "answered it with the session's parameters: session 4242 on the multicast stand-in on 127.0.0.1:$mcport," \
    "its secret and the customer's role"
else
  echo "the launcher did not join the session of support key $key"
fi
# What the session-control plug-in did with the session: its join on the multicast stand-in, the
# end-to-end authentication the session is set up after, and its leave.
ended_by_demo=""
grep -qx end "$root/mcast.control" 2>/dev/null && ended_by_demo=yes
participant="$(grep -o 'MSession::join SUCCESS sessionId=[0-9]*, participantId=[0-9]*' "$log" | head -n 1 | sed 's/.*participantId=//' || true)"
if grep -q 'starting Session Control plug-in' "$log"; then
  joinerror="$(grep -o 'CSessionControlPluginBase::joinSession returned error [0-9]*' "$log" | head -n 1 | grep -o '[0-9]*$' || true)"
  if [ -n "$participant" ]; then
    echo "the launcher started the session-control plug-in SESSIONCONTROLCUSTOMER with the session, and it joined" \
      "session 4242 on the multicast stand-in on 127.0.0.1:$mcport through the comm process as participant" \
      "$participant (the stand-in's log: $root/mcast.log)"
  elif [ -n "$joinerror" ]; then
    echo "the launcher started the session-control plug-in SESSIONCONTROLCUSTOMER, but it could not join the" \
      "session (error $joinerror)"
  else
    echo "the launcher started the session-control plug-in SESSIONCONTROLCUSTOMER, which did not join the session"
  fi
  if grep -q 'authentication took' "$log"; then
    echo "the plug-in authenticated the session end to end and set it up"
  elif grep -q 'unable to determine E2ESI' "$log" && [ -n "$ended_by_demo" ]; then
    echo "the session is set up only once it is authenticated end to end, and the authentication first waits" \
      "for the participant that starts it, which this demo's session, with no expert, never gets: when the" \
      "stand-in ended the session after a short while, the plug-in gave up the authentication (2020), set" \
      "nothing up and left"
  fi
  if grep -q 'MSession::leave successfully left the session' "$log"; then
    echo "the plug-in left the multicast session in order, and the launcher's session slot closed"
  fi
fi
# The expert's side: its steps with their times are in expert.txt.
expert_said() {
  grep "^expert [0-9:.]* +[0-9.]*s $1[^:]*: ok" "$root/expert.txt" 2>/dev/null | head -n 1 |
    sed -E 's/^expert [0-9:.]+ \+[0-9.]+s [^:]*: ok,? *//' || true
}
if [ -s "$root/expert.txt" ]; then
  failed="$(grep -o ' [a-z-]*\( [^:]*\)\?: FAILED.*' "$root/expert.txt" | head -n 1 || true)"
  echo "the expert stand-in (servers/expert) joined the session as $(expert_said join | sed 's/.*, //'), the customer" \
    "being $(expert_said customer) (its steps with their times: $root/expert.txt; its log: $root/expert.log)"
  if [ -n "$(expert_said authenticate)" ]; then
    echo "the stand-in server named $(expert_said initiator) the session's initiator, and $(expert_said authenticate) end to end"
  fi
  if [ -s "$root/approval.txt" ]; then
    echo "the customer approved in the customer UI on its desktop: it clicked Yes in" \
      "$(grep -c '^clicked Yes' "$root/approval.txt") question window(s) (the first seen: $root/approval-prompt.xwd)"
  fi
  grep -q "^expert [0-9:.]* +[0-9.]*s lossless: ok" "$root/expert.txt" &&
    echo "the expert asked for lossless screen sharing: it published performance preferences without full" \
      "colour, which the customer's session control turns into the Host's compression mode 0"
  sharing="$(expert_said request-sharing)"
  [ -n "$sharing" ] && echo "the expert asked for the customer's screen: ${sharing%% (*} (5: the customer shares it)"
  screen="$(expert_said screen)"
  if [ -n "$screen" ]; then
    lossless=""
    [[ "$screen" == *" in compression mode 0 "* ]] && lossless=" (mode 0: the 256-colour palette, each tile coded without loss)"
    echo "the expert decoded the customer's screen (Xvfb display $display) with the viewer's code:" \
      "${screen%%, saved as*}$lossless; its PNG: $png"
    echo "the PNG against the customer's screen itself (Xvfb's frame buffer): $(cat "$root/screen-check.txt" 2>/dev/null || echo 'not compared')"
  fi
  moved="$(expert_said pointer)"
  if [ -n "$moved" ]; then
    echo "the expert's mouse controlled the customer's screen: it $moved, and the customer's X server has" \
      "the pointer at $(cut -d' ' -f1-2 "$root/pointer.txt" 2>/dev/null || echo 'an unknown place')"
  fi
  typed_said="$(expert_said type)"
  if [ -n "$typed_said" ] && grep -qxF "$typed" "$root/typed.txt" 2>/dev/null; then
    echo "the expert's keys reached the customer's xterm: it clicked into the xterm and $typed_said, and" \
      "the typed line appears in the customer's xterm (its shell wrote \"$typed\" to $root/typed.txt)"
  elif [ -n "$typed_said" ]; then
    echo "the expert $typed_said, but the typed line does not appear in the customer's xterm ($root/typed.txt;" \
      "the Host dropped $(grep -c 'Discarding input event sent before input was enabled' "$log" || true) input" \
      "event(s) sent before it enabled the expert's input)"
  fi
  chat_said="$(expert_said 'chat ')"
  if [ -n "$chat_said" ]; then
    expert_id="$(expert_said join | grep -o '[0-9]*$' || true)"
    customer_id="$(expert_said customer | grep -o '[0-9]*$' || true)"
    echo "the expert opened the chat with the chat plug-in's code and $chat_said; the customer's session" \
      "window shows $(grep -o '^expert [0-9]*' "$root/chat-window.txt" 2>/dev/null | cut -d' ' -f2 || echo no) line(s) of" \
      "the expert's in its transcript"
    reply_said="$(expert_said chat-reply)"
    [ -n "$reply_said" ] && echo "the customer answered in the session window's chat box, and the expert heard it: $reply_said"
    echo "chat lines: $(grep -c . "$root/chat.txt" 2>/dev/null || true) in the expert's transcript," \
      "$(grep -c "^$expert_id: " "$root/chat.txt" 2>/dev/null || true) the expert's and" \
      "$(grep -c "^$customer_id: " "$root/chat.txt" 2>/dev/null || true) the customer's ($root/chat.txt); the" \
      "customer's session window shows $(sed 's/expert \([0-9]*\) customer \([0-9]*\)/\1 of the expert'"'"'s and \2 of its own/' \
        "$root/chat-window.txt" 2>/dev/null || echo 'none'); the expert's view of the chat: $chatpng"
  fi
  # Files both ways, each checked by its MD5 against the file that was sent.
  files_checked=""
  if [ -n "$(expert_said send-file)" ] || [ -n "$(expert_said request-file)" ]; then
    files_checked=yes
    for pair in "$files_out/for-the-customer.bin|$customer_documents/for-the-customer.bin|the expert sent" \
                "$customer_documents/from-the-customer.txt|$files_in/from-the-customer.txt|the customer sent"; do
      IFS="|" read -r sent received who <<<"$pair"
      sum="$(md5sum < "$sent" | cut -d" " -f1)"
      got="$(md5sum < "$received" 2>/dev/null | cut -d" " -f1 || true)"
      if [ -n "$got" ] && [ "$got" = "$sum" ]; then
        echo "files verified: $who ${sent##*/} ($(stat -c %s "$sent") bytes), and $received has its MD5 $sum"
      else
        echo "the file $who (${sent##*/}) did not arrive whole: MD5 ${got:-none} at $received, sent $sum"
        files_checked=bad
      fi
    done
    grep -q '^clicked Save' "$root/approval.txt" 2>/dev/null &&
      echo "the customer saved the expert's file in its documents folder, as the customer UI proposed, and sent" \
        "the expert's requested file from the session window's Files menu and the file dialog"
  fi
  # The diagnostics report, which the customer agreed to in the customer UI, checked as XML.
  report_checked=""
  if [ -n "$(expert_said diagnostics)" ]; then
    if ! command -v xmllint > /dev/null; then
      report_checked=bad
      echo "the diagnostics report came, but xmllint is not installed to check it (bash scripts/setup.sh installs it)"
    elif xmllint --noout "$report" 2> "$root/diagnostics-check.txt"; then
      report_checked=yes
      echo "diagnostics received: the expert asked for a report, the customer allowed it, and the report the" \
        "expert received ($(expert_said diagnostics | sed 's/, saved as.*//')) is well-formed XML (xmllint --noout): $report"
    else
      report_checked=bad
      echo "the diagnostics report is not well-formed XML: $(head -n 3 "$root/diagnostics-check.txt")"
    fi
  fi
  [ -n "$no_screen" ] && echo "no screen was shared: $no_screen"
  [ -n "$in_userns" ] && [ -z "$no_screen" ] && echo "the demo ran as an ordinary user, in a user namespace where it" \
    "is root: the comm process ran as that root, the system account there, and started the customer's programs" \
    "into the console session the demo recorded for logind in a mount namespace of its own (session 7 on seat 0," \
    "on display $display)"
  [ -z "$no_screen" ] && [ -n "$no_xterm" ] && echo "no keys were typed: $no_xterm"
  [ -n "$failed" ] && echo "the expert stand-in FAILED a step:$failed"
fi
if grep -q 'nothing left to do: stopping' "$log"; then
  echo "once the session had ended, nothing kept the launcher: it stopped itself, and the comm process ended"
fi
# The lines that tell the story: processes made and ended, the detection of the route to the
# server, warnings and errors, without the time stamps.
grep -E ' [WE]: |Creating process|quitting|Started (FULL )?CDA|Verified: |Connected to address' "$log" |
  sed -E 's/^[0-9-]+ [0-9:]+ [A-Z]+ //; s/ "StartID=[^"]*"//' | cut -c1-150 | tail -n 16 || true

# What the warnings (W:) and errors (E:) of the whole log mean, in a user's words: those below are
# part of every clean run; anything else is worth a look. explain answers "<what>|<why>".
explain() {
  [ -n "$unattended" ] && unattended_explain "$1" && return 0
  case "$1" in
    "W: "*"TEST MODE: Certificate common name checking turned off"*)
      echo "W: \"... TEST MODE: Certificate common name checking turned off...\"|the demo's servers show a certificate" \
        "of the demo's own test root, which this run trusts; in that test mode the TLS layer does not check the" \
        "certificate's name, and says so each time it is set up" ;;
    "W: Initialising the comm process (2000)"*)
      echo "W: \"Initialising the comm process\" (2000)|the comm process logs the result of its start-up as a" \
        "warning whatever it is; 2000 (eNoError) means it started" ;;
    "W: Remote logging from the command line (2000)"*)
      echo "W: \"Remote logging from the command line\" (2000)|the result of setting the remote log level from" \
        "LogLevel= is logged as a warning whatever it is; 2000 means it was set" ;;
    "W: "*"runQuantum: no active ffo agent"*)
      echo "W: \"runQuantum: no active ffo agent\"|the multicast session says so while it has no connected server:" \
        "before its join connects, and while it connects again after the leave" ;;
    "E: "*"(6009)"*"eParticipantIsGone"*)
      echo "E: ... (6009) \"ZTMulticastError::eParticipantIsGone\"|this is how a clean leave ends: the multicast" \
        "server closes the connection once it has the leave, the session connects again, and the server answers" \
        "\"participant is gone\" (6009); that answer completes the leave (\"successfully left the session\"), and" \
        "each layer it passes logs it as an error (at that moment the leave is still in progress, so the info" \
        "line \"we have left the session uncleanly\" comes first)" ;;
    "E: "*"{AppSec} timeout or session ended; unable to determine E2ESI"*)
      [ -n "$ended_by_demo" ] || return 0
      echo "E: \"{AppSec} timeout or session ended; unable to determine E2ESI\"|the end-to-end authentication waits" \
        "for the participant that starts it, which a session without an expert (as this demo's) never gets; the" \
        "stand-in ended the session while the plug-in waited, and the authentication logs that end as an error" ;;
    "W: "*"CSessionControlCustomerPlugin::authenticate() failed, unattendedSession = false"*)
      [ -n "$ended_by_demo" ] || return 0
      echo "W: \"CSessionControlCustomerPlugin::authenticate() failed\"|the authentication ended with the session" \
        "(above): the plug-in logs that, and leaves" ;;
    "W: "*"CSessionControlCustomerPlugin::dispatchCommand() - cmdId 3 returned error 2020"*)
      [ -n "$ended_by_demo" ] || return 0
      echo "W: \"... dispatchCommand() - cmdId 3 returned error 2020\"|the launcher's join command (3) runs the join" \
        "and the authentication; it answers the authentication's end (2020), and the plug-in logs each failed command" ;;
    "W: "*"sessionErrorEvent() - session 0 ended with an error (2020)"*)
      [ -n "$ended_by_demo" ] || return 0
      echo "W: \"... sessionErrorEvent() - session 0 ended with an error\" (2020)|the launcher logs how a session that" \
        "was never set up ended; it then stops, as after every session" ;;
    "E: "*"(6018)"*"eSessionHasEnded"*)
      [ -n "$ended_by_demo" ] || return 0
      echo "E: ... (6018) \"ZTMulticastError::eSessionHasEnded\"|the stand-in ended the session; a connection that" \
        "comes back afterwards hears \"the session has ended\" (6018), and each layer it passes logs it" ;;
    "W: "*"MSharedSpace::_sharedSpaceClose listener registered orphaned"*)
      [ -s "$root/chat.txt" ] || return 0
      echo "W: \"MSharedSpace::_sharedSpaceClose listener registered orphaned\"|when the session ends, the chat" \
        "channel closes, and its read channel goes without unregistering what it listened to (the chat's shared" \
        "space and the expert's channel list in it); the space, closed next while the session is still joined," \
        "says so for each of the two and ends their queues" ;;
    "E: The initial plug-in ended (2000)"*)
      echo "E: \"The initial plug-in ended\" (2000)|the comm process logs how its initial plug-in ended as an error" \
        "whatever the result; 2000 (eNoError) means it stopped in order" ;;
  esac
}
declare -A counts=() reasons=()
kinds=() unexpected=()
while IFS= read -r line; do
  answer="$(explain "$line")"
  if [ -z "$answer" ]; then
    unexpected+=("$line")
    continue
  fi
  what="${answer%%|*}"
  [ -n "${counts[$what]:-}" ] || kinds+=("$what")
  counts[$what]=$((${counts[$what]:-0} + 1))
  reasons[$what]="${answer#*|}"
done < <(awk '
    # A W:/E: line with its result, which follows on a line of its own that starts with a tab.
    function flush() { if (held != "") print held; held = "" }
    { sub(/\r$/, "") }
    /^\t/ { if (held != "") { sub(/^\t/, ""); held = held " " $0 }; next }
    { flush() }
    / [WE]: / { held = $0; sub(/^[0-9-]+ [0-9:]+ [A-Z]+ /, "", held); sub(/ \[tvq_comm_customer\] <[^>]*>/, "", held) }
    END { flush() }
  ' "$log")
echo "warnings (W:) and errors (E:) in the log, and whether a clean run has them:"
for what in "${kinds[@]}"; do
  echo "  expected, ${counts[$what]} line(s) $what: ${reasons[$what]}"
done
for line in "${unexpected[@]}"; do
  echo "  NOT expected on a clean run: ${line:0:200}"
done
((${#unexpected[@]} == 0)) && echo "  nothing else: this run's warnings and errors are all those of a clean run"
# The unattended road's own steps; the service's stop after the session counts as an orderly stop.
if [ -n "$unattended" ]; then
  unattended_summary "$log" || exit 1
  [ -s "$root/unattended-stop.txt" ] && ((code == 143 || code == 15)) && code=0
fi
# The session's own outcome: an orderly stop is not enough when the expert failed a step or saw
# another screen than the customer's.
if ((code == 0)) && { [ -n "${failed:-}" ] || [ ! -s "$root/expert.txt" ] ||
                       [ "${files_checked:-}" = bad ] || [ "${report_checked:-}" = bad ] ||
                       { [ -z "$no_screen$unattended" ] && { [ "${files_checked:-}" != yes ] || [ "${report_checked:-}" != yes ]; }; } ||
                       { [ -z "$no_screen" ] && { ! grep -q '^equal' "$root/screen-check.txt" 2>/dev/null ||
                                                  ! grep -q '^x:200 y:150 ' "$root/pointer.txt" 2>/dev/null ||
                                                  { [ -z "$no_xterm" ] && ! grep -qxF "$typed" "$root/typed.txt" 2>/dev/null; } ||
                                                  { [ -z "$unattended" ] &&
                                                    ! grep -q '^expert [1-9][0-9]* customer [1-9]' "$root/chat-window.txt" 2>/dev/null; }; }; }; }; then
  echo "the session did not go through: the expert failed a step, its view differs from the screen, the" \
    "pointer is not where it moved it, the typed line is not in the xterm, the customer's session window" \
    "does not show both sides of the chat, a file did not arrive whole or the report is no XML" >&2
  exit 1
fi
exit "$code"
