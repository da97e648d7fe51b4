/*
 * Reads a memory block in order from m_pos, which the seeks and the signature search also move.
 * initializeMemSource has to supply the block first and keeps only the pointer, so the block must
 * outlive its use here. Delivered chunks advance the position and the consumed count before the
 * progress monitor is told, so a read it aborts has still taken its bytes.
 */
#include "netlib/base/MemoryDataSource.h"

#include "netlib/base/LogBase.h"
#include "netlib/base/ProgressMonitor.h"

#include <cstring>

void MemoryDataSource::initializeMemSource(const unsigned char *block, uint64_t size, bool updateCrc)
{
    m_block = block;
    m_size = block ? size : 0;
    m_pos = 0;
    if (updateCrc && m_block) {
        for (uint64_t off = 0; off < m_size;) {
            // The size is 64-bit but a piece's count is 32-bit, so the CRC takes at most
            // 0x40000000 bytes per call.
            const uint32_t n = m_size - off > 0x40000000u ? 0x40000000u : static_cast<uint32_t>(m_size - off);
            m_crc.moreData(m_block + off, n);
            off += n;
        }
    }
}

bool MemoryDataSource::getNextChunk(unsigned char *buf, uint32_t maxBytes, uint32_t &numRead, LogBase &log)
{
    numRead = 0;
    // Asked for exactly our own block: hand it over without copying.
    if (buf == m_block && m_block && maxBytes == m_size && m_size <= 0xFFFFFFFFu) {
        if (m_pos != 0)
            return false;
        numRead = static_cast<uint32_t>(m_size);
        m_pos = m_size;
        m_bytesConsumed += static_cast<int64_t>(m_size);
        if (m_pm && m_pm->consumeProgress(static_cast<int64_t>(m_size))) {
            log.logInfo("Aborted by application");
            return false;
        }
        return true;
    }
    const uint64_t left = m_size - m_pos;
    const uint32_t n = left < maxBytes ? static_cast<uint32_t>(left) : maxBytes;
    numRead = n;
    if (n == 0 || !buf) {
        numRead = 0;
        return false;
    }
    std::memcpy(buf, m_block + m_pos, n);
    m_pos += n;
    m_bytesConsumed += n;
    if (m_pm && m_pm->consumeProgressChunk(n)) {
        log.logInfo("Aborted by application");
        return false;
    }
    return true;
}

bool MemoryDataSource::seekAbsolute(int64_t position, LogBase &)
{
    m_pos = position < 0 ? 0 : (static_cast<uint64_t>(position) > m_size ? m_size : static_cast<uint64_t>(position));
    return true;
}

bool MemoryDataSource::seekRelative(int64_t offset, LogBase &log)
{
    // Going back past the start lands on 0: from position 10, -25 gives 0 and -4 gives 6.
    const int64_t target = offset < 0 && static_cast<uint64_t>(-offset) > m_pos ? 0 : static_cast<int64_t>(m_pos) + offset;
    return seekAbsolute(target, log);
}

bool MemoryDataSource::findSignature(uint32_t value, int64_t &skipped, LogBase &)
{
    skipped = 0;
    if (m_size - m_pos < 4)
        return false;
    // m_pos follows the scan, so a failed search over 10 bytes from 0 ends with skipped 7 and
    // m_pos 7.
    for (uint64_t p = m_pos; p + 4 <= m_size; ++p) {
        uint32_t w;
        std::memcpy(&w, m_block + p, 4);
        if (w == value) {
            m_pos = p + 4;
            return true;
        }
        ++skipped;
        m_pos = p + 1;
    }
    return false;
}
