// The parts of picture reading that look at a file's bytes themselves, in
// plain C++ (no Qt), so that the fuzz set of the component library builds
// and runs them: the walks that tell a file cut short, the JPEG check for
// damaged picture data, and the PNG decoder that reads a picture row by row
// at the size it is drawn. platform/ImageLoader.h is the reader every path
// uses; it calls these.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/PictureCost.h"

#include <algorithm>

namespace qb::picdata {

// The formats whose structure and data the reader judges itself. The decoder
// that reads a file is the one of the format named here (platform/ImageLoader
// hands it to Qt's reader by name): a file is judged as what it is decoded as.
// Each test takes at least every file its decoder takes: a JPEG is any file
// that starts FF D8, as libjpeg and Qt's reader take it (a third byte that is
// no marker is damage the JPEG walk refuses, not another format).
enum class Format { Other, Jpeg, Png, Gif, Bmp, Tiff, WebP, Tga };
Format formatOf(const unsigned char *b, size_t n);

bool isJpeg(const unsigned char *b, size_t n);
bool isPng(const unsigned char *b, size_t n);

// Whether the file's structure shows it cut short: it ends before its picture
// data does (JPEG, PNG, BMP, GIF, TIFF, TGA, a WebP by its RIFF size; other
// formats are never judged so).
bool structureIncomplete(const unsigned char *b, size_t n);

// Where a TGA's pixel data ends (header, identification, colour map,
// pixels), from its 18-byte header.
int64_t tgaDataEnd(const unsigned char *b);

// Where a walk over a PNG's chunk heads ends: at the end chunk, at a chunk
// that runs beyond the file, or without the end chunk (the file ends, or
// what follows is no chunk).
enum class PngWalk { End, ChunkBeyondFile, NoEnd };

// Walks a PNG's chunks to IEND, reading only the heads (`head(at, out)` puts
// the eight bytes at `at` into out and says whether there were eight). The
// PNG decoder reserves what a chunk's length field claims before it reads the
// chunk, so one damaged length would cost gigabytes: every chunk must fit in
// the file before the decoder sees it.
// On End, `*end` (when given) gets the offset just after the IEND chunk:
// bytes beyond it are no part of the picture.
template <typename Head>
PngWalk walkPng(int64_t size, Head head, int64_t *end = nullptr)
{
    int64_t at = 8;
    while (at + 8 <= size) {
        unsigned char b[8];
        if (!head(at, b))
            return PngWalk::ChunkBeyondFile;
        // A chunk's type is four letters: anything else (the zeros after a
        // file cut short) is no chunk, and the walk goes no further than the
        // first, rather than over every twelve bytes of what follows.
        for (int k = 4; k < 8; ++k)
            if (!((b[k] | 0x20) >= 'a' && (b[k] | 0x20) <= 'z'))
                return PngWalk::NoEnd;
        const int64_t length = int64_t(b[0]) << 24 | int64_t(b[1]) << 16 | int64_t(b[2]) << 8 | b[3];
        if (length > size - at - 12)
            return PngWalk::ChunkBeyondFile;
        if (std::memcmp(b + 4, "IEND", 4) == 0) {
            if (end)
                *end = at + 12 + length;
            return PngWalk::End;
        }
        at += 12 + length;
    }
    return PngWalk::NoEnd;
}

PngWalk walkPng(const unsigned char *b, size_t n, int64_t *end = nullptr);

// Where a walk over a WebP's chunks ends: at its RIFF size (`*end` padded to
// an even number, at most the file's size); at a RIFF size beyond the file (a
// file cut short, or a size no writer wrote); or at bytes that are no chunk
// (`*end` where they begin: no type, or a size beyond the RIFF size), before
// the RIFF size; or where `chunk` stopped it.
enum class WebPWalk { End, ChunkBeyondFile, NoChunk, Stopped };

// Walks a WebP's chunks as walkPng walks a PNG's, reading only the RIFF
// header and the chunks' heads (`head(at, out)` as there, `at` 0 the RIFF
// header). `chunk(at, head)` is told of each chunk once the walk has found
// it one, never of the bytes after the last (a frame's size raised over
// the next frame's data leaves no chunk there, and what those bytes seem
// to claim is no chunk's); false stops the walk.
template <typename Head, typename Chunk>
WebPWalk walkWebP(int64_t size, Head head, int64_t *end, Chunk chunk)
{
    unsigned char b[8];
    if (!head(0, b))
        return WebPWalk::ChunkBeyondFile;
    const int64_t body = int64_t(b[4]) | int64_t(b[5]) << 8 | int64_t(b[6]) << 16 | int64_t(b[7]) << 24;
    if (8 + body > size)
        return WebPWalk::ChunkBeyondFile;
    *end = std::min(size, 8 + body + (body & 1));
    for (int64_t at = 12; at + 8 <= 8 + body;) {
        if (!head(at, b))
            return WebPWalk::ChunkBeyondFile;
        for (int k = 0; k < 4; ++k)
            if (b[k] < 0x20 || b[k] > 0x7E) {
                *end = at;
                return WebPWalk::NoChunk;
            }
        const int64_t length = int64_t(b[4]) | int64_t(b[5]) << 8 | int64_t(b[6]) << 16 | int64_t(b[7]) << 24;
        if (length > 8 + body - at - 8) { // no chunk of this file
            *end = at;
            return WebPWalk::NoChunk;
        }
        if (!chunk(at, b))
            return WebPWalk::Stopped;
        at += 8 + length + (length & 1);
    }
    return WebPWalk::End;
}

// A file's bytes read out of order: pieces of it, each where it lies in the
// file, none overlapping or touching another (pieces read next to each other
// are joined), so that bytes read together are found together.
struct FilePieces {
    // Reads the file's bytes [at, at + length) into `out`; false where it
    // cannot.
    std::function<bool(int64_t at, int64_t length, unsigned char *out)> read;
    int64_t fileSize = 0;
    // The bytes [at, at + length) where they are held, else nullptr.
    const unsigned char *find(int64_t at, int64_t length) const;
    // The same, read from the file when they are not held yet, with what
    // follows them up to kAhead bytes (a directory's count is read with
    // the twenty entries an ordinary directory holds, not in a read of its
    // own); nullptr where the file does not hold them. A walk reads a few
    // things for each directory it reads: what is read besides them stays
    // a few bytes for each.
    const unsigned char *get(int64_t at, int64_t length);
    void hold(int64_t at, const unsigned char *bytes, int64_t length);
    static constexpr int64_t kAhead = 256;

private:
    std::map<int64_t, std::vector<unsigned char>> pieces;
};

// The bytes of a TIFF structure, as a TIFF file, a camera's Exif and a
// JPEG's multi-picture index all hold one: a header that says the byte order
// (and, in a BigTIFF, 64-bit offsets and counts), directories of entries,
// values in an entry or where it points. The one reader of them: every
// offset and count is read here, capped below 2^62 so that sums of them do
// not overflow. Only the bytes b[0, n) are read; what lies beyond them is
// the caller's to ask for (inside() tells). With `file`, its pieces are read
// instead, and inside() reads what is not held yet: a file's structure read
// out of order.
struct TiffStructure {
    const unsigned char *b = nullptr;
    int64_t n = 0;
    FilePieces *file = nullptr;
    bool little = false, big = false;
    // A header's byte order, II or MM; with `bigAllowed`, a BigTIFF's 43 in
    // place of 42 (a camera's Exif is never one). False when there is none.
    bool open(const unsigned char *bytes, int64_t size, bool bigAllowed);
    // The bytes at `at`: they must be held (inside()).
    const unsigned char *bytesAt(int64_t at, int64_t length) const { return file ? file->find(at, length) : b + at; }
    uint64_t u16(int64_t at) const
    {
        const unsigned char *p = bytesAt(at, 2);
        return little ? uint64_t(p[0]) | uint64_t(p[1]) << 8 : uint64_t(p[0]) << 8 | uint64_t(p[1]);
    }
    uint64_t u32(int64_t at) const { return little ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2); }
    uint64_t u64(int64_t at) const { return little ? u32(at) | u32(at + 4) << 32 : u32(at) << 32 | u32(at + 4); }
    // An offset or count of the structure's width.
    int64_t offset(int64_t at) const
    {
        return int64_t((big ? u64(at) : u32(at)) & ((uint64_t(1) << 62) - 1));
    }
    int64_t headerSize() const { return big ? 16 : 8; }
    int64_t firstDirectory() const { return offset(big ? 8 : 4); }
    int64_t countSize() const { return big ? 8 : 2; }
    int64_t entrySize() const { return big ? 20 : 12; }
    int64_t inlineSize() const { return big ? 8 : 4; }
    // A directory at `dir`: its count of entries (its count's bytes read),
    // where its entries begin and where its pointer to the next is.
    int64_t entries(int64_t dir) const { return big ? offset(dir) : int64_t(u16(dir)); }
    int64_t entryAt(int64_t dir, int64_t k) const { return dir + countSize() + entrySize() * k; }
    int64_t nextAt(int64_t dir, int64_t count) const { return entryAt(dir, count); }
    // The bytes a value of `type` takes (0: a type no TIFF has).
    static int64_t typeSize(uint64_t type);
    // One entry, read from its bytes at `e`: its values are at `at`, within
    // the entry or where it points, `bytes` of them; both -1 for a type no
    // TIFF has or a count beyond 2^40 (no reader reads its values).
    struct Entry {
        uint64_t tag = 0, type = 0;
        int64_t count = 0, at = -1, bytes = -1;
        bool inlined = false, big = false;
        bool known() const { return bytes >= 0; }
        // Whether its values are the sizes and offsets a reader takes
        // (SHORT, LONG; in a BigTIFF LONG8 and IFD8 too).
        bool words() const { return type == 3 || type == 4 || (big && (type == 16 || type == 18)); }
    };
    Entry entry(int64_t e) const;
    // Its k-th whole number (words()); its bytes must be in b.
    int64_t value(const Entry &a, int64_t k) const
    {
        return a.type == 3 ? int64_t(u16(a.at + 2 * k))
                           : a.type == 4 || a.type == 13 ? int64_t(u32(a.at + 4 * k))
                                                         : int64_t(u64(a.at + 8 * k) & ((uint64_t(1) << 62) - 1));
    }
    bool inside(int64_t at, int64_t length) const
    {
        if (file)
            return file->get(at, length) != nullptr;
        return at >= 0 && length >= 0 && at <= n && length <= n - at;
    }
};

