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
  where binascii, urllib and uudecode refuse it;
- the code pages without a mapping source are refused with exit 1, naming
  the page, and no output.

Every `conv` and `codec` run is collected first and then done by one
`qbtool batch`, so the whole check starts qbtool once (plus once for the
refusal message).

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
    try:
        with open(path(name), "rb") as f:
            return f.read()
    except FileNotFoundError:
        return b""


class Batch:
    """Collects qbtool runs, each with what to check once it has run; run()
    does them all in one `qbtool batch` and then calls the checks in order."""

    def __init__(self):
        self.jobs = []
        self.count = 0

    def name(self, stem):
        self.count += 1
        return f"{stem}{self.count}"

    def qb(self, args, then):
        self.jobs.append(([str(a) for a in args], then))

    def conv(self, frm, to, data, then):
        """then(exit code, output bytes)."""
        src = write(self.name("in"), data)
        out = self.name("out")
        self.qb(["conv", frm, to, src, path(out)], lambda rc: then(rc, read(out)))

    def run(self):
        jobs, self.jobs = self.jobs, []
        lst = write(self.name("list"), "".join("\t".join(a) + "\n" for a, _ in jobs).encode())
        done = subprocess.run([QBTOOL, "batch", lst], capture_output=True)
        codes = [int(x) for x in done.stdout.split()]
        if done.returncode != 0 or len(codes) != len(jobs):
            failures.append(f"qbtool batch ended with {done.returncode} after {len(codes)} of {len(jobs)} runs: "
                            + done.stderr.decode(errors="replace")[-500:])
            return
        for (_, then), rc in zip(jobs, codes):
            then(rc)


B = Batch()


def iconv(frm, to, data):
    return subprocess.run(["iconv", "-f", frm, "-t", to], input=data, capture_output=True, check=True).stdout


def check(ok, what):
    if not ok:
        failures.append(what)


def single_byte_pages():
    for cp, ref in sorted(refs.SINGLE_BYTE.items()):
        if ref is None:
            continue  # unavailable_pages()
        codec = refs.Codec(ref)
        data = bytes(b for b in range(256) if cp != 10004 or b not in MAC_ARABIC_REWRITTEN)
        expected = "".join(codec.decode(bytes([b])) or "" for b in data)
        # The converter writes U+0000 as nothing in UTF-8; the reference as one NUL.
        B.conv(cp, 65001, data, lambda rc, out, cp=cp, ref=ref, e=expected:
               check(out == e.replace("\0", "").encode("utf-8"), f"cp{cp}: 256 bytes to UTF-8 differ from {ref}"))
        chars = "".join(ch for ch in expected if ch != "\0")
        want = b"".join(codec.encode(ch) or b"" for ch in chars)
        B.conv(65001, cp, chars.encode("utf-8"), lambda rc, out, cp=cp, ref=ref, w=want:
               check(out == w, f"cp{cp}: UTF-8 to the page differs from {ref}"))


def unavailable_pages():
    """Pages without a mapping source are refused both ways, with no output."""
    pages = sorted([cp for cp, ref in refs.SINGLE_BYTE.items() if ref is None] +
                   [cp for cp, ref in refs.MULTI_BYTE.items() if ref is None])
    check(pages == [10001, 10005, 10021, 20838, 20924], f"pages without reference: {pages}")
    for cp in pages:
        for frm, to in ((cp, 1200), (65001, cp)):
            B.conv(frm, to, b"A", lambda rc, out, frm=frm, to=to:
                   check(rc == 1 and out == b"", f"{frm} to {to}: a page without table must be refused"))
    # The refusal names the page (one direct run, for its message).
    src = write("refused.txt", b"A")
    done = subprocess.run([QBTOOL, "conv", "65001", "10001", src, path("refused.out")], capture_output=True)
    check(done.returncode == 1 and b"code page 10001 is not available" in done.stderr
          and not os.path.exists(path("refused.out")),
          f"conv to 10001: exit {done.returncode}, {done.stderr!r}")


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
            B.conv(65001, cp, text, lambda rc, out, cp=cp, name=name, key=key, ref=ref:
                   check(rc == 0 and out == ref, f"cp{cp}: UTF-8 to {name} differs from iconv ({key})"))
            B.conv(cp, 65001, ref, lambda rc, back, cp=cp, name=name, key=key, text=text:
                   check(rc == 0 and back == text, f"cp{cp}: {name} to UTF-8 differs from iconv ({key})"))
    # UTF-7: the encoder closes every base64 run with '-', which iconv writes
    # only where needed; each side must read the other's text.
    text = TEXTS["utf7"].encode("utf-8")
    B.conv(65001, 65000, text, lambda rc, ours:
           check(rc == 0 and iconv("UTF-7", "UTF-8", ours) == text, "UTF-7: iconv does not read our UTF-7 back"))
    B.conv(65000, 65001, iconv("UTF-8", "UTF-7", text), lambda rc, back:
           check(rc == 0 and back == text, "UTF-7: our reading of iconv's UTF-7 differs"))


