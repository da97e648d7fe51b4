/*
 * Writes to a file handle and keeps its own record of the position, the furthest position reached
 * and the bytes written. 32-bit writes pass through writeBytes64, which updates the three together
 * once the handle has taken the data. New files come from createAnew, whether asked for by a
 * constructor, the factory or a reset, while appending opens the existing path.
 */
#include "netlib/base/OutputFile.h"

#include "netlib/base/FileSys.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/ProgressMonitor.h"

#include <new>

OutputFile::OutputFile(const char *path, bool &ok, LogBase &log) : OutputFile(path, kCreate, ok, log) {}

OutputFile::OutputFile(const char *path, int mode, bool &ok, LogBase &log)
{
    m_path.setString(path);
    if (mode == kAppend) {
        ok = FileSys::openHandleAppend(path, m_file, log);
        if (ok) {
            m_position = m_file.getFilePointer(log);
            m_highWater = m_position;
        }
    } else {
        ok = createAnew(log);
    }
}

OutputFile::OutputFile(const char *path, FILE *stream)
{
    m_file.setFilePtr(stream);
    m_path.setString(path);
}

bool OutputFile::createAnew(LogBase &log)
{
    // The delete gets a log of its own, so a path with no old file leaves no error in the caller's
    // log. Its result is not needed, because the open below decides success.
    LogNull quiet;
    FileSys::deleteFileUtf8(m_path.getString(), quiet);
    return FileSys::openHandleReadWrite(m_path.getString(), true, m_file, log);
}

// Answers null when memory runs out instead of throwing; the factories below test for it.
OutputFile *OutputFile::createNew() { return new (std::nothrow) OutputFile(); }

OutputFile *OutputFile::createFileForWriting(const char *path, LogBase &log)
{
    OutputFile *f = createNew();
    if (!f) {
        log.logError("OutputFile: out of memory for new object. (1)");
        return nullptr;
    }
    // The path must be set before createAnew, which reads it from the object. The caller owns the
    // returned object and gets null if the file could not be opened.
    f->m_path.setString(path);
    if (!f->createAnew(log)) {
        delete f;
        return nullptr;
    }
    return f;
}

OutputFile *OutputFile::openForAppend(const char *path, LogBase &log)
{
    OutputFile *f = createNew();
    if (!f) {
        log.logError("OutputFile: out of memory for new object. (2)");
        return nullptr;
    }
    f->m_path.setString(path);
    if (!FileSys::openHandleAppend(path, f->m_file, log)) {
        delete f;
        return nullptr;
    }
    return f;
}

uint32_t OutputFile::writeUsingPM(const void *bytes, uint32_t elemSize, uint32_t count, ProgressMonitor *pm,
                                  LogBase &log)
{
    // The cast loses nothing: the result is either 0 or the 32-bit count passed in.
    return static_cast<uint32_t>(writeBytes64(bytes, elemSize, count, pm, log));
}

uint64_t OutputFile::writeBytes64(const void *bytes, uint64_t elemSize, uint64_t count, ProgressMonitor *pm,
                                  LogBase &log)
{
    if (!bytes || elemSize == 0 || count == 0)
        return 0;
    // Dividing tests the product without computing it. With 8-byte elements the largest count
    // allowed is 1152921504606846975; one more would pass INT64_MAX.
    if (count > static_cast<uint64_t>(INT64_MAX) / elemSize) {
        log.logError("Write size overflows.");
        return 0;
    }
    const int64_t n = static_cast<int64_t>(elemSize * count);
    // Progress is reported before the write, so an abort leaves the file and the counters
    // untouched. A write that then fails has already been counted as progress.
    if (pm && pm->consumeProgress(n)) {
        log.logInfo("Aborted by application.");
        return 0;
    }
    if (!m_file.writeFile64(bytes, n, nullptr, log))
        return 0;
    m_totalWritten += n;
    m_position += n;
    if (m_highWater < m_position)
        m_highWater = m_position;
    return count;
}

bool OutputFile::seekToEnd(LogBase &log)
{
    m_position = m_highWater;
    return m_file.setFilePointerToEnd(log);
}

bool OutputFile::seekAbsolute(int64_t position, LogBase &log)
{
    // The recorded position changes only once the handle has moved, so a refused seek leaves the
    // two in step.
    if (!m_file.setFilePointerAbsolute(position, log))
        return false;
    m_position = position;
    return true;
}

bool OutputFile::resetOutput(LogBase &log)
{
    m_totalWritten = 0;
    if (m_position == 0)
        return true;
    // The handle has to be released first, because createAnew deletes this path and opens it again
    // into the same m_file.
    m_file.closeHandle();
    m_position = 0;
    m_highWater = 0;
    return createAnew(log);
}

void OutputFile::typeName(StringBuffer &out)
{
    out.setString("file");
    if (m_path.getLength() > 0) {
        out.append(": ");
        out.appendSb(m_path);
    }
}
