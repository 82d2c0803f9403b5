"""Draws the sample pictures (icons, screenshots, adverts) as PNG files.

Pure standard library: each picture is a few coloured shapes chosen from a
hash of its name, so the same name always gives the same picture.
"""
import hashlib
import struct
import zlib


def _chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def encode_png(width, height, rows):
    """rows: list of bytes objects, each width*3 RGB bytes."""
    raw = b"".join(b"\x00" + r for r in rows)
    return (b"\x89PNG\r\n\x1a\n"
            + _chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + _chunk(b"IDAT", zlib.compress(raw, 6))
            + _chunk(b"IEND", b""))


def _palette(name):
    h = hashlib.sha256(name.encode("utf-8")).digest()
    base = (60 + h[0] % 160, 60 + h[1] % 160, 60 + h[2] % 160)
    accent = (255 - base[0] // 2, 255 - base[1] // 3, 255 - base[2] // 2)
    return h, base, accent


def draw(name, width, height):
    """A background colour with a circle and a bar in an accent colour."""
    h, base, accent = _palette(name)
    cx = width * (30 + h[3] % 40) // 100
    cy = height * (30 + h[4] % 40) // 100
    r = min(width, height) * (20 + h[5] % 15) // 100
    bar_top = height * 75 // 100
    bar_h = max(1, height // 10)
    bg = bytes(base)
    fg = bytes(accent)
    light = bytes(min(255, c + 40) for c in base)
    rows = []
    r2 = r * r
    for y in range(height):
        if bar_top <= y < bar_top + bar_h:
            rows.append(light * width)
            continue
        dy = y - cy
        if dy * dy > r2:
            rows.append(bg * width)
            continue
        span = int((r2 - dy * dy) ** 0.5)
        x0 = max(0, cx - span)
        x1 = min(width, cx + span + 1)
        rows.append(bg * x0 + fg * (x1 - x0) + bg * (width - x1))
    return encode_png(width, height, rows)


SIZES = {
    "icons": (64, 64),
    "screenshots": (480, 300),
    "adverts": (720, 240),
    "groups": (320, 120),
    "recommend": (240, 140),
    "nav": (18, 18),
}


def picture(kind, name):
    """PNG bytes for a picture kind of SIZES and a name, or None."""
    size = SIZES.get(kind)
    if size is None:
        return None
    return draw(kind + "/" + name, size[0], size[1])
