#!/usr/bin/env python3
"""Draws the eight pieces of the frame around the page strip and the tool
panes into data/images/: frame153.bmp ... frame160.bmp, in the order
top left, top edge, top right, left edge, right edge, bottom left, bottom
edge, bottom right. The panes copy the corners as they stand and stretch the
edges along their length, so the pieces are cut from one frame drawn whole:
a rounded outline on the workspace grey, a title band shading down to the
edges' blue-grey, and a thin rim around the pane's own area (from 20, 37 to
15 pixels before the right and bottom sides). 24-bit BMP.

  gen_frame_images.py                 writes the pieces
  gen_frame_images.py --check DATA    exits 1 when the shipped pieces are stale
"""
import os

from gen_launcher_images import ROOT, Canvas
from generated_check import generator_main

WORKSPACE = (233, 233, 233)
INSIDE = WORKSPACE  # what a pane shows where its own controls leave room
BODY = (200, 206, 216)
OUTLINE = (160, 168, 180)
RIM = (176, 184, 196)
BAND_TOP = (250, 250, 252)
BAND_BOTTOM = (214, 220, 230)
RADIUS = 8.0
SAMPLES = 4

# The whole frame the pieces are cut from; any size larger than the corners
# gives the same pieces.
W, H = 200, 150
# Outer edge from (10, 7) to (W - 5, H - 5); the pane's own area inside.
LEFT, TOP, RIGHT, BOTTOM = 10, 7, W - 5, H - 5
IN_LEFT, IN_TOP, IN_RIGHT, IN_BOTTOM = 20, 37, W - 15, H - 15

# Bitmap number: (x, y, width, height) of the piece in the whole frame.
PIECES = {
    153: (10, 7, 25, 40),            # top left, copied 1:1
    154: (W // 2, 7, 10, 30),        # top edge, stretched along
    155: (W - 30, 7, 25, 40),        # top right
    156: (10, H // 2, 10, 5),        # left edge, stretched down
    157: (W - 15, H // 2, 10, 5),    # right edge
    158: (10, H - 25, 20, 20),       # bottom left
    159: (W // 2, H - 15, 5, 10),    # bottom edge
    160: (W - 25, H - 25, 20, 20),   # bottom right
}


def outside_distance(x, y):
    """Signed distance of a point from the rounded outer edge (negative inside)."""
    cx = min(max(x, LEFT + RADIUS), RIGHT - RADIUS)
    cy = min(max(y, TOP + RADIUS), BOTTOM - RADIUS)
    dx, dy = x - cx, y - cy
    inside_core = LEFT + RADIUS <= x <= RIGHT - RADIUS or TOP + RADIUS <= y <= BOTTOM - RADIUS
    if inside_core:
        return max(LEFT - x, x - RIGHT, TOP - y, y - BOTTOM)
    return (dx * dx + dy * dy) ** 0.5 - RADIUS


def band(y):
    t = min(max((y - TOP) / (IN_TOP - TOP), 0.0), 1.0)
    return tuple(a + (b - a) * t for a, b in zip(BAND_TOP, BAND_BOTTOM))


def sample(x, y):
    d = outside_distance(x, y)
    if d > 0:
        return WORKSPACE
    if d > -1:
        return OUTLINE
    if IN_LEFT <= x < IN_RIGHT and IN_TOP <= y < IN_BOTTOM:
        return INSIDE
    # The rim: one pixel around the pane's own area.
    if IN_LEFT - 1 <= x < IN_RIGHT + 1 and IN_TOP - 1 <= y < IN_BOTTOM + 1:
        return RIM
    if y < IN_TOP:
        return band(y)
    return BODY


def whole():
    c = Canvas(W, H, WORKSPACE)
    n = SAMPLES * SAMPLES
    for y in range(H):
        for x in range(W):
            acc = [0.0, 0.0, 0.0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    col = sample(x + (sx + 0.5) / SAMPLES, y + (sy + 0.5) / SAMPLES)
                    for k in range(3):
                        acc[k] += col[k]
            c.px[y][x] = tuple(int(round(v / n)) for v in acc)
    return c


def pieces():
    frame = whole()
    out = {}
    for number, (x, y, w, h) in PIECES.items():
        piece = Canvas(w, h, WORKSPACE)
        for yy in range(h):
            piece.px[yy] = list(frame.px[y + yy][x:x + w])
        out[number] = piece
    return out


def generate(root):
    for number, piece in pieces().items():
        piece.save(os.path.join(root, 'images', f'frame{number}.bmp'))


def main():
    generator_main(generate, os.path.join(ROOT, 'data'))


if __name__ == '__main__':
    main()
