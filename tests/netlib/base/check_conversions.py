#!/usr/bin/env python3
"""Checks `qbtool conv` and `qbtool codec` against outside references.

- every single-byte code page: all 256 bytes to UTF-8 equal the reference
  (Python's codec or glibc iconv, tools/codepage_refs.py) on the same bytes,
  and the page's characters from UTF-8 equal the reference's encoding;
- the double-byte pages, ISO-2022-JP/-KR and UTF-7 round-trip real text and
  equal iconv in both directions;
- base64, base32, hex and uuencode equal base64, basenc and uuencode/uudecode
  on random files; quoted-printable and url round-trip and Python's quopri
  reads our quoted-printable;
- UTF-8 and UTF-16 with supplementary characters and damage equal Python's
  codecs, and damage makes `conv` exit 1;
- damaged hex, URL and uu text (tests/data/codec_*) makes `codec DEC` exit 1
  where binascii, urllib and uudecode refuse it.

Usage: check_conversions.py QBTOOL
"""
import os
import quopri
import random
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
sys.path.insert(0, os.path.join(ROOT, "tools"))
import codepage_refs as refs  # noqa: E402

QBTOOL = sys.argv[1]
TMP = tempfile.mkdtemp(prefix="qbconv-")
failures = []

# Bytes that the Mac Arabic conversion first rewrites for display order.
MAC_ARABIC_REWRITTEN = set([0x81, 0x8C, 0x93, 0x98, 0x9B] + list(range(0xA0, 0xC1)) + list(range(0xDB, 0xE0)) +
                           list(range(0xFB, 0xFE)))


def path(name):
    return os.path.join(TMP, name)


def write(name, data):
    with open(path(name), "wb") as f:
        f.write(data)
    return path(name)


def read(name):
    with open(path(name), "rb") as f:
        return f.read()


def qb(*args):
    return subprocess.run([QBTOOL] + [str(a) for a in args], capture_output=True).returncode


def conv(frm, to, data):
    write("in", data)
    rc = qb("conv", frm, to, path("in"), path("out"))
    return rc, read("out")


def iconv(frm, to, data):
    return subprocess.run(["iconv", "-f", frm, "-t", to], input=data, capture_output=True, check=True).stdout


def check(ok, what):
    if not ok:
        failures.append(what)


def single_byte_pages():
    for cp, ref in sorted(refs.SINGLE_BYTE.items()):
        if ref is None:
            # No reference: the page converts nothing and says so.
            rc, out = conv(cp, 1200, b"A")
            check(rc == 1 and out == b"", f"cp{cp}: a page without table must report failure")
            continue
        codec = refs.Codec(ref)
        data = bytes(b for b in range(256) if cp != 10004 or b not in MAC_ARABIC_REWRITTEN)
        expected = "".join(codec.decode(bytes([b])) or "" for b in data)
        _, out = conv(cp, 65001, data)
        # The converter writes U+0000 as nothing in UTF-8; the reference as one NUL.
        check(out == expected.replace("\0", "").encode("utf-8"), f"cp{cp}: 256 bytes to UTF-8 differ from {ref}")
        chars = "".join(ch for ch in expected if ch != "\0")
        want = b"".join(codec.encode(ch) or b"" for ch in chars)
        rc, out = conv(65001, cp, chars.encode("utf-8"))
        check(out == want, f"cp{cp}: UTF-8 to the page differs from {ref}")


TEXTS = {
    "ja": "Hi Mom, Α. 日本語のテキスト。カタカナ、ひらがな、漢字（かんじ）を含む文章です。\n次の行です ヴ ガ\r\n終わり",
    "ja932": "ＮＥＣ特殊文字 ①Ⅱ㈱ と IBM拡張 纊褜 の混在\n",
    "zh": "简体中文文本，包括标点符号。\n第二行\n",
    "zh936": "欧元符号€与中文\n",
    "tw": "繁體中文文字，包含標點符號。\n",
    "ko": "한국어 텍스트입니다. 안녕하세요\nKorean text, 두 번째 줄\n",
    "utf7": "Hi Mom -☺-! A≢Α. 日本語 + plus ~tilde\n",
}
PAIRS = [  # (our code page, iconv name, text keys)
    (932, "CP932", ["ja", "ja932"]), (50220, "ISO-2022-JP", ["ja"]), (51932, "EUC-JP", ["ja"]),
    (936, "CP936", ["zh", "zh936"]), (51936, "GB2312", ["zh"]), (950, "CP950", ["tw"]),
    (949, "CP949", ["ko"]), (51949, "EUC-KR", ["ko"]), (1361, "JOHAB", ["ko"]), (50225, "ISO-2022-KR", ["ko"]),
]


