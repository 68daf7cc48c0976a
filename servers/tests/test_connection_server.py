#!/usr/bin/env python3
"""The connection server stand-in on 127.0.0.1: pings over TLS and plain TCP, what it refuses, many
clients at once, its end on a signal, and its certificate checked by openssl s_client."""

import concurrent.futures
import os
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import unittest

from standin_support import WAIT, wait_for

HERE = os.path.dirname(os.path.abspath(__file__))
SERVER = os.path.join(HERE, "..", "connection_server.py")
MAKE_PKI = os.path.join(HERE, "..", "make_test_pki.sh")
PING = b"JEDI request=ping&jedi=100 HTTP/1.0\r\n\r\n"
REPLY = b"JEDI response=1 HTTP/1.0\r\n\r\n"

pki = None  # the folder of make_test_pki.sh's files, for the whole module


def setUpModule():
    global pki
    pki = tempfile.TemporaryDirectory(prefix="tvq-servers-")
    subprocess.run(["bash", MAKE_PKI, pki.name], check=True, capture_output=True, timeout=30)


def tearDownModule():
    pki.cleanup()


def pki_file(name):
    return os.path.join(pki.name, name)


class Server:
    """One server process, started listening; stop() answers its exit code."""

    def __init__(self, *arguments, port=0, tls=True):
        self.folder = tempfile.TemporaryDirectory(prefix="tvq-connection-server-")
        self.ready = os.path.join(self.folder.name, "port")
        self.log = os.path.join(self.folder.name, "events.log")
        mode = ["--cert", pki_file("server.pem"), "--key", pki_file("server.key")] if tls else ["--plain"]
        self.tls = tls
        self.process = subprocess.Popen(
            [sys.executable, SERVER, "--port", str(port), "--ready-file", self.ready, "--log", self.log]
            + mode + list(arguments), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        if not wait_for(lambda: os.path.exists(self.ready) or self.process.poll() is not None):
            self.stop()
            raise AssertionError("the server did not get ready")
        if self.process.poll() is not None:
            raise AssertionError(f"the server ended: {self.process.stderr.read()}")
        with open(self.ready) as f:
            self.port = int(f.read())
        self.first_line = self.process.stdout.readline().strip()

    def connect(self, source="127.0.0.1"):
        raw = socket.create_connection(("127.0.0.1", self.port), timeout=WAIT, source_address=(source, 0))
        if not self.tls:
            return raw
        context = ssl.create_default_context(cafile=pki_file("ca.pem"))
        return context.wrap_socket(raw, server_hostname="localhost")

    def events(self):
        with open(self.log) as f:
            return [line.split(" ", 3)[3].strip() for line in f]

    def stop(self, sig=signal.SIGTERM):
        if self.process.poll() is None:
            self.process.send_signal(sig)
        try:
            code = self.process.wait(WAIT)
        except subprocess.TimeoutExpired:
            self.process.kill()
            code = self.process.wait(WAIT)
        self.stderr = self.process.stderr.read()
        self.process.stdout.close()
        self.process.stderr.close()
        self.folder.cleanup()
        return code


def receive_exactly(conn, count):
    data = b""
    while len(data) < count:
        chunk = conn.recv(count - len(data))
        if not chunk:
            break
        data += chunk
    return data


def read_to_end(conn):
    """What arrives until the server closes; a reset counts as closed."""
    data = b""
    try:
        while chunk := conn.recv(4096):
            data += chunk
    except (ConnectionResetError, ssl.SSLError):
        pass
    return data


def ping_three_times(server):
    with server.connect() as conn:
        replies = []
        for _ in range(3):
            conn.sendall(PING)
            replies.append(receive_exactly(conn, len(REPLY)))
        return replies


class ConnectionServerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.servers = {"tls": Server(tls=True), "plain": Server(tls=False)}

    @classmethod
    def tearDownClass(cls):
        # Whatever the clients did, the servers said nothing on stderr and ended with 0.
        ends = {name: (server.stop(), server.stderr) for name, server in cls.servers.items()}
        if ends != {name: (0, "") for name in cls.servers}:
            raise AssertionError(f"the servers' ends: {ends}")

    def test_three_pings_on_one_connection_get_three_replies(self):
        for name, server in self.servers.items():
            with self.subTest(name):
                self.assertEqual(server.first_line, f"listening 127.0.0.1:{server.port}")
                self.assertEqual(ping_three_times(server), [REPLY] * 3)
                self.assertTrue(wait_for(lambda: server.events()[-1:] == ["closed by the client"]),
                                server.events())
                self.assertEqual(server.events()[-5:-1], ["accepted"] + ["ping answered"] * 3)

    def test_what_is_not_a_ping_closes_without_a_reply(self):
        # (name, bytes sent, pings answered first, the logged end)
        cases = [
            ("an http request", b"GET / HTTP/1.1\r\nHost: x\r\n\r\n", 0, "closed: refused garbage"),
            ("binary without a line end", b"\x16\x03\x01\x02\x00\x01", 0, "closed: refused garbage"),
            ("another jedi request", b"JEDI request=probe&jedi=100 HTTP/1.0\r\n\r\n", 0, "closed: refused garbage"),
            ("a wrong version", b"JEDI request=ping&jedi=100 HTTP/1.1\r\n\r\n", 0, "closed: refused garbage"),
            ("garbage after a ping", PING + b"hello\r\n\r\n", 1, "closed: refused garbage"),
            ("a head over 4 KiB", b"JEDI request=ping&pad=" + b"x" * 5000, 0, "closed: head too long"),
            ("a complete head over 4 KiB", b"JEDI request=ping&" + b"x&" * 2100 + b" HTTP/1.0\r\n\r\n", 0,
             "closed: head too long"),
        ]
        for server_name, server in self.servers.items():
            for name, sent, answered, logged in cases:
                with self.subTest(f"{server_name}: {name}"):
                    with server.connect() as conn:
                        conn.sendall(sent)
                        self.assertEqual(read_to_end(conn), REPLY * answered)
                    self.assertTrue(wait_for(lambda: logged in server.events()[-1:]), server.events()[-3:])

    def test_a_refused_user_is_dropped_and_another_is_served(self):
        me = os.getuid()
        for refused, answered in ((me, b""), (me + 1, REPLY)):
            with self.subTest(refused=refused):
                server = Server("--refuse-uid", str(refused), tls=False)
                try:
                    with server.connect() as conn:
                        conn.sendall(PING)
                        self.assertEqual(receive_exactly(conn, len(REPLY)) if answered else read_to_end(conn),
                                         answered)
                finally:
                    self.assertEqual(server.stop(), 0)

    def test_only_the_named_client_address_is_served(self):
        server = Server("--only-from", "127.0.0.2", tls=False)
        try:
            for source, answered, logged in (("127.0.0.1", b"", "closed: refused address"),
                                             ("127.0.0.2", REPLY, "ping answered")):
                with self.subTest(source=source):
                    with server.connect(source) as conn:
                        conn.sendall(PING)
                        self.assertEqual(receive_exactly(conn, len(REPLY)) if answered else read_to_end(conn),
                                         answered)
                    self.assertTrue(wait_for(lambda: any(logged in e for e in server.events())), server.events())
        finally:
            self.assertEqual(server.stop(), 0)

    def test_twenty_clients_at_once_are_all_answered(self):
        server = self.servers["tls"]
        gate = threading.Barrier(20, timeout=WAIT)

        def client(_):
            with server.connect() as conn:
                gate.wait()  # every connection is open before the first ping
                conn.sendall(PING)
                return receive_exactly(conn, len(REPLY))

        with concurrent.futures.ThreadPoolExecutor(20) as pool:
            replies = list(pool.map(client, range(20), timeout=3 * WAIT))
        self.assertEqual(replies, [REPLY] * 20)

    def test_openssl_s_client_verifies_the_server_against_the_test_root(self):
        server = self.servers["tls"]
        with tempfile.TemporaryDirectory(prefix="tvq-other-pki-") as other:
            subprocess.run(["bash", MAKE_PKI, other], check=True, capture_output=True, timeout=30)
            # (root given, verified); the garbage line after the ping makes the server close.
            for name, root, verified in [("test root", pki_file("ca.pem"), True),
                                         ("another root", os.path.join(other, "ca.pem"), False)]:
                with self.subTest(name):
                    done = subprocess.run(
                        ["openssl", "s_client", "-connect", f"127.0.0.1:{server.port}", "-CAfile", root,
                         "-verify_return_error", "-verify_ip", "127.0.0.1", "-servername", "localhost",
                         "-nocommands", "-ign_eof"],
                        input=PING + b"bye\r\n", capture_output=True, timeout=WAIT)
                    out = done.stdout.decode(errors="replace")
                    if verified:
                        self.assertEqual(done.returncode, 0, done.stderr)
                        self.assertIn("Verify return code: 0 (ok)", out)
                        self.assertIn(REPLY.decode(), out)
                    else:
                        self.assertNotEqual(done.returncode, 0)
                        self.assertNotIn(REPLY.decode(), out)


class ServerProcessTest(unittest.TestCase):
    def test_a_signal_ends_it_with_zero_with_a_client_connected(self):
        for sig in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(sig.name):
                server = Server(tls=False)
                with server.connect() as idle:
                    idle.sendall(PING)
                    self.assertEqual(receive_exactly(idle, len(REPLY)), REPLY)
                    self.assertEqual((server.stop(sig), server.stderr), (0, ""))

    def test_wrong_arguments_are_refused_before_listening(self):
        cert = ["--cert", pki_file("server.pem"), "--key", pki_file("server.key")]
        cases = [
            ("a host on the network", ["--host", "10.1.2.3", "--plain"], "not a loopback address"),
            ("every address", ["--host", "0.0.0.0", "--plain"], "not a loopback address"),
            ("a name", ["--host", "example.com", "--plain"], "not an IP address"),
            ("tls and plain", ["--plain"] + cert, "either --cert and --key, or --plain"),
            ("neither", [], "either --cert and --key, or --plain"),
            ("a key without a certificate", ["--key", pki_file("server.key")], "--cert and --key go together"),
            ("a key that is no key", ["--cert", pki_file("server.pem"), "--key", pki_file("ca.pem")],
             "connection_server:"),
        ]
        for name, arguments, said in cases:
            with self.subTest(name):
                done = subprocess.run([sys.executable, SERVER, "--port", "0"] + arguments, capture_output=True,
                                      text=True, timeout=WAIT)
                self.assertNotEqual(done.returncode, 0)
                self.assertIn(said, done.stderr)
                self.assertNotIn("listening", done.stdout)

    @unittest.skipUnless(os.geteuid() == 0, "port 443 needs root")
    def test_port_443_serves_as_root(self):
        try:
            probe = socket.create_server(("127.0.0.1", 443))
            probe.close()
        except OSError as e:
            self.skipTest(f"127.0.0.1:443 is taken: {e}")
        server = Server(port=443)
        try:
            self.assertEqual(server.port, 443)
            self.assertEqual(ping_three_times(server), [REPLY] * 3)
        finally:
            self.assertEqual(server.stop(), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
