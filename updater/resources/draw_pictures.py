#!/usr/bin/python3
"""Draws the updater's pictures into img/ beside this script:

    logo.png      128x128  the store's logo: a bag with an upward arrow
    new_min.png    24x24   the minimise mark of the title bar

Shapes are signed-distance functions sampled 4x4 per pixel, written as
8-bit RGBA PNG with the standard library only. Run it again after a change
and commit the pictures.
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLES = 4


def png(path, width, height, pixels):
    """pixels: rows of (r, g, b, a) tuples, 0..255."""
    raw = bytearray()
    for row in pixels:
        raw.append(0)
        for r, g, b, a in row:
            raw += bytes((r, g, b, a))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
                + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def rounded_rect(x, y, left, top, right, bottom, radius):
    """Signed distance to a rounded rectangle (negative inside)."""
    cx, cy = (left + right) / 2, (top + bottom) / 2
    hx, hy = (right - left) / 2 - radius, (bottom - top) / 2 - radius
    dx, dy = abs(x - cx) - hx, abs(y - cy) - hy
    outside = math.hypot(max(dx, 0), max(dy, 0))
    return outside + min(max(dx, dy), 0) - radius


def ring(x, y, cx, cy, radius, width):
    return abs(math.hypot(x - cx, y - cy) - radius) - width / 2


def triangle_up(x, y, cx, top, half, height):
    """Inside when below the apex and within the widening sides."""
    if y < top or y > top + height:
        return 1.0
    spread = half * (y - top) / height
    return abs(x - cx) - spread


def blend(under, over, alpha):
    return tuple(u * (1 - alpha) + o * alpha for u, o in zip(under, over))


def render(size, shade):
    """shade(x, y) -> (r, g, b, a) floats for one sample point."""
    rows = []
    for py in range(size[1]):
        row = []
        for px in range(size[0]):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    r, g, b, a = shade(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            n = SAMPLES * SAMPLES
            a = acc[3] / n
            if a <= 0:
                row.append((0, 0, 0, 0))
                continue
            row.append(tuple(int(round(c / acc[3])) for c in acc[:3]) + (int(round(a * 255)),))
        rows.append(row)
    return rows


def logo_shade(x, y):
    if rounded_rect(x, y, 4, 4, 124, 124, 26) > 0:
        return (0, 0, 0, 0)
    t = (x + y) / 256
    colour = blend((0, 122, 255), (52, 170, 220), t)
    white = (255, 255, 255)
    handle = ring(x, y, 64, 46, 17, 7) <= 0 and y <= 46
    body = rounded_rect(x, y, 30, 44, 98, 104, 10) <= 0
    if handle or body:
        colour = white
    if body:
        arrow_head = triangle_up(x, y, 64, 56, 17, 20) <= 0
        arrow_stem = abs(x - 64) <= 6 and 75 <= y <= 94
        if arrow_head or arrow_stem:
            colour = blend((0, 122, 255), (52, 170, 220), t)
    return colour + (1.0,)


def minimise_shade(x, y):
    if rounded_rect(x, y, 1, 10, 23, 14, 1) <= 0:
        return (51, 51, 51, 1.0)
    return (0, 0, 0, 0)


def main():
    out = os.path.join(HERE, "img")
    os.makedirs(out, exist_ok=True)
    png(os.path.join(out, "logo.png"), 128, 128, render((128, 128), logo_shade))
    png(os.path.join(out, "new_min.png"), 24, 24, render((24, 24), minimise_shade))


if __name__ == "__main__":
    main()
