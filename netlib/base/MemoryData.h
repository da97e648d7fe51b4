// Uniform random access to data that lies either in a memory block or in a
// file read through a window, so a resumed download and a received block
// can be treated alike. Pointers handed out stay valid until the next call.
#pragma once
#include "netlib/base/DataBuffer.h"
#include "netlib/base/FileAccess.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/base/TesvarnObject.h"

class MemoryData : public TesvarnObject {
public:
    MemoryData() = default;
    ~MemoryData() override { freeMemory(); }

    void setDataFromMemory(unsigned char *block, uint32_t size);
    bool setDataFromFile(const char *path, LogBase &log);
    // Whether the block is freed (with free()) by this object.
    void setOwnsMemory(bool owns) { m_ownsMemory = owns; }
    const unsigned char *getMemData64(int64_t offset, uint32_t length, LogBase &log);
    const unsigned char *getMemData32(uint32_t offset, uint32_t length, LogBase &log)
    {
        return getMemData64(offset, length, log);
    }
    void clearMemData();
    void freeMemory();

private:
    bool m_fileBacked = false;
    bool m_ownsMemory = true;
    unsigned char *m_block = nullptr;
    uint32_t m_size = 0;
    int64_t m_windowOffset = 0;
    uint32_t m_windowLength = 0;
    DataBuffer m_window;
    StringBuffer m_path;
    FileAccess m_file;
};
