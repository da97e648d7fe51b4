// DataLog: a log of named chunks of bytes (what a socket sent and received,
// in order). Each distinct name gets a number, 0 for the first one seen.
// No lock: its holder guards it.
#pragma once
#include "netlib/base/ExtIntArray.h"
#include "netlib/base/ExtPtrArray.h"
#include "netlib/base/HashMap.h"

#include <cstdint>

class DataBuffer;

class DataLog {
public:
    DataLog();
    virtual ~DataLog();
    DataLog(const DataLog &) = delete;
    DataLog &operator=(const DataLog &) = delete;

    // Records bytes[start..length) as one chunk; nothing when start >= length.
    void addBytes(const char *name, const unsigned char *bytes, uint32_t length, uint32_t start);
    void addData(const char *name, const DataBuffer &data, uint32_t start);
    void addDataBuffer(const char *name, const DataBuffer &data);
    void clearChunks();

    int numChunks() const { return m_chunks.getCount(); }
    const DataBuffer *chunkAt(int i) const;
    // The name of chunk i, or null.
    const char *chunkName(int i) const;
    int chunkNameNumber(int i) const { return m_chunkNames.elementAt(i); }

private:
    int m_nextNumber = 0;
    HashMap m_numberByName{400};
    HashMap m_nameByNumber{400};
    ExtIntArray m_chunkNames;
    ExtPtrArray m_chunks;
};