def multi_byte_pages():
    for cp, name, keys in PAIRS:
        for key in keys:
            text = TEXTS[key].encode("utf-8")
            ref = iconv("UTF-8", name, text)
            rc, out = conv(65001, cp, text)
            check(rc == 0 and out == ref, f"cp{cp}: UTF-8 to {name} differs from iconv ({key})")
            rc, back = conv(cp, 65001, ref)
            check(rc == 0 and back == text, f"cp{cp}: {name} to UTF-8 differs from iconv ({key})")
    # UTF-7: the encoder closes every base64 run with '-', which iconv writes
    # only where needed; each side must read the other's text.
    text = TEXTS["utf7"].encode("utf-8")
    rc, ours = conv(65001, 65000, text)
    check(rc == 0 and iconv("UTF-7", "UTF-8", ours) == text, "UTF-7: iconv does not read our UTF-7 back")
    rc, back = conv(65000, 65001, iconv("UTF-8", "UTF-7", text))
    check(rc == 0 and back == text, "UTF-7: our reading of iconv's UTF-7 differs")


def codecs():
    rnd = random.Random(4648)
    for size in (0, 1, 2, 3, 56, 57, 58, 1000, 65537):
        data = bytes(rnd.getrandbits(8) for _ in range(size))
        src = write("r.bin", data)
        outside = {
            "base64": subprocess.run(["base64", "-w0", src], capture_output=True).stdout,
            "base32": subprocess.run(["basenc", "--base32", "-w0", src], capture_output=True).stdout,
            "hex": subprocess.run(["basenc", "--base16", "-w0", src], capture_output=True).stdout,
        }
        for name, want in outside.items():
            check(qb("codec", "ENC", name, src, path("e")) == 0 and read("e") == want,
                  f"{name}: encoding of {size} random bytes differs from the outside tool")
            write("t", want)
            check(qb("codec", "DEC", name, path("t"), path("d")) == 0 and read("d") == data,
                  f"{name}: decoding the outside tool's text of {size} bytes differs")
        if size:
            uu = subprocess.run(["uuencode", src, "r.bin"], capture_output=True).stdout
            check(qb("codec", "ENC", "uu", src, path("e")) == 0 and read("e").replace(b"\r\n", b"\n") == uu,
                  f"uu: encoding of {size} bytes differs from uuencode")
            done = subprocess.run(["uudecode", "-o", path("u"), path("e")], capture_output=True).returncode
            check(done == 0 and read("u") == data, f"uu: uudecode does not read our text of {size} bytes")
            write("t", uu)
            check(qb("codec", "DEC", "uu", path("t"), path("d")) == 0 and read("d") == data,
                  f"uu: decoding uuencode's text of {size} bytes differs")
        for name in ("quoted-printable", "url"):
            check(qb("codec", "ENC", name, src, path("e")) == 0, f"{name}: encoding failed")
            check(qb("codec", "DEC", name, path("e"), path("d")) == 0 and read("d") == data,
                  f"{name}: {size} random bytes do not round-trip")
        if size:
            qb("codec", "ENC", "quoted-printable", src, path("q"))
            check(quopri.decodestring(read("q")) == data, f"quoted-printable: quopri reads {size} bytes differently")