// The walk over a JPEG's markers to its end-of-image marker, resumable, so
// that a file read in pieces is walked once: what follows the marker (a
// phone's appended video, zeros, anything) is no part of the picture and
// need not be read at all.
//
// A scan's entropy-coded data runs to the next marker, and bytes that never
// make one (a file without its end marker followed by zeros) would be read
// without end: a scan is at most what its frame's blocks could take, each
// coefficient at its longest code and magnitude and every byte stuffed, the
// bytes of its restart markers besides. Past that the data is no JPEG's.
//
// The scans are counted and their data summed: a file of more than
// kJpegMostScans scans, or whose scans together hold more than the
// picture's largest coded data and what is left of the allowance, costs
// more than its picture is worth, found before the data past that is read.
//
// Its segments besides the pixel data's tables are held to the file's one
// allowance as platform/PictureCost.h says: a comment or a program's APPn
// segment is a part the picture can go without (PartsKeep keeps the first
// Exif, the first colour profile's pieces, the multi-picture index and the
// little rest), left out beyond it; the tables, the frame and scan headers,
// JFIF's and Adobe's segments (their colours) are the picture's, and
// beyond the allowance the file is refused.
struct JpegEndWalk {
    // What step says besides an end: the bytes are no JPEG's markers; the
    // file costs more than its picture is worth; with `leaveOut` set, the
    // bytes [leaveFrom, leaveTo) are left out of the picture: the caller
    // takes them away (those it has) and steps again with the bytes after
    // them in their place.
    static constexpr int64_t kBroken = -1, kCostly = -2, kLeaveOut = -3;
    bool leaveOut = false;
    int64_t leaveFrom = 0, leaveTo = 0;
    // When step wants more: the offset it needs bytes up to, and no more
    // yet (a segment's head, then the segment a part kept); 0 within a
    // scan, whose data it takes in any amount.
    int64_t want = 0;
    int64_t at = 2;
    bool inScan = false; // `at` is within entropy-coded data
    bool scanned = false; // a scan's data has begun
    int64_t scanFrom = 0;   // where the scan's data began
    int64_t scanLimit = -1; // its most bytes; -1: not known (no frame, or its height comes later)
    int scans = 0;          // the scans begun, at most kJpegMostScans
    // Whether the walk gave up (kCostly) at a scan past kJpegMostScans.
    bool tooManyScans() const { return scans > kJpegMostScans; }
    int64_t scanBytes = 0;  // the data of the scans ended
    // The further pictures a camera appends (a preview, a second view), as
    // the picture's multi-picture index (APP2 "MPF") names them: where each
    // starts in the file and its size, and where the last ends (0 when it
    // names none). They belong to the file where the file holds them (see
    // PictureEndWalk).
    struct Appended {
        int64_t at = 0, size = 0;
    };
    std::vector<Appended> appended;
    int64_t appendedEnd = 0;
    // Whether `bytes` more besides the picture still fit the file's one
    // allowance, after all its segments so far.
    bool besidesFit(int64_t bytes) const { return parts.account.left(bytes); }
    // The largest coded size of the frame's pixel data (0 before its frame).
    int64_t codedBound() const;
    // The frame's components: their ids, and blocks (padded to whole MCUs),
    // or samples in a lossless frame.
    int components = 0;
    unsigned char componentId[4] = {};
    int64_t componentUnits[4] = {};
    bool lossless = false, progressive = false, arithmetic = false;
    // Over the file's first n bytes (b is the file's start, the same bytes as
    // before and more): the offset just after the end marker; 0 when the
    // bytes run out before it (call again with more, or the file is cut);
    // or one of the above. Without `leaveOut` a part left out is passed
    // over: the end is the file's.
    int64_t step(const unsigned char *b, size_t n);

private:
    PartsKeep parts;
    int64_t ended = 0; // the end marker's end, once met
    int64_t decidedAt = -1; // the segment at this offset is kept
    int iccCount = 0;       // the colour profile's pieces, once its first is kept
    int64_t scansCharged = 0; // what the scans' data beyond the picture's bound took of the allowance
    uint64_t iccSeen[4] = {};
    Part keep(const unsigned char *segment, int64_t length, unsigned char marker);
    static bool isFrame(unsigned char marker);
    void frame(const unsigned char *segment, int64_t length, unsigned char marker);
    void scan(const unsigned char *segment, int64_t length);
    void multiPicture(const unsigned char *segment, int64_t length, int64_t at);
};

