// ZipCrcProcessor: stored zip entry data: passes bytes on unchanged (or
// traditionally encrypted, after the 12-byte header) and computes the CRC-32
// of the input unless it encrypts, when the CRC given in the parameters is
// the entry's.
#pragma once
#include "netlib/compress/ZipStage.h"

class ZipCrcProcessor : public ZipStage {
public:
    ZipCrcProcessor() = default;
    const char *processorName() override { return "CrcProcessor"; }
    void beginProcessing(LogBase &log) override;
    void endProcessing(LogBase &log) override;
    int processStep(LogBase &log) override;
    uint32_t getCrc() const { return m_encrypt ? m_headerCrc : m_computed; }

private:
    uint32_t m_computed = 0;
    ZipCRC m_crc;
};
