#!/usr/bin/env python3
"""tvq_trust_root under a temporary system root: what it stores as the machine's test roots, read
back by the tool and straight from the registry's database, and the files it refuses.

Usage: test_trust_root.py <path of tvq_trust_root>"""

import os
import sqlite3
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
MAKE_PKI = os.path.join(HERE, "..", "make_test_pki.sh")
KEY_PATH = ["SOFTWARE", "Orvane", "Tessaly", "Security"]
VALUE = "TestTrustedCertificates"
REG_SZ = 1
WAIT = 10  # seconds: the bound of every run

tool = None
pki = None


def setUpModule():
    global pki
    pki = tempfile.TemporaryDirectory(prefix="tvq-trust-pki-")
    subprocess.run(["bash", MAKE_PKI, pki.name], check=True, capture_output=True, timeout=30)


def tearDownModule():
    pki.cleanup()


def read(name):
    with open(os.path.join(pki.name, name)) as f:
        return f.read()


def stored_value(root):
    """(type, text) of the value in the machine hive, read without the project's code."""
    path = os.path.join(root, "var/lib/tvq/registry/machine.db")
    with sqlite3.connect(f"file:{path}?mode=ro", uri=True) as db:
        keys = {row[0]: (row[1], row[2].decode("utf-16-le")) for row in db.execute("SELECT id, parent, name FROM keys")}
        for key, name, kind, data in db.execute("SELECT key, name, type, data FROM vals"):
            if name.decode("utf-16-le").upper() != VALUE.upper():
                continue
            names = []
            while keys[key][0] != 0:  # up to the hive's root, whose parent is 0
                names.insert(0, keys[key][1].upper())
                key = keys[key][0]
            if names == [n.upper() for n in KEY_PATH]:
                return kind, data.decode("utf-16-le").rstrip("\0")
    return None


def run_tool(root, argument):
    env = dict(os.environ, TVQ_SYSROOT=root)
    return subprocess.run([tool, argument], capture_output=True, text=True, timeout=WAIT, env=env)


def plant(root, name, text):
    path = os.path.join(root, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)
    return path


class TrustRootTest(unittest.TestCase):
    def test_stores_the_certificates_as_the_test_roots(self):
        ca, server = read("ca.pem"), read("server.pem")
        # (name, file text, the text stored)
        cases = [
            ("a root", ca, ca),
            ("two certificates", ca + server, ca + server),
            ("a certificate with its key", server + read("server.key"), server),
        ]
        for name, text, stored in cases:
            with self.subTest(name), tempfile.TemporaryDirectory(prefix="tvq-trust-sysroot-") as root:
                done = run_tool(root, plant(root, "in.pem", text))
                self.assertEqual((done.returncode, done.stderr), (0, ""))
                self.assertEqual(stored_value(root), (REG_SZ, stored))
                printed = run_tool(root, "--print")
                self.assertEqual((printed.returncode, printed.stdout), (0, stored))
                self.assertNotIn("PRIVATE KEY", printed.stdout)

    def test_refuses_with_one_line(self):
        broken = "-----BEGIN CERTIFICATE-----\nbm90IGEgY2VydGlmaWNhdGU=\n-----END CERTIFICATE-----\n"
        # (name, file planted below the system root or None, argument (None: the planted file),
        # what the line says)
        cases = [
            ("a missing file", None, "/nonexistent/ca.pem", "cannot read"),
            ("a key only", ("in.pem", read("server.key")), None, "holds no PEM certificate"),
            ("a broken certificate", ("in.pem", broken), None, "is not a usable root certificate"),
            ("an unwritable registry", ("var/lib/tvq", "a file where the folder goes"),
             os.path.join(pki.name, "ca.pem"), "writing the registry value failed"),
            ("nothing to print", None, "--print", "no test roots are set"),
            ("an empty argument", None, "", "usage:"),
        ]
        for name, planted, argument, said in cases:
            with self.subTest(name), tempfile.TemporaryDirectory(prefix="tvq-trust-sysroot-") as root:
                path = plant(root, *planted) if planted else None
                done = run_tool(root, path if argument is None else argument)
                self.assertNotEqual(done.returncode, 0)
                lines = done.stderr.splitlines()
                self.assertEqual(len(lines), 1, done.stderr)
                self.assertIn(said, lines[0])


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    tool = sys.argv.pop(1)
    unittest.main(verbosity=2)
