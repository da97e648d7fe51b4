/*
 * Each putSinkData hands a block to its target and then updates state kept in the base class: the
 * running total, the CRC when it is switched on and, except in DataBufferSink, the progress
 * monitor. The total grows only by bytes the target took. The monitor's answer to a charge is
 * dropped here, so a caller has to poll isAborted.
 */
#include "netlib/base/DataSink.h"

#include "netlib/base/DataBuffer.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/Output.h"
#include "netlib/base/ProgressMonitor.h"

bool DataSink::isAborted() const { return m_pm && m_pm->isAborted(); }

void DataSink::crcAndCharge(const unsigned char *bytes, uint32_t count)
{
    if (m_computeCrc)
        m_crc.moreData(bytes, count);
    m_totalWritten += count;
    if (m_pm)
        m_pm->consumeProgressChunk(count);
}

bool FileDataSink::putSinkData(const unsigned char *bytes, uint32_t count, LogBase &log)
{
    if (!m_output)
        return false;
    // An empty put succeeds even with null bytes, so this test must stay ahead of the null check.
    if (count == 0)
        return true;
    if (!bytes)
        return false;
    if (m_computeCrc)
        m_crc.moreData(bytes, count);
    if (m_output->writeBytes(bytes, 1, count, log) != count) {
        m_writeFailed = true;
        m_output = nullptr;
        return false;
    }
    if (m_pm)
        m_pm->consumeProgressChunk(count);
    m_totalWritten += count;
    return true;
}

bool DataBufferSink::putSinkData(const unsigned char *bytes, uint32_t count, LogBase &log)
{
    if (!m_db)
        return false;
    if (m_computeCrc && bytes && count)
        m_crc.moreData(bytes, count);
    if (!m_db->append(bytes, count)) {
        log.logError("Out of memory appending to the data buffer.");
        return false;
    }
    m_totalWritten += count;
    return true;
}

bool NullDataSink::putSinkData(const unsigned char *bytes, uint32_t count, LogBase &)
{
    if (!bytes || count == 0)
        return true;
    crcAndCharge(bytes, count);
    return true;
}

bool MemoryDataSink::putSinkData(const unsigned char *bytes, uint32_t count, LogBase &)
{
    if (!bytes || count == 0)
        return true;
    // If put takes 60 of 100 bytes, CRC, total and monitor advance by 60 and the answer is false;
    // the producer resumes at byte 60.
    const uint32_t stored = m_buffer.put(bytes, count);
    // Only what was taken counts: the producer puts the rest again later.
    if (m_computeCrc && stored)
        m_crc.moreData(bytes, stored);
    m_totalWritten += stored;
    if (m_pm)
        m_pm->consumeProgressChunk(stored);
    return stored == count;
}
