#!/usr/bin/env python3
"""A proxy that wants a Basic login, through the programs as they run on a customer's machine: the
comm process (under a system root of its own, as scripts/demo.sh starts it) starts the launcher,
which brings up the launcher UI in the user process on an Xvfb display of this test's own; the
UI's proxy dialog is the network layer's credentials prompt. squid on 127.0.0.1 stands in front of
servers/connection_server.py and is the only way to it (the server lets in only connections from
squid's outgoing address). The connection detection asks squid, squid answers 407, the comm process
asks the user process, the dialog shows on the display, and a user types the user name and the
password into it with xdotool and presses OK.

With the right password the connection is made: the comm process's log has the route through the
HTTP proxy verified, the server answered a ping that came through squid, and squid's access log
names the user. In the "wrong" run the user first gives a wrong password: squid refuses it (407
with the user's name), nothing reaches the server, and the dialog asks again; the right password
then makes the connection.

Runs as root (the comm process and the customer's programs run as nobody, as the demo runs them,
in a network namespace of the test's own, where the server can have port 443). Exit 77 (a skip)
when root, a network namespace, squid, Xvfb, xdotool or openssl is not to be had.

Usage: check_proxy_prompt.py <build folder> <servers folder> [right|wrong] [--keep]"""
import os
import pathlib
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "scripts"))
from demo_screen_check import read_xvfb  # noqa: E402  the Xvfb frame buffer's pixels

SKIP = 77
USER = "alice"
PASSWORD = "s3cret"
REALM = "tvq proxy prompt"
NCSA = "/usr/lib/squid/basic_ncsa_auth"
# Squid's connections to the server leave from here; the server takes no other.
OUTGOING = "127.0.0.3"
# The proxy dialog (template 230) as the toolkit frames it: a window of 362 by 278 whose client
# area starts at 1,27, the template's controls at their places in it (user name at 130,58 220x24,
# password at 130,92, OK at 160,210 90x26); points are the controls' middles in the window.
DIALOG_SIZE = "362x278"
USER_BOX = (241, 97)
PASSWORD_BOX = (241, 131)
OK_BUTTON = (206, 250)
# Where the frame draws the dialog's title, in the window: right of the window icon (12 to 28)
# and left of the close button.
TITLE_BAR = (32, 8, 300, 27)
NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]


def skip(why):
    print(f"skipped: {why}")
    sys.exit(SKIP)


def wait_for(what, seconds, interval=0.1):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        found = what()
        if found:
            return found
        time.sleep(interval)
    return None


