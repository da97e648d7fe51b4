#include "netlib/compress/Gzip.h"

#include "netlib/base/DataBuffer.h"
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

// Compares a member's trailer with what was decoded.
bool trailerMatches(const unsigned char trailer[8], uint32_t crc, uint64_t size, LogBase &log)
{
    if (le32(trailer) != crc) {
        log.logError("Gzip CRC-32 does not match the decompressed data");
        log.logDataHex("expectedCrc", le32(trailer));
        log.logDataHex("actualCrc", crc);
        return false;
    }
    if (le32(trailer + 4) != static_cast<uint32_t>(size)) {
        log.logError("Gzip length does not match the decompressed data");
        return false;
    }
    return true;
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

// What may follow a member: nothing, zero bytes (the padding that tape
// and tar blocks leave, which gzip also passes over) or another member.
bool allZero(const unsigned char *p, uint64_t n)
{
    for (uint64_t i = 0; i < n; ++i)
        if (p[i] != 0)
            return false;
    return true;
}

void logTrailingGarbage(LogBase &log)
{
    log.logError("Gzip data goes on after the last member with bytes that are no gzip member");
}

// A source that first gives the bytes already read past a member, then the
// rest of the underlying source; reads are filled as far as data lasts.
class RestSource : public DataSource {
public:
    RestSource(const DataBuffer &head, DataSource &rest) : m_rest(rest)
    {
        m_head.append(head.getData(), head.getSize());
    }
    bool getNextChunk(unsigned char *buf, uint32_t maxBytes, uint32_t &numRead, LogBase &log) override
    {
        numRead = 0;
        const uint32_t fromHead = std::min<uint32_t>(maxBytes, m_head.getSize() - m_at);
        if (fromHead) {
            std::memcpy(buf, m_head.getData() + m_at, fromHead);
            m_at += fromHead;
            numRead = fromHead;
        }
        while (numRead < maxBytes && !m_rest.endOfStream()) {
            uint32_t got = 0;
            if (!m_rest.getNextChunk(buf + numRead, maxBytes - numRead, got, log))
                return numRead > 0;
            if (got == 0)
                break;
            numRead += got;
        }
        return true;
    }
    bool getNextChunk2(unsigned char *buf, uint32_t maxBytes, uint32_t &numRead, LogBase &log) override
    {
        return getNextChunk(buf, maxBytes, numRead, log) && numRead > 0;
    }
    bool endOfStream() override { return m_at >= m_head.getSize() && m_rest.endOfStream(); }

private:
    DataBuffer m_head;
    uint32_t m_at = 0;
    DataSource &m_rest;
};

} // namespace

bool Gzip::unGzipMemory(const DataBuffer &input, DataBuffer &output, LogBase &log)
{
    output.clear();
    const unsigned char *p = input.getData();
    const uint32_t n = input.getSize();
    uint32_t pos = 0;
    // Every member is decoded, as gzip(1) does; zero padding may end the data.
    for (;;) {
        uint32_t used = 0;
        if (!unGzipMemoryMember(p + pos, n - pos, output, used, log))
            return false;
        pos += used;
        if (pos >= n || allZero(p + pos, n - pos))
            return true;
        if (n - pos < 2 || p[pos] != 0x1F || p[pos + 1] != 0x8B) {
            logTrailingGarbage(log);
            return false;
        }
    }
}

