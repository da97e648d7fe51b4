#!/usr/bin/env python3
"""Writes the shop's sample catalogue into data/:

  Formate/<Word>/formate.fpg        formats of book, calendar, poster, cards
  Formate/<Word>/<code>.bmp         format thumbnails (87 x 50)
  Formate/<Word>/<code>_b.bmp       large format thumbnails (174 x 100)
  res/<language>/<word>.db          price catalogues, German and English
  res/<language>/<title>.ppr, .kru  canvas frame and card envelope choices (pictures)
  res/<language>/holiday.csv        dated holidays and observances
  res/<language>/holidays_public.xml  public-holiday rules

One table below drives formats and prices, so every article has its format.
Sizes are page units (1/300 inch). Catalogue texts are Windows-1252.

usage: make_catalogue.py [DATA_FOLDER]   (default: data/ beside tools/)
       make_catalogue.py --check [DATA_FOLDER]   fails when the folder's files differ
"""
import datetime
import os
import re
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gen_launcher_images import Canvas  # noqa: E402
from generated_check import stale_files  # noqa: E402

MM = 300 / 25.4


def u(mm):
    return int(round(mm * MM))


# ---------------------------------------------------------------- formats
# (name_de, name_en, code, idNr, (min, max, step), page (w, h), cover (w, h) or None,
#  bleed, extra)   page sizes of books are spreads (two pages side by side)
BOOKS = [
    ("Fotobuch A4 Hochformat", "Photo book A4 portrait", "FBA4H", 1001, (24, 120, 4), (2 * u(210), u(297)), (2 * u(216) + 59, u(303)), 35),
    ("Fotobuch A4 Querformat", "Photo book A4 landscape", "FBA4Q", 1002, (24, 120, 4), (2 * u(297), u(210)), (2 * u(303) + 59, u(216)), 35),
    ("Fotobuch A5 Hochformat", "Photo book A5 portrait", "FBA5H", 1003, (24, 96, 4), (2 * u(148), u(210)), (2 * u(154) + 59, u(216)), 35),
    ("Fotobuch 30x30", "Photo book 30x30", "FB30", 1004, (24, 120, 4), (2 * u(300), u(300)), (2 * u(306) + 59, u(306)), 35),
    ("Fotobuch 20x20", "Photo book 20x20", "FB20", 1005, (24, 80, 4), (2 * u(200), u(200)), (2 * u(206) + 59, u(206)), 35),
    ("Fotobuch Scrapbook 30x30", "Photo book Scrapbook 30x30", "Sb", 1006, (24, 60, 4), (2 * u(300), u(300)), (2 * u(306) + 59, u(306)), 35),
    # Ring-bound books of single pages ("CC" and "CCG" by their codes): one
    # picture a page with its caption, no cover design, no spine. Their pages
    # are single pages, the binding holes at the left or right edge. "CC" is
    # always 36 pages; "CCG" counts its pages as the other books do, and holds
    # half of them plus two pictures.
    ("Ringbuch Kreativ 15x10", "Ring-bound book Creative 15x10", "CC", 1007, (36, 36, 0), (u(148), u(105)), (u(148), u(105)), 35),
    ("Ringbuch Kreativ A3 Querformat", "Ring-bound book Creative A3 landscape", "CCG", 1008, (24, 60, 4), (u(420), u(297)), (u(420), u(297)), 35),
    # Books whose codes choose their own marks: "Cb" a black back cover and
    # binding holes, "FG" a large cover with hinges, "Hp" the spine's hint,
    # "HL" linen with its binding marks and a fixed spine; "BF30" is printed on
    # photo paper (an "F" after the code's first letter), "pocket" is made
    # through the wizard only.
    ("Fotobuch Classic Schwarz 30x30", "Photo book Classic black 30x30", "Cb", 1009, (24, 100, 4), (2 * u(300), u(300)), (2 * u(306) + 59, u(306)), 35),
    ("Fotobuch Großformat 40x30", "Photo book large 40x30", "FG", 1010, (24, 100, 4), (2 * u(400), u(300)), (2 * u(406) + 59, u(306)), 35),
    ("Fotobuch Hardcover Premium A4 Hochformat", "Photo book hardcover premium A4 portrait", "Hp", 1011, (24, 120, 4), (2 * u(210), u(297)), (2 * u(216) + 59, u(303)), 35),
    ("Fotobuch Leinen A4 Querformat", "Photo book linen A4 landscape", "HL", 1012, (24, 120, 4), (2 * u(297), u(210)), (2 * u(303) + 59, u(216)), 35),
    ("Fotobuch auf Fotopapier 30x30", "Photo book on photo paper 30x30", "BF30", 1013, (24, 80, 4), (2 * u(300), u(300)), (2 * u(306) + 59, u(306)), 35),
    ("pocket", "Pocket book 15x15", "PK15", 1014, (24, 60, 4), (2 * u(150), u(150)), (2 * u(156) + 59, u(156)), 35),
    # The lay-flat book on photo paper: its pages are printed to the spine.
    ("Fotobuch auf Fotopapier Layflat 20x20", "Photo book on photo paper lay-flat 20x20", "BF20", 1015, (24, 80, 4), (2 * u(200), u(200)), (2 * u(206) + 59, u(206)), 35),
]
# The formats file names the pocket book "pocket", the name by which the
# designer knows it; the German catalogue names it as the shop sells it.
CATALOGUE_NAME_DE = {"PK15": "Pocketbuch 15x15"}
# Formats without a spine (their covers are as wide as a page).
NO_SPINE = {"CC", "CCG"}
# The pocket book is stapled up to 36 pages: no spine below 40 pages.
POCKET_SPINE = [(24, 0), (40, 59), (60, 83)]
# The edges of the inner pages' cut (0 where not listed): 3 cut at the outer
# edges, 4 also at the spine.
BOOK_EDGES = {"Cb": 3, "HL": 4, "BF20": 3}
# spine widths: (inner pages from, spine width)
SPINE = [(24, 59), (40, 83), (60, 118), (80, 153), (100, 189), (120, 224)]