// Within a JPEG's entropy-coded data b[from, n): the offset of the first
// marker that ends it, an FF followed by a byte that is neither 00 (a
// stuffed FF), a restart marker D0-D7 nor FF (a fill byte: the marker comes
// after it); when there is none, -1 - the offset the search goes on from once
// more bytes come (n, or n - 1 when b[n - 1] is an FF whose next byte is
// not known yet). Every FF of camera data is looked at, so this is the
// walk's inner loop: it takes the bytes many at a time.
int64_t jpegScanEnd(const unsigned char *b, int64_t from, int64_t n);

// A GIF's blocks as every walk over them meets them, one step a call, over
// a growing start of the file (b the file's start, the same bytes as before
// and more): after the screen and its colour table come extensions and
// frames (a frame's descriptor, colour table and code size), each with its
// sub-blocks to a terminator; bytes that start no block, which every decoder
// passes over; and the trailer.
struct GifBlocks {
    enum class Met {
        More,     // the bytes run out: they are wanted up to `wanted`
        Block,    // a block begins at `from`: an extension (`label` its label) or a frame
                  // (`label` 0x2C); its sub-blocks begin at `data`
        SubBlock, // one of its sub-blocks passed: `at` is the next one's length byte
        End,      // its terminator passed: the block is [from, at)
        Stray,    // the bytes [from, at) start no block
        Trailer,  // the trailer is at `at`
    };
    // A block's head cut short by the bytes' end is bytes that start no
    // block: the bytes are the whole file.
    bool headsStray = false;
    int64_t at = 0, from = 0, data = 0, wanted = 0;
    unsigned char label = 0;
    bool inSub = false; // `at` is within a block's sub-blocks
    // The block is a frame: an extension may carry any label, 0x2C too.
    bool frame = false;
    static int64_t table(unsigned char flags) { return flags & 0x80 ? int64_t(3) << ((flags & 7) + 1) : 0; }
    bool inFrame() const { return frame; }
    Met next(const unsigned char *b, int64_t n);
};

