// What the library needs to know about one path: exists, directory,
// attributes, size and the three times (UTC seconds).
#pragma once
#include "netlib/base/StringBuffer.h"
#include "netlib/base/SysTime.h"
#include "netlib/base/TesvarnObject.h"

class LogBase;
class XString;

class vqFileInfo : public TesvarnObject {
public:
    vqFileInfo() = default;

    // False for a null path; otherwise as loadFileInfoX.
    bool loadFileInfo(const char *path, LogBase &log);
    // False when the path is missing (m_doesNotExist, "File does not exist."
    // logged), refused (m_accessDenied) or its times cannot be read. A
    // directory has size 0.
    bool loadFileInfoX(XString &path, LogBase &log);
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
