// Reads byte ranges of a file at given offsets, seeking only when a range
// does not start where the previous one ended.
#pragma once
#include "netlib/base/TesvarnHandle.h"

#include <cstdint>

class DataBuffer;
class LogBase;

class FileAccess {
public:
    FileAccess() = default;

    bool openFile(const char *path, LogBase &log);
    void closeFile();
    bool seekTo(int64_t position, LogBase &log);
    // out holds exactly count bytes on success, nothing on failure.
    bool readAt(int64_t offset, uint32_t count, DataBuffer &out, LogBase &log);
    int64_t getRememberedPosition() const { return m_position; }
    int seekCount() const { return m_seeks; }

private:
    TesvarnHandle m_file;
    int64_t m_position = 0;
    int m_seeks = 0;
};
