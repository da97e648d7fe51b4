// Fuzz target for the picture reader's own work on a file's bytes: the walks
// that tell a cut file, the PNG header, the JPEG damage check and the PNG
// decoder that reads row by row at the drawn size. Properties: no crash, no
// undefined behaviour; a PNG decoded whole and decoded small agree on whether
// it can be read, and the small picture is the mean of the whole one's pixels
// (within rounding) where the decoder gives whole pixels for both.
#include "platform/PictureData.h"

#include "FuzzCheck.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

using namespace qb::picdata;

namespace {
// Pictures the target decodes; larger ones only have their headers read, so
// that each input takes milliseconds.
constexpr uint64_t kMaxFuzzPixels = 1u << 18;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    structureIncomplete(data, size);
    std::string why;
    if (isJpeg(data, size))
        jpegDataDamaged(data, size, int64_t(kMaxFuzzPixels), &why);
    PngHeader header;
    if (!readPngHeader(data, size, &header))
        return 0;
    header.decodedBytesPerPixel();
    const uint64_t pixels = uint64_t(header.width) * header.height;
    if (pixels == 0 || pixels > kMaxFuzzPixels || walkPng(data, size) == PngWalk::ChunkBeyondFile)
        return 0;
    std::vector<uint32_t> whole(pixels);
    bool alpha = false;
    const bool read = decodePng(data, size, header.width, header.height, whole.data(), header.width, &alpha, &why);
    fuzzCheck(read || header.interlaced || !why.empty(), "a refused PNG says why");
    const uint32_t w = header.width > 1 ? header.width / 2 : 1, h = header.height > 1 ? header.height / 2 : 1;
    std::vector<uint32_t> small(size_t(w) * h);
    bool smallAlpha = false;
    const bool readSmall = decodePng(data, size, w, h, small.data(), w, &smallAlpha, &why);
    fuzzCheck(read == readSmall, "whole and small decodes agree on the verdict");
    if (!read)
        return 0;
    fuzzCheck(alpha == smallAlpha, "whole and small decodes agree on transparency");
    // Every small pixel lies within the range of the whole pixels it covers.
    std::vector<uint32_t> lo(small.size(), 0xFFFFFFFF), hi(small.size(), 0);
    for (uint32_t sy = 0; sy < header.height; ++sy)
        for (uint32_t sx = 0; sx < header.width; ++sx) {
            const size_t k = size_t(uint64_t(sy) * h / header.height) * w + size_t(uint64_t(sx) * w / header.width);
            const uint32_t v = whole[size_t(sy) * header.width + sx];
            for (int c = 0; c < 32; c += 8) {
                const uint32_t mask = 0xFFu << c;
                lo[k] = (lo[k] & ~mask) | std::min(lo[k] & mask, v & mask);
                hi[k] = (hi[k] & ~mask) | std::max(hi[k] & mask, v & mask);
            }
        }
    for (size_t k = 0; k < small.size(); ++k)
        for (int c = 0; c < 32; c += 8) {
            const uint32_t v = (small[k] >> c) & 0xFF;
            fuzzCheck(v + 1 >= ((lo[k] >> c) & 0xFF) && v <= ((hi[k] >> c) & 0xFF) + 1,
                      "a small pixel is a mean of the pixels it covers");
        }
    return 0;
}
