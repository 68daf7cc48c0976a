#!/usr/bin/env python3
"""Counts the chat lines the customer's session window shows, by their authors' colours.

    demo_chat_check.py XVFB_SCREEN0

The session window's transcript shows each chat line's author name in the author's colour: the
expert's in blue, the customer's own in orange (a long line's text wraps onto rows of the text
colour, so each name still starts one line). A line is a run of pixel rows holding pixels near
one of the two; nothing else on the demo's screen has them. Prints "expert N customer M".
"""
import sys

from demo_screen_check import read_xvfb

COLOURS = {"expert": (0x2D, 0xAD, 0xF8), "customer": (0xF6, 0x9E, 0x23)}
# How far an anti-aliased glyph's core may be from the name's colour.
NEAR = 40


def lines_of(rows, colour):
    near = NEAR * NEAR
    hits = [any(sum((a - b) ** 2 for a, b in zip(pixel, colour)) <= near for pixel in row) for row in rows]
    return sum(1 for y, hit in enumerate(hits) if hit and (y == 0 or not hits[y - 1]))


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    _, _, rows = read_xvfb(sys.argv[1])
    print(" ".join(f"{who} {lines_of(rows, colour)}" for who, colour in COLOURS.items()))
    return 0


if __name__ == "__main__":
    sys.exit(main())
