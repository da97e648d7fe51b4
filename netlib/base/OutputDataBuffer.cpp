/*
 * Writes at a position inside a caller's buffer: over bytes already there, or appended when the
 * position is at or past the end. The position m_index moves only after a successful write, and
 * the buffer's size follows when the position passes it. The 64-bit write narrows its arguments
 * and ends in writeUsingPM, so the room check and the failure flag sit in one place.
 */
#include "netlib/base/OutputDataBuffer.h"

#include "netlib/base/DataBuffer.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/StringBuffer.h"

#include <cstring>

OutputDataBuffer::OutputDataBuffer(DataBuffer *target) : m_target(target)
{
    if (m_target)
        m_index = m_target->getSize();
}

uint32_t OutputDataBuffer::writeUsingPM(const void *bytes, uint32_t elemSize, uint32_t count, ProgressMonitor *,
                                        LogBase &log)
{
    if (!bytes || elemSize == 0 || count == 0 || m_failed || !m_target)
        return 0;
    const uint64_t len = static_cast<uint64_t>(elemSize) * count;
    // The sum is made in 64 bits, so a large write cannot wrap round and pass the capacity check.
    // Half as much again is asked for to keep copies rare: position 100 and 20 bytes need 128, and
    // 192 are requested.
    const uint64_t need = m_index + len + 8;
    const uint64_t want = need + need / 2;
    bool room = m_target->getCapacity() >= need;
    if (!room && need <= 0xFFFFFFFFu)
        // Near the buffer's limit grow to the limit, not to each write's need:
        // growing by single writes would copy the whole buffer every time.
        room = m_target->ensureCapacity(static_cast<uint32_t>(want <= 0xFFFFFFFFu ? want : 0xFFFFFFFFu));
    if (!room) {
        log.logError("Failed to allocate memory for output data buffer.");
        log.logDataInt64("ensureSz0", static_cast<int64_t>(need));
        log.logDataInt64("ensureSz", static_cast<int64_t>(want));
        log.logDataInt64("m_idx", m_index);
        log.logDataInt64("size", elemSize);
        log.logDataInt64("count", count);
        m_failed = true;
        return 0;
    }
    const uint32_t n = static_cast<uint32_t>(len);
    const uint32_t size = m_target->getSize();
    if (m_index < size) {
        // Overwrite in place, extending within the capacity when it runs past the end.
        std::memcpy(m_target->getData() + m_index, bytes, n);
    } else {
        // After a seek past the end the gap is filled first, since append writes at the buffer's
        // end and not at m_index: size 10 and position 15 take five zero bytes.
        if (m_index > size && !m_target->appendCharN(0, m_index - size)) {
            m_failed = true;
            return 0;
        }
        if (!m_target->append(bytes, n)) {
            m_failed = true;
            return 0;
        }
    }
    m_index += n;
    // Appending has already moved the size. This serves an overwrite that ran past the end: 5
    // bytes at position 8 of 10 make the size 13.
    if (m_target->getSize() < m_index)
        m_target->setSize(m_index);
    return count;
}

uint64_t OutputDataBuffer::writeBytes64(const void *bytes, uint64_t elemSize, uint64_t count, ProgressMonitor *pm,
                                        LogBase &log)
{
    // Each factor must fit before the casts, or a count of 4294967296 would become 0. The product
    // is checked against the buffer's limit in writeUsingPM.
    if (elemSize > 0xFFFFFFFFu || count > 0xFFFFFFFFu) {
        log.logError("Write size overflows.");
        return 0;
    }
    return writeUsingPM(bytes, static_cast<uint32_t>(elemSize), static_cast<uint32_t>(count), pm, log);
}

bool OutputDataBuffer::seekToEnd(LogBase &)
{
    if (!m_target)
        return false;
    m_index = m_target->getSize();
    return true;
}

bool OutputDataBuffer::seekAbsolute(int64_t position, LogBase &)
{
    // The highest value is refused as well, so that m_index + 1 below still fits in 32 bits.
    if (m_failed || !m_target || position < 0 || position >= 0xFFFFFFFFLL)
        return false;
    m_index = static_cast<uint32_t>(position);
    if (m_index >= m_target->getSize())
        m_target->ensureCapacity(m_index + 1);
    return true;
}

bool OutputDataBuffer::resetOutput(LogBase &)
{
    m_index = 0;
    if (m_target)
        m_target->clear();
    return true;
}

void OutputDataBuffer::typeName(StringBuffer &out) { out.setString("memory"); }

void OutputDataBuffer::copyTo(DataBuffer &out)
{
    if (m_target)
        out.appendDb(*m_target);
}

bool OutputDataBuffer::ensureCapacity(uint32_t n) { return m_target ? m_target->ensureCapacity(n) : true; }
