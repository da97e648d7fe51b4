// What the library needs to know about one path: exists, directory,
// attributes, size and the three times (UTC seconds).
#pragma once
#include "netlib/base/StringBuffer.h"
#include "netlib/base/SysTime.h"
#include "netlib/base/TesvarnObject.h"

class LogBase;

class vqFileInfo : public TesvarnObject {
public:
    vqFileInfo() = default;

    bool loadFileInfo(const char *path, LogBase &log);
    void clear();

    bool m_doesNotExist = false;
    bool m_accessDenied = false;
    StringBuffer m_path;
    bool m_isDirectory = false;
    uint32_t m_size32 = 0;
    int64_t m_size64 = 0;
    uint32_t m_attributes = 0;
    UnixTime m_lastWrite;
    UnixTime m_creation;
    UnixTime m_lastAccess;
};
