#!/usr/bin/env python3
"""Draws the bundle's pictures that are plain shapes: the about dialog's logo (211), the tray
menu's banner and its mask (721, 723), the session window's link strip (11000), the pieces
of the send button and of the incoming-files window's buttons (12906-12917), the session
window's main buttons (Stop 11056-11060, Chat 12670-12674, Files 11083-11087, End 12662-12663),
its backgrounds (11525 top, 11789 bottom), the separator between the buttons (11526), the status
bar's grip (12081), the banner's notice mark (21000), the busy indicator's twelve frames
(13001-13012), and the toolkit's caption bar: its window icon (12084, 12085) and its minimise,
maximise, restore and close buttons (11400-11404, 11408-11412, 11416-11420, 11424-11428).
Run it in this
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


def write_png(path, width, height, pixel, alpha=False):
    """pixel(x, y) -> (r, g, b), or (r, g, b, a) with alpha; an 8-bit RGB or RGBA PNG."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(bytes(pixel(x, y)))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6 if alpha else 2, 0, 0, 0)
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


# The main buttons: a face with rounded corners on the window's colour and a white mark.
MAIN_W, MAIN_H, MAIN_R = 55, 40, 6
# Per state: face at the top, face at the bottom, border, mark.
MAIN_LOOKS = {
    "normal": ((78, 84, 92), (56, 61, 67), (98, 105, 114), WHITE),
    "hover": ((92, 124, 156), (62, 92, 124), (109, 175, 219), WHITE),
    "pressed": ((40, 44, 49), (58, 63, 70), (84, 90, 98), (220, 220, 220)),
    "disabled": ((56, 60, 65), (52, 56, 61), (66, 70, 76), (112, 116, 121)),
    "on": ((37, 105, 150), (27, 80, 118), (109, 175, 219), WHITE),
    "on-hover": ((52, 128, 178), (37, 99, 142), (146, 199, 234), WHITE),
}


def rounded_cover(px, py, width, height, r):
    """How much of the pixel centred at (px, py) lies in a width by height rounded rectangle."""
    qx = min(max(px, r), width - r)
    qy = min(max(py, r), height - r)
    return min(max(r - math.hypot(px - qx, py - qy) + 0.5, 0.0), 1.0)


def stop_mark(u, v):
    """A screen with a square in it: stop showing it."""
    frame = -1.0 <= u <= 1.0 and -0.75 <= v <= 0.45 and not (-0.82 <= u <= 0.82 and -0.57 <= v <= 0.27)
    stand = (-0.12 <= u <= 0.12 and 0.45 <= v <= 0.62) or (-0.45 <= u <= 0.45 and 0.62 <= v <= 0.76)
    square = -0.3 <= u <= 0.3 and -0.45 <= v <= 0.15
    return frame or stand or square


def chat_mark(u, v):
    """A speech bubble with a tail at its lower left."""
    bubble = (u / 1.0) ** 2 + ((v + 0.12) / 0.62) ** 2 <= 1.0
    tail = -0.7 <= u <= -0.25 and 0.3 <= v <= 0.85 and (u + 0.7) <= (0.85 - v) * 0.9
    hole = any(math.hypot(u - c, v + 0.12) <= 0.11 for c in (-0.45, 0.0, 0.45))
    return (bubble or tail) and not hole


def files_mark(u, v):
    """A folder with its tab."""
    body = -1.0 <= u <= 1.0 and -0.45 <= v <= 0.7
    # The tab's right edge slopes down to the body.
    tab = -1.0 <= u <= -0.1 and -0.72 <= v <= -0.45 and u + 0.35 <= (v + 0.72)
    seam = -0.9 <= u <= 0.9 and -0.3 <= v <= -0.18
    return (body or tab) and not seam


def end_mark(u, v):
    """A ring open at the top with a bar through the opening: end."""
    d = math.hypot(u, v + 0.02)
    ring = 0.55 <= d <= 0.78 and not (v < -0.2 and abs(u) < 0.3)
    bar = abs(u) <= 0.11 and -0.92 <= v <= -0.05
    return ring or bar


def main_button(mark, look):
    top, bottom, border, ink = MAIN_LOOKS[look]

    def pixel(x, y):
        px, py = x + 0.5, y + 0.5
        outer = rounded_cover(px, py, MAIN_W, MAIN_H, MAIN_R)
        if outer <= 0:
            return WINDOW
        inner = rounded_cover(px - 1, py - 1, MAIN_W - 2, MAIN_H - 2, MAIN_R - 1)
        face = mix(top, bottom, y / (MAIN_H - 1))
        # Four samples per pixel give the mark soft edges.
        u0, v0, scale = MAIN_W / 2, MAIN_H / 2, 12.5
        hits = sum(mark((px + dx - u0) / scale, (py + dy - v0) / scale) for dx in (-0.25, 0.25) for dy in (-0.25, 0.25))
        face = mix(face, ink, hits / 4)
        return mix(WINDOW, mix(border, face, inner), outer)

    return pixel


