#!/usr/bin/env python3
"""The panel's side of the notification area for the demo: a StatusNotifierWatcher on a D-Bus bus.

    demo_tray_host.py BUS_ADDRESS RECORD_FILE

A desktop panel owns org.kde.StatusNotifierWatcher and shows the items that register with it; a
right click on an item is its ContextMenu call. This stand-in owns the name on the demo's own bus
(unix:path=... only), answers RegisterStatusNotifierItem and writes each registered item's bus name
to RECORD_FILE, a line each; the demo then makes the panel's ContextMenu call on that item (busctl).
It speaks the bus's wire form itself (no D-Bus library is needed) and runs until it is killed.
"""
import os
import socket
import struct
import sys

WATCHER = "org.kde.StatusNotifierWatcher"


def pad(data, boundary):
    return data + b"\0" * (-len(data) % boundary)


class Writer:
    """Little-endian marshalling of the few types the watcher sends."""

    def __init__(self, start=0):
        self.data = b""
        self.start = start

    def align(self, boundary):
        self.data += b"\0" * (-(self.start + len(self.data)) % boundary)

    def u32(self, value):
        self.align(4)
        self.data += struct.pack("<I", value)

    def string(self, text):
        raw = text.encode()
        self.u32(len(raw))
        self.data += raw + b"\0"

    def signature(self, text):
        raw = text.encode()
        self.data += bytes([len(raw)]) + raw + b"\0"


def message(kind, serial, fields, signature="", body=b""):
    """A message of `kind` with header fields [(code, type, value)]."""
    if signature:
        fields = fields + [(8, "g", signature)]
    head = Writer()
    head.data = struct.pack("<cBBBII", b"l", kind, 0, 1, len(body), serial)
    array = Writer(start=16)
    for code, kind_of, value in fields:
        array.align(8)
        array.data += bytes([code])
        array.signature(kind_of)
        if kind_of == "u":
            array.u32(value)
        elif kind_of == "g":
            array.signature(value)
        else:
            array.string(value)
    head.data += struct.pack("<I", len(array.data)) + array.data
    return pad(head.data, 8) + body


def read_exactly(sock, count):
    data = b""
    while len(data) < count:
        chunk = sock.recv(count - len(data))
        if not chunk:
            raise EOFError("the bus closed the connection")
        data += chunk
    return data


def read_message(sock):
    """(kind, serial, fields {code: value}, body) of the next message."""
    fixed = read_exactly(sock, 16)
    if fixed[0:1] != b"l":
        raise ValueError("only little-endian messages are read")
    kind, body_length, serial, fields_length = fixed[1], *struct.unpack("<III", fixed[4:16])
    raw = read_exactly(sock, fields_length + (-(16 + fields_length) % 8) + body_length)
    fields, at = {}, 0

    def u32(offset):
        return struct.unpack("<I", raw[offset:offset + 4])[0]

    while at < fields_length:
        at += -(16 + at) % 8
        code, sig_length = raw[at], raw[at + 1]
        kind_of = raw[at + 2:at + 2 + sig_length].decode()
        at += 3 + sig_length
        if kind_of in ("s", "o"):
            at += -(16 + at) % 4
            length = u32(at)
            fields[code] = raw[at + 4:at + 4 + length].decode()
            at += 5 + length
        elif kind_of == "g":
            length = raw[at]
            fields[code] = raw[at + 1:at + 1 + length].decode()
            at += 2 + length
        elif kind_of == "u":
            at += -(16 + at) % 4
            fields[code] = u32(at)
            at += 4
        else:
            raise ValueError("header field of type " + kind_of)
    return kind, serial, fields, raw[len(raw) - body_length:]


def first_string(body):
    length = struct.unpack("<I", body[0:4])[0]
    return body[4:4 + length].decode()


def main():
    address, record = sys.argv[1], sys.argv[2]
    if not address.startswith("unix:path="):
        sys.exit("demo_tray_host.py: only unix:path= addresses")
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    sock.connect(address[len("unix:path="):])
    sock.sendall(b"\0AUTH EXTERNAL " + str(os.getuid()).encode().hex().encode() + b"\r\n")
    if not sock.recv(4096).startswith(b"OK "):
        sys.exit("demo_tray_host.py: the bus refused the authentication")
    sock.sendall(b"BEGIN\r\n")
    bus = [(1, "o", "/org/freedesktop/DBus"), (2, "s", "org.freedesktop.DBus"), (6, "s", "org.freedesktop.DBus")]
    sock.sendall(message(1, 1, bus + [(3, "s", "Hello")]))
    request = Writer()
    request.string(WATCHER)
    request.u32(4)  # DBUS_NAME_FLAG_DO_NOT_QUEUE
    sock.sendall(message(1, 2, bus + [(3, "s", "RequestName")], "su", request.data))
    serial = 3
    while True:
        kind, incoming, fields, body = read_message(sock)
        if kind == 2 and fields.get(5) == 2:
            owned = struct.unpack("<I", body[0:4])[0] == 1
            print("the watcher owns " + WATCHER if owned else "could not own " + WATCHER, flush=True)
            if not owned:
                sys.exit(1)
        if kind != 1 or 7 not in fields:
            continue
        reply = [(5, "u", incoming), (6, "s", fields[7])]
        if fields.get(3) == "RegisterStatusNotifierItem" and fields.get(8) == "s":
            with open(record, "a", encoding="utf-8") as out:
                out.write(first_string(body) + "\n")
            sock.sendall(message(2, serial, reply))
        else:
            error = Writer()
            error.string("the stand-in panel answers RegisterStatusNotifierItem only")
            sock.sendall(message(3, serial, reply + [(4, "s", "org.freedesktop.DBus.Error.UnknownMethod")], "s",
                                 error.data))
        serial += 1


if __name__ == "__main__":
    main()
