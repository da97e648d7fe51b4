#!/usr/bin/env python3
"""Draws the book wizard's picture assistent_Info.bmp (591 x 185) into
data/res/<language>/images/: the three steps after a book of the CC formats
is finished, left to right - checking it on the screen, sending it, the
printed book arriving - over which the last page writes its captions. Plain
shapes without words, so one drawing serves every language; 24-bit BMP.

  gen_wizard_images.py        writes the picture for every shipped language
"""
import os

from gen_launcher_images import BLUE, LANGUAGES, PAPER, ROOT, Canvas
from gen_order_images import GREY, LIGHT_BLUE, photo

PAGE = (233, 233, 233)
DARK = (70, 69, 69)
KRAFT = (205, 170, 120)


def screen(c, cx):
    """A monitor showing an open book."""
    c.rect(cx - 80, 30, cx + 80, 130, DARK)
    c.rect(cx - 74, 36, cx + 74, 124, (255, 255, 255))
    c.rect(cx - 60, 48, cx - 2, 112, PAPER)
    c.rect(cx + 2, 48, cx + 60, 112, PAPER)
    c.frame(cx - 60, 48, cx - 2, 112, LIGHT_BLUE)
    c.frame(cx + 2, 48, cx + 60, 112, LIGHT_BLUE)
    photo(c, cx - 54, 56, cx - 8, 90)
    photo(c, cx + 8, 60, cx + 54, 104)
    c.rect(cx - 12, 130, cx + 12, 145, DARK)
    c.rect(cx - 40, 145, cx + 40, 152, DARK)


def sending(c, cx):
    """Pages travelling along an arrow into the shop."""
    for i, x in enumerate((cx - 80, cx - 50, cx - 20)):
        y = 70 - 6 * i
        photo(c, x, y, x + 34, y + 26)
    c.rect(cx - 85, 112, cx + 35, 120, BLUE)
    c.triangle(cx + 35, 100, cx + 35, 132, cx + 60, 116, BLUE)
    c.rect(cx + 62, 60, cx + 92, 150, LIGHT_BLUE)
    c.triangle(cx + 58, 60, cx + 96, 60, cx + 77, 40, BLUE)


def arriving(c, cx):
    """The printed book on an opened parcel."""
    c.rect(cx - 80, 100, cx + 80, 152, KRAFT)
    c.frame(cx - 80, 100, cx + 80, 152, GREY)
    c.rect(cx - 80, 96, cx + 80, 100, (180, 145, 95))
    c.rect(cx - 55, 36, cx + 55, 104, BLUE)
    c.rect(cx - 47, 44, cx + 47, 96, PAPER)
    photo(c, cx - 40, 50, cx + 40, 90)
    c.rect(cx - 2, 36, cx + 2, 104, (0, 60, 120))


def info():
    c = Canvas(591, 185, PAGE)
    screen(c, 100)
    sending(c, 305)
    arriving(c, 505)
    for x in (200, 405):
        c.rect(x, 40, x + 2, 150, LIGHT_BLUE)
    return c


def main():
    picture = info()
    for lang in LANGUAGES:
        picture.save(os.path.join(ROOT, 'data', 'res', lang, 'images', 'assistent_Info.bmp'))


if __name__ == '__main__':
    main()
