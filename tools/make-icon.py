#!/usr/bin/env python3
"""Draws the utility's icon: one 32x32 image, 256 colours, in the standard .ico layout.

Run once to remake app/app.ico; the .ico is committed.
"""
import struct
import sys

SIZE = 32
palette = [(0, 0, 0)] * 256
# 1..64: the background's gradient, deep blue at the top to teal at the bottom.
for i in range(64):
    t = i / 63
    palette[1 + i] = (int(30 + 10 * t), int(60 + 120 * t), int(170 + 30 * t))
palette[100] = (20, 30, 80)  # border
palette[101] = (255, 255, 255)  # letter
palette[103] = (20, 90, 200)  # arrow


def inside_rounded(x, y, r=6):
    cx = min(max(x, r), SIZE - 1 - r)
    cy = min(max(y, r), SIZE - 1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def pixel(x, y):
    if not inside_rounded(x, y):
        return None
    if not inside_rounded(x, y, 6) or not all(
        inside_rounded(x + dx, y + dy) for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1))
    ):
        return 100
    # A bold "T" for the product's title.
    if 7 <= y <= 10 and 7 <= x <= 24 or 7 <= y <= 24 and 14 <= x <= 17:
        return 101
    # The shortcut badge in the lower left corner: a white box with an arrow to the upper right.
    bx, by = x - 2, y - 19
    if 0 <= bx <= 10 and 0 <= by <= 10:
        if bx in (0, 10) or by in (0, 10):
            return 100
        ax, ay = bx - 2, 8 - by
        if ax >= 0 and ay >= 0 and (abs(ax - ay) <= 0 or (ay == 5 and ax <= 5) or (ax == 5 and ay <= 5)):
            return 103
        return 101
    return 1 + (y * 63) // (SIZE - 1)


rows = [[pixel(x, y) for x in range(SIZE)] for y in range(SIZE)]
header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 8, 0, 0, 0, 0, 0, 0)
colours = b"".join(struct.pack("BBBB", b, g, r, 0) for r, g, b in palette)
xor = b"".join(bytes(p or 0 for p in rows[y]) for y in reversed(range(SIZE)))
mask = b""
for y in reversed(range(SIZE)):
    bits = 0
    for x in range(SIZE):
        bits = bits << 1 | (rows[y][x] is None)
    mask += struct.pack(">I", bits)
image = header + colours + xor + mask
assert len(image) == 2216
directory = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 8, len(image), 22)
sys.stdout.buffer.write(directory + image)