def read(path):
    try:
        return pathlib.Path(path).read_text(errors="replace")
    except OSError:
        return ""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Run:
    def __init__(self, build, servers, mode, keep):
        self.build, self.servers, self.mode, self.keep = build, servers, mode, keep
        self.root = pathlib.Path(tempfile.mkdtemp(prefix="tvq-proxy-prompt-"))
        self.root.chmod(0o755)  # squid, as nobody, reads its folder below
        self.children = []
        self.display = None
        self.failures = []

    def start(self, args, **kwargs):
        child = subprocess.Popen(args, **kwargs)
        self.children.append(child)
        return child

    def check(self, condition, message):
        if not condition:
            self.failures.append(message)

    # The system root as the demo makes it: the programs, their resources and the library in bin/,
    # the user process on the test's display, everything usable by nobody.
    def make_root(self):
        bin = self.root / "bin"
        bin.mkdir()
        apps = self.build / "apps"
        shutil.copy(apps / "tvq_comm_customer", bin)
        shutil.copy(apps / "tvq_system_customer", bin)
        shutil.copy(apps / "tvq_user_customer", bin / "tvq_user_customer.program")
        shutil.copy(self.build / "libtvq_combined_customer.so", bin)
        for resources in ("res.strings", "res.dialogs", "res.menus", "res.bitmaps"):
            copy = shutil.copytree if (apps / resources).is_dir() else shutil.copy
            copy(apps / resources, bin / resources)
        (bin / "tvq_user_customer").write_text(
            f'#!/bin/sh\nDISPLAY={self.display} exec "$(dirname "$0")/tvq_user_customer.program" "$@"\n')
        (bin / "tvq_user_customer").chmod(0o755)
        for folder in ("home/.cache", "home/.config", "squid"):
            (self.root / folder).mkdir(parents=True)
        pki = self.root / "pki"
        subprocess.run(["bash", str(self.servers / "make_test_pki.sh"), str(pki)], check=True,
                       stdout=subprocess.DEVNULL)
        subprocess.run([str(self.build / "servers/tvq_trust_root"), str(pki / "ca.pem")], check=True,
                       env=dict(os.environ, TVQ_SYSROOT=str(self.root)))

    def start_display(self):
        readable, writable = os.pipe()
        self.start(["Xvfb", "-displayfd", str(writable), "-screen", "0", "800x600x24", "-nolisten", "tcp", "-ac",
                    "-nocursor", "-fbdir", str(self.root)], pass_fds=(writable,), stdout=subprocess.DEVNULL,
                   stderr=open(self.root / "xvfb.log", "w"))
        os.close(writable)
        with os.fdopen(readable) as ready:
            number = ready.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start: " + read(self.root / "xvfb.log"))
        self.display = ":" + number
        (self.root / "display").write_text(self.display)

    def start_server(self):
        pki = self.root / "pki"
        ready = self.root / "server.port"
        self.start(["python3", str(self.servers / "connection_server.py"), "--host", "127.0.0.1", "--port", "443",
                    "--cert", str(pki / "server.pem"), "--key", str(pki / "server.key"), "--ready-file",
                    str(ready), "--log", str(self.root / "server.log"), "--only-from", OUTGOING],
                   stdout=subprocess.DEVNULL)
        if not wait_for(lambda: read(ready).strip(), 20):
            raise RuntimeError("the connection server did not start")

    # squid as nobody with Basic logins over an htpasswd file, its access log in its folder.
    def start_squid(self):
        folder = self.root / "squid"
        hashed = subprocess.run(["openssl", "passwd", "-apr1", PASSWORD], capture_output=True, text=True,
                                check=True).stdout.strip()
        (folder / "passwd").write_text(f"{USER}:{hashed}\n")
        self.squid_port = free_port()
        (folder / "squid.conf").write_text(
            f"http_port 127.0.0.1:{self.squid_port}\npid_filename none\ncache_log /dev/null\n"
            f"access_log stdio:{folder}/access.log\ncache deny all\ncache_mem 8 MB\nvisible_hostname tvq-test\n"
            f"shutdown_lifetime 0 seconds\npinger_enable off\ntcp_outgoing_address {OUTGOING}\n"
            f"auth_param basic program {NCSA} {folder}/passwd\nauth_param basic children 1 startup=1 idle=1\n"
            f"auth_param basic realm {REALM}\nacl authed proxy_auth REQUIRED\nhttp_access allow authed\n"
            "http_access deny all\n")
        (folder / "access.log").touch()
        subprocess.run(["chmod", "-R", "a+rwX", str(folder)], check=True)
        log = open(folder / "squid.log", "w")
        squid = self.start(NOBODY + ["squid", "-N", "-d", "1", "-f", str(folder / "squid.conf")], stdout=log,
                           stderr=log)
        if not wait_for(lambda: "Accepting HTTP Socket connections" in read(folder / "squid.log") or
                        squid.poll() is not None, 30) or squid.poll() is not None:
            raise RuntimeError("squid did not start: " + read(folder / "squid.log"))

    # The comm process as nobody, as the demo runs it as root, with squid as its proxy; the
    # launcher's gateway is the server, which only squid can reach.
    def start_comm(self):
        subprocess.run(["chmod", "-R", "a+rwX", str(self.root)], check=True)
        self.root.chmod(0o1777)
        env = {k: v for k, v in os.environ.items() if "proxy" not in k.lower() and k != "DISPLAY"}
        home = self.root / "home"
        env.update(TVQ_SYSROOT=str(self.root), LD_LIBRARY_PATH=str(self.root / "bin"), HOME=str(home),
                   XDG_CACHE_HOME=str(home / ".cache"), XDG_CONFIG_HOME=str(home / ".config"),
                   http_proxy=f"http://127.0.0.1:{self.squid_port}")
        parameters = "ResourceDll=res.strings&RDLAddress=127.0.0.1&RDLPort=443&RDLDNS=localhost"
        self.comm = self.start(NOBODY + [str(self.root / "bin/tvq_comm_customer"), parameters], cwd=self.root,
                               env=env, stdout=open(self.root / "comm.out", "w"), stderr=subprocess.STDOUT)

    def xdotool(self, *args):
        return subprocess.run(["xdotool"] + list(args), env=dict(os.environ, DISPLAY=self.display),
                              capture_output=True, text=True, timeout=30)

    # The proxy dialog's window once it is mapped: a top-level window of the dialog's size.
    def shown_dialog(self):
        listing = subprocess.run(["xwininfo", "-root", "-children"], env=dict(os.environ, DISPLAY=self.display),
                                 capture_output=True, text=True).stdout
        for line in listing.splitlines():
            words = line.split()
            if words and words[0].startswith("0x") and f" {DIALOG_SIZE}+" in line:
                state = subprocess.run(["xwininfo", "-id", words[0]], env=dict(os.environ, DISPLAY=self.display),
                                       capture_output=True, text=True).stdout
                if "IsViewable" in state:
                    return words[0]
        return None

    def click(self, window, at):
        return self.xdotool("mousemove", "--window", window, str(at[0]), str(at[1]), "click", "1").returncode == 0

    # The user name box comes filled with the logged-on user's name: the user clears it first.
    def type_into(self, window, box, text):
        return (self.click(window, box) and self.xdotool("key", "End").returncode == 0 and
                self.xdotool("key", "--repeat", "32", "BackSpace").returncode == 0 and
                self.xdotool("type", "--delay", "50", text).returncode == 0)

    # Whether the dialog's title bar shows a title (light text on the dark bar) in the screen saved.
    def title_shown(self, window):
        info = subprocess.run(["xwininfo", "-id", window], env=dict(os.environ, DISPLAY=self.display),
                              capture_output=True, text=True).stdout
        at = {line.split(":")[0].strip(): int(line.split(":")[1]) for line in info.splitlines()
              if line.strip().startswith("Absolute upper-left")}
        x0, y0 = at.get("Absolute upper-left X", 0), at.get("Absolute upper-left Y", 0)
        _, _, rows = read_xvfb(self.root / "dialog.xwd")
        left, top, right, bottom = TITLE_BAR
        return any(min(rows[y0 + y][x0 + x]) > 180 for y in range(top, bottom) for x in range(left, right))

    def type_credentials(self, window, password):
        time.sleep(0.5)  # painted
        shutil.copy(self.root / "Xvfb_screen0", self.root / "dialog.xwd")  # the screen as the user saw it
        self.check(self.title_shown(window), "the dialog shows no title: the user process found no texts")
        return (self.type_into(window, USER_BOX, USER) and self.type_into(window, PASSWORD_BOX, password) and
                self.click(window, OK_BUTTON))

    def comm_log(self):
        return "".join(read(p) for p in sorted(self.root.glob("tmp/*.log")))

    def access_lines(self, *parts):
        return [line for line in read(self.root / "squid/access.log").splitlines() if all(p in line for p in parts)]

    def next_dialog(self, gone=None):
        if gone:
            wait_for(lambda: self.shown_dialog() != gone, 30, 0.2)
        return wait_for(self.shown_dialog, 90, 0.2)

    def run(self):
        self.start_display()
        self.make_root()
        self.start_server()
        self.start_squid()
        self.start_comm()
        dialog = self.next_dialog()
        if self.mode == "wrong" and dialog:
            # Refused, the credentials reach nothing, and the prompt asks again.
            self.check(self.type_credentials(dialog, "wrong"), "xdotool could not type into the dialog")
            self.check(wait_for(lambda: self.access_lines(f" {USER} ", "/407 "), 60),
                       f"squid's access log has no refusal of {USER}'s credentials")
            dialog = self.next_dialog(dialog)
            self.check(dialog, "the proxy dialog did not show again after the refusal")
            self.check("ping answered" not in read(self.root / "server.log"), "a ping reached the server")
            self.check(not self.access_lines("/200 "), "squid let a connection through")
        self.check(dialog, "the proxy dialog did not show on the display")
        if not dialog:
            return
        self.check(self.type_credentials(dialog, PASSWORD), "xdotool could not type into the dialog")
        verified = wait_for(lambda: "Verified: CDA" in self.comm_log() and "(HTTP)]" in self.comm_log(), 90)
        self.check(verified, "the comm process verified no route through the HTTP proxy")
        self.check(wait_for(lambda: "ping answered" in read(self.root / "server.log"), 30),
                   "no ping reached the server")
        self.check(wait_for(lambda: self.access_lines(f" {USER} ", "CONNECT 127.0.0.1:443", "/200 "), 30),
                   f"squid's access log has no CONNECT by {USER} that it let through")
        self.check("getUserInfoEvent - dialog returned ok" in self.comm_log(),
                   "the user process's prompt did not answer ok")

    # The comm process stops in order on SIGTERM, and with it the processes it started.
    def stop(self):
        comm = getattr(self, "comm", None)
        if comm and comm.poll() is None:
            comm.send_signal(signal.SIGTERM)
            try:
                comm.wait(60)
            except subprocess.TimeoutExpired:
                self.failures.append("the comm process did not end on SIGTERM")
        for child in reversed(self.children):
            if child.poll() is None:
                child.terminate()
                try:
                    child.wait(20)
                except subprocess.TimeoutExpired:
                    child.kill()
                    child.wait()

    def report(self):
        for failure in self.failures:
            print("FAILED:", failure)
        if self.failures:
            for name in ("squid/access.log", "server.log", "comm.out"):
                print(f"--- {name}:\n{read(self.root / name)[-3000:]}")
            lines = [l for l in self.comm_log().splitlines()
                     if any(w in l for w in ("CDA", "roxy", "uthentic", "Credential", " E: ", " W: "))]
            print("--- the comm process's log (detection, proxy, prompt, warnings):\n" + "\n".join(lines[-80:]))
        print("files kept in", self.root) if self.keep or self.failures else shutil.rmtree(self.root, True)
        return 1 if self.failures else 0