def top_background(x, y):
    """Stretched across the top of the window: its face with a faint light line on top."""
    return mix(WINDOW, (70, 76, 84), 1.0 - y / 2) if y < 2 else WINDOW


def bottom_background(x, y):
    """Stretched above the status bar: the face going a little darker."""
    return mix(WINDOW, (30, 33, 37), y / 39)


def separator(x, y):
    """Between two main buttons: a dark and a light line, faded at both ends."""
    t = min(y, 39 - y) / 8
    return mix(WINDOW, (24, 26, 29) if x == 0 else (66, 71, 78), t)


def grip(x, y):
    """The status bar's sizing grip: dots on the diagonal, white with alpha."""
    if (x % 4, y % 4) in ((1, 1), (1, 2), (2, 1), (2, 2)) and x // 4 + y // 4 >= 2:
        return (200, 200, 200, 200)
    return (0, 0, 0, 0)


MAGENTA = (255, 0, 255)  # drawn transparent on the banner


def notice_mark(x, y):
    """18 by 18: a dark disc with a white "i" on the banner's yellow, hard edges over magenta."""
    u, v = x + 0.5 - 9, y + 0.5 - 9
    if math.hypot(u, v) > 8.5:
        return MAGENTA
    if (abs(u) <= 1.2 and -1.5 <= v <= 5.0) or math.hypot(u, v + 4.2) <= 1.4:
        return WHITE
    return (40, 44, 50)


SPINNER_SIZE, SPINNER_FRAMES = 22, 12


def spinner_frame(frame):
    """Twelve dots on a ring; the frame's dot is brightest, the ones behind it fade. White with alpha."""
    ring, dot = 7.5, 2.0
    centre = SPINNER_SIZE / 2
    alpha = [[0] * SPINNER_SIZE for _ in range(SPINNER_SIZE)]
    for n in range(SPINNER_FRAMES):
        behind = (frame - n) % SPINNER_FRAMES
        strength = max(0.15, 1.0 - behind / 8.0)
        angle = 2 * math.pi * n / SPINNER_FRAMES
        dx, dy = centre + ring * math.sin(angle), centre - ring * math.cos(angle)
        for y in range(SPINNER_SIZE):
            for x in range(SPINNER_SIZE):
                cover = min(max(dot + 0.5 - math.hypot(x + 0.5 - dx, y + 0.5 - dy), 0.0), 1.0) * strength
                alpha[y][x] = max(alpha[y][x], round(cover * 255))
    return lambda x, y: (255, 255, 255, alpha[y][x])


# The caption bar's buttons: 24 by 18, standing 4 rows down in the bar's dark gradient. They are
# shaped: magenta is cut out of their window and not drawn.
CAPTION_W, CAPTION_H, CAPTION_R, CAPTION_TOP = 24, 18, 3, 4
# Per state: face at the top, face at the bottom, border, mark.
CAPTION_LOOKS = {
    "normal": ((62, 62, 62), (26, 26, 26), (84, 84, 84), WHITE),
    "hover": ((100, 100, 100), (48, 48, 48), (150, 150, 150), WHITE),
    "pressed": ((22, 22, 22), (52, 52, 52), (96, 96, 96), (220, 220, 220)),
    "disabled": ((44, 44, 44), (30, 30, 30), (58, 58, 58), (100, 100, 100)),
    "close-hover": ((222, 88, 72), (168, 36, 24), (240, 140, 128), WHITE),
    "close-pressed": ((128, 24, 14), (176, 50, 36), (200, 100, 90), (235, 235, 235)),
}


def bar_behind(y):
    """The caption bar's colour behind row y of a caption button: 44 grey going to black over
    its top 21 rows, black below."""
    g = round(max(0.0, 44 * (1 - (CAPTION_TOP + y + 0.5) / 21)))
    return (g, g, g)


def minimize_mark(u, v):
    return abs(u) <= 4 and 2 <= v <= 4


def box_outline(u, v, left, top, right, bottom):
    """A window: a box with a thicker top edge."""
    return left <= u <= right and top <= v <= bottom and not (left + 1 <= u <= right - 1 and top + 2 <= v <= bottom - 1)


