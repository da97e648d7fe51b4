// Damage made to picture files for the hostile-picture tests: a byte changed
// in a PNG's compressed data, the places in a JPEG's markers where libjpeg
// gives up, the bytes of a GIF's LZW data and a GIF frame cut short; sound
// pictures of the formats whose end their structure tells, made by python's
// PIL, and run-length BMPs; and the verdicts of two outside readers, PIL and
// ImageMagick, on a list of files.
#pragma once
#include "DamagedJpeg.h"
#include "TestUtil.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <sstream>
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

// A copy of the PNG `png` at `out` with a chunk of type `type` of `length`
// zero bytes (whole MiB), right after the header or before the end chunk,
// its CRC theirs; the zeros are skipped, not written, so the file is sparse
// on disc. False when python failed.
inline bool writePngWithZeroChunk(const std::string &png, const std::string &out, const std::string &type,
                                  int64_t length, bool afterHeader)
{
    const std::string script = R"(
import struct, sys, zlib
png, out, kind, length, first = sys.argv[1], sys.argv[2], sys.argv[3].encode(), int(sys.argv[4]), sys.argv[5] == '1'
data = open(png, 'rb').read()
at = 33 if first else data.rindex(b'IEND') - 4
crc = zlib.crc32(kind)
zeros = bytes(1 << 20)
for k in range(length >> 20):
    crc = zlib.crc32(zeros, crc)
with open(out, 'wb') as f:
    f.write(data[:at] + struct.pack('>I', length) + kind)
    f.seek(length, 1)
    f.write(struct.pack('>I', crc & 0xffffffff) + data[at:])
)";
    return run(systemPython() + " -c " + shellQuote(script) + " " + shellQuote(png) + " " + shellQuote(out) + " " +
               shellQuote(type) + " " + std::to_string(length) + " " + (afterHeader ? "1" : "0"))
               .exitCode == 0;
}

