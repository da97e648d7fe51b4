#!/usr/bin/python3
"""Mutants of small sound pictures, and the outside readers' verdicts on them.

    picture_judges.py FORMAT OPERATOR SEED DIR [VERDICTS]

writes one sound picture of FORMAT (made here by cjpeg, PIL or ImageMagick)
and the mutants OPERATOR makes of it into DIR, then judges every file with
the two outside readers that read the format (djpeg by its file route and PIL
for a JPEG, PIL and `identify -regard-warnings` for every other format). A
verdict depends on the file's bytes and name and on the readers alone: with
VERDICTS, a folder, the verdicts are kept there by the file's content and
taken from there when the same file comes again (the sanitizer's run of the
same rows, a run after a change elsewhere). It prints one line for the sound
picture,

    seed WIDTH HEIGHT

then one tab-separated line a file:

    PATH  PIL  OTHER  WHAT

PIL and OTHER are 1 where that reader read the whole file (every frame or
page) without a warning, 0 where it refused it or only warned. WHAT tells the
mutation in a few words. Everything is made from SEED alone: the same
arguments give the same files.
"""
import hashlib
import io
import json
import os
import random
import re
import resource
import struct
import subprocess
import sys
import warnings
import zlib

from PIL import Image, ImageSequence

# Our reader's pixel bound; PIL's own guard against decompression bombs is a
# policy of its own, not a verdict on the file.
Image.MAX_IMAGE_PIXELS = 200_000_000

MiB = 1 << 20


# ---------------------------------------------------------------- sound pictures

def detail(w, h, seed=0):
    """RGB pixels with detail everywhere, so that every coder has work."""
    px = bytes(v for y in range(h) for x in range(w)
               for v in ((((x * 7 + y * 13 + seed) * (x ^ y)) & 255), (x * 3 + y + seed) & 255, (y * 5 ^ x) & 255))
    return Image.frombytes('RGB', (w, h), px)


def cjpeg(w, h, *options):
    ppm = io.BytesIO()
    detail(w, h).save(ppm, 'PPM')
    return subprocess.run(['cjpeg', *options], input=ppm.getvalue(), stdout=subprocess.PIPE, check=True).stdout


def pil(im, fmt, **options):
    out = io.BytesIO()
    im.save(out, fmt, **options)
    return out.getvalue()


def le(v, n):
    return v.to_bytes(n, 'little')


