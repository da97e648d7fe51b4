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

int64_t colourTable(unsigned char flags) { return flags & 0x80 ? int64_t(3) << ((flags & 7) + 1) : 0; }

} // namespace

RunData gifRunData(const unsigned char *b, size_t size, std::string *why)
{
    const int64_t n = int64_t(size);
    if (n < 13 || std::memcmp(b, "GIF8", 4) != 0)
        return RunData::Sound;
    // Sub-blocks from `at` to their terminator: the offset of the
    // terminator (the file's end where the last sub-block ends the file),
    // or -1 when the file ends first.
    auto subBlocksEnd = [&](int64_t at) -> int64_t {
        while (at < n && b[at] != 0)
            at += 1 + b[at];
        return at <= n ? at : -1;
    };
    int64_t at = 13 + colourTable(b[10]);
    for (int frame = 1;; ) {
        if (at >= n)
            return RunData::Sound; // cut: the structure walk's to tell
        if (b[at] == 0x3B)
            return RunData::Sound;
        if (b[at] != 0x21 && b[at] != 0x2C) {
            ++at; // no block starts here: the decoders pass over it
            continue;
        }
        if (b[at] == 0x21) {
            if (at + 2 > n || (at = subBlocksEnd(at + 2)) < 0)
                return RunData::Sound;
            ++at;
            continue;
        }
        if (at + 11 > n)
            return RunData::Sound;
        const int64_t pixels = int64_t(le16(b + at + 5)) * le16(b + at + 7);
        at += 10 + colourTable(b[at + 9]);
        if (at >= n)
            return RunData::Sound;
        const int minSize = b[at];
        const int64_t end = subBlocksEnd(at + 1);
        if (end < 0)
            return RunData::Sound;
        const std::string fault = lzwFault(SubBlockBits{b, at + 1, end}, minSize, pixels);
        if (!fault.empty())
            return said(why, RunData::Damaged, "frame " + std::to_string(frame) + ": " + fault);
        at = end + 1;
        ++frame;
    }
}

RunData bmpRunData(const unsigned char *b, size_t size, std::string *why)
{
    const int64_t n = int64_t(size);
    if (n < 54 || b[0] != 'B' || b[1] != 'M' || le32(b + 14) < 40)
        return RunData::Sound;
    const uint32_t compression = le32(b + 30), bits = le16(b + 28);
    if (!((compression == 1 && bits == 8) || (compression == 2 && bits == 4)))
        return RunData::Sound;
    const int64_t width = int32_t(le32(b + 18)), height = std::abs(int64_t(int32_t(le32(b + 22))));
    if (width <= 0 || height == 0)
        return RunData::Sound; // no picture to cover: the decoder refuses it
    // A file size beyond the file is a file cut short. The data size is not
    // read: the readers read the codes to the end of the file, whatever it
    // says, and writers get it wrong.
    const int64_t fileSize = le32(b + 2);
    if (fileSize > n)
        return said(why, RunData::EndsShort,
                    "the file ends at byte " + std::to_string(n) + " before the size its header states (" +
                        std::to_string(fileSize) + ")");
    const bool halfBytes = compression == 2;
    // The codes fill the picture's pixels in order, row after row. A run of
    // one colour ends at its row's end, its pixels past it lost; pixels given
    // one by one go on into the next row, but the row they began in stays
    // the one whose end later runs stop at (they give nothing until an end
    // of line); an end of line fills the row the pixels have reached. Data
    // read out of step with its codes (bytes put in or taken out) thus loses
    // most of what its runs say, and the outside readers refuse it; read as
    // if rows wrapped, it covered the picture with noise.
    const int64_t pixels = width * height;
    int64_t at = le32(b + 10), given = 0, x = 0;
    bool lost = false; // runs have gone past their row's end
    auto shortBy = [&](RunData verdict, const char *what) {
        return said(why, verdict,
                    std::string(what) + " in row " + std::to_string(given / width + 1) + " of " +
                        std::to_string(height) + ", after " + std::to_string(given) + " of its " +
                        std::to_string(pixels) + " pixels");
    };
    while (given < pixels) {
        if (at + 2 > n)
            return shortBy(RunData::EndsShort, "the run-length data ends");
        const unsigned char count = b[at], code = b[at + 1];
        at += 2;
        if (count != 0) {
            const int64_t placed = std::clamp<int64_t>(width - x, 0, count);
            lost = lost || placed < count;
            given += placed;
            x += placed;
        } else if (code == 0) { // end of line
            if (given % width != 0)
                given += width - given % width;
            else if (x == 0 && !lost)
                given += width; // a line left blank; not trusted once runs have lost pixels
            x = 0;
        } else if (code == 1) { // end of picture
            return shortBy(RunData::Damaged, "the end-of-picture code comes");
        } else if (code == 2) { // a move right and down
            if (at + 2 > n)
                return shortBy(RunData::EndsShort, "the run-length data ends");
            given += b[at] + int64_t(b[at + 1]) * width;
            x = given % width;
            at += 2;
        } else { // `code` pixels given one by one, padded to 16 bits
            const int64_t bytes = halfBytes ? (code + 1) / 2 : code;
            if (at + bytes > n)
                return shortBy(RunData::EndsShort, "the run-length data ends");
            at += (bytes + 1) & ~int64_t(1);
            given += code;
            x += code;
        }
    }
    // Whatever follows the picture is not read.
    return RunData::Sound;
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
