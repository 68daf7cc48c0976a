#!/usr/bin/env python3
"""Compares a PNG with the screen of an Xvfb started with -fbdir (its Xvfb_screen0, XWD form).

    demo_screen_check.py XVFB_SCREEN0 PNG

Prints "equal, WxH" and exits 0 when every pixel matches (or all but a few, each only a little
off, as the codec's lossy layer codes anti-aliased text), else says how many differ (exit 1).
The demo uses it to check the expert's view of the customer's screen against the screen itself.
"""
import struct
import sys
import zlib

# How far a lossily coded pixel may be off in one channel.
LOSSY_MOST = 48


def read_png(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path} is no PNG")
    pos, idat, width, height, colour = 8, b"", 0, 0, 0
    while pos < len(data):
        size, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + size]
        pos += 12 + size
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            if depth != 8 or colour not in (2, 6):
                raise ValueError(f"{path}: only 8-bit RGB and RGBA are read")
        elif kind == b"IDAT":
            idat += body
    step = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * step
    rows, previous, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for x in range(stride):
            a = line[x - step] if x >= step else 0
            b = previous[x]
            c = previous[x - step] if x >= step else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[x * step:x * step + 3]) for x in range(width)])
        previous = line
    return width, height, rows


def read_xvfb(path):
    data = open(path, "rb").read()
    fields = struct.unpack(">25I", data[:100])
    header, width, height, order, bits, per_line, ncolors = (fields[0], fields[4], fields[5], fields[7], fields[11],
                                                            fields[12], fields[19])
    if bits != 32 or order != 0:
        raise ValueError(f"{path}: only 32-bit little-endian screens are read")
    start = header + 12 * ncolors
    rows = []
    for y in range(height):
        line = data[start + y * per_line:start + y * per_line + 4 * width]
        rows.append([(line[4 * x + 2], line[4 * x + 1], line[4 * x]) for x in range(width)])
    return width, height, rows


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    sw, sh, screen = read_xvfb(sys.argv[1])
    pw, ph, picture = read_png(sys.argv[2])
    if (sw, sh) != (pw, ph):
        print(f"sizes differ: the screen is {sw}x{sh}, the PNG {pw}x{ph}")
        return 1
    differing = [(x, y) for y in range(sh) for x in range(sw) if screen[y][x] != picture[y][x]]
    if differing:
        xs = [x for x, _ in differing]
        ys = [y for _, y in differing]
        most = max(abs(a - b) for x, y in differing for a, b in zip(screen[y][x], picture[y][x]))
        where = f"all within ({min(xs)},{min(ys)})-({max(xs)},{max(ys)})"
        # Anti-aliased text goes through the codec's lossy layer: a few pixels a little off.
        if len(differing) * 100 <= sw * sh and most <= LOSSY_MOST:
            print(f"equal but for {len(differing)} of {sw * sh} pixels a channel at most {most} off "
                  f"(anti-aliased text, which the codec codes lossily), {where}")
            return 0
        print(f"{len(differing)} of {sw * sh} pixels differ, a channel by up to {most}, {where}")
        return 1
    print(f"equal, {sw}x{sh}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
