// Pictures for the damaged-JPEG tests: a picture with detail everywhere for
// cjpeg, and the places in a JPEG's bytes where damage is made.
#pragma once
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

namespace qbtest {

// A w x h picture with detail everywhere, as a PPM for cjpeg.
inline std::string detailPpm(int w = 320, int h = 240)
{
    std::string s = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const unsigned char px[3] = {static_cast<unsigned char>(x * 7 + y * 3), static_cast<unsigned char>(x * y),
                                         static_cast<unsigned char>(y * 5)};
            s.append(reinterpret_cast<const char *>(px), 3);
        }
    return s;
}

// Where the entropy-coded data of a JPEG begins: after the first scan header.
inline size_t scanData(const std::string &jpeg)
{
    const size_t sos = jpeg.find("\xFF\xDA");
    return sos + 2 + (size_t(uint8_t(jpeg[sos + 2])) << 8 | uint8_t(jpeg[sos + 3]));
}

// The middle of a JPEG's picture data (before its end marker).
inline size_t dataMiddle(const std::string &jpeg) { return (scanData(jpeg) + jpeg.size() - 2) / 2; }

// Half the picture data, closed with an end marker: the file's structure is
// whole, only libjpeg's warnings tell.
inline std::string cutWithEnd(const std::string &jpeg) { return jpeg.substr(0, dataMiddle(jpeg)) + "\xFF\xD9"; }

// Where a JPEG cut in half is cut: at the middle of its bytes (the end marker
// goes with the second half; the decoder runs out of data), or at the middle of
// its picture data, closed with an end marker (cutWithEnd).
enum class HalfCut { Bytes, DataWithEnd };

// The JPEG file `whole` cut in half into the file `to`; false when either file
// could not be read or written.
inline bool writeHalfJpeg(const std::string &whole, const std::string &to, HalfCut how)
{
    std::ifstream in(whole, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!in.is_open() || bytes.empty())
        return false;
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << (how == HalfCut::Bytes ? bytes.substr(0, bytes.size() / 2) : cutWithEnd(bytes));
    out.close();
    return bool(out);
}

} // namespace qbtest
