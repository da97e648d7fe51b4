/*
 * Drives data through a chain of stages by stepping them in turn on the calling thread.
 * runPipeline begins the stages, repeats passes over them and ends them after a pass that found
 * the first source exhausted and nothing held. A checksum function that can be carried from block
 * to block stands beside it.
 */
#include "netlib/base/DataPipeline.h"

#include "netlib/base/DataProcessor.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/ProgressMonitor.h"

#include <atomic>
#include <cstdio>

namespace {
// Atomic, so pipelines constructed on different threads still get different numbers.
std::atomic<int> g_pipelineCounter{1};
}

DataPipeline::DataPipeline()
{
    std::snprintf(m_name, sizeof m_name, "DataPipeline_%d", g_pipelineCounter.fetch_add(1));
}

bool DataPipeline::runPipeline(ProgressMonitor *pm, LogBase &log)
{
    const int n = m_stages.getCount();
    if (n == 0) {
        log.logError("Data pipeline has no stages.");
        return false;
    }
    for (int i = 0; i < n; ++i)
        m_stages.at<DataProcessor>(i)->beginProcessing(log);
    for (;;) {
        int64_t held = 0;
        bool firstAtEnd = false;
        for (int j = 0; j < n; ++j) {
            DataProcessor *stage = m_stages.at<DataProcessor>(j);
            if (stage->processStep(log) < 0) {
                // A source that stopped on the caller's abort fails its step.
                if (pm && pm->isAborted())
                    log.logError("Application aborted data pipeline.");
                log.logError("Data pipeline failure (1)");
                return false;
            }
            if (pm && pm->isAborted()) {
                log.logError("Application aborted data pipeline.");
                return false;
            }
            if (j == 0)
                firstAtEnd = stage->sourceAtEnd();
            // Counted right after the stage's own step: bytes it has just passed on are in the
            // next stage, whose turn follows, so they are not missed.
            held += stage->getBufferedSize();
        }
        if (held == 0 && firstAtEnd)
            break;
    }
    for (int i = 0; i < n; ++i)
        m_stages.at<DataProcessor>(i)->endProcessing(log);
    return true;
}

uint32_t adler32Update(uint32_t adler, const unsigned char *bytes, uint32_t count)
{
    uint32_t a = adler & 0xFFFF, b = adler >> 16;
    for (uint32_t i = 0; i < count; ++i) {
        // Reducing after each byte keeps both sums below 65521. From 1, the byte 97 makes a = 98
        // and b = 98, giving 0x00620062.
        a = (a + bytes[i]) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}
