#!/usr/bin/env python3
"""Generates netlib/base/CodePageData.cpp: the stored conversion tables of the
code-page converter, the IBM-extension and half-width katakana tables of the
ISO-2022-JP coder and the Unicode case pairs.

Every mapping comes from an outside reference on this machine (Python's codecs
or glibc's iconv, see codepage_refs.py); run it again after changing either:

    python3 tools/gen_codepages.py            # writes the file
    python3 tools/gen_codepages.py --check    # fails when the file is stale

Stored text: a marker ("x" plain, "B" bzip2) and base64 of the data. The data
starts with "a" (bytes 00-7F are ASCII both ways) or "n", then "c" and a
complete body, or "d" and a difference list (see ConversionTables.cpp).
A code page's from-Unicode table is the complete body plus, when the
reference encodes differently from what the decode pairs imply (duplicate
codes, encode-only characters), a difference list of its own.
"""
import base64
import bz2
import os
import struct
import sys
import unicodedata

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import codepage_refs as refs  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "netlib", "base", "CodePageData.cpp")
UNITS = [u for u in range(1, 0x10000) if not 0xD800 <= u <= 0xDFFF]


def ascii_compatible(codec):
    return all(codec.decode(bytes([b])) == chr(b) and codec.encode(chr(b)) == bytes([b]) for b in range(0x80))


def decode_pairs(codec, multi):
    singles, doubles = [], []
    for b in range(1, 256):
        s = codec.decode(bytes([b]))
        if s is not None and len(s) == 1 and ord(s) <= 0xFFFF:
            singles.append((b, ord(s)))
    if multi:
        for lead in range(0x80, 0x100):
            for trail in range(0x01, 0x100):
                s = codec.decode(bytes([lead, trail]))
                if s is not None and len(s) == 1 and ord(s) <= 0xFFFF:
                    doubles.append(((lead << 8) | trail, ord(s)))
    return singles, doubles


def complete_body(flag, singles, doubles):
    out = bytearray(b"a" if flag else b"n") + b"c"
    pb = pc = 0
    for b, u in singles:
        if flag and b < 0x80:
            continue
        out += struct.pack("<BH", (b - pb) % 256, (u - pc) % 65536)
        pb, pc = b, u
    out.append(0)
    pb = pc = 0
    for code, u in doubles:
        out += struct.pack("<HH", (code - pb) % 65536, (u - pc) % 65536)
        pb, pc = code, u
    out += b"\0\0"
    return bytes(out)


def from_unicode_diff(codec, flag, singles, doubles, multi):
    """The difference list that turns the decode pairs into the reference's encoder."""
    implied = {}
    for b, u in singles:
        if not (flag and b < 0x80):
            implied.setdefault(u, bytes([b]))
    for code, u in doubles:
        implied.setdefault(u, bytes([code >> 8, code & 0xFF]))
    removals, ones, twos = [], [], []
    units = [u for u in UNITS if not (flag and u < 0x80)]
    for u, ref in zip(units, codec.encode_each([chr(u) for u in units])):
        if ref is not None and (len(ref) > (2 if multi else 1) or ref[0] == 0):
            ref = None  # the stored format holds one- and two-byte codes only
        have = implied.get(u)
        if have == ref:
            continue
        if ref is None:
            removals.append(u)
        elif len(ref) == 1:
            ones.append((ref[0], u))
        else:
            twos.append((ref, u))
    if not (removals or ones or twos):
        return None
    out = bytearray(b"a" if flag else b"n") + b"d"
    for u in removals:
        out += struct.pack("<H", u)
    out += b"\0\0"
    for v, u in ones:
        out += struct.pack("<BH", v, u)
    out.append(0)
    for v, u in twos:
        out += v + struct.pack("<H", u)
    out += b"\0\0"
    return bytes(out)


def stored_text(data):
    packed = bz2.compress(data, 9)
    if len(packed) < len(data):
        return "B" + base64.b64encode(packed).decode()
    return "x" + base64.b64encode(data).decode()


def c_string(text, width=120):
    return "\n".join('    "%s"' % text[i:i + width] for i in range(0, len(text), width)) or '    ""'


def sjis_of_cell(row, cell):
    s1 = (row + 1) // 2 + (0x70 if row < 0x5F else 0xB0)
    if row % 2:
        s2 = cell + (0x1F if cell <= 0x5F else 0x20)
    else:
        s2 = cell + 0x7E
    return bytes([s1, s2])


