// Pipeline stages. A DataProcessor is a MemoryDataSink (what the previous
// stage puts lands in its 50,000-byte ring buffer), a TesvarnObject and a
// ZipCryptParams (the encryption settings the zip stages read). The first
// stage reads from a DataSource into its work buffer instead.
//
// Contract of a stage, relied on by DataPipeline:
// - beginProcessing resets counters and state; endProcessing finishes.
// - processStep makes one bounded step without waiting and answers 0 (go on,
//   whether or not bytes moved) or -1 (a read or a put failed).
// - A stage never puts more than its sink's getSinkCapacity.
// - Once its input is exhausted and it holds nothing more, a stage calls
//   setInputFinished on its sink so the next stage can flush.
// - getBufferedSize counts everything the stage still holds.
#pragma once
#include "netlib/base/DataSink.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/base/TesvarnObject.h"

class DataSource;

class ZipCryptParams {
public:
    ZipCryptParams() = default;
    virtual ~ZipCryptParams() = default;
    void copyCryptParams(const ZipCryptParams &other);

    int32_t m_cryptKind = 0;     // 0 = traditional PKWARE encryption
    int32_t m_cryptValue2 = 0;
    StringBuffer m_password;     // kept shrunk to its length
    uint8_t m_encrypt = 0;
    uint32_t m_headerCrc = 0;    // the CRC-32 a traditional encryption header carries
};

class DataProcessor : public MemoryDataSink, public TesvarnObject, public ZipCryptParams {
public:
    static constexpr uint32_t kBufferCapacity = 50000;

    DataProcessor();
    ~DataProcessor() override;

    virtual const char *processorName() { return "nothing"; }
    virtual void beginProcessing(LogBase &log) {}
    virtual void endProcessing(LogBase &log) {}
    virtual int processStep(LogBase &log) { return 0; }

    void setSource(DataSource *src) { m_source = src; }
    DataSource *getSource() const { return m_source; }
    void setSink(DataSink *sink) { m_sink = sink; }
    DataSink *getSink() const { return m_sink; }
    // A caller's block, used and not owned.
    void setWorkBuffer(unsigned char *buf, uint32_t size);
    bool allocWorkBuffer(uint32_t size);
    void freeWorkBuffer();
    bool sourceAtEnd();
    const char *getName() const { return m_name; }
    virtual int64_t getTotalOut() { return 0; }

protected:
    char m_name[32];
    unsigned char *m_work = nullptr;
    uint32_t m_workSize = 0;
    bool m_ownsWork = false;
    DataSource *m_source = nullptr;
    DataSink *m_sink = nullptr;
};

// The pass-through stage: computes the CRC-32 of what passes.
class CrcProcessor : public DataProcessor {
public:
    CrcProcessor() = default;

    int64_t getTotalWritten() override { return m_totalIn; }
    int64_t getBufferedSize() override;
    const char *processorName() override { return "CrcProcessor"; }
    void beginProcessing(LogBase &log) override;
    void endProcessing(LogBase &log) override;
    int processStep(LogBase &log) override;

    int64_t getTotalIn() const { return m_totalIn; }
    int64_t getTotalOut() override { return m_totalOut; }
    uint32_t getCrc() const { return m_finalCrc; }

private:
    int processFromSource(LogBase &log);
    int processFromBuffer(LogBase &log);

    int64_t m_totalIn = 0;
    int64_t m_totalOut = 0;
    const unsigned char *m_pending = nullptr;
    uint32_t m_pendingCount = 0;
    uint32_t m_finalCrc = 0;
    ZipCRC m_runningCrc;
};
