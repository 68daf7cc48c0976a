#!/usr/bin/env python3
"""Compares a PNG with the screen of an Xvfb started with -fbdir (its Xvfb_screen0, XWD form).

    demo_screen_check.py XVFB_SCREEN0 PNG [MODE]

MODE is the compression mode the screen was shared in. In mode 0 the presenter reduces each pixel
to the fixed 256-colour palette before coding it without loss, so the PNG is compared with the
screen reduced the same way (nearest palette colour to the middle of the pixel's 5-bit cell).
Prints "equal pixel for pixel, WxH" and exits 0 when every pixel matches, else says how many
differ (exit 1). The demo uses it to check the expert's view of the customer's screen against the
screen itself.
"""
import struct
import sys
import zlib


def fixed_palette():
    """The 256 colours of compression mode 0, as (red, green, blue)."""
    hex_colours = ("000000 800000 008000 808000 000080 800080 008080 C0C0C0 C0DCC0 A6CAF0 "
                   "FF0000 00FF00 0000FF FFFF00 FF00FF 00FFFF EBEBEB E0E0E0 D6D6D6 C0C0C0").split()
    levels = (0x00, 0x33, 0x66, 0x99, 0xCC, 0xFF)
    cube = [f"{r:02X}{g:02X}{b:02X}" for r in levels for g in levels for b in levels]
    hex_colours += cube
    hex_colours += ("E08000 008000 00C000 20C000 40C000 60C000 80C000 A0C000 C0C000 E0C000 "
                    "FFFBF0 A0A0A4 808080 FF0000 00FF00 FFFF00 0000FF FF00FF 00FFFF FFFFFF").split()
    return [tuple(int(c[i:i + 2], 16) for i in (0, 2, 4)) for c in hex_colours]


def reduce_to_palette(rows):
    """Each pixel as compression mode 0 sends it: the first palette colour nearest (squared
    distance) to the middle of the pixel's 5-bit-per-channel cell."""
    palette, nearest = fixed_palette(), {}

    def colour(pixel):
        cell = tuple(channel >> 3 for channel in pixel)
        if cell not in nearest:
            middle = tuple(c * 8 + 4 for c in cell)
            nearest[cell] = min(palette, key=lambda p: sum((a - b) ** 2 for a, b in zip(p, middle)))
        return nearest[cell]
    return [[colour(pixel) for pixel in row] for row in rows]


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
    if len(sys.argv) not in (3, 4):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    sw, sh, screen = read_xvfb(sys.argv[1])
    pw, ph, picture = read_png(sys.argv[2])
    mode = sys.argv[3] if len(sys.argv) == 4 else ""
    if (sw, sh) != (pw, ph):
        print(f"sizes differ: the screen is {sw}x{sh}, the PNG {pw}x{ph}")
        return 1
    seen = "the screen"
    if mode == "0":
        reduced = reduce_to_palette(screen)
        outside = sum(reduced[y][x] != screen[y][x] for y in range(sh) for x in range(sw))
        screen = reduced
        seen = (f"the screen in the 256 colours of compression mode 0 ({outside} of its pixels have a colour "
                "outside them and show as the nearest)")
    differing = [(x, y) for y in range(sh) for x in range(sw) if screen[y][x] != picture[y][x]]
    if differing:
        xs = [x for x, _ in differing]
        ys = [y for _, y in differing]
        most = max(abs(a - b) for x, y in differing for a, b in zip(screen[y][x], picture[y][x]))
        print(f"{len(differing)} of {sw * sh} pixels differ from {seen}, a channel by up to {most}, "
              f"all within ({min(xs)},{min(ys)})-({max(xs)},{max(ys)})")
        return 1
    print(f"equal pixel for pixel, {sw}x{sh}, to {seen}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