def japanese_tables():
    cp932 = refs.Codec(refs.MULTI_BYTE[932])
    ibm = bytearray()
    for row in range(0x79, 0x7D):
        for cell in range(0x21, 0x7F):
            ch = cp932.decode(sjis_of_cell(row, cell))
            code = cp932.encode(ch) if ch else None
            ibm += code if code and len(code) == 2 else b"\0\0"
    kana = []
    marks = {0xDE: "\u309B", 0xDF: "\u309C"}
    for b in range(0xA1, 0xE0):
        half = cp932.decode(bytes([b]))
        full = marks.get(b) or unicodedata.normalize("NFKC", half)
        code = cp932.encode(full)
        kana.append((code[0] << 8) | code[1])
    return "x" + base64.b64encode(bytes(ibm)).decode(), kana


def case_pairs():
    lower, upper = {}, {}
    for u in UNITS:
        ch = chr(u)
        if unicodedata.category(ch) == "Lt" or 0x24B6 <= u <= 0x24E9:
            continue
        lo, up = ch.lower(), ch.upper()
        if len(lo) == 1 and lo != ch and ord(lo) <= 0xFFFF and not 0x1F88 <= u <= 0x1FAF:
            lower[u] = ord(lo)
        if len(up) == 1 and up != ch and ord(up) <= 0xFFFF:
            upper[u] = ord(up)
    lower[0x0130] = 0x0069
    return sorted(lower.items()), sorted(upper.items())


def generate():
    texts = {}      # stored text -> variable name
    rows = []       # (code page, complete var, diff var or None, multi)

    def var(text, name):
        if text not in texts:
            texts[text] = name
        return texts[text]

    pages = [(cp, ref, False) for cp, ref in sorted(refs.SINGLE_BYTE.items())]
    pages += [(cp, ref, True) for cp, ref in sorted(refs.MULTI_BYTE.items())]
    for cp, ref, multi in pages:
        if ref is None:
            rows.append((cp, None, None, multi))
            continue
        codec = refs.Codec(ref)
        flag = ascii_compatible(codec)
        singles, doubles = decode_pairs(codec, multi)
        complete = var(stored_text(complete_body(flag, singles, doubles)), "kText%d" % cp)
        diff = from_unicode_diff(codec, flag, singles, doubles, multi)
        diffvar = var(stored_text(diff), "kDiff%d" % cp) if diff else None
        rows.append((cp, complete, diffvar, multi))
        if "--check" not in sys.argv:
            print("cp%-6d %-20s singles=%3d doubles=%5d diff=%s" % (
                cp, ref[1], len(singles), len(doubles), len(diff) if diff else 0), file=sys.stderr)
    ibm, kana = japanese_tables()
    lower, upper = case_pairs()

    out = ["// Generated by tools/gen_codepages.py from Python's codecs and glibc's iconv.",
           "// Do not edit; run the script again.",
           '#include "netlib/base/CodePageData.h"', "", "namespace {"]
    for text, name in texts.items():
        out.append("const char %s[] =\n%s;" % (name, c_string(text)))
    out.append("} // namespace\n")
    out.append("const CodePageText kCodePageTexts[] = {")
    for cp, complete, diff, multi in rows:
        out.append("    {%d, %s, %s, %s}," % (cp, complete or "nullptr", diff or "nullptr",
                                             "true" if multi else "false"))
    out.append("};")
    out.append("const int kCodePageTextCount = %d;\n" % len(rows))
    shared = ", ".join("{%d, %d}" % kv for kv in sorted(refs.SHARED_TEXT.items()))
    out.append("const int kSharedTextPages[][2] = {%s};" % shared)
    out.append("const int kSharedTextPageCount = %d;\n" % len(refs.SHARED_TEXT))
    out.append("const char kJapaneseIbmTableText[] =\n%s;\n" % c_string(ibm))
    out.append("const uint16_t kHalfWidthKatakana[63] = {")
    for i in range(0, 63, 9):
        out.append("    " + ", ".join("0x%04X" % k for k in kana[i:i + 9]) + ",")
    out.append("};\n")
    for name, pairs in (("kLowerCasePairs", lower), ("kUpperCasePairs", upper)):
        out.append("const uint16_t %s[][2] = {" % name)
        for i in range(0, len(pairs), 6):
            out.append("    " + ", ".join("{0x%04X, 0x%04X}" % p for p in pairs[i:i + 6]) + ",")
        out.append("};")
        out.append("const int %sCount = %d;\n" % (name, len(pairs)))
    return "\n".join(out)


def main():
    text = generate()
    if "--check" in sys.argv:
        with open(OUT, encoding="ascii") as f:
            if f.read() != text:
                sys.exit("CodePageData.cpp is stale: run tools/gen_codepages.py")
        return
    with open(OUT, "w", encoding="ascii") as f:
        f.write(text)
    print("wrote %s (%d bytes)" % (OUT, len(text)), file=sys.stderr)


if __name__ == "__main__":
    main()