# Calendars: every code of the default-layout table. The designer counts a
# calendar's pages after its cover, and the sheets sold are the cover and
# those pages: month calendars have a page count of 12 (13 sheets: the cover
# and twelve months; a 13th page would be an empty sheet after December),
# week calendars 53 (54 sheets: the cover and 53 weeks), year planners 0 (one
# sheet: the year sheet is the cover, there are no month pages), the family
# planner 21 (22 sheets: the cover, twelve months and nine register pages).
A4, A3, A5, A6, A2 = (210, 297), (297, 420), (148, 210), (105, 148), (420, 594)
def portrait(s): return (u(s[0]), u(s[1]))
def landscape(s): return (u(s[1]), u(s[0]))
CALENDARS = [
    ("Wandkalender A4 Hochformat", "Wall calendar A4 portrait", "K5", portrait(A4), 12),
    ("Wandkalender A3 Hochformat", "Wall calendar A3 portrait", "K6", portrait(A3), 12),
    ("Wandkalender A4 Querformat", "Wall calendar A4 landscape", "K7", landscape(A4), 12),
    ("Wandkalender A3 Querformat", "Wall calendar A3 landscape", "K8", landscape(A3), 12),
    ("Wandkalender A5 Hochformat", "Wall calendar A5 portrait", "K1", portrait(A5), 12),
    ("Wandkalender 30x30", "Wall calendar 30x30", "K2", (u(300), u(300)), 12),
    ("Wandkalender A2 Hochformat", "Wall calendar A2 portrait", "K9", portrait(A2), 12),
    ("Familienplaner mit Register", "Family planner with register", "KPH", (u(220), u(500)), 21),
    ("Wochenkalender A4 Hochformat", "Weekly calendar A4 portrait", "KW1", portrait(A4), 53),
    ("Wochenkalender A5 Hochformat", "Weekly calendar A5 portrait", "KW2", portrait(A5), 53),
    ("Wochenkalender A4 Querformat", "Weekly calendar A4 landscape", "KW3", landscape(A4), 53),
    ("Wochenkalender 21x10", "Weekly calendar 21x10", "KW4", (u(210), u(100)), 53),
    ("Tischkalender A5 Querformat", "Desk calendar A5 landscape", "KT1", landscape(A5), 12),
    ("Tischkalender A6 Querformat", "Desk calendar A6 landscape", "KT2", landscape(A6), 12),
    ("Tischkalender schmal 21x10", "Desk calendar slim 21x10", "KT3", (u(210), u(100)), 12),
    ("Tischkalender Woche A5 Querformat", "Desk calendar weekly A5 landscape", "KT4", landscape(A5), 53),
    ("Tischkalender Woche A6 Querformat", "Desk calendar weekly A6 landscape", "KT5", landscape(A6), 53),
    ("Tischkalender Woche schmal 21x10", "Desk calendar weekly slim 21x10", "KT6", (u(210), u(100)), 53),
    ("Jahresplaner A3 Querformat", "Year planner A3 landscape", "KP1", landscape(A3), 0),
    ("Jahresplaner A2 Querformat", "Year planner A2 landscape", "KP2", landscape(A2), 0),
    ("Jahresplaner A3 Hochformat", "Year planner A3 portrait", "KP3", portrait(A3), 0),
    ("Jahresplaner A2 Hochformat", "Year planner A2 portrait", "KP4", portrait(A2), 0),
    ("Jahresplaner 50x70", "Year planner 50x70", "KP5", (u(500), u(700)), 0),
    ("Jahresplaner 70x50", "Year planner 70x50", "KP6", (u(700), u(500)), 0),
    ("Wandkalender XXL Hochformat", "Wall calendar XXL portrait", "KXF1", (u(400), u(600)), 12),
    ("Wandkalender XXL Querformat", "Wall calendar XXL landscape", "KXF2", (u(600), u(400)), 12),
    ("Wandkalender Großformat Hochformat", "Wall calendar large portrait", "KGF1", (u(350), u(500)), 12),
    ("Wandkalender Großformat Querformat", "Wall calendar large landscape", "KGF2", (u(500), u(350)), 12),
    ("Küchenkalender 15x42", "Kitchen calendar 15x42", "KXL1", (u(150), u(420)), 12),
    ("Küchenkalender 21x45", "Kitchen calendar 21x45", "KXL2", (u(210), u(450)), 12),
]

# A poster's idNr is its kind, the shop's product number: 9 posters, 22 canvas
# prints, 87 scrapbook posters (their designs choose the background and the
# picture frames). Formats of one kind share the number; the price catalogue
# has one article per kind, its id the number, priced per format code. This is
# the one table of poster numbers: the layouts and designs of
# gen_sample_catalogue.py take their numbers from here.
POSTER_KIND = 9
CANVAS_KIND = 22
SCRAPBOOK_POSTER_KIND = 87
# Large posters are mounted with corner pieces, which take a margin of their
# own: the numbers above 1034 tell the designer so.
LARGE_POSTER_KIND = 1035
POSTER_ARTICLES = [(POSTER_KIND, "Poster", "Poster"), (CANVAS_KIND, "Leinwand", "Canvas"),
                   (SCRAPBOOK_POSTER_KIND, "Scrapbook-Poster", "Scrapbook poster"),
                   (LARGE_POSTER_KIND, "Großposter", "Large poster")]