// A BMP's header as every reader of BMP files here takes it: the old OS/2
// header (12 bytes, sizes of 16 bits) or a Windows one (40 bytes and more).
struct BmpHeader {
    int64_t infoSize = 0;
    int64_t width = 0, height = 0; // as stated: a negative height is a picture stored top-down
    int64_t bits = 0;
    uint32_t compression = 0; // 0 in the old header
    int64_t dataSize = 0;     // the pixel data's size as stated (0 in the old header)
    int64_t offset = 0;       // where the pixel data starts
    int64_t fileSize = 0;     // the file's size as stated
    bool core() const { return infoSize == 12; }
    bool runLength() const { return compression == 1 || compression == 2; }
    // Pixels in rows, plain or of bit fields (with alpha).
    bool inRows() const { return compression == 0 || compression == 3 || compression == 6; }
    // Whether any decoder reads its pixel data: an embedded JPEG or PNG, or
    // a compression no format names, no reader of BMP files draws.
    bool drawable() const { return inRows() || runLength(); }
    // A row's bytes, padded to 32 bits (below 2^48 for any header).
    int64_t rowBytes() const { return (std::abs(width) * bits + 31) / 32 * 4; }
};
// The header of the BMP file whose first n bytes b holds; false when they
// end before it does.
bool readBmpHeader(const unsigned char *b, size_t n, BmpHeader *out);

