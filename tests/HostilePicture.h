// Damage made to picture files for the hostile-picture tests: a byte changed
// in a PNG's compressed data, and the places in a JPEG's markers where libjpeg
// gives up.
#pragma once
#include "DamagedJpeg.h"

#include <cstddef>
#include <cstdint>
#include <string>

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

} // namespace qbtest
