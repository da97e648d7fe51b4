// An Output that writes into a caller's DataBuffer (not owned), continuing
// after what the buffer already holds. Seeking past the end leaves a gap that
// the next write fills with zero bytes. Once a write found no memory every
// later write fails (hasFailed). No progress is reported for memory.
#pragma once
#include "netlib/base/Output.h"

class OutputDataBuffer : public Output {
public:
    explicit OutputDataBuffer(DataBuffer *target);
    ~OutputDataBuffer() override = default;

    uint32_t writeUsingPM(const void *bytes, uint32_t elemSize, uint32_t count, ProgressMonitor *pm,
                          LogBase &log) override;
    uint64_t writeBytes64(const void *bytes, uint64_t elemSize, uint64_t count, ProgressMonitor *pm,
                          LogBase &log) override;
    bool seekToEnd(LogBase &log) override;
    bool seekAbsolute(int64_t position, LogBase &log) override;
    int64_t getPosition() override { return m_target ? m_index : 0; }
    bool resetOutput(LogBase &log) override;
    void typeName(StringBuffer &out) override;
    void copyTo(DataBuffer &out) override;
    DataBuffer *getDataBuffer() override { return m_target; }
    bool hasFailed() override { return m_failed; }
    bool ensureCapacity(uint32_t n) override;

private:
    DataBuffer *m_target;
    uint32_t m_index = 0;
    bool m_failed = false;
};
