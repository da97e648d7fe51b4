// _vqStringTable: many short strings packed back to back in one buffer, with
// their start offsets and lengths.
#pragma once
#include "netlib/base/ExtIntArray.h"
#include "netlib/base/StringBuffer.h"

class _vqStringTable {
public:
    // Ignored for null bytes, a first byte of NUL or length 0.
    bool appendString(const char *bytes, int length);
    int numStrings() const { return m_count; }
    // The bytes of string i (not NUL-terminated) and its length; null when out of range.
    const char *stringAt(int i, int &length) const;

private:
    int m_count = 0;
    StringBuffer m_bytes;
    ExtIntArray m_starts;
    ExtIntArray m_lengths;
};
