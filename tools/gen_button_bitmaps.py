#!/usr/bin/env python3
"""Draws the designer's picture-button strips into data/res/bitmaps/<id>.bmp:
three equal states side by side (normal, pressed, cursor over the button),
20 x 20 pixels each, for the preview window's tool row - zoom in (177), zoom
out (175), pan (179), fit to window (208), first (181), previous (184), next
(183) and last page (182); and the wizards' two large start buttons, 198 x
150 pixels each, "design freely" (406: a pencil over an empty page) and "use
the wizard" (407: a magic wand over a page with its pictures in place),
whose words the buttons write under the picture in the user's language.
Plain shapes without words, so one set serves every language; 24-bit BMP.

  gen_button_bitmaps.py                  writes the strips
  gen_button_bitmaps.py --check DATA     exits 1 when the shipped strips are stale
"""
import os

from gen_launcher_images import BLUE, ROOT, Canvas
from generated_check import generator_main

CELL = 20
# Face and edge of each state: flat at rest, lit under the cursor, sunk when pressed.
FACES = [((240, 240, 240), None), ((196, 212, 232), BLUE), ((226, 237, 251), (120, 160, 210))]
STATE_NORMAL, STATE_PRESSED, STATE_HOVER = range(3)
LENS = (255, 255, 255)


def disc(c, cx, cy, r, colour):
    for y in range(int(cy - r) - 1, int(cy + r) + 2):
        for x in range(int(cx - r) - 1, int(cx + r) + 2):
            if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= r * r and 0 <= x < c.w and 0 <= y < c.h:
                c.px[y][x] = colour


def magnifier(c, x, y, ink, sign):
    """A lens with a handle to the lower right; sign '+' or '-' in the glass."""
    for i in range(5):
        c.rect(x + 11 + i, y + 11 + i, x + 14 + i, y + 13 + i, ink)
    disc(c, x + 8, y + 8, 6.2, ink)
    disc(c, x + 8, y + 8, 4.4, LENS)
    c.rect(x + 5, y + 7, x + 11, y + 9, ink)
    if sign == '+':
        c.rect(x + 7, y + 5, x + 9, y + 11, ink)


def pan(c, x, y, ink):
    """Four arrows from the centre: the picture moves with the hand."""
    c.rect(x + 9, y + 5, x + 11, y + 15, ink)
    c.rect(x + 5, y + 9, x + 15, y + 11, ink)
    c.triangle(x + 10, y + 2, x + 7, y + 5, x + 13, y + 5, ink)
    c.triangle(x + 10, y + 17, x + 7, y + 14, x + 13, y + 14, ink)
    c.triangle(x + 2, y + 10, x + 5, y + 7, x + 5, y + 13, ink)
    c.triangle(x + 17, y + 10, x + 14, y + 7, x + 14, y + 13, ink)


def fit(c, x, y, ink):
    """A page inside the window's frame, arrows to its corners."""
    c.frame(x + 2, y + 2, x + 18, y + 18, ink)
    c.rect(x + 7, y + 7, x + 13, y + 13, ink)
    c.triangle(x + 4, y + 4, x + 8, y + 4, x + 4, y + 8, ink)
    c.triangle(x + 15, y + 4, x + 11, y + 4, x + 15, y + 8, ink)
    c.triangle(x + 4, y + 15, x + 8, y + 15, x + 4, y + 11, ink)
    c.triangle(x + 15, y + 15, x + 11, y + 15, x + 15, y + 11, ink)


def arrow(c, x, y, ink, tip, left):
    """A triangle 7 wide and 11 high with its tip at column tip."""
    if left:
        c.triangle(x + tip, y + 10, x + tip + 6, y + 4, x + tip + 6, y + 16, ink)
    else:
        c.triangle(x + tip, y + 10, x + tip - 6, y + 4, x + tip - 6, y + 16, ink)