def codecs():
    rnd = random.Random(4648)
    for size in (0, 1, 2, 3, 56, 57, 58, 1000, 65537):
        data = bytes(rnd.getrandbits(8) for _ in range(size))
        src = write(B.name("r") + ".bin", data)
        outside = {
            "base64": subprocess.run(["base64", "-w0", src], capture_output=True).stdout,
            "base32": subprocess.run(["basenc", "--base32", "-w0", src], capture_output=True).stdout,
            "hex": subprocess.run(["basenc", "--base16", "-w0", src], capture_output=True).stdout,
        }
        for name, want in outside.items():
            e, d = B.name("e"), B.name("d")
            B.qb(["codec", "ENC", name, src, path(e)], lambda rc, name=name, want=want, size=size, e=e:
                 check(rc == 0 and read(e) == want,
                       f"{name}: encoding of {size} random bytes differs from the outside tool"))
            t = write(B.name("t"), want)
            B.qb(["codec", "DEC", name, t, path(d)], lambda rc, name=name, data=data, size=size, d=d:
                 check(rc == 0 and read(d) == data, f"{name}: decoding the outside tool's text of {size} bytes differs"))
        if size:
            # uuencode names the file in its header; ours must carry the same name.
            usrc = os.path.join(TMP, B.name("u"), "r.bin")
            os.makedirs(os.path.dirname(usrc))
            with open(usrc, "wb") as f:
                f.write(data)
            uu = subprocess.run(["uuencode", usrc, "r.bin"], capture_output=True).stdout
            e, u, d = B.name("e"), B.name("u"), B.name("d")

            def uu_encoded(rc, e=e, u=u, uu=uu, data=data, size=size):
                check(rc == 0 and read(e).replace(b"\r\n", b"\n") == uu, f"uu: encoding of {size} bytes differs from uuencode")
                done = subprocess.run(["uudecode", "-o", path(u), path(e)], capture_output=True).returncode
                check(done == 0 and read(u) == data, f"uu: uudecode does not read our text of {size} bytes")
            B.qb(["codec", "ENC", "uu", usrc, path(e)], uu_encoded)
            t = write(B.name("t"), uu)
            B.qb(["codec", "DEC", "uu", t, path(d)], lambda rc, d=d, data=data, size=size:
                 check(rc == 0 and read(d) == data, f"uu: decoding uuencode's text of {size} bytes differs"))
        for name in ("quoted-printable", "url"):
            e, d = B.name("e"), B.name("d")
            B.qb(["codec", "ENC", name, src, path(e)], lambda rc, name=name:
                 check(rc == 0, f"{name}: encoding failed"))
            # Decoding runs after encoding in the same batch, in list order.
            B.qb(["codec", "DEC", name, path(e), path(d)], lambda rc, name=name, d=d, data=data, size=size:
                 check(rc == 0 and read(d) == data, f"{name}: {size} random bytes do not round-trip"))
        if size:
            q = B.name("q")
            B.qb(["codec", "ENC", "quoted-printable", src, path(q)], lambda rc, q=q, data=data, size=size:
                 check(quopri.decodestring(read(q)) == data, f"quoted-printable: quopri reads {size} bytes differently"))


