#!/usr/bin/env python3
"""A loopback stand-in for the multicast servers' fast-failover probe side.

Each instance listens on a port of its own (one --port per instance, 0 for a free one). A client
sends the handshake "JEDI request=ffo&jedi=100 HTTP/1.0" and an empty line; the instance answers
one line, by default "JEDI response=0&cookie=<cookie> HTTP/1.0" and an empty line, and from then
on echoes every 4-byte probe record ("AB" and a 16-bit sequence number) unchanged. A request head
that is not that handshake, or longer than 4 KiB, closes the connection without a reply.

What an instance does can be changed while it runs through the control file (--control), a JSON
object read again whenever it changes: {"<instance index>": {...}, ...} with the keys
  delay_ms    milliseconds to hold each echo back (default 0)
  loss        the share of records left unanswered, 0 to 1 (default 0)
  reply       the query of the reply line in place of "response=0&cookie=<cookie>"
  raw_reply   the whole reply line (without its line end), for malformed replies
  close       true: close the connection right after the reply
  corrupt     true: echo "XY" in place of "AB"
  cookie      the cookie of the default reply (default --cookie)

Usage: ffo_server.py --port N [--port N ...] [--host 127.0.0.1] [--cookie C] [--control FILE]
                     [--ready-file FILE] [--log FILE] [--seed S]
Writes the ports it listens on, one line, to the ready file once listening (and prints
"listening HOST:PORT ..."); ends with 0 on SIGTERM or SIGINT.
"""

import argparse
import asyncio
import ipaddress
import json
import os
import random
import signal
import socket
import sys
import time

MAX_HEAD = 4096
RECORD = 4
READ_SIZE = 4096
HEAD_ENDS = (b"\r\n\r\n", b"\n\n")


class EventLog:
    """One line per connection event, written at once so that a test can read it while we run."""

    def __init__(self, path):
        self._file = open(path, "a", buffering=1, encoding="utf-8") if path else None

    def write(self, instance, peer, event):
        if self._file:
            stamp = time.strftime("%Y-%m-%d %H:%M:%S")
            self._file.write(f"{stamp} #{instance} {peer} {event}\n")

    def close(self):
        if self._file:
            self._file.close()


class Control:
    """The per-instance behaviour, read again from the control file whenever it changed."""

    def __init__(self, path, cookie):
        self._path = path
        self._cookie = cookie
        self._stamp = None
        self._settings = {}

    def _reload(self):
        if not self._path:
            return
        try:
            status = os.stat(self._path)
            # A file replaced within one tick of the file system's clock keeps its time: the
            # inode and size tell it too.
            stamp = (status.st_mtime_ns, status.st_ino, status.st_size)
        except OSError:
            return
        if stamp == self._stamp:
            return
        try:
            with open(self._path, encoding="utf-8") as f:
                settings = json.load(f)
        except (OSError, ValueError):
            return  # half written: the next look finds it whole
        if isinstance(settings, dict):
            self._settings, self._stamp = settings, stamp

    def of(self, instance):
        self._reload()
        settings = self._settings.get(str(instance), {})
        return settings if isinstance(settings, dict) else {}

    def reply(self, instance):
        settings = self.of(instance)
        if "raw_reply" in settings:
            return str(settings["raw_reply"]).encode("ascii") + b"\r\n\r\n"
        query = settings.get("reply", "response=0&cookie=%d" % int(settings.get("cookie", self._cookie)))
        return b"JEDI " + str(query).encode("ascii") + b" HTTP/1.0\r\n\r\n"


def head_end(buffer):
    """The index just past the first complete request head, or -1."""
    found = [at + len(mark) for mark in HEAD_ENDS for at in [buffer.find(mark)] if at >= 0]
    return min(found) if found else -1


def is_ffo_handshake(head):
    """A JEDI request line ("JEDI <query> HTTP/1.0", blanks between) whose request is ffo."""
    words = head.split(b"\n", 1)[0].rstrip(b"\r").split()
    if len(words) < 3 or words[0] != b"JEDI" or words[2] != b"HTTP/1.0":
        return False
    pairs = [pair.partition(b"=") for pair in words[1].split(b"&")]
    return any(key == b"request" and value == b"ffo" for key, _, value in pairs)


