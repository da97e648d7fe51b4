#include "platform/PictureData.h"

#include "platform/JpegEntropyScan.h"
#include "platform/PictureBytes.h"
#include "platform/WorkerThreads.h"

#include <algorithm>
#include <array>
#include <bit>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <semaphore>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>
#include <zlib.h>

namespace qb::picdata {

namespace {

// A JPEG that ends before its end-of-image marker (a copy or download cut
// short): the decoder fills what is missing with grey and only warns, so the
// page and the print would show it.
bool jpegComplete(const unsigned char *b, size_t size)
{
    if (size < 4 || b[0] != 0xFF || b[1] != 0xD8)
        return false;
    return JpegEndWalk().step(b, size) > 0;
}


// An uncompressed BMP's rows must all be in the file: the decoder stops
// quietly where the file does and leaves the rest of the picture blank.
bool bmpComplete(const unsigned char *b, size_t size)
{
    const int64_t n = int64_t(size);
    BmpHeader h;
    if (n < 54 || !readBmpHeader(b, size, &h))
        return false;
    if (h.infoSize < 40)
        return true; // the old OS/2 header: left to the decoder
    if (h.compression != 0 && h.compression != 3)
        return true; // run-length data has no fixed size
    // A header may claim any width, height and depth: the rows are counted
    // against the bytes after the pixel offset, never multiplied out.
    if (h.offset > n)
        return false;
    const int64_t rowBytes = h.rowBytes();
    return h.height == 0 || rowBytes == 0 || (n - h.offset) / rowBytes >= std::abs(h.height);
}

// A GIF's blocks walked to its trailer: the decoder shows a cut GIF as far as
// it goes and says nothing.
bool gifComplete(const unsigned char *b, size_t size)
{
    return PictureEndWalk().step(b, size, int64_t(size)) > 0;
}

bool startsWith(const unsigned char *b, size_t n, const char *s, size_t len)
{
    return n >= len && std::memcmp(b, s, len) == 0;
}

} // namespace

namespace {

// The header of an uncompressed true-colour TGA, the one kind Qt's reader
// takes (with the footer of TGA 2.0): no magic number tells it, its fields do.
bool isTga(const unsigned char *b, int64_t n)
{
    return n >= 18 && b[1] <= 1 && b[2] == 2 && (b[16] == 16 || b[16] == 24 || b[16] == 32) &&
           (b[12] | b[13]) != 0 && (b[14] | b[15]) != 0;
}

} // namespace

bool readBmpHeader(const unsigned char *b, size_t size, BmpHeader *out)
{
    const int64_t n = int64_t(size);
    if (n < 26 || b[0] != 'B' || b[1] != 'M')
        return false;
    BmpHeader h;
    h.infoSize = le32(b + 14);
    if (!h.core() && n < 54)
        return false;
    h.fileSize = le32(b + 2);
    h.offset = le32(b + 10);
    if (h.core()) {
        h.width = le16(b + 18);
        h.height = le16(b + 20);
        h.bits = le16(b + 24);
    } else {
        h.width = int32_t(le32(b + 18));
        h.height = int32_t(le32(b + 22));
        h.bits = le16(b + 28);
        h.compression = le32(b + 30);
        h.dataSize = le32(b + 34);
    }
    *out = h;
    return true;
}

int64_t tgaDataEnd(const unsigned char *b)
{
    const int64_t mapEntries = int64_t(b[5]) | int64_t(b[6]) << 8, mapBits = b[7];
    const int64_t pixels = (int64_t(b[12]) | int64_t(b[13]) << 8) * (int64_t(b[14]) | int64_t(b[15]) << 8);
    return 18 + b[0] + (b[1] ? mapEntries * ((mapBits + 7) / 8) : 0) + pixels * (b[16] / 8);
}

Format formatOf(const unsigned char *b, size_t n)
{
    if (isJpeg(b, n))
        return Format::Jpeg;
    if (isPng(b, n))
        return Format::Png;
    if (startsWith(b, n, "GIF8", 4))
        return Format::Gif;
    if (startsWith(b, n, "BM", 2))
        return Format::Bmp;
    if (startsWith(b, n, "II*\0", 4) || startsWith(b, n, "MM\0*", 4) || startsWith(b, n, "II+\0", 4) ||
        startsWith(b, n, "MM\0+", 4))
        return Format::Tiff;
    if (startsWith(b, n, "RIFF", 4) && n >= 12 && std::memcmp(b + 8, "WEBP", 4) == 0)
        return Format::WebP;
    if (isTga(b, int64_t(n)))
        return Format::Tga;
    return Format::Other;
}

int64_t PictureEndWalk::step(const unsigned char *b, size_t size, int64_t fileSize)
{
    const int64_t n = int64_t(size);
    need = 0;
    most = INT64_MAX;
    if (!known) {
        // Enough for every header that tells a format (a TGA's is 18 bytes).
        if (n < 18 && n < fileSize) {
            need = std::min<int64_t>(18, fileSize);
            return kMore;
        }
        kind = formatOf(b, size);
        known = true;
    }
    auto upTo = [&](int64_t end) {
        end = std::min(end, fileSize);
        return n < end ? (need = end, kMore) : end;
    };
    switch (kind) {
    case Format::Jpeg: {
        jpeg.leaveOut = leaveOut;
        const int64_t end = jpeg.step(b, size);
        if (end == JpegEndWalk::kLeaveOut) {
            leaveFrom = jpeg.leaveFrom;
            leaveTo = jpeg.leaveTo;
            return kLeaveOut;
        }
        if (end == JpegEndWalk::kCostly)
            return kCostly;
        if (end < 0)
            return kBroken;
        need = n + 1;
        if (end == 0) {
            // Between scans the segments come one at a time: one left out
            // is never read.
            if (jpeg.want > n)
                need = most = jpeg.want;
            return kMore;
        }
        // The pictures a camera appends end the file where its index says,
        // when the file holds them, each a whole JPEG that its own walk ends
        // where the index says, and all of them (with what lies between
        // them) within the file's one allowance, on the account of the rest
        // it carries besides its picture. Otherwise the index claims what is
        // not there, or more than the picture is worth: the picture is the
        // first, a sound JPEG on its own, and the rest is left out unread.
        if (jpeg.appendedEnd <= end || jpeg.appendedEnd > fileSize || !jpeg.besidesFit(jpeg.appendedEnd - end))
            return end;
        if (n < jpeg.appendedEnd)
            return upTo(jpeg.appendedEnd);
        for (const JpegEndWalk::Appended &p : jpeg.appended) {
            if (p.at < end || JpegEndWalk().step(b + p.at, size_t(p.size)) != p.size)
                return end;
        }
        return jpeg.appendedEnd;
    }
    case Format::Gif: return gifStep(b, n, fileSize);
    case Format::Bmp: return bmpStep(b, n, fileSize);
    case Format::Tiff: return tiffStep(b, n, fileSize);
    case Format::WebP: {
        // A RIFF file: the size its header states, padded to an even number.
        // A size beyond the file is a file cut short (or a size no writer
        // wrote): no decoder reads it, and it is read no further.
        const int64_t body = le32(b + 4);
        if (8 + body > fileSize)
            return kBroken;
        return upTo(8 + body + (body & 1));
    }
    case Format::Tga: {
        // Header, identification, colour map, pixels; then the footer that
        // names TGA 2.0, right after them or after the extension area (495
        // bytes). Without it (an older writer's file, or one whose footer
        // follows a developer area) nothing points past the pixels, and the
        // picture ends with them: every reader draws it from them.
        const int64_t data = tgaDataEnd(b);
        static const char kSignature[] = "TRUEVISION-XFILE."; // with its zero: 18 bytes
        for (const int64_t footer : {data, data + 495}) {
            if (footer + 26 > fileSize)
                continue;
            if (n < footer + 26)
                return upTo(footer + 26);
            if (std::memcmp(b + footer + 8, kSignature, sizeof kSignature) == 0)
                return footer + 26;
        }
        return upTo(data);
    }
    default: return kUnknown;
    }
}

GifBlocks::Met GifBlocks::next(const unsigned char *b, int64_t n)
{
    auto more = [&](int64_t upTo) {
        wanted = upTo;
        return Met::More;
    };
    if (at == 0) {
        if (n < 13)
            return more(13);
        at = 13 + table(b[10]);
    }
    if (at >= n)
        return more(at + 1);
    if (inSub) {
        if (b[at] == 0) {
            ++at;
            inSub = false;
            return Met::End;
        }
        at += 1 + b[at];
        return Met::SubBlock;
    }
    const unsigned char c = b[at];
    if (c == 0x3B)
        return Met::Trailer;
    const int64_t head = c == 0x21 ? 2 : c == 0x2C ? 10 : 0;
    if (head > 0 && at + head > n && !headsStray)
        return more(at + head);
    from = at;
    if (head == 0 || at + head > n) {
        auto stray = [](unsigned char k) { return k != 0x21 && k != 0x2C && k != 0x3B; };
        do
            ++at;
        while (at < n && stray(b[at]));
        return Met::Stray;
    }
    frame = c == 0x2C;
    label = frame ? 0x2C : b[at + 1];
    at += frame ? 10 + table(b[at + 9]) + 1 : 2; // a frame's descriptor, colour table, code size
    data = at;
    inSub = true;
    return Met::Block;
}

int64_t PictureEndWalk::gifStep(const unsigned char *b, int64_t n, int64_t fileSize)
{
    using Met = GifBlocks::Met;
    auto more = [&](int64_t upTo) {
        need = std::max(upTo, n + 1);
        return kMore;
    };
    for (;;) {
        const Met met = gif.next(b, n);
        switch (met) {
        case Met::Trailer: return gif.at + 1;
        case Met::Stray:
            // Some writers pad between blocks with zeros; every decoder
            // passes over them to the next block, and the outside readers
            // pass over any byte that starts no block (a palette a few bytes
            // too long or short). Such bytes are no pixel data: beyond the
            // allowance they are left out, and a picture whose frame is whole
            // ends where they begin (what follows, a trailer or more, is left
            // out with them).
            if (padFrom < 0)
                padFrom = gif.from;
            if (!parts.account.take(gif.at - gif.from))
                return frameWhole ? padFrom : kCostly;
            continue;
        case Met::Block:
            padFrom = -1;
            if (gif.inFrame() && framesBound == 0) {
                // The screen's size, or the first frame's where it is larger.
                const int64_t width = std::max(le16(b + 6), le16(b + gif.from + 5));
                const int64_t height = std::max(le16(b + 8), le16(b + gif.from + 7));
                framesBound = gifCodedBound(width, height);
            }
            // A frame's control (its delay, transparency) changes the
            // picture: it is kept, on the file's account.
            if (gif.label == 0xF9 && !parts.account.take(kPartCost))
                return kCostly;
            // Once an extension has been left out, the others that follow
            // are: the parts besides the pixels are full.
            if (leftSome && !gif.inFrame() && gif.label != 0xF9) {
                leaving = true;
                if (!parts.account.take(kPartCost))
                    return kCostly;
            }
            continue;
        case Met::More:
            // A frame whose sub-blocks fill the file to its last byte lacks
            // only its terminator and the trailer; a file that ends after a
            // whole frame lacks only its trailer: every decoder reads them.
            if (n >= fileSize && gif.at == n && gif.inSub && gif.inFrame())
                return n;
            if (n >= fileSize && gif.at >= n && !gif.inSub && frameWhole)
                return n;
            if (!(gif.inSub && leaving)) {
                // Once an extension has been left out, so is the next: what
                // it holds is not read ahead.
                if (leaveOut && leftSome && !(gif.inSub && gif.inFrame()))
                    most = std::max(gif.wanted, n + 1);
                return more(gif.wanted);
            }
            break;
        case Met::SubBlock:
        case Met::End: {
            if (gif.inFrame()) {
                // The frames' data together: the picture's pixel data is one
                // frame's at its largest, and an animation's further frames
                // come from the file's allowance (kFurtherFrames of it). Past
                // that the picture ends before the frame that passes it, the
                // frames before whole.
                const int64_t beyond = std::max<int64_t>(0, framesData + gif.at - gif.from - framesBound);
                if (beyond > kFurtherFrames || !parts.account.left(beyond - framesCharged))
                    return frameWhole ? gif.from : kCostly;
                if (met == Met::End) {
                    parts.account.take(beyond - framesCharged);
                    framesCharged = beyond;
                    framesData += gif.at - gif.from;
                    frameWhole = true;
                }
                continue;
            }
            const int64_t bytes = gif.at - gif.from;
            if (gif.label == 0xF9) {
                if (!(met == Met::End ? parts.account.take(bytes) : parts.account.left(bytes)))
                    return kCostly;
                continue;
            }
            // A comment, a program's data, text no decoder draws: kept while
            // the file's parts besides its pixels are little together, left
            // out beyond that.
            if (!leaving && met == Met::SubBlock && !parts.othersFit(bytes)) {
                leaving = leftSome = true;
                if (!parts.account.take(kPartCost))
                    return kCostly;
            }
            if (!leaving && met == Met::End) {
                const Part part = parts.take(gif.label, PartKind::Other, 0, bytes);
                if (part == Part::Refused)
                    return kCostly;
                leaving = part == Part::LeftOut;
                leftSome = leftSome || leaving;
            }
            if (!leaving)
                continue;
            if (met == Met::SubBlock) {
                if (!parts.account.take(kHopCost))
                    return kCostly;
                continue;
            }
            leaving = false;
            break;
        }
        }
        // The extension left out, as far as it has been walked (to its end,
        // or where the bytes run out).
        if (!leaveOut) {
            if (met == Met::More)
                return more(gif.wanted);
            continue;
        }
        if (gif.at > gif.from) {
            leaveFrom = gif.from;
            leaveTo = gif.at;
            gif.at = gif.from; // the bytes after them come here
            return kLeaveOut;
        }
        // Its next sub-block's length is read on its own: the rest is never read.
        need = most = gif.at + 1;
        return kMore;
    }
}

int64_t PictureEndWalk::bmpStep(const unsigned char *b, int64_t n, int64_t fileSize)
{
    auto more = [&](int64_t upTo) {
        need = std::max(upTo, n + 1);
        return kMore;
    };
    if (bmpEnd == 0) {
        // The header's sizes; what it claims beyond the file is the file's
        // end (the decode finds such a file cut short).
        const int64_t header = std::min<int64_t>(fileSize, 14 + 124);
        if (n < header)
            return more(header);
        BmpHeader h;
        if (!readBmpHeader(b, size_t(n), &h))
            return kUnknown;
        // Pixel data no decoder reads is refused by its header, before its
        // stated size is read.
        if (!h.drawable())
            return kBroken;
        const uint32_t infoSize = uint32_t(h.infoSize);
        const int64_t width = std::abs(h.width), height = std::abs(h.height), bits = h.bits;
        const int64_t offset = h.offset;
        // The header, its colour table, its profile and whatever else the
        // file carries besides its pixels fit the allowance: a picture is
        // worth no more (it lies beyond the sizes its header claims, and
        // further sizes the header claims are left out).
        const bool runLength = h.runLength();
        const int64_t bound = pictureByteBound(bmpCodedBound(width, height, bits, runLength));
        int64_t end = std::max<int64_t>(offset, 14 + infoSize);
        if (end > bound)
            return kCostly;
        if (h.inRows()) {
            const int64_t rowBytes = h.rowBytes();
            end = rowBytes == 0 || height <= (fileSize - std::min(offset, fileSize)) / rowBytes
                      ? std::max(end, offset + rowBytes * height)
                      : fileSize;
        } // run-length data is walked to its end code, below
        if (std::min(end, fileSize) > bound)
            return kCostly;
        // An embedded colour profile (the V5 header) may follow the pixels.
        if (infoSize >= 124 && n >= 14 + 124 && le32(b + 14 + 56) == 0x4D424544) {
            const int64_t profileEnd = 14 + int64_t(le32(b + 14 + 112)) + le32(b + 14 + 116);
            if (profileEnd <= fileSize && profileEnd > bound)
                return kCostly;
            if (profileEnd <= fileSize)
                end = std::max(end, profileEnd);
        }
        // The file size the header states covers whatever else its writer put
        // there, as long as the file holds it and the picture is worth it.
        const int64_t stated = h.fileSize;
        if (stated <= fileSize && stated <= bound)
            end = std::max(end, stated);
        bmpEnd = std::min(end, fileSize);
        rleBound = bound;
        inSub = runLength;
        runs = BmpRuns(width, height, int(bits), offset);
    }
    if (inSub) {
        // The run-length codes to where every reader's picture has ended, or
        // to the end-of-picture code (0, 1): its size ends the picture as
        // well (its end code may be left out, as readers take it), and what
        // follows is no part of it.
        switch (runs.read(b, n, true, rleBound)) {
        case BmpRuns::Stop::Whole:
            // An end code right after the last pixel still belongs to it.
            if (runs.at + 2 > n && runs.at + 2 <= fileSize)
                return more(runs.at + 2);
            if (runs.at + 2 <= n && b[runs.at] == 0 && b[runs.at + 1] == 1)
                runs.at += 2;
            break;
        case BmpRuns::Stop::EndCode: break;
        case BmpRuns::Stop::Limit: return kCostly; // codes that draw little, more than any picture of its size takes
        case BmpRuns::Stop::Short:
            if (runs.need <= fileSize)
                return more(runs.need);
            runs.at = fileSize; // the data is cut: the decode judges it
            break;
        }
        inSub = false;
        bmpEnd = std::max(bmpEnd, std::min(runs.at, fileSize));
    }
    if (n < bmpEnd)
        return more(bmpEnd);
    return bmpEnd;
}

int64_t unpackedSize(const unsigned char *b, size_t n, int64_t limit)
{
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return limit + 1;
    z.next_in = const_cast<Bytef *>(b);
    z.avail_in = uInt(std::min<size_t>(n, UINT32_MAX));
    unsigned char out[16384];
    int64_t total = 0;
    for (;;) {
        z.next_out = out;
        z.avail_out = sizeof out;
        const int r = inflate(&z, Z_NO_FLUSH);
        total += int64_t(sizeof out - z.avail_out);
        if (total > limit || r == Z_STREAM_END || (r != Z_OK && r != Z_BUF_ERROR) ||
            (r == Z_BUF_ERROR && z.avail_in == 0))
            break;
    }
    inflateEnd(&z);
    return total;
}

bool tiffDamagedByDirectory(const unsigned char *b, size_t n, int64_t unpackFrom, std::string *why)
{
    if (formatOf(b, n) != Format::Tiff)
        return false;
    PictureEndWalk walk;
    if (walk.step(b, n, int64_t(n)) <= 0)
        return false; // the walk's verdict on its structure stands
    if (!walk.tiffFault.empty()) {
        if (why)
            *why = walk.tiffFault;
        return true;
    }
    // What decoding the first page holds: its picture (up to 8 bytes a
    // pixel) and a strip.
    int64_t strip = 0;
    for (const PictureEndWalk::TiffStrip &s : walk.tiffDeflatedStrips)
        strip = std::max(strip, s.unpacked);
    if (timesCapped(walk.tiffFirstPagePixels, 8) + strip <= unpackFrom)
        return false;
    for (size_t k = 0; k < walk.tiffDeflatedStrips.size(); ++k) {
        const PictureEndWalk::TiffStrip &s = walk.tiffDeflatedStrips[k];
        if (s.at > int64_t(n) || s.bytes > int64_t(n) - s.at)
            continue; // beyond the file: the walk's to tell
        const int64_t got = unpackedSize(b + s.at, size_t(s.bytes), s.unpacked);
        if (got < s.unpacked) {
            if (why)
                *why = "strip " + std::to_string(k + 1) + " of the first page unpacks to " + std::to_string(got) +
                       " of the " + std::to_string(s.unpacked) + " bytes its rows take";
            return true;
        }
    }
    return false;
}

BmpRuns::Stop BmpRuns::read(const unsigned char *b, int64_t n, bool toRows, int64_t limit)
{
    const int64_t all = pixels();
    for (;;) {
        if (given >= all && (!toRows || lines >= height))
            return Stop::Whole;
        if (at > limit)
            return Stop::Limit;
        auto wanted = [&](int64_t upTo) {
            need = upTo;
            return upTo > n;
        };
        if (wanted(at + 2))
            return Stop::Short;
        const unsigned char count = b[at], code = b[at + 1];
        if (count != 0) { // a run of one colour
            const int64_t placed = std::clamp<int64_t>(width - x, 0, count);
            lost = lost || placed < count;
            given += placed;
            x += placed;
            at += 2;
        } else if (code == 0) { // end of line
            ++lines;
            if (width > 0 && given % width != 0)
                given += width - given % width;
            else if (x == 0 && !lost)
                given += width; // a line left blank; not trusted once runs have lost pixels
            x = 0;
            at += 2;
        } else if (code == 1) { // end of picture
            at += 2;
            return Stop::EndCode;
        } else if (code == 2) { // a move right and down
            if (wanted(at + 4))
                return Stop::Short;
            given += b[at + 2] + int64_t(b[at + 3]) * width;
            x = width > 0 ? given % width : 0;
            lines += b[at + 3];
            at += 4;
        } else { // `code` pixels given one by one, padded to 16 bits
            const int64_t bytes = halfBytes ? (code + 1) / 2 : code;
            if (wanted(at + 2 + bytes))
                return Stop::Short;
            at += 2 + ((bytes + 1) & ~int64_t(1));
            given += code;
            x += code;
        }
    }
}

const unsigned char *FilePieces::find(int64_t at, int64_t length) const
{
    auto p = pieces.upper_bound(at);
    if (p == pieces.begin())
        return nullptr;
    --p;
    const int64_t offset = at - p->first;
    if (length < 0 || length > int64_t(p->second.size()) - offset)
        return nullptr;
    return p->second.data() + offset;
}

const unsigned char *FilePieces::get(int64_t at, int64_t length)
{
    if (at < 0 || length < 0 || at > fileSize || length > fileSize - at)
        return nullptr;
    static const unsigned char none = 0;
    if (length == 0)
        return &none;
    if (const unsigned char *p = find(at, length))
        return p;
    // What is held of the start is not read again.
    int64_t from = at;
    if (auto p = pieces.upper_bound(at); p != pieces.begin() && (--p)->first + int64_t(p->second.size()) > at)
        from = p->first + int64_t(p->second.size());
    const int64_t to = std::min(fileSize, std::max(at + length, at + kAhead));
    std::vector<unsigned char> bytes(size_t(to - from));
    if (!read || !read(from, to - from, bytes.data()))
        return nullptr;
    hold(from, bytes.data(), to - from);
    return find(at, length);
}

void FilePieces::hold(int64_t at, const unsigned char *bytes, int64_t length)
{
    if (length <= 0)
        return;
    // The pieces this one overlaps or touches are joined with it.
    auto first = pieces.upper_bound(at);
    if (first != pieces.begin() && std::prev(first)->first + int64_t(std::prev(first)->second.size()) >= at)
        --first;
    int64_t from = at, to = at + length;
    auto last = first;
    for (; last != pieces.end() && last->first <= at + length; ++last) {
        from = std::min(from, last->first);
        to = std::max(to, last->first + int64_t(last->second.size()));
    }
    // A piece read on from its end grows in place.
    const bool grown = first != last && first->first == from;
    std::vector<unsigned char> joined;
    if (grown)
        joined = std::move(first->second);
    joined.resize(size_t(to - from));
    for (auto p = grown ? std::next(first) : first; p != last; ++p)
        std::copy(p->second.begin(), p->second.end(), joined.begin() + (p->first - from));
    std::copy(bytes, bytes + length, joined.begin() + (at - from));
    pieces.erase(first, last);
    pieces.emplace(from, std::move(joined));
}

bool TiffStructure::open(const unsigned char *bytes, int64_t size, bool bigAllowed)
{
    b = bytes;
    n = size;
    if (n < 4 || !((b[0] == 'I' && b[1] == 'I') || (b[0] == 'M' && b[1] == 'M')))
        return false;
    little = b[0] == 'I';
    big = bigAllowed && (b[2] == 43 || b[3] == 43);
    return true;
}

int64_t TiffStructure::typeSize(uint64_t type)
{
    switch (type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: case 13: return 4;
    case 5: case 10: case 12: case 16: case 17: case 18: return 8;
    default: return 0;
    }
}

TiffStructure::Entry TiffStructure::entry(int64_t e) const
{
    Entry a;
    a.big = big;
    a.tag = u16(e);
    a.type = u16(e + 2);
    a.count = big ? offset(e + 4) : int64_t(u32(e + 4));
    const int64_t width = typeSize(a.type);
    if (width == 0 || a.count > (int64_t(1) << 40))
        return a;
    a.bytes = width * a.count;
    a.inlined = a.bytes <= inlineSize();
    a.at = a.inlined ? e + (big ? 12 : 8) : offset(e + (big ? 12 : 8));
    return a;
}

int64_t PictureEndWalk::tiffDirectories(FilePieces &file)
{
    need = 0;
    most = INT64_MAX;
    kind = Format::Tiff;
    known = true;
    const int64_t head = std::min<int64_t>(file.fileSize, 16);
    const unsigned char *b = file.get(0, head);
    if (!b) {
        need = head;
        return kMore;
    }
    return tiffStep(b, head, file.fileSize, &file);
}

int64_t PictureEndWalk::tiffStep(const unsigned char *b, int64_t n, int64_t fileSize, FilePieces *file)
{
    TiffStructure t;
    t.open(b, n, true);
    t.file = file;
    const int64_t headerSize = t.headerSize();
    if (n < headerSize)
        return n < fileSize ? (need = headerSize, kMore) : kUnknown;
    const int64_t countSize = t.countSize(), inlineSize = t.inlineSize();
    using Array = TiffStructure::Entry;
    // Whether the bytes [at, at + length) are read: what is not read yet is
    // wanted. A directory, its entries or the strips it names beyond the
    // file are a file cut short or a pointer damaged: the reader of the first
    // page passes over what only a later page needs, and a copy to that end
    // would cut the file further.
    int64_t wanted = 0;
    bool beyond = false;
    auto have = [&](int64_t at, int64_t length) {
        if (at > fileSize || length > fileSize - at) {
            beyond = true;
            return false;
        }
        if (!t.inside(at, length)) {
            wanted = std::max(wanted, at + length);
            return false;
        }
        return true;
    };
    int64_t extent = headerSize;
    // A page's layout against its strips or tiles (tiffFault, and the first
    // page's tiffDeflatedStrips), its fields read as libtiff reads them (the
    // first value; a default where a field is left out). Only values the
    // bytes hold so far are read: the last step, over all the walk reads,
    // tells.
    auto judgeLayout = [&](const std::map<uint64_t, Array> &layout, const Array &at, const Array &length) {
        auto field = [&](uint64_t tag, int64_t otherwise) -> int64_t {
            const auto f = layout.find(tag);
            if (f == layout.end())
                return otherwise;
            const Array &a = f->second;
            return a.count >= 1 && a.words() && t.inside(a.at, TiffStructure::typeSize(a.type)) ? t.value(a, 0) : -1;
        };
        auto whole = [&](const Array &a) { return a.at >= 0 && a.words() && t.inside(a.at, a.bytes); };
        const int64_t width = field(256, 0), height = field(257, 0), samples = field(277, 1), planes = field(284, 1);
        const int64_t bits = field(258, 1), compression = field(259, 1), photometric = field(262, 0);
        const int64_t rows = field(278, int64_t(0xFFFFFFFF)), tileWidth = field(322, 0), tileLength = field(323, 0);
        const bool tiled = layout.count(322) || layout.count(323);
        if (width <= 0 || height <= 0 || samples <= 0 || bits <= 0 || bits > 64 || planes < 0 || !whole(at) ||
            !whole(length))
            return;
        if (tiled ? tileWidth <= 0 || tileLength <= 0 : rows <= 0)
            return;
        int64_t pieces = tiled ? timesCapped((width + tileWidth - 1) / tileWidth, (height + tileLength - 1) / tileLength)
                               : (height + rows - 1) / rows;
        if (planes == 2)
            pieces = timesCapped(pieces, samples);
        const int64_t listed = std::min(at.count, length.count);
        if (listed < pieces) {
            tiffFault = "page " + std::to_string(tiffPages) + " names " + std::to_string(listed) + (tiled ? " tiles" : " strips") +
                        " where its size takes " + std::to_string(pieces);
            return;
        }
        // Strips of up to a few thousand; more are not listed (their
        // directory takes more than the strips it would spare).
        if (tiffPages != 1 || tiled || (planes == 2 && samples > 1) || photometric == 6 ||
            (compression != 8 && compression != 32946) || pieces > 4096)
            return;
        const int64_t rowBytes = (timesCapped(timesCapped(width, samples), bits) + 7) / 8;
        for (int64_t k = 0; k < pieces; ++k)
            tiffDeflatedStrips.push_back(
                {t.value(at, k), t.value(length, k), timesCapped(std::min(rows, height - k * rows), rowBytes)});
        tiffFirstPagePixels = timesCapped(width, height);
    };
    // What a directory's strips or tiles may take together, by its layout
    // (tiffCodedBound); -1 where the layout does not tell (no size), -2
    // while the bytes do not hold its fields yet.
    auto codedBound = [&](const std::map<uint64_t, Array> &layout) -> int64_t {
        bool later = false;
        auto field = [&](uint64_t tag, int64_t otherwise) -> int64_t {
            const auto f = layout.find(tag);
            if (f == layout.end())
                return otherwise;
            const Array &a = f->second;
            if (a.count < 1 || !a.words())
                return -1;
            if (!have(a.at, TiffStructure::typeSize(a.type))) {
                later = true;
                return -1;
            }
            return t.value(a, 0);
        };
        const int64_t width = field(256, 0), height = field(257, 0), planes = field(284, 1);
        const int64_t compression = field(259, 1), rows = field(278, int64_t(0xFFFFFFFF));
        const int64_t tileWidth = field(322, 0), tileLength = field(323, 0);
        // Samples and their bits as libtiff takes them: the first value, at
        // least one (the bits a sample take may be any number up to 64).
        const int64_t samples = field(277, 1), bits = field(258, 1);
        const bool tiled = layout.count(322) || layout.count(323);
        if (later)
            return -2;
        if (width <= 0 || height <= 0 || samples <= 0 || bits <= 0 || bits > 64 || planes < 0)
            return -1;
        if (tiled ? tileWidth <= 0 || tileLength <= 0 : rows <= 0)
            return -1;
        const int64_t pieceWidth = tiled ? tileWidth : width, pieceRows = tiled ? tileLength : std::min(rows, height);
        int64_t pieces = tiled ? timesCapped((width + tileWidth - 1) / tileWidth, (height + tileLength - 1) / tileLength)
                               : (height + rows - 1) / rows;
        const int64_t pieceSamples = planes == 2 ? 1 : samples;
        if (planes == 2)
            pieces = timesCapped(pieces, samples);
        const int64_t rowBytes = (timesCapped(timesCapped(pieceWidth, pieceSamples), bits) + 7) / 8;
        return tiffCodedBound(compression, pieces, pieceRows, pieceWidth, pieceSamples, rowBytes);
    };
    // The file's account: its directories, every value its entries point to
    // (a program's private data, text, XMP, a colour profile, the lists of
    // strips) and the bytes no entry names at all are charged to the one
    // allowance; strips and tiles to their directory's coded bound. libtiff
    // reads every value of a directory it opens, so a value over the
    // allowance refuses the file before libtiff sees it. `named` counts the
    // bytes the structure names (where names overlap, more than once).
    PictureAllowance account;
    int64_t named = headerSize;
    // Each directory to read, and whether it is one of the chain of pages
    // (the others are sub-pictures and the camera's directories).
    std::vector<std::pair<int64_t, bool>> directories{{t.firstDirectory(), true}};
    std::vector<int64_t> seen;
    tiffPages = 0;
    tiffChainBroken = false;
    tiffFault.clear();
    tiffDeflatedStrips.clear();
    tiffFirstPagePixels = 0;
    tiffPageSizes.clear();
    tiffDirectoriesRead = false;
    // The directory chain, the sub-directories and the camera's (Exif, GPS,
    // interoperability), each once, and their entries: a bounded number of
    // each, every directory counted alike. Past the bound the file is
    // refused: taking the furthest point the directories walked so far name
    // would cut off the pages after them, and the whole file is what it
    // claims, with no bound at all.
    int64_t entries = 0;
    while (!directories.empty()) {
        const auto [dir, page] = directories.back();
        directories.pop_back();
        if (dir < headerSize || std::binary_search(seen.begin(), seen.end(), dir)) {
            // A page's pointer into the header or back to a directory read
            // before: readers stop there, refusing the file.
            tiffChainBroken = tiffChainBroken || page;
            continue;
        }
        if (int64_t(seen.size()) >= kTiffDirectories || !account.take(kPartCost))
            return kCostly;
        seen.insert(std::upper_bound(seen.begin(), seen.end(), dir), dir);
        tiffPages += page;
        if (!have(dir, countSize))
            continue;
        const int64_t count = t.entries(dir);
        if (count > kTiffEntries || (entries += count) > kTiffEntries)
            return kCostly;
        const int64_t next = t.nextAt(dir, count);
        if (!have(dir, next + inlineSize - dir))
            continue;
        extent = std::max(extent, next + inlineSize);
        named += next + inlineSize - dir;
        Array offsets, sizes, jpegAt, jpegSize;
        // The page's layout: its size, samples, planes, strips or tiles.
        std::map<uint64_t, Array> layout;
        for (int64_t k = 0; k < count; ++k) {
            const Array a = t.entry(t.entryAt(dir, k));
            if (!a.known())
                continue;
            const uint64_t tag = a.tag, type = a.type;
            const int64_t total = a.bytes;
            const bool pointers = (tag == 330 || tag == 34665 || tag == 34853 || tag == 40965) &&
                                  (type == 4 || type == 13 || (t.big && (type == 16 || type == 18)));
            // A list of more directories than the walk reads is not read.
            if (pointers && a.count > kTiffDirectories - int64_t(directories.size()))
                return kCostly;
            if (total > inlineSize) {
                if (!account.take(total))
                    return kCostly;
                if (a.at <= fileSize && total <= fileSize - a.at) {
                    extent = std::max(extent, a.at + total);
                    named += total;
                }
            }
            if ((tag == 256 || tag == 257 || tag == 258 || tag == 259 || tag == 262 || tag == 277 ||
                         tag == 278 || tag == 284 || tag == 322 || tag == 323))
                layout[tag] = a;
            if (tag == 273 || tag == 324)
                offsets = a;
            else if (tag == 279 || tag == 325)
                sizes = a;
            else if (tag == 513)
                jpegAt = a;
            else if (tag == 514)
                jpegSize = a;
            else if (pointers && have(a.at, total)) {
                for (int64_t i = 0; i < a.count; ++i)
                    directories.push_back({t.value(a, i), false});
            }
        }
        // The bytes of the pieces a directory names, together (those
        // within the file); -1 while their lists are not read yet.
        auto pieces = [&](const Array &at, const Array &length) -> int64_t {
            if (at.at < 0 || length.at < 0 || at.count != length.count || !at.words() || !length.words())
                return 0;
            if (!have(at.at, at.bytes) || !have(length.at, length.bytes))
                return -1;
            int64_t sum = 0;
            for (int64_t k = 0; k < at.count; ++k) {
                const int64_t from = t.value(at, k), bytes = t.value(length, k);
                if (from > fileSize || bytes > fileSize - from) {
                    beyond = true;
                } else {
                    extent = std::max(extent, from + bytes);
                    sum += bytes;
                }
            }
            return sum;
        };
        // A camera's thumbnail in the old JPEG's way: a part of the file
        // besides the picture.
        const int64_t thumbnail = pieces(jpegAt, jpegSize);
        if (thumbnail > 0 && !account.take(thumbnail))
            return kCostly;
        named += std::max<int64_t>(0, thumbnail);
        // The strips or tiles: at most what the directory's pixels can
        // code to; where its layout does not tell, from the allowance.
        if (const int64_t data = pieces(offsets, sizes); data > 0) {
            const int64_t bound = codedBound(layout);
            if (bound >= 0 ? data > bound : bound == -1 && !account.take(data))
                return kCostly;
            named += data;
        }
        if (page) {
            const auto width = layout.find(256), height = layout.find(257);
            auto first = [&](const std::map<uint64_t, Array>::const_iterator &f) -> int64_t {
                return f != layout.end() && f->second.count >= 1 && f->second.words() &&
                               t.inside(f->second.at, TiffStructure::typeSize(f->second.type))
                           ? t.value(f->second, 0)
                           : 0;
            };
            tiffPageSizes.push_back({first(width), first(height)});
        }
        if (page && tiffFault.empty())
            judgeLayout(layout, offsets, sizes);
        if (const int64_t following = t.offset(next))
            directories.push_back({following, page});
    }
    // Whether anything lies beyond the file is told once all the rest is
    // read: a walk over part of the file takes the same way as over all.
    if (wanted > 0) {
        need = wanted;
        return kMore;
    }
    if (beyond)
        return kBroken;
    const int64_t end = std::min(extent, fileSize);
    // The bytes before the end that nothing names (a strip a gigabyte into
    // the file, with zeros before it): the outside readers pass over them,
    // and so the copy would carry them.
    if (!account.take(end - named))
        return kCostly;
    tiffDirectoriesRead = true;
    if (file || n < end) {
        need = end;
        return kMore;
    }
    return end;
}

bool isJpeg(const unsigned char *b, size_t n) { return startsWith(b, n, "\xFF\xD8", 2); }

namespace {

// Whether the byte after an FF in entropy-coded data leaves the data going on.
bool continuesScan(unsigned char next) { return next == 0x00 || next == 0xFF || (next & 0xF8) == 0xD0; }

} // namespace

int64_t jpegScanEnd(const unsigned char *b, int64_t from, int64_t n)
{
    int64_t i = from;
#if defined(__SSE2__)
    // A camera's data has an FF every few hundred bytes, nearly all of them
    // stuffed: looking for each on its own (memchr) cost a call per FF. Here
    // sixteen places at a time are tested whole, each beside its next byte.
    const __m128i ff = _mm_set1_epi8(char(0xFF)), zero = _mm_setzero_si128();
    const __m128i restartBits = _mm_set1_epi8(char(0xF8)), restart = _mm_set1_epi8(char(0xD0));
    for (; i + 17 <= n; i += 16) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + i));
        const __m128i isFF = _mm_cmpeq_epi8(here, ff);
        if (_mm_movemask_epi8(isFF) == 0)
            continue;
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + i + 1));
        const __m128i goesOn = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(next, zero), _mm_cmpeq_epi8(next, ff)),
                                            _mm_cmpeq_epi8(_mm_and_si128(next, restartBits), restart));
        if (const int ends = _mm_movemask_epi8(_mm_andnot_si128(goesOn, isFF)))
            return i + std::countr_zero(unsigned(ends));
    }