def unicode_forms():
    """UTF-8 and UTF-16 against Python's codecs: supplementary characters pass
    whole; what is no character is dropped (as errors="ignore" drops it) and
    makes `conv` exit 1."""
    B.conv(65001, 1200, b"\xf0\x9f\x98\x80", lambda rc, out:
           check(rc == 0 and out == b"\x3d\xd8\x00\xde", "UTF-8 F0 9F 98 80 must give the pair 3D D8 00 DE"))
    B.conv(1200, 65001, b"\x3d\xd8\x00\xde", lambda rc, out:
           check(rc == 0 and out == b"\xf0\x9f\x98\x80", "the pair 3D D8 00 DE must give UTF-8 F0 9F 98 80"))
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
        want = data.decode("utf-8", "ignore").encode("utf-16-le")
        B.conv(65001, 1200, data, lambda rc, out, data=data, want=want, clean=clean:
               check(out == want and rc == (0 if clean else 1), f"UTF-8 {data.hex()} to UTF-16: {out.hex()}, exit {rc}"))
        want = data.decode("utf-8", "ignore").encode("utf-8")
        B.conv(65001, 65001, data, lambda rc, out, data=data, want=want, clean=clean:
               check(out == want and rc == (0 if clean else 1),
                     f"UTF-8 {data.hex()} copied as UTF-8: {out.hex()}, exit {rc}"))
        data = b"".join(rnd.choice(units) for _ in range(rnd.randint(0, 10)))
        try:
            data.decode("utf-16-le")
            clean = True
        except UnicodeDecodeError:
            clean = False
        # Zero units are left out of UTF-8 without a report.
        want = data.decode("utf-16-le", "ignore").replace("\0", "").encode("utf-8")
        B.conv(1200, 65001, data, lambda rc, out, data=data, want=want, clean=clean:
               check(out == want and rc == (0 if clean else 1), f"UTF-16 {data.hex()} to UTF-8: {out.hex()}, exit {rc}"))
    for name, frm in (("utf8_encoded_surrogate.txt", 65001), ("utf8_above_10ffff.txt", 65001),
                      ("utf16le_lone_high_surrogate.bin", 1200), ("utf32le_surrogate.bin", 65005)):
        B.qb(["conv", frm, 65001, os.path.join(ROOT, "tests", "data", name), path(B.name("out"))],
             lambda rc, name=name: check(rc == 1, f"{name}: conv must exit 1 when it drops what is no character"))


def damaged_codec_text():
    """`codec DEC` exits 1 for hex, URL and uu text that is damaged, judged by
    binascii, urllib and uudecode, and reads sound text as they do."""
    import binascii
    import glob
    import urllib.parse
    for f in sorted(glob.glob(os.path.join(ROOT, "tests", "data", "codec_*"))):
        text = open(f, "rb").read()
        name = os.path.basename(f)
        d = B.name("d")
        if name.startswith("codec_hex_"):
            try:
                want = binascii.a2b_hex(text.strip())
            except binascii.Error:
                want = None
            B.qb(["codec", "DEC", "hex", f, path(d)], lambda rc, want=want, name=name, d=d:
                 check(rc == (1 if want is None else 0) and (want is None or read(d) == want),
                       f"{name}: hex reading differs from binascii (exit {rc})"))
        elif name.startswith("codec_url_"):
            want = urllib.parse.unquote_to_bytes(text.replace(b"+", b" "))
            escapes = text.split(b"%")[1:]
            clean = all(len(e) >= 2 and all(c in b"0123456789abcdefABCDEF" for c in e[:2]) for e in escapes)
            B.qb(["codec", "DEC", "url", f, path(d)], lambda rc, want=want, clean=clean, name=name, d=d:
                 check(rc == (0 if clean else 1) and (not clean or read(d) == want),
                       f"{name}: URL reading differs from urllib (exit {rc})"))
        elif name.startswith("codec_uu_"):
            done = subprocess.run(["uudecode", "-o", path(B.name("u")), f], capture_output=True).returncode
            try:
                lines = text.split(b"\n")[1:]
                for line in lines:
                    if line in (b"`", b"", b"end"):
                        break
                    binascii.a2b_uu(line)
                strict = True
            except binascii.Error:
                strict = False
            B.qb(["codec", "DEC", "uu", f, path(d)], lambda rc, done=done, strict=strict, name=name:
                 check(rc == (0 if done == 0 and strict else 1), f"{name}: uu reading exits {rc}, uudecode {done}"))


single_byte_pages()
unavailable_pages()
multi_byte_pages()
codecs()
unicode_forms()
damaged_codec_text()
B.run()
for f in failures:
    print("FAIL:", f)
print(f"{len(failures)} failure(s)")
sys.exit(1 if failures else 0)