// The same with a program's private chunk before the end chunk.
inline bool writePngWithPrivateChunk(const std::string &png, const std::string &out, int64_t length)
{
    return writePngWithZeroChunk(png, out, "prVt", length, false);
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

// A camera's JPEG: `base` with a multi-picture index (APP2 "MPF") naming
// itself and a second picture of `secondSize` bytes (`second`'s size when
// not given) right after it, and `second` appended.
inline std::string cameraJpeg(const std::string &base, const std::string &second, int64_t secondSize = -1)
{
    auto be32 = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
    // The TIFF header starts 10 bytes into the file: after FF D8, the
    // segment's marker and length, and "MPF\0".
    const uint32_t segment = 4 + 62, first = uint32_t(base.size()) + segment; // marker, length, index
    const uint32_t size = uint32_t(secondSize < 0 ? int64_t(second.size()) : secondSize);
    const std::string index = std::string("MPF\0MM\0*", 8) + be32(8) + std::string("\0\1\xB0\x02\0\x07", 6) + be32(32) +
                              be32(26) + be32(0) + be32(0x20030000) + be32(first) + be32(0) + std::string(4, '\0') +
                              be32(0x00020002) + be32(size) + be32(first - 10) + std::string(4, '\0');
    return "\xFF\xD8\xFF\xE2" + std::string{char(0), char(segment - 2)} + index + base.substr(2) + second;
}

inline std::string littleEndian(uint32_t v, int n)
{
    std::string s;
    for (int k = 0; k < n; ++k)
        s += char(v >> (8 * k));
    return s;
}

// A BMP of w x h at 8 or 4 bits a pixel (grey palette) whose run-length data
// is `runs`.
inline std::string bmpWithRuns(int w, int h, int bits, const std::string &runs)
{
    const int colours = 1 << bits;
    std::string palette;
    for (int i = 0; i < colours; ++i)
        palette += std::string(3, char(i * 255 / (colours - 1))) + '\0';
    const uint32_t offset = 14 + 40 + uint32_t(palette.size());
    auto le = littleEndian;
    return "BM" + le(offset + uint32_t(runs.size()), 4) + le(0, 4) + le(offset, 4) + le(40, 4) + le(uint32_t(w), 4) +
           le(uint32_t(h), 4) + le(1, 2) + le(uint32_t(bits), 2) + le(bits == 8 ? 1 : 2, 4) +
           le(uint32_t(runs.size()), 4) + le(2835, 4) + le(2835, 4) + le(uint32_t(colours), 4) + le(0, 4) + palette +
           runs;
}

// A run-length BMP of w x h at 8 or 4 bits a pixel: every row three pixels
// given one by one (padded to 16 bits), then runs of one colour (of two
// alternating at 4 bits) to the row's end and its end-of-line code; the
// end-of-picture code after the last row. At 8 bits a row takes 12 bytes
// when w is 259 to 513. Unpainted, the end-of-picture code comes at once
// (the picture is not covered: PIL and ImageMagick refuse it).
inline std::string runLengthBmp(int w, int h, int bits = 8, bool painted = true)
{
    std::string data;
    for (int y = 0; painted && y < h; ++y) {
        if (bits == 8)
            data += std::string("\0\3", 2) + char(y) + char(255 - y) + char(y * 7) + '\0';
        else
            data += std::string("\0\3", 2) + char((y & 15) << 4 | (~y & 15)) + char((y * 7 & 15) << 4);
        for (int x = 3; x < w; x += 255)
            data += std::string(1, char(std::min(255, w - x))) + char(x + y * 3);
        data += std::string("\0\0", 2);
    }
    data += std::string("\0\1", 2);
    return bmpWithRuns(w, h, bits, data);
}

// The offset of a BMP's pixel data.
inline size_t bmpDataAt(const std::string &bmp)
{
    return size_t(uint8_t(bmp[10])) | size_t(uint8_t(bmp[11])) << 8 | size_t(uint8_t(bmp[12])) << 16;
}

// The sub-blocks of each frame's LZW data in a GIF: the offsets of their
// length bytes, frame by frame, and the offset of each frame's terminator.
struct GifFrames {
    std::vector<std::vector<size_t>> blocks;
    std::vector<size_t> ends;
};
inline GifFrames gifFrames(const std::string &gif)
{
    auto table = [](uint8_t flags) { return flags & 0x80 ? size_t(3) << ((flags & 7) + 1) : 0; };
    auto skip = [&](size_t at) {
        while (at < gif.size() && gif[at] != 0)
            at += 1 + uint8_t(gif[at]);
        return at;
    };
    GifFrames frames;
    size_t at = 13 + table(uint8_t(gif[10]));
    while (at < gif.size() && gif[at] != 0x3B) {
        if (gif[at] == 0x21) {
            at = skip(at + 2) + 1;
            continue;
        }
        at += 10 + table(uint8_t(gif[at + 9])) + 1; // descriptor, local table, code size
        frames.blocks.emplace_back();
        while (at < gif.size() && gif[at] != 0) {
            frames.blocks.back().push_back(at);
            at += 1 + uint8_t(gif[at]);
        }
        frames.ends.push_back(at++);
    }
    return frames;
}

// Every byte of LZW codes in a GIF, over all its frames (no length byte).
inline std::vector<size_t> gifCodeBytes(const std::string &gif)
{
    std::vector<size_t> bytes;
    for (const std::vector<size_t> &frame : gifFrames(gif).blocks)
        for (const size_t block : frame)
            for (size_t k = 1; k <= uint8_t(gif[block]); ++k)
                bytes.push_back(block + k);
    return bytes;
}

// The GIF with its first frame's data cut after `keep` sub-blocks; the rest
// of the file (its terminator, the other frames, the trailer) as it was.
inline std::string gifFirstFrameCut(const std::string &gif, size_t keep)
{
    const GifFrames frames = gifFrames(gif);
    return gif.substr(0, frames.blocks.at(0).at(keep)) + gif.substr(frames.ends.at(0));
}

// Whether each file is read whole by PIL (every frame) and by ImageMagick
// (`identify -regard-warnings`, which fails on a warning too), in one run of
// each. Empty when either is missing.
struct OutsideVerdicts {
    std::vector<bool> pil, identify;
};
inline OutsideVerdicts outsideVerdicts(const std::vector<std::string> &files)
{
    const std::string pilScript = R"(
import sys
from PIL import Image, ImageSequence
for name in sys.argv[1:]:
    try:
        for frame in ImageSequence.Iterator(Image.open(name)):
            frame.load()
        print(1)
    except Exception:
        print(0)
)";
    std::string names, loop = "for f in";
    for (const std::string &f : files) {
        names += " " + shellQuote(f);
    }
    loop += names + "; do identify -regard-warnings \"$f\" >/dev/null 2>&1 && echo 1 || echo 0; done";
    OutsideVerdicts v;
    if (!have("identify") || run(systemPython() + " -c 'import PIL' 2>/dev/null").exitCode != 0)
        return v;
    for (auto [out, into] : {std::pair{run(systemPython() + " -c " + shellQuote(pilScript) + names).out, &v.pil},
                             std::pair{run("sh -c " + shellQuote(loop)).out, &v.identify}}) {
        std::istringstream lines(out);
        for (int read; lines >> read;)
            into->push_back(read == 1);
    }
    if (v.pil.size() != files.size() || v.identify.size() != files.size())
        return {};
    return v;
}

// Cases of pictures with the verdicts PIL and ImageMagick give them (each
// case has `name`, `pil` and `identify`): each written into dir as caseN
// with the extension `extension(c)` says, and the outside readers' verdicts
// checked against the case's where both readers are at hand. The files.
template <class Cases, class Bytes, class Extension>
std::vector<std::string> writeCasesOutsideReadersJudge(const std::string &dir, const Cases &cases, Bytes bytes,
                                                       Extension extension)
{
    std::vector<std::string> files;
    for (const auto &c : cases) {
        files.push_back(dir + "/case" + std::to_string(files.size()) + extension(c));
        writeFile(files.back(), bytes(c));
    }
    const OutsideVerdicts outside = outsideVerdicts(files);
    size_t i = 0;
    for (const auto &c : cases) {
        if (!outside.pil.empty()) {
            EXPECT_EQ(outside.pil[i], c.pil) << c.name << ": PIL";
            EXPECT_EQ(outside.identify[i], c.identify) << c.name << ": ImageMagick";
        }
        ++i;
    }
    return files;
}

// In `dir`: d.ppm holding `ppm`, and the JPEGs cjpeg makes of it, baseline
// (base.jpg) and progressive (prog.jpg).
inline void writeSampleJpegs(const std::filesystem::path &dir, const std::string &ppm)
{
    writeFile(dir / "d.ppm", ppm);
    for (const char *kind : {"", "-progressive"}) {
        const std::string name = *kind ? "prog.jpg" : "base.jpg";
        ASSERT_EQ(run(std::string("cjpeg ") + kind + " -outfile " + shellQuote(dir / name) + " " +
                      shellQuote(dir / "d.ppm"))
                      .exitCode,
                  0);
    }
}

} // namespace qbtest
