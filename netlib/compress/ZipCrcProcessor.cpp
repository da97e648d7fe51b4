#include "netlib/compress/ZipCrcProcessor.h"

#include "netlib/base/LogBase.h"

void ZipCrcProcessor::beginProcessing(LogBase &)
{
    resetInput();
    m_computed = 0;
    if (!m_encrypt)
        m_crc.beginStream();
}

void ZipCrcProcessor::endProcessing(LogBase &)
{
    if (!m_encrypt)
        m_computed = m_crc.endStream();
}

int ZipCrcProcessor::processStep(LogBase &log)
{
    if (!m_pendingCount) {
        const int64_t before = m_totalIn;
        if (fetchInput(log) < 0)
            return -1;
        if (!m_encrypt && m_totalIn > before)
            m_crc.moreData(m_pending, static_cast<uint32_t>(m_totalIn - before));
    }
    if (!m_sink)
        return -1;
    if (m_pendingCount) {
        uint32_t cap = 0;
        if (!m_sink->getSinkCapacity(cap))
            return 0;
        const uint32_t n = cap < m_pendingCount ? cap : m_pendingCount;
        if (!n)
            return 0;
        writeHeaderOnce(log);
        unsigned char *p = const_cast<unsigned char *>(m_pending);
        if (encrypting())
            m_pwd.encryptBytes(p, n);
        if (!m_sink->putSinkData(p, n, log))
            return -1;
        m_totalOut += n;
        m_pending += n;
        m_pendingCount -= n;
    }
    if (!m_pendingCount && inputEnded()) {
        // An empty entry still carries its encryption header.
        writeHeaderOnce(log);
        m_sink->setInputFinished();
    }
    return 0;
}