#endif
    for (; i + 1 < n; ++i) {
        const void *at = std::memchr(b + i, 0xFF, size_t(n - 1 - i));
        if (!at)
            break;
        i = static_cast<const unsigned char *>(at) - b;
        if (!continuesScan(b[i + 1]))
            return i;
    }
    return -1 - (n > from && b[n - 1] == 0xFF ? n - 1 : n);
}

int64_t JpegEndWalk::step(const unsigned char *b, size_t size)
{
    // Once ended, the walk is not taken again: its segments would be met
    // (and charged, and a kept one taken for a second of its kind) twice.
    if (ended > 0)
        return ended;
    const int64_t n = int64_t(size);
    int64_t i = at;
    // Where the bytes run out, the walk goes on from there next time.
    auto more = [&](int64_t upTo) {
        at = i;
        want = upTo;
        return int64_t(0);
    };
    for (;;) {
        if (inScan) {
            // Entropy-coded data runs to the next marker that is neither a
            // stuffed zero nor a restart marker.
            const int64_t end = jpegScanEnd(b, std::min(i, n), n);
            const bool found = end >= 0;
            i = found ? end : -1 - end;
            // The scans together are worth the picture's pixel data; what
            // they hold beyond it (a scan repeated, each within its own
            // bound) comes from the file's one allowance, as it is met. This
            // scan's bytes count up to its own bound, so that the verdict is
            // the same however the bytes came.
            if (const int64_t bound = codedBound(); bound > 0) {
                const int64_t held = scanLimit >= 0 ? std::min(i - scanFrom, scanLimit) : i - scanFrom;
                const int64_t beyond = std::max<int64_t>(0, scanBytes + held - bound);
                if (!parts.account.take(beyond - scansCharged))
                    return kCostly;
                scansCharged = std::max(scansCharged, beyond);
            }
            // Past the bound is past it however the bytes came: whole, or in
            // pieces that ended within the data.
            if (scanLimit >= 0 && i - scanFrom > scanLimit)
                return kBroken;
            if (!found)
                return more(0);
            scanBytes += i - scanFrom;
            inScan = false;
        }
        if (i + 1 >= n)
            return more(i + 2);
        if (b[i] != 0xFF)
            return kBroken;
        const unsigned char m = b[i + 1];
        if (m == 0xFF) { // fill bytes before a marker: nothing the picture shows
            if (!parts.account.take(1))
                return kCostly;
            ++i;
            continue;
        }
        if (m == 0xD9)
            return ended = i + 2;
        if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
            if (!parts.account.take(kPartCost))
                return kCostly;
            i += 2; // markers without a length
            continue;
        }
        if (i + 3 >= n)
            return more(i + 4);
        const int64_t length = (int64_t(b[i + 2]) << 8) | b[i + 3];
        if (length < 2)
            return kBroken;
        if (decidedAt != i) {
            // An APPn segment is told by the name its data begins with.
            const bool part = (m >= 0xE0 && m <= 0xEF) || m == 0xFE;
            const int64_t named = part ? std::min<int64_t>(length - 2, 14) : 0;
            if (i + 4 + named > n)
                return more(i + 4 + named);
            switch (part ? keep(b + i + 4, length - 2, m) : parts.account.take(kPartCost + 2 + length) ? Part::Kept : Part::Refused) {
            case Part::Kept: break;
            case Part::Refused: return kCostly;
            case Part::LeftOut:
                if (!leaveOut) {
                    i += 2 + length;
                    continue;
                }
                // The appended pictures' offsets count from the index: bytes
                // taken away between them leave the index wrong.
                appended.clear();
                appendedEnd = 0;
                leaveFrom = i;
                leaveTo = i + 2 + length;
                at = i;
                return kLeaveOut;
            }
            decidedAt = i;
        }
        if (i + 2 + length > n)
            return more(i + 2 + length);
        if (isFrame(m))
            frame(b + i + 4, length - 2, m);
        else if (m == 0xDA && ++scans > kJpegMostScans)
            return kCostly; // before its data is read
        else if (m == 0xDA)
            scan(b + i + 4, length - 2);
        else if (m == 0xE2 && length - 2 >= 4 && std::memcmp(b + i + 4, "MPF\0", 4) == 0)
            multiPicture(b + i + 4, length - 2, i + 4);
        i += 2 + length;
        inScan = m == 0xDA;
        scanned = scanned || inScan;
        scanFrom = i;
    }
}

