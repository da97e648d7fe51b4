/*
 * Provides what the stages share, namely names, work buffer ownership and encryption settings, and
 * the stage that passes bytes on while computing their CRC. CrcProcessor pulls from a source
 * through its work buffer if it has one, and otherwise drains the ring buffer the previous stage
 * filled. Either way it moves no more than its sink has room for and keeps the rest for a later
 * step. The CRC is ready after endProcessing.
 */
#include "netlib/base/DataProcessor.h"

#include "netlib/base/BaseFunctions.h"
#include "netlib/base/DataSource.h"
#include "netlib/base/LogBase.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {
std::atomic<int> g_processorCounter{1};
}

void ZipCryptParams::copyCryptParams(const ZipCryptParams &other)
{
    m_cryptKind = other.m_cryptKind;
    m_cryptValue2 = other.m_cryptValue2;
    m_password.setSb(other.m_password);
    m_password.shrinkToFit();
    m_encrypt = other.m_encrypt;
    m_headerCrc = other.m_headerCrc;
}

DataProcessor::DataProcessor()
{
    std::snprintf(m_name, sizeof m_name, "processor_%d", g_processorCounter.fetch_add(1));
    m_buffer.allocate(kBufferCapacity);
}

DataProcessor::~DataProcessor() { freeWorkBuffer(); }

void DataProcessor::setWorkBuffer(unsigned char *buf, uint32_t size)
{
    // An owned block is freed first, so buf must not be the block this stage already owns.
    freeWorkBuffer();
    m_work = buf;
    m_workSize = buf ? size : 0;
    m_ownsWork = false;
}

bool DataProcessor::allocWorkBuffer(uint32_t size)
{
    freeWorkBuffer();
    // The 4 extra bytes are slack and are not counted in m_workSize.
    m_work = static_cast<unsigned char *>(allocNoThrow(static_cast<size_t>(size) + 4));
    if (!m_work)
        return false;
    m_workSize = size;
    m_ownsWork = true;
    return true;
}

void DataProcessor::freeWorkBuffer()
{
    // A caller's block is just forgotten. Resetting the fields makes a second call, such as the
    // destructor's, harmless.
    if (m_ownsWork)
        std::free(m_work);
    m_work = nullptr;
    m_workSize = 0;
    m_ownsWork = false;
}

bool DataProcessor::sourceAtEnd() { return m_source ? m_source->endOfStream() : true; }

int64_t CrcProcessor::getBufferedSize() { return (m_source ? m_pendingCount : 0) + m_buffer.getUsed(); }

void CrcProcessor::beginProcessing(LogBase &)
{
    m_totalIn = m_totalOut = 0;
    m_pending = nullptr;
    m_pendingCount = 0;
    m_runningCrc.beginStream();
}

void CrcProcessor::endProcessing(LogBase &) { m_finalCrc = m_runningCrc.endStream(); }

int CrcProcessor::processStep(LogBase &log) { return m_source ? processFromSource(log) : processFromBuffer(log); }

int CrcProcessor::processFromSource(LogBase &log)
{
    bool atEnd = m_source->endOfStream();
    // A new chunk is read when the last one has gone out completely, because it overwrites the
    // same work buffer.
    if (m_pendingCount == 0 && !atEnd) {
        if (!m_work || m_workSize == 0) {
            log.logError("No work buffer for the pipeline stage.");
            return -1;
        }
        uint32_t got = 0;
        LogNull quiet;
        if (!m_source->getNextChunk(m_work, m_workSize, got, quiet))
            return -1;
        atEnd = m_source->endOfStream();
        m_totalIn += got;
        m_pending = m_work;
        m_pendingCount = got;
        if (got)
            m_runningCrc.moreData(m_work, got);
    }
    if (m_pending) {
        if (m_pendingCount == 0) {
            // The pipeline keeps stepping this stage while later ones drain, so the sink can get
            // this call many times.
            if (atEnd && m_sink)
                m_sink->setInputFinished();
            return 0;
        }
        uint32_t cap = 0;
        // Without a sink the capacity is 0, so n is 0 and m_sink is not used below.
        if (!m_sink || !m_sink->getSinkCapacity(cap))
            cap = 0;
        // With 60,000 bytes pending and room for 50,000, this step puts 50,000 and the next ones
        // the remaining 10,000 as room appears.
        const uint32_t n = cap < m_pendingCount ? cap : m_pendingCount;
        if (n) {
            if (!m_sink->putSinkData(m_pending, n, log))
                return -1;
            m_totalOut += n;
            m_pending += n;
            m_pendingCount -= n;
        }
    }
    if (m_pendingCount == 0 && atEnd && m_sink)
        m_sink->setInputFinished();
    return 0;
}

int CrcProcessor::processFromBuffer(LogBase &log)
{
    uint32_t cap = 0;
    if (!m_sink || !m_sink->getSinkCapacity(cap))
        cap = 0;
    const unsigned char *p1, *p2;
    uint32_t n1, n2;
    // Unread bytes may wrap round the end of the ring, hence two regions, the older bytes in the
    // first.
    m_buffer.getReadRegions(p1, n1, p2, n2);
    if (n1 == 0 && n2 == 0) {
        if (isInputFinished() && m_sink)
            m_sink->setInputFinished();
        return 0;
    }
    auto pass = [&](const unsigned char *p, uint32_t n) -> int {
        if (n == 0)
            return 0;
        m_totalIn += n;
        m_totalOut += n;
        m_runningCrc.moreData(p, n);
        if (!m_sink->putSinkData(p, n, log))
            return -1;
        // Consumed after the put, because p points into the ring itself.
        m_buffer.consume(n);
        return 0;
    };
    // With room for 30,000 and regions of 20,000 and 15,000, a is 20,000 and b is 10,000; 5,000
    // bytes stay for the next step.
    const uint32_t a = cap < n1 ? cap : n1;
    if (pass(p1, a) < 0)
        return -1;
    if (a == cap)
        return 0;
    const uint32_t rest = cap - a;
    const uint32_t b = rest < n2 ? rest : n2;
    return pass(p2, b);
}
