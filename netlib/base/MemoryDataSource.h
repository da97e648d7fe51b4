// A DataSource over a caller's memory block (not owned). Unlike the file
// source, reading at the end answers false. Only initializeMemSource feeds
// the running CRC, with the whole block at once.
#pragma once
#include "netlib/base/DataSource.h"

class MemoryDataSource : public DataSource {
public:
    MemoryDataSource() = default;

    void initializeMemSource(const unsigned char *block, uint64_t size, bool updateCrc);

    bool getNextChunk(unsigned char *buf, uint32_t maxBytes, uint32_t &numRead, LogBase &log) override;
    bool getNextChunk2(unsigned char *buf, uint32_t maxBytes, uint32_t &numRead, LogBase &log) override
    {
        return getNextChunk(buf, maxBytes, numRead, log);
    }
    bool endOfStream() override { return m_pos >= m_size; }
    bool seekAbsolute(int64_t position, LogBase &log) override;
    bool seekRelative(int64_t offset, LogBase &log) override;
    int64_t getPosition() override { return static_cast<int64_t>(m_pos); }
    void rewind() override { m_pos = 0; }
    bool findSignature(uint32_t value, int64_t &skipped, LogBase &log) override;
    bool discard(int64_t count, LogBase &log) override { return discardBySeek(count, log); }

private:
    const unsigned char *m_block = nullptr;
    uint64_t m_size = 0;
    uint64_t m_pos = 0;
};
