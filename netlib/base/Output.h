// Output: the library's one interface for a place bytes are written to (a
// file, a memory buffer, and in other parts a socket or an HTTP connection),
// so one routine can fill any of them.
//
// What callers must know:
// - Writes answer the element count written on success and 0 on failure;
//   compare with the count asked for. The reason is in the log.
// - The defaults of the base class write nothing and succeed; an
//   implementation overrides what it needs.
#pragma once
#include <cstdint>

class DataBuffer;
class LogBase;
class ProgressMonitor;
class StringBuffer;

class Output {
public:
    Output() = default;
    virtual ~Output() = default;
    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;

    virtual uint32_t writeUsingPM(const void *bytes, uint32_t elemSize, uint32_t count, ProgressMonitor *pm,
                                  LogBase &log)
    {
        return count;
    }
    virtual uint64_t writeBytes64(const void *bytes, uint64_t elemSize, uint64_t count, ProgressMonitor *pm,
                                  LogBase &log)
    {
        return count;
    }
    virtual bool seekToEnd(LogBase &log) { return true; }
    virtual bool seekAbsolute(int64_t position, LogBase &log) { return true; }
    virtual int64_t getPosition() { return 0; }
    virtual bool resetOutput(LogBase &log) { return true; }
    virtual void typeName(StringBuffer &out);
    virtual void copyTo(DataBuffer &out) {}
    virtual DataBuffer *getDataBuffer() { return nullptr; }
    virtual bool hasFailed() { return false; }
    virtual bool ensureCapacity(uint32_t n) { return true; }
    // Whether what is written stays in memory, as far as the writer can
    // tell: a bound meant to protect memory (a decoded body's size) applies
    // to it. A file or a stream answers false; its limit is the disk's.
    virtual bool keepsInMemory() const { return true; }

    uint32_t writeBytes(const void *bytes, uint32_t elemSize, uint32_t count, LogBase &log)
    {
        return writeUsingPM(bytes, elemSize, count, nullptr, log);
    }
    uint32_t writeWithMonitor(const void *bytes, uint32_t elemSize, uint32_t count, ProgressMonitor *pm, LogBase &log)
    {
        return writeUsingPM(bytes, elemSize, count, pm, log);
    }
    uint64_t writeBytes64WithMonitor(const void *bytes, uint64_t elemSize, uint64_t count, ProgressMonitor *pm,
                                     LogBase &log)
    {
        return writeBytes64(bytes, elemSize, count, pm, log);
    }
    // An empty text succeeds without writing.
    bool writeSb(const StringBuffer &sb, ProgressMonitor *pm, LogBase &log);
    bool writeDb(const DataBuffer &db, ProgressMonitor *pm, LogBase &log);
    bool writeLittleEndianUInt32(uint32_t value, LogBase &log);
};
