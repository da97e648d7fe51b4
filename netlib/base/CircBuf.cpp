/*
 * Stores appended chunks in a ring of slots and lets a reader walk their bits, the byte offset
 * moving two bytes per step. appendChunk leaves a slot only once it holds 4 bytes, so each slot
 * queued before the write slot has at least 4. refreshWindow relies on this: one following chunk
 * is enough to complete the 4-byte window. Whatever moves the cursor or changes a slot under the
 * window must call it again.
 */
#include "netlib/base/CircBuf.h"

#include "netlib/base/BaseFunctions.h"

#include <cstdlib>
#include <cstring>

CircBuf::CircBuf()
{
    for (int i = 0; i < kSlots; ++i) {
        m_capacity[i] = 0;
        m_length[i] = 0;
        m_block[i] = nullptr;
    }
    std::memset(m_staging, 0, sizeof m_staging);
}

CircBuf::~CircBuf() { freeAll(); }

void CircBuf::freeAll()
{
    for (int i = 0; i < kSlots; ++i) {
        std::free(m_block[i]);
        m_block[i] = nullptr;
        m_capacity[i] = 0;
        m_length[i] = 0;
    }
}

void CircBuf::reset()
{
    freeAll();
    std::memset(m_staging, 0, sizeof m_staging);
    m_readSlot = m_writeSlot = 0;
    m_readOffset = 0;
    // Without a window the next append goes through startChunk and sets the cursor up afresh.
    m_window = nullptr;
    m_bitOffset = 0;
}

// Points the window at the cursor: the chunk itself when 4 bytes remain in
// it, else the staging area holding what remains and the next chunk's first
// bytes (zeros where there are none yet).
void CircBuf::refreshWindow()
{
    // The offset can lie past the slot's length after a step carried over into it, hence the clamp
    // to 0.
    const uint32_t len = m_length[m_readSlot];
    const uint32_t rem = len > m_readOffset ? len - m_readOffset : 0;
    if (rem >= 4) {
        m_window = m_block[m_readSlot] + m_readOffset;
        return;
    }
    std::memset(m_staging, 0, sizeof m_staging);
    if (rem)
        std::memcpy(m_staging, m_block[m_readSlot] + m_readOffset, rem);
    if (m_readSlot != m_writeSlot) {
        const int nx = next(m_readSlot);
        const uint32_t take = m_length[nx] < 4 - rem ? m_length[nx] : 4 - rem;
        if (take)
            std::memcpy(m_staging + rem, m_block[nx], take);
    }
    m_window = m_staging;
}

void CircBuf::startChunk(int slot)
{
    if (m_window)
        return;
    m_readSlot = slot;
    m_readOffset = 0;
    m_bitOffset = 0;
    refreshWindow();
}

bool CircBuf::appendChunk(const unsigned char *bytes, uint32_t length)
{
    if (!bytes || length == 0)
        return true;
    const int slot = m_writeSlot;
    unsigned char remainder[4];
    // A short chunk still waiting in the slot is saved first, because its storage may be freed
    // below. With 3 bytes waiting and 10 new ones, need is 21 and the slot ends with 13.
    const uint32_t remLen = m_length[slot] < 4 ? m_length[slot] : 0;
    if (remLen)
        std::memcpy(remainder, m_block[slot], remLen);
    const uint64_t need = static_cast<uint64_t>(remLen) + length + 8;
    if (need > 0xFFFFFFFFu)
        return false;
    // Storage too small for the new content is replaced; a window into it
    // is pointed afresh below, since it can only be the read slot's.
    if (m_block[slot] && m_capacity[slot] < need) {
        std::free(m_block[slot]);
        m_block[slot] = nullptr;
        m_capacity[slot] = 0;
    }
    if (!m_block[slot]) {
        m_block[slot] = static_cast<unsigned char *>(allocNoThrow(static_cast<size_t>(need)));
        if (!m_block[slot]) {
            // The old storage may be gone, so the slot is emptied together with its waiting bytes,
            // and the refresh removes their staged copies.
            m_length[slot] = 0;
            if (slot == m_readSlot || slot == next(m_readSlot))
                refreshWindow();
            return false;
        }
        m_capacity[slot] = static_cast<uint32_t>(need);
    }
    if (remLen)
        std::memcpy(m_block[slot], remainder, remLen);
    std::memcpy(m_block[slot] + remLen, bytes, length);
    m_length[slot] = remLen + length;
    if (m_length[slot] >= 4) {
        m_writeSlot = next(slot);
        m_length[m_writeSlot] = 0; // whatever it held belongs to an earlier round
    }
    if (!m_window)
        startChunk(m_readSlot);
    else if (slot == m_readSlot || slot == next(m_readSlot))
        refreshWindow(); // the staged bytes may have come from this slot
    return true;
}

bool CircBuf::consumeBits(uint32_t n)
{
    if (isEmpty()) {
        std::memset(m_staging, 0, sizeof m_staging);
        m_window = m_staging;
        return false;
    }
    // With an offset up to 15 and n up to 16 the sum is at most 31, so one two-byte step suffices:
    // offset 12 plus 7 gives 19, which is a step and offset 3.
    m_bitOffset += n;
    const uint32_t len = m_length[m_readSlot];
    const uint32_t rem = len > m_readOffset ? len - m_readOffset : 0;
    if (m_bitOffset >= 16) {
        m_bitOffset &= 15;
        if (rem == 0)
            return false;
        uint32_t off = m_readOffset + 2;
        // Stepping from offset 4 of a 5-byte chunk gives 6, which becomes offset 1 of the next
        // slot.
        if (off >= len && m_readSlot != m_writeSlot) {
            off -= len;
            m_readSlot = next(m_readSlot);
        }
        m_readOffset = off;
        refreshWindow();
        return true;
    }
    if (m_bitOffset > 8 && rem < 2)
        return false;
    return true;
}

bool CircBuf::hasAtLeast(uint32_t n, uint32_t &available) const
{
    available = 0;
    if (isEmpty())
        return false;
    const uint32_t len = m_length[m_readSlot];
    uint64_t count = len > m_readOffset ? len - m_readOffset : 0;
    // Past bit 7 the first byte is used up and does not count.
    if (m_readOffset < len && m_bitOffset > 7)
        count -= 1;
    if (count >= n)
        return true;
    // The walk stops before the write slot, so a short waiting chunk is not counted. available
    // receives the total only when the answer is false.
    for (int s = next(m_readSlot); s != m_writeSlot; s = next(s)) {
        count += m_length[s];
        if (count >= n)
            return true;
    }
    available = static_cast<uint32_t>(count);
    return false;
}

uint32_t CircBuf::peekWord() const
{
    if (!m_window)
        return 0;
    return static_cast<uint32_t>(m_window[0]) | (static_cast<uint32_t>(m_window[1]) << 8) |
           (static_cast<uint32_t>(m_window[2]) << 16) | (static_cast<uint32_t>(m_window[3]) << 24);
}
