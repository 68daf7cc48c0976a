#!/usr/bin/env python3
"""The demo's screen check on small screens of its own: an exact match passes, one channel of one
pixel off fails, and a mode-0 capture is held to the screen in the fixed palette's colours."""
import os
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import demo_screen_check as check  # noqa: E402

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "demo_screen_check.py")


def write_xwd(path, rows):
    """An Xvfb_screen0 of 32-bit little-endian pixels (the header fields the check reads)."""
    height, width = len(rows), len(rows[0])
    fields = [0] * 25
    fields[0], fields[4], fields[5], fields[7], fields[11], fields[12] = 100, width, height, 0, 32, 4 * width
    body = b"".join(bytes((b, g, r, 0)) for row in rows for r, g, b in row)
    with open(path, "wb") as out:
        out.write(struct.pack(">25I", *fields) + body)


def write_png(path, rows):
    height, width = len(rows), len(rows[0])
    raw = b"".join(b"\0" + bytes(c for pixel in row for c in pixel) for row in rows)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                  chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


class ScreenCheckTest(unittest.TestCase):
    def run_check(self, screen, picture, *mode):
        with tempfile.TemporaryDirectory() as folder:
            xwd, png = os.path.join(folder, "screen"), os.path.join(folder, "view.png")
            write_xwd(xwd, screen)
            write_png(png, picture)
            done = subprocess.run([sys.executable, CHECK, xwd, png, *mode], capture_output=True, text=True)
            return done.returncode, done.stdout

    def test_the_fixed_palette_has_its_256_colours(self):
        palette = check.fixed_palette()
        self.assertEqual(len(palette), 256)
        self.assertEqual((palette[0], palette[7], palette[19], palette[255]),
                         ((0, 0, 0), (0xC0, 0xC0, 0xC0), (0xC0, 0xC0, 0xC0), (0xFF, 0xFF, 0xFF)))
        self.assertEqual(palette[20 + 36 * 5 + 6 * 2 + 1], (0xFF, 0x66, 0x33))

    def test_an_exact_copy_passes_and_one_channel_off_fails(self):
        screen = [[(10, 20, 30), (200, 100, 50)], [(0, 0, 0), (255, 255, 255)]]
        self.assertEqual(self.run_check(screen, screen)[0], 0)
        off = [row[:] for row in screen]
        off[1][0] = (0, 0, 1)
        code, said = self.run_check(screen, off)
        self.assertEqual(code, 1)
        self.assertIn("1 of 4 pixels differ", said)

    def test_mode_zero_is_held_to_the_nearest_palette_colours(self):
        # The grey's cell (0xC0..0xC7, middle 0xC4) is nearest C0C0C0; white is in the palette; the
        # other two are not, and the last goes to the cube's CC9999.
        screen = [[(0xC4, 0xC4, 0xC4), (0xFF, 0xFF, 0xFF)], [(0x12, 0x34, 0x56), (0xCA, 0x99, 0x97)]]
        reduced = check.reduce_to_palette(screen)
        self.assertEqual(reduced[0], [(0xC0, 0xC0, 0xC0), (0xFF, 0xFF, 0xFF)])
        self.assertEqual(reduced[1][1], (0xCC, 0x99, 0x99))
        code, said = self.run_check(screen, reduced, "0")
        self.assertEqual(code, 0)
        self.assertIn("equal pixel for pixel", said)
        self.assertIn("3 of its pixels have a colour outside them", said)
        # The raw screen is not what mode 0 sends.
        self.assertEqual(self.run_check(screen, screen, "0")[0], 1)


if __name__ == "__main__":
    unittest.main()