def unicode_forms():
    """UTF-8 and UTF-16 against Python's codecs: supplementary characters pass
    whole; what is no character is dropped (as errors="ignore" drops it) and
    makes `conv` exit 1."""
    rc, out = conv(65001, 1200, b"\xf0\x9f\x98\x80")
    check(rc == 0 and out == b"\x3d\xd8\x00\xde", "UTF-8 F0 9F 98 80 must give the pair 3D D8 00 DE")
    rc, out = conv(1200, 65001, b"\x3d\xd8\x00\xde")
    check(rc == 0 and out == b"\xf0\x9f\x98\x80", "the pair 3D D8 00 DE must give UTF-8 F0 9F 98 80")
    rnd = random.Random(10646)
    pieces = ["A", "\u00e4", "\u20ac", "\U0001F600", "\U0010FFFF", "\uffff"]
    junk = [b"\x80", b"\xc0\x80", b"\xed\xa0\x80", b"\xf4\x90\x80\x80", b"\xf0\x9f\x98", b"\xff", b"\xe0\x80"]
    units = [b"A\x00", b"\x3d\xd8", b"\x00\xde", b"\xac\x20", b"\x00\x00", b"\xff\xdb\xff\xdf"]
    for case in range(300):
        data = b"".join(rnd.choice(pieces).encode("utf-8") if rnd.random() < 0.8 else rnd.choice(junk)
                        for _ in range(rnd.randint(0, 12)))
        try:
            data.decode("utf-8")
            clean = True
        except UnicodeDecodeError:
            clean = False
        rc, out = conv(65001, 1200, data)
        want = data.decode("utf-8", "ignore").encode("utf-16-le")
        check(out == want and rc == (0 if clean else 1), f"UTF-8 {data.hex()} to UTF-16: {out.hex()}, exit {rc}")
        rc, out = conv(65001, 65001, data)
        check(out == data.decode("utf-8", "ignore").encode("utf-8") and rc == (0 if clean else 1),
              f"UTF-8 {data.hex()} copied as UTF-8: {out.hex()}, exit {rc}")
        data = b"".join(rnd.choice(units) for _ in range(rnd.randint(0, 10)))
        try:
            data.decode("utf-16-le")
            clean = True
        except UnicodeDecodeError:
            clean = False
        rc, out = conv(1200, 65001, data)
        # Zero units are left out of UTF-8 without a report.
        want = data.decode("utf-16-le", "ignore").replace("\0", "").encode("utf-8")
        check(out == want and rc == (0 if clean else 1), f"UTF-16 {data.hex()} to UTF-8: {out.hex()}, exit {rc}")
    for name, frm in (("utf8_encoded_surrogate.txt", 65001), ("utf8_above_10ffff.txt", 65001),
                      ("utf16le_lone_high_surrogate.bin", 1200), ("utf32le_surrogate.bin", 65005)):
        rc = qb("conv", frm, 65001, os.path.join(ROOT, "tests", "data", name), path("out"))
        check(rc == 1, f"{name}: conv must exit 1 when it drops what is no character")


def damaged_codec_text():
    """`codec DEC` exits 1 for hex, URL and uu text that is damaged, judged by
    binascii, urllib and uudecode, and reads sound text as they do."""
    import binascii
    import glob
    import urllib.parse
    for f in sorted(glob.glob(os.path.join(ROOT, "tests", "data", "codec_*"))):
        text = open(f, "rb").read()
        name = os.path.basename(f)
        if name.startswith("codec_hex_"):
            try:
                want = binascii.a2b_hex(text.strip())
            except binascii.Error:
                want = None
            rc = qb("codec", "DEC", "hex", f, path("d"))
            check(rc == (1 if want is None else 0) and (want is None or read("d") == want),
                  f"{name}: hex reading differs from binascii (exit {rc})")
        elif name.startswith("codec_url_"):
            want = urllib.parse.unquote_to_bytes(text.replace(b"+", b" "))
            escapes = text.split(b"%")[1:]
            clean = all(len(e) >= 2 and all(c in b"0123456789abcdefABCDEF" for c in e[:2]) for e in escapes)
            rc = qb("codec", "DEC", "url", f, path("d"))
            check(rc == (0 if clean else 1) and (not clean or read("d") == want),
                  f"{name}: URL reading differs from urllib (exit {rc})")
        elif name.startswith("codec_uu_"):
            done = subprocess.run(["uudecode", "-o", path("u"), f], capture_output=True).returncode
            try:
                lines = text.split(b"\n")[1:]
                for line in lines:
                    if line in (b"`", b"", b"end"):
                        break
                    binascii.a2b_uu(line)
                strict = True
            except binascii.Error:
                strict = False
            rc = qb("codec", "DEC", "uu", f, path("d"))
            check(rc == (0 if done == 0 and strict else 1), f"{name}: uu reading exits {rc}, uudecode {done}")


single_byte_pages()
multi_byte_pages()
codecs()
unicode_forms()
damaged_codec_text()
for f in failures:
    print("FAIL:", f)
print(f"{len(failures)} failure(s)")
sys.exit(1 if failures else 0)
