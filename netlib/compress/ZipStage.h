// ZipStage: what the zip entry stages share: taking input a work buffer at a
// time (from their DataSource, or from what an earlier stage put into them),
// and passing bytes on no faster than the sink takes them, with the
// traditional encryption header in front of the first output when asked.
#pragma once
#include "netlib/base/DataProcessor.h"
#include "netlib/compress/PwdProtect.h"

class ZipStage : public DataProcessor {
public:
    int64_t getTotalWritten() override { return m_totalIn; }
    int64_t getBufferedSize() override { return m_pendingCount + m_buffer.getUsed(); }
    int64_t getTotalOut() override { return m_totalOut; }
    int64_t getTotalIn() const { return m_totalIn; }

protected:
    // Traditional encryption applies when asked for and the kind is 0.
    bool encrypting() const { return m_encrypt && m_cryptKind == 0; }
    void resetInput();
    // Reads the next piece when nothing is pending. -1 on a failed read.
    int fetchInput(LogBase &log);
    bool inputEnded();
    // Writes the encryption header once, before the first output.
    void writeHeaderOnce(LogBase &log);
    // Passes on as much of the pending input as the sink takes, after
    // prepare(bytes, count) has had its way with it (encrypting, decrypting).
    // -1 when the sink refuses the data.
    template <typename Prepare>
    int passPending(LogBase &log, Prepare &&prepare);

    const unsigned char *m_pending = nullptr;
    uint32_t m_pendingCount = 0;
    int64_t m_totalIn = 0;
    int64_t m_totalOut = 0;
    bool m_headerDone = false;
    PwdProtect m_pwd;
};

template <typename Prepare>
int ZipStage::passPending(LogBase &log, Prepare &&prepare)
{
    if (!m_pendingCount)
        return 0;
    uint32_t cap = 0;
    if (!m_sink->getSinkCapacity(cap))
        return 0;
    const uint32_t n = cap < m_pendingCount ? cap : m_pendingCount;
    if (!n)
        return 0;
    unsigned char *p = const_cast<unsigned char *>(m_pending);
    prepare(p, n);
    if (!m_sink->putSinkData(p, n, log))
        return -1;
    m_totalOut += n;
    m_pending += n;
    m_pendingCount -= n;
    return 0;
}