Part JpegEndWalk::keep(const unsigned char *s, int64_t length, unsigned char m)
{
    auto named = [&](const char *name, size_t size) { return size_t(length) >= size && std::memcmp(s, name, size) == 0; };
    // JFIF's density and Adobe's colour transform change the picture (and
    // libjpeg takes the last of each): they are the picture's own.
    if ((m == 0xE0 && named("JFIF\0", 5)) || (m == 0xEE && named("Adobe", 5)))
        return parts.account.take(kPartCost + 4 + length) ? Part::Kept : Part::Refused;
    if (m == 0xE1 && named("Exif\0", 5))
        return parts.take(0x45786966, PartKind::Exif, 4, length);
    if (m == 0xE2 && named("MPF\0", 4))
        return parts.take(0x4D504600, PartKind::Setting, 4, length);
    if (m == 0xE2 && named("ICC_PROFILE\0", 12) && length >= 14) {
        // The first profile in its pieces, each once; a second profile's
        // are no decoder's (they join every piece they meet).
        const int piece = s[12], count = s[13];
        const bool first = iccCount == 0 || count == iccCount;
        if (!first || (iccSeen[piece >> 6] >> (piece & 63) & 1))
            return parts.account.take(kPartCost) ? Part::LeftOut : Part::Refused;
        const Part part = parts.take(0x49434300 | uint32_t(piece), PartKind::Profile, 4, length);
        if (part == Part::Kept) {
            iccCount = count;
            iccSeen[piece >> 6] |= uint64_t(1) << (piece & 63);
        }
        return part;
    }
    return parts.take(uint32_t(0xFF00) | m, PartKind::Other, 4, length);
}