POSTERS = [
    ("Poster 20x30", "Poster 20x30", "PO2030", POSTER_KIND, (u(200), u(300)), 12.95),
    ("Poster 30x45", "Poster 30x45", "PO3045", POSTER_KIND, (u(300), u(450)), 17.95),
    ("Poster 40x60", "Poster 40x60", "PO4060", POSTER_KIND, (u(400), u(600)), 24.95),
    ("Poster 50x75", "Poster 50x75", "PO5075", POSTER_KIND, (u(500), u(750)), 32.95),
    ("Poster 60x90", "Poster 60x90", "PO6090", POSTER_KIND, (u(600), u(900)), 39.95),
    ("Poster 70x100", "Poster 70x100", "PO70100", POSTER_KIND, (u(700), u(1000)), 49.95),
    # A canvas is stretched over its frame: the page holds 5 cm of wrap on
    # every side, so it is 10 cm larger than the picture its name promises.
    ("Leinwand 30x40", "Canvas 30x40", "LW3040", CANVAS_KIND, (u(400), u(500)), 39.95),
    ("Leinwand 40x60", "Canvas 40x60", "LW4060", CANVAS_KIND, (u(500), u(700)), 54.95),
    ("Leinwand 60x90", "Canvas 60x90", "LW6090", CANVAS_KIND, (u(700), u(1000)), 79.95),
    # Scrapbook posters: no code of theirs is part of another poster code, since
    # a design names its layout per format by a text that holds the code. Like
    # every kind but the plain posters, their pages are 10 cm larger than the
    # printed size their names give (the margin the shop trims or mounts).
    ("Scrapbook-Poster 30x45", "Scrapbook poster 30x45", "SBP3045", SCRAPBOOK_POSTER_KIND, (u(400), u(550)), 21.95),
    ("Scrapbook-Poster 50x75", "Scrapbook poster 50x75", "SBP5075", SCRAPBOOK_POSTER_KIND, (u(600), u(850)), 36.95),
    ("Großposter 90x140", "Large poster 90x140", "GP90140", LARGE_POSTER_KIND, (u(1000), u(1500)), 89.95),
    ("Großposter 110x170", "Large poster 110x170", "GP110170", LARGE_POSTER_KIND, (u(1200), u(1800)), 119.95),
]

# The choices of the frame dialog: a canvas print's frame (*.ppr) and a card
# order's envelopes (*.kru). The file's title names the article in
# parentheses; an envelope article carries one key per card format code,
# "code#number", priced per envelope.
# (file title, article name) German, the same English, article number, colour, prices by format code
FRAMES = [
    (("Eiche (Rahmen Eiche)", "Rahmen Eiche"), ("Oak (Frame oak)", "Frame oak"), 5201, (160, 120, 70),
     {"LW3040": 24.95, "LW4060": 32.95, "LW6090": 44.95}),
    (("Schwarz (Rahmen Schwarz)", "Rahmen Schwarz"), ("Black (Frame black)", "Frame black"), 5202, (35, 35, 35),
     {"LW3040": 19.95, "LW4060": 27.95, "LW6090": 39.95}),
    (("Silber (Rahmen Silber)", "Rahmen Silber"), ("Silver (Frame silver)", "Frame silver"), 5203, (190, 195, 200),
     {"LW3040": 22.95, "LW4060": 29.95, "LW6090": 42.95}),
]
# The card formats sold without envelopes; the envelope formats K15 to K18
# come with theirs, so their orders ask for none.
ENVELOPE_CODES = ["KKA6H", "KKA6Q", "KKQ", "PKA6", "EKDL"]
# The red envelope does not fit the long invitation card: it has no price for
# it, and the frame dialog refuses it for that format.
RED_ENVELOPE_CODES = [c for c in ENVELOPE_CODES if c != "EKDL"]
ENVELOPES = [
    (("Schlicht (Umschlag Natur)", "Umschlag Natur"), ("Plain (Envelope natural)", "Envelope natural"), 5101,
     (236, 226, 200), {c: 0.15 for c in ENVELOPE_CODES}),
    (("Elegant (Umschlag Creme)", "Umschlag Creme"), ("Elegant (Envelope cream)", "Envelope cream"), 5102,
     (250, 240, 215), {c: 0.25 for c in ENVELOPE_CODES}),
    (("Festlich (Umschlag Rot)", "Umschlag Rot"), ("Festive (Envelope red)", "Envelope red"), 5103,
     (180, 30, 40), {c: 0.35 for c in RED_ENVELOPE_CODES}),
]

# Cards: a folded card is a double-page product (outside and inside), each page
# the unfolded sheet; the minimum is the number of cards ordered.
CARDS = [
    ("Klappkarte A6 Hochformat", "Folded card A6 portrait", "KKA6H", 4001, (10, 200, 5), landscape(A5), "vert", True),
    ("Klappkarte A6 Querformat", "Folded card A6 landscape", "KKA6Q", 4002, (10, 200, 5), portrait(A5), "horz", True),
    ("Klappkarte quadratisch 14,5x14,5", "Folded card square 14.5x14.5", "KKQ", 4003, (10, 200, 5), (u(290), u(145)), "vert", True),
    ("Postkarte A6", "Postcard A6", "PKA6", 4004, (10, 500, 10), landscape(A6), "keine", False),
    ("Einladungskarte DIN lang", "Invitation card DL", "EKDL", 4005, (10, 200, 5), (u(210), u(99)), "keine", False),
    # Envelope cards: the envelope is part of the card.
    ("Klappkarte mit Umschlag A6 Hochformat", "Folded card with envelope A6 portrait", "K15", 4006, (10, 200, 5), landscape(A5), "vert", True),
    ("Klappkarte mit Umschlag A6 Querformat", "Folded card with envelope A6 landscape", "K16", 4007, (10, 200, 5), portrait(A5), "horz", True),
    ("Karte mit Umschlag DIN lang", "Card with envelope DL", "K17", 4008, (10, 200, 5), (u(210), u(99)), "keine", False),
    # The imprint card carries the shop's imprint band at the foot of its outside.
    ("Klappkarte mit Umschlag und Eindruck A6", "Folded card with envelope and imprint A6", "K18", 4009, (10, 200, 5), landscape(A5), "vert", True),
]