bool Gzip::unGzipMemoryMember(const unsigned char *p, uint32_t n, DataBuffer &output, uint32_t &used,
                              LogBase &log)
{
    used = 0;
    if (n < 10) {
        log.logError("Gzip data too small");
        return false;
    }
    if (!headerStartValid(p, log))
        return false;
    const unsigned char flags = p[3];
    uint32_t pos = 10;
    auto overrun = [&] {
        log.logError("Buffer would have been overrun");
        return false;
    };
    if (flags & kFextra) {
        if (pos + 2 > n)
            return overrun();
        pos += 2 + (uint32_t(p[pos]) | uint32_t(p[pos + 1]) << 8);
        if (pos >= n)
            return overrun();
    }
    for (unsigned char flag : {kFname, kFcomment}) {
        if (!(flags & flag))
            continue;
        while (pos < n && p[pos] != 0)
            ++pos;
        if (pos >= n)
            return overrun();
        ++pos;
        if (pos >= n)
            return overrun();
    }
    if (flags & kFhcrc) {
        if (pos + 2 > n)
            return overrun();
        if (!headerCrcMatches(ZipCRC::getCRC(p, pos, nullptr), p + pos, log))
            return false;
        pos += 2;
        if (pos >= n)
            return overrun();
    }
    const uint32_t compressedSize = n - pos;
    log.logDataLong("CompressedSize", static_cast<int32_t>(compressedSize));
    if (compressedSize == 0) {
        log.logError("Gzip data is cut short: the trailer is missing");
        return false;
    }

    const uint32_t before = output.getSize();
    OutputDataBuffer out(&output);
    ZipPipeline pipe;
    setUpPipe(pipe, &out, true);
    pipe.setSourceMemory(p + pos, compressedSize);
    uint32_t crc = 0;
    if (!pipe.convert(&crc, log, 18920, false))
        return false;
    // The 8-byte trailer follows the deflate data.
    if (pipe.trailingCount() < 8) {
        log.logError("Gzip data is cut short: the trailer is missing");
        return false;
    }
    const unsigned char *trailer = p + n - pipe.trailingCount();
    used = static_cast<uint32_t>(trailer + 8 - p);
    return trailerMatches(trailer, crc, output.getSize() - before, log);
}

bool Gzip::unGzipSource(DataSource *source, Output *output, LogBase &log)
{
    if (!source)
        return unGzipSourceMember(nullptr, output, nullptr, log);
    DataBuffer after;
    if (!unGzipSourceMember(source, output, &after, log))
        return false;
    // Every member is decoded, as gzip(1) does; zero padding may end the data.
    for (;;) {
        unsigned char probe[2];
        RestSource rest(after, *source);
        const uint32_t got = rest.readBytes(probe, 1, 2, log);
        if (got == 0)
            return true;
        if (got == 2 && probe[0] == 0x1F && probe[1] == 0x8B) {
            DataBuffer head;
            head.append(probe, 2);
            RestSource member(head, rest);
            after.clear();
            if (!unGzipSourceMember(&member, output, &after, log))
                return false;
            continue;
        }
        if (!allZero(probe, got)) {
            logTrailingGarbage(log);
            return false;
        }
        unsigned char buf[4096];
        for (;;) {
            const uint32_t n = rest.readBytes(buf, 1, sizeof buf, log);
            if (n == 0)
                return true;
            if (!allZero(buf, n)) {
                logTrailingGarbage(log);
                return false;
            }
        }
    }
}

bool Gzip::unGzipSourceMember(DataSource *source, Output *output, DataBuffer *after, LogBase &log)
{
    unsigned char h[10];
    if (!source || source->readBytes(h, 1, 10, log) != 10) {
        log.logError("Failed to read 1st 10 bytes.");
        return false;
    }
    if (!headerStartValid(h, log))
        return false;
    const unsigned char flags = h[3];
    ZipCRC headerCrc;
    headerCrc.beginStream();
    headerCrc.moreData(h, 10);
    if (flags & kFextra) {
        unsigned char x[2];
        if (source->readBytes(x, 1, 2, log) != 2) {
            log.logError("Failed to read XLEN");
            return false;
        }
        const uint32_t xlen = uint32_t(x[0]) | uint32_t(x[1]) << 8;
        std::vector<unsigned char> extra(xlen + 16);
        if (xlen && source->readBytes(extra.data(), 1, xlen, log) != xlen) {
            log.logError("Failed to read extra field");
            return false;
        }
        headerCrc.moreData(x, 2);
        headerCrc.moreData(extra.data(), xlen);
    }
    for (unsigned char flag : {kFname, kFcomment}) {
        if (!(flags & flag))
            continue;
        for (;;) {
            unsigned char c;
            if (source->readBytes(&c, 1, 1, log) != 1) {
                log.logError(flag == kFname ? "Failed to read original filename" : "Failed to read comment");
                return false;
            }
            headerCrc.moreData(&c, 1);
            if (c == 0)
                break;
        }
    }
    if (flags & kFhcrc) {
        unsigned char c[2];
        if (source->readBytes(c, 1, 2, log) != 2) {
            log.logError("Failed to read CRC");
            return false;
        }
        if (!headerCrcMatches(headerCrc.endStream(), c, log))
            return false;
    }
    uint32_t crc = 0;
    int64_t size = 0;
    unsigned char trailer[8];
    if (!inflateSourceChecked(source, output, &crc, &size, trailer, after, log))
        return false;
    return trailerMatches(trailer, crc, static_cast<uint64_t>(size), log);
}

