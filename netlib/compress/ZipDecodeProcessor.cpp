/*
 * Fetches entry data, decrypts it if a decrypter is set, and tells the sink of the end only once
 * nothing is pending.
 */
#include "netlib/compress/ZipDecodeProcessor.h"

int ZipDecodeProcessor::processStep(LogBase &log)
{
    if (fetchInput(log) < 0)
        return -1;
    if (!m_sink)
        return -1;
    const int passed = passPending(log, [this](unsigned char *p, uint32_t n) {
        if (m_decrypter)
            m_decrypter->decryptBytes(p, n);
    });
    if (passed < 0)
        return -1;
    if (!m_pendingCount && inputEnded())
        m_sink->setInputFinished();
    return 0;
}
