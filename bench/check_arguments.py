#!/usr/bin/env python3
"""Each benchmark reads its arguments before it makes anything: --help prints the usage and ends
with 0, an unknown flag is refused with one line and exit code 2, and neither leaves anything in
the temporary folder.

Usage: check_arguments.py <benchmark program>..."""
import os
import pathlib
import subprocess
import sys
import tempfile


def ours(folder):
    return {p.name for p in pathlib.Path(folder).iterdir() if p.name.startswith("tvq") and "bench" in p.name}


def main():
    failures = []
    for program in sys.argv[1:]:
        name = pathlib.Path(program).name
        for arguments, code in ((["--help"], 0), (["-h"], 0), (["--no-such-flag"], 2)):
            with tempfile.TemporaryDirectory(prefix="bench-args-") as private:
                before = ours("/tmp")
                env = dict(os.environ, TMPDIR=private)
                r = subprocess.run([program] + arguments, capture_output=True, text=True, timeout=60, env=env)
                what = f"{name} {' '.join(arguments)}"
                if r.returncode != code:
                    failures.append(f"{what}: exit {r.returncode}, wanted {code}\n{r.stdout}{r.stderr}")
                if code != 0 and len(r.stderr.splitlines()) != 1:
                    failures.append(f"{what}: stderr is not one line: {r.stderr!r}")
                left = sorted((ours("/tmp") - before) | set(os.listdir(private)))
                if left:
                    failures.append(f"{what}: left {left} in the temporary folder")
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
