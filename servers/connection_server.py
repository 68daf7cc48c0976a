#!/usr/bin/env python3
"""A loopback stand-in for the service's connection server: answers the client's JEDI ping.

Each connection (TLS, or plain with --plain) may send any number of pings,
"JEDI request=ping&jedi=100 HTTP/1.0" and an empty line; each gets
"JEDI response=1 HTTP/1.0" and an empty line. Anything that is not a JEDI ping, and a request head
longer than 4 KiB, closes the connection without a reply.

Usage: connection_server.py --port N (--cert FILE --key FILE | --plain)
                            [--host 127.0.0.1] [--ready-file FILE] [--log FILE] [--refuse-uid UID]
                            [--only-from ADDRESS]
Prints "listening HOST:PORT" once listening; ends with 0 on SIGTERM or SIGINT.
"""

import argparse
import asyncio
import ipaddress
import os
import signal
import ssl
import sys
import time

REPLY = b"JEDI response=1 HTTP/1.0\r\n\r\n"
MAX_HEAD = 4096
READ_SIZE = 4096
HANDSHAKE_SECONDS = 10
CLOSE_SECONDS = 2
HEAD_ENDS = (b"\r\n\r\n", b"\n\n")
BLANKS = b" \t"


class EventLog:
    """One line per connection event, written at once so that a test can read it while we run."""

    def __init__(self, path):
        self._file = open(path, "a", buffering=1, encoding="utf-8") if path else None

    def write(self, peer, event):
        if self._file:
            stamp = time.strftime("%Y-%m-%d %H:%M:%S")
            self._file.write(f"{stamp} {peer} {event}\n")

    def close(self):
        if self._file:
            self._file.close()


def head_end(buffer):
    """The index just past the first complete request head, or -1."""
    ends = [(buffer.find(mark), len(mark)) for mark in HEAD_ENDS]
    found = [at + size for at, size in ends if at >= 0]
    return min(found) if found else -1


def cannot_be_jedi(buffer):
    """Whether the bytes so far can no longer start a JEDI line, so that garbage without a line
    end is refused at once instead of after 4 KiB."""
    rest = buffer.lstrip(BLANKS)
    word = b"JEDI"
    if len(rest) <= len(word):
        return not word.startswith(rest)
    return not (rest.startswith(word) and rest[len(word):len(word) + 1] in (b" ", b"\t"))


def is_ping(head):
    """A JEDI request line ("JEDI <query> HTTP/1.0", blanks between) whose request is ping."""
    line = head.split(b"\n", 1)[0].rstrip(b"\r")
    words = line.split()
    if len(words) < 3 or words[0] != b"JEDI" or words[2] != b"HTTP/1.0":
        return False
    pairs = [pair.partition(b"=") for pair in words[1].split(b"&")]
    return any(key == b"request" and value == b"ping" for key, _, value in pairs)


async def close(writer, graceful):
    """A graceful close sends TLS's close_notify and the FIN after what is queued; a broken or
    stopping connection is dropped at once."""
    if not graceful:
        writer.transport.abort()
        return
    writer.close()
    try:
        await asyncio.wait_for(writer.wait_closed(), CLOSE_SECONDS)
    except (OSError, asyncio.TimeoutError):
        writer.transport.abort()


def proc_net_hex(host, port):
    """An IPv4 socket address as /proc/net/tcp writes it."""
    packed = ipaddress.IPv4Address(host).packed
    return "%08X:%04X" % (int.from_bytes(packed, "little"), port)


def client_uid(peer, local):
    """The user owning the client end of a loopback connection, from /proc/net/tcp; None when it
    cannot be told."""
    want = (proc_net_hex(*peer[:2]), proc_net_hex(*local[:2]))
    try:
        with open("/proc/net/tcp") as table:
            next(table, None)
            for line in table:
                fields = line.split()
                if len(fields) > 7 and (fields[1], fields[2]) == want:
                    return int(fields[7])
    except (OSError, ValueError):
        return None
    return None


