#!/usr/bin/env python3
"""Draws the order windows' pictures into data/res/<language>/images/: the
header picture Bestell_oben.bmp (174 x 79, the right end of the grey header
band of the order wizard and the leftover-order dialogs) and the side picture
Logo_gr.bmp (195 x 143, the white step list of the order wizard and the
product wizards' corner). Plain shapes without words, so one drawing serves
every language; 24-bit BMP files.

  gen_order_images.py        writes the pictures for every shipped language
"""
import os

from gen_launcher_images import BLUE, LANGUAGES, PAPER, ROOT, Canvas

BAND = (214, 214, 214)
LIGHT_BLUE = (132, 165, 206)
GREEN = (120, 170, 90)
SUN = (240, 200, 60)
SKY = (205, 225, 245)
GREY = (150, 150, 150)


def photo(c, x0, y0, x1, y1):
    """A print with a landscape: sky, sun, a hill, a thin frame."""
    c.rect(x0, y0, x1, y1, PAPER)
    c.rect(x0 + 4, y0 + 4, x1 - 4, y1 - 4, SKY)
    w, h = x1 - x0, y1 - y0
    c.rect(x1 - 4 - w // 5, y0 + 8, x1 - 8, y0 + 8 + w // 7, SUN)
    c.triangle(x0 + 4, y1 - 5, x0 + w * 2 // 5, y0 + h // 3, x1 - 5, y1 - 5, GREEN)
    c.frame(x0, y0, x1, y1, GREY)


def header():
    """Three prints fanned out over an open photo book, on the band's grey."""
    c = Canvas(174, 79, BAND)
    c.rect(30, 14, 84, 70, PAPER)
    c.rect(88, 14, 142, 70, PAPER)
    c.rect(84, 10, 88, 74, BLUE)
    c.frame(30, 14, 84, 70, LIGHT_BLUE)
    c.frame(88, 14, 142, 70, LIGHT_BLUE)
    for yy in range(24, 62, 7):
        c.rect(38, yy, 76, yy + 2, (190, 198, 212))
    photo(c, 96, 22, 134, 54)
    c.rect(0, 77, 174, 79, LIGHT_BLUE)
    return c


def side():
    """A photo book standing open with a print leaning on it, on white."""
    c = Canvas(195, 143, (255, 255, 255))
    c.rect(20, 30, 96, 126, PAPER)
    c.rect(100, 30, 176, 126, PAPER)
    c.frame(20, 30, 96, 126, LIGHT_BLUE)
    c.frame(100, 30, 176, 126, LIGHT_BLUE)
    c.rect(96, 24, 100, 132, BLUE)
    photo(c, 28, 40, 88, 84)
    for yy in range(94, 118, 7):
        c.rect(30, yy, 86, yy + 2, (190, 198, 212))
    photo(c, 108, 40, 168, 116)
    c.rect(14, 132, 182, 135, LIGHT_BLUE)
    return c


def main():
    pictures = {'Bestell_oben.bmp': header(), 'Logo_gr.bmp': side()}
    for lang in LANGUAGES:
        for name, canvas in pictures.items():
            canvas.save(os.path.join(ROOT, 'data', 'res', lang, 'images', name))


if __name__ == '__main__':
    main()
