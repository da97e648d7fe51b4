#!/usr/bin/env python3
"""Draws the launcher's pictures into data/res/<language>/images/: the
background start.bmp and the three-state button strips (normal, pressed,
hover side by side). Plain shapes, written as 24-bit BMP files.

  gen_launcher_images.py        writes the pictures for every shipped language
"""
import os
import struct

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LANGUAGES = ['Deutsch', 'English']


class Canvas:
    def __init__(self, w, h, colour):
        self.w, self.h = w, h
        self.px = [[colour] * w for _ in range(h)]

    def rect(self, x0, y0, x1, y1, colour):
        for y in range(max(0, y0), min(self.h, y1)):
            row = self.px[y]
            for x in range(max(0, x0), min(self.w, x1)):
                row[x] = colour

    def frame(self, x0, y0, x1, y1, colour):
        self.rect(x0, y0, x1, y0 + 1, colour)
        self.rect(x0, y1 - 1, x1, y1, colour)
        self.rect(x0, y0, x0 + 1, y1, colour)
        self.rect(x1 - 1, y0, x1, y1, colour)

    def triangle(self, ax, ay, bx, by, cx, cy, colour):
        def edge(px, py, qx, qy, x, y):
            return (qx - px) * (y - py) - (qy - py) * (x - px)
        for y in range(min(ay, by, cy), max(ay, by, cy) + 1):
            for x in range(min(ax, bx, cx), max(ax, bx, cx) + 1):
                e1, e2, e3 = edge(ax, ay, bx, by, x, y), edge(bx, by, cx, cy, x, y), edge(cx, cy, ax, ay, x, y)
                if (e1 >= 0 and e2 >= 0 and e3 >= 0) or (e1 <= 0 and e2 <= 0 and e3 <= 0):
                    if 0 <= x < self.w and 0 <= y < self.h:
                        self.px[y][x] = colour

    def save(self, path):
        stride = (self.w * 3 + 3) & ~3
        data = bytearray()
        for y in range(self.h - 1, -1, -1):
            row = bytearray()
            for r, g, b in self.px[y]:
                row += bytes((b, g, r))
            row += b'\0' * (stride - len(row))
            data += row
        header = struct.pack('<2sIHHI', b'BM', 54 + len(data), 0, 0, 54)
        info = struct.pack('<IiiHHIIiiII', 40, self.w, self.h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'wb') as f:
            f.write(header + info + data)


BLUE = (0, 85, 160)
STATES = [(52, 120, 190), (0, 70, 140), (90, 160, 225)]  # normal, pressed, hover
WHITE = (255, 255, 255)
PAPER = (250, 250, 246)


def book(c, x, w, h):
    c.rect(x + 12, 12, x + w // 2 - 2, h - 12, PAPER)
    c.rect(x + w // 2 + 2, 12, x + w - 12, h - 12, PAPER)
    c.rect(x + w // 2 - 2, 10, x + w // 2 + 2, h - 10, BLUE)
    for yy in range(22, h - 18, 8):
        c.rect(x + 22, yy, x + w // 2 - 12, yy + 2, (180, 190, 205))
    c.triangle(x + w // 2 + 12, h - 18, x + w // 2 + 35, 24, x + w - 22, h - 18, (120, 170, 90))


def poster(c, x, w, h):
    c.rect(x + 20, 8, x + w - 20, h - 8, PAPER)
    c.triangle(x + 26, h - 16, x + w // 2, 26, x + w - 26, h - 16, (120, 170, 90))
    c.rect(x + w - 40, 16, x + w - 28, 28, (240, 200, 60))


def calendar(c, x, w, h):
    c.rect(x + 14, 10, x + w - 14, h - 10, PAPER)
    c.rect(x + 14, 10, x + w - 14, 26, (200, 60, 50))
    for row in range(5):
        for col in range(7):
            cx = x + 20 + col * ((w - 40) // 7)
            cy = 32 + row * 11
            c.rect(cx, cy, cx + (w - 40) // 7 - 3, cy + 8, (205, 215, 230))


def cards(c, x, w, h):
    c.rect(x + 14, 22, x + w - 30, h - 12, (235, 225, 200))
    c.rect(x + 28, 12, x + w - 14, h - 22, PAPER)
    c.frame(x + 28, 12, x + w - 14, h - 22, BLUE)
    c.triangle(x + 40, h - 34, x + w // 2 + 6, 30, x + w - 26, h - 34, (210, 90, 120))


def prints(c, x, w, h):
    for i, (dx, dy) in enumerate([(10, 22), (20, 15), (30, 8)]):
        c.rect(x + dx, dy, x + dx + w - 42, dy + h - 34, PAPER)
        c.frame(x + dx, dy, x + dx + w - 42, dy + h - 34, (150, 150, 150))
    c.triangle(x + 36, h - 32, x + 58, 26, x + w - 18, h - 32, (120, 170, 90))


def strip(w, h, draw):
    c = Canvas(3 * w, h, WHITE)
    for i, colour in enumerate(STATES):
        c.rect(i * w, 0, (i + 1) * w, h, colour)
        if draw:
            draw(c, i * w, w, h)
    return c


def background():
    w, h = 462, 425
    c = Canvas(w, h, WHITE)
    for y in range(h):
        t = y / h
        c.rect(0, y, w, y + 1, (int(255 - 30 * t), int(255 - 20 * t), int(255 - 8 * t)))
    c.rect(0, 0, w, 100, BLUE)
    c.rect(0, 100, w, 106, (132, 165, 206))
    # The program's mark: a small book in the header band.
    c.rect(24, 26, 56, 74, PAPER)
    c.rect(60, 26, 92, 74, PAPER)
    c.rect(56, 22, 60, 78, (132, 165, 206))
    return c


def main():
    pictures = {
        'start.bmp': background(),
        'Button_Buch.bmp': strip(156, 71, book),
        'Button_Poster.bmp': strip(93, 97, poster),
        'Button_Kalender.bmp': strip(93, 97, calendar),
        'Button_Karten.bmp': strip(93, 97, cards),
        'Button_fotos.bmp': strip(93, 97, prints),
        'Button.bmp': strip(113, 26, None),
    }
    for lang in LANGUAGES:
        for name, canvas in pictures.items():
            canvas.save(os.path.join(ROOT, 'data', 'res', lang, 'images', name))


if __name__ == '__main__':
    main()
