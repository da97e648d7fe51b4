/*
 * Fetches input, adds it to the CRC unless encrypting, and passes it to the sink, encrypted if
 * asked. beginProcessing must come before the first step and endProcessing after the last.
 */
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
    // New input is fetched only when nothing is pending, so bytes still waiting for the sink do
    // not enter the CRC twice.
    if (!m_pendingCount) {
        const int64_t before = m_totalIn;
        if (fetchInput(log) < 0)
            return -1;
        if (!m_encrypt && m_totalIn > before)
            m_crc.moreData(m_pending, static_cast<uint32_t>(m_totalIn - before));
    }
    if (!m_sink)
        return -1;
    const int passed = passPending(log, [&](unsigned char *p, uint32_t n) {
        writeHeaderOnce(log);
        if (encrypting())
            m_pwd.encryptBytes(p, n);
    });
    if (passed < 0)
        return -1;
    if (!m_pendingCount && inputEnded()) {
        // An empty entry still carries its encryption header.
        writeHeaderOnce(log);
        m_sink->setInputFinished();
    }
    return 0;
}
