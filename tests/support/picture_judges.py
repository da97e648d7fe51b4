#!/usr/bin/python3
"""Mutants of small sound pictures, and the outside readers' verdicts on them.

    picture_judges.py FORMAT OPERATOR SEED DIR

writes one sound picture of FORMAT (made here by cjpeg or PIL) and the
mutants OPERATOR makes of it into DIR, then judges every file with the two
outside readers that read the format (djpeg by its file route and PIL for a
JPEG, PIL and `identify -regard-warnings` for every other format). It prints
one line for the sound picture,

    seed WIDTH HEIGHT

then one tab-separated line a file:

    PATH  PIL  OTHER  WHAT

PIL and OTHER are 1 where that reader read the whole file (every frame or
page) without a warning, 0 where it refused it or only warned. WHAT tells the
mutation in a few words. Everything is made from SEED alone: the same
arguments give the same files.
"""
import io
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
    w, h = 96, 72
    a = detail(w, h)
    if fmt == 'png':
        from PIL import PngImagePlugin
        info = PngImagePlugin.PngInfo()
        info.add_text('Comment', 'a sound picture')
        return pil(a, 'PNG', pnginfo=info), w, h, 'png'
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
    if fmt == 'webp':
        return pil(a, 'WEBP', quality=80), w, h, 'webp'
    if fmt == 'tga':
        return pil(a, 'TGA'), w, h, 'tga'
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


def structure(fmt, d):
    if fmt.startswith('jpeg'):
        return jpeg_structure(d)
    if fmt == 'png':
        return png_structure(d)
    if fmt == 'gif':
        return gif_structure(d)
    if fmt.startswith('bmp'):
        return bmp_structure(d)
    if fmt.startswith('tiff'):
        return tiff_structure(d)[:2]
    if fmt == 'webp':
        return webp_structure(d)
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
        yield (d, len(d) + n), '%d zero bytes appended' % n


def op_garbage(fmt, d, rnd):
    for n in (1, 3, 16, 255, 4096, 65536, MiB, 24 * MiB):
        yield d + rnd.randbytes(n), '%d bytes of garbage appended' % n


def riff_sized(fmt, m):
    """A WebP's RIFF size made to fit what the repetition made of it."""
    if fmt == 'webp':
        m = bytearray(m)
        m[4:8] = le(len(m) - 8, 4)
    return bytes(m)


def big_unit(fmt, d):
    """A piece of 32 KiB the format carries besides its pixels (a comment, a
    private chunk), and where it goes; None for formats without one."""
    n = 32 * 1024
    if fmt.startswith('jpeg'):
        return 2, b'\xFF\xFE' + (n + 2).to_bytes(2, 'big') + bytes(n)
    if fmt == 'png':
        body = b'tEXt' + b'Comment\0' + b'x' * n
        return png_structure(d)[0][-1][0], be_len(len(body) - 4) + body + zlib.crc32(body).to_bytes(4, 'big')
    if fmt == 'gif':
        return gif_structure(d)[0][0][1], b'\x21\xFE' + (b'\xFF' + b'c' * 255) * (n // 255) + b'\0'
    if fmt == 'webp':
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
        body = d[units[-1][0]:] if fmt.startswith('bmp') or fmt == 'tga' else d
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
    judges them all: it names a file (each frame) when it read it, and goes
    on with the next file either way. Run over many files it names one it
    only warned about too (a BMP whose stated size is not the file's), as a
    run over that file alone would refuse it; its warnings name the file, so
    a file they name is refused. A file that keeps it busy for seconds (a PNG
    chunk stated at 2 GiB sends it round a loop at the file's end) is
    refused: the run is stopped, and the files after the last one it named
    are judged one by one, each given the same time."""
    r = subprocess.run(['stdbuf', '-oL', 'identify', '-regard-warnings', *paths], stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, preexec_fn=cpu_limit(5 + len(paths) // 20))
    listed = {line.split(b' ')[0].split(b'[')[0].decode() for line in r.stdout.splitlines() if line}
    # "... `path' @ warning/..." or "`path[1]' ...", each file told of by its whole path.
    warned = {m.group(1).decode() for m in re.finditer(rb"`([^'\[]*)(?:\[\d+\])?'", r.stderr)}
    named = listed - warned
    if r.returncode in (0, 1):
        return [p in named for p in paths]
    last = max([k for k, p in enumerate(paths) if p in listed], default=-1)
    return [p in named for p in paths[:last + 1]] + [
        subprocess.run(['identify', '-regard-warnings', p], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       preexec_fn=cpu_limit(5)).returncode == 0 for p in paths[last + 1:]]


def main():
    fmt, operator, seed, folder = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
    d, w, h, ext = make_seed(fmt)
    rnd = random.Random('%s/%s/%d' % (fmt, operator, seed))
    files = [(os.path.join(folder, 'seed.' + ext), 'the sound picture')]
    with open(files[0][0], 'wb') as f:
        f.write(d)
    for k, (made, what) in enumerate(OPERATORS[operator](fmt, d, rnd)):
        path = os.path.join(folder, 'm%04d.%s' % (k, ext))
        data, length = made if isinstance(made, tuple) else (made, len(made))
        with open(path, 'wb') as f:
            f.write(data)
            f.truncate(length)  # sparse on disc
        files.append((path, what))
    paths = [path for path, _ in files]
    other = [djpeg_reads(p) for p in paths] if fmt.startswith('jpeg') else identify_reads(paths)
    print('seed', w, h)
    for (path, what), read in zip(files, other):
        print('%s\t%d\t%d\t%s' % (path, pil_reads(path), read, what), flush=True)


if __name__ == '__main__':
    main()