// A BMP's run-length codes (8 or 4 bits a pixel) read as its readers read
// them: the one reader for where the data ends (the walk to the picture's
// end) and whether it covers the picture (the run-data check).
//
// PIL fills the picture's pixels in order, row after row: a run of one
// colour ends at its row's end, its pixels past it lost; pixels given one by
// one go on into the next row, but the row they began in stays the one whose
// end later runs stop at (they give nothing until an end of line); an end of
// line fills the row the pixels have reached (a bare one at a row's start
// leaves the row blank, but not once runs have lost pixels: the codes are out
// of step then); a move skips what it says. Data read out of step with its
// codes (bytes put in or taken out) thus loses most of what its runs say,
// and the outside readers refuse it; read as if rows wrapped, it covered the
// picture with noise. Qt's reader, which draws the copy an order takes,
// counts rows by their ends of line (and moves down) instead: the data ends
// where both have ended, so that a copy cut there holds whatever either
// reads.
struct BmpRuns {
    int64_t width = 0, height = 0; // the header's
    bool halfBytes = false;        // 4 bits a pixel: pixels given one by one take half bytes
    int64_t at = 0;                // the next code
    int64_t given = 0;             // PIL's count of the pixels the codes have given
    int64_t lines = 0;             // Qt's count of the rows they have ended
    // Where read() stops: every pixel given (`toRows`: and every row
    // ended), the end-of-picture code (`at` after it), the bytes run out
    // (`need`: up to where they are wanted) or `at` past the limit.
    enum class Stop { Whole, EndCode, Short, Limit };
    int64_t need = 0;
    BmpRuns() = default;
    BmpRuns(int64_t width, int64_t height, int bitsPerPixel, int64_t offset)
        : width(width), height(height), halfBytes(bitsPerPixel == 4), at(offset)
    {
    }
    int64_t pixels() const { return width * height; }
    // Reads codes from `at` over the bytes b[0, n), a file's start (called
    // again with more, it goes on where it stopped).
    Stop read(const unsigned char *b, int64_t n, bool toRows, int64_t limit = INT64_MAX);

private:
    int64_t x = 0;     // where in its row the row's runs start
    bool lost = false; // runs have gone past their row's end
};