void JpegEndWalk::multiPicture(const unsigned char *s, int64_t length, int64_t at)
{
    // "MPF\0", then a TIFF header whose offsets count from its start: the
    // first directory's entry B002 lists each picture's attributes, size and
    // offset (0 for this one), 16 bytes each.
    if (length < 16 || std::memcmp(s, "MPF\0", 4) != 0)
        return;
    TiffStructure t;
    if (!t.open(s + 4, length - 4, false))
        return;
    const int64_t ifd = t.firstDirectory();
    if (ifd < 8 || !t.inside(ifd, 2))
        return;
    const int64_t count = t.entries(ifd);
    for (int64_t k = 0; k < count && t.inside(t.entryAt(ifd, k), 12); ++k) {
        const TiffStructure::Entry a = t.entry(t.entryAt(ifd, k));
        if (a.tag != 0xB002)
            continue;
        const int64_t bytes = a.count, list = t.offset(t.entryAt(ifd, k) + 8);
        if (bytes < 16 || list < 8 || !t.inside(list, bytes))
            return;
        appended.clear();
        appendedEnd = 0;
        for (int64_t p = list; p + 16 <= list + bytes; p += 16) {
            const int64_t size = int64_t(t.u32(p + 4)), offset = int64_t(t.u32(p + 8));
            if (offset > 0 && size > 0) {
                appended.push_back({at + 4 + offset, size});
                appendedEnd = std::max(appendedEnd, at + 4 + offset + size);
            }
        }
        return;
    }
}

