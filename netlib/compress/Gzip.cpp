#include "netlib/compress/Gzip.h"

#include "netlib/base/DataBuffer.h"
#include "netlib/base/DataPipeline.h"
#include "netlib/base/DataSource.h"
#include "netlib/base/FileDataSource.h"
#include "netlib/base/FileSys.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/MemoryDataSource.h"
#include "netlib/base/OutputDataBuffer.h"
#include "netlib/base/OutputFile.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/base/TesvarnHandle.h"
#include "netlib/base/ZipCRC.h"
#include "netlib/compress/InflateState2.h"
#include "netlib/compress/ZipPipeline.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

enum : unsigned char { kFhcrc = 2, kFextra = 4, kFname = 8, kFcomment = 16, kFreserved = 0xE0 };

uint32_t le32(const unsigned char *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void putLe32(unsigned char *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// The ID bytes and the compression method (8, deflate) of a member's header.
bool headerStartValid(const unsigned char *h, LogBase &log)
{
    if (h[0] != 0x1F || h[1] != 0x8B) {
        log.logError("Invalid GZip ID");
        return false;
    }
    if (h[2] != 8) {
        log.logError("Invalid GZip compression method");
        return false;
    }
    // Reserved flags announce fields this reader does not know (RFC 1952
    // requires refusing them): what follows cannot be read safely.
    if (h[3] & kFreserved) {
        log.logError("Reserved GZip header flags are set");
        log.logDataHex("flags", h[3]);
        return false;
    }
    return true;
}

// The header CRC (the low 16 bits of the CRC-32 of every header byte before it).
bool headerCrcMatches(uint32_t crc32, const unsigned char stored[2], LogBase &log)
{
    if ((crc32 & 0xFFFF) == (uint32_t(stored[0]) | uint32_t(stored[1]) << 8))
        return true;
    log.logError("GZip header CRC does not match the header");
    return false;
}

// A converter between raw deflate data (inflating: the source) and plain
// data, writing to the output.
void setUpPipe(ZipPipeline &pipe, Output *output, bool inflating)
{
    pipe.setCompressionLevel(6);
    pipe.setSrcAes(false);
    pipe.setDestOutput(output);
    pipe.setSrcIsCompressed(inflating);
    pipe.setDestIsCompressed(!inflating);
}

} // namespace

// A whole buffer through the one reader.
static bool decodeWhole(const DataBuffer &in, bool gzip, int64_t maxDecoded, DataBuffer &out, LogBase &log,
                        GzipStreamDecoder::Reader reader)
{
    out.clear();
    OutputDataBuffer sink(&out);
    GzipStreamDecoder decoder(sink, gzip, maxDecoded, nullptr, log, reader);
    const bool ok = (!in.getSize() || decoder.writeUsingPM(in.getData(), in.getSize(), 1, nullptr, log) == 1) &&
                    decoder.finish();
    if (!ok && decoder.exceeded()) {
        log.logError("The decoded response would be larger than the maximum allowed.");
        log.logDataInt64("maxDecodedSize", maxDecoded);
    }
    // Part of a result is never taken for the whole.
    if (!ok)
        out.clear();
    return ok;
}

bool Gzip::unGzipMemory(const DataBuffer &input, DataBuffer &output, LogBase &log)
{
    return decodeWhole(input, true, 0, output, log, GzipStreamDecoder::Reader::Memory);
}

bool Gzip::decodeBody(const DataBuffer &in, bool gzip, int64_t maxDecoded, DataBuffer &out, LogBase &log)
{
    return decodeWhole(in, gzip, maxDecoded, out, log, GzipStreamDecoder::Reader::Body);
}

bool Gzip::unGzipSource(DataSource *source, Output *output, LogBase &log)
{
    if (!source || !output) {
        log.logError("Failed to read 1st 10 bytes.");
        return false;
    }
    GzipStreamDecoder decoder(*output, true, 0, nullptr, log, GzipStreamDecoder::Reader::Source);
    std::vector<unsigned char> buf(64 * 1024);
    while (!source->endOfStream()) {
        uint32_t got = 0;
        if (!source->getNextChunk(buf.data(), static_cast<uint32_t>(buf.size()), got, log)) {
            if (source->endOfStream())
                break;
            log.logError("Failed to read the gzip data.");
            return false;
        }
        if (got && decoder.writeUsingPM(buf.data(), 1, got, nullptr, log) != got)
            return false;
    }
    return decoder.finish();
}

bool Gzip::inflateWith(ZipPipeline &pipe, DataSource *source, Output *output, uint32_t *crc, LogBase &log)
{
    setUpPipe(pipe, output, true);
    pipe.setSourceStream(source);
    return pipe.convert(crc, log, 18923, false);
}

bool Gzip::inflateSource(DataSource *source, Output *output, LogBase &log)
{
    ZipPipeline pipe;
    uint32_t crc = 0;
    return inflateWith(pipe, source, output, &crc, log);
}

bool Gzip::unGzipFile(const char *path, int64_t beginIndex, LogBase &log)
{
    TesvarnHandle in;
    if (!path || !FileSys::openHandleForRead(path, in, log))
        return false;
    FileDataSource src;
    src.setHandleNotOwned(&in);
    StringBuffer tmp(path);
    tmp.append(".tmp");
    bool ok = false;
    {
        bool opened = false;
        OutputFile out(tmp.getString(), 1, opened, log);
        if (!opened) {
            log.logError("Failed to open temp file for ungzip.");
            return false;
        }
        ok = true;
        if (beginIndex != 0) {
            log.logDataInt64("gzBeginIndex", beginIndex);
            ok = src.copyNToOutput(out, beginIndex, nullptr, log);
        }
        if (ok)
            ok = unGzipSource(&src, &out, log);
        if (!ok)
            log.logError("Failed to unGzip output file");
        out.closeFile();
        in.closeHandle();
    }
    if (!ok) {
        FileSys::deleteFile(tmp.getString(), log);
        return false;
    }
    // The original stays until the complete result replaces it in one step
    // (rename over the existing name; the foundation's move will not replace).
    if (std::rename(tmp.getString(), path) != 0) {
        log.logLastWindowsError();
        log.logError("Failed to move temp file to destination");
        log.logData("tmpFile", tmp.getString());
        log.logData("destFile", path);
        FileSys::deleteFile(tmp.getString(), log);
        return false;
    }
    return true;
}

bool Gzip::compressMemory(const DataBuffer &input, DataBuffer &output)
{
    static const unsigned char header[10] = {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 0xFF};
    if (!output.append(header, 10))
        return false;
    MemoryDataSource src;
    static const unsigned char empty = 0;
    src.initializeMemSource(input.getSize() ? input.getData() : &empty, input.getSize(), false);
    OutputDataBuffer out(&output);
    uint32_t crc = 0;
    int64_t count = 0;
    if (!deflateSource(&src, &out, &crc, &count))
        return false;
    unsigned char trailer[8];
    putLe32(trailer, crc);
    putLe32(trailer + 4, static_cast<uint32_t>(count));
    return output.append(trailer, 8);
}

bool Gzip::deflateSource(DataSource *source, Output *output, uint32_t *crc, int64_t *count)
{
    LogNull quiet;
    ZipPipeline pipe;
    setUpPipe(pipe, output, false);
    pipe.setSourceStream(source);
    uint32_t c = 0;
    const bool ok = pipe.convert(&c, quiet, 18922, false);
    *crc = c;
    *count = pipe.getOutputSize();
    return ok;
}

// ---------------------------------------------------------------- the one gzip reader

namespace {

// Where the data ended too early.
enum Cut { kCutStart, kCutXlen, kCutExtra, kCutName, kCutComment, kCutHeaderCrc, kCutNoData, kCutDeflate, kCutTrailer, kCuts };

const char kCutInside[] = "Gzip data is cut short inside the compressed data";
const char kTrailerMissing[] = "Gzip data is cut short: the trailer is missing";
const char kOverrun[] = "Buffer would have been overrun";

// What each reader says when the data ends too early (rows in the order of
// GzipStreamDecoder::Reader): a body names the body, the memory reader its
// buffer, the source reader the field it could not read. Every other
// failure has one text for all.
const char *const kCutTexts[3][kCuts] = {
    {"Compressed response body is empty or truncated.", "Compressed response body is empty or truncated.",
     "Compressed response body is empty or truncated.", "Compressed response body is empty or truncated.",
     "Compressed response body is empty or truncated.", "Compressed response body is empty or truncated.",
     "Compressed response body is truncated or corrupt.", "Compressed response body is truncated or corrupt.",
     kTrailerMissing},
    {"Gzip data too small", kOverrun, kOverrun, kOverrun, kOverrun, kOverrun, kTrailerMissing, kCutInside,
     kTrailerMissing},
    {"Failed to read 1st 10 bytes.", "Failed to read XLEN", "Failed to read extra field",
     "Failed to read original filename", "Failed to read comment", "Failed to read CRC", kCutInside, kCutInside,
     kTrailerMissing},
};

} // namespace

struct GzipStreamDecoder::Impl : InflateWindowOut {
    // Where the next byte belongs. Sniff: the first two bytes of a zlib or
    // bare deflate stream; Between: after a member's trailer; ZlibTrailer:
    // the Adler-32 after zlib-wrapped deflate data; Ended: after a zlib or
    // bare deflate stream, where no byte may follow.
    enum class Part {
        Sniff, Fixed, Xlen, Extra, Name, Comment, HeaderCrc, Deflate, Trailer, ZlibTrailer, Between, Padding, Ended
    };
    // The inflater copies what it is given; pieces of this size keep the
    // copying per member small however many members a piece of input holds.
    static constexpr size_t kSlice = 16384;

    Impl(Output &target, bool gzip, int64_t maxDecoded, ProgressMonitor *pm, LogBase &log, Reader reader)
        : m_target(target), m_gzip(gzip), m_max(maxDecoded), m_pm(pm), m_log(log), m_reader(reader),
          m_part(gzip ? Part::Fixed : Part::Sniff)
    {
    }

    bool takeBytes(const unsigned char *data, uint32_t n) override
    {
        // The bound covers the output of every member together.
        if (m_max > 0 && m_out + n > uint64_t(m_max)) {
            m_exceeded = true;
            return false;
        }
        m_crc.moreData(data, n);
        if (m_zlib)
            m_adler = adler32Update(m_adler, data, n);
        m_out += n;
        m_memberOut += n;
        if (m_target.writeUsingPM(data, 1, n, m_pm, m_log) != n) {
            m_writeFailed = true;
            return false;
        }
        return true;
    }

    bool fail()
    {
        m_failed = true;
        return false;
    }

    bool cutShort(Cut cut)
    {
        const char *text = kCutTexts[int(m_reader)][cut];
        // The memory reader wants a byte after every optional header field.
        if (cut == kCutNoData && m_reader == Reader::Memory && (m_flags & (kFextra | kFname | kFcomment | kFhcrc)))
            text = kOverrun;
        m_log.logError(text);
        return fail();
    }

    bool garbage()
    {
        m_log.logError("Gzip data goes on after the last member with bytes that are no gzip member");
        return fail();
    }

    bool inflateFailed(int code)
    {
        // A decoder of a coding chain writes into the next one, which has
        // logged why it refused the bytes: a damaged inner stream is no
        // failed write.
        if (m_writeFailed) {
            if (!dynamic_cast<GzipStreamDecoder *>(&m_target))
                m_log.logError("Failed to write the decompressed data.");
        } else if (!m_exceeded) {
            m_log.logError("The compressed data is damaged and does not inflate.");
            m_log.logDataLong("inflateCode", code);
        }
        return fail();
    }

    // Moves up to want bytes of a fixed-size field into m_field; true once it is whole.
    bool collect(const unsigned char *&p, size_t &n, size_t want)
    {
        const size_t take = std::min(n, want - m_field.size());
        m_field.insert(m_field.end(), p, p + take);
        p += take;
        n -= take;
        return m_field.size() == want;
    }

    void headerBytes(const unsigned char *p, size_t n) { m_headerCrc.moreData(p, static_cast<uint32_t>(n)); }

    // The next field the flags announce after the given one, else the deflate data.
    void nextField(Part after)
    {
        static const struct {
            Part part;
            unsigned char flag;
        } order[] = {{Part::Xlen, kFextra}, {Part::Name, kFname}, {Part::Comment, kFcomment}, {Part::HeaderCrc, kFhcrc}};
        m_field.clear();
        bool past = after == Part::Fixed;
        for (const auto &o : order) {
            if (past && (m_flags & o.flag)) {
                m_part = o.part;
                return;
            }
            past = past || o.part == after;
        }
        startDeflate();
    }

    void startDeflate()
    {
        m_part = Part::Deflate;
        m_field.clear();
        m_inflate.reset(InflateState2::kMaxWindow);
        m_crc.beginStream();
        m_memberOut = 0;
        m_deflateIn = 0;
    }

    // The deflate data has ended: what follows is the trailer (gzip, zlib)
    // or nothing.
    void deflateEnded()
    {
        m_part = m_gzip ? Part::Trailer : m_zlib ? Part::ZlibTrailer : Part::Ended;
        m_field.clear();
    }

    // Gives the inflater the next piece; used is how much of it was deflate data.
    bool inflateSome(const unsigned char *p, size_t n, size_t &used)
    {
        const uint32_t take = static_cast<uint32_t>(std::min(n, kSlice));
        bool finished = false;
        int code = 0;
        m_deflateIn += take;
        if (!m_inflate.inflateIncrementalTo(p, take, false, *this, &finished, &code, 0))
            return inflateFailed(code);
        used = take;
        if (!finished)
            return true;
        deflateEnded();
        uint32_t unused = 0;
        const unsigned char *rest = m_inflate.trailingStart(&unused);
        if (unused <= take) {
            used = take - unused;
            return true;
        }
        // Bytes the inflater held from earlier pieces come before this piece.
        used = 0;
        const std::vector<unsigned char> early(rest, rest + (unused - take));
        return feed(early.data(), early.size());
    }

    bool feed(const unsigned char *p, size_t n)
    {
        while (n > 0) {
            switch (m_part) {
            case Part::Sniff: {
                if (!collect(p, n, 2))
                    break;
                const unsigned char h0 = m_field[0], h1 = m_field[1];
                const std::vector<unsigned char> head = m_field;
                startDeflate();
                // zlib-wrapped (as RFC 7230 means "deflate"), or bare deflate
                // as some servers send, whose first bytes are deflate data.
                if ((h0 & 0x0F) == 8 && ((h0 << 8) | h1) % 31 == 0) {
                    // A preset dictionary is one this reader does not have.
                    if (h1 & 0x20) {
                        m_log.logError("The zlib data needs a preset dictionary.");
                        return fail();
                    }
                    m_zlib = true;
                    m_adler = 1;
                    break;
                }
                size_t used = 0;
                if (!inflateSome(head.data(), head.size(), used))
                    return false;
                break;
            }
            case Part::Fixed:
                if (!collect(p, n, 10))
                    break;
                if (!headerStartValid(m_field.data(), m_log)) {
                    m_log.logError("The data is not in the gzip format it claims.");
                    return fail();
                }
                m_flags = m_field[3];
                m_headerCrc.beginStream();
                headerBytes(m_field.data(), 10);
                nextField(Part::Fixed);
                break;
            case Part::Xlen:
                if (!collect(p, n, 2))
                    break;
                headerBytes(m_field.data(), 2);
                m_need = uint32_t(m_field[0]) | uint32_t(m_field[1]) << 8;
                if (m_need)
                    m_part = Part::Extra;
                else
                    nextField(Part::Xlen);
                break;
            case Part::Extra: {
                const size_t take = std::min<size_t>(n, m_need);
                headerBytes(p, take);
                p += take;
                n -= take;
                m_need -= static_cast<uint32_t>(take);
                if (!m_need)
                    nextField(Part::Xlen);
                break;
            }
            case Part::Name:
            case Part::Comment: {
                const auto *z = static_cast<const unsigned char *>(std::memchr(p, 0, n));
                const size_t take = z ? size_t(z - p) + 1 : n;
                headerBytes(p, take);
                p += take;
                n -= take;
                if (z)
                    nextField(m_part);
                break;
            }
            case Part::HeaderCrc:
                if (!collect(p, n, 2))
                    break;
                if (!headerCrcMatches(m_headerCrc.endStream(), m_field.data(), m_log))
                    return fail();
                nextField(Part::HeaderCrc);
                break;
            case Part::Deflate: {
                size_t used = 0;
                if (!inflateSome(p, n, used))
                    return false;
                p += used;
                n -= used;
                break;
            }
            case Part::Trailer:
                if (!collect(p, n, 8))
                    break;
                if (!trailerMatches())
                    return fail();
                m_part = Part::Between;
                m_field.clear();
                break;
            case Part::ZlibTrailer: {
                if (!collect(p, n, 4))
                    break;
                const unsigned char *t = m_field.data();
                const uint32_t stored = uint32_t(t[0]) << 24 | uint32_t(t[1]) << 16 | uint32_t(t[2]) << 8 | t[3];
                if (stored != m_adler) {
                    m_log.logError("Zlib Adler-32 does not match the decompressed data");
                    m_log.logDataHex("expectedAdler", stored);
                    m_log.logDataHex("actualAdler", m_adler);
                    return fail();
                }
                m_part = Part::Ended;
                m_field.clear();
                break;
            }
            case Part::Between:
                // After a member: another member, or zero bytes (the padding
                // that tape and tar blocks leave, which gzip passes over too).
                if (m_field.empty() && *p == 0) {
                    m_part = Part::Padding;
                    break;
                }
                collect(p, n, 2);
                if (m_field[0] != 0x1F || (m_field.size() == 2 && m_field[1] != 0x8B))
                    return garbage();
                if (m_field.size() == 2)
                    m_part = Part::Fixed; // the two ID bytes stay collected
                break;
            case Part::Padding:
                if (std::find_if(p, p + n, [](unsigned char c) { return c != 0; }) != p + n)
                    return garbage();
                n = 0;
                break;
            case Part::Ended:
                // Bytes after the end are damage or a second body: neither
                // is what the coding says the body is.
                m_log.logError("Deflate data goes on after its end");
                return fail();
            }
        }
        return true;
    }

    bool trailerMatches()
    {
        const unsigned char *t = m_field.data();
        if (le32(t) != m_crc.endStream()) {
            m_log.logError("Gzip CRC-32 does not match the decompressed data");
            m_log.logDataHex("expectedCrc", le32(t));
            m_log.logDataHex("actualCrc", m_crc.endStream());
            return false;
        }
        if (le32(t + 4) != static_cast<uint32_t>(m_memberOut)) {
            m_log.logError("Gzip length does not match the decompressed data");
            return false;
        }
        return true;
    }

    bool finish()
    {
        if (m_failed)
            return false;
        for (;;) {
            switch (m_part) {
            case Part::Sniff:
            case Part::Fixed:
                return cutShort(kCutStart);
            case Part::Xlen:
                return cutShort(kCutXlen);
            case Part::Extra:
                return cutShort(kCutExtra);
            case Part::Name:
                return cutShort(kCutName);
            case Part::Comment:
                return cutShort(kCutComment);
            case Part::HeaderCrc:
                return cutShort(kCutHeaderCrc);
            case Part::Trailer:
            case Part::ZlibTrailer:
                return cutShort(kCutTrailer);
            case Part::Between:
                return m_field.empty() ? true : garbage();
            case Part::Padding:
            case Part::Ended:
                return true;
            case Part::Deflate: {
                if (m_deflateIn == 0)
                    return cutShort(kCutNoData);
                bool finished = false;
                int code = 0;
                // Everything given was decoded as it came: what fails now is
                // the end of the input inside the deflate data.
                if (!m_inflate.inflateIncrementalTo(nullptr, 0, true, *this, &finished, &code, 0) &&
                    (m_writeFailed || m_exceeded))
                    return inflateFailed(code);
                if (!finished)
                    return cutShort(kCutDeflate);
                deflateEnded();
                uint32_t unused = 0;
                const unsigned char *rest = m_inflate.trailingStart(&unused);
                const std::vector<unsigned char> after(rest, rest + unused);
                if (!feed(after.data(), after.size()))
                    return false;
                break;
            }
            }
        }
    }

    Output &m_target;
    const bool m_gzip;
    const int64_t m_max;
    ProgressMonitor *m_pm;
    LogBase &m_log;
    const Reader m_reader;
    Part m_part;
    InflateState2 m_inflate;
    ZipCRC m_crc, m_headerCrc;
    std::vector<unsigned char> m_field; // a fixed-size field being collected
    unsigned char m_flags = 0;
    bool m_zlib = false;                // zlib-wrapped deflate: an Adler-32 follows
    uint32_t m_adler = 1;
    uint32_t m_need = 0;                // extra-field bytes still to skip
    uint64_t m_out = 0, m_memberOut = 0, m_deflateIn = 0;
    bool m_failed = false, m_exceeded = false, m_writeFailed = false;
};

GzipStreamDecoder::GzipStreamDecoder(Output &target, bool gzip, int64_t maxDecoded, ProgressMonitor *pm,
                                     LogBase &log, Reader reader)
    : m(std::make_unique<Impl>(target, gzip, maxDecoded, pm, log, reader))
{
}

GzipStreamDecoder::~GzipStreamDecoder() = default;

uint32_t GzipStreamDecoder::writeUsingPM(const void *bytes, uint32_t elemSize, uint32_t count, ProgressMonitor *,
                                         LogBase &)
{
    const uint64_t n64 = uint64_t(elemSize) * count;
    if (m->m_failed || n64 > 0xFFFFFFFFu)
        return 0;
    return m->feed(static_cast<const unsigned char *>(bytes), size_t(n64)) ? count : 0;
}

bool GzipStreamDecoder::finish() { return m->finish(); }
uint64_t GzipStreamDecoder::decodedSize() const { return m->m_out; }
bool GzipStreamDecoder::exceeded() const { return m->m_exceeded; }
bool GzipStreamDecoder::failed() const { return m->m_failed; }