class ProbeServer:
    def __init__(self, control, log, seed):
        self._control = control
        self._log = log
        self._random = random.Random(seed)
        self._tasks = set()

    def handler(self, instance):
        async def handle(reader, writer):
            task = asyncio.current_task()
            self._tasks.add(task)
            peer = "%s:%d" % (writer.get_extra_info("peername") or ("?", 0))[:2]
            self._log.write(instance, peer, "accepted")
            why = "closed"
            try:
                why = await self._serve(instance, reader, writer)
            except (OSError, asyncio.IncompleteReadError) as e:
                why = f"closed: {type(e).__name__}"
            except asyncio.CancelledError:
                why = "closed: server stopping"
            except Exception as e:  # a fault of ours ends this connection, never the server
                why = f"closed: error {e!r}"
            finally:
                self._log.write(instance, peer, why)
                writer.transport.abort()
                self._tasks.discard(task)

        return handle

    async def _serve(self, instance, reader, writer):
        buffer = b""
        while head_end(buffer) < 0:
            if len(buffer) > MAX_HEAD:
                return "closed: head too long"
            data = await reader.read(READ_SIZE)
            if not data:
                return "closed by peer before the handshake"
            buffer += data
        end = head_end(buffer)
        if not is_ffo_handshake(buffer[:end]):
            return "closed: not a fast-failover handshake"
        if self._control.of(instance).get("close"):
            await self._reply_and_close(writer, self._control.reply(instance))
            return "closed after the reply"
        writer.write(self._control.reply(instance))
        await writer.drain()
        pending = buffer[end:]
        while True:
            while len(pending) >= RECORD:
                record, pending = pending[:RECORD], pending[RECORD:]
                await self._echo(instance, record, writer)
            data = await reader.read(READ_SIZE)
            if not data:
                return "closed by peer"
            pending += data

    @staticmethod
    async def _reply_and_close(writer, reply):
        """The reply and the end of the stream in one segment, so that the client finds the
        connection closed as soon as it has read the reply."""
        sock = writer.get_extra_info("socket")
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_CORK, 1)
        writer.write(reply)
        await writer.drain()
        writer.write_eof()
        await asyncio.sleep(0)
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_CORK, 0)
        await asyncio.sleep(0.5)  # the client reads what it needs before the connection goes

    async def _echo(self, instance, record, writer):
        settings = self._control.of(instance)
        if self._random.random() < float(settings.get("loss", 0)):
            return
        if settings.get("corrupt"):
            record = b"XY" + record[2:]
        delay = float(settings.get("delay_ms", 0)) / 1000.0
        if delay > 0:
            # Each echo keeps its own delay: records are answered in order, each after its time.
            asyncio.get_running_loop().call_later(delay, self._send_later, writer, record)
        else:
            writer.write(record)
            await writer.drain()

    @staticmethod
    def _send_later(writer, record):
        if not writer.is_closing():
            writer.write(record)

    async def stop(self):
        for task in list(self._tasks):
            task.cancel()
        if self._tasks:
            await asyncio.wait(list(self._tasks), timeout=2)


def loopback_only(host):
    try:
        return ipaddress.IPv4Address(host).is_loopback
    except ValueError:
        return False


async def main(args):
    if not loopback_only(args.host):
        print(f"refusing to listen on {args.host}: loopback addresses only", file=sys.stderr)
        return 2
    log = EventLog(args.log)
    server = ProbeServer(Control(args.control, args.cookie), log, args.seed)
    listeners = []
    for instance, port in enumerate(args.port):
        listeners.append(await asyncio.start_server(server.handler(instance), args.host, port))
    ports = [listener.sockets[0].getsockname()[1] for listener in listeners]
    stopping = asyncio.Event()
    loop = asyncio.get_running_loop()
    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, stopping.set)
    print("listening " + " ".join(f"{args.host}:{port}" for port in ports), flush=True)
    if args.ready_file:
        temporary = args.ready_file + ".tmp"
        with open(temporary, "w", encoding="utf-8") as f:
            f.write(" ".join(str(port) for port in ports) + "\n")
        os.replace(temporary, args.ready_file)  # whole or not at all for the reader
    await stopping.wait()
    for listener in listeners:
        listener.close()
        await listener.wait_closed()
    await server.stop()
    log.close()
    return 0


def parse(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--port", type=int, action="append", required=True)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--cookie", type=int, default=42)
    parser.add_argument("--control")
    parser.add_argument("--ready-file")
    parser.add_argument("--log")
    parser.add_argument("--seed", type=int, default=1)
    return parser.parse_args(argv)


if __name__ == "__main__":
    sys.exit(asyncio.run(main(parse(sys.argv[1:]))))
