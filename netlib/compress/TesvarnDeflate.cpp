/*
 * Holds one zlib compressor and one inflater between calls, so a stream can be built or read over
 * several buffers. Compressing, feed hands the caller's bytes to zlib, which writes into a fixed
 * chunk, and drain appends that chunk to the output. beginCompress and endCompress make one
 * finished stream; beginZlib and then moreCompress keep a stream open, flushed after each packet.
 * Receiving, zlibDecompress starts a new inflater and inflateRaw carries on with it, while
 * inflateAll uses one of its own and leaves the shared one alone.
 */
#include "netlib/compress/TesvarnDeflate.h"

#include "netlib/base/DataBuffer.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/OutputDataBuffer.h"
#include "netlib/base/ProgressMonitor.h"
#include "netlib/compress/InflateState2.h"

#include <cstdlib>
#include <new>
#include <zlib.h>

namespace {
constexpr uint32_t kChunkSize = 60000;
const char *kStreamError = "Zlib compression stream error (2).";
const char *kNotInitialized = "Deflate not initialized.";
} // namespace

TesvarnDeflate::TesvarnDeflate()
{
    m_chunk = static_cast<unsigned char *>(std::malloc(kChunkSize));
}

TesvarnDeflate::~TesvarnDeflate()
{
    deleteDeflateStream();
    delete m_inflate;
    std::free(m_chunk);
}

void TesvarnDeflate::deleteDeflateStream()
{
    if (m_deflate) {
        // zlib's inner state hangs off the struct, so it is released before the struct is deleted.
        deflateEnd(m_deflate);
        delete m_deflate;
        m_deflate = nullptr;
    }
}

bool TesvarnDeflate::newDeflateStream(LogBase &log)
{
    deleteDeflateStream();
    m_finished = false;
    // The braces zero the struct: zlib reads the allocator fields during setup, and null selects
    // its defaults.
    m_deflate = new (std::nothrow) z_stream{};
    if (!m_deflate) {
        log.logError(kNotInitialized);
        return false;
    }
    // Raw deflate (no zlib header, no Adler-32), window 2^15, memory level 8.
    if (deflateInit2(m_deflate, m_level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        // A failed setup leaves no zlib state to end, so the struct alone is deleted, and the null
        // pointer makes haveStream refuse later calls.
        delete m_deflate;
        m_deflate = nullptr;
        log.logError(kNotInitialized);
        return false;
    }
    return true;
}

bool TesvarnDeflate::drain(DataBuffer &output, LogBase &log)
{
    // What zlib wrote is the chunk less the room left: 59,000 bytes free means 1,000 to append.
    // Zero is normal, since zlib often holds data back.
    const uint32_t got = kChunkSize - m_deflate->avail_out;
    const bool ok = output.append(m_chunk, got);
    m_deflate->next_out = m_chunk;
    m_deflate->avail_out = kChunkSize;
    if (!ok)
        log.logError("Memory allocation failed.");
    return ok;
}

bool TesvarnDeflate::haveChunk(LogBase &log) const
{
    if (!m_chunk)
        log.logError("No deflate buffer.");
    return m_chunk != nullptr;
}

bool TesvarnDeflate::haveStream(LogBase &log) const
{
    if (!haveChunk(log))
        return false;
    if (!m_deflate)
        log.logError(kNotInitialized);
    return m_deflate != nullptr;
}

bool TesvarnDeflate::feed(const unsigned char *data, uint32_t size, bool flushEach, DataBuffer &output,
                          LogBase &log, ProgressMonitor *pm, const char *abortMessage)
{
    m_deflate->next_in = const_cast<Bytef *>(data);
    m_deflate->avail_in = size;
    m_deflate->next_out = m_chunk;
    m_deflate->avail_out = kChunkSize;
    // Runs until the input is taken in, not until all output is out: without a flush, zlib may
    // keep compressed data inside until endCompress fetches it.
    while (m_deflate->avail_in > 0) {
        if (flushEach) {
            if (!flushStep(output, log))
                return false;
        } else if (deflate(m_deflate, Z_NO_FLUSH) == Z_STREAM_ERROR) {
            log.logError(kStreamError);
            return false;
        }
        if (!drain(output, log))
            return false;
        if (pm && pm->abortCheckDefault()) {
            log.logInfo(abortMessage);
            return false;
        }
    }
    return true;
}

bool TesvarnDeflate::deflateAll(const DataBuffer &input, DataBuffer &output, LogBase &log, ProgressMonitor *pm)
{
    return beginCompress(input, output, log, pm) && endCompress(output, log, pm);
}

bool TesvarnDeflate::beginCompress(const DataBuffer &input, DataBuffer &output, LogBase &log, ProgressMonitor *pm)
{
    return beginCompressData(input.getData(), input.getSize(), output, log, pm);
}

bool TesvarnDeflate::beginCompressData(const unsigned char *data, uint32_t size, DataBuffer &output, LogBase &log,
                                       ProgressMonitor *pm)
{
    if (!haveChunk(log) || !newDeflateStream(log))
        return false;
    // The stream is open even for empty input, so endCompress can still write a valid empty stream
    // (the two bytes 03 00).
    if (size == 0)
        return true;
    return feed(data, size, false, output, log, pm, "Deflate aborted by application (1)");
}

bool TesvarnDeflate::endCompress(DataBuffer &output, LogBase &log, ProgressMonitor *pm)
{
    if (!haveStream(log))
        return false;
    m_deflate->next_in = nullptr;
    m_deflate->avail_in = 0;
    // Z_FINISH is repeated with a fresh chunk until zlib reports Z_STREAM_END; until then more
    // output is waiting.
    for (;;) {
        m_deflate->next_out = m_chunk;
        m_deflate->avail_out = kChunkSize;
        const int rc = deflate(m_deflate, Z_FINISH);
        if (rc == Z_STREAM_ERROR) {
            log.logError(kStreamError);
            return false;
        }
        if (!drain(output, log))
            return false;
        if (pm && pm->abortCheckDefault()) {
            log.logInfo("Deflate aborted by application (3)");
            return false;
        }
        if (rc == Z_STREAM_END) {
            // Reached only when no abort came in; from here flushStep refuses more data on this
            // stream.
            m_finished = true;
            return true;
        }
    }
}

bool TesvarnDeflate::beginZlib(DataBuffer &output, LogBase &log)
{
    // Written by hand because the zlib stream is raw. 78 names deflate with a 32K window, and
    // 0x789C = 30876 = 31 * 996 satisfies the header's divisibility check.
    static const unsigned char header[2] = {0x78, 0x9C};
    if (!output.append(header, 2))
        return false;
    return newDeflateStream(log);
}

bool TesvarnDeflate::flushStep(DataBuffer &output, LogBase &log)
{
    if (!m_deflate->next_out || m_deflate->avail_out == 0)
        return false;
    if (m_deflate->avail_in == 0)
        return true;
    if (!m_deflate->next_in)
        return false;
    // Output left over from an earlier step would land in front of this piece, so it counts as an
    // error.
    unsigned pending = 0;
    int bits = 0;
    if (deflatePending(m_deflate, &pending, &bits) == Z_OK && pending > 0) {
        log.logError("Unexpected pending output in Zlib compression stream.");
        return false;
    }
    if (m_finished) {
        log.logError(kStreamError);
        return false;
    }
    // Short pieces are stored; longer ones use the fast matcher.
    // The level changes with no input given, so that zlib's own flush on a
    // change of level never takes part of this piece at the old level.
    const int level = m_deflate->avail_in < 64 ? 0 : 3;
    Bytef *in = m_deflate->next_in;
    const uInt inLen = m_deflate->avail_in;
    m_deflate->avail_in = 0;
    const int rc = deflateParams(m_deflate, level, Z_DEFAULT_STRATEGY);
    m_deflate->next_in = in;
    m_deflate->avail_in = inLen;
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
        log.logError(kStreamError);
        return false;
    }
    // A full flush ends the piece at a byte boundary with an empty stored
    // block and forgets the history. All of it is taken out, however large.
    for (;;) {
        if (deflate(m_deflate, Z_FULL_FLUSH) == Z_STREAM_ERROR) {
            log.logError(kStreamError);
            return false;
        }
        // Room left in the chunk shows that the flush is complete, and the last part stays there
        // for feed to drain. A full chunk means another round with the same flush.
        if (m_deflate->avail_out != 0)
            return true;
        if (!drain(output, log))
            return false;
    }
}