bool JpegEndWalk::isFrame(unsigned char m)
{
    return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

void JpegEndWalk::frame(const unsigned char *s, int64_t length, unsigned char m)
{
    components = 0;
    lossless = (m & 3) == 3;
    progressive = (m & 3) == 2;
    arithmetic = m >= 0xC8;
    if (length < 6)
        return;
    const int64_t height = int64_t(s[1]) << 8 | s[2], width = int64_t(s[3]) << 8 | s[4];
    const int count = s[5];
    // A height of 0 comes later (a DNL marker): the scans' size is not known.
    if (height == 0 || count < 1 || count > 4 || length < 6 + 3 * count)
        return;
    int hMax = 1, vMax = 1;
    for (int c = 0; c < count; ++c) {
        hMax = std::max(hMax, s[7 + 3 * c] >> 4);
        vMax = std::max(vMax, s[7 + 3 * c] & 15);
    }
    const int64_t unit = lossless ? 1 : 8;
    const int64_t across = (width + unit * hMax - 1) / (unit * hMax), down = (height + unit * vMax - 1) / (unit * vMax);
    for (int c = 0; c < count; ++c) {
        componentId[c] = s[6 + 3 * c];
        componentUnits[c] = across * std::max(1, s[7 + 3 * c] >> 4) * down * std::max(1, s[7 + 3 * c] & 15);
    }
    components = count;
}

void JpegEndWalk::scan(const unsigned char *s, int64_t length)
{
    scanLimit = -1;
    if (length < 1 || components == 0)
        return;
    const int count = s[0];
    if (length < 1 + 2 * count + 3)
        return;
    int64_t units = 0;
    for (int k = 0; k < count; ++k) {
        int c = 0;
        while (c < components && componentId[c] != s[1 + 2 * k])
            ++c;
        if (c == components)
            return; // a component the frame has not: libjpeg's to refuse
        units += componentUnits[c];
    }
    const int spectral = lossless ? 1 : progressive ? std::max(1, s[1 + 2 * count + 1] - s[1 + 2 * count] + 1) : 64;
    scanLimit = jpegCodedBound(units, spectral, arithmetic);
}

int64_t JpegEndWalk::codedBound() const
{
    int64_t units = 0;
    for (int c = 0; c < components; ++c)
        units += componentUnits[c];
    return components == 0 ? 0 : jpegCodedBound(units, lossless ? 1 : 64, arithmetic);
}
bool isPng(const unsigned char *b, size_t n) { return startsWith(b, n, "\x89PNG\r\n\x1a\n", 8); }

bool isIconHeader(const unsigned char *b, size_t n)
{
    return n >= 6 && le16(b) == 0 && (le16(b + 2) == 1 || le16(b + 2) == 2) && le16(b + 4) != 0;
}

bool iconDirectoryDamaged(const unsigned char *b, size_t size, std::string *why)
{
    if (!isIconHeader(b, size))
        return false;
    const int64_t n = int64_t(size), count = le16(b + 4), directoryEnd = 6 + 16 * count;
    auto damaged = [&](const std::string &what) {
        if (why)
            *why = what;
        return true;
    };
    if (directoryEnd > n)
        return damaged("its directory of " + std::to_string(count) + " pictures runs past the file's end");
    for (int64_t k = 0; k < count; ++k) {
        const unsigned char *e = b + 6 + 16 * k;
        const int64_t bytes = le32(e + 8), at = le32(e + 12);
        const std::string which = "picture " + std::to_string(k + 1);
        if (at < directoryEnd)
            return damaged(which + " begins within the directory");
        if (bytes > n - at)
            return damaged(which + " runs past the file's end");
        if (!isPng(b + at, size_t(bytes)) && !(bytes >= 4 && iconBmpInfo(le32(b + at))))
            return damaged(which + " is neither a PNG nor a BMP");
    }
    return false;
}

PngWalk walkPng(const unsigned char *b, size_t n, int64_t *end)
{
    return walkPng(
        int64_t(n),
        [&](int64_t at, unsigned char *head) {
            if (at + 8 > int64_t(n))
                return false;
            std::memcpy(head, b + at, 8);
            return true;
        },
        end);
}

bool structureIncomplete(const unsigned char *b, size_t n)
{
    switch (formatOf(b, n)) {
    case Format::Jpeg: return !jpegComplete(b, n);
    case Format::Png: return walkPng(b, n) != PngWalk::End;
    case Format::Bmp: return !bmpComplete(b, n);
    case Format::Gif: return !gifComplete(b, n);
    case Format::Tiff: {
        // Every directory and strip the walk reads must lie in the file
        // (libtiff reads a cut strip as far as it goes), and its header.
        const int64_t end = PictureEndWalk().step(b, n, int64_t(n));
        return end == PictureEndWalk::kBroken || end == PictureEndWalk::kUnknown;
    }
    case Format::WebP: return 8 + int64_t(le32(b + 4)) > int64_t(n);
    // Qt's reader draws the pixels a file lacks as if they were there.
    case Format::Tga: return tgaDataEnd(b) > int64_t(n);
    default: return false;
    }
}

int PngHeader::decodedBytesPerPixel() const
{
    switch (colourType) {
    case 0: return bitDepth == 16 ? 2 : 1; // grey
    case 3: return 1;                       // palette
    default: return bitDepth == 16 ? 8 : 4; // colour, grey with alpha, colour with alpha
    }
}

int PngHeader::storedBitsPerPixel() const
{
    static const int kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
    return colourType >= 0 && colourType < 7 ? kChannels[colourType] * bitDepth : 0;
}

bool readPngHeader(const unsigned char *b, size_t n, PngHeader *out)
{
    if (!isPng(b, n) || n < 33 || std::memcmp(b + 12, "IHDR", 4) != 0)
        return false;
    out->width = be32(b + 16);
    out->height = be32(b + 20);
    out->bitDepth = b[24];
    out->colourType = b[25];
    out->interlaced = b[28] != 0;
    return true;
}

namespace {

// libjpeg's warnings that say the entropy-coded data is not what the encoder
// wrote. Others (an unknown JFIF version, a damaged colour profile, an odd
// but readable scan header) leave the picture as it was meant.
bool damageWarning(int code)
{
    switch (code) {
    case JWRN_HIT_MARKER:
    case JWRN_EXTRANEOUS_DATA:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_JPEG_EOF:
    case JWRN_MUST_RESYNC:
    case JWRN_BOGUS_PROGRESSION:
        return true;
    default:
        return false;
    }
}

struct JpegCheck {
    jpeg_error_mgr mgr;
    jmp_buf jump;
    bool damaged = false;
    bool costly = false; // more scans than kJpegMostScans
    char words[JMSG_LENGTH_MAX] = {};
};

// libjpeg calls its progress monitor as it reads the scans, before the data
// of each: a file past kJpegMostScans is given up there, as libjpeg-turbo
// advises for files from outside, before the scans beyond are decoded.
void stopPastMostScans(j_common_ptr cinfo)
{
    if (!cinfo->is_decompressor || reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number <= kJpegMostScans)
        return;
    auto *check = reinterpret_cast<JpegCheck *>(cinfo->err);
    check->costly = true;
    std::snprintf(check->words, sizeof check->words, "more than %d scans", kJpegMostScans);
    longjmp(check->jump, 1);
}

// libjpeg gives up: its words are kept, for the user to learn why.
[[noreturn]] void jpegCheckExit(j_common_ptr cinfo)
{
    auto *check = reinterpret_cast<JpegCheck *>(cinfo->err);
    cinfo->err->format_message(cinfo, check->words);
    longjmp(check->jump, 1);
}

void jpegCheckMessage(j_common_ptr cinfo, int level)
{
    auto *check = reinterpret_cast<JpegCheck *>(cinfo->err);
    if (level >= 0 || !damageWarning(cinfo->err->msg_code))
        return;
    check->damaged = true;
    cinfo->err->format_message(cinfo, check->words);
    // The first damage is enough: the rest need not be decoded.
    longjmp(check->jump, 1);
}

void pngError(png_structp png, png_const_charp message)
{
    *static_cast<std::string *>(png_get_error_ptr(png)) = message;
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

struct PngSource {
    const unsigned char *data;
    size_t size, at;
};

void pngRead(png_structp png, png_bytep out, size_t count)
{
    auto *src = static_cast<PngSource *>(png_get_io_ptr(png));
    if (count > src->size - src->at)
        png_error(png, "the file ends before the picture does");
    std::memcpy(out, src->data + src->at, count);
    src->at += count;
}

// The mean of the input pixels on each output pixel, one input row at a time.
struct BoxScaler {
    uint32_t inWidth, inHeight, outWidth, outHeight;
    uint32_t *out;
    size_t stride;
    std::vector<uint32_t> column;        // input column -> output column
    std::vector<uint32_t> perColumn;     // input columns on each output column
    std::vector<uint64_t> sums;          // premultiplied B, G, R, A of the band
    uint32_t band = 0, rowsInBand = 0;   // output row being gathered
    // An interlaced picture's rows come in seven passes: every output pixel
    // is gathered until the last, unless the output is the picture's size.
    bool interlaced = false;
    std::vector<uint32_t> perRow{};      // input rows on each output row

    bool direct() const { return outWidth == inWidth && outHeight == inHeight; }

    void start()
    {
        column.resize(inWidth);
        perColumn.assign(outWidth, 0);
        for (uint32_t x = 0; x < inWidth; ++x) {
            column[x] = uint32_t(uint64_t(x) * outWidth / inWidth);
            ++perColumn[column[x]];
        }
        if (!interlaced) {
            sums.assign(size_t(outWidth) * 4, 0);
        } else if (!direct()) {
            perRow.assign(outHeight, 0);
            for (uint32_t y = 0; y < inHeight; ++y)
                ++perRow[uint32_t(uint64_t(y) * outHeight / inHeight)];
            sums.assign(size_t(outWidth) * outHeight * 4, 0);
        }
    }
    // One row of a pass: `count` pixels of input row y, the first in column
    // x0, then every `step`-th.
    void addPassRow(uint32_t y, uint32_t x0, uint32_t step, uint32_t count, const unsigned char *in)
    {
        const uint32_t target = uint32_t(uint64_t(y) * outHeight / inHeight);
        for (uint32_t k = 0, x = x0; k < count; ++k, x += step, in += 4) {
            const uint32_t a = in[3];
            const uint32_t p[4] = {(in[0] * a + 127) / 255, (in[1] * a + 127) / 255, (in[2] * a + 127) / 255, a};
            if (direct()) {
                out[size_t(y) * stride + x] = p[0] | p[1] << 8 | p[2] << 16 | p[3] << 24;
                continue;
            }
            uint64_t *s = &sums[(size_t(target) * outWidth + column[x]) * 4];
            for (int c = 0; c < 4; ++c)
                s[c] += p[c];
        }
    }
    void finishPasses()
    {
        if (direct())
            return;
        for (uint32_t y = 0; y < outHeight; ++y)
            for (uint32_t x = 0; x < outWidth; ++x) {
                const uint64_t *s = &sums[(size_t(y) * outWidth + x) * 4];
                const uint64_t count = uint64_t(perColumn[x]) * perRow[y];
                uint32_t px = 0;
                for (int c = 0; c < 4; ++c)
                    px |= uint32_t((s[c] + count / 2) / count) << (8 * c);
                out[size_t(y) * stride + x] = px;
            }
    }
    void flush()
    {
        if (direct())
            return;
        uint32_t *row = out + size_t(band) * stride;
        for (uint32_t x = 0; x < outWidth; ++x) {
            const uint64_t count = uint64_t(perColumn[x]) * rowsInBand;
            uint32_t px = 0;
            for (int c = 0; c < 4; ++c)
                px |= uint32_t((sums[size_t(x) * 4 + c] + count / 2) / count) << (8 * c);
            row[x] = px;
        }
        std::fill(sums.begin(), sums.end(), 0);
        rowsInBand = 0;
    }
    // `in` holds B, G, R, A bytes, as libpng was told to give them.
    void add(uint32_t y, const unsigned char *in)
    {
        // At the picture's own size every pixel is its own mean: gathering
        // and dividing each one cost more than the inflating of the rows.
        if (direct()) {
            uint32_t *row = out + size_t(y) * stride;
            for (uint32_t x = 0; x < inWidth; ++x, in += 4) {
                const uint32_t a = in[3];
                row[x] = a == 255 ? (in[0] | in[1] << 8 | in[2] << 16 | 0xFF000000u)
                                  : ((in[0] * a + 127) / 255 | (in[1] * a + 127) / 255 << 8 |
                                     (in[2] * a + 127) / 255 << 16 | a << 24);
            }
            return;
        }
        const uint32_t target = uint32_t(uint64_t(y) * outHeight / inHeight);
        if (target != band) {
            flush();
            band = target;
        }
        for (uint32_t x = 0; x < inWidth; ++x, in += 4) {
            uint64_t *s = &sums[size_t(column[x]) * 4];
            const uint32_t a = in[3];
            s[0] += (in[0] * a + 127) / 255;
            s[1] += (in[1] * a + 127) / 255;
            s[2] += (in[2] * a + 127) / 255;
            s[3] += a;
        }
        ++rowsInBand;
    }
};

// Apart from the objects it is handed, so that the jump back from a libpng
// error passes no object that would need destroying.
bool readPngRows(png_structp png, png_infop info, BoxScaler &scaler, std::vector<unsigned char> &row,
                 bool *alpha)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_info(png, info);
    const uint32_t width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    const int depth = png_get_bit_depth(png, info), type = png_get_color_type(png, info);
    const bool interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    if (width != scaler.inWidth || height != scaler.inHeight || interlaced != scaler.interlaced)
        png_error(png, "the header changed");
    const bool transparent = (type & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
    if (depth == 16)
        png_set_scale_16(png);
    if (type == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (!(type & PNG_COLOR_MASK_COLOR) && depth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(png);
    if (!(type & PNG_COLOR_MASK_COLOR))
        png_set_gray_to_rgb(png);
    png_set_bgr(png);
    if (!transparent)
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != size_t(width) * 4)
        png_error(png, "an unexpected pixel layout");
    row.resize(size_t(width) * 4);
    *alpha = transparent;
    scaler.start();
    if (!interlaced) {
        for (uint32_t y = 0; y < height; ++y) {
            png_read_row(png, row.data(), nullptr);
            scaler.add(y, row.data());
        }
        scaler.flush();
    } else {
        // Without libpng's interlace handling each pass comes as a picture of
        // its own, its pixels spread over the whole by the pass's steps;
        // libpng leaves out the passes that hold no pixel.
        for (int pass = 0; pass < 7; ++pass) {
            const uint32_t rows = PNG_PASS_ROWS(height, pass), cols = PNG_PASS_COLS(width, pass);
            if (rows == 0 || cols == 0)
                continue;
            for (uint32_t r = 0; r < rows; ++r) {
                png_read_row(png, row.data(), nullptr);
                scaler.addPassRow(PNG_ROW_FROM_PASS_ROW(r, pass), PNG_COL_FROM_PASS_COL(0, pass),
                                  1u << PNG_PASS_COL_SHIFT(pass), cols, row.data());
            }
        }
        scaler.finishPasses();
    }
    // The rest of the compressed data and the chunks after it are read too,
    // as Qt's reader reads them: damage there refuses the picture as well.
    png_read_end(png, nullptr);
    return true;
}

} // namespace

namespace {

#if defined(JCS_EXTENSIONS)
// The byte order of a 32-bit 0xFFRRGGBB pixel in memory: libjpeg-turbo writes
// it straight into the picture, the fourth byte 0xFF.
constexpr J_COLOR_SPACE kPixel32 = std::endian::native == std::endian::little ? JCS_EXT_BGRX : JCS_EXT_XRGB;
#endif

// One pass of libjpeg over a JPEG's data, its warnings judged by
// damageWarning: the verdict-only pass and the decode that draws share it, so
// that both judge the data alike.
struct JpegPass {
    int eighths = 8;
    bool verdictOnly = false; // the pixels are thrown away: grey, the fast IDCT
    // Set up as the drawing decode, its data then only read quickly: Done when
    // that finds it whole, Damaged for a code no table holds, Failed for
    // anything else (nothing is said then), a picture of several scans too.
    bool scanOnly = false;
    int64_t maxPixels = 0;    // a larger picture is not read (0: no bound here)
    JpegRows rows = nullptr;  // where the pixels go, unless verdictOnly
    void *context = nullptr;
    JpegExtras *extras = nullptr;
};

// libjpeg decodes baseline data a quicker way while its source holds the
// bytes a whole MCU could take at worst (512 a block); that way takes a code
// no table holds for a zero and says nothing, where the careful way warns
// (and djpeg refuses the file). A code no table holds is damage however the
// data comes, so libjpeg is handed the data in pieces smaller than that,
// straight from memory: it always reads the careful way.
constexpr size_t kJpegPiece = 256;

struct PieceSource {
    jpeg_source_mgr pub;
    const unsigned char *data;
    size_t size, at;
};

void pieceStart(j_decompress_ptr) {}
void pieceEnd(j_decompress_ptr) {}

boolean pieceFill(j_decompress_ptr cinfo)
{
    auto *src = reinterpret_cast<PieceSource *>(cinfo->src);
    static const JOCTET kEnd[2] = {0xFF, JPEG_EOI};
    if (src->at >= src->size) {
        // As libjpeg's own sources: the data ended early, an end marker is
        // made up for it.
        WARNMS(cinfo, JWRN_JPEG_EOF);
        src->pub.next_input_byte = kEnd;
        src->pub.bytes_in_buffer = 2;
        return TRUE;
    }
    const size_t take = std::min(kJpegPiece, src->size - src->at);
    src->pub.next_input_byte = src->data + src->at;
    src->pub.bytes_in_buffer = take;
    src->at += take;
    return TRUE;
}

void pieceSkip(j_decompress_ptr cinfo, long count)
{
    auto *src = reinterpret_cast<PieceSource *>(cinfo->src);
    if (count <= 0)
        return;
    if (size_t(count) <= src->pub.bytes_in_buffer) {
        src->pub.next_input_byte += count;
        src->pub.bytes_in_buffer -= size_t(count);
        return;
    }
    src->at = std::min(src->size, src->at + (size_t(count) - src->pub.bytes_in_buffer));
    src->pub.next_input_byte = src->data + src->at;
    src->pub.bytes_in_buffer = 0;
}

void usePieces(jpeg_decompress_struct &cinfo, PieceSource &src, const unsigned char *b, size_t n)
{
    src = PieceSource{};
    src.pub.init_source = pieceStart;
    src.pub.fill_input_buffer = pieceFill;
    src.pub.skip_input_data = pieceSkip;
    src.pub.resync_to_restart = jpeg_resync_to_restart;
    src.pub.term_source = pieceEnd;
    src.data = b;
    src.size = n;
    cinfo.src = &src.pub;
}

// A decode of several scans holds libjpeg's coefficients of the whole picture
// (two bytes each: 36 MB for a 12 MP photo) from the start of its
// decompression to its end. The picture checks, the thumbnails and the
// previews each decode on every core: at most as many of these decodes as
// there are cores run at once, the others wait their turn (more would only
// share the cores, each holding its coefficients meanwhile).
std::counting_semaphore<> &severalScansGate()
{
    static std::counting_semaphore<> gate(std::max(1, qb::usableCores()));
    return gate;
}

// The ICC profile as Qt's reader gathers it: the APP2 chunks named so, in the
// order they come.
void gatherExtras(const jpeg_decompress_struct &cinfo, JpegExtras *extras)
{
    static const char kIcc[] = "ICC_PROFILE"; // with its terminating zero: 12 bytes
    extras->iccProfile.clear();
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next)
        if (m->marker == JPEG_APP0 + 2 && m->data_length > 128 + 4 + 14 && std::memcmp(m->data, kIcc, sizeof kIcc) == 0)
            extras->iccProfile.append(reinterpret_cast<const char *>(m->data) + 14, m->data_length - 14);
    extras->densityUnit = cinfo.density_unit;
    extras->xDensity = cinfo.X_density;
    extras->yDensity = cinfo.Y_density;
}

#if defined(JCS_EXTENSIONS)
// The size of the inverse DCT libjpeg has chosen for a component: a block
// drawn as so many pixels each way, 0 where across and down differ.
int idctSize(const jpeg_component_info &ci)
{
#if JPEG_LIB_VERSION >= 70
    return ci.DCT_h_scaled_size == ci.DCT_v_scaled_size ? ci.DCT_h_scaled_size : 0;
#else
    return ci.DCT_scaled_size;
#endif
}

// Whether the decode about to start (its output sized) draws the eighth of a
// progressive picture of 8-bit YCbCr or grey from values the quick reading
// keeps, as libjpeg draws it: each component at its smallest inverse DCT, one
// value a block, or (colours sampled at half both ways) at its inverse DCT to
// 2x2 pixels, which takes 25 values a block and gives the colours at the
// picture's own size. Any other sampling libjpeg smooths: those it decodes.
bool drawsFromKeptValues(const jpeg_decompress_struct &c, const JpegPass &pass)
{
    if (pass.verdictOnly || pass.scanOnly || !c.progressive_mode || c.arith_code || c.data_precision != 8 ||
        c.scale_num != 1 || c.scale_denom != 8)
        return false;
    if (!((c.jpeg_color_space == JCS_YCbCr && c.num_components == 3 && c.out_color_space == kPixel32) ||
          (c.jpeg_color_space == JCS_GRAYSCALE && c.num_components == 1 && c.out_color_space == JCS_GRAYSCALE)))
        return false;
    for (int i = 0; i < c.num_components; ++i) {
        const jpeg_component_info &ci = c.comp_info[i];
        const int size = idctSize(ci);
        if (size != 1 && !(size == 2 && ci.h_samp_factor * 2 == c.max_h_samp_factor &&
                           ci.v_samp_factor * 2 == c.max_v_samp_factor))
            return false;
    }
    return true;
}

// libjpeg's limit of an inverse DCT's result: centred, and taken from a
// table of 1,024 by its low bits, which clamps it from -512 to 511 (no photo
// goes further) and wraps it beyond.
inline uint8_t idctLimit(int32_t v)
{
    const int32_t i = v & 1023;
    return uint8_t(i < 128 ? i + 128 : i < 512 ? 255 : i < 896 ? 0 : i - 896);
}

// The largest dequantized value the 2x2 drawing takes. No encoder's is
// larger (a value from 8-bit pixels stays within 1,024, and rounds by half a
// quantization step of 255 at most); within it every step of the inverse
// DCT stays within 16 bits, where libjpeg's vector code may take a larger
// one otherwise than its plain code does.
constexpr int64_t kLargestDrawnValue = 2048;

// A block drawn as 2x2 pixels by libjpeg's reduced inverse DCT (integers,
// 13-bit constants), from its DC value and the low values the quick reading
// keeps, dequantized by `q` (natural order). False, nothing drawn, for a
// value larger than kLargestDrawnValue.
bool idct2x2(int16_t dcValue, const int16_t *low, const UINT16 *q, uint8_t out[2][2])
{
    constexpr int kRows[5] = {0, 1, 3, 5, 7};
    // sqrt(2) * (c7-c5+c3-c1), (-c1+c3+c5+c7), (-c1+c3-c5-c7), (c1+c3+c5+c7)
    constexpr int64_t k7 = -5906, k5 = 6967, k3 = -10426, k1 = 29692;
    int64_t coef[5][5];
    for (int r = 0; r < 5; ++r)
        for (int col = 0; col < 5; ++col) {
            const int slot = r * 5 + col - 1;
            const int16_t v = slot < 0 ? dcValue : low[slot];
            coef[r][col] = int64_t(v) * q[kRows[r] * 8 + kRows[col]];
            if (coef[r][col] > kLargestDrawnValue || coef[r][col] < -kLargestDrawnValue)
                return false;
        }
    int32_t ws[2][5];
    for (int col = 0; col < 5; ++col) {
        if (coef[1][col] == 0 && coef[2][col] == 0 && coef[3][col] == 0 && coef[4][col] == 0) {
            ws[0][col] = ws[1][col] = int32_t(coef[0][col] * 4);
            continue;
        }
        const int64_t even = coef[0][col] * (1 << 15);
        const int64_t odd = coef[4][col] * k7 + coef[3][col] * k5 + coef[2][col] * k3 + coef[1][col] * k1;
        ws[0][col] = int32_t((even + odd + (1 << 12)) >> 13);
        ws[1][col] = int32_t((even - odd + (1 << 12)) >> 13);
    }
    for (int r = 0; r < 2; ++r) {
        const int32_t *w = ws[r];
        const int64_t even = int64_t(w[0]) * (1 << 15);
        const int64_t odd = int64_t(w[4]) * k7 + int64_t(w[3]) * k5 + int64_t(w[2]) * k3 + int64_t(w[1]) * k1;
        out[r][0] = idctLimit(int32_t((even + odd + (1 << 19)) >> 20));
        out[r][1] = idctLimit(int32_t((even - odd + (1 << 19)) >> 20));
    }
    return true;
}

// The eighth drawn from the values the quick reading keeps as libjpeg draws
// it (drawsFromKeptValues): a component at one pixel a block has each block's value
// dequantized, rounded and centred as its smallest inverse DCT does, and is
// repeated over the pixels of the brightness blocks it covers (libjpeg smooths
// only what it draws larger than one pixel a block); one at 2x2 pixels a
// block is at the picture's size already. YCbCr is turned to RGB by
// libjpeg's own tables. False where libjpeg may draw it otherwise (a value
// past what any encoder writes, a quantization step past 16 signed bits,
// which libjpeg's tables hold as such): `out` is then libjpeg's to draw.
bool drawKeptValues(const jpeg_decompress_struct &c, const JpegEighthValues &values, unsigned char *out, size_t stride)
{
    const int n = c.num_components;
    struct Plane {
        std::vector<uint8_t> level;
        uint32_t width = 0, height = 0;
        int size = 1; // pixels a block each way
    };
    std::array<Plane, 4> planes;
    for (int i = 0; i < n; ++i) {
        const jpeg_component_info &ci = c.comp_info[i];
        const JQUANT_TBL *q = c.quant_tbl_ptrs[ci.quant_tbl_no];
        const JpegEighthValues::Component &comp = values.comps[size_t(i)];
        Plane &plane = planes[size_t(i)];
        if (!q || *std::max_element(std::begin(q->quantval), std::end(q->quantval)) > INT16_MAX)
            return false;
        if (idctSize(ci) == 2) {
            plane.size = 2;
            plane.width = 2 * ci.width_in_blocks;
            plane.height = 2 * ci.height_in_blocks;
            plane.level.resize(size_t(plane.width) * plane.height);
            for (uint32_t by = 0; by < ci.height_in_blocks; ++by)
                for (uint32_t bx = 0; bx < ci.width_in_blocks; ++bx) {
                    uint8_t px[2][2];
                    const size_t block = size_t(by) * ci.width_in_blocks + bx;
                    if (!idct2x2(comp.values[size_t(by) * comp.stride + bx],
                                 comp.low.data() + block * JpegEighthValues::kLowCount, q->quantval, px))
                        return false;
                    uint8_t *at = plane.level.data() + size_t(2 * by) * plane.width + 2 * bx;
                    at[0] = px[0][0], at[1] = px[0][1];
                    at[plane.width] = px[1][0], at[plane.width + 1] = px[1][1];
                }
            continue;
        }
        const int32_t q0 = q->quantval[0];
        plane.width = comp.stride;
        plane.height = comp.rows;
        plane.level.resize(comp.values.size());
        for (size_t k = 0; k < comp.values.size(); ++k)
            plane.level[k] = idctLimit((int32_t(comp.values[k]) * q0 + 4) >> 3);
    }
    const auto at = [&](int i, uint32_t x, uint32_t y) {
        const jpeg_component_info &ci = c.comp_info[i];
        const Plane &plane = planes[size_t(i)];
        const uint32_t px = std::min(plane.width - 1, uint32_t(uint64_t(x) * ci.h_samp_factor * uint64_t(plane.size) /
                                                               uint64_t(c.max_h_samp_factor)));
        const uint32_t py = std::min(plane.height - 1, uint32_t(uint64_t(y) * ci.v_samp_factor * uint64_t(plane.size) /
                                                                uint64_t(c.max_v_samp_factor)));
        return plane.level[size_t(py) * plane.width + px];
    };
    if (n == 1) {
        for (uint32_t y = 0; y < c.output_height; ++y)
            for (uint32_t x = 0; x < c.output_width; ++x)
                out[y * stride + x] = at(0, x, y);
        return true;
    }
    constexpr int kBits = 16;
    constexpr int32_t kHalf = 1 << (kBits - 1);
    const auto fix = [](double x) { return int32_t(x * (1 << kBits) + 0.5); };
    std::array<int32_t, 256> crR{}, cbB{}, crG{}, cbG{};
    for (int i = 0; i < 256; ++i) {
        const int32_t x = i - 128;
        crR[size_t(i)] = (fix(1.40200) * x + kHalf) >> kBits;
        cbB[size_t(i)] = (fix(1.77200) * x + kHalf) >> kBits;
        crG[size_t(i)] = -fix(0.71414) * x;
        cbG[size_t(i)] = -fix(0.34414) * x + kHalf;
    }
    const auto clamp = [](int32_t v) { return uint8_t(std::clamp(v, 0, 255)); };
    for (uint32_t y = 0; y < c.output_height; ++y) {
        unsigned char *row = out + y * stride;
        for (uint32_t x = 0; x < c.output_width; ++x) {
            const int32_t lum = at(0, x, y);
            const uint8_t cb = at(1, x, y), cr = at(2, x, y);
            const uint8_t r = clamp(lum + crR[cr]), g = clamp(lum + ((cbG[cb] + crG[cr]) >> kBits)),
                          bl = clamp(lum + cbB[cb]);
            unsigned char *p = row + 4 * size_t(x);
            if constexpr (kPixel32 == JCS_EXT_BGRX) {
                p[0] = bl, p[1] = g, p[2] = r, p[3] = 0xFF;
            } else {
                p[0] = 0xFF, p[1] = r, p[2] = g, p[3] = bl;
            }
        }
    }
    return true;
}

// The eighth of a progressive picture drawn from the values the quick
// reading keeps as it judges the data (drawsFromKeptValues): Whole when it was
// drawn, BadCode, or LeftToLibjpeg for the decode to judge and draw.
ScanReading drawnFromKeptValues(const jpeg_decompress_struct &c, const unsigned char *b, size_t n, unsigned char *out,
                        size_t stride)
{
    JpegEighthValues values;
    for (int i = 0; i < c.num_components; ++i)
        if (idctSize(c.comp_info[i]) == 2)
            values.lowOf |= 1u << i;
    const ScanReading read = jpegScansReading(c, b, n, &values);
    if (read != ScanReading::Whole)
        return read;
    if (!values.taken)
        return ScanReading::LeftToLibjpeg;
    if (!drawKeptValues(c, values, out, stride))
        return ScanReading::LeftToLibjpeg;
    return ScanReading::Whole;
}
#endif

JpegDecode jpegPass(const unsigned char *b, size_t n, const JpegPass &pass, std::string *why)
{
    jpeg_decompress_struct cinfo{};
    PieceSource source;
    JpegCheck check;
    jpeg_progress_mgr scansCounted{};
    scansCounted.progress_monitor = stopPastMostScans;
    // Set after the jump point, read after a jump back: kept in memory.
    volatile bool gated = false;
    cinfo.err = jpeg_std_error(&check.mgr);
    check.mgr.error_exit = jpegCheckExit;
    check.mgr.emit_message = jpegCheckMessage;
    // Nothing with a destructor lives between here and a jump back: the rows
    // of the verdict pass are libjpeg's own, freed with it.
    if (setjmp(check.jump)) {
        jpeg_destroy_decompress(&cinfo);
        if (gated)
            severalScansGate().release();
        if (why)
            *why = check.words;
        return check.costly ? JpegDecode::Costly : check.damaged ? JpegDecode::Damaged : JpegDecode::Failed;
    }
    jpeg_create_decompress(&cinfo);
    cinfo.progress = &scansCounted; // after the create, which clears it
    usePieces(cinfo, source, b, n);
    if (pass.extras)
        jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);
    if (pass.extras)
        gatherExtras(cinfo, pass.extras); // the saved markers last until the decode ends
    // What a frame claims is not taken before the data could hold it: every
    // block of a picture of one Huffman-coded scan takes two bits at the
    // least (its DC code, and an end of block or a first AC code). Data of
    // fewer bytes than that cannot hold the picture, and libjpeg would find
    // it short only after the claimed picture's rows were allocated: it is
    // told now, in libjpeg's words for it, and before a size bound is
    // applied, so that the verdict and the drawing say the same of it.
    if (!cinfo.arith_code && !cinfo.progressive_mode && !jpeg_has_multiple_scans(&cinfo)) {
        uint64_t blocks = 0;
        for (int c = 0; c < cinfo.num_components; ++c)
            blocks += uint64_t(cinfo.comp_info[c].width_in_blocks) * cinfo.comp_info[c].height_in_blocks;
        if (uint64_t(n) * 8 < 2 * blocks)
            WARNMS(&cinfo, JWRN_HIT_MARKER); // jumps back, damaged
    }
    const bool ycc = cinfo.jpeg_color_space == JCS_YCbCr || cinfo.jpeg_color_space == JCS_GRAYSCALE;
    bool refused = pass.maxPixels > 0 && int64_t(cinfo.image_width) * cinfo.image_height > pass.maxPixels;
#if !defined(JCS_EXTENSIONS)
    refused = refused || !pass.verdictOnly;
#endif
    if (!pass.verdictOnly && !ycc && cinfo.jpeg_color_space != JCS_RGB)
        refused = true; // CMYK: Qt's reader has its own way with the inks
    if (refused) {
        jpeg_destroy_decompress(&cinfo);
        return JpegDecode::Unsupported;
    }
    // A picture of several scans (progressive, or one component a scan) is
    // decoded whole as its decompression starts, every scan into libjpeg's
    // coefficients, before a row is read: the quick reading takes it before
    // that. What it does not find whole is left to the decode that draws it,
    // so that it is decoded once.
    // Data that the quick reading finds whole needs no decode for its verdict,
    // and a code no table holds is told in libjpeg's words for it; anything
    // else is decoded, and libjpeg says what is wrong. The pass ends here
    // unless the data is to be decoded.
    const auto readQuickly = [&](ScanReading read) -> std::optional<JpegDecode> {
        if (read == ScanReading::BadCode)
            WARNMS(&cinfo, JWRN_HUFF_BAD_CODE); // jumps back, damaged
        if (read != ScanReading::Whole && !pass.scanOnly)
            return std::nullopt;
        jpeg_destroy_decompress(&cinfo);
        return read == ScanReading::Whole ? JpegDecode::Done : JpegDecode::Failed;
    };
    if ((pass.verdictOnly || pass.scanOnly) && jpeg_has_multiple_scans(&cinfo))
        if (const std::optional<JpegDecode> ended = readQuickly(jpegScansReading(cinfo, b, n)))
            return *ended;
    cinfo.scale_num = unsigned(std::clamp(pass.eighths, 1, 8));
    cinfo.scale_denom = 8;
    if (pass.verdictOnly) {
        cinfo.dct_method = JDCT_IFAST;
        cinfo.do_fancy_upsampling = FALSE;
        if (ycc)
            cinfo.out_color_space = JCS_GRAYSCALE; // every block is still read
    } else if (cinfo.jpeg_color_space != JCS_GRAYSCALE) {
#if defined(JCS_EXTENSIONS)
        cinfo.out_color_space = kPixel32;
#endif
    }
    // Arithmetic codes can code a block in less than a bit, so no size of
    // the data tells that it is short: such a picture (no camera writes one)
    // is judged before the rows of the picture its frame claims are taken.
    // One of several scans is not: its judging would hold the coefficients
    // of the whole claimed picture, past any bound the rows keep; its rows
    // are taken (or refused) first, and its decode judges it before a row
    // is written.
    if (cinfo.arith_code && pass.rows && !jpeg_has_multiple_scans(&cinfo)) {
        JpegPass verdict;
        verdict.verdictOnly = true;
        verdict.maxPixels = pass.maxPixels;
        std::string words;
        if (const JpegDecode judged = jpegPass(b, n, verdict, &words); judged != JpegDecode::Done) {
            jpeg_destroy_decompress(&cinfo);
            if (why)
                *why = words;
            return judged;
        }
    }
    jpeg_calc_output_dimensions(&cinfo);
    unsigned char *out = nullptr;
    size_t stride = 0;
    if (!pass.verdictOnly && !pass.scanOnly) {
        out = pass.rows(pass.context, cinfo.output_width, cinfo.output_height, cinfo.output_components, &stride);
        if (!out) {
            jpeg_destroy_decompress(&cinfo);
            return JpegDecode::Failed;
        }
    }
#if defined(JCS_EXTENSIONS)
    // An eighth of a progressive picture needs only each block's DC value
    // (and a few low values of colours sampled at half both ways): the quick
    // reading keeps them as it judges the data, which spares
    // libjpeg's decode of every scan into the coefficients of every block
    // (tens of megabytes a camera's photo, on each core). What the reading
    // does not find whole is left to that decode, which judges and draws it.
    if (out && drawsFromKeptValues(cinfo, pass)) {
        const ScanReading read = drawnFromKeptValues(cinfo, b, n, out, stride);
        if (read == ScanReading::BadCode)
            WARNMS(&cinfo, JWRN_HUFF_BAD_CODE); // jumps back, damaged
        if (read == ScanReading::Whole) {
            jpeg_destroy_decompress(&cinfo);
            return JpegDecode::Done;
        }
    }
#endif
    if (jpeg_has_multiple_scans(&cinfo)) {
        severalScansGate().acquire();
        gated = true;
    }
    jpeg_start_decompress(&cinfo);
    if ((pass.verdictOnly || pass.scanOnly) && !jpeg_has_multiple_scans(&cinfo))
        if (const std::optional<JpegDecode> ended = readQuickly(jpegScanReading(cinfo, b, n)))
            return *ended;
    if (pass.verdictOnly) {
        JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                    cinfo.output_width * cinfo.output_components, 1);
        while (cinfo.output_scanline < cinfo.output_height)
            jpeg_read_scanlines(&cinfo, row, 1);
    } else {
        // As many rows a call as libjpeg makes at once.
        JSAMPROW rows[16];
        while (cinfo.output_scanline < cinfo.output_height) {
            const JDIMENSION count = std::min<JDIMENSION>(16, cinfo.output_height - cinfo.output_scanline);
            for (JDIMENSION k = 0; k < count; ++k)
                rows[k] = out + (cinfo.output_scanline + k) * stride;
            jpeg_read_scanlines(&cinfo, rows, count);
        }
    }
    // The data after the last block is judged too: extraneous bytes before the end.
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    if (gated)
        severalScansGate().release();
    return JpegDecode::Done;
}

} // namespace

