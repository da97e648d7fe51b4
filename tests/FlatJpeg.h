// A baseline JPEG of one flat colour at any size, written directly: a camera's
// 24 megapixels in about 140 KB and no time, where an encoder would first fill
// and then compress 72 MB of pixels. Every 8 x 8 block holds only its mean
// (the first block of each component the colour, the rest a difference of 0),
// which the Huffman tables here code in one bit, and its end-of-block in one.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>

namespace qbtest {

inline std::string flatJpeg(int width, int height, int r, int g, int b)
{
    std::string out;
    auto u8 = [&](int v) { out.push_back(char(uint8_t(v))); };
    auto u16 = [&](int v) {
        u8(v >> 8);
        u8(v & 0xff);
    };
    auto level = [](double v) { return int(std::lround(std::min(255.0, std::max(0.0, v)))); };
    const int y = level(0.299 * r + 0.587 * g + 0.114 * b);
    const int cb = level(128 - 0.168736 * r - 0.331264 * g + 0.5 * b);
    const int cr = level(128 + 0.5 * r - 0.418688 * g - 0.081312 * b);
    // With every quantiser 1 a block's mean v gives the coefficient 8 (v - 128).
    const int dc[3] = {8 * (y - 128), 8 * (cb - 128), 8 * (cr - 128)};
    auto category = [](int v) {
        int c = 0;
        for (int a = v < 0 ? -v : v; a; a >>= 1)
            ++c;
        return c;
    };

    u16(0xFFD8);
    u16(0xFFE0); // JFIF: the three components are Y, Cb, Cr
    u16(16);
    out += std::string("JFIF\0", 5);
    for (int v : {1, 1, 0, 0, 1, 0, 1, 0, 0})
        u8(v);
    u16(0xFFDB);
    u16(67);
    u8(0);
    for (int i = 0; i < 64; ++i)
        u8(1);
    u16(0xFFC0);
    u16(17);
    u8(8);
    u16(height);
    u16(width);
    u8(3);
    for (int c = 0; c < 3; ++c) {
        u8(c + 1);
        u8(c == 0 ? 0x22 : 0x11); // 4:2:0
        u8(0);
    }
    // DC: category 0 is "0"; the first blocks' categories take the codes of three bits.
    std::set<int> firsts;
    for (int v : dc)
        if (v != 0)
            firsts.insert(category(v));
    u16(0xFFC4);
    u16(2 + 1 + 16 + 1 + int(firsts.size()));
    u8(0x00);
    for (int len = 1; len <= 16; ++len)
        u8(len == 1 ? 1 : len == 3 ? int(firsts.size()) : 0);
    u8(0);
    for (int c : firsts)
        u8(c);
    // AC: only end-of-block, "0".
    u16(0xFFC4);
    u16(2 + 1 + 16 + 1);
    u8(0x10);
    for (int len = 1; len <= 16; ++len)
        u8(len == 1 ? 1 : 0);
    u8(0);
    u16(0xFFDA);
    u16(12);
    u8(3);
    for (int c = 0; c < 3; ++c) {
        u8(c + 1);
        u8(0x00);
    }
    u8(0);
    u8(63);
    u8(0);

    uint32_t acc = 0;
    int bits = 0;
    auto put = [&](uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            acc = (acc << 1) | ((value >> i) & 1u);
            if (++bits == 8) {
                u8(int(acc));
                if (acc == 0xFF)
                    u8(0); // a stuffed byte
                acc = 0;
                bits = 0;
            }
        }
    };
    auto block = [&](int diff) {
        if (diff == 0) {
            put(0, 1);
        } else {
            const int c = category(diff);
            int index = 0;
            for (int f : firsts) {
                if (f == c)
                    break;
                ++index;
            }
            put(uint32_t(0b100 + index), 3);
            put(uint32_t(diff > 0 ? diff : diff - 1) & ((1u << c) - 1), c);
        }
        put(0, 1); // end of block
    };
    const long mcus = long((width + 15) / 16) * long((height + 15) / 16);
    for (long m = 0; m < mcus; ++m) {
        for (int k = 0; k < 4; ++k)
            block(m == 0 && k == 0 ? dc[0] : 0);
        block(m == 0 ? dc[1] : 0);
        block(m == 0 ? dc[2] : 0);
    }
    if (bits > 0)
        put((1u << (8 - bits)) - 1, 8 - bits); // filled up with ones
    u16(0xFFD9);
    return out;
}

// An APP1 segment with IFD0 holding only the orientation tag, in either byte
// order: what a camera or phone writes for a photo taken turned.
inline std::string exifOrientationSegment(int orientation, bool little = true)
{
    std::string tiff;
    auto u16 = [&](int v) {
        if (little)
            tiff += char(v & 0xFF), tiff += char(v >> 8);
        else
            tiff += char(v >> 8), tiff += char(v & 0xFF);
    };
    auto u32 = [&](uint32_t v) {
        if (little)
            u16(int(v & 0xFFFF)), u16(int(v >> 16));
        else
            u16(int(v >> 16)), u16(int(v & 0xFFFF));
    };
    tiff += little ? "II" : "MM";
    u16(42);
    u32(8);
    u16(1);           // one entry
    u16(0x0112);      // orientation
    u16(3);           // SHORT
    u32(1);           // one value
    u16(orientation); // in the entry itself
    u16(0);
    u32(0); // no next IFD
    const std::string body = std::string("Exif\0\0", 6) + tiff;
    const int length = int(body.size()) + 2;
    return std::string("\xFF\xE1", 2) + char(length >> 8) + char(length & 0xFF) + body;
}

// A JPEG with the orientation tag put right after its start marker.
inline std::string withOrientation(const std::string &jpeg, int orientation, bool little = true)
{
    return jpeg.substr(0, 2) + exifOrientationSegment(orientation, little) + jpeg.substr(2);
}

} // namespace qbtest
