#!/usr/bin/env python3
"""Writes the sample layouts, designs, design indexes and design pictures of data/.

    python3 tools/gen_sample_catalogue.py [DATA-FOLDER]
    python3 tools/gen_sample_catalogue.py --check DATA-FOLDER   (fails when the committed files differ)

The files are committed as this script makes them; run it again after a change
and commit the result. Texts are Windows-1252 as the catalogue's files are.
Pictures are small PNGs drawn here (gradients, stripes, and for scrapbooks
transparent windows), so the output is the same on every machine.

Format codes and numbers are those of the format files in data/Formate/
(FORMATS below); the book format "Sb" is the scrapbook.
"""
import math
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from generated_check import stale_files  # noqa: E402
import make_catalogue as catalogue  # noqa: E402

# The format codes and numbers of every product, in the order of the format
# files: read from make_catalogue.py's tables, which write those files, so a
# layout or design names no number the formats do not carry.
FORMATS = {word: [(f["code"], f["idNr"]) for f in maker()] for word, _low, maker, _colour in catalogue.PRODUCTS}


def ids(product, codes=None):
    """The numbers of the product's formats (of the codes given), each once."""
    numbers = []
    for c, n in FORMATS[product]:
        if (codes is None or c in codes) and n not in numbers:
            numbers.append(n)
    return ";".join(str(n) for n in numbers)


def codes_of(product, number):
    """The codes of the product's formats that carry this number."""
    return {c for c, n in FORMATS[product] if n == number}


SCRAPBOOK_POSTERS = codes_of("Poster", catalogue.SCRAPBOOK_POSTER_KIND)


# ---------------------------------------------------------------- pictures