JpegDecode jpegVerdict(const unsigned char *b, size_t n, int64_t maxPixels, std::string *why)
{
    JpegPass pass;
    pass.eighths = 1;
    pass.verdictOnly = true;
    pass.maxPixels = maxPixels;
    return jpegPass(b, n, pass, why);
}

bool jpegDataDamaged(const unsigned char *b, size_t n, int64_t maxPixels, std::string *why)
{
    std::string words;
    const bool damaged = jpegVerdict(b, n, maxPixels, &words) == JpegDecode::Damaged;
    if (damaged && why)
        *why = words;
    return damaged;
}

int jpegScaleEighths(uint32_t width, uint32_t height, uint32_t wantWidth, uint32_t wantHeight)
{
    // k/8 of each side at least what is wanted: k * side >= 8 * want.
    for (int k = 1; k < 8; ++k)
        if (uint64_t(k) * width >= uint64_t(wantWidth) * 8 && uint64_t(k) * height >= uint64_t(wantHeight) * 8)
            return k;
    return 8;
}

bool jpegDrawsWhole(const unsigned char *b, size_t n, int eighths)
{
    JpegPass pass;
    pass.eighths = eighths;
    pass.scanOnly = true;
    return jpegPass(b, n, pass, nullptr) == JpegDecode::Done;
}