def maximize_mark(u, v):
    return box_outline(u, v, -5, -4, 5, 4)


def restore_mark(u, v):
    """Two windows, the back one up and to the right, hidden where the front one stands."""
    front = (-5, -1, 3, 5)
    behind = box_outline(u, v, -2, -5, 6, 2) and not (front[0] <= u <= front[2] and front[1] <= v <= front[3])
    return box_outline(u, v, *front) or behind


def close_mark(u, v):
    return abs(u) <= 4.2 and abs(v) <= 4.2 and min(abs(u - v), abs(u + v)) <= 1.2


def caption_button(mark, look):
    top, bottom, border, ink = CAPTION_LOOKS[look]

    def pixel(x, y):
        px, py = x + 0.5, y + 0.5
        outer = rounded_cover(px, py, CAPTION_W, CAPTION_H, CAPTION_R)
        if outer < 0.5:
            return MAGENTA
        inner = rounded_cover(px - 1, py - 1, CAPTION_W - 2, CAPTION_H - 2, CAPTION_R - 1)
        face = mix(top, bottom, y / (CAPTION_H - 1))
        u0, v0 = CAPTION_W / 2, CAPTION_H / 2
        samples = [(dx, dy) for dx in (-0.375, -0.125, 0.125, 0.375) for dy in (-0.375, -0.125, 0.125, 0.375)]
        hits = sum(mark(px + dx - u0, py + dy - v0) for dx, dy in samples)
        face = mix(face, ink, hits / len(samples))
        return mix(bar_behind(y), mix(border, face, inner), outer)

    return pixel


# The window icon's blues: darker than the logo's, and far from the chat's name colours, which
# the demo counts on the screen.
ICON_TOP, ICON_BOTTOM = (52, 128, 200), (31, 100, 170)


def window_icon(x, y):
    """16 by 16: the logo's disc, ring and mark, white and blue with soft edges (alpha)."""
    cover, colour = 0, [0.0, 0.0, 0.0]
    offsets = (0.125, 0.375, 0.625, 0.875)
    for dx in offsets:
        for dy in offsets:
            u, v = x + dx, y + dy
            d = math.hypot(u - 8, v - 8)
            if d > 7.6:
                continue
            cover += 1
            white = d > 6.4 or screen_mark(u, v, 8, 8.3, 4.3)
            c = WHITE if white else mix(ICON_TOP, ICON_BOTTOM, (v - 1) / 14)
            colour = [colour[i] + c[i] for i in range(3)]
    if not cover:
        return (0, 0, 0, 0)
    return tuple(round(c / cover) for c in colour) + (round(255 * cover / 16),)


def write_caption_pictures(out):
    # Per button: its first id, its mark, its hover and pressed looks; five states each (normal,
    # hover, pressed, the unused state 3 as normal, disabled).
    sets = (
        (11400, minimize_mark, "hover", "pressed"),
        (11408, maximize_mark, "hover", "pressed"),
        (11416, restore_mark, "hover", "pressed"),
        (11424, close_mark, "close-hover", "close-pressed"),
    )
    for first, mark, hover, pressed in sets:
        for offset, look in enumerate(("normal", hover, pressed, "normal", "disabled")):
            write_png(out / f"{first + offset}.png", CAPTION_W, CAPTION_H, caption_button(mark, look))
    # The window icon, one picture for either icon kind.
    for image in (12084, 12085):
        write_png(out / f"{image}.png", 16, 16, window_icon, alpha=True)


def write_main_buttons(out):
    sets = (
        (11056, stop_mark, ("normal", "hover", "pressed", "normal", "disabled")),
        (11083, files_mark, ("normal", "hover", "pressed", "normal", "disabled")),
        (12670, chat_mark, ("normal", "hover", "pressed", "on", "on-hover")),
        (12662, end_mark, ("normal", "hover")),
    )
    for first, mark, looks in sets:
        for offset, look in enumerate(looks):
            write_png(out / f"{first + offset}.png", MAIN_W, MAIN_H, main_button(mark, look))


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
    write_main_buttons(out)
    write_png(out / "11525.png", 4, 87, top_background)
    write_png(out / "11526.png", 2, 40, separator)
    write_png(out / "11789.png", 4, 40, bottom_background)
    write_png(out / "12081.png", 12, 12, grip, alpha=True)
    write_png(out / "21000.png", 18, 18, notice_mark)
    for frame in range(SPINNER_FRAMES):
        write_png(out / f"{13001 + frame}.png", SPINNER_SIZE, SPINNER_SIZE, spinner_frame(frame), alpha=True)
    write_caption_pictures(out)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).parent)