def book_formats():
    out = []
    for de, en, code, idnr, pages, page, cover, bleed in BOOKS:
        spine = None if code in NO_SPINE else POCKET_SPINE if code == "PK15" else SPINE
        out.append(dict(de=de, en=en, code=code, idNr=idnr, pages=pages, page=page, cover=cover,
                        bleed=bleed, edges=BOOK_EDGES.get(code, 0), backtext=spine, folding=None, dpage=None,
                        catalogue_de=CATALOGUE_NAME_DE.get(code, de)))
    return out


def calendar_formats():
    out = []
    for i, (de, en, code, page, n) in enumerate(CALENDARS):
        cover = (page[0], page[1])
        out.append(dict(de=de, en=en, code=code, idNr=2001 + i, pages=(n, n, 0), page=page, cover=cover,
                        bleed=35, edges=0, backtext=None, folding=None, dpage=None))
    return out


def poster_formats():
    return [dict(de=de, en=en, code=code, idNr=idnr, pages=(1, 1, 0), page=page, cover=None, bleed=35,
                 edges=0, backtext=None, folding=None, dpage=None)
            for de, en, code, idnr, page, _ in POSTERS]


def card_formats():
    return [dict(de=de, en=en, code=code, idNr=idnr, pages=pages, page=page, cover=None, bleed=35, edges=24,
                 backtext=None, folding=fold, dpage=dp)
            for de, en, code, idnr, pages, page, fold, dp in CARDS]


PRODUCTS = [
    ("Buch", "buch", book_formats, (70, 130, 200)),
    ("Kalender", "kalender", calendar_formats, (60, 140, 60)),
    ("Poster", "poster", poster_formats, (190, 110, 40)),
    ("Karte", "karte", card_formats, (170, 60, 120)),
]