// Where a picture's own bytes end, as its structure says, over a growing
// start of the file: a JPEG at its end marker, a GIF at its trailer, a BMP
// where the sizes of its header (the file size it states, its pixel rows or
// run-length data to its end code or its last row, its colour profile) end,
// a TIFF or BigTIFF where the last thing its directories name ends (strips,
// tiles, values, further directories), a WebP where its RIFF header says, a
// TGA after its footer. What follows (a phone's appended data, anything) is
// no part of the picture and need not be read. A PNG's end is walkPng's. The
// one place these ends are decided: the reader of a picture file and the copy
// an order takes go by it. Every walk is bounded: where its bound is reached
// before the end, the end is not known (kUnknown), never guessed. And every
// walk holds the file to what its picture is worth (platform/PictureCost.h):
// what its structure claims beyond that is left out where the format can go
// without it (a JPEG's appended pictures and its comment and APPn segments,
// a GIF's padding and its comment, application and text extensions, the
// size a BMP's header states), and otherwise the file is refused (kCostly:
// a TIFF's values, strips or unnamed bytes beyond it, or more directories
// than its walk reads).
struct PictureEndWalk {
    static constexpr int64_t kMore = 0;     // bytes up to `need` are wanted
    static constexpr int64_t kBroken = -1;  // the structure goes wrong: read no further
    static constexpr int64_t kUnknown = -2; // the structure does not tell: the whole file
    static constexpr int64_t kCostly = -3;  // it claims more than the picture is worth: read no further
    // With `leaveOut` set, a part the picture goes without (a JPEG's
    // segment, a GIF's extension) is left out as the walk meets it: the
    // bytes [leaveFrom, leaveTo) are taken away by the caller, who steps
    // again with the bytes after them in their place and fileSize less them
    // (what it has not read of them it need never read). Without it, such
    // parts are passed over and the end is the file's.
    static constexpr int64_t kLeaveOut = -4;
    bool leaveOut = false;
    int64_t leaveFrom = 0, leaveTo = 0;
    // Over the file's first n bytes of fileSize (b the file's start, the
    // same bytes as before and more): the offset just after the picture
    // (at most fileSize, once n reaches it), or one of the above.
    int64_t step(const unsigned char *b, size_t n, int64_t fileSize);
    // A TIFF's walk over its header, its directories and the values it
    // reads alone, each read from `file` where the walk comes to it, out of
    // order: what lies between them is judged by what the directories name
    // before a byte of it is read (a directory a gigabyte into the file,
    // zeros before it, costs the reader a few kilobytes to refuse). The
    // verdict step gives over the whole file, but for where the picture
    // ends: kMore once all the directories are read and the picture is
    // worth its bytes (atPixels()), for step to read them in order, as
    // where the file could not be read (step then finds what it lacks).
    int64_t tiffDirectories(FilePieces &file);
    // On kMore: the bytes are wanted up to `need`, and no further than
    // `most` yet (a part the walk may leave out comes next).
    int64_t need = 0, most = 0;
    // Whether a JPEG's walk has reached its first scan, or a TIFF's has read
    // all its directories and the values they point to and found them
    // within what the picture is worth: all a reader takes its size from is
    // in the bytes.
    bool atPixels() const { return (kind == Format::Jpeg && jpeg.scanned) || (kind == Format::Tiff && tiffDirectoriesRead); }
    // Whether a JPEG's walk gave up (kCostly) for its count of scans.
    bool jpegTooManyScans() const { return kind == Format::Jpeg && jpeg.tooManyScans(); }
    // The most directories (pages, sub-pictures and the camera's Exif, GPS
    // and interoperability directories alike) and entries in all a TIFF's
    // walk reads: a file of more is refused (kCostly).
    static constexpr int64_t kTiffDirectories = 4096;
    static constexpr int64_t kTiffEntries = int64_t(1) << 20;
    // A TIFF's pages, once the walk has ended: those its chain of
    // directories names, and whether the chain points where no directory
    // can be (into the header, back to one read before).
    int64_t tiffPages = 0;
    bool tiffChainBroken = false;
    // A page of the chain whose directory names fewer strips (or tiles)
    // than its size takes: libtiff warns of the count, pads the list with
    // empty strips and reads on (both outside readers refuse the file).
    // Empty when none does. Told before any page is decoded, for the picture
    // its size claims is allocated first.
    std::string tiffFault;
    // The first page's deflated strips, when its pixels are stored in one
    // plane of strips: where each strip's data is and how many bytes its rows
    // take unpacked. Empty otherwise.
    struct TiffStrip {
        int64_t at = 0, bytes = 0, unpacked = 0;
    };
    std::vector<TiffStrip> tiffDeflatedStrips;
    int64_t tiffFirstPagePixels = 0; // where it has such strips
    // The width and height each page of the chain claims (0 where its
    // directory does not tell), in order: what a decoder of the page will
    // allocate.
    std::vector<std::pair<int64_t, int64_t>> tiffPageSizes;

private:
    Format kind = Format::Other; // once known
    bool known = false;
    JpegEndWalk jpeg;
    bool inSub = false; // BMP: within run-length data
    GifBlocks gif;
    bool frameWhole = false; // GIF: a frame's sub-blocks have ended
    bool leaving = false;    // GIF: the extension walked is left out
    bool leftSome = false;   // GIF: an extension has been left out
    // GIF: the frames' bound, their data so far, and what of it the account paid.
    int64_t framesBound = 0, framesData = 0, framesCharged = 0;
    int64_t padFrom = -1; // GIF: where the zeros before `at` began (-1: none)
    PartsKeep parts; // GIF: what the file carries besides its pixel data
    int64_t bmpEnd = 0; // BMP: what the header's sizes cover
    BmpRuns runs; // BMP: the run-length data's codes
    int64_t rleBound = 0; // BMP: where run-length data is past what a picture of its size takes
    bool tiffDirectoriesRead = false; // TIFF: see atPixels()
    int64_t gifStep(const unsigned char *b, int64_t n, int64_t fileSize);
    int64_t bmpStep(const unsigned char *b, int64_t n, int64_t fileSize);
    int64_t tiffStep(const unsigned char *b, int64_t n, int64_t fileSize, FilePieces *file = nullptr);
};

