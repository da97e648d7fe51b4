#!/usr/bin/env python3
"""Draws the programs' icon into data/desktop/quenbrook-<size>.png: a blue
tile with two photo prints, the front one showing sky, sun and a hill. Each
size is drawn from the shape description itself (4 x 4 samples per pixel),
so the small icons stay crisp instead of being scaled down.

  gen_app_icon.py        writes 16, 32, 48, 64, 128 and 256 pixel icons
"""
import math
import os
import struct
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SIZES = [16, 32, 48, 64, 128, 256]
SAMPLES = 4


def rotate(x, y, cx, cy, degrees):
    a = math.radians(degrees)
    dx, dy = x - cx, y - cy
    return cx + dx * math.cos(a) - dy * math.sin(a), cy + dx * math.sin(a) + dy * math.cos(a)


def in_rounded(x, y, x0, y0, x1, y1, r):
    if x < x0 or x > x1 or y < y0 or y > y1:
        return False
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def photo(x, y, tilt, cx, cy, scene):
    """Colour of a photo print centred at (cx, cy), turned by tilt degrees, or None."""
    u, v = rotate(x, y, cx, cy, -tilt)
    w, h = 0.30, 0.24
    if not (cx - w <= u <= cx + w and cy - h <= v <= cy + h):
        return None
    b = 0.035
    if not (cx - w + b <= u <= cx + w - b and cy - h + b <= v <= cy + h - b):
        return (255, 255, 255)
    if not scene:
        return (214, 226, 240)
    # Picture inside the border: sky, sun, hill.
    px = (u - (cx - w + b)) / (2 * (w - b))
    py = (v - (cy - h + b)) / (2 * (h - b))
    if (px - 0.72) ** 2 + (py - 0.30) ** 2 < 0.012:
        return (255, 200, 40)
    hill = 0.62 + 0.16 * math.cos((px - 0.3) * 3.2)
    if py > hill:
        return (70, 160, 80)
    return (120, 190, 240)


def colour_at(x, y):
    """RGBA of the icon at (x, y) in the unit square."""
    if not in_rounded(x, y, 0.04, 0.04, 0.96, 0.96, 0.16):
        return (0, 0, 0, 0)
    c = photo(x, y, 0.0, 0.50, 0.52, True)
    if c is None:
        c = photo(x, y, -14.0, 0.46, 0.44, False)
    if c is None:
        t = y
        c = (int(30 + 20 * t), int(90 + 30 * t), int(170 + 20 * t))
    return c + (255,)


def render(size):
    rows = []
    n = SAMPLES * SAMPLES
    for py in range(size):
        row = bytearray([0])  # filter type none
        for px in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    r, g, b, a = colour_at((px + (sx + 0.5) / SAMPLES) / size, (py + (sy + 0.5) / SAMPLES) / size)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            alpha = acc[3] / n
            if acc[3]:
                row += bytes([round(acc[0] / acc[3]), round(acc[1] / acc[3]), round(acc[2] / acc[3]), round(alpha)])
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return b''.join(rows)


def png(size, raw):
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)
    header = struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0)
    return b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b'')


def main():
    folder = os.path.join(ROOT, 'data', 'desktop')
    for size in SIZES:
        with open(os.path.join(folder, 'quenbrook-%d.png' % size), 'wb') as f:
            f.write(png(size, render(size)))


if __name__ == '__main__':
    main()