def png(path, width, height, pixel, alpha=False):
    """pixel(x, y) -> (r, g, b) or (r, g, b, a)."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(pixel(x, y)[: 4 if alpha else 3])

    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

    head = struct.pack(">IIBBBBB", width, height, 8, 6 if alpha else 2, 0, 0, 0)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head) + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def mix(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


def background(path, top, bottom, stripe, w=60, h=84, panel=None):
    """A vertical gradient with a stripe band near the top and a thin frame.
    panel: (left, top, width, height) in percent, a light field of the stripe's
    colour a little larger all round, under a title frame of a dark design."""
    def px(x, y):
        if x < 2 or y < 2 or x >= w - 2 or y >= h - 2:
            return stripe
        if h // 10 <= y < h // 10 + 3:
            return stripe
        if panel:
            l, t, pw, ph = (int(v * size / 100) for v, size in zip(panel, (w, h, w, h)))
            if l - 2 <= x < l + pw + 3 and t - 2 <= y < t + ph + 3:
                return mix(stripe, (255, 255, 255), 0.6)
        return mix(top, bottom, y // 6 * 6 / (h - 1))
    png(path, w, h, px)


def card_background(path, top, bottom, stripe, w, h):
    """background() at a card's own size: the same gradient and stripes, made
    row by row (a card's picture has a million pixels). The band lies above
    every text frame of the card layouts, which begin 8 percent down: at a
    tenth of the height it ran through the greeting's frame."""
    edge = bytes(stripe) * 2
    full = bytes(stripe) * w
    band = h * 4 // 100
    rows = bytearray()
    for y in range(h):
        rows.append(0)
        if y < 2 or y >= h - 2 or band <= y < band + max(3, h // 60):
            rows.extend(full)
        else:
            rows.extend(edge + bytes(mix(top, bottom, y // 6 * 6 / (h - 1))) * (w - 4) + edge)
    write_png_rows(path, w, h, rows)


def write_png_rows(path, width, height, rows, alpha=False):
    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

    head = struct.pack(">IIBBBBB", width, height, 8, 6 if alpha else 2, 0, 0, 0)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head) + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def blank(path, w, h):
    """A white picture: a design background that shows nothing."""
    png(path, w, h, lambda x, y: (255, 255, 255))


def scrapbook_page(path, paper, windows, w=60, h=84):
    """Opaque paper with transparent windows (x, y, w, h in percent) where the pictures show."""
    def px(x, y):
        for wx, wy, ww, wh in windows:
            if wx * w / 100 <= x < (wx + ww) * w / 100 and wy * h / 100 <= y < (wy + wh) * h / 100:
                return (0, 0, 0, 0)
        shade = 12 if (x + y) % 8 < 4 else 0
        return (max(paper[0] - shade, 0), max(paper[1] - shade, 0), max(paper[2] - shade, 0), 255)
    png(path, w, h, px, alpha=True)


def poster_paper(path, paper, windows, w, h):
    """scrapbook_page() at a poster's print size, made row by row: the paper's
    diagonal grain repeats every eight rows, the windows are cut out of each."""
    grain = []
    for k in range(8):
        row = bytearray()
        for x in range(8):
            shade = 12 if (x + k) % 8 < 4 else 0
            row.extend((max(paper[0] - shade, 0), max(paper[1] - shade, 0), max(paper[2] - shade, 0), 255))
        grain.append(bytes(row * (w // 8 + 1))[: 4 * w])
    cuts = [(math.ceil(wx * w / 100), math.ceil((wx + ww) * w / 100), wy * h / 100, (wy + wh) * h / 100)
            for wx, wy, ww, wh in windows]
    rows = bytearray()
    for y in range(h):
        row = bytearray(grain[y % 8])
        for x0, x1, top, bottom in cuts:
            if top <= y < bottom:
                row[4 * x0:4 * x1] = bytes(4 * (x1 - x0))
        rows.append(0)
        rows.extend(row)
    write_png_rows(path, w, h, rows, alpha=True)


# ---------------------------------------------------------------- XML

def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(text.encode("cp1252"))


def rect(tag, l, t, w, h, indent):
    i = "\t" * indent
    return (f"{i}<{tag}>\n{i}\t<left>{l}</left>\n{i}\t<top>{t}</top>\n"
            f"{i}\t<width>{w}</width>\n{i}\t<height>{h}</height>\n{i}</{tag}>\n")


def frame_items(tag, frames, indent, extra=lambda i: ""):
    out = ""
    i = "\t" * indent
    for n, (l, t, w, h, a) in enumerate(frames):
        out += f"{i}<{tag}>\n" + rect("bounds_rect", l, t, w, h, indent + 1) + f"{i}\t<angle>{a}</angle>\n" + extra(n) + f"{i}</{tag}>\n"
    return out


def layout(path, product_ids, images, texts=(), single=True, cal=None):
    x = '<?xml version="1.0" encoding="windows-1252"?>\n<layout>\n\t<info>\n'
    x += f"\t\t<image_number>{len(images)}</image_number>\n\t\t<produkt_id>{product_ids}</produkt_id>\n"
    x += f"\t\t<is_single_page>{'true' if single else 'false'}</is_single_page>\n\t</info>\n"
    x += "\t<image_items>\n" + frame_items("image_item", images, 2) + "\t</image_items>\n"
    x += "\t<text_items>\n" + frame_items(
        "text_item", texts, 2,
        lambda n: "\t\t\t<default_font>Arial</default_font>\n\t\t\t<x_alignment>center</x_alignment>\n"
                  f"\t\t\t<text_id>{n + 1}</text_id>\n") + "\t</text_items>\n"
    if cal:
        x += "\t<cal_item>\n"
        for cap in ("year", "month"):
            if cap in cal:
                (l, t, w, h), form, align = cal[cap]
                x += f"\t\t<{cap}>\n" + rect("bounds_rect", l, t, w, h, 3)
                x += f"\t\t\t<form>{form}</form>\n\t\t\t<alignment>{align}</alignment>\n\t\t</{cap}>\n"
        g = cal["cal"]
        x += "\t\t<cal>\n"
        x += f"\t\t\t<split>{g['split']}</split>\n\t\t\t<lines>{g.get('lines', 0)}</lines>\n"
        x += rect("bounds_rect", *g["rect"], 3)
        x += f"\t\t\t<weekday_pos>{g.get('weekday', 'top')}</weekday_pos>\n\t\t\t<weeknr_pos>{g.get('weeknr', 'left')}</weeknr_pos>\n"
        x += f"\t\t\t<alignment>{g.get('align', 'middle')}</alignment>\n\t\t\t<v_alignment>{g.get('valign', 'middle')}</v_alignment>\n"
        x += f"\t\t\t<rahmen>{g.get('frame', 0)}</rahmen>\n\t\t</cal>\n"
        if "tab" in cal:
            t = cal["tab"]
            x += f"\t\t<tab>\n\t\t\t<split>{t['split']}</split>\n\t\t\t<lines>{t['lines']}</lines>\n"
            x += rect("bounds_rect", *t["rect"], 3) + f"\t\t\t<rahmen>{t.get('frame', 0)}</rahmen>\n\t\t</tab>\n"
        x += "\t</cal_item>\n"
    x += "</layout>\n"
    write(path, x)


def grid(cols, rows, left, top, width, height, gap=2):
    w = (width - gap * (cols - 1)) / cols
    h = (height - gap * (rows - 1)) / rows
    return [(round(left + c * (w + gap), 3), round(top + r * (h + gap), 3), round(w, 3), round(h, 3), 0)
            for r in range(rows) for c in range(cols)]


def book_layouts(root):
    d = os.path.join(root, "Layouts", "Buch")
    every = ids("Buch")
    layout(f"{d}/1_einzel.lpg", every, [(5, 5, 90, 80, 0)], [(5, 88, 90, 7, 0)])
    layout(f"{d}/2_neben.lpg", every, grid(2, 1, 5, 20, 90, 60))
    layout(f"{d}/2_gekippt.lpg", every, [(8, 10, 55, 45, -6), (38, 45, 55, 45, 5)])
    layout(f"{d}/3_reihe.lpg", every, grid(1, 3, 10, 5, 80, 90))
    layout(f"{d}/4_raster.lpg", every, grid(2, 2, 5, 5, 90, 90))
    layout(f"{d}/5_collage.lpg", every, [(5, 5, 60, 55, 0)] + grid(2, 2, 67, 5, 28, 55)[:2] + grid(2, 1, 5, 62, 90, 33))
    layout(f"{d}/6_raster.lpg", every, grid(2, 3, 5, 5, 90, 90))
    layout(f"{d}/text.lpg", every, [], [(10, 40, 80, 20, 0)])
    layout(f"{d}/doppel_panorama.lpg", every, [(2, 10, 96, 80, 0)], single=False)
    layout(f"{d}/scrapbook_1.lpg", ids("Buch", {"Sb"}), [(12, 10, 76, 45, 0), (20, 60, 60, 30, 0)])


def calendar_layouts(root):
    d = os.path.join(root, "Layouts", "Kalender")
    month_formats = ids("Kalender", {"K1", "K2", "K5", "K6", "K7", "K8", "KT2", "KXF1", "KXF2", "KGF1", "KGF2", "KXL1", "KXL2"})
    week_formats = ids("Kalender", {"KW1", "KW2", "KW3", "KW4", "KT4", "KT5", "KT6"})
    year_formats = ids("Kalender", {"KP1", "KP2", "KP3", "KP4", "KP5", "KP6"})
    caption = lambda y: {"month": ((5, y, 60, 6), "horz", "left"), "year": ((65, y, 30, 6), "horz", "right")}
    # Month pages: picture above, grid below.
    layout(f"{d}/1p001.lpk", month_formats, [(5, 4, 90, 60, 0)],
           cal={**caption(66), "cal": {"split": 7, "rect": (5, 73, 90, 23), "weekday": "top", "weeknr": "left", "frame": 63}})
    layout(f"{d}/1p05.lpk", ids("Kalender", {"KT3"}) + ";" + month_formats, [(5, 4, 60, 92, 0)],
           cal={"month": ((68, 4, 28, 6), "vert", "middle"), "year": ((68, 90, 28, 6), "horz", "middle"),
                "cal": {"split": 2, "rect": (68, 12, 28, 76), "weekday": "right", "weeknr": "none", "align": "left"}})
    layout(f"{d}/1p11.lpk", ids("Kalender", {"KT1"}) + ";" + month_formats, [(5, 4, 90, 55, 0)],
           cal={**caption(61), "cal": {"split": 6, "rect": (5, 69, 90, 27), "weekday": "left", "weeknr": "top", "frame": 0}})
    layout(f"{d}/1pt012.lpk", ids("Kalender", {"K9"}), [(5, 4, 90, 70, 0)],
           cal={**caption(76), "cal": {"split": 31, "rect": (3, 84, 94, 12), "weekday": "top", "weeknr": "bottom"}})
    layout(f"{d}/KP_4.lpk", ids("Kalender", {"KPH"}), grid(2, 2, 5, 4, 90, 56),
           cal={**caption(62), "cal": {"split": 7, "lines": 1, "rect": (5, 69, 60, 27), "weekday": "top", "weeknr": "right", "frame": 63},
                "tab": {"split": 1, "lines": 5, "rect": (68, 69, 27, 27), "frame": 36}})
    # Week pages.
    layout(f"{d}/2p002.lpk", week_formats, [(5, 4, 90, 55, 0)],
           cal={**caption(61), "cal": {"split": 7, "rect": (5, 69, 90, 17), "weekday": "top", "weeknr": "left", "frame": 63},
                "tab": {"split": 1, "lines": 4, "rect": (5, 88, 90, 8), "frame": 32}})
    layout(f"{d}/2p006.lpk", week_formats, [(40, 4, 55, 92, 0)],
           cal={"month": ((5, 4, 32, 6), "horz", "left"), "year": ((5, 90, 32, 6), "horz", "left"),
                "cal": {"split": 1, "rect": (5, 12, 32, 76), "weekday": "left", "weeknr": "top", "align": "left", "frame": 32},
                "tab": {"split": 1, "lines": 7, "rect": (5, 12, 32, 76), "frame": 32}})
    layout(f"{d}/2p0026.lpk", week_formats, [(5, 4, 90, 45, 0)],
           cal={**caption(51), "cal": {"split": 4, "lines": 2, "rect": (5, 59, 90, 37), "weekday": "top", "weeknr": "top", "frame": 63}})
    # The slim weekly desk calendar has layouts of its own for two to four
    # pictures a week; the eighth it offers holds four (the wizard counts the
    # pictures a week by it).
    kt6 = ids("Kalender", {"KT6"})
    week_grid = {"split": 7, "rect": (5, 69, 90, 27), "weekday": "top", "weeknr": "left", "frame": 63}
    layout(f"{d}/2pk1.lpk", kt6, grid(2, 1, 5, 4, 90, 55), cal={**caption(61), "cal": week_grid})
    layout(f"{d}/2pk2.lpk", kt6, grid(1, 2, 5, 4, 90, 55), cal={**caption(61), "cal": week_grid})
    layout(f"{d}/2pk3.lpk", kt6, grid(3, 1, 5, 4, 90, 55), cal={**caption(61), "cal": week_grid})
    layout(f"{d}/2pk4.lpk", kt6, [(5, 4, 55, 55, 0)] + grid(1, 2, 62, 4, 33, 55), cal={**caption(61), "cal": week_grid})
    layout(f"{d}/2pk5.lpk", kt6, grid(2, 2, 5, 4, 90, 55), cal={**caption(61), "cal": week_grid})
    # Year pages: twelve months in one grid.
    layout(f"{d}/3p011.lpk", year_formats, [(5, 4, 90, 60, 0)],
           cal={"month": ((2, 70, 96, 4), "horz", "middle"), "year": ((5, 64, 90, 5), "horz", "middle"),
                "cal": {"split": 1, "lines": 1, "rect": (2, 74, 96, 22), "weekday": "none", "weeknr": "none", "frame": 16}})
    layout(f"{d}/3p001.lpk", year_formats, [(5, 4, 40, 92, 0)],
           cal={"month": ((48, 4, 48, 90), "horz", "left"), "year": ((5, 96, 40, 3), "horz", "middle"),
                "cal": {"split": 7, "rect": (60, 4, 36, 92), "weekday": "top", "weeknr": "none", "frame": 8}})


def poster_layouts(root):
    d = os.path.join(root, "Layouts", "Poster")
    # The plain, canvas and large posters take the layouts; a scrapbook
    # poster's design names its own, which the layout list never shows.
    plain = ids("Poster", codes_of("Poster", catalogue.POSTER_KIND) | codes_of("Poster", catalogue.CANVAS_KIND) |
                codes_of("Poster", catalogue.LARGE_POSTER_KIND))
    layout(f"{d}/1_vollbild.lpg", plain, [(3, 3, 94, 94, 0)])
    layout(f"{d}/2_paar.lpg", plain, grid(1, 2, 5, 5, 90, 90))
    layout(f"{d}/20_collage.lpg", plain, grid(4, 5, 3, 3, 94, 94, 1))
    scrap = ids("Poster", SCRAPBOOK_POSTERS)
    layout(f"{d}/scrapbook_poster.lpg", scrap, [(10, 8, 80, 50, 0), (15, 62, 70, 30, 0)])
    layout(f"{d}/scrapbook_poster_rahmen.lpg", scrap, [(12, 12, 76, 76, 0)])


def card_layouts(root):
    d = os.path.join(root, "Layouts", "Karte")
    every = ids("Karte")
    layout(f"{d}/karte_1.lpg", every, [(8, 8, 84, 70, 0)], [(8, 82, 84, 10, 0)])
    layout(f"{d}/karte_2.lpg", every, grid(2, 1, 6, 10, 88, 60), [(8, 78, 84, 12, 0)])
    layout(f"{d}/karte_text.lpg", every, [], [(10, 30, 80, 15, 0), (10, 50, 80, 25, 0)])


# ---------------------------------------------------------------- designs

def design(path, category, name, cover=None, page=None, left=None, right=None, pics=(), texts=(), layouts=""):
    """cover/page/left/right: {code: [files]} (one file, or several for scrapbooks)."""
    x = '<?xml version="1.0" encoding="windows-1252"?>\n<theme>\n\t<info>\n'
    x += f"\t\t<category>{category}</category>\n\t\t<name>{name}</name>\n\t</info>\n"
    for tag, files in (("cover_background", cover), ("page_background", page),
                       ("page_background_left", left), ("page_background_right", right)):
        if not files:
            continue
        x += f"\t<{tag}>\n\t\t<file>\n"
        for code, names in files.items():
            for n in names:
                x += f"\t\t\t<file_{code}>{n}</file_{code}>\n"
        x += "\t\t</file>\n"
        if tag != "page_background":
            x += rect("bounds_rect", 0, 0, 100, 100, 2) + "\t\t<angle>0</angle>\n"
        x += f"\t</{tag}>\n"
    x += "\t<pic_items>\n" + frame_items("pic_item", pics, 2) + "\t</pic_items>\n"
    x += "\t<text_items>\n" + frame_items(
        "text_item", [t[:5] for t in texts], 2,
        lambda n: f"\t\t\t<default_font>{texts[n][5]}</default_font>\n\t\t\t<alignment>{texts[n][6]}</alignment>\n") + "\t</text_items>\n"
    if layouts:
        x += "\t<page_layouts>\n" + layouts + "\t</page_layouts>\n"
    x += "</theme>\n"
    write(path, x)


def per_code(product, name, codes=None):
    return {c: [name] for c, n in FORMATS[product] if codes is None or c in codes}


def book_designs(root):
    d = os.path.join(root, "Themen", "Buch")
    # Cover frames in percent of the whole cover (back, spine, front): the title
    # and the main picture on the front half, clear of the spine and of each other.
    texts = [(56, 80, 38, 10, 0, "Georgia", 2)]
    for key, top, bottom, stripe in (("klassik", (250, 247, 240), (228, 220, 200), (120, 90, 60)),
                                     ("sommer", (255, 248, 200), (150, 210, 240), (240, 140, 40)),
                                     ("nacht", (40, 48, 80), (10, 12, 30), (200, 180, 90))):
        # A title is set in black until its writer chooses a colour: on the
        # night's navy it lies on a light field.
        dark = sum(top) < 3 * 128
        background(f"{d}/{key}_dqu_umschlag.png", bottom, top, stripe, 120, 84,
                   panel=texts[0][:4] if dark else None)
        background(f"{d}/{key}_links.png", top, bottom, stripe)
        background(f"{d}/{key}_rechts.png", bottom, top, stripe)
    # The designs dress every book but the scrapbook and the ring-bound books.
    plain = {c for c, n in FORMATS["Buch"]} - {"Sb", "CC", "CCG"}
    design(f"{d}/Klassik.pgt", "Klassisch", "Klassik", per_code("Buch", "klassik_dqu_umschlag.png", plain),
           left=per_code("Buch", "klassik_links.png", plain), right=per_code("Buch", "klassik_rechts.png", plain),
           pics=[(56, 10, 38, 62, 0)], texts=texts)
    design(f"{d}/Sommer.pgt", "Reise", "Sommer", per_code("Buch", "sommer_dqu_umschlag.png", plain),
           left=per_code("Buch", "sommer_links.png", plain), right=per_code("Buch", "sommer_rechts.png", plain),
           pics=[(56, 8, 38, 44, 0), (6, 20, 38, 50, 0), (56, 56, 38, 20, 0)], texts=texts)
    design(f"{d}/Nacht.pgt", "Feier", "Nacht", per_code("Buch", "nacht_dqu_umschlag.png", plain),
           left=per_code("Buch", "nacht_links.png", plain), right=per_code("Buch", "nacht_rechts.png", plain),
           texts=texts)
    design(f"{d}/alt.pgt", "Klassisch", "Alt", per_code("Buch", "klassik_dqu_umschlag.png", plain),
           left=per_code("Buch", "klassik_links.png", plain), right=per_code("Buch", "klassik_rechts.png", plain))
    # The none design ("1_keine") leaves the pages plain and suits every book
    # but the scrapbook, which takes its pages from a design. Its pictures are
    # blank, as wherever a design's file is set as a background it is printed;
    # the word "keine" in their names makes the loaders that test for it leave
    # the background off altogether. The cover keeps a photo and a title frame.
    blank(f"{d}/keine_umschlag.png", 120, 84)
    blank(f"{d}/keine_seite.png", 60, 84)
    unscrapped = {c for c, n in FORMATS["Buch"]} - {"Sb"}
    design(f"{d}/ohne_design.pgt", "1_keine", "Ohne Design", per_code("Buch", "keine_umschlag.png", unscrapped),
           left=per_code("Buch", "keine_seite.png", unscrapped), right=per_code("Buch", "keine_seite.png", unscrapped),
           pics=[(56, 10, 38, 62, 0)], texts=[(56, 80, 38, 10, 0, "Arial", 2)])
    # A scrapbook design's pictures lie in the folder "scrapbook": the
    # designer tells a scrapbook design by that word in its cover's path (a
    # book switched to a scrapbook format keeps only such a design) and drops
    # such backgrounds when a book leaves the scrapbook format.
    windows = [(12, 10, 76, 45), (20, 60, 60, 30)]
    for n, paper in enumerate(((235, 215, 180), (200, 225, 205), (225, 200, 215)), 1):
        scrapbook_page(f"{d}/scrapbook/retro_{n}.png", paper, windows)
    background(f"{d}/scrapbook/retro_dqu_umschlag.png", (235, 215, 180), (180, 150, 110), (90, 60, 40), 120, 84)
    # A scrapbook design lists a paper and a layout for every page the format
    # can have, in page order: the left pages' papers, the right pages'
    # papers, and a layout a page (the papers taken in turn).
    pages = next(f["pages"][1] for f in catalogue.book_formats() if f["code"] == "Sb")
    papers = [f"scrapbook/retro_{n}.png" for n in (1, 2, 3)]
    design(f"{d}/Scrapbook_Retro.pgt", "scrapbook", "Retro",
           per_code("Buch", "scrapbook/retro_dqu_umschlag.png", {"Sb"}),
           left={"Sb": [papers[k % 3] for k in range(pages // 2)]},
           right={"Sb": [papers[(k + 1) % 3] for k in range(pages // 2)]},
           layouts="\t\t<page_layout>scrapbook_1.lpg</page_layout>\n" * pages)


def calendar_designs(root):
    d = os.path.join(root, "Themen", "Kalender")
    background(f"{d}/winter.png", (235, 242, 250), (190, 210, 235), (70, 110, 170))
    background(f"{d}/garten.png", (245, 250, 235), (190, 220, 160), (80, 130, 60))
    # The calendar wizard's cover: the design's picture with one picture and one text frame.
    cover_pics = [(10, 12, 80, 55, 0)]
    cover_texts = [(10, 72, 80, 12, 0, "Arial", 2)]
    design(f"{d}/Winter.kat", "Jahreszeiten", "Winter", cover=per_code("Kalender", "winter.png"),
           page=per_code("Kalender", "winter.png"), pics=cover_pics, texts=cover_texts)
    design(f"{d}/Garten.kat", "Natur", "Garten", cover=per_code("Kalender", "garten.png"),
           page=per_code("Kalender", "garten.png"), pics=cover_pics, texts=cover_texts)


def poster_designs(root):
    # A scrapbook poster takes its background from the design's cover entry
    # and its picture frames from the layout the design names for its code
    # (the text before the ";" of an entry that holds the code).
    # The papers are stretched over the whole poster: each poster size has its
    # own, at its shape and at the resolution a photo needs to print well
    # there (a picture pixel to at most 1.5 page units, 200 dpi); papers of
    # 60 x 84 pixels printed coarse, and no photo rule looked at them.
    d = os.path.join(root, "Themen", "Poster")
    pages = {f["code"]: f["page"] for f in catalogue.poster_formats()}
    codes = [c for c, n in FORMATS["Poster"] if c in SCRAPBOOK_POSTERS]
    for c in codes:
        w, h = (math.ceil(units / POSTER_PAPER_UNITS_PER_PIXEL) for units in pages[c])
        card_background(f"{d}/rahmen_{c}.png", (250, 250, 250), (235, 235, 235), (30, 30, 30), w, h)
        poster_paper(f"{d}/rahmen_fenster_{c}.png", (250, 250, 250), [(12, 12, 76, 76)], w, h)
        poster_paper(f"{d}/scrap_poster_{c}.png", (230, 210, 170), [(10, 8, 80, 50), (15, 62, 70, 30)], w, h)
    sized = lambda name: {c: [f"{name}_{c}.png"] for c in codes}
    design(f"{d}/Rahmen.spt", "scrap-poster", "Rahmen", cover=sized("rahmen_fenster"), page=sized("rahmen"),
           layouts="".join(f"\t\t<page_layout_{c}>scrapbook_poster_rahmen.lpg</page_layout_{c}>\n" for c in codes))
    design(f"{d}/Scrap_Poster.spt", "scrap-poster", "Sammelalbum", cover=sized("scrap_poster"),
           page=sized("scrap_poster"),
           layouts="".join(f"\t\t<page_layout_{c}>scrapbook_poster.lpg</page_layout_{c}>\n" for c in codes))


# A poster paper's picture pixel covers at most this many page units (1/300
# inch), the most a photo may for the page to rate it good.
POSTER_PAPER_UNITS_PER_PIXEL = 1.5

# The band the designer draws over the foot of the K18 card's outside, where
# the shop prints its imprint: 272 page units of the page's height.
IMPRINT_BAND = 272
# A card design's pictures are made for each card format at its page's shape,
# at half the print resolution (150 dpi): a gradient needs no more, and a
# picture of another shape would be stretched onto the page.
CARD_PICTURE_SCALE = 2


def card_designs(root):
    d = os.path.join(root, "Themen", "Karte")
    pages = {f["code"]: f["page"] for f in catalogue.card_formats()}

    def sized(code):
        w, h = pages[code]
        return w // CARD_PICTURE_SCALE, h // CARD_PICTURE_SCALE
    for key, top, bottom, stripe in (("geburtstag", (255, 240, 230), (250, 200, 170), (220, 60, 60)),
                                     ("danke", (240, 245, 255), (205, 215, 245), (60, 80, 160))):
        for code, _n in FORMATS["Karte"]:
            card_background(f"{d}/{key}_dqh_vorne_{code}.png", top, bottom, stripe, *sized(code))
            card_background(f"{d}/{key}_innen_{code}.png", bottom, top, stripe, *sized(code))
    # A card design brings its own page layouts, read from the card layouts'
    # folder. On a folded card the greeting and the picture stand on the
    # front, which is the right half of a card folded down the middle and the
    # lower half of one folded across (its upper half is the back): no frame
    # crosses the fold. Flat cards take the whole page. On the imprint card
    # the picture ends above the imprint band at the foot of the outside.
    band = 100 * IMPRINT_BAND / pages["K18"][1]
    imprint_bottom = int(100 - band) - 4
    fronts = {"": ((8, 30, 84, 60), (8, 8, 84, 18), ("PKA6", "EKDL", "K17")),
              "_vorn_rechts": ((54, 30, 42, 60), (54, 8, 42, 18), ("KKA6H", "KKQ", "K15")),
              "_vorn_rechts_eindruck": ((54, 30, 42, imprint_bottom - 30), (54, 8, 42, 18), ("K18",)),
              "_vorn_unten": ((8, 65, 84, 30), (8, 54, 84, 9), ("KKA6Q", "K16"))}
    # The none design ("1_keine"): blank front and inside, see book_designs.
    blank(f"{d}/keine_vorne.png", 84, 60)
    blank(f"{d}/keine_innen.png", 84, 60)
    for key, name, cat, front, inside in (
            ("geburtstag", "Geburtstag", "Feste", "geburtstag_dqh_vorne_{}.png", "geburtstag_innen_{}.png"),
            ("danke", "Danke", "Gr\u00fc\u00dfe", "danke_dqh_vorne_{}.png", "danke_innen_{}.png"),
            ("danke", "ohne_design", "1_keine", "keine_vorne.png", "keine_innen.png")):
        # The none design takes the thank-you card's plain front layouts.
        files = {}
        for suffix, (pic, text, codes) in fronts.items():
            layout(os.path.join(root, "Layouts", "Karte", f"{key}{suffix}.lpg"), ids("Karte", set(codes)),
                   [pic + (0,)], [text + (0,)])
            files.update({c: f"{key}{suffix}.lpg" for c in codes})
        lay = "".join(f"\t\t<layout_{c}>{files[c]}</layout_{c}>\n" for c, n in FORMATS["Karte"])
        shown = "Ohne Design" if cat == "1_keine" else name
        design(f"{d}/{name}.krt", cat, shown, {c: [front.format(c)] for c, n in FORMATS["Karte"]},
               page={c: [inside.format(c)] for c, n in FORMATS["Karte"]}, texts=[(10, 40, 80, 20, 0, "Arial", 1)],
               layouts=lay)


def indexes(root):
    # Every shipped design is named in both languages: a design that one index
    # leaves out keeps the other language's name after a switch, and its
    # category can drop out of the category list the wizards group by. The
    # scrapbook categories are not translated: they select how a design is read,
    # nor is "1_keine", which marks the none design the wizards list first.
    entries = {
        "Deutsch": [("Klassik.pgt", "Klassisch", "Klassik"), ("Sommer.pgt", "Reise", "Sommerreise"),
                    ("Nacht.pgt", "Feier", "Nacht"), ("alt.pgt", "Klassisch", "keine"),
                    ("Scrapbook_Retro.pgt", "scrapbook", "Retro"),
                    ("Winter.kat", "Jahreszeiten", "Winterzeit"), ("Garten.kat", "Natur", "Garten"),
                    ("Rahmen.spt", "Klassisch", "Rahmen"), ("Scrap_Poster.spt", "scrap-poster", "Sammelalbum"),
                    ("Geburtstag.krt", "Feste", "Geburtstag"), ("Danke.krt", "Gr\u00fc\u00dfe", "Dankesch\u00f6n"),
                    ("ohne_design.pgt", "1_keine", "Ohne Design"), ("ohne_design.krt", "1_keine", "Ohne Design")],
        "English": [("Klassik.pgt", "Classic", "Classic"), ("Sommer.pgt", "Travel", "Summer trip"),
                    ("Nacht.pgt", "Party", "Night"), ("alt.pgt", "Classic", "keine"),
                    ("Scrapbook_Retro.pgt", "scrapbook", "Retro"),
                    ("Winter.kat", "Seasons", "Winter"), ("Garten.kat", "Nature", "Garden"),
                    ("Rahmen.spt", "Classic", "Frame"), ("Scrap_Poster.spt", "scrap-poster", "Scrapbook"),
                    ("Geburtstag.krt", "Celebrations", "Birthday"), ("Danke.krt", "Greetings", "Thank you"),
                    ("ohne_design.pgt", "1_keine", "No design"), ("ohne_design.krt", "1_keine", "No design")],
    }
    for lang, items in entries.items():
        x = '<?xml version="1.0" encoding="windows-1252"?>\n<themen>\n'
        for f, c, n in items:
            x += f"\t<theme>\n\t\t<file>{f}</file>\n\t\t<category>{c}</category>\n\t\t<name>{n}</name>\n\t</theme>\n"
        x += "</themen>\n"
        write(os.path.join(root, "res", lang, "themen.db"), x)


def generate(root):
    for f in (book_layouts, calendar_layouts, poster_layouts, card_layouts,
              book_designs, calendar_designs, poster_designs, card_designs, indexes):
        f(root)


def check(data):
    stale = stale_files(generate, data)
    for rel in stale:
        print(f"stale or missing: {rel}", file=sys.stderr)
    return 1 if stale else 0


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--check":
        sys.exit(check(sys.argv[2]))
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data")
    generate(root)


if __name__ == "__main__":
    main()
