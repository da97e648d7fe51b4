// DataSource: the library's input stream: the first stage of a data
// pipeline, the input of gzip and zip processing, a request body sent from
// a file. FileDataSource reads an open file, MemoryDataSource a block of
// memory.
//
// What callers must know:
// - getNextChunk answers false only on an error or an abort; the end of the
//   data is true with 0 bytes for a file (false for memory, see below).
// - A progress monitor, when set, is charged per chunk and its abort ends
//   the reading.
// - The file source keeps a running CRC-32 of every chunk it delivers.
// - A source belongs to one reader at a time.
#pragma once
#include "netlib/base/ZipCRC.h"

#include <cstdint>

class LogBase;
class Output;
class ProgressMonitor;

class DataSource {
public:
    DataSource();
    virtual ~DataSource() = default;
    DataSource(const DataSource &) = delete;
    DataSource &operator=(const DataSource &) = delete;

    virtual bool getNextChunk(unsigned char *buf, uint32_t maxBytes, uint32_t &numRead, LogBase &log)
    {
        return getNextChunkNone(numRead);
    }
    // As getNextChunk, but the end of the data answers false.
    virtual bool getNextChunk2(unsigned char *buf, uint32_t maxBytes, uint32_t &numRead, LogBase &log)
    {
        return getNextChunkNone(numRead);
    }
    virtual bool endOfStream() { return true; }
    virtual bool seekAbsolute(int64_t position, LogBase &log) { return false; }
    virtual bool seekRelative(int64_t offset, LogBase &log) { return false; }
    virtual int64_t getPosition() { return 0; }
    virtual void rewind() {}
    // Finds a 4-byte value (host order) and stands right after it.
    virtual bool findSignature(uint32_t value, int64_t &skipped, LogBase &log)
    {
        skipped = 0;
        return false;
    }
    virtual bool discard(int64_t count, LogBase &log);

    // The number of bytes read, 0 when the read fails.
    uint32_t readBytes(void *buf, uint32_t elemSize, uint32_t count, LogBase &log);
    bool copyToOutput(Output &out, ProgressMonitor *pm, LogBase &log);
    bool copyNToOutput(Output &out, int64_t count, ProgressMonitor *pm, LogBase &log);
    bool copyNToOutput(Output &out, int64_t count, LogBase &log) { return copyNToOutput(out, count, nullptr, log); }

    void setProgressMonitor(ProgressMonitor *pm) { m_pm = pm; }
    ProgressMonitor *getProgressMonitor() const { return m_pm; }
    int64_t getNumBytesConsumed() const { return m_bytesConsumed; }
    void setComputeCrc(bool on) { m_computeCrc = on; }
    uint32_t getCrc() const { return m_crc.endStream(); }

protected:
    static bool getNextChunkNone(uint32_t &numRead)
    {
        numRead = 0;
        return false;
    }
    bool discardBySeek(int64_t count, LogBase &log) { return seekRelative(count, log); }

    ZipCRC m_crc;
    bool m_computeCrc = true;
    int64_t m_bytesConsumed = 0;
    ProgressMonitor *m_pm = nullptr;
};
