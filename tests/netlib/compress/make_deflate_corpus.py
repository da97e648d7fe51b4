#!/usr/bin/env python3
"""Writes raw deflate streams made by Python's zlib for the inflate tests.

For every level 0-9 and every strategy, each sample is compressed with
zlib.compressobj (raw deflate, window 2^15) and written as NAME.z beside the
plain NAME.raw; manifest.txt lists the names.
"""
import os
import random
import sys
import zlib

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
rng = random.Random(7)
words = b"print photo book calendar poster page layout theme picture frame colour text".split()
text = b" ".join(rng.choice(words) for _ in range(40000))
binary = bytes(rng.getrandbits(8) for _ in range(70000))
mixed = bytes((i * 7 + (i >> 9)) & 0xFF for i in range(90000)) + text[:30000] + binary[:20000] + b"\0" * 40000
samples = {"text": text, "binary": binary, "mixed": mixed, "empty": b"", "one": b"x"}
strategies = {"default": zlib.Z_DEFAULT_STRATEGY, "filtered": zlib.Z_FILTERED,
              "huffman": zlib.Z_HUFFMAN_ONLY, "rle": zlib.Z_RLE, "fixed": zlib.Z_FIXED}
names = []
for sname, data in samples.items():
    with open(os.path.join(out, sname + ".raw"), "wb") as f:
        f.write(data)
    for level in range(10):
        for stname, st in strategies.items():
            c = zlib.compressobj(level, zlib.DEFLATED, -15, 8, st)
            comp = c.compress(data) + c.flush()
            name = "%s_%d_%s" % (sname, level, stname)
            with open(os.path.join(out, name + ".z"), "wb") as f:
                f.write(comp)
            names.append("%s %s" % (name, sname))
# A stream flushed in the middle (sync and full flushes) has empty stored blocks.
c = zlib.compressobj(6, zlib.DEFLATED, -15)
comp = c.compress(text[:5000]) + c.flush(zlib.Z_SYNC_FLUSH) + c.compress(text[5000:9000]) \
    + c.flush(zlib.Z_FULL_FLUSH) + c.compress(text[9000:]) + c.flush()
with open(os.path.join(out, "flushed.z"), "wb") as f:
    f.write(comp)
names.append("flushed text")
with open(os.path.join(out, "manifest.txt"), "w") as f:
    f.write("\n".join(names) + "\n")
