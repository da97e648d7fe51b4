/*
 * Compresses the input and hands it to m_sink in bounded pieces. Each processStep fetches input
 * when none is pending, runs deflate once earlier output is gone, then passes on what the sink has
 * room for. beginProcessing must come first, as it creates the zlib stream.
 */
#include "netlib/compress/DeflateProcessor.h"

#include "netlib/base/DataPipeline.h"
#include "netlib/base/LogBase.h"

#include <cstdlib>
#include <new>
#include <zlib.h>

namespace {
constexpr uint32_t kOutSize = 25000;
}

DeflateProcessor::DeflateProcessor(int level, bool wantCrc, bool wantAdler)
    : m_level(level), m_wantCrc(wantCrc), m_wantAdler(wantAdler)
{
    m_out = static_cast<unsigned char *>(std::malloc(kOutSize));
}

DeflateProcessor::~DeflateProcessor()
{
    endStream();
    std::free(m_out);
}

void DeflateProcessor::endStream()
{
    if (m_zs) {
        deflateEnd(m_zs);
        delete m_zs;
        m_zs = nullptr;
    }
}

int64_t DeflateProcessor::getBufferedSize()
{
    // The extra 1 keeps the size above zero until deflate has written the end of its stream.
    return (m_finished ? 0 : 1) + m_pendingCount + (m_produced - m_passed) + m_buffer.getUsed();
}

void DeflateProcessor::beginProcessing(LogBase &log)
{
    endStream();
    m_zs = new (std::nothrow) z_stream{};
    m_failed = !m_zs || !m_out ||
               deflateInit2(m_zs, m_level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK;
    if (m_failed) {
        // No initialized stream exists here, so deflateEnd is not called; the null pointer keeps
        // endStream from trying.
        delete m_zs;
        m_zs = nullptr;
        log.logError("Deflate not initialized.");
    }
    if (m_wantCrc && !m_encrypt)
        m_crc.beginStream();
    resetInput();
    m_computedCrc = 0;
    m_produced = m_passed = 0;
    m_adler = 1;
}

void DeflateProcessor::endProcessing(LogBase &)
{
    if (m_wantCrc && !m_encrypt)
        m_computedCrc = m_crc.endStream();
}

int DeflateProcessor::processStep(LogBase &log)
{
    if (m_failed || !m_sink)
        return -1;
    if (!m_pendingCount && !inputEnded()) {
        const int64_t before = m_totalIn;
        if (fetchInput(log) < 0)
            return -1;
        const uint32_t got = static_cast<uint32_t>(m_totalIn - before);
        if (got) {
            if (m_wantCrc && !m_encrypt)
                m_crc.moreData(m_pending, got);
            if (m_wantAdler)
                m_adler = adler32Update(m_adler, m_pending, got);
        }
    }
    const bool atEnd = !m_pendingCount && inputEnded();
    // Deflate writes from the start of m_out, so unsent output must leave first. Z_FINISH is
    // repeated over later steps until Z_STREAM_END, as the tail may not fit one buffer.
    if (m_produced == m_passed && (m_pendingCount || (atEnd && !m_finished))) {
        m_zs->next_in = const_cast<Bytef *>(m_pending);
        m_zs->avail_in = m_pendingCount;
        m_zs->next_out = m_out;
        m_zs->avail_out = kOutSize;
        const int rc = deflate(m_zs, atEnd ? Z_FINISH : Z_NO_FLUSH);
        // Z_BUF_ERROR is let through: it only means that no progress was possible.
        if (rc == Z_STREAM_ERROR)
            return -1;
        if (atEnd && rc == Z_STREAM_END)
            m_finished = true;
        m_pending += m_pendingCount - m_zs->avail_in;
        m_pendingCount = m_zs->avail_in;
        m_produced = kOutSize - m_zs->avail_out;
        m_passed = 0;
    }
    if (m_passed < m_produced) {
        uint32_t cap = 0;
        if (m_sink->getSinkCapacity(cap) && cap) {
            // With 25,000 bytes produced and a capacity of 10,000 each time, three steps pass on
            // 10,000, 10,000 and 5,000.
            const uint32_t n = cap < m_produced - m_passed ? cap : m_produced - m_passed;
            writeHeaderOnce(log);
            // Encrypts in place just the n bytes leaving now, so each goes through the cipher once
            // and in order.
            if (encrypting())
                m_pwd.encryptBytes(m_out + m_passed, n);
            if (!m_sink->putSinkData(m_out + m_passed, n, log))
                return -1;
            m_totalOut += n;
            m_passed += n;
            if (m_passed == m_produced)
                m_passed = m_produced = 0;
        }
    }
    if (m_produced == m_passed && !m_pendingCount && m_finished && inputEnded())
        m_sink->setInputFinished();
    return 0;
}