class ConnectionServer:
    def __init__(self, tls_context, log, refused_uid=None, only_from=None):
        self._tls = tls_context
        self._log = log
        self._refused_uid = refused_uid
        self._only_from = only_from
        self._tasks = set()

    async def handle(self, reader, writer):
        task = asyncio.current_task()
        self._tasks.add(task)
        peer = "%s:%d" % (writer.get_extra_info("peername") or ("?", 0))[:2]
        self._log.write(peer, "accepted")
        why, graceful = "closed", True
        try:
            if self._refused_uid is not None and self._from_refused(writer):
                why, graceful = "closed: refused user", False
                return
            if self._only_from is not None and peer.rsplit(":", 1)[0] != self._only_from:
                why, graceful = "closed: refused address", False
                return
            if self._tls is not None:
                await writer.start_tls(self._tls, ssl_handshake_timeout=HANDSHAKE_SECONDS)
            why = await self._serve(peer, reader, writer)
        except (ssl.SSLError, asyncio.TimeoutError) as e:
            why, graceful = f"closed: tls failed ({type(e).__name__}: {e})", False
        except OSError as e:
            why, graceful = f"closed: {type(e).__name__}", False
        except asyncio.CancelledError:
            why, graceful = "closed: server stopping", False
        except Exception as e:  # a fault of ours ends this connection, never the server
            why, graceful = f"closed: error {e!r}", False
        finally:
            self._log.write(peer, why)
            try:
                await close(writer, graceful)
            finally:
                self._tasks.discard(task)

    def _from_refused(self, writer):
        peer, local = writer.get_extra_info("peername"), writer.get_extra_info("sockname")
        if not peer or not local or ":" in peer[0]:
            return False
        return client_uid(peer, local) == self._refused_uid

    async def _serve(self, peer, reader, writer):
        buffer = b""
        while True:
            end = head_end(buffer)
            if end >= 0:
                head, buffer = buffer[:end], buffer[end:]
                if end > MAX_HEAD:
                    return "closed: head too long"
                if not is_ping(head):
                    return "closed: refused garbage"
                writer.write(REPLY)
                await writer.drain()
                self._log.write(peer, "ping answered")
                continue
            if cannot_be_jedi(buffer):
                return "closed: refused garbage"
            if len(buffer) > MAX_HEAD:
                return "closed: head too long"
            data = await reader.read(READ_SIZE)
            if not data:
                return "closed by the client"
            buffer += data

    async def stop(self):
        for task in list(self._tasks):
            task.cancel()
        await asyncio.gather(*self._tasks, return_exceptions=True)


def loopback_host(text):
    if text == "localhost":
        return "127.0.0.1"
    try:
        address = ipaddress.ip_address(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not an IP address")
    if not address.is_loopback:
        raise argparse.ArgumentTypeError(f"{text} is not a loopback address: this stand-in serves 127.0.0.1 only")
    return str(address)


def parse_arguments(argv):
    parser = argparse.ArgumentParser(description="A loopback stand-in for the connection server (JEDI ping).")
    parser.add_argument("--port", type=int, required=True, help="port to listen on, 0 for a free one")
    parser.add_argument("--host", type=loopback_host, default="127.0.0.1", help="a loopback address")
    parser.add_argument("--cert", help="server certificate (PEM), with --key: serve TLS")
    parser.add_argument("--key", help="the certificate's private key (PEM)")
    parser.add_argument("--plain", action="store_true", help="serve without TLS")
    parser.add_argument("--ready-file", help="written with the port number once listening")
    parser.add_argument("--log", help="one line per connection event")
    parser.add_argument("--refuse-uid", type=int, help="drop connections whose client end belongs to this "
                        "user: a test makes the direct route fail while a proxy of another user gets through")
    parser.add_argument("--only-from", type=loopback_host, help="drop connections from any other client "
                        "address: the demo lets in only its proxy, whose outgoing connections come from there")
    args = parser.parse_args(argv)
    if not 0 <= args.port <= 65535:
        parser.error(f"port {args.port} is out of range")
    if args.plain == bool(args.cert or args.key):
        parser.error("give either --cert and --key, or --plain")
    if not args.plain and not (args.cert and args.key):
        parser.error("--cert and --key go together")
    return args


def tls_context(cert, key):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(cert, key)
    return context


def write_ready_file(path, port):
    temporary = f"{path}.{os.getpid()}.tmp"
    with open(temporary, "w") as f:
        f.write(f"{port}\n")
    os.replace(temporary, path)


async def serve(args, context, log):
    handler = ConnectionServer(context, log, args.refuse_uid, args.only_from)
    try:
        server = await asyncio.start_server(handler.handle, args.host, args.port, backlog=256)
    except OSError as e:
        print(f"connection_server: cannot listen on {args.host}:{args.port}: {e.strerror or e}", file=sys.stderr)
        return 1
    port = server.sockets[0].getsockname()[1]
    stopping = asyncio.Event()
    loop = asyncio.get_running_loop()
    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, stopping.set)
    try:
        if args.ready_file:
            write_ready_file(args.ready_file, port)
    except OSError as e:
        print(f"connection_server: cannot write the ready file: {e}", file=sys.stderr)
        return 1
    shown = f"[{args.host}]" if ":" in args.host else args.host
    print(f"listening {shown}:{port}", flush=True)
    await stopping.wait()
    server.close()
    await handler.stop()
    await server.wait_closed()
    return 0


def main(argv):
    args = parse_arguments(argv)
    try:
        context = tls_context(args.cert, args.key) if not args.plain else None
        log = EventLog(args.log)
    except (OSError, ssl.SSLError) as e:
        print(f"connection_server: {e}", file=sys.stderr)
        return 1
    try:
        return asyncio.run(serve(args, context, log))
    finally:
        log.close()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
