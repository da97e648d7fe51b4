// A DataSource over an open file (owned or not). At the end of the data the
// source drops its file (deleting it when owned) and stays at its end.
#pragma once
#include "netlib/base/DataSource.h"
#include "netlib/base/StringBuffer.h"

class TesvarnHandle;

class FileDataSource : public DataSource {
public:
    FileDataSource() = default;
    ~FileDataSource() override;

    // Null when the file cannot be opened.
    static FileDataSource *openFileSource(const char *path, LogBase &log);
    void takeHandle(TesvarnHandle *h);
    void setHandleNotOwned(TesvarnHandle *h);
    int64_t getFileSize64(LogBase &log);

    bool getNextChunk(unsigned char *buf, uint32_t maxBytes, uint32_t &numRead, LogBase &log) override;
    bool getNextChunk2(unsigned char *buf, uint32_t maxBytes, uint32_t &numRead, LogBase &log) override;
    bool endOfStream() override { return m_file == nullptr; }
    bool seekAbsolute(int64_t position, LogBase &log) override;
    bool seekRelative(int64_t offset, LogBase &log) override;
    // -1 once the file was dropped at the end of the data.
    int64_t getPosition() override;
    void rewind() override;
    bool findSignature(uint32_t value, int64_t &skipped, LogBase &log) override;
    bool discard(int64_t count, LogBase &log) override { return discardBySeek(count, log); }

private:
    bool readChunk(unsigned char *buf, uint32_t maxBytes, uint32_t &numRead, bool endIsSuccess, LogBase &log);
    void dropFile();

    TesvarnHandle *m_file = nullptr;
    bool m_ownsFile = false;
    StringBuffer m_path;
};
