#!/usr/bin/env python3
"""Draws the main window's and the progress window's pictures of each language
folder: images/toollogo.bmp (75 x 20), images/bildleiste.bmp (461 x 20) and
images/ProgressBk.bmp (410 x 198), as 24-bit Windows bitmaps.

  make_frame_art.py            writes them below data/res/<language>/images/
"""
import math
import os
import struct

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RES = os.path.join(ROOT, 'data', 'res')
BACK = (233, 233, 233)
BLUE = (0, 85, 160)


class Canvas:
    def __init__(self, w, h, colour):
        self.w, self.h = w, h
        self.px = [[colour] * w for _ in range(h)]

    def put(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def rect(self, x, y, w, h, c):
        for yy in range(y, y + h):
            for xx in range(x, x + w):
                self.put(xx, yy, c)

    def bmp(self):
        row = (self.w * 3 + 3) & ~3
        data = bytearray()
        for y in range(self.h - 1, -1, -1):  # bottom-up
            line = bytearray()
            for r, g, b in self.px[y]:
                line += bytes((b, g, r))
            line += b'\0' * (row - len(line))
            data += line
        header = struct.pack('<2sIHHI', b'BM', 54 + len(data), 0, 0, 54)
        info = struct.pack('<IiiHHIIiiII', 40, self.w, self.h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
        return header + info + bytes(data)


# A 3 x 5 pixel font for the program's name.
GLYPHS = {
    'q': ['...', '.##', '#.#', '.##', '..#'],
    'u': ['...', '#.#', '#.#', '#.#', '.##'],
    'e': ['...', '.#.', '###', '#..', '.##'],
    'n': ['...', '##.', '#.#', '#.#', '#.#'],
    'b': ['#..', '##.', '#.#', '#.#', '##.'],
    'r': ['...', '#.#', '##.', '#..', '#..'],
    'o': ['...', '.#.', '#.#', '#.#', '.#.'],
    'k': ['#..', '#.#', '##.', '#.#', '#.#'],
}


def text(c, x, y, s, scale, colour):
    for ch in s:
        for gy, line in enumerate(GLYPHS[ch]):
            for gx, on in enumerate(line):
                if on == '#':
                    c.rect(x + gx * scale, y + gy * scale, scale, scale, colour)
        x += 4 * scale


def logo():
    c = Canvas(75, 20, BACK)
    text(c, 2, 3, 'quenbrook', 2, BLUE)
    c.rect(2, 15, 70, 1, (240, 160, 40))
    return c


def photo(c, x, y, w, h, k):
    """A small landscape picture, varied by k."""
    sky_top = (90 + 20 * (k % 3), 150 + 10 * (k % 4), 220)
    ground = [(70, 140, 60), (180, 150, 80), (60, 110, 150), (150, 90, 60)][k % 4]
    horizon = y + h * (5 + k % 3) // 10
    for yy in range(y, y + h):
        for xx in range(x, x + w):
            if yy < horizon:
                t = (yy - y) / max(1, horizon - y)
                col = tuple(int(sky_top[i] + (250 - sky_top[i]) * t * 0.6) for i in range(3))
            else:
                hill = horizon - int(3 * math.sin((xx - x + 3 * k) / 4.0))
                col = ground if yy >= hill else (200, 220, 240)
            c.put(xx, yy, col)
    sx, sy = x + 4 + (k * 7) % (w - 8), y + 4
    for yy in range(sy - 2, sy + 3):
        for xx in range(sx - 2, sx + 3):
            if (xx - sx) ** 2 + (yy - sy) ** 2 <= 4:
                c.put(xx, yy, (255, 220, 80))
    # white print border
    for xx in range(x - 1, x + w + 1):
        c.put(xx, y - 1, (255, 255, 255))
        c.put(xx, y + h, (255, 255, 255))
    for yy in range(y - 1, y + h + 1):
        c.put(x - 1, yy, (255, 255, 255))
        c.put(x + w, yy, (255, 255, 255))


def banner():
    c = Canvas(461, 20, BACK)
    x, k = 3, 0
    while x + 26 <= 459:
        photo(c, x, 2, 24, 16, k)
        x += 29
        k += 1
    return c


def progress_background():
    c = Canvas(410, 198, (255, 255, 255))
    for y in range(198):
        t = y / 197.0
        col = tuple(int(255 - (255 - v) * t * 0.5) for v in (214, 226, 240))
        c.rect(0, y, 410, 1, col)
    c.rect(0, 0, 410, 4, BLUE)
    c.rect(0, 96, 410, 1, (200, 210, 225))
    for k in range(4):
        photo(c, 300 + k * 26, 160, 22, 15, k + 2)
    for x in range(410):
        c.put(x, 197, (170, 180, 200))
    for y in range(198):
        c.put(0, y, (170, 180, 200))
        c.put(409, y, (170, 180, 200))
    return c


def main():
    pictures = {'toollogo.bmp': logo(), 'bildleiste.bmp': banner(), 'ProgressBk.bmp': progress_background()}
    for lang in sorted(os.listdir(RES)):
        folder = os.path.join(RES, lang)
        if lang.startswith('.') or not os.path.isdir(folder):
            continue
        images = os.path.join(folder, 'images')
        os.makedirs(images, exist_ok=True)
        for name, canvas in pictures.items():
            with open(os.path.join(images, name), 'wb') as f:
                f.write(canvas.bmp())


if __name__ == '__main__':
    main()
