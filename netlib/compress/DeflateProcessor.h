// DeflateProcessor: raw deflate of the input through zlib, with the CRC-32 and
// Adler-32 of the input when asked and traditional encryption of the output
// (12-byte header first) when the parameters ask for it. Output leaves in
// pieces of at most 25,000 bytes and never faster than the sink takes it.
#pragma once
#include "netlib/compress/ZipStage.h"

struct z_stream_s;

class DeflateProcessor : public ZipStage {
public:
    DeflateProcessor(int level, bool wantCrc, bool wantAdler);
    ~DeflateProcessor() override;

    const char *processorName() override { return "DeflateProcessor"; }
    int64_t getBufferedSize() override;
    void beginProcessing(LogBase &log) override;
    void endProcessing(LogBase &log) override;
    int processStep(LogBase &log) override;

    uint32_t getCrc() const { return m_encrypt ? m_headerCrc : m_computedCrc; }
    uint32_t getAdler32() const { return m_adler; }

private:
    void endStream();

    int m_level;
    z_stream_s *m_zs = nullptr;
    bool m_finished = false;
    unsigned char *m_out = nullptr;
    uint32_t m_produced = 0;
    uint32_t m_passed = 0;
    uint32_t m_computedCrc = 0;
    uint32_t m_adler = 1;
    bool m_wantCrc;
    bool m_wantAdler;
    bool m_failed = false;
    ZipCRC m_crc;
};
