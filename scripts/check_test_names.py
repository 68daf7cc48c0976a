#!/usr/bin/env python3
"""Checks that every ctest entry has a readable name: short, and made of the characters a
GoogleTest name is made of, so that no entry carries a dump of a parameter's bytes.

Usage: check_test_names.py CTEST BUILD_DIR
Prints each name that breaks the rule and exits 1 when there is any.
"""

import re
import subprocess
import sys

MAX_LENGTH = 100
NAME = re.compile(r"^[A-Za-z0-9_./-]+$")
LISTED = re.compile(r"^\s*Test\s+#\d+: (.*)$")


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    listing = subprocess.run([sys.argv[1], "--test-dir", sys.argv[2], "-N"], capture_output=True, text=True,
                             check=True).stdout
    # ctest marks a disabled test by a suffix of its own, which is no part of the name.
    names = [m.group(1).removesuffix(" (Disabled)") for m in map(LISTED.match, listing.splitlines()) if m]
    bad = [n for n in names if len(n) > MAX_LENGTH or not NAME.match(n)]
    for name in bad:
        print(f"{len(name)} characters: {name[:200]}")
    print(f"{len(names)} names, {len(bad)} unreadable")
    return 1 if bad or not names else 0


if __name__ == "__main__":
    sys.exit(main())
