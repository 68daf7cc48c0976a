#!/usr/bin/env python3
"""The fast-failover probe stand-in on 127.0.0.1: its handshake reply, echoes, and what the control
file changes while it runs (replies, delay, loss, corruption, closing)."""

import json
import os
import socket
import subprocess
import sys
import tempfile
import time
import unittest

from standin_support import WAIT, wait_for

HERE = os.path.dirname(os.path.abspath(__file__))
SERVER = os.path.join(HERE, "..", "ffo_server.py")
HANDSHAKE = b"JEDI request=ffo&jedi=100 HTTP/1.0\r\n\r\n"


class Server:
    """One server process with `count` instances, started listening."""

    def __init__(self, count=2, host="127.0.0.1"):
        self.folder = tempfile.TemporaryDirectory(prefix="tvq-ffo-server-")
        self.ready = os.path.join(self.folder.name, "ports")
        self.control = os.path.join(self.folder.name, "control.json")
        command = [sys.executable, SERVER, "--host", host, "--ready-file", self.ready, "--control", self.control]
        for _ in range(count):
            command += ["--port", "0"]
        self.process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.ports = []
        if wait_for(lambda: os.path.exists(self.ready) or self.process.poll() is not None):
            if os.path.exists(self.ready):
                with open(self.ready) as f:
                    self.ports = [int(p) for p in f.read().split()]

    def set(self, settings):
        temporary = self.control + ".tmp"
        with open(temporary, "w") as f:
            json.dump(settings, f)
        os.replace(temporary, self.control)
        # A new modification time even within the file system's time granularity.
        stamp = time.time_ns() + 1000000
        os.utime(self.control, ns=(stamp, stamp))

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
        try:
            return self.process.wait(timeout=WAIT)
        finally:
            self.process.stderr.close()
            self.folder.cleanup()


def connect(port):
    client = socket.create_connection(("127.0.0.1", port), timeout=WAIT)
    client.settimeout(WAIT)
    return client


def reply_line(client):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = client.recv(1024)
        if not chunk:
            break
        data += chunk
    return data.split(b"\r\n", 1)[0]


def probe(client, seq):
    record = b"AB" + bytes([seq & 0xFF, seq >> 8])
    client.sendall(record)
    return record


class FfoServerTest(unittest.TestCase):
    def setUp(self):
        self.server = Server()
        self.assertEqual(len(self.server.ports), 2, "the stand-in did not start")

    def tearDown(self):
        self.assertEqual(self.server.stop(), 0)

    def test_default_reply_and_echo_on_each_instance(self):
        for port in self.server.ports:
            with connect(port) as client:
                client.sendall(HANDSHAKE)
                self.assertEqual(reply_line(client), b"JEDI response=0&cookie=42 HTTP/1.0")
                sent = probe(client, 0x1234)
                self.assertEqual(client.recv(4), sent)

    def test_control_changes_replies_while_running(self):
        cases = [
            ({"reply": "response=1&wait=30"}, b"JEDI response=1&wait=30 HTTP/1.0"),
            ({"raw_reply": "HTTP/1.0 200 OK"}, b"HTTP/1.0 200 OK"),
            ({"cookie": 7}, b"JEDI response=0&cookie=7 HTTP/1.0"),
        ]
        for settings, expected in cases:
            self.server.set({"1": settings})
            with connect(self.server.ports[1]) as client:
                client.sendall(HANDSHAKE)
                self.assertEqual(reply_line(client), expected, settings)
        with connect(self.server.ports[0]) as client:
            client.sendall(HANDSHAKE)
            self.assertEqual(reply_line(client), b"JEDI response=0&cookie=42 HTTP/1.0", "instance 0 is unchanged")

    def test_delay_loss_corruption_and_close(self):
        with connect(self.server.ports[0]) as client:
            client.sendall(HANDSHAKE)
            reply_line(client)
            self.server.set({"0": {"delay_ms": 300}})
            started = time.monotonic()
            sent = probe(client, 1)
            self.assertEqual(client.recv(4), sent)
            self.assertGreaterEqual(time.monotonic() - started, 0.25)
            self.server.set({"0": {"corrupt": True}})
            self.assertEqual(probe(client, 2) and client.recv(4), b"XY\x02\x00")
            self.server.set({"0": {"loss": 1}})
            probe(client, 3)
            client.settimeout(0.5)
            with self.assertRaises(socket.timeout):
                client.recv(4)
        self.server.set({"0": {"close": True}})
        with connect(self.server.ports[0]) as client:
            client.sendall(HANDSHAKE)
            self.assertTrue(reply_line(client).startswith(b"JEDI response=0"))
            self.assertEqual(client.recv(4), b"", "closed after the reply")

    def test_other_requests_are_closed_without_reply(self):
        with connect(self.server.ports[0]) as client:
            client.sendall(b"JEDI request=ping&jedi=100 HTTP/1.0\r\n\r\n")
            self.assertEqual(client.recv(64), b"")


class FfoServerHostTest(unittest.TestCase):
    def test_refuses_to_listen_beyond_loopback(self):
        server = Server(count=1, host="0.0.0.0")
        self.assertEqual(server.ports, [])
        self.assertEqual(server.process.wait(timeout=WAIT), 2)
        server.stop()


if __name__ == "__main__":
    unittest.main()
