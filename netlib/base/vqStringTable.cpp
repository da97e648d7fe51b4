/*
 * Packs strings into one buffer and finds them by index through parallel arrays of starts and
 * lengths.
 */
#include "netlib/base/vqStringTable.h"

bool _vqStringTable::appendString(const char *bytes, int length)
{
    // Skipped input still returns true but takes no index.
    if (!bytes || !*bytes || length <= 0)
        return true;
    int start = m_bytes.getLength();
    // Raw bytes: appendN would drop trailing NULs and shift later offsets.
    int before = m_bytes.getLength();
    if (!m_bytes.appendN(bytes, length))
        return false;
    if (m_bytes.getLength() != before + length) {
        m_bytes.shorten(m_bytes.getLength() - before);
        return false;
    }
    if (!m_starts.append(start) || !m_lengths.append(length))
        return false;
    ++m_count;
    return true;
}

const char *_vqStringTable::stringAt(int i, int &length) const
{
    length = 0;
    if (i < 0 || i >= m_count)
        return nullptr;
    length = m_lengths.elementAt(i);
    // After "ab" and "cde", string 1 starts at 2 with length 3.
    return m_bytes.getString() + m_starts.elementAt(i);
}
