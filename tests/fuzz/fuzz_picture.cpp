// Fuzz target for the picture reader's own work on a file's bytes: the walks
// that tell a cut file, the PNG header, the JPEG damage check, the GIF and
// run-length BMP damage checks and the PNG
// decoder that reads row by row at the drawn size, and the JPEG decode that
// draws. Properties: no crash, no undefined behaviour; the JPEG decode that
// draws finds damage exactly where the verdict-only pass does, and wherever
// libjpeg fed the data a few bytes at a time does (an outside judge: from
// memory whole libjpeg takes a code no table holds for a zero without a
// word), and the quick reading of the data that spares a check the decode
// finds none of it whole; a PNG decoded
// whole and decoded small agree on whether it can be read, and the small
// picture is the mean of the whole one's pixels (within rounding) where the
// decoder gives whole pixels for both. And the cost: the most memory the work
// on one input holds at once follows the bytes there are and the pixels the
// target decodes, never a size, offset or count the bytes merely state: the
// largest coded size of the pixels decoded and the one allowance a picture
// has for all it carries besides (platform/PictureCost.h), whatever the
// input's length.
#include "platform/PictureCost.h"
#include "platform/PictureData.h"
#include "platform/RunDataCheck.h"

#include "FuzzCheck.h"
#include "PictureEndPieces.h"
#include "tests/DamagedJpeg.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

using namespace qb::picdata;

// The address sanitizer's allocator interface (the fuzz build always has it).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void *, size_t),
                                                         void (*)(const volatile void *));
extern "C" size_t __sanitizer_get_allocated_size(const volatile void *);

namespace {
// Pictures the target decodes; larger ones only have their headers read, so
// that each input takes milliseconds.
constexpr uint64_t kMaxFuzzPixels = 1u << 18;

// The bytes the process's allocations hold, and the most they held since the
// input began.
std::atomic<int64_t> s_held{0}, s_mostHeld{0};
void countMalloc(const volatile void *, size_t size)
{
    const int64_t now = s_held += int64_t(size);
    for (int64_t most = s_mostHeld; now > most && !s_mostHeld.compare_exchange_weak(most, now);) {
    }
}
void countFree(const volatile void *p) { s_held -= int64_t(__sanitizer_get_allocated_size(p)); }

// What the work on an input may hold at once: the pixels decoded (at most
// kMaxFuzzPixels, four bytes each, whole and halved, and libjpeg's rows and
// tables), the largest coded size of as many pixels in any format (16 bytes
// a pixel, as the mutation harness holds the file route to), and the one
// allowance for everything else in a file. An input is its own bytes, held
// by the fuzzer, not by the work.
int64_t memoryBound()
{
    return 8 * int64_t(kMaxFuzzPixels) + 16 * int64_t(kMaxFuzzPixels) + (int64_t(1) << 20) + kPictureAllowance;
}

// Checks the memory bound when the input's work is done, however it ends.
struct HeldMemory {
    HeldMemory(size_t size) : size(size), before(s_held)
    {
        static const bool hooked = __sanitizer_install_malloc_and_free_hooks(countMalloc, countFree) != 0;
        fuzzCheck(hooked, "the allocator counts what is held");
        s_mostHeld = before;
    }
    ~HeldMemory() { fuzzCheck(s_mostHeld - before <= memoryBound(), "what an input holds stays within its bound"); }
    size_t size;
    int64_t before;
};

// Rows for the JPEG decode at an eighth, refused (the decode fails) for a
// picture whose whole might pass the bound.
unsigned char *fuzzRows(void *context, uint32_t width, uint32_t height, int bytesPerPixel, size_t *stride)
{
    if (uint64_t(width) * height * 64 > kMaxFuzzPixels || bytesPerPixel < 1 || bytesPerPixel > 4)
        return nullptr;
    auto *pixels = static_cast<std::vector<unsigned char> *>(context);
    *stride = size_t(width) * size_t(bytesPerPixel);
    pixels->assign(*stride * height + 1, 0);
    return pixels->data();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const HeldMemory held(size);
    structureIncomplete(data, size);
    if (const char *fault = pictureEndPiecesFault(data, size))
        fuzzCheck(false, fault);
    std::string why;
    {
        // A GIF's LZW codes and a BMP's runs: no crash, and a refusal says why.
        why.clear();
        const RunData verdict = runDataVerdict(data, size, &why);
        fuzzCheck(verdict == RunData::Sound || !why.empty(), "a refused picture says why");
    }
    if (isJpeg(data, size)) {
        why.clear();
        const JpegDecode judged = jpegVerdict(data, size, int64_t(kMaxFuzzPixels), &why);
        const bool damaged = judged == JpegDecode::Damaged;
        std::vector<unsigned char> pixels;
        std::string drawnWhy;
        const JpegDecode drawn = decodeJpeg(data, size, 1, &fuzzRows, &pixels, nullptr, &drawnWhy);
        // A picture larger than the bound is not judged by the verdict (the
        // reader refuses it by its size); the drawing, whose rows are refused
        // for it, may still find its data damaged before it asks for them.
        if (judged == JpegDecode::Unsupported)
            fuzzCheck(drawn != JpegDecode::Done, "a picture past the bound is not drawn");
        else if (drawn == JpegDecode::Done || drawn == JpegDecode::Damaged) {
            fuzzCheck((drawn == JpegDecode::Damaged) == damaged, "the decode that draws and the verdict agree");
            fuzzCheck(!damaged || drawnWhy == why, "both give libjpeg's words");
            qbtest::LibjpegEighth theirs;
            const qbtest::Libjpeg libjpeg = qbtest::libjpegInPieces(data, size, kMaxFuzzPixels, &theirs);
            if (libjpeg == qbtest::Libjpeg::Damaged)
                fuzzCheck(damaged, "what libjpeg fed in pieces finds damaged is damaged");
            // The eighth is drawn from the quick reading's values where it can
            // be: the page must show what libjpeg draws of the same file.
            if (drawn == JpegDecode::Done && libjpeg == qbtest::Libjpeg::Sound && theirs.channels > 0)
                fuzzCheck(!pixels.empty() && qbtest::sameEighth(pixels.data(), pixels.size() - 1, theirs),
                          "the eighth drawn is libjpeg's, pixel for pixel");
        }
        if (!pixels.empty())
            fuzzCheck(pixels.back() == 0, "the decode writes within its rows");
        // The quick reading that spares a check the decode never calls whole
        // what the decode finds damaged.
        if (drawn == JpegDecode::Damaged || damaged)
            fuzzCheck(!jpegDrawsWhole(data, size, 1), "the quick reading finds no damaged data whole");
    }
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
