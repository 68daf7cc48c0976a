#!/usr/bin/env python3
"""Draws the bundle's pictures that are plain shapes: the about dialog's logo (211), the tray
menu's banner and its mask (721, 723), the session window's link strip (11000) and the pieces
of the send button and of the incoming-files window's buttons (12906-12917). Run it in this
folder to write the PNG files again; the files are committed, so a build needs neither this
script nor an image library."""

import math
import struct
import sys
import zlib
from pathlib import Path

# The session window's face (its background 0x322D29 as red, green, blue).
WINDOW = (0x29, 0x2D, 0x32)
LOGO_BLUE = (31, 111, 181)
LOGO_LIGHT = (72, 166, 226)
WHITE = (255, 255, 255)
KEY_RED = (255, 0, 0)  # the about dialog draws pure red as transparent


def write_png(path, width, height, pixel):
    """pixel(x, y) -> (r, g, b); an 8-bit RGB PNG."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(bytes(pixel(x, y)))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    Path(path).write_bytes(data + chunk(b"IEND", b""))


def mix(a, b, t):
    t = min(max(t, 0.0), 1.0)
    return tuple(round(a[i] + (b[i] - a[i]) * t) for i in range(3))


def screen_mark(x, y, cx, cy, scale):
    """A small monitor with a pointer: True where the mark is white."""
    u, v = (x - cx) / scale, (y - cy) / scale
    frame = -1.0 <= u <= 1.0 and -0.75 <= v <= 0.45
    inside = -0.8 <= u <= 0.8 and -0.58 <= v <= 0.28
    stand = (-0.12 <= u <= 0.12 and 0.45 <= v <= 0.65) or (-0.45 <= u <= 0.45 and 0.65 <= v <= 0.78)
    # The pointer: a small triangle inside the screen.
    pointer = u >= -0.25 and v >= -0.35 and (u + 0.25) * 0.9 <= (v + 0.35) and (v + 0.35) <= 0.55 - (u + 0.25) * 0.6
    return (frame and not inside) or stand or (inside and pointer)


def logo(x, y):
    """64 by 64: a blue disc with a white ring and the screen mark, hard edges over the red key."""
    d = math.hypot(x + 0.5 - 32, y + 0.5 - 32)
    if d > 30:
        return KEY_RED
    if d > 27:
        return WHITE
    if screen_mark(x + 0.5, y + 0.5, 32, 33, 17):
        return WHITE
    return mix(LOGO_LIGHT, LOGO_BLUE, (y - 6) / 52)


BANNER_W, BANNER_H = 214, 34


def banner(x, y):
    """The tray menu's banner: a blue band, lighter to the right, with the mark in a ring."""
    d = math.hypot(x + 0.5 - 18, y + 0.5 - 17)
    if d <= 13:
        if d > 11.5 or screen_mark(x + 0.5, y + 0.5, 18, 17.5, 7.5):
            return WHITE
        return LOGO_BLUE
    face = mix(LOGO_BLUE, LOGO_LIGHT, x / BANNER_W)
    # Two thin light lines that run out to the right.
    for line_y in (13, 21):
        if y == line_y and 40 <= x <= BANNER_W - 12 - (line_y - 13) * 4:
            return mix(face, WHITE, 0.55)
    return face


def banner_mask(x, y):
    """Opaque inside a rectangle with rounded corners (radius 6), soft at its edge."""
    r = 6.0
    px, py = x + 0.5, y + 0.5
    qx = min(max(px, r), BANNER_W - r)
    qy = min(max(py, r), BANNER_H - r)
    alpha = min(max(r - math.hypot(px - qx, py - qy) + 0.5, 0.0), 1.0)
    a = round(alpha * 255)
    return (a, a, a)


# The text buttons' looks, per state: face at the top, face at the bottom, border.
SEND_LOOKS = [
    ((246, 246, 246), (214, 214, 214), (138, 138, 138)),  # normal
    ((255, 255, 255), (222, 236, 248), (74, 144, 208)),   # hover
    ((196, 196, 196), (226, 226, 226), (104, 104, 104)),  # pressed
    ((232, 232, 232), (232, 232, 232), (176, 176, 176)),  # disabled
]
SEND_H, CAP_W = 23, 4


def send_piece(look, column):
    """A button 2 * CAP_W + 1 wide cut into its left cap, middle column and right cap. Its corners
    are square: the same pieces stand on the session window's dark face and on the incoming-files
    window's white one."""
    top, bottom, border = look
    width = 2 * CAP_W + 1

    def pixel(x, y):
        gx = x + column
        if gx in (0, width - 1) or y in (0, SEND_H - 1):
            return border
        return mix(top, bottom, (y - 1) / (SEND_H - 3))

    return pixel


def main(folder):
    out = Path(folder)
    write_png(out / "211.png", 64, 64, logo)
    write_png(out / "721.png", BANNER_W, BANNER_H, banner)
    write_png(out / "723.png", BANNER_W, BANNER_H, banner_mask)
    write_png(out / "11000.png", CAP_W, 26, lambda x, y: WINDOW)
    # Per state (normal, hover, pressed, disabled): left cap, middle, right cap.
    pieces = ((0, CAP_W), (CAP_W, 1), (CAP_W + 1, CAP_W))
    image = 12906
    for look in SEND_LOOKS:
        for column, width in pieces:
            write_png(out / f"{image}.png", width, SEND_H, send_piece(look, column))
            image += 1


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).parent)
