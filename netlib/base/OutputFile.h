// An Output over a file. The file is created anew (any old one of that path
// is deleted first) and held exclusively while this object lives, or
// opened for appending. Positions count from where this object began.
#pragma once
#include "netlib/base/Output.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/base/TesvarnHandle.h"

#include <cstdio>

class OutputFile : public Output {
public:
    enum Mode { kCreate = 1, kAppend = 2 };

    OutputFile() = default;
    // Creates the file new and empty; ok tells whether it could be opened.
    OutputFile(const char *path, bool &ok, LogBase &log);
    OutputFile(const char *path, int mode, bool &ok, LogBase &log);
    // Adopts an open stream.
    OutputFile(const char *path, FILE *stream);
    ~OutputFile() override = default;

    static OutputFile *createNew();
    static OutputFile *createFileForWriting(const char *path, LogBase &log);
    static OutputFile *openForAppend(const char *path, LogBase &log);

    void closeFile() { m_file.closeHandle(); }
    int64_t fileSize64(LogBase &log) { return m_file.fileSize64(log); }
    int64_t getTotalWritten() const { return m_totalWritten; }
    bool isOpen() const { return m_file.isOpen(); }

    uint32_t writeUsingPM(const void *bytes, uint32_t elemSize, uint32_t count, ProgressMonitor *pm,
                          LogBase &log) override;
    uint64_t writeBytes64(const void *bytes, uint64_t elemSize, uint64_t count, ProgressMonitor *pm,
                          LogBase &log) override;
    bool seekToEnd(LogBase &log) override;
    bool seekAbsolute(int64_t position, LogBase &log) override;
    int64_t getPosition() override { return m_position; }
    // Recreates the file empty; position and high-water mark start again at 0.
    bool resetOutput(LogBase &log) override;
    void typeName(StringBuffer &out) override;
    bool keepsInMemory() const override { return false; }

private:
    bool createAnew(LogBase &log);

    int64_t m_position = 0;
    int64_t m_highWater = 0;
    TesvarnHandle m_file;
    StringBuffer m_path;
    int64_t m_totalWritten = 0;
};