// How many bytes zlib data unpacks to, counted no further than `limit` + 1
// (nothing is kept): where the data is damaged, what it gave before.
int64_t unpackedSize(const unsigned char *b, size_t n, int64_t limit);

// Whether a TIFF's directories tell it damaged before a page is decoded
// (Qt's reader allocates the picture its first page claims, libtiff the
// strip it claims, before they find the data short): a page names fewer
// strips than its size takes (PictureEndWalk::tiffFault), or one of the first
// page's deflated strips unpacks to fewer bytes than its rows take, which
// libtiff refuses. The strips are unpacked (nothing kept) only where
// decoding the page would hold more than `unpackFrom` bytes. `why` gets
// what is wrong.
bool tiffDamagedByDirectory(const unsigned char *b, size_t n, int64_t unpackFrom, std::string *why);

// An icon file (ICO, or a cursor: CUR) as Qt's icon reader reads it: a
// 6-byte header (zero, the kind 1 or 2, the count of pictures), a directory
// of 16-byte entries, each naming the size of its picture's bytes (at 8)
// and where they start (at 12); a picture is a PNG, or a BMP without its
// file header whose Windows info header comes first (iconBmpInfo: its size,
// 40 to 124 bytes).
bool isIconHeader(const unsigned char *b, size_t n);
inline bool iconBmpInfo(uint32_t infoSize) { return infoSize >= 40 && infoSize <= 124; }

// Whether an icon file's directory names what the file does not hold: a
// directory that runs past the file's end or into a picture, a picture that
// runs past it, or one that begins as neither a PNG nor a BMP (a count
// raised makes the pictures' own bytes entries; a directory's entry
// repeated stands where its picture was). Qt's icon reader reads the first
// picture alone and draws what it finds there; both outside readers refuse
// such a file. `why` gets what is wrong. False for bytes of no icon.
bool iconDirectoryDamaged(const unsigned char *b, size_t n, std::string *why);

// A PNG's header (IHDR), read without the decoder.
struct PngHeader {
    uint32_t width = 0, height = 0;
    int bitDepth = 0, colourType = 0;
    bool interlaced = false;
    // Bytes a pixel takes in the whole picture Qt's reader makes of it (16-bit
    // channels stay 16 bits there): what a decode that does not go row by row
    // holds before it is turned into 32-bit pixels.
    int decodedBytesPerPixel() const;
    // Bits a pixel takes in the file's rows, before compression (0 for a
    // colour type no PNG has).
    int storedBitsPerPixel() const;
};
bool readPngHeader(const unsigned char *b, size_t n, PngHeader *out);

// Whether the entropy-coded data of a JPEG is damaged: libjpeg reports corrupt
// data (a block missing, bytes zeroed or changed, a cut closed with an end
// marker) as warnings and fills the rest with grey, where djpeg exits 2. The
// data is decoded at an eighth of the size, every block of it. `why` gets
// libjpeg's words. A file libjpeg cannot read at all, or one of more than
// maxPixels, is not judged here.
bool jpegDataDamaged(const unsigned char *b, size_t n, int64_t maxPixels, std::string *why);

