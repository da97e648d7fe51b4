#include "netlib/base/FileAccess.h"

#include "netlib/base/DataBuffer.h"
#include "netlib/base/FileSys.h"
#include "netlib/base/LogBase.h"

bool FileAccess::openFile(const char *path, LogBase &log)
{
    if (!path || !*path)
        return false;
    closeFile();
    return FileSys::openHandleForRead(path, m_file, log);
}

void FileAccess::closeFile()
{
    m_file.closeHandle();
    m_position = 0;
}

bool FileAccess::seekTo(int64_t position, LogBase &log)
{
    if (position == m_position)
        return true;
    ++m_seeks;
    if (!m_file.setFilePointerAbsolute(position, log))
        return false;
    m_position = position;
    return true;
}

bool FileAccess::readAt(int64_t offset, uint32_t count, DataBuffer &out, LogBase &log)
{
    if (!m_file.isOpen())
        return false;
    if (!seekTo(offset, log))
        return false;
    out.clear();
    if (!out.ensureCapacity(count)) {
        log.logOutOfMemory(1060, static_cast<int>(count > 0x7FFFFFFFu ? 0x7FFFFFFFu : count));
        return false;
    }
    if (!out.getData()) {
        log.logError("File access error: no data available.");
        return false;
    }
    uint32_t got = 0;
    bool eof = false;
    if (!m_file.readBytesToBuf(out.getData(), count, got, eof, log)) {
        // Where the file pointer now stands is not known: seek next time.
        m_position = -1;
        return false;
    }
    // Remember where the pointer really is, so a short read does not make the
    // next range come from the wrong place.
    m_position = offset + got;
    if (got == count) {
        out.setSize(count);
        return true;
    }
    log.logError("File access error: did not read full requested amount of data.");
    return false;
}