bool TesvarnDeflate::moreCompress(const DataBuffer &input, DataBuffer &output, LogBase &log, ProgressMonitor *pm)
{
    if (!haveStream(log))
        return false;
    // An empty packet adds nothing, not even a flush marker.
    if (input.getSize() == 0)
        return true;
    return feed(input.getData(), input.getSize(), true, output, log, pm, "Deflate aborted by application (2)");
}

bool TesvarnDeflate::newInflateState()
{
    delete m_inflate;
    m_inflate = new (std::nothrow) InflateState2;
    if (!m_inflate)
        return false;
    m_inflate->reset(32768);
    return true;
}

bool TesvarnDeflate::inflateAll(const DataBuffer &input, DataBuffer &output, LogBase &log)
{
    InflateState2 state;
    state.reset(32768);
    OutputDataBuffer out(&output);
    bool finished = false;
    int code = 0;
    const bool ok = state.inflateChunk(input, true, &out, &finished, log, &code);
    // Without an error but unfinished, the input stopped before the final block; a decoding error
    // is logged with its code instead.
    if (ok && finished)
        return true;
    if (ok) {
        log.logError("Deflated data ended prematurely.");
        return false;
    }
    log.logDataLong("deflateError", code);
    return false;
}

bool TesvarnDeflate::zlibDecompress(const DataBuffer &input, DataBuffer &output, LogBase &log)
{
    const uint32_t n = input.getSize();
    if (n < 2) {
        log.logError("Not enough data for beginning Zlib decompression.");
        return false;
    }
    if (!newInflateState())
        return false;
    const unsigned char *p = input.getData();
    uint32_t skip = 2;
    // This bit says that a 4-byte dictionary id follows the two header bytes, so 2 + 4 = 6 are
    // skipped; 78 9C has it clear.
    if (p[1] & 0x20) {
        if (n < 6) {
            log.logError("Not enough data for beginning Zlib decompression with dict.");
            return false;
        }
        skip = 6;
    }
    return inflateMore(p + skip, n - skip, output, log);
}

bool TesvarnDeflate::inflateRaw(const DataBuffer &input, DataBuffer &output, LogBase &log)
{
    // The packets of one direction form one stream: go on with the decoder
    // (and its window) of the earlier packets when there is one.
    if (!m_inflate && !newInflateState())
        return false;
    if (input.getSize() == 0)
        return true;
    return inflateMore(input.getData(), input.getSize(), output, log);
}

bool TesvarnDeflate::inflateMore(const unsigned char *data, uint32_t size, DataBuffer &output, LogBase &log)
{
    OutputDataBuffer out(&output);
    bool finished = false;
    int code = 0;
    // finished is left unread: an open SSH stream has no final block, so only a decoding error
    // counts as failure.
    return m_inflate->inflateBytes(data, size, false, &out, &finished, log, &code, 0);
}
