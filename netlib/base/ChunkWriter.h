// Gathers output bytes in a small stack block and appends them to the target
// buffer when the block is full and at the end, so that codec loops do not
// append byte by byte. ok() turns false when an append found no memory.
#pragma once
#include "netlib/base/DataBuffer.h"
#include "netlib/base/StringBuffer.h"

#include <cstdint>

template <class Target, int N>
class ChunkWriter {
public:
    explicit ChunkWriter(Target &target) : m_target(target) {}
    ~ChunkWriter() { flush(); }
    ChunkWriter(const ChunkWriter &) = delete;
    ChunkWriter &operator=(const ChunkWriter &) = delete;

    void put(unsigned char c)
    {
        if (m_n == N)
            flush();
        m_block[m_n++] = c;
    }
    void put(const char *s, int n)
    {
        for (int i = 0; i < n; ++i)
            put(static_cast<unsigned char>(s[i]));
    }
    bool flush()
    {
        if (m_n > 0 && !appendTo(m_target))
            m_ok = false;
        m_n = 0;
        return m_ok;
    }
    bool ok() const { return m_ok; }

private:
    bool appendTo(StringBuffer &sb) { return sb.appendN(reinterpret_cast<const char *>(m_block), m_n); }
    bool appendTo(DataBuffer &db) { return db.append(m_block, static_cast<uint32_t>(m_n)); }

    Target &m_target;
    unsigned char m_block[N];
    int m_n = 0;
    bool m_ok = true;
};