def first(c, x, y, ink):
    c.rect(x + 3, y + 4, x + 5, y + 17, ink)
    arrow(c, x, y, ink, 5, True)
    arrow(c, x, y, ink, 11, True)


def previous(c, x, y, ink):
    arrow(c, x, y, ink, 7, True)


def following(c, x, y, ink):
    arrow(c, x, y, ink, 12, False)


def last(c, x, y, ink):
    c.rect(x + 15, y + 4, x + 17, y + 17, ink)
    arrow(c, x, y, ink, 14, False)
    arrow(c, x, y, ink, 8, False)


GLYPHS = {
    177: lambda c, x, y, ink: magnifier(c, x, y, ink, '+'),
    175: lambda c, x, y, ink: magnifier(c, x, y, ink, '-'),
    179: pan,
    208: fit,
    181: first,
    184: previous,
    183: following,
    182: last,
}


def strip(glyph):
    c = Canvas(3 * CELL, CELL, FACES[0][0])
    for state, (face, edge) in enumerate(FACES):
        x0 = state * CELL
        c.rect(x0, 0, x0 + CELL, CELL, face)
        if edge:
            c.frame(x0, 0, x0 + CELL, CELL, edge)
        # Pressed, the picture moves one pixel right and down as a sunk button's face does.
        shift = 1 if state == STATE_PRESSED else 0
        glyph(c, x0 + shift, shift, BLUE)
    return c


LARGE_W, LARGE_H = 198, 150
GREY_PAGE = (250, 250, 250)
PHOTO = (150, 185, 220)
STAR = (240, 170, 30)


def large_page(c, x, y):
    """A page standing in the upper part of the button; the words go below it."""
    c.rect(x + 64, y + 14, x + 134, y + 104, GREY_PAGE)
    c.frame(x + 64, y + 14, x + 134, y + 104, BLUE)


def free_design(c, x, y):
    large_page(c, x, y)
    # A pencil across the page, its tip on the page's lower left.
    for i in range(44):
        c.rect(x + 82 + i, y + 86 - i, x + 90 + i, y + 94 - i, BLUE)
    c.triangle(x + 74, y + 102, x + 82, y + 86, x + 90, y + 94, STAR)


def wizard(c, x, y):
    large_page(c, x, y)
    c.rect(x + 72, y + 22, x + 126, y + 56, PHOTO)
    c.rect(x + 72, y + 62, x + 97, y + 96, PHOTO)
    c.rect(x + 101, y + 62, x + 126, y + 96, PHOTO)
    # The wand from the lower right, a star at its tip.
    for i in range(34):
        c.rect(x + 150 - i, y + 100 - i, x + 154 - i, y + 104 - i, (60, 60, 60))
    c.triangle(x + 116, y + 56, x + 108, y + 74, x + 124, y + 74, STAR)
    c.triangle(x + 116, y + 80, x + 108, y + 62, x + 124, y + 62, STAR)


LARGE = {406: free_design, 407: wizard}


def large_strip(glyph):
    c = Canvas(3 * LARGE_W, LARGE_H, FACES[0][0])
    for state, (face, edge) in enumerate(FACES):
        x0 = state * LARGE_W
        c.rect(x0, 0, x0 + LARGE_W, LARGE_H, face)
        c.frame(x0, 0, x0 + LARGE_W, LARGE_H, edge or (160, 160, 160))
        shift = 1 if state == STATE_PRESSED else 0
        glyph(c, x0 + shift, shift)
    return c


def generate(root):
    for number, glyph in GLYPHS.items():
        strip(glyph).save(os.path.join(root, 'res', 'bitmaps', f'{number}.bmp'))
    for number, glyph in LARGE.items():
        large_strip(glyph).save(os.path.join(root, 'res', 'bitmaps', f'{number}.bmp'))


def main():
    generator_main(generate, os.path.join(ROOT, 'data'))


if __name__ == '__main__':
    main()
