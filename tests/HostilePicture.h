// Damage made to picture files for the hostile-picture tests: a byte changed
// in a PNG's compressed data, and the places in a JPEG's markers where libjpeg
// gives up; and sound pictures of the formats whose end their structure
// tells, made by python's PIL.
#pragma once
#include "DamagedJpeg.h"
#include "TestUtil.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qbtest {

inline uint32_t crc32Of(const std::string &s, size_t from, size_t n)
{
    uint32_t c = 0xFFFFFFFF;
    for (size_t i = from; i < from + n; ++i) {
        c ^= uint8_t(s[i]);
        for (int k = 0; k < 8; ++k)
            c = c & 1 ? 0xEDB88320 ^ (c >> 1) : c >> 1;
    }
    return ~c;
}

// One byte in the middle of a PNG's (single) IDAT changed; its CRC made
// right again, or left as it was.
inline std::string pngDataByteChanged(std::string png, bool fixCrc)
{
    const size_t at = png.find("IDAT") - 4;
    const size_t length = size_t(uint8_t(png[at])) << 24 | size_t(uint8_t(png[at + 1])) << 16 |
                          size_t(uint8_t(png[at + 2])) << 8 | uint8_t(png[at + 3]);
    png[at + 8 + length / 2] ^= 0x5A;
    if (fixCrc) {
        const uint32_t crc = crc32Of(png, at + 4, length + 4);
        for (int k = 0; k < 4; ++k)
            png[at + 8 + length + k] = char(crc >> (24 - 8 * k));
    }
    return png;
}

// The offset of a JPEG's first marker `m` (its 0xFF).
inline size_t markerAt(const std::string &jpeg, unsigned char m)
{
    size_t i = 2;
    while (i + 4 <= jpeg.size() && uint8_t(jpeg[i]) == 0xFF && uint8_t(jpeg[i + 1]) != m)
        i += 2 + (size_t(uint8_t(jpeg[i + 2])) << 8 | uint8_t(jpeg[i + 3]));
    return i;
}

// The first Huffman table after a progressive JPEG's first scan: what is
// damaged there is met only once the header has been read.
inline size_t laterTable(const std::string &jpeg) { return jpeg.find("\xFF\xC4", scanData(jpeg)); }

// The system's python, which has PIL, before any other on the path.
inline std::string systemPython()
{
    return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
}

// The bytes PIL writes at the end of a TIFF of several pages that no
// directory names (zeros of its own): no part of the picture.
inline size_t unnamedTiffEnd(const std::string &file)
{
    return file == "pages.tif" ? 4 : file == "pages300.tif" ? 14 : 0;
}

// Sound pictures whose end is told by their structure, each with detail in
// every pixel, written into dir by PIL: a GIF of two frames, a 24-bit BMP, a
// TIFF of many deflated strips and one of two pages (a second directory),
// one of 300 deflated pages (more directories than a walk once took); and
// by hand a BigTIFF and an 8-bit run-length BMP whose data ends with its last
// row, without the end code (PIL and ImageMagick read both). Their names,
// or none when PIL is missing.
inline std::vector<std::string> writeWalkedPictures(const std::string &dir)
{
    const std::string script = R"(
import sys
from PIL import Image
d = sys.argv[1]
w, h = 300, 400
def detail(seed):
    im = Image.new('RGB', (w, h))
    im.putdata([(((x * 7 + y * 13 + seed) * (x ^ y)) & 255, (x * 3 + seed) & 255, (y * 5) & 255)
                for y in range(h) for x in range(w)])
    return im
a, b = detail(0), detail(91)
a.quantize(64).save(d + '/sound.gif', save_all=True, append_images=[b.quantize(64)], duration=100)
a.save(d + '/sound.bmp')
a.save(d + '/strips.tif', compression='tiff_adobe_deflate')
a.save(d + '/pages.tif', save_all=True, append_images=[b])
many = [Image.new('RGB', (64, 48), (i % 256, i * 7 % 256, 255 - i % 256)) for i in range(300)]
many[0].save(d + '/pages300.tif', save_all=True, append_images=many[1:], compression='tiff_adobe_deflate')
import struct
grey = a.convert('L')
pix = grey.tobytes()
big = bytearray(b'II+\0' + struct.pack('<HHQ', 8, 0, 0)) + pix
entries = [(256, 3, 1, w), (257, 3, 1, h), (258, 3, 1, 8), (259, 3, 1, 1), (262, 3, 1, 1),
           (273, 16, 1, 16), (277, 3, 1, 1), (278, 3, 1, h), (279, 16, 1, len(pix))]
big[8:16] = struct.pack('<Q', len(big))
big += struct.pack('<Q', len(entries)) + b''.join(struct.pack('<HHQQ', *e) for e in entries) + struct.pack('<Q', 0)
open(d + '/big.tif', 'wb').write(big)
rows = b''.join(bytes([3, y % 256, 2, (y * 7) % 256]) + b'\0\0' for y in range(h))
palette = b''.join(bytes((i, 255 - i, i // 2, 0)) for i in range(256))
offset = 14 + 40 + len(palette)
open(d + '/noend.bmp', 'wb').write(b'BM' + struct.pack('<IIIIiiHHIIiiII', offset + len(rows), 0, offset, 40, 5, h, 1, 8,
                                                          1, len(rows), 2835, 2835, 256, 0) + palette + rows)
)";
    if (run(systemPython() + " -c " + shellQuote(script) + " " + shellQuote(dir)).exitCode != 0)
        return {};
    return {"sound.gif", "sound.bmp", "strips.tif", "pages.tif", "pages300.tif", "big.tif", "noend.bmp"};
}

} // namespace qbtest
