#!/usr/bin/env python3
"""Draws the designer's start picture data/images/splash.bmp (440 x 250): a
card with rounded corners (the corners in the transparent colour magenta,
which the splash cuts away), the program's blue band with an open photo book,
and a quiet field below where the splash writes its loading steps (the text
rectangle 110,150 - 330,220). No words, so one picture serves every language;
24-bit BMP.

  gen_splash_image.py           writes the picture
  gen_splash_image.py --check   exits 1 when the shipped picture is stale
"""
import os

from gen_launcher_images import BLUE, PAPER, ROOT, Canvas, book
from generated_check import generator_main

W, H = 440, 250
MAGENTA = (255, 0, 255)
FIELD = (246, 248, 252)
LINE = (132, 165, 206)
RADIUS = 14


def splash():
    c = Canvas(W, H, FIELD)
    for y in range(112):
        t = y / 112
        c.rect(0, y, W, y + 1, (int(0 + 20 * t), int(85 + 25 * t), int(160 + 20 * t)))
    c.rect(0, 112, W, 116, LINE)
    # The open book of the launcher's button, larger, in the band.
    inner = Canvas(150, 96, BLUE)
    book(inner, 0, 150, 96)
    for y in range(96):
        for x in range(150):
            if inner.px[y][x] != BLUE:
                c.px[8 + y][145 + x] = inner.px[y][x]
    # Three photos fanned at the field's left, clear of the text rectangle.
    for i, (x, y) in enumerate(((22, 150), (34, 160), (46, 170))):
        c.rect(x, y, x + 54, y + 40, PAPER)
        c.frame(x, y, x + 54, y + 40, (150, 150, 150))
        c.triangle(x + 6, y + 34, x + 22, y + 12, x + 48, y + 34, (120, 170, 90))
    c.frame(0, 0, W, H, LINE)
    # Rounded corners: what lies outside the arcs takes the transparent colour.
    for y in range(RADIUS):
        for x in range(RADIUS):
            dx, dy = RADIUS - x - 0.5, RADIUS - y - 0.5
            if dx * dx + dy * dy > RADIUS * RADIUS:
                for px, py in ((x, y), (W - 1 - x, y), (x, H - 1 - y), (W - 1 - x, H - 1 - y)):
                    c.px[py][px] = MAGENTA
    return c


def generate(root):
    splash().save(os.path.join(root, 'images', 'splash.bmp'))


def main():
    generator_main(generate, os.path.join(ROOT, 'data'))


if __name__ == '__main__':
    main()