def main():
    args = [a for a in sys.argv[1:] if a != "--keep"]
    if len(args) < 2:
        print(__doc__)
        return 2
    build, servers = pathlib.Path(args[0]).resolve(), pathlib.Path(args[1]).resolve()
    mode = args[2] if len(args) > 2 else "right"
    if os.geteuid() != 0:
        skip("needs root: the customer's programs run as nobody, and the server needs port 443 in a network namespace")
    for tool in ("squid", "Xvfb", "xdotool", "xwininfo", "openssl", "setpriv", "unshare"):
        if not shutil.which(tool):
            skip(f"{tool} is not installed (bash scripts/setup.sh installs it)")
    if not os.access(NCSA, os.X_OK):
        skip(f"squid's {NCSA} is missing")
    if os.environ.get("TVQ_PROXY_PROMPT_NETNS") != "own":
        # A network namespace of the test's own: port 443 and 127.0.0.3 are the test's alone.
        probe = subprocess.run(["unshare", "--net", "true"], capture_output=True)
        if probe.returncode != 0:
            skip("no network namespace can be made here: " + probe.stderr.decode(errors="replace").strip())
        os.execvp("unshare", ["unshare", "--net", "env", "TVQ_PROXY_PROMPT_NETNS=own", sys.executable] + sys.argv)
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    run = Run(build, servers, mode, "--keep" in sys.argv)
    try:
        run.run()
    except (RuntimeError, subprocess.SubprocessError, OSError) as error:
        run.failures.append(str(error))
    finally:
        run.stop()
    return run.report()


if __name__ == "__main__":
    sys.exit(main())