def xml_escape(s):
    return s.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def write_cp1252(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(text.encode("cp1252"))


def formats_xml(word, formats):
    lines = ['<?xml version="1.0" encoding="windows-1252"?>', "<formaten>"]
    for f in formats:
        lines.append("  <format>")
        lines.append(f"    <name>{xml_escape(f['de'])}</name>")
        lines.append(f"    <id>{f['code']}</id>")
        lines.append(f"    <idNr>{f['idNr']}</idNr>")
        mn, mx, st = f["pages"]
        lines.append(f"    <seitenazahl><min>{mn}</min><max>{mx}</max><schritt>{st}</schritt></seitenazahl>")
        if f["cover"]:
            lines.append("    <umschlag>")
            lines.append(f"      <width>{f['cover'][0]}</width>")
            lines.append(f"      <height>{f['cover'][1]}</height>")
            lines.append(f"      <Beschnitt>{f['bleed']}</Beschnitt>")
            if f["backtext"]:
                lines.append("      <backtext>")
                for t, w in f["backtext"]:
                    lines.append(f"        <seite>{t};{w}</seite>")
                lines.append("      </backtext>")
            lines.append("    </umschlag>")
        lines.append("    <seiten>")
        lines.append(f"      <width>{f['page'][0]}</width>")
        lines.append(f"      <height>{f['page'][1]}</height>")
        lines.append(f"      <Beschnitt>{f['bleed']}</Beschnitt>")
        lines.append(f"      <Kanten>{f['edges']}</Kanten>")
        lines.append("    </seiten>")
        if f["folding"]:
            lines.append(f"    <folding>{f['folding']}</folding>")
        if f["dpage"] is not None:
            lines.append(f"    <dpage>{'true' if f['dpage'] else 'false'}</dpage>")
        lines.append(f"    <thumb>{f['code']}.bmp</thumb>")
        lines.append(f"    <thumbB>{word}\\{f['code']}_b.bmp</thumbB>")
        lines.append("  </format>")
    lines.append("</formaten>")
    return "\r\n".join(lines) + "\r\n"


def bmp(width, height, paper, colour, fold=None):
    """A 24-bit bitmap: grey ground, the format's sheet in proportion, a coloured band."""
    pw, ph = paper
    scale = min((width - 8) / pw, (height - 8) / ph)
    sw, sh = max(4, int(pw * scale)), max(4, int(ph * scale))
    x0, y0 = (width - sw) // 2, (height - sh) // 2
    row_bytes = (width * 3 + 3) & ~3
    data = bytearray()
    for y in range(height - 1, -1, -1):  # bottom-up rows
        row = bytearray()
        for x in range(width):
            r, g, b = 233, 233, 233
            if x0 <= x < x0 + sw and y0 <= y < y0 + sh:
                r, g, b = 255, 255, 255
                if y < y0 + max(2, sh // 4):
                    r, g, b = colour
                if x in (x0, x0 + sw - 1) or y in (y0, y0 + sh - 1):
                    r, g, b = 90, 90, 90
                if fold == "vert" and x == x0 + sw // 2:
                    r, g, b = 150, 150, 150
                if fold == "horz" and y == y0 + sh // 2:
                    r, g, b = 150, 150, 150
            row += bytes((b, g, r))
        row += b"\0" * (row_bytes - len(row))
        data += row
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    return header + info + bytes(data)


# ---------------------------------------------------------------- prices
def book_prices(code):
    base = {"FBA4H": 29.95, "FBA4Q": 29.95, "FBA5H": 19.95, "FB30": 39.95, "FB20": 24.95, "Sb": 44.95,
            "CC": 24.95, "CCG": 49.95, "Cb": 42.95, "FG": 54.95, "Hp": 36.95, "HL": 44.95, "BF30": 59.95,
            "PK15": 14.95, "BF20": 44.95}[code]
    extra = {"FBA5H": 0.45, "FB20": 0.55, "CCG": 1.90, "BF30": 1.80, "PK15": 0.40, "BF20": 1.10}.get(code, 0.90)  # per additional step of pages
    mn, mx, st = next(f["pages"] for f in book_formats() if f["code"] == code)
    if st == 0:  # one page count only
        return [(str(mn), base)]
    return [(str(n), base + (n - mn) // st * extra) for n in range(mn, mx + 1, st)]


CAL_PRICES = {"K5": 19.95, "K6": 29.95, "K7": 19.95, "K8": 29.95, "K1": 14.95, "K2": 27.95, "K9": 44.95,
              "KPH": 24.95, "KW1": 34.95, "KW2": 24.95, "KW3": 34.95, "KW4": 22.95, "KT1": 14.95,
              "KT2": 11.95, "KT3": 12.95, "KT4": 24.95, "KT5": 19.95, "KT6": 21.95, "KP1": 14.95,
              "KP2": 22.95, "KP3": 14.95, "KP4": 22.95, "KP5": 27.95, "KP6": 27.95, "KXF1": 49.95,
              "KXF2": 49.95, "KGF1": 39.95, "KGF2": 39.95, "KXL1": 17.95, "KXL2": 21.95}

CARD_PRICES = {"KKA6H": 1.49, "KKA6Q": 1.49, "KKQ": 1.69, "PKA6": 0.79, "EKDL": 1.29,
               "K15": 1.79, "K16": 1.79, "K17": 1.49, "K18": 1.59}


def card_prices(code):
    each = CARD_PRICES[code]
    steps = [10, 15, 20, 25, 30, 40, 50, 75, 100, 150, 200]
    return [(str(n), round(n * each, 2)) for n in steps]


TEXTS = {
    "de": dict(
        ship_in="DHL Paket", ship_out="DHL Paket International", time="5-7 Werktage",
        time_poster="3-5 Werktage",
        info_poster="Fotopapier glänzend\\nversandt in stabiler Rolle",
        info_canvas="Baumwoll-Leinwand auf Holz-Keilrahmen gespannt\\nversandt im stabilen Karton",
        info_card="300 g/m² Karton, seidenmatt\\nmit weißen Umschlägen",
        info_envelope="Passende Umschläge, je Karte einer",
        info_frame="Schattenfugenrahmen für die Leinwand, fertig zum Aufhängen",
        # A country's code is the language id of the shop that serves it at
        # home (1031, the German shop); codes below 1000 are abroad.
        countries=["Deutschland;1;1031", "Österreich;1;43", "Schweiz;0;41", "Niederlande;1;31",
                   "Belgien;1;32", "Luxemburg;1;352", "Frankreich;1;33", "Italien;1;39", "Dänemark;1;45",
                   "Polen;1;48", "Tschechien;1;420"],
    ),
    "en": dict(
        ship_in="DHL parcel", ship_out="DHL parcel international", time="5-7 working days",
        time_poster="3-5 working days",
        info_poster="Glossy photo paper\\nshipped in a sturdy tube",
        info_canvas="Cotton canvas stretched on a wooden frame\\nshipped in a sturdy box",
        info_card="300 g/m² board, silk matt\\nwith white envelopes",
        info_envelope="Matching envelopes, one per card",
        info_frame="Floater frame for the canvas, ready to hang",
        countries=["Germany;1;1031", "Austria;1;43", "Switzerland;0;41", "Netherlands;1;31",
                   "Belgium;1;32", "Luxembourg;1;352", "France;1;33", "Italy;1;39", "Denmark;1;45",
                   "Poland;1;48", "Czech Republic;1;420"],
    ),
}


# Countries served at home by the shop of another language: the code is that
# shop's language id, so their customers are priced with that shop's
# catalogue and pay to that shop's account.
OTHER_SHOP_COUNTRIES = {"de": ["Großbritannien;0;2057", "Irland;1;2057"],
                        "en": ["United Kingdom;0;2057", "Ireland;1;2057"]}


def calendar_info(lang, f):
    """Each calendar's own information text: size, sheets, binding and paper."""
    code, n = f["code"], f["pages"][0]
    w, h = (round(v * 25.4 / 300) for v in f["page"])
    weekly = n > 50
    if code.startswith("KT"):
        kind = ("Tischaufsteller, Wire-O-Bindung", "desk stand, Wire-O binding")
        paper = ("300 g/m² Bilderdruckkarton, matt", "300 g/m² art board, matt")
    elif weekly:
        kind = ("Wire-O-Bindung mit Aufhänger", "Wire-O binding with hanger")
        paper = ("170 g/m² Offsetpapier, beschreibbar", "170 g/m² offset paper, writable")
    elif code.startswith(("KXF", "KGF")):
        kind = ("Wire-O-Bindung mit Aufhänger, Großformat", "Wire-O binding with hanger, large size")
        paper = ("300 g/m² Premium-Fotopapier, seidenmatt", "300 g/m² premium photo paper, silk matt")
    elif code.startswith("KXL"):
        kind = ("Wire-O-Bindung mit Aufhänger, Planer", "Wire-O binding with hanger, planner")
        paper = ("200 g/m² Offsetpapier, beschreibbar", "200 g/m² offset paper, writable")
    else:
        kind = ("Wire-O-Bindung mit Aufhänger", "Wire-O binding with hanger")
        paper = ("250 g/m² Bilderdruckpapier, seidenmatt", "250 g/m² art paper, silk matt")
    if code.startswith("KP") and n == 0:
        kind = ("Jahresplaner, ein Blatt, mit Aufhänger", "year planner, one sheet, with hanger")
        paper = ("200 g/m² Bilderdruckpapier, matt", "200 g/m² art paper, matt")
    i = 0 if lang == "de" else 1
    if n == 0:
        sheets = "1 Blatt: das ganze Jahr" if lang == "de" else "1 sheet: the whole year"
    elif code == "KPH":
        sheets = (f"{n + 1} Blätter: Deckblatt, 12 Monate und Register" if lang == "de"
                  else f"{n + 1} sheets: cover, 12 months and register")
    elif weekly:
        sheets = (f"{n + 1} Blätter: Deckblatt und {n} Wochen" if lang == "de"
                  else f"{n + 1} sheets: cover and {n} weeks")
    elif lang == "de":
        sheets = f"{n + 1} Blätter: Deckblatt und {n} Monate"
    else:
        sheets = f"{n + 1} sheets: cover and {n} months"
    return f"{w} x {h} mm, {sheets}\\n{kind[i]}\\n{paper[i]}"


# Each book's binding and paper (German, English), by its code; the other
# books are the plain hardcover.
BOOK_MAKE = {
    "Sb": (("Hardcover, matt laminiert, Scrapbook-Design", "Fadenheftung, 170 g/m² Bilderdruckpapier"),
           ("Hardcover, matt laminated, scrapbook design", "thread-stitched, 170 g/m² art paper")),
    "CC": (("Ringbindung, Einzelseiten mit Bildunterschrift", "170 g/m² Bilderdruckpapier"),
           ("Ring binding, single pages with captions", "170 g/m² art paper")),
    "CCG": (("Ringbindung, Einzelseiten mit Bildunterschrift", "170 g/m² Bilderdruckpapier"),
            ("Ring binding, single pages with captions", "170 g/m² art paper")),
    "Cb": (("Hardcover mit schwarzer Rückseite", "Fadenheftung, 170 g/m² Bilderdruckpapier"),
           ("Hardcover with a black back cover", "thread-stitched, 170 g/m² art paper")),
    "FG": (("Hardcover mit Scharnierfalz, Großformat", "Fadenheftung, 170 g/m² Bilderdruckpapier"),
           ("Hardcover with hinges, large size", "thread-stitched, 170 g/m² art paper")),
    "Hp": (("Hardcover Premium, matt laminiert", "Fadenheftung, 170 g/m² Bilderdruckpapier"),
           ("Premium hardcover, matt laminated", "thread-stitched, 170 g/m² art paper")),
    "HL": (("Leineneinband", "Fadenheftung, 170 g/m² Bilderdruckpapier"),
           ("Linen cover", "thread-stitched, 170 g/m² art paper")),
    "BF30": (("Hardcover, matt laminiert", "echtes Fotopapier, glänzend"),
             ("Hardcover, matt laminated", "real photo paper, glossy")),
    "PK15": (("Pocketbuch, bis 36 Seiten geheftet, ab 40 Seiten mit Rücken", "170 g/m² Bilderdruckpapier"),
             ("Pocket book, stapled up to 36 pages, with a spine from 40 pages", "170 g/m² art paper")),
    "BF20": (("Hardcover, matt laminiert, Layflat: die Seiten liegen flach", "echtes Fotopapier, glänzend"),
             ("Hardcover, matt laminated, lay-flat: the pages lie flat", "real photo paper, glossy")),
}
BOOK_MAKE_DEFAULT = (("Hardcover, matt laminiert", "Fadenheftung, 170 g/m² Bilderdruckpapier"),
                     ("Hardcover, matt laminated", "thread-stitched, 170 g/m² art paper"))


def book_info(lang, f):
    """Each book's own information text: its page size and pages, binding and paper."""
    code = f["code"]
    single = code in NO_SPINE  # ring-bound books: their pages are single pages, not spreads
    w, h = f["page"]
    w = w if single else w // 2
    w_cm, h_cm = (round(v * 2.54 / 300, 1) for v in (w, h))
    low, high, _ = f["pages"]
    de = lang == "de"

    def cm(v):
        text = f"{v:g}"
        return text.replace(".", ",") if de else text
    if low == high:
        pages = f"{low} Seiten" if de else f"{low} pages"
    else:
        pages = f"{low} bis {high} Seiten" if de else f"{low} to {high} pages"
    make = BOOK_MAKE.get(code, BOOK_MAKE_DEFAULT)[0 if de else 1]
    return f"{cm(w_cm)} x {cm(h_cm)} cm, {pages}\\n{make[0]}\\n{make[1]}"


def price_xml(lang, word, formats):
    t = TEXTS[lang]
    name = "de" if lang == "de" else "en"
    lines = ['<?xml version="1.0" encoding="windows-1252"?>', "<formaten>"]
    if word == "poster":
        formats = [dict(de=de, en=en, code=str(kind)) for kind, de, en in POSTER_ARTICLES]
    for f in formats:
        code = f["code"]
        if word == "buch":
            prices, info, ship_cost, time = book_prices(code), book_info(lang, f), 4.95, t["time"]
            discounts = [(5, 5), (10, 10), (25, 15)]
        elif word == "kalender":
            prices, info, ship_cost, time = [(str(f["pages"][0]), CAL_PRICES[code])], calendar_info(lang, f), 4.95, t["time"]
            discounts = [(3, 5), (5, 10), (10, 15), (25, 20)]
        elif word == "poster":
            prices = [(c, p) for _, _, c, kind, _, p in POSTERS if str(kind) == code]
            # A canvas is no paper in a tube: it comes on its frame, in a box.
            info = t["info_canvas"] if code == str(CANVAS_KIND) else t["info_poster"]
            ship_cost, time = 6.95, t["time_poster"]
            discounts = [(3, 5), (5, 10)]
        else:
            prices, info, ship_cost, time = card_prices(code), t["info_card"], 2.95, t["time"]
            discounts = []
        lines.append("  <format>")
        lines.append(f"    <name>{xml_escape(f.get('catalogue_' + name, f[name]))}</name>")
        lines.append(f"    <id>{code}</id>")
        lines.append(f"    <info>{xml_escape(info)}</info>")
        lines.append("    <preise>")
        for variant, price in prices:
            lines.append(f"      <seite>{variant};{price:.2f}</seite>")
        lines.append("    </preise>")
        lines.append(f"    <versandart_Inland>{t['ship_in']}</versandart_Inland>")
        lines.append(f"    <versandart_Ausland>{t['ship_out']}</versandart_Ausland>")
        lines.append(f"    <versankosten_Inland>{ship_cost:.2f}</versankosten_Inland>")
        lines.append(f"    <versankosten_Ausland>{ship_cost + 8:.2f}</versankosten_Ausland>")
        lines.append(f"    <lieferzeit>{time}</lieferzeit>")
        lines.append("    <rabatt>")
        for q, v in discounts:
            lines.append(f"      <anzahl>{q};{v}</anzahl>")
        lines.append("    </rabatt>")
        lines.append("  </format>")
    # The options sold with a product follow its kinds, priced per format as
    # "code#article number": a canvas's frames, a card order's envelopes. Their
    # keys tell them from the kinds, so the poster kinds leave the frames out.
    options = {"karte": (ENVELOPES, t["info_envelope"]), "poster": (FRAMES, t["info_frame"])}.get(word)
    for de, en, number, _colour, prices in options[0] if options else []:
        article = (de if lang == "de" else en)[1]
        lines.append("  <format>")
        lines.append(f"    <name>{xml_escape(article)}</name>")
        lines.append(f"    <id>{number}</id>")
        lines.append(f"    <info>{xml_escape(options[1])}</info>")
        lines.append("    <preise>")
        for code, price in prices.items():
            lines.append(f"      <seite>{code}#{number};{price:.2f}</seite>")
        lines.append("    </preise>")
        lines.append("  </format>")
    lines.append("</formaten>")
    lines.append("<laender>")
    for c in t["countries"] + OTHER_SHOP_COUNTRIES[lang]:
        lines.append(f"  <land>{xml_escape(c)}</land>")
    lines.append("</laender>")
    lines.append("<steuer>19</steuer>")
    lines.append("<currency>EUR</currency>")
    return "\r\n".join(lines) + "\r\n"


# ---------------------------------------------------------------- holidays
# (rule, German name, English name); "o+N" is N days after Easter Sunday,
# written with the sign after the prefix ("o+-2" is two days before).
PUBLIC_DE = [
    ("01.01.", "Neujahr", "New Year's Day"),
    ("o+-2", "Karfreitag", "Good Friday"),
    ("o+0", "Ostersonntag", "Easter Sunday"),
    ("o+1", "Ostermontag", "Easter Monday"),
    ("01.05.", "Tag der Arbeit", "Labour Day"),
    ("o+39", "Christi Himmelfahrt", "Ascension Day"),
    ("o+49", "Pfingstsonntag", "Whit Sunday"),
    ("o+50", "Pfingstmontag", "Whit Monday"),
    ("03.10.", "Tag der Deutschen Einheit", "German Unity Day"),
    ("25.12.", "1. Weihnachtsfeiertag", "Christmas Day"),
    ("26.12.", "2. Weihnachtsfeiertag", "Boxing Day"),
]
# The designer reads the public holidays of the country whose identifier is
# the language's (1031 for German, 2057 for English): rules of other countries
# would never be read, so none are shipped. The English user is British: the
# bank holidays of England and Wales, not the German holidays in English.
# "w1>=25.05." is the first Monday (ISO weekday) on or after 25 May.
PUBLIC_EN = [
    ("01.01.", "New Year's Day"),
    ("o+-2", "Good Friday"),
    ("o+1", "Easter Monday"),
    ("w1>=01.05.", "Early May bank holiday"),
    ("w1>=25.05.", "Spring bank holiday"),
    ("w1>=25.08.", "Summer bank holiday"),
    ("25.12.", "Christmas Day"),
    ("26.12.", "Boxing Day"),
]


def holidays_xml(lang):
    lines = ['<?xml version="1.0" encoding="windows-1252"?>', "<HOLIDAYS_PUBLIC>"]
    if lang == "de":
        for rule, de, _ in PUBLIC_DE:
            lines.append(f'  <HOLIDAYS_PUBLIC_ITEM country_id="1031" rule="{rule}" text="{xml_escape(de)}"/>')
    else:
        for rule, en in PUBLIC_EN:
            lines.append(f'  <HOLIDAYS_PUBLIC_ITEM country_id="2057" rule="{xml_escape(rule)}" text="{xml_escape(en)}"/>')
    lines.append("</HOLIDAYS_PUBLIC>")
    return "\r\n".join(lines) + "\r\n"


def easter_sunday(year):
    """Western Easter Sunday (the anonymous Gregorian computus)."""
    a, b, c = year % 19, year // 100, year % 100
    d, e = b // 4, b % 4
    f = (b + 8) // 25
    g = (b - f + 1) // 3
    h = (19 * a + b - d - g + 15) % 30
    i, k = c // 4, c % 4
    l = (32 + 2 * e + 2 * i - h - k) % 7
    m = (a + 11 * h + 22 * l) // 451
    month = (h + l - 7 * m + 114) // 31
    day = (h + l - 7 * m + 114) % 31 + 1
    return datetime.date(year, month, day)


def nth_sunday(year, month, n):
    d = datetime.date(year, month, 1)
    d += datetime.timedelta(days=(6 - d.weekday()) % 7)
    return d + datetime.timedelta(weeks=n - 1)


def calendar_years():
    """The years a calendar can show: every year of the calendar's range
    (pages/CalendarTime.h), which `qbtool calendar new` takes start years
    from (its pages a year back and two ahead) and an opened project may
    hold; the calendar wizard's years lie within it. The range is read from
    its header, so the list follows it."""
    header = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "pages", "CalendarTime.h")
    with open(header, encoding="utf-8") as f:
        text = f.read()
    first = int(re.search(r"kFirstCalendarYear\s*=\s*(\d+)", text).group(1))
    last = int(re.search(r"kLastCalendarYear\s*=\s*(\d+)", text).group(1))
    return range(first, last + 1)


def holiday_csv(lang):
    rows = []
    for y in calendar_years():
        dates = [
            # Germany keeps Mother's Day in May, Britain Mothering Sunday in Lent.
            (nth_sunday(y, 5, 2) if lang == "de" else easter_sunday(y) - datetime.timedelta(days=21),
             "Muttertag", "Mothering Sunday"),
        ]
        if lang == "de":
            dates += [(datetime.date(y, 2, 14), "Valentinstag", None), (datetime.date(y, 10, 31), "Halloween", None),
                      (datetime.date(y, 12, 24), "Heiligabend", None), (datetime.date(y, 12, 31), "Silvester", None)]
        else:
            # The list colours its days as holidays: Valentine's Day, Halloween,
            # Christmas Eve and New Year's Eve are working days in England and
            # Wales. A bank holiday on a weekend moves to the next working day,
            # which the rule file cannot say: those days are listed by date.
            dates += [(d, None, en) for d, en in substitute_bank_holidays(y)]
        for d, de, en in sorted(dates):
            rows.append(f"{d.strftime('%d.%m.%Y')};{de if lang == 'de' else en}")
    return "\r\n".join(rows) + "\r\n"


def substitute_bank_holidays(year):
    """The substitute days of Christmas and Boxing Day of the year and of the next New Year's Day."""
    day = datetime.timedelta(days=1)
    out = []
    christmas, boxing = datetime.date(year, 12, 25), datetime.date(year, 12, 26)
    taken = {christmas, boxing}
    for holiday, name in ((christmas, "Christmas Day"), (boxing, "Boxing Day")):
        if holiday.weekday() >= 5:
            d = max(taken) + day
            while d.weekday() >= 5 or d in taken:
                d += day
            taken.add(d)
            out.append((d, f"{name} (substitute day)"))
    new_year = datetime.date(year + 1, 1, 1)
    if new_year.weekday() >= 5:
        d = new_year + day
        while d.weekday() >= 5:
            d += day
        out.append((d, "New Year's Day (substitute day)"))
    return out


def option_picture(kind, colour):
    """A frame around a small landscape print, or an envelope with its flap."""
    c = Canvas(160, 120, (255, 255, 255))
    if kind == "ppr":
        c.rect(10, 8, 150, 112, colour)
        c.frame(10, 8, 150, 112, (90, 90, 90))
        c.rect(24, 22, 136, 98, (205, 225, 245))
        c.rect(104, 30, 124, 44, (240, 200, 60))
        c.triangle(24, 97, 70, 48, 135, 97, (120, 170, 90))
        c.frame(24, 22, 136, 98, (150, 150, 150))
    else:
        c.rect(16, 24, 144, 104, colour)
        c.frame(16, 24, 144, 104, (120, 120, 120))
        shade = tuple(max(0, v - 40) for v in colour)
        c.triangle(16, 24, 80, 70, 144, 24, shade)
    return c


def write_all(data):
    for word, low, maker, colour in PRODUCTS:
        formats = maker()
        write_cp1252(os.path.join(data, "Formate", word, "formate.fpg"), formats_xml(word, formats))
        for f in formats:
            for suffix, size in (("", (87, 50)), ("_b", (174, 100))):
                path = os.path.join(data, "Formate", word, f"{f['code']}{suffix}.bmp")
                with open(path, "wb") as out:
                    out.write(bmp(size[0], size[1], f["page"], colour, f["folding"]))
        for lang, folder in (("de", "Deutsch"), ("en", "English")):
            write_cp1252(os.path.join(data, "res", folder, f"{low}.db"), price_xml(lang, low, formats))
    for lang, folder in (("de", "Deutsch"), ("en", "English")):
        write_cp1252(os.path.join(data, "res", folder, "holidays_public.xml"), holidays_xml(lang))
        write_cp1252(os.path.join(data, "res", folder, "holiday.csv"), holiday_csv(lang))
        for extension, options in (("ppr", FRAMES), ("kru", ENVELOPES)):
            for de, en, _number, colour, _prices in options:
                title = (de if lang == "de" else en)[0]
                option_picture(extension, colour).save(os.path.join(data, "res", folder, f"{title}.{extension}"))


def main():
    args = sys.argv[1:]
    check = bool(args) and args[0] == "--check"
    if check:
        args = args[1:]
    data = args[0] if args else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data")
    if not check:
        write_all(data)
        return 0
    stale = stale_files(write_all, data)
    for name in stale:
        print(f"out of date: {name}", file=sys.stderr)
    if stale:
        print("run tools/make_catalogue.py to regenerate", file=sys.stderr)
    return 1 if stale else 0


if __name__ == "__main__":
    sys.exit(main())
