// What a picture file may cost the reader: the bytes it reads, holds and
// copies into an order, and the time its walk takes. Whatever a file's
// header, index or chunks claim, a picture is worth the largest coded size of
// its pixel data for its dimensions and format, plus one allowance for
// everything else the file carries besides (its metadata, a camera's appended
// pictures, padding), summed over the whole file. Each format's walk holds
// its file to that: past it, what the format lets go is left out of the
// picture, and otherwise the picture is refused (PictureEndWalk::kCostly).
// Plain C++, as platform/PictureData.h, which uses it.
#pragma once
#include <algorithm>
#include <cstdint>

namespace qb::picdata {

// The allowance for all a file carries besides its pixel data, together. A
// camera's Exif (64 KiB), a colour profile of a few hundred kilobytes, a
// packet of text and a phone's preview or gain-map picture fit with room to
// spare; gigabytes of zeros, of copies of one chunk or of a picture an index
// merely claims do not.
constexpr int64_t kPictureAllowance = int64_t(8) << 20;

// What the walk of a file's structure costs for each part it looks at
// (a chunk, an extension block), whatever its size: a file of millions of
// tiny parts costs time for every one of them.
constexpr int64_t kPartCost = 256;

// What the walk costs for each piece of a part it leaves out and passes over
// without reading it (a GIF's sub-block: its length byte read on its own).
constexpr int64_t kHopCost = 16;

// One file's account against the allowance.
struct PictureAllowance {
    int64_t spent = 0;
    // Takes `bytes` more; whether the account still holds them.
    bool take(int64_t bytes)
    {
        spent += std::max<int64_t>(0, bytes);
        return spent <= kPictureAllowance;
    }
    bool left(int64_t bytes) const { return spent + bytes <= kPictureAllowance; }
};

// What becomes of a part of a file that the picture can be drawn without.
enum class Part { Kept, LeftOut, Refused };

// The parts of a file besides its pixel data, by what they do to the picture.
enum class PartKind {
    Exif,    // a camera's data (its orientation turns the picture)
    Profile, // a colour profile
    Setting, // a few bytes that change the picture: transparency, gamma, density
    Other,   // text, a program's private data: nothing the picture shows
};

// Which of a file's parts besides its pixel data the picture keeps, met in
// order, on one account for the whole file. Each part costs its walk; one of
// each kind that changes the picture is kept up to the most any writer puts
// there (a camera's Exif fits in 64 KiB, what a JPEG's segment holds, a
// colour profile in a few megabytes), a second is no writer's and was never
// read (decoders take the first); the others come along while they are
// little together, so that the copy of an ordinary file stays the file.
// Larger, a part is left out, as a format that can go without it allows.
// Once the walks alone have spent the allowance, the file is refused: its
// parts are countless.
struct PartsKeep {
    static constexpr int64_t kOthers = int64_t(1) << 20;
    PictureAllowance account;
    int64_t others = 0;
    // The types kept so far (a JPEG's colour profile is kept in pieces, each
    // a type of its own).
    static constexpr int kSeen = 16;
    uint32_t seen[kSeen] = {};
    int seenCount = 0;
    // A part of `kind` whose four-letter `type` and frame of `frame` bytes
    // hold `length` bytes more.
    Part take(uint32_t type, PartKind kind, int64_t frame, int64_t length)
    {
        if (!account.take(kPartCost))
            return Part::Refused;
        const int64_t bytes = frame + length;
        if (kind == PartKind::Other) {
            if (!othersFit(bytes))
                return Part::LeftOut;
            others += bytes;
            account.take(bytes);
            return Part::Kept;
        }
        const int64_t bound = kind == PartKind::Exif      ? int64_t(64) << 10
                              : kind == PartKind::Profile ? int64_t(4) << 20
                                                          : 1024;
        if (length > bound || !account.left(bytes) || std::find(seen, seen + seenCount, type) != seen + seenCount)
            return Part::LeftOut;
        if (seenCount < kSeen)
            seen[seenCount++] = type;
        account.take(bytes);
        return Part::Kept;
    }
    // Whether `bytes` more of what the picture shows nothing of still come
    // along.
    bool othersFit(int64_t bytes) const { return others + bytes <= kOthers && account.left(bytes); }
};

// The largest coded size of a JPEG scan over `units` blocks (samples when
// lossless) of `spectral` coefficients each: each coefficient at most a
// 16-bit code and 16 bits of magnitude, every byte of it stuffed, 8 bytes; a
// restart marker after every unit at most. Arithmetic coding takes some fifty
// binary decisions at most for a coefficient, each at most 16 bits at the
// least likely estimate the coder has, stuffed: 256 bytes hold it with room.
constexpr int64_t jpegCodedBound(int64_t units, int64_t spectral, bool arithmetic)
{
    return units * (spectral * (arithmetic ? 256 : 8) + 2) + 1024;
}

// The most scans a JPEG may have, by every reader of its bytes alike: the
// walk to its end, the quick reading of its data and every libjpeg
// decompression. The format sets none, and each scan, however few its bytes
// (a run of empty blocks codes thousands in one symbol), has the decoder go
// over every block of the picture again: a valid progression of thousands
// of scans cost minutes and a gigabyte where its picture's data was a few
// hundred kilobytes. libjpeg-turbo's own guard for files from outside, its
// TurboJPEG decompressor's scan limit, refuses a file of more than this
// many ("Progressive JPEG image has more than 500 scans"; djpeg -maxscans
// sets the same for its tool). A camera writes one scan, cjpeg 10 and, from
// a script of its user's, 100 at most.
constexpr int kJpegMostScans = 500;

// a * b for sizes a header claims, which may be any: held at 2^60, beyond
// any file, so that sums of them do not overflow either.
constexpr int64_t timesCapped(int64_t a, int64_t b)
{
    constexpr int64_t cap = int64_t(1) << 60;
    return a != 0 && b > cap / a ? cap : std::min(a * b, cap);
}

// A PNG's compressed rows at their largest: every row's filter byte and
// pixels stored uncompressed (an interlaced picture's passes add a row's
// filter byte and padding each), in stored blocks of 5 bytes a head each,
// with the zlib header and check. A width and height below 2^32, bits a
// pixel below 2^16.
constexpr int64_t pngCodedBound(int64_t width, int64_t height, int64_t bitsPerPixel)
{
    const int64_t raw = timesCapped(height, 1 + (width * bitsPerPixel + 7) / 8) + 7 * (height + 8);
    return raw + 5 * (raw / 16383 + 1) + 6;
}

// A BMP's pixels (a width and height below 2^32, bits a pixel below 2^16):
// rows padded to 32 bits, or run-length codes at their
// longest, a run for every pixel, an end-of-line code for every row and the
// end code.
constexpr int64_t bmpCodedBound(int64_t width, int64_t height, int64_t bitsPerPixel, bool runLength)
{
    return runLength ? timesCapped(height, 2 * width + 2) + 2 : timesCapped((width * bitsPerPixel + 31) / 32 * 4, height);
}

// An animation's further frames, together, beyond the data of the frame
// the picture is (its pixel data's bound): half the allowance, so that
// the walk over frames left out still has the rest.
constexpr int64_t kFurtherFrames = kPictureAllowance / 2;

// A GIF's frame of width x height pixels at its largest: a code of at most
// 12 bits for every pixel and a clear code before each, three bytes a pixel,
// in sub-blocks of 255 bytes behind a length byte each.
constexpr int64_t gifCodedBound(int64_t width, int64_t height)
{
    const int64_t codes = timesCapped(width, height) * 3;
    return codes + codes / 255 + 1024;
}

// A WebP's image data: lossless at its largest stores each pixel's four
// channels in codes of at most 15 bits (two 32-bit pixels take 15 bytes),
// the lossy format less; an alpha channel's own data besides.
constexpr int64_t webpCodedBound(int64_t width, int64_t height) { return width * height * 9 + 4096; }

// A picture in a format of no coded bound of its own (PPM, an icon, XPM, a
// TGA without its footer) at its largest: every pixel in 32 bytes, more than
// four 16-bit channels take written out as text, with 64 KiB for its header
// and tables.
constexpr int64_t plainCodedBound(int64_t width, int64_t height)
{
    return timesCapped(timesCapped(width, height), 32) + 65536;
}

// A TIFF page's strips or tiles together at their largest: `pieces` of
// them, each `rows` rows of `rowBytes` bytes unpacked (`rowPixels` pixels of
// `samples` samples: the piece's own, a tile's padding included), stored
// with `compression` as TIFF numbers it. Uncompressed, the rows; PackBits a
// head byte for every 128 bytes of each row at worst; LZW a code of at most
// 12 bits for every byte and the clear codes between; deflate in stored
// blocks; JPEG its blocks of every sample at their longest codes; CCITT's
// codes a run of one pixel for every pixel, at most 4 bytes with their mode.
// A compression not named here (LZMA, Zstandard, a camera maker's) at worst
// what the longest of these would take. Each piece a kilobyte besides for
// its codec's heads and tables.
constexpr int64_t tiffCodedBound(int64_t compression, int64_t pieces, int64_t rows, int64_t rowPixels,
                                 int64_t samples, int64_t rowBytes)
{
    const int64_t raw = timesCapped(rows, rowBytes);
    const int64_t pixels = timesCapped(rows, rowPixels);
    const int64_t blocks = timesCapped(timesCapped((rows + 7) / 8, (rowPixels + 7) / 8), samples);
    const int64_t jpeg = jpegCodedBound(blocks, 64, false);
    int64_t piece = 0;
    switch (compression) {
    case 1: piece = raw; break;
    case 32773: piece = raw + timesCapped(rows, rowBytes / 128 + 1); break;
    case 5: piece = timesCapped(raw, 2); break;
    case 8: case 32946: piece = raw + 5 * (raw / 16383 + 1) + 6; break;
    case 6: case 7: piece = jpeg; break;
    case 2: case 3: case 4: piece = timesCapped(pixels, 4); break;
    default: piece = std::max({timesCapped(raw, 2), jpeg, timesCapped(pixels, 4)}); break;
    }
    return timesCapped(pieces, std::min(piece, int64_t(1) << 50) + 1024);
}

// The whole file's bound: the pixel data's largest coded size plus the one
// allowance.
constexpr int64_t pictureByteBound(int64_t codedBound) { return codedBound + kPictureAllowance; }

} // namespace qb::picdata
