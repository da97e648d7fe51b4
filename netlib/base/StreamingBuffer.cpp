/*
 * Stores bytes in a ring: put writes behind the stored ones, getReadRegions shows them in place
 * and consume releases them from the front. The regions point into the storage, so a reader must
 * be done with them before it calls consume, allocate or freeBuffer.
 */
#include "netlib/base/StreamingBuffer.h"

#include "netlib/base/BaseFunctions.h"

#include <cstdlib>
#include <cstring>

bool StreamingBuffer::allocate(uint32_t capacity)
{
    freeBuffer();
    if (capacity == 0)
        return true;
    m_storage = static_cast<unsigned char *>(allocNoThrow(capacity));
    if (!m_storage)
        return false;
    m_capacity = capacity;
    m_free = capacity;
    return true;
}

uint32_t StreamingBuffer::put(const unsigned char *bytes, uint32_t count)
{
    if (!m_storage || !bytes)
        return 0;
    const uint32_t n = count < m_free ? count : m_free;
    if (n == 0)
        return 0;
    // An empty ring restarts at 0, so the next bytes lie in one region.
    if (m_used == 0) {
        m_readPos = 0;
        m_writePos = 0;
    }
    // With capacity 10, write position 8 and 5 bytes, 2 go to the end and 3 to the start; the
    // position becomes 3.
    const uint32_t first = m_capacity - m_writePos < n ? m_capacity - m_writePos : n;
    std::memcpy(m_storage + m_writePos, bytes, first);
    if (n > first)
        std::memcpy(m_storage, bytes + first, n - first);
    m_writePos = (m_writePos + n) % m_capacity;
    m_used += n;
    m_free -= n;
    return n;
}

void StreamingBuffer::getReadRegions(const unsigned char *&p1, uint32_t &n1, const unsigned char *&p2,
                                     uint32_t &n2) const
{
    p1 = p2 = nullptr;
    n1 = n2 = 0;
    if (!m_storage || m_used == 0)
        return;
    // With capacity 10, read position 7 and 5 bytes used, the regions hold 3 and 2 bytes.
    const uint32_t toEnd = m_capacity - m_readPos;
    p1 = m_storage + m_readPos;
    n1 = m_used < toEnd ? m_used : toEnd;
    if (m_used > n1) {
        p2 = m_storage;
        n2 = m_used - n1;
    }
}

void StreamingBuffer::consume(uint32_t n)
{
    if (n > m_used)
        n = m_used;
    if (n == 0)
        return;
    m_readPos = (m_readPos + n) % m_capacity;
    m_used -= n;
    m_free += n;
}

void StreamingBuffer::freeBuffer()
{
    std::free(m_storage);
    m_storage = nullptr;
    m_capacity = m_free = m_writePos = m_used = m_readPos = 0;
}
