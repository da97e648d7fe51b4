// The driver of a pipeline of stages (DataProcessor). Calling order of every
// runner:
// 1. construct the stages, copy the caller's ZipCryptParams into each;
// 2. construct the final sink with its target; optionally CRC and monitor;
// 3. first stage: setSource, a work buffer (60,000 bytes), the source's
//    progress monitor when progress is wanted;
// 4. each stage's setSink: the next stage, the last one the final sink;
// 5. addProcessor for each stage in order, then runPipeline;
// 6. read the results from the stages and the final sink.
//
// Passes of one step per stage repeat until the first stage's source is at
// its end and no stage holds bytes. No stage ever holds more than its work
// buffer plus its ring buffer: back-pressure comes from getSinkCapacity.
// The pipeline does not own its stages.
#pragma once
#include "netlib/base/ExtPtrArray.h"

#include <cstdint>

class DataProcessor;
class LogBase;
class ProgressMonitor;

class DataPipeline {
public:
    DataPipeline();
    virtual ~DataPipeline() = default;
    DataPipeline(const DataPipeline &) = delete;
    DataPipeline &operator=(const DataPipeline &) = delete;

    bool addProcessor(DataProcessor *stage) { return m_stages.appendPtr(stage); }
    // False when a stage fails or the monitor reports an abort; then no
    // stage's endProcessing is called. A pipeline without stages fails.
    bool runPipeline(ProgressMonitor *pm, LogBase &log);
    const char *getName() const { return m_name; }

private:
    ExtPtrArray m_stages;
    char m_name[32];
};

// Adler-32 of RFC 1950; start from 1.
uint32_t adler32Update(uint32_t adler, const unsigned char *bytes, uint32_t count);
