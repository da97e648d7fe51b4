/*
 * Takes input in work-buffer portions and exposes each one as the m_pending window, which
 * passPending then drains into the sink. fetchInput refills only when that window is empty, so a
 * slow sink holds back reading without losing bytes. writeHeaderOnce has to run before the first
 * passPending, since the encryption header must precede the data it belongs to.
 */
#include "netlib/compress/ZipStage.h"

#include "netlib/base/DataSource.h"
#include "netlib/base/LogBase.h"

#include <cstring>

void ZipStage::resetInput()
{
    m_pending = nullptr;
    m_pendingCount = 0;
    m_totalIn = m_totalOut = 0;
    m_headerDone = false;
}

bool ZipStage::inputEnded()
{
    if (m_source)
        return m_source->endOfStream();
    // Bytes still in m_buffer count as input even after the feeder has finished; those already
    // moved to m_pending do not.
    return isInputFinished() && m_buffer.getUsed() == 0;
}

int ZipStage::fetchInput(LogBase &log)
{
    if (m_pendingCount)
        return 0;
    if (!m_work && !allocWorkBuffer(60000)) {
        log.logError("No work buffer for the pipeline stage.");
        return -1;
    }
    uint32_t got = 0;
    if (m_source) {
        if (m_source->endOfStream())
            return 0;
        LogNull quiet;
        if (!m_source->getNextChunk(m_work, m_workSize, got, quiet))
            return -1;
    } else {
        // Buffered bytes may lie in two regions. With m_workSize 60000, n1 = 50000 and n2 = 20000
        // give a = 50000 and b = 10000; the other 10000 bytes wait for the next call.
        const unsigned char *p1, *p2;
        uint32_t n1, n2;
        m_buffer.getReadRegions(p1, n1, p2, n2);
        const uint32_t a = n1 < m_workSize ? n1 : m_workSize;
        std::memcpy(m_work, p1, a);
        const uint32_t b = n2 < m_workSize - a ? n2 : m_workSize - a;
        if (b)
            std::memcpy(m_work + a, p2, b);
        got = a + b;
        m_buffer.consume(got);
    }
    m_totalIn += got;
    m_pending = m_work;
    m_pendingCount = got;
    return 0;
}

void ZipStage::writeHeaderOnce(LogBase &log)
{
    if (m_headerDone || !encrypting())
        return;
    m_headerDone = true;
    unsigned char header[12];
    m_pwd.setPassword(m_password.getString());
    m_pwd.makeHeader(m_headerCrc, header, log);
    m_totalOut += 12;
    // A failing sink fails the data write that follows.
    m_sink->putSinkData(header, 12, log);
}