// The eighths (1 to 8) of its size at which libjpeg decodes a picture of
// width x height so that the result still covers wantWidth x wantHeight: the
// smallest that does, as Qt's reader chooses it. Each side comes out as
// ceil(side * eighths / 8).
int jpegScaleEighths(uint32_t width, uint32_t height, uint32_t wantWidth, uint32_t wantHeight);

// What a JPEG carries besides its pixels that the picture keeps.
struct JpegExtras {
    std::string iccProfile; // the APP2 profile chunks joined, empty when none
    int densityUnit = 0;    // JFIF: 1 dots an inch, 2 dots a centimetre
    int xDensity = 0, yDensity = 0;
};

enum class JpegDecode {
    Done,
    Damaged,     // a corrupt-data warning, as jpegDataDamaged judges it
    Failed,      // libjpeg gave up (an error, not a warning)
    Unsupported, // colours this decode does not turn into RGB (CMYK, YCCK)
    Costly,      // more scans than kJpegMostScans: libjpeg stopped at the first past them
};

// The verdict on a JPEG's data, every block of it read at an eighth of its
// size in grey: Done when sound, Damaged as jpegDataDamaged judges, Failed
// when libjpeg gives up on the file (an undefined table, a frame type it does
// not read, impossible scan parameters): no decode that draws reads it
// either. `why` gets libjpeg's words for both. Unsupported: more than
// maxPixels, not read. Costly: more scans than kJpegMostScans, every decode
// stopping at the first past them.
JpegDecode jpegVerdict(const unsigned char *b, size_t n, int64_t maxPixels, std::string *why);

// Where a decode puts its pixels: asked once, when libjpeg has told the output
// size, for the first of `height` rows of `width` pixels of `bytesPerPixel`
// bytes each, `*stride` bytes apart; nullptr when that memory cannot be had
// (the decode fails).
using JpegRows = unsigned char *(*)(void *context, uint32_t width, uint32_t height, int bytesPerPixel,
                                    size_t *stride);

// Decodes a JPEG at `eighths`/8 of its size (as libjpeg scales) as Qt's reader
// decodes it (the accurate IDCT, smooth upsampling): a grey picture into one
// byte a pixel, any other into 32-bit pixels 0xFFRRGGBB. Its data is judged on
// the way by the rules of jpegDataDamaged, so a picture that is drawn is read
// once. On Damaged `why` gets libjpeg's words; on Unsupported nothing was
// decoded. The pixel bound is the caller's.
JpegDecode decodeJpeg(const unsigned char *b, size_t n, int eighths, JpegRows rows, void *context,
                      JpegExtras *extras, std::string *why);

// Whether decodeJpeg at `eighths` would draw the picture, its data sound,
// found without drawing it: the decode is set up as decodeJpeg sets it up (so
// whatever it refuses in the header or the colours is refused here too), then
// every block's codes are walked and nothing kept. False says nothing either
// way (progressive or unusual data, or damage): the picture is then decoded.
bool jpegDrawsWhole(const unsigned char *b, size_t n, int eighths);

// Decodes a PNG row by row into `out` (outWidth x outHeight 32-bit pixels
// 0xAARRGGBB, premultiplied, `stride` pixels a row), each output pixel the
// mean of the input pixels that fall on it, to the file's end chunk: memory is
// the output and one row, whatever the picture's size and depth. An interlaced
// picture comes in seven passes, each pixel once, so it takes besides one sum
// for each channel of each output pixel (pngInterlacedSumBytes), none when
// read at its own size. outWidth and outHeight are at most the picture's.
// `alpha` tells whether the picture has transparency. False, with the
// decoder's words in `why`, when the data is damaged.
bool decodePng(const unsigned char *b, size_t n, uint32_t outWidth, uint32_t outHeight, uint32_t *out,
               size_t stride, bool *alpha, std::string *why);
// What an interlaced decode to outWidth x outHeight holds besides its output.
int64_t pngInterlacedSumBytes(uint32_t width, uint32_t height, uint32_t outWidth, uint32_t outHeight);

} // namespace qb::picdata
