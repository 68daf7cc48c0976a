# The customer's console session as logind records it, for scripts/demo.sh and its unattended
# road: session 7 on seat 0, on the demo's display, in the demo's own mount namespace only, where
# logind's records (/run/systemd) are the demo's, on a memory file system; the machine's own
# system bus is out of reach there too. Elsewhere the machine's records stay untouched.

# demo_console DISPLAY [UID]: with UID, that user is logged on in the session (the customer's
# programs are started there as that user); without, nobody is (the service starts the Host there
# and no customer UI). On failure it says why on its standard output and answers 1.
demo_console() {
  local display="$1" uid="${2:-}" why
  if [ "$(readlink /proc/self/ns/mnt)" = "$(readlink /proc/1/ns/mnt 2>/dev/null)" ]; then
    echo "no mount namespace of the demo's own"
    return 1
  fi
  if ! why="$(mount -t tmpfs tmpfs /run/systemd 2>&1)"; then
    echo "$why"
    return 1
  fi
  [ ! -d /run/dbus ] || mount -t tmpfs tmpfs /run/dbus
  mkdir -p /run/systemd/system /run/systemd/seats /run/systemd/sessions
  printf 'ACTIVE=7\nSESSIONS=7\nCAN_MULTI_SESSION=1\nCAN_TTY=1\nCAN_GRAPHICAL=1\n' > /run/systemd/seats/seat0
  if [ -n "$uid" ]; then
    printf 'ACTIVE=1\nIS_DISPLAY=1\nSTATE=active\nREMOTE=0\nTYPE=x11\nCLASS=user\nSEAT=seat0\nDISPLAY=%s\nUID=%s\nUSER=%s\n' \
      "$display" "$uid" "$(id -nu "$uid" 2>/dev/null || echo "$uid")" > /run/systemd/sessions/7
  else
    printf 'ACTIVE=1\nIS_DISPLAY=1\nSTATE=active\nREMOTE=0\nTYPE=x11\nCLASS=greeter\nSEAT=seat0\nDISPLAY=%s\n' \
      "$display" > /run/systemd/sessions/7
  fi
}
