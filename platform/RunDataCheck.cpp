#include "platform/RunDataCheck.h"

#include "platform/PictureBytes.h"
#include "platform/PictureData.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace qb::picdata {

namespace {

RunData said(std::string *why, RunData verdict, const std::string &words)
{
    if (why)
        *why = words;
    return verdict;
}

// The bits of a frame's LZW data, least significant first, read across its
// sub-blocks (their length bytes skipped) up to `end`, its terminator.
struct SubBlockBits {
    const unsigned char *b;
    int64_t at, end;
    int64_t left = 0; // bytes still in the current sub-block
    uint32_t held = 0;
    int bits = 0;

    bool read(int size, uint32_t *code)
    {
        while (bits < size) {
            if (left == 0) {
                if (at >= end)
                    return false;
                left = b[at++];
                continue;
            }
            held |= uint32_t(b[at++]) << bits;
            bits += 8;
            --left;
        }
        *code = held & ((1u << size) - 1);
        held >>= size;
        bits -= size;
        return true;
    }
};

// One frame's codes; the words say what went wrong, empty when nothing did.
std::string lzwFault(SubBlockBits in, int minSize, int64_t pixels)
{
    if (minSize < 1 || minSize > 11)
        return "a code size of " + std::to_string(minSize) + " bits";
    const uint32_t clear = 1u << minSize, end = clear + 1;
    // The pixels each table entry stands for: the literals one each.
    uint16_t length[4096];
    std::fill(length, length + clear, uint16_t(1));
    int size = minSize + 1;
    uint32_t next = end + 1;
    int64_t prev = -1, given = 0;
    auto missing = [&](const char *where) {
        return std::string(where) + " after " + std::to_string(given) + " of its " + std::to_string(pixels) +
               " pixels";
    };
    while (given < pixels) {
        uint32_t code = 0;
        if (!in.read(size, &code))
            return missing("its data ends");
        if (code == clear) {
            size = minSize + 1;
            next = end + 1;
            prev = -1;
            continue;
        }
        if (code == end)
            return missing("its end code comes");
        // A code may name an entry the table holds, or (after a first) the
        // one it is about to make; anything beyond was never written.
        if (code > next || (prev < 0 && code >= clear))
            return "code " + std::to_string(code) + " where the table holds " + std::to_string(next) +
                   " entries";
        if (prev < 0) {
            given += 1;
            prev = code;
            continue;
        }
        if (next < 4096) {
            length[next] = uint16_t(length[prev] + 1);
            given += length[code];
            if (++next == (1u << size) && size < 12)
                ++size;
        } else {
            given += length[code]; // a full table: codes go on without new entries
        }
        prev = code;
    }
    return std::string();
}

} // namespace

RunData gifRunData(const unsigned char *b, size_t size, std::string *why)
{
    const int64_t n = int64_t(size);
    if (n < 13 || std::memcmp(b, "GIF8", 4) != 0)
        return RunData::Sound;
    GifBlocks gif;
    int64_t pixels = 0;
    for (int frame = 1;;) {
        const GifBlocks::Met met = gif.next(b, n);
        if (met == GifBlocks::Met::Block && gif.inFrame()) {
            if (gif.from + 11 > n || gif.data > n)
                return RunData::Sound;
            pixels = int64_t(le16(b + gif.from + 5)) * le16(b + gif.from + 7);
            continue;
        }
        // A frame's data to its terminator, or to the file's end where its
        // last sub-block ends the file; cut elsewhere, the structure walk's
        // to tell.
        const bool whole = met == GifBlocks::Met::End || (met == GifBlocks::Met::More && gif.inSub && gif.at == n);
        if (whole && gif.inFrame()) {
            const int64_t end = met == GifBlocks::Met::End ? gif.at - 1 : n;
            const std::string fault = lzwFault(SubBlockBits{b, gif.data, end}, b[gif.data - 1], pixels);
            if (!fault.empty())
                return said(why, RunData::Damaged, "frame " + std::to_string(frame) + ": " + fault);
            ++frame;
        }
        if (met == GifBlocks::Met::More || met == GifBlocks::Met::Trailer)
            return RunData::Sound;
    }
}

RunData bmpRunData(const unsigned char *b, size_t size, std::string *why)
{
    const int64_t n = int64_t(size);
    BmpHeader h;
    if (!readBmpHeader(b, size, &h) || h.infoSize < 40)
        return RunData::Sound;
    const uint32_t compression = h.compression;
    const int64_t bits = h.bits;
    if (!((compression == 1 && bits == 8) || (compression == 2 && bits == 4)))
        return RunData::Sound;
    const int64_t width = h.width, height = std::abs(h.height);
    if (width <= 0 || height == 0)
        return RunData::Sound; // no picture to cover: the decoder refuses it
    // A file size beyond the file is a file cut short. The data size is not
    // read: the readers read the codes to the end of the file, whatever it
    // says, and writers get it wrong.
    const int64_t fileSize = h.fileSize;
    if (fileSize > n)
        return said(why, RunData::EndsShort,
                    "the file ends at byte " + std::to_string(n) + " before the size its header states (" +
                        std::to_string(fileSize) + ")");
    // Read as PIL reads them (BmpRuns), to its picture's last pixel.
    BmpRuns runs(width, height, int(bits), h.offset);
    const BmpRuns::Stop stop = runs.read(b, n, false);
    if (stop == BmpRuns::Stop::Whole)
        return RunData::Sound; // whatever follows the picture is not read
    return said(why, stop == BmpRuns::Stop::EndCode ? RunData::Damaged : RunData::EndsShort,
                std::string(stop == BmpRuns::Stop::EndCode ? "the end-of-picture code comes"
                                                           : "the run-length data ends") +
                    " in row " + std::to_string(runs.given / width + 1) + " of " + std::to_string(height) +
                    ", after " + std::to_string(runs.given) + " of its " + std::to_string(runs.pixels()) +
                    " pixels");
}

RunData runDataVerdict(const unsigned char *b, size_t n, std::string *why)
{
    switch (formatOf(b, n)) {
    case Format::Gif: return gifRunData(b, n, why);
    case Format::Bmp: return bmpRunData(b, n, why);
    default: return RunData::Sound;
    }
}

} // namespace qb::picdata
