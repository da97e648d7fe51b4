#include "netlib/compress/ZipDecodeProcessor.h"

int ZipDecodeProcessor::processStep(LogBase &log)
{
    if (fetchInput(log) < 0)
        return -1;
    if (!m_sink)
        return -1;
    if (m_pendingCount) {
        uint32_t cap = 0;
        if (!m_sink->getSinkCapacity(cap))
            return 0;
        const uint32_t n = cap < m_pendingCount ? cap : m_pendingCount;
        if (!n)
            return 0;
        unsigned char *p = const_cast<unsigned char *>(m_pending);
        if (m_decrypter)
            m_decrypter->decryptBytes(p, n);
        if (!m_sink->putSinkData(p, n, log))
            return -1;
        m_totalOut += n;
        m_pending += n;
        m_pendingCount -= n;
    }
    if (!m_pendingCount && inputEnded())
        m_sink->setInputFinished();
    return 0;
}
