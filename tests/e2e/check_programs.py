#!/usr/bin/env python3
"""The built programs run from their build folder: each answers --help and -h with its one screen,
refuses a wrong argument with one line and exit code 2005, and the comm process started by hand
starts the system and ends with 0 on SIGTERM or Ctrl-C, leaving no socket behind and no failed
dispose of a proxy in its log, 20 stops in a row.

Usage: check_programs.py <folder of the built programs>"""
import os
import pathlib
import signal
import subprocess
import sys
import tempfile
import time

PROGRAMS = ["tvq_comm_customer", "tvq_system_customer", "tvq_user_customer", "tvq_user_medium_customer",
            "tvq_user_high_customer", "tvq_host", "tvq_service", "tvq_demo", "tvq_installer_customer",
            "tvq_installer_customer_admin"]
WRONG_ARGUMENT_EXIT = 2005 & 0xFF  # a shell sees the low 8 bits of the result code

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def run(folder, program, arguments, env):
    return subprocess.run([str(folder / program)] + arguments, capture_output=True, text=True, timeout=60, env=env)


def check_usage(folder, env):
    for program in PROGRAMS:
        for flag in ("--help", "-h"):
            r = run(folder, program, [flag], env)
            what = f"{program} {flag}"
            check(r.returncode == 0, f"{what}: exit {r.returncode}, wanted 0")
            for part in (program + ":", "Started by:", "Usage:", "Log:", "Exit codes", "exit-code channel"):
                check(part in r.stdout, f"{what}: no '{part}' in\n{r.stdout}")
            check(len(r.stdout.splitlines()) <= 30, f"{what}: more than one screen")
    # (program, argument, accepted): parameter texts, the argument form and the program's own flags
    # pass; anything else is a wrong argument.
    cases = [("tvq_user_customer", "--bogus", False), ("tvq_host", "bogus", False),
             ("tvq_comm_customer", "-restore_boot", False), ("tvq_user_customer", "-restore_boot", False),
             ("tvq_demo", "x", False), ("tvq_service", "--bogus", False), ("tvq_service", "-restore_boot", False),
             ("tvq_system_customer", "-restore_boot", True), ("tvq_demo", "2008", True)]
    for program, argument, accepted in cases:
        r = run(folder, program, [argument], env)
        what = f"{program} {argument}"
        lines = r.stderr.splitlines()
        if accepted:
            check(r.returncode == 0, f"{what}: exit {r.returncode}, wanted 0; stderr {r.stderr}")
            continue
        check(r.returncode == WRONG_ARGUMENT_EXIT, f"{what}: exit {r.returncode}, wanted {WRONG_ARGUMENT_EXIT}")
        check(len(lines) == 1 and f"wrong argument '{argument}'" in lines[0] and "2005" in lines[0]
              and "log:" in lines[0], f"{what}: stderr is not the one line: {r.stderr!r}")


def check_end_line(folder, env):
    # Started alone, a plug-in process ends with 2008 for several causes: its end line names the
    # one it met.
    cases = [([], "no ResourceDll given or stored"),
             (["ResourceDll=missing.strings"], "the resource library missing.strings could not be loaded"),
             (["ResourceDll=res.strings"], "no StartID given: not started by tvq_comm_customer")]
    for arguments, cause in cases:
        r = run(folder, "tvq_host", arguments, env)
        what = f"tvq_host {' '.join(arguments) or 'alone'}"
        lines = r.stderr.splitlines()
        check(r.returncode == 2008 & 0xFF, f"{what}: exit {r.returncode}")
        check(len(lines) == 1 and f"exit code 2008 ({cause})" in lines[0] and "216" in lines[0],
              f"{what}: stderr is not the end line naming '{cause}': {r.stderr!r}")


def sockets(root):
    return sorted(str(p) for p in (root / "run").rglob("*.sock"))


def wait_for(condition, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if condition():
            return True
        time.sleep(0.05)
    return False


STOPS = 20


def check_stop(folder, env, sig, number):
    with tempfile.TemporaryDirectory(prefix="tvq-programs-") as tmp:
        root = pathlib.Path(tmp)
        env = dict(env, TVQ_SYSROOT=str(root))
        comm = subprocess.Popen([str(folder / "tvq_comm_customer"), "ResourceDll=res.strings"], env=env,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        logs = lambda: "".join(p.read_text(errors="replace") for p in root.rglob("*.log"))
        # The system process is up once its banner reached the comm process's log.
        up = wait_for(lambda: "[tvq_system_customer]" in logs() or comm.poll() is not None, 60)
        check(up and comm.poll() is None, f"{sig.name}: the system did not start: {comm.poll()} {logs()}")
        comm.send_signal(sig)
        try:
            out, err = comm.communicate(timeout=60)
        except subprocess.TimeoutExpired:
            comm.kill()
            out, err = comm.communicate()
        check(comm.returncode == 0, f"{sig.name}: exit {comm.returncode}, wanted 0; stderr {err}\n{logs()}")
        check(err == "", f"{sig.name}: stderr after a clean stop: {err!r}")
        check(".exe" not in logs(), f"{sig.name}: a Windows executable name in the log:\n{logs()}")
        # A proxy released after its peer process ended fails its dispose.
        check('"dispose"' not in logs(), f"stop {number} ({sig.name}): a failed dispose in the log:\n{logs()}")
        check(wait_for(lambda: not sockets(root), 10), f"{sig.name}: sockets left: {sockets(root)}")


def main():
    folder = pathlib.Path(sys.argv[1])
    with tempfile.TemporaryDirectory(prefix="tvq-programs-") as tmp:
        env = dict(os.environ, TVQ_SYSROOT=tmp)
        check_usage(folder, env)
        check_end_line(folder, env)
    for number in range(STOPS):
        check_stop(folder, dict(os.environ), (signal.SIGTERM, signal.SIGINT)[number % 2], number + 1)
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
