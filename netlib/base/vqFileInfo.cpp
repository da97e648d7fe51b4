/*
 * Loads one path in two stages: its attributes decide whether it is a directory, then a handle
 * opened to match gives the times and size. Both load methods clear the object first, so values of
 * an earlier path never survive, but a failed load may leave what it gathered before failing.
 */
#include "netlib/base/vqFileInfo.h"

#include "netlib/base/FileSys.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/TesvarnHandle.h"
#include "netlib/base/XString.h"

void vqFileInfo::clear()
{
    m_doesNotExist = m_accessDenied = m_isDirectory = false;
    m_path.clear();
    m_size32 = 0;
    m_size64 = 0;
    m_attributes = 0;
    m_lastWrite.clear();
    m_creation.clear();
    m_lastAccess.clear();
}

bool vqFileInfo::loadFileInfo(const char *path, LogBase &log)
{
    // Needed here too, since a null path returns before loadFileInfoX can clear.
    clear();
    if (!path)
        return false;
    XString x;
    x.setFromUtf8(path);
    return loadFileInfoX(x, log);
}

bool vqFileInfo::loadFileInfoX(XString &pathX, LogBase &log)
{
    clear();
    const char *path = pathX.getUtf8();
    uint32_t attrs = 0;
    int err = 0;
    if (FileSys::GetAttributes(path, attrs, err, log) && attrs != FileSys::kInvalidAttributes) {
        m_attributes = attrs;
        m_isDirectory = (attrs & FileSys::kAttrDirectory) != 0;
        m_path.setString(path);
        TesvarnHandle h;
        int status = 0;
        const bool opened = m_isDirectory ? FileSys::openHandleDirectory(path, h, log, &status)
                                          : FileSys::openHandleForRead(path, h, log, &status);
        if (!opened) {
            if (status == FileSys::kAccessDenied)
                m_accessDenied = true;
            return false;
        }
        if (!h.getFileTimes(m_creation, m_lastAccess, m_lastWrite))
            return false;
        if (m_isDirectory) {
            m_size64 = 0;
        } else {
            LogNull quiet;
            m_size64 = h.fileSize64(quiet);
            if (m_size64 < 0)
                m_size64 = 0;
        }
        // Keeps only the low 32 bits: a file of 5,368,709,120 bytes gives 1,073,741,824, so large
        // files need m_size64.
        m_size32 = static_cast<uint32_t>(m_size64);
        return true;
    }
    LogNull quiet;
    // A file that exists although its attributes could not be read fails with neither
    // m_doesNotExist nor m_accessDenied set.
    if (FileSys::fileExistsUtf8(path, quiet))
        return false;
    m_doesNotExist = true;
    log.logError("File does not exist.");
    return false;
}