JpegDecode decodeJpeg(const unsigned char *b, size_t n, int eighths, JpegRows rows, void *context,
                      JpegExtras *extras, std::string *why)
{
    JpegPass pass;
    pass.eighths = eighths;
    pass.rows = rows;
    pass.context = context;
    pass.extras = extras;
    return jpegPass(b, n, pass, why);
}

bool decodePng(const unsigned char *b, size_t n, uint32_t outWidth, uint32_t outHeight, uint32_t *out,
               size_t stride, bool *alpha, std::string *why)
{
    std::string words;
    PngHeader header;
    if (!readPngHeader(b, n, &header) || header.width == 0 || header.height == 0 ||
        outWidth == 0 || outHeight == 0 || outWidth > header.width || outHeight > header.height) {
        if (why)
            why->clear();
        return false;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &words, pngError, pngWarning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    PngSource source{b, n, 0};
    png_set_read_fn(png, &source, pngRead);
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    // A CRC error in an ancillary chunk is damage too: libpng would drop the
    // chunk and go on (a palette picture losing its transparency), where
    // outside readers refuse the file.
    png_set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
    BoxScaler scaler{header.width, header.height, outWidth, outHeight, out, stride, {}, {}, {}};
    scaler.interlaced = header.interlaced;
    std::vector<unsigned char> row;
    const bool ok = readPngRows(png, info, scaler, row, alpha);
    png_destroy_read_struct(&png, &info, nullptr);
    if (!ok && why)
        *why = words.empty() ? std::string("the picture data cannot be decoded") : words;
    return ok;
}

int64_t pngInterlacedSumBytes(uint32_t width, uint32_t height, uint32_t outWidth, uint32_t outHeight)
{
    if (outWidth == width && outHeight == height)
        return 0;
    return int64_t(outWidth) * outHeight * 4 * int64_t(sizeof(uint64_t)) + int64_t(outHeight) * 4;
}

} // namespace qb::picdata
