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

    const unsigned char *m_pending = nullptr;
    uint32_t m_pendingCount = 0;
    int64_t m_totalIn = 0;
    int64_t m_totalOut = 0;
    bool m_headerDone = false;
    PwdProtect m_pwd;
};