def run_length_bmp(w, h, bits):
    """A run-length BMP (PIL writes none): each row a few pixels given one by
    one, then runs to its end, an end-of-line code; the end code last."""
    data = bytearray()
    for y in range(h):
        if bits == 8:
            data += bytes((0, 3, y & 255, 255 - y & 255, y * 7 & 255, 0))
        else:
            data += bytes((0, 3, (y & 15) << 4 | (~y & 15), (y * 7 & 15) << 4))
        x = 3
        while x < w:
            n = min(255, w - x)
            data += bytes((n, (x + y * 3) & 255))
            x += n
        data += b'\0\0'
    data += b'\0\1'
    colours = 1 << bits
    palette = b''.join(bytes((i * 255 // (colours - 1),) * 3) + b'\0' for i in range(colours))
    offset = 14 + 40 + len(palette)
    return (b'BM' + le(offset + len(data), 4) + le(0, 4) + le(offset, 4) + le(40, 4) + le(w, 4) + le(h, 4) +
            le(1, 2) + le(bits, 2) + le(1 if bits == 8 else 2, 4) + le(len(data), 4) + le(2835, 4) + le(2835, 4) +
            le(colours, 4) + le(0, 4) + palette + bytes(data))


def make_seed(fmt):
    """The sound picture of a format: its bytes, width, height and extension."""
    if fmt == 'jpeg-base':
        return cjpeg(160, 120, '-quality', '90'), 160, 120, 'jpg'
    if fmt == 'jpeg-prog':
        return cjpeg(160, 120, '-progressive', '-sample', '1x1'), 160, 120, 'jpg'
    if fmt == 'jpeg-prog420':
        return cjpeg(160, 120, '-progressive'), 160, 120, 'jpg'
    if fmt == 'jpeg-arith':
        return cjpeg(160, 120, '-arithmetic'), 160, 120, 'jpg'
    if fmt == 'jpeg-restart':
        # Every code at its best table and a restart after every row of blocks:
        # the file djpeg's file route passes some bad codes of unseen.
        return cjpeg(160, 120, '-quality', '100', '-optimize', '-restart', '1'), 160, 120, 'jpg'
    if fmt == 'jpeg-cmyk':
        return pil(detail(160, 120).convert('CMYK'), 'JPEG', quality=90), 160, 120, 'jpg'
    w, h = 96, 72
    a = detail(w, h)
    if fmt == 'png':
        from PIL import PngImagePlugin
        info = PngImagePlugin.PngInfo()
        info.add_text('Comment', 'a sound picture')
        return pil(a, 'PNG', pnginfo=info), w, h, 'png'
    if fmt == 'png-apng':
        frames = [detail(w, h, 40 * k) for k in range(1, 3)]
        return pil(a, 'PNG', save_all=True, append_images=frames, duration=100), w, h, 'png'
    if fmt == 'gif':
        b = detail(w, h, 91)
        return pil(a.quantize(64), 'GIF', save_all=True, append_images=[b.quantize(64)], duration=100,
                   comment=b'a sound picture'), w, h, 'gif'
    if fmt == 'bmp':
        return pil(a, 'BMP'), w, h, 'bmp'
    if fmt == 'bmp-rle8':
        return run_length_bmp(w, h, 8), w, h, 'bmp'
    if fmt == 'bmp-rle4':
        return run_length_bmp(w, h, 4), w, h, 'bmp'
    if fmt == 'tiff':
        return pil(a, 'TIFF', compression='tiff_adobe_deflate'), w, h, 'tif'
    if fmt == 'tiff-pages':
        pages = [detail(w, h, 40 * k) for k in range(1, 3)]
        return pil(a, 'TIFF', save_all=True, append_images=pages), w, h, 'tif'
    if fmt == 'tiff-tiled':
        # PIL writes no tiles; ImageMagick does.
        return subprocess.run(['convert', 'ppm:-', '-define', 'tiff:tile-geometry=32x32', '-compress', 'zip', 'tif:-'],
                              input=pil(a, 'PPM'), stdout=subprocess.PIPE, check=True).stdout, w, h, 'tif'
    if fmt == 'tiff-jpeg':
        return pil(a, 'TIFF', compression='jpeg'), w, h, 'tif'
    if fmt == 'webp':
        return pil(a, 'WEBP', quality=80), w, h, 'webp'
    if fmt == 'webp-anim':
        # Lossless frames with transparency: the animation, the lossless
        # coding and the alpha channel in one picture.
        frames = [detail(w, h, 40 * k).convert('RGBA') for k in range(3)]
        for k, f in enumerate(frames):
            f.putalpha(Image.linear_gradient('L').resize((w, h)).point(lambda v, k=k: (v + 80 * k) & 255))
        return pil(frames[0], 'WEBP', save_all=True, append_images=frames[1:], lossless=True, duration=100), w, h, 'webp'
    if fmt == 'tga':
        return pil(a, 'TGA'), w, h, 'tga'
    if fmt == 'ppm':
        return pil(a, 'PPM'), w, h, 'ppm'
    if fmt == 'ico':
        return pil(detail(64, 64), 'ICO', sizes=[(64, 64)]), 64, 64, 'ico'
    raise SystemExit('unknown format ' + fmt)


# ---------------------------------------------------------------- structure
# Units are (start, end) pieces a repetition may copy; fields are
# (offset, bytes, byte order, crc chunk) of every stated size, offset and
# count, crc chunk being the (start, end) of a PNG chunk whose CRC is made
# right again after the field changed.

def be(d, i, n):
    return int.from_bytes(d[i:i + n], 'big')


def jpeg_structure(d):
    units, fields = [], []
    i = 2
    while i + 4 <= len(d) and d[i] == 0xFF:
        m = d[i + 1]
        if m == 0xD9:
            units.append((i, i + 2))
            break
        length = be(d, i + 2, 2)
        end = i + 2 + length
        fields.append((i + 2, 2, 'big', None))
        if m in (0xC0, 0xC1, 0xC2, 0xC3, 0xC5, 0xC6, 0xC7, 0xC9, 0xCA, 0xCB, 0xCD, 0xCE, 0xCF):
            fields += [(i + 5, 2, 'big', None), (i + 7, 2, 'big', None), (i + 9, 1, 'big', None)]
        elif m == 0xC4:
            fields += [(i + 5 + k, 1, 'big', None) for k in range(16)]
        elif m == 0xDD:
            fields.append((i + 4, 2, 'big', None))
        elif m == 0xDA:
            ns = d[i + 4]
            fields += [(i + 4, 1, 'big', None), (i + 6 + 2 * ns, 1, 'big', None)]
            # The entropy-coded data runs to the next marker that is neither
            # a stuffed zero nor a restart.
            while end + 1 < len(d) and not (d[end] == 0xFF and d[end + 1] not in (0,) + tuple(range(0xD0, 0xD8))
                                            and d[end + 1] != 0xFF):
                end += 1
        units.append((i, end))
        i = end
    return units, fields


def png_structure(d):
    units, fields = [], []
    i = 8
    while i + 12 <= len(d):
        length = be(d, i, 4)
        kind = d[i + 4:i + 8]
        chunk = (i, i + 12 + length)
        fields.append((i, 4, 'big', None))
        if kind == b'IHDR':
            fields += [(i + 8, 4, 'big', chunk), (i + 12, 4, 'big', chunk), (i + 16, 1, 'big', chunk)]
        units.append(chunk)
        i += 12 + length
    return units, fields


def gif_structure(d):
    units, fields = [], []

    def table(flags):
        return 3 << ((flags & 7) + 1) if flags & 0x80 else 0

    def blocks(at, count):
        """The sub-blocks from `at`: the first `count` length bytes as fields;
        the offset after the terminator."""
        k = 0
        while at < len(d) and d[at]:
            if k < count:
                fields.append((at, 1, 'little', None))
            k += 1
            at += 1 + d[at]
        return at + 1

    fields += [(6, 2, 'little', None), (8, 2, 'little', None), (10, 1, 'little', None)]
    at = 13 + table(d[10])
    units.append((0, at))
    while at < len(d) and d[at] != 0x3B:
        start = at
        if d[at] == 0x21:
            at = blocks(at + 2, 2)
        elif d[at] == 0x2C:
            fields += [(at + k, 2, 'little', None) for k in (1, 3, 5, 7)] + [(at + 9, 1, 'little', None)]
            at += 10 + table(d[at + 9])
            fields.append((at, 1, 'little', None))
            at = blocks(at + 1, 3)
        else:
            break
        units.append((start, at))
    units.append((at, min(at + 1, len(d))))
    return units, fields


def bmp_structure(d):
    fields = [(o, n, 'little', None) for o, n in
              ((2, 4), (10, 4), (14, 4), (18, 4), (22, 4), (26, 2), (28, 2), (34, 4), (46, 4), (50, 4))]
    offset = int.from_bytes(d[10:14], 'little')
    units = [(0, 14), (14, 54), (54, offset), (offset, len(d))]
    if d[30] in (1, 2):  # run-length data: each row's runs a unit too
        at, row = offset, offset
        while at + 1 < len(d) and len(units) < 8:
            first, second = d[at], d[at + 1]
            at += 2
            if first == 0 and second == 0:
                units.append((row, at))
                row = at
            elif first == 0 and second == 1:
                break
            elif first == 0 and second == 2:
                at += 2
            elif first == 0:
                pixels = second if d[28] == 8 else (second + 1) // 2
                at += pixels + (pixels & 1)
    return units, fields


def tiff_structure(d):
    order = 'little' if d[:2] == b'II' else 'big'
    fields, ifds = [(4, 4, order, None)], []
    at = int.from_bytes(d[4:8], order)
    while 8 <= at < len(d) and at not in ifds and len(ifds) < 64:
        ifds.append(at)
        count = int.from_bytes(d[at:at + 2], order)
        fields.append((at, 2, order, None))
        for k in range(count):
            entry = at + 2 + 12 * k
            fields += [(entry + 4, 4, order, None), (entry + 8, 4, order, None)]
        fields.append((at + 2 + 12 * count, 4, order, None))
        at = int.from_bytes(d[at + 2 + 12 * count:at + 6 + 12 * count], order)
    return [], fields, ifds, order


def webp_structure(d):
    units, fields = [], [(4, 4, 'little', None)]
    i = 12
    while i + 8 <= len(d):
        size = int.from_bytes(d[i + 4:i + 8], 'little')
        fields.append((i + 4, 4, 'little', None))
        if d[i:i + 4] == b'VP8 ':
            fields += [(i + 8 + 6, 2, 'little', None), (i + 8 + 8, 2, 'little', None)]
        end = i + 8 + size + (size & 1)
        units.append((i, end))
        i = end
    return units, fields


def tga_structure(d):
    fields = [(o, n, 'little', None) for o, n in ((0, 1), (5, 2), (7, 1), (8, 2), (10, 2), (12, 2), (14, 2), (16, 1))]
    start = 18 + d[0] + int.from_bytes(d[5:7], 'little') * ((d[7] + 7) // 8)
    end = len(d)
    if d.endswith(b'TRUEVISION-XFILE.\0'):
        end -= 26
        fields += [(end, 4, 'little', None), (end + 4, 4, 'little', None)]
    return [(0, start), (start, end), (end, len(d))], fields


def ppm_structure(d):
    """The header's numbers are text: no field a raise changes in place
    (op_raise writes them anew)."""
    at = 0
    for _ in range(4):
        at = re.compile(rb'\s*\S+').match(d, at).end()
    return [(0, at + 1), (at + 1, len(d))], []


def ico_structure(d):
    fields = [(4, 2, 'little', None)]
    units = [(0, 6)]
    for k in range(int.from_bytes(d[4:6], 'little')):
        e = 6 + 16 * k
        fields += [(e, 1, 'little', None), (e + 1, 1, 'little', None), (e + 8, 4, 'little', None),
                   (e + 12, 4, 'little', None)]
        at, size = int.from_bytes(d[e + 12:e + 16], 'little'), int.from_bytes(d[e + 8:e + 12], 'little')
        units += [(e, e + 16), (at, at + size)]
    return units, fields


def structure(fmt, d):
    if fmt.startswith('jpeg'):
        return jpeg_structure(d)
    if fmt.startswith('png'):
        return png_structure(d)
    if fmt == 'gif':
        return gif_structure(d)
    if fmt.startswith('bmp'):
        return bmp_structure(d)
    if fmt.startswith('tiff'):
        return tiff_structure(d)[:2]
    if fmt.startswith('webp'):
        return webp_structure(d)
    if fmt == 'ppm':
        return ppm_structure(d)
    if fmt == 'ico':
        return ico_structure(d)
    return tga_structure(d)


# ---------------------------------------------------------------- operators
# Each yields (bytes or (bytes, sparse length), what) for the seed `d`.

def positions(rnd, d, n):
    """Where a change lands: half in the first KiB (the headers), half anywhere."""
    head = min(len(d), 1024)
    return [rnd.randrange(head) if k % 2 == 0 else rnd.randrange(len(d)) for k in range(n)]


def op_byte(fmt, d, rnd):
    for at in positions(rnd, d, 48):
        m = bytearray(d)
        m[at] ^= rnd.randrange(1, 256)
        yield bytes(m), 'byte %d changed to %02x' % (at, m[at])


def op_insert(fmt, d, rnd):
    for at in positions(rnd, d, 32):
        n = rnd.randrange(1, 17)
        yield d[:at] + rnd.randbytes(n) + d[at:], '%d bytes put in at %d' % (n, at)


def op_remove(fmt, d, rnd):
    for at in positions(rnd, d, 32):
        n = rnd.randrange(1, 17)
        yield d[:at] + d[at + n:], '%d bytes taken out at %d' % (n, at)


def op_cut(fmt, d, rnd):
    for at in sorted(set([rnd.randrange(1, len(d)) for _ in range(24)] + [len(d) - k for k in (1, 2, 3, 16, 64)])):
        yield d[:at], 'cut at %d of %d' % (at, len(d))


def op_zeros(fmt, d, rnd):
    for n in (1, 2, 7, 100, 1000, 4096, 65536, MiB, 300 * MiB):
        yield Sparse(len(d) + n, (0, d)), '%d zero bytes appended' % n


def op_garbage(fmt, d, rnd):
    for n in (1, 3, 16, 255, 4096, 65536, MiB, 24 * MiB):
        yield d + rnd.randbytes(n), '%d bytes of garbage appended' % n


def riff_sized(fmt, m):
    """A WebP's RIFF size made to fit what the repetition made of it."""
    if fmt.startswith('webp'):
        m = bytearray(m)
        m[4:8] = le(len(m) - 8, 4)
    return bytes(m)


def big_unit(fmt, d):
    """A piece of 32 KiB the format carries besides its pixels (a comment, a
    private chunk), and where it goes; None for formats without one."""
    n = 32 * 1024
    if fmt.startswith('jpeg'):
        return 2, b'\xFF\xFE' + (n + 2).to_bytes(2, 'big') + bytes(n)
    if fmt.startswith('png'):
        body = b'tEXt' + b'Comment\0' + b'x' * n
        return png_structure(d)[0][-1][0], be_len(len(body) - 4) + body + zlib.crc32(body).to_bytes(4, 'big')
    if fmt == 'gif':
        return gif_structure(d)[0][0][1], b'\x21\xFE' + (b'\xFF' + b'c' * 255) * (n // 255) + b'\0'
    if fmt.startswith('webp'):
        return len(d), b'XTRA' + le(n, 4) + bytes(n)
    return None


def be_len(n):
    return n.to_bytes(4, 'big')


def op_repeat(fmt, d, rnd):
    if fmt.startswith('tiff'):
        yield from tiff_repeat(d)
        return
    units = structure(fmt, d)[0]
    for start, end in units[:12]:
        piece = d[start:end]
        if not piece:
            continue
        for times in (2, 1000, 4000):
            times = max(2, min(times, MiB // len(piece)))
            yield riff_sized(fmt, d[:end] + piece * (times - 1) + d[end:]), \
                'piece %d..%d repeated %d times' % (start, end, times)
    big = big_unit(fmt, d)
    if big:
        at, piece = big
        yield riff_sized(fmt, d[:at] + piece * 1000 + d[at:]), '%d-byte comment put in 1000 times' % len(piece)
    else:
        body = d[units[-1][0]:] if fmt.startswith('bmp') or fmt in ('tga', 'ppm') else d
        yield d + body * max(2, 32 * MiB // len(body)), 'the picture\'s data repeated to 32 MiB after it'


def op_drop(fmt, d, rnd):
    """Each piece of the file's structure taken out whole: a marker segment
    or a scan with its data, a chunk, a block, a TIFF directory's entry; a
    progressive JPEG without its last refining scans is whole and drawn
    otherwise. The piece that opens the file stays: without it the file is
    another format's (a BMP without its file header is a DIB)."""
    if fmt.startswith('tiff'):
        yield from tiff_drop(d)
        return
    units = structure(fmt, d)[0]
    for start, end in units[:64]:
        if end > start > 0:
            yield riff_sized(fmt, d[:start] + d[end:]), 'piece %d..%d taken out' % (start, end)


def tiff_drop(d):
    """Each entry of the first directory taken out: the later entries and the
    link to the next directory move up, the directory's room stays (zeros),
    so no offset in the file changes."""
    _, _, ifds, order = tiff_structure(d)
    at = ifds[0]
    count = int.from_bytes(d[at:at + 2], order)
    for k in range(count):
        m = bytearray(d)
        entries = at + 2
        rest = m[entries + 12 * (k + 1):entries + 12 * count + 4]
        m[entries + 12 * k:entries + 12 * k + len(rest)] = rest
        m[entries + 12 * (count - 1) + 4:entries + 12 * count + 4] = bytes(12)
        m[at:at + 2] = (count - 1).to_bytes(2, order)
        tag = int.from_bytes(d[entries + 12 * k:entries + 12 * k + 2], order)
        yield bytes(m), 'entry %d (tag %d) of the first directory taken out' % (k, tag)


def tiff_repeat(d):
    """The first page's directory chained on thousands of times: pages that
    share the first page's strips."""
    _, _, ifds, order = tiff_structure(d)
    first = ifds[0]
    count = int.from_bytes(d[first:first + 2], order)
    size = 2 + 12 * count + 4
    for times in (2, 100, 1000):
        m = bytearray(d)
        if len(m) & 1:
            m += b'\0'
        last = ifds[-1]
        last_count = int.from_bytes(d[last:last + 2], order)
        link = last + 2 + 12 * last_count
        for k in range(times):
            at = len(m)
            m[link:link + 4] = at.to_bytes(4, order)
            m += d[first:first + size]
            link = at + 2 + 12 * count
            m[link:link + 4] = bytes(4)
        yield bytes(m), 'first page chained on %d times' % times


def op_raise(fmt, d, rnd):
    fields = structure(fmt, d)[1]
    mutants = []
    if fmt == 'ppm':
        numbers = list(re.compile(rb'\d+').finditer(d, 0, ppm_structure(d)[0][0][1]))
        for number in numbers:
            v = int(number.group())
            for raised in (v + 1, 2 * v + 1, 65535, 2 ** 31 - 1, 2 ** 32 + v):
                yield (d[:number.start()] + b'%d' % raised + d[number.end():],
                       'number at %d raised from %d to %d' % (number.start(), v, raised))
    for at, n, order, chunk in fields:
        if at + n > len(d):
            continue
        v = int.from_bytes(d[at:at + n], order)
        top = (1 << (8 * n)) - 1
        for raised in sorted({v + 1, 2 * v + 1, top >> 1, top} - {v}):
            if raised > top:
                continue
            m = bytearray(d)
            m[at:at + n] = raised.to_bytes(n, order)
            if chunk:
                s, e = chunk
                m[e - 4:e] = (zlib.crc32(bytes(m[s + 4:e - 4])) & 0xFFFFFFFF).to_bytes(4, 'big')
            mutants.append((bytes(m), '%d-byte field at %d raised from %d to %d' % (n, at, v, raised)))
    rnd.shuffle(mutants)
    yield from mutants[:120]


class Sparse:
    """A file of `length` bytes holding `pieces` ((offset, bytes)) and zeros
    elsewhere, written sparse: a claim of a GiB the file backs costs the disc
    and the writing nothing."""

    def __init__(self, length, *pieces):
        self.length, self.pieces = length, pieces


GiB = 1 << 30


def png_chunk(kind, body):
    return be_len(len(body)) + kind + body + (zlib.crc32(kind + body) & 0xFFFFFFFF).to_bytes(4, 'big')


def png_big_chunk(d, at, kind, n):
    """The PNG `d` with a chunk of `n` zeros put in at `at`, its CRC right."""
    crc = zlib.crc32(kind)
    zeros = bytes(MiB)
    for _ in range(n // MiB):
        crc = zlib.crc32(zeros, crc)
    crc = zlib.crc32(bytes(n % MiB), crc) & 0xFFFFFFFF
    return Sparse(len(d) + 12 + n, (0, d[:at] + be_len(n) + kind), (at + 8 + n, crc.to_bytes(4, 'big') + d[at:]))


def jpeg_many_scans(w, h, scans=True):
    """A grey w x h picture in a valid progression of 2,647 scans, as many as
    the format's rules allow (cjpeg writes at most 100): the DC values in one,
    then every AC value of every component alone, its bits one scan each from
    the 13th down. Every AC value is zero, so each AC scan is one run of
    empty blocks: a few bytes that make the decoder visit every block.
    Without `scans`, the DC scan alone: a large flat picture of a few bytes."""
    def segment(marker, body):
        return bytes((0xFF, marker)) + (len(body) + 2).to_bytes(2, 'big') + body

    blocks = ((w + 7) // 8) * ((h + 7) // 8)
    out = b'\xFF\xD8' + segment(0xDB, b'\0' + bytes([1] * 64))
    out += segment(0xC2, b'\x08' + h.to_bytes(2, 'big') + w.to_bytes(2, 'big') + b'\x03' +
                   b''.join(bytes((c, 0x11, 0)) for c in (1, 2, 3)))
    # One code each: the DC difference 0, and a run of `blocks` empty blocks.
    run = min(blocks.bit_length() - 1, 14)
    assert blocks < 1 << 15 or not scans, 'one run of empty blocks a scan'
    out += segment(0xC4, b'\x00' + bytes([1] + [0] * 15) + b'\x00')
    out += segment(0xC4, b'\x10' + bytes([1] + [0] * 15) + bytes((run << 4,)))

    def data(bits):
        bits += '1' * (-len(bits) % 8)
        raw = bytes(int(bits[k:k + 8], 2) for k in range(0, len(bits), 8))
        return raw.replace(b'\xFF', b'\xFF\x00')

    out += segment(0xDA, b'\x03' + b''.join(bytes((c, 0)) for c in (1, 2, 3)) + bytes((0, 0, 0))) + \
        data('0' * 3 * blocks)
    empty = data('0' + format(blocks - (1 << run), '0%db' % run) if run else '0')
    for c in (1, 2, 3) if scans else ():
        for k in range(1, 64):
            for ah, al in [(0, 13)] + [(b + 1, b) for b in range(12, -1, -1)]:
                out += segment(0xDA, bytes((1, c, 0, k, k, ah << 4 | al))) + empty
    return out + b'\xFF\xD9'


def jpeg_appended(d, size, inner):
    """The JPEG `d` with a Multi-Picture index naming a second picture of
    `size` bytes after it (a camera's preview, as phones write them), the
    file grown to hold it: the picture begins with `inner` and ends with an
    end marker, zeros between."""
    at = 2 + (be(d, 4, 2) + 2 if d[3] == 0xE0 else 0)  # after the JFIF segment
    entries = 8 + 2 + 3 * 12 + 4
    index_len = 2 + 4 + entries + 32
    first = len(d) + 2 + index_len
    mp = at + 4 + 4  # the index's offsets count from its TIFF header

    def entry(tag, kind, count, value):
        return le(tag, 2) + le(kind, 2) + le(count, 4) + value

    tiff = (b'II*\0' + le(8, 4) + le(3, 2) + entry(0xB000, 7, 4, b'0100') + entry(0xB001, 4, 1, le(2, 4)) +
            entry(0xB002, 7, 32, le(entries, 4)) + le(0, 4) +
            le(0x20030000, 4) + le(first, 4) + le(0, 4) + le(0, 4) +
            le(0x00010001, 4) + le(size, 4) + le(first - mp, 4) + le(0, 4))
    app2 = b'\xFF\xE2' + index_len.to_bytes(2, 'big') + b'MPF\0' + tiff
    head = d[:at] + app2 + d[at:]
    assert len(head) == first
    return Sparse(first + size, (0, head + inner), (first + size - 2, b'\xFF\xD9'))


def tiff_entries(d, at, order):
    """The entries of the directory at `at`: (tag, type, count, value field offset)."""
    count = int.from_bytes(d[at:at + 2], order)
    return [(int.from_bytes(d[e:e + 2], order), int.from_bytes(d[e + 2:e + 4], order),
             int.from_bytes(d[e + 4:e + 8], order), e + 8) for e in range(at + 2, at + 2 + 12 * count, 12)]


def tiff_values(d, entry, order):
    """A SHORT or LONG entry's values, and where each lies."""
    tag, kind, count, field = entry
    n = 2 if kind == 3 else 4
    where = field if count * n <= 4 else int.from_bytes(d[field:field + 4], order)
    return [(int.from_bytes(d[where + n * k:where + n * k + n], order), where + n * k, n) for k in range(count)]


def tiff_with_entry(d, order, tag, kind, count, value_at):
    """The TIFF `d` with its first directory copied to the end, an entry put
    in at its place among the tags and the header pointing at the copy; the
    value's offset is `value_at(where the copy ends)`."""
    first = int.from_bytes(d[4:8], order)
    entries = tiff_entries(d, first, order)
    link = d[first + 2 + 12 * len(entries):first + 6 + 12 * len(entries)]
    at = len(d) + (len(d) & 1)
    end = at + 2 + 12 * (len(entries) + 1) + 4
    raw = [(t, d[f - 8:f + 4]) for t, _, _, f in entries]
    raw.append((tag, le(0, 2) + le(0, 2) + le(0, 4) + le(0, 4)))
    raw.sort(key=lambda e: e[0])
    new = tag.to_bytes(2, order) + kind.to_bytes(2, order) + count.to_bytes(4, order) + \
        value_at(end).to_bytes(4, order)
    ifd = len(raw).to_bytes(2, order) + b''.join(new if t == tag else e for t, e in raw) + link
    m = bytearray(d + b'\0' * (at - len(d)) + ifd)
    m[4:8] = at.to_bytes(4, order)
    return bytes(m), end


def tiff_claims(d):
    _, _, ifds, order = tiff_structure(d)
    entries = tiff_entries(d, ifds[0], order)
    # The first page's pixel data moved 1 GiB into the file.
    offsets = [e for e in entries if e[0] in (273, 324)]
    counts = [e for e in entries if e[0] in (279, 325)]
    if offsets and counts:
        m = bytearray(d)
        pieces = []
        for (value, where, n), (size, _, _) in zip(tiff_values(d, offsets[0], order), tiff_values(d, counts[0], order)):
            m[where:where + n] = (value + GiB).to_bytes(n, order)
            pieces.append((value + GiB, d[value:value + size]))
        yield Sparse(GiB + len(d), (0, bytes(m)), *pieces), 'the first page\'s pixel data moved 1 GiB into the file'
    # A private tag and an XMP packet of many MiB; a list of 5,000 further
    # directories (SubIFDs), each its own copy of the first page's, with 300
    # MiB of zeros after them.
    for tag, kind, n, what in ((65000, 7, 24 * MiB, 'a private tag'), (700, 1, 32 * MiB, 'an XMP packet')):
        m, end = tiff_with_entry(d, order, tag, kind, n, lambda end: end)
        yield Sparse(end + n, (0, m)), '%s of %d MiB' % (what, n // MiB)
    first = ifds[0]
    size = 2 + 12 * len(entries) + 4
    copy = bytearray(d[first:first + size])
    copy[size - 4:] = bytes(4)
    m, end = tiff_with_entry(d, order, 330, 4, 5000, lambda end: end)
    listed = b''.join((end + 20000 + k * (size + size % 2)).to_bytes(4, order) for k in range(5000))
    subs = (bytes(copy) + b'\0' * (size % 2)) * 5000
    body = m + listed + b'\0' * (20000 - len(listed)) + subs
    yield Sparse(len(body) + 300 * MiB, (0, body)), '5000 sub-directories listed, 300 MiB of zeros after them'


def op_claim(fmt, d, rnd):
    """Claims the file backs: a size, offset or count raised and the file
    grown to hold what it names (sparse: zeros cost nothing), a part of many
    MiB, thousands of valid scans, a canvas larger than its picture, a
    format whose end no structure tells, a picture named for another
    format. Outside readers judge a real file, so a verdict tells of the
    claim, not of a broken file."""
    if fmt.startswith('jpeg'):
        yield jpeg_many_scans(160, 120), '2,647 valid scans'
        yield jpeg_many_scans(1600, 1200), '2,647 valid scans of a 1600x1200 picture'
        yield jpeg_appended(d, 100 * MiB, b'\xFF\xD8'), 'an appended picture of 100 MiB of zeros'
        yield jpeg_appended(d, GiB, d[:-2]), 'an appended picture of 1 GiB, the picture again and zeros'
        yield jpeg_appended(jpeg_many_scans(4000, 3000, False), 100 * MiB, b'\xFF\xD8'), \
            'a flat 4000x3000 picture, an appended picture of 100 MiB of zeros'
    elif fmt.startswith('png'):
        idat = [s for s, e in png_structure(d)[0] if d[s + 4:s + 8] in (b'IDAT', b'fdAT')]
        iend = png_structure(d)[0][-1][0]
        yield png_big_chunk(d, idat[0], b'prVt', 100 * MiB), 'a private chunk of 100 MiB before the pixel data'
        yield png_big_chunk(d, iend, b'prVt', 100 * MiB), 'a private chunk of 100 MiB after the pixel data'
        yield png_big_chunk(d, 8, b'prVt', 100 * MiB), 'a private chunk of 100 MiB before the header'
    elif fmt == 'gif':
        for side in (16000, 65535):
            m = bytearray(d)
            m[6:10] = le(side, 2) * 2
            yield bytes(m), 'the screen raised to %dx%d, the frames kept' % (side, side)
        at = gif_structure(d)[0][0][1]
        yield d[:at] + b'\x21\xFE' + (b'\xFF' + b'c' * 255) * (16 * MiB // 255) + b'\0' + d[at:], \
            'a comment of 16 MiB'
    elif fmt.startswith('bmp'):
        offset = int.from_bytes(d[10:14], 'little')
        m = bytearray(d[:offset])
        m[10:14] = le(offset + GiB, 4)
        m[2:6] = le(len(d) + GiB, 4)
        yield Sparse(len(d) + GiB, (0, bytes(m)), (offset + GiB, d[offset:])), 'the pixel data moved 1 GiB in'
        m = bytearray(d)
        m[30:34] = le(4, 4)  # a JPEG inside, which no reader of ours draws
        m[34:38] = le(200 * MiB, 4)
        yield Sparse(offset + 200 * MiB, (0, bytes(m))), 'a compression no decoder reads, stating 200 MiB'
    elif fmt.startswith('tiff'):
        yield from tiff_claims(d)
    elif fmt.startswith('webp'):
        for where, at in (('before', 12), ('after', len(d))):
            n = 100 * MiB
            head = bytearray(d[:at])
            head[4:8] = le(len(d) + 8 + n - 8, 4)
            yield Sparse(len(d) + 8 + n, (0, bytes(head) + b'XTRA' + le(n, 4)), (at + 8 + n, d[at:])), \
                'a chunk of 100 MiB %s the picture' % where
    elif fmt == 'tga':
        footerless = d[:-26] if d.endswith(b'TRUEVISION-XFILE.\0') else d
        yield footerless, 'the footer taken away'
        yield Sparse(len(footerless) + GiB, (0, footerless)), 'the footer taken away, a GiB of zeros after it'
    elif fmt == 'ppm':
        yield Sparse(len(d) + GiB, (0, d)), 'a GiB of zeros after it'
        yield (Sparse(len(d) + GiB, (0, d)), 'jpg'), 'a GiB of zeros after it, named .jpg'
        yield (d, 'jpg'), 'named .jpg'
    elif fmt == 'ico':
        side = 16000
        rows = zlib.compressobj(9)
        idat = rows.compress(bytes(side // 8 + 1) * side) + rows.flush()
        big = b'\x89PNG\r\n\x1a\n' + png_chunk(b'IHDR', side.to_bytes(4, 'big') * 2 + bytes((1, 0, 0, 0, 0))) + png_chunk(b'IDAT', idat) + png_chunk(b'IEND', b'')
        m = bytearray(d[:22])
        m[14:18] = le(len(big), 4)
        m[18:22] = le(22, 4)
        yield bytes(m) + big, 'a %dx%d PNG inside, the directory saying 64x64' % (side, side)
        yield (bytes(m) + big, 'jpg'), 'a %dx%d PNG inside, named .jpg' % (side, side)
        yield (Sparse(len(d) + GiB, (0, d)), 'jpg'), 'a GiB of zeros after it, named .jpg'


OPERATORS = {
    'byte': op_byte,
    'insert': op_insert,
    'remove': op_remove,
    'cut': op_cut,
    'zeros': op_zeros,
    'garbage': op_garbage,
    'repeat': op_repeat,
    'raise': op_raise,
    'drop': op_drop,
    'claim': op_claim,
}


# ---------------------------------------------------------------- judges

def pil_reads(path):
    """Whether PIL reads every frame of the file whole, a warning counting
    as a refusal."""
    try:
        with warnings.catch_warnings():
            warnings.simplefilter('error')
            with Image.open(path) as im:
                for frame in ImageSequence.Iterator(im):
                    frame.load()
        return True
    except Exception:
        return False


def djpeg_reads(path):
    """Whether djpeg reads the file through its file route without an error
    or a warning (it exits 2 on a warning)."""
    try:
        return subprocess.run(['djpeg', '-outfile', os.devnull, path], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, timeout=120).returncode == 0
    except subprocess.TimeoutExpired:
        return False


def cpu_limit(seconds):
    return lambda: resource.setrlimit(resource.RLIMIT_CPU, (seconds, seconds))


def identify_reads(paths):
    """Whether `identify -regard-warnings` reads each file whole. One run
    judges many: it names a file (each frame) when it read it, and goes on
    with the next file either way. Run over many files it names one it only
    warned about too (a BMP whose stated size is not the file's), as a run
    over that file alone would refuse it; its warnings name the file, so a
    file they name is refused. A file that keeps it busy for seconds (a PNG
    chunk stated at 2 GiB sends it round a loop at the file's end) is
    refused: the run is stopped, and the files after the last one it named
    (one it refuses it names nowhere) are judged one by one, each given the
    same time, until one is stopped; a new run judges the rest."""
    if not paths:
        return []
    r = subprocess.run(['stdbuf', '-oL', 'identify', '-regard-warnings', *paths], stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, preexec_fn=cpu_limit(5 + len(paths) // 20))
    listed = {line.split(b' ')[0].split(b'[')[0].decode() for line in r.stdout.splitlines() if line}
    # "... `path' @ warning/..." or "`path[1]' ...", each file told of by its whole path.
    warned = {m.group(1).decode() for m in re.finditer(rb"`([^'\[]*)(?:\[\d+\])?'", r.stderr)}
    named = listed - warned
    if r.returncode in (0, 1):
        return [p in named for p in paths]
    last = max([k for k, p in enumerate(paths) if p in listed], default=-1)
    if last + 1 >= len(paths):
        return [p in named for p in paths]
    alone = []
    for p in paths[last + 1:]:
        r = subprocess.run(['identify', '-regard-warnings', p], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           preexec_fn=cpu_limit(5))
        alone.append(r.returncode == 0)
        if r.returncode < 0:
            break
    done = last + 1 + len(alone)
    return [p in named for p in paths[:last + 1]] + alone + identify_reads(paths[done:])


def write(path, made):
    """Writes a mutant (its bytes or a Sparse) to `path`; the digest of what
    the file holds."""
    if isinstance(made, bytes):
        made = Sparse(len(made), (0, made))
    digest = hashlib.sha256(b'%d' % made.length)
    with open(path, 'wb') as f:
        for at, piece in made.pieces:
            f.seek(at)
            f.write(piece)
            digest.update(b'%d:%s' % (at, hashlib.sha256(piece).digest()))
        f.truncate(made.length)  # sparse on disc
    return digest.hexdigest()


def readers():
    """What the verdicts depend on besides a file: this program and the
    outside readers' versions."""
    import PIL
    tools = [os.stat(os.path.realpath(t)) for t in ('/usr/bin/djpeg', '/usr/bin/identify')]
    with open(__file__, 'rb') as f:
        me = hashlib.sha256(f.read()).hexdigest()
    return '%s %s %s' % (me, PIL.__version__, ' '.join('%d-%d' % (t.st_size, t.st_mtime) for t in tools))


class Verdicts:
    """The verdicts kept in a folder: one file a row, the file's content and
    name's extension to the two verdicts."""

    def __init__(self, folder, name):
        self.path = os.path.join(folder, name + '.json') if folder else None
        self.known, self.key = {}, readers()
        if self.path and os.path.exists(self.path):
            with open(self.path) as f:
                kept = json.load(f)
            if kept.get('readers') == self.key:
                self.known = kept['verdicts']

    def keep(self, verdicts):
        if not self.path:
            return
        os.makedirs(os.path.dirname(self.path), exist_ok=True)
        part = '%s.%d' % (self.path, os.getpid())
        with open(part, 'w') as f:
            json.dump({'readers': self.key, 'verdicts': verdicts}, f)
        os.replace(part, self.path)


def main():
    fmt, operator, seed, folder = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
    d, w, h, ext = make_seed(fmt)
    rnd = random.Random('%s/%s/%d' % (fmt, operator, seed))
    files = [(os.path.join(folder, 'seed.' + ext), 'the sound picture', write(os.path.join(folder, 'seed.' + ext), d))]
    for k, (made, what) in enumerate(OPERATORS[operator](fmt, d, rnd)):
        made, name = made if isinstance(made, tuple) else (made, ext)
        path = os.path.join(folder, 'm%04d.%s' % (k, name))
        files.append((path, what, write(path, made) + '.' + name))
    verdicts = Verdicts(sys.argv[5] if len(sys.argv) > 5 else None, '%s-%s-%d' % (fmt, operator, seed))
    judged = {key: verdicts.known[key] for _, _, key in files if key in verdicts.known}
    left = [(path, key) for path, _, key in files if key not in judged]
    paths = [path for path, _ in left]
    other = [djpeg_reads(p) for p in paths] if fmt.startswith('jpeg') else identify_reads(paths)
    for (path, key), read in zip(left, other):
        judged[key] = [pil_reads(path), read]
    if left:
        verdicts.keep(judged)
    print('seed', w, h)
    for path, what, key in files:
        print('%s\t%d\t%d\t%s' % (path, judged[key][0], judged[key][1], what), flush=True)


if __name__ == '__main__':
    main()
