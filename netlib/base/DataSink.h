// DataSink: where a pipeline stage puts its bytes. The plain sinks here write
// to an Output (FileDataSink), append to a DataBuffer (DataBufferSink),
// count and drop (NullDataSink), or hold bytes in a bounded ring buffer for
// the next stage (MemoryDataSink).
//
// What callers must know:
// - A producer never puts more than getSinkCapacity allows; a
//   MemoryDataSink stores what fits and answers false for the rest.
// - Sinks may keep a running CRC-32 of what they accept (setComputeCrc) and
//   charge a progress monitor; they do not stop on its abort answer (the
//   pipeline does).
// - A FileDataSink whose Output wrote short forgets the Output: every later
//   put fails, and writeFailed tells why.
#pragma once
#include "netlib/base/StreamingBuffer.h"
#include "netlib/base/ZipCRC.h"

#include <cstdint>

class DataBuffer;
class LogBase;
class Output;
class ProgressMonitor;

class DataSink {
public:
    DataSink() { m_crc.beginStream(); }
    virtual ~DataSink() = default;
    DataSink(const DataSink &) = delete;
    DataSink &operator=(const DataSink &) = delete;

    virtual bool putSinkData(const unsigned char *bytes, uint32_t count, LogBase &log) { return false; }
    virtual int64_t getTotalWritten() { return m_totalWritten; }
    virtual int64_t getBufferedSize() { return 0; }
    virtual bool getSinkCapacity(uint32_t &capacity) { return false; }

    void setComputeCrc(bool on) { m_computeCrc = on; }
    uint32_t getCrc() const { return m_crc.endStream(); }
    void setInputFinished() { m_inputFinished = true; }
    bool isInputFinished() const { return m_inputFinished; }
    void setProgressMonitor(ProgressMonitor *pm) { m_pm = pm; }
    bool isAborted() const;

protected:
    void crcAndCharge(const unsigned char *bytes, uint32_t count);

    int64_t m_totalWritten = 0;
    bool m_inputFinished = false;
    ProgressMonitor *m_pm = nullptr;
    bool m_computeCrc = false;
    ZipCRC m_crc;
};

class FileDataSink : public DataSink {
public:
    FileDataSink() = default;
    void setOutput(Output *out) { m_output = out; }
    bool writeFailed() const { return m_writeFailed; }

    bool putSinkData(const unsigned char *bytes, uint32_t count, LogBase &log) override;
    bool getSinkCapacity(uint32_t &capacity) override
    {
        capacity = 999999999;
        return true;
    }

private:
    Output *m_output = nullptr;
    bool m_writeFailed = false;
};

class DataBufferSink : public DataSink {
public:
    DataBufferSink() = default;
    void setOutput(DataBuffer *db) { m_db = db; }

    bool putSinkData(const unsigned char *bytes, uint32_t count, LogBase &log) override;
    bool getSinkCapacity(uint32_t &capacity) override
    {
        capacity = 2147483647u;
        return true;
    }

private:
    DataBuffer *m_db = nullptr;
};

class NullDataSink : public DataSink {
public:
    bool putSinkData(const unsigned char *bytes, uint32_t count, LogBase &log) override;
    bool getSinkCapacity(uint32_t &capacity) override
    {
        capacity = 999999999;
        return true;
    }
};

class MemoryDataSink : public DataSink {
public:
    MemoryDataSink() = default;
    bool allocate(uint32_t capacity) { return m_buffer.allocate(capacity); }
    StreamingBuffer &buffer() { return m_buffer; }

    bool putSinkData(const unsigned char *bytes, uint32_t count, LogBase &log) override;
    int64_t getBufferedSize() override { return m_buffer.getUsed(); }
    bool getSinkCapacity(uint32_t &capacity) override
    {
        capacity = m_buffer.getFree();
        return capacity > 0;
    }

protected:
    StreamingBuffer m_buffer;
};