bool Gzip::inflateSourceChecked(DataSource *source, Output *output, uint32_t *crc, int64_t *size,
                                unsigned char trailer[8], DataBuffer *after, LogBase &log)
{
    const int64_t before = output->getPosition();
    ZipPipeline pipe;
    if (!inflateWith(pipe, source, output, crc, log))
        return false;
    *size = output->getPosition() - before;
    // The trailer: what the inflater read past the deflate data, then the rest
    // from the source. What it read past the trailer belongs to what follows.
    const DataBuffer &t = pipe.trailingBytes();
    uint32_t have = t.getSize() < 8 ? t.getSize() : 8;
    if (have)
        std::memcpy(trailer, t.getData(), have);
    if (after && t.getSize() > 8)
        after->append(t.getData() + 8, t.getSize() - 8);
    if (have < 8 && pipe.trailingCount() <= have) {
        if (source->readBytes(trailer + have, 1, 8 - have, log) != 8 - have) {
            log.logError("Gzip data is cut short: the trailer is missing");
            return false;
        }
    }
    return true;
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

// ---------------------------------------------------------------- decoding as bytes arrive

struct GzipStreamDecoder::Impl : InflateWindowOut {
    Impl(Output &target, bool gzip, int64_t maxDecoded, ProgressMonitor *pm, LogBase &log)
        : m_target(target), m_gzip(gzip), m_max(maxDecoded), m_pm(pm), m_log(log)
    {
        m_inflate.reset(InflateState2::kMaxWindow);
        m_crc.beginStream();
    }

    bool takeBytes(const unsigned char *data, uint32_t n) override
    {
        if (m_max > 0 && m_out + n > uint64_t(m_max)) {
            m_exceeded = true;
            return false;
        }
        m_crc.moreData(data, n);
        m_out += n;
        return m_target.writeUsingPM(data, 1, n, m_pm, m_log) == n;
    }

    // Length of a complete gzip or zlib header at the front of m_head; 0 =
    // more needed; SIZE_MAX = bare deflate (no header).
    size_t headerLength(bool &bad)
    {
        const auto *h = reinterpret_cast<const unsigned char *>(m_head.data());
        const size_t n = m_head.size();
        bad = false;
        if (!m_gzip) {
            if (n < 2)
                return 0;
            // zlib-wrapped (as RFC 7230 means "deflate") or bare deflate, as some servers send.
            if ((h[0] & 0x0F) == 8 && ((h[0] << 8) | h[1]) % 31 == 0)
                return 2;
            return SIZE_MAX;
        }
        if (n < 10)
            return 0;
        if (!headerStartValid(h, m_log)) {
            bad = true;
            return 0;
        }
        size_t pos = 10;
        const unsigned flags = h[3];
        if (flags & kFextra) {
            if (n < pos + 2)
                return 0;
            pos += 2 + (h[pos] | h[pos + 1] << 8);
        }
        for (unsigned bit : {unsigned(kFname), unsigned(kFcomment)}) {
            if (flags & bit) {
                const void *z = pos < n ? std::memchr(h + pos, 0, n - pos) : nullptr;
                if (!z)
                    return 0;
                pos = static_cast<const unsigned char *>(z) - h + 1;
            }
        }
        if (flags & kFhcrc) {
            if (n < pos + 2)
                return 0;
            if (!headerCrcMatches(ZipCRC::getCRC(h, uint32_t(pos), nullptr), h + pos, m_log)) {
                bad = true;
                return 0;
            }
            pos += 2;
        }
        return n >= pos ? pos : 0;
    }

    bool feed(const unsigned char *data, uint32_t n)
    {
        if (!m_started) {
            m_head.append(reinterpret_cast<const char *>(data), n);
            bool bad = false;
            size_t len = headerLength(bad);
            if (bad || (len == 0 && m_head.size() > 65536)) {
                m_log.logError("Response body is not in the gzip format it claims.");
                m_failed = true;
                return false;
            }
            if (len == 0)
                return true;
            if (len == SIZE_MAX)
                len = 0;
            m_started = true;
            std::string rest = m_head.substr(len);
            m_head.clear();
            return inflate(reinterpret_cast<const unsigned char *>(rest.data()), uint32_t(rest.size()));
        }
        return inflate(data, n);
    }

    bool inflate(const unsigned char *data, uint32_t n)
    {
        if (n == 0)
            return true;
        // Keep the last 8 bytes: the gzip trailer once the stream ends.
        m_tail.append(reinterpret_cast<const char *>(data), n);
        if (m_tail.size() > 64)
            m_tail.erase(0, m_tail.size() - 8);
        if (m_done)
            return true;
        bool finished = false;
        int code = 0;
        if (!m_inflate.inflateIncrementalTo(data, n, false, *this, &finished, &code, 4096)) {
            if (!m_exceeded)
                m_log.logError("Failed to decompress the response body.");
            m_failed = true;
            return false;
        }
        m_done = finished;
        return true;
    }

    bool finish()
    {
        if (m_failed)
            return false;
        if (!m_started) {
            m_log.logError("Compressed response body is empty or truncated.");
            return false;
        }
        bool finished = false;
        int code = 0;
        if (!m_inflate.inflateIncrementalTo(nullptr, 0, true, *this, &finished, &code, 0) || !finished) {
            if (!m_exceeded)
                m_log.logError("Compressed response body is truncated or corrupt.");
            return false;
        }
        if (m_gzip) {
            if (m_tail.size() < 8) {
                m_log.logError("gzip trailer missing.");
                return false;
            }
            const unsigned char *t = reinterpret_cast<const unsigned char *>(m_tail.data()) + m_tail.size() - 8;
            if (le32(t) != m_crc.endStream() || le32(t + 4) != uint32_t(m_out)) {
                m_log.logError("gzip CRC or length mismatch.");
                return false;
            }
        }
        return true;
    }

    Output &m_target;
    bool m_gzip;
    int64_t m_max;
    ProgressMonitor *m_pm;
    LogBase &m_log;
    InflateState2 m_inflate;
    ZipCRC m_crc;
    std::string m_head, m_tail;
    uint64_t m_out = 0;
    bool m_started = false, m_failed = false, m_done = false, m_exceeded = false;
};

GzipStreamDecoder::GzipStreamDecoder(Output &target, bool gzip, int64_t maxDecoded, ProgressMonitor *pm,
                                     LogBase &log)
    : m(std::make_unique<Impl>(target, gzip, maxDecoded, pm, log))
{
}

GzipStreamDecoder::~GzipStreamDecoder() = default;

uint32_t GzipStreamDecoder::writeUsingPM(const void *bytes, uint32_t elemSize, uint32_t count, ProgressMonitor *,
                                         LogBase &)
{
    const uint64_t n64 = uint64_t(elemSize) * count;
    if (m->m_failed || n64 > 0xFFFFFFFFu)
        return 0;
    return m->feed(static_cast<const unsigned char *>(bytes), uint32_t(n64)) ? count : 0;
}

bool GzipStreamDecoder::finish() { return m->finish(); }
uint64_t GzipStreamDecoder::decodedSize() const { return m->m_out; }
bool GzipStreamDecoder::exceeded() const { return m->m_exceeded; }

bool Gzip::decodeBody(const DataBuffer &in, bool gzip, int64_t maxDecoded, DataBuffer &out, LogBase &log)
{
    out.clear();
    OutputDataBuffer sink(&out);
    GzipStreamDecoder decoder(sink, gzip, maxDecoded, nullptr, log);
    const bool ok = (!in.getSize() || decoder.writeUsingPM(in.getData(), in.getSize(), 1, nullptr, log) == 1) &&
                    decoder.finish();
    if (!ok && decoder.exceeded()) {
        log.logError("The decoded response would be larger than the maximum allowed.");
        log.logDataInt64("maxDecodedSize", maxDecoded);
    }
    if (!ok)
        out.clear();
    return ok;
}
