#!/usr/bin/env python3
"""Draws the program's icon, MAINICON: an open box with an arrow going into it.

One 32x32 image in 16 colours (4 bits per pixel, the standard VGA palette),
written as mainicon.ico beside this script:
ICONDIR, one ICONDIRENTRY, BITMAPINFOHEADER (height doubled for the mask),
the palette, the colour (XOR) bitmap and the transparency (AND) mask, both
stored bottom row first with rows padded to 4 bytes.
"""
import os
import struct

SIZE = 32

# The 16 colours of the standard VGA palette, in palette order, as (R, G, B).
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, OLIVE, GRAY, SILVER, YELLOW, GREEN, LIME, WHITE = 0, 3, 8, 7, 11, 2, 10, 15
CLEAR = None  # transparent


def inside(polygon, x, y):
    """Even-odd test of the pixel centre (x + 0.5, y + 0.5)."""
    px, py = x + 0.5, y + 0.5
    hit = False
    for (x1, y1), (x2, y2) in zip(polygon, polygon[1:] + polygon[:1]):
        if (y1 > py) != (y2 > py) and px < x1 + (py - y1) * (x2 - x1) / (y2 - y1):
            hit = not hit
    return hit


def fill(pixels, polygon, colour):
    for y in range(SIZE):
        for x in range(SIZE):
            if inside(polygon, x, y):
                pixels[y][x] = colour


def outline(pixels, polygon, colour):
    """The pixels of the shape that touch a pixel outside it."""
    shape = {(x, y) for y in range(SIZE) for x in range(SIZE) if inside(polygon, x, y)}
    for x, y in shape:
        if any((x + dx, y + dy) not in shape for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1))):
            pixels[y][x] = colour


def draw():
    """Rows top first, each a list of palette indices or CLEAR."""
    pixels = [[CLEAR] * SIZE for _ in range(SIZE)]
    front = [(3, 17), (23, 17), (23, 31), (3, 31)]
    side = [(23, 17), (30, 12), (30, 26), (23, 31)]
    opening = [(3, 17), (23, 17), (30, 12), (10, 12)]
    back_flap = [(10, 12), (30, 12), (27, 6), (8, 6)]
    left_flap = [(3, 17), (10, 12), (5, 10), (0, 15)]
    fill(pixels, back_flap, OLIVE)
    outline(pixels, back_flap, BLACK)
    fill(pixels, opening, GRAY)
    outline(pixels, opening, BLACK)
    # The arrow comes down from above into the open top; the front hides its tip.
    arrow = [(13, 0), (19, 0), (19, 11), (25, 11), (16, 21), (7, 11), (13, 11)]
    fill(pixels, arrow, LIME)
    outline(pixels, arrow, GREEN)
    for shape, colour in ((front, YELLOW), (side, OLIVE), (left_flap, YELLOW)):
        fill(pixels, shape, colour)
        outline(pixels, shape, BLACK)
    for y in range(20, 29):  # a label on the front
        for x in range(8, 18):
            pixels[y][x] = WHITE if y in (20, 28) or x in (8, 17) else SILVER
    for y in (23, 25):
        for x in range(10, 16):
            pixels[y][x] = GRAY
    return pixels


def icon_bytes(pixels):
    xor_row = SIZE // 2  # two pixels per byte; 16 bytes is a multiple of 4
    and_row = 4          # 32 bits, already a multiple of 4 bytes
    xor = bytearray()
    mask = bytearray()
    for row in reversed(pixels):
        for x in range(0, SIZE, 2):
            hi, lo = (c if c is not None else BLACK for c in row[x:x + 2])
            xor.append(hi << 4 | lo)
        bits = 0
        for x, c in enumerate(row):
            if c is None:
                bits |= 1 << (31 - x)
        mask += bits.to_bytes(and_row, "big")
    assert len(xor) == xor_row * SIZE
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, 2 * SIZE, 1, 4, 0, len(xor) + len(mask), 0, 0, 16, 0)
    image = header + palette + bytes(xor) + bytes(mask)
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 16, 0, 1, 4, len(image), 6 + 16)
    return directory + entry + image


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "mainicon.ico")
    with open(out, "wb") as f:
        f.write(icon_bytes(draw()))


if __name__ == "__main__":
    main()
