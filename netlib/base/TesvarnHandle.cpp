/*
 * Moves data and the file position through a descriptor or a C stream, whichever the handle holds.
 * setFd and setFilePtr close what is held before storing the new file, so a handle has at most one
 * of the two, and owns it until closeHandle or takeFrom. readBytesToBuf is built on readBytes, and
 * both size functions on sizeImpl. Interrupted descriptor reads and writes are retried.
 */
#include "netlib/base/TesvarnHandle.h"

#include "netlib/base/LogBase.h"
#include "netlib/base/SysTime.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

void TesvarnHandle::takeFrom(TesvarnHandle &other)
{
    if (&other == this)
        return;
    // Closing first keeps the file held so far from leaking. Clearing other afterwards leaves one
    // owner, so its destructor does not close the same file again.
    closeHandle();
    m_fd = other.m_fd;
    m_stream = other.m_stream;
    other.m_fd = -1;
    other.m_stream = nullptr;
}

void TesvarnHandle::setFilePtr(FILE *stream)
{
    closeHandle();
    m_stream = stream;
}

void TesvarnHandle::setFd(int fd)
{
    closeHandle();
    m_fd = fd;
}

void TesvarnHandle::closeHandle()
{
    // Descriptor 0 is valid, so -1 marks none. Resetting both fields makes a second call, such as
    // the destructor's after an explicit close, do nothing.
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_stream) {
        std::fclose(m_stream);
        m_stream = nullptr;
    }
}

bool TesvarnHandle::setFilePointerToEnd(LogBase &log)
{
    if (m_fd >= 0) {
        if (::lseek(m_fd, 0, SEEK_END) < 0) {
            log.logError("Failed to SetFilePointer to end of file.");
            log.logWindowsError(errno);
            return false;
        }
        return true;
    }
    if (m_stream) {
        if (fseeko(m_stream, 0, SEEK_END) != 0) {
            log.logError("Failed to fseek to end of file");
            return false;
        }
        return true;
    }
    return false;
}

int64_t TesvarnHandle::getFilePointer(LogBase &log)
{
    off_t pos = -1;
    if (m_fd >= 0)
        pos = ::lseek(m_fd, 0, SEEK_CUR);
    else if (m_stream)
        pos = ftello(m_stream);
    else
        return -1;
    if (pos < 0) {
        log.logError("Failed to get file position (2)");
        log.logWindowsError(errno);
        return -1;
    }
    return static_cast<int64_t>(pos);
}

bool TesvarnHandle::setFilePointerAbsolute(int64_t position, LogBase &log)
{
    if (m_fd >= 0) {
        if (::lseek(m_fd, static_cast<off_t>(position), SEEK_SET) < 0) {
            log.logError("Failed to SetFilePointer to absolute file position");
            log.logWindowsError(errno);
            log.logDataInt64("position", position);
            return false;
        }
        return true;
    }
    if (m_stream) {
        if (fseeko(m_stream, static_cast<off_t>(position), SEEK_SET) != 0) {
            log.logError("Failed to fseek to absolute file position");
            log.logDataInt64("position", position);
            return false;
        }
        return true;
    }
    return false;
}

bool TesvarnHandle::setFilePointerRelative(int64_t offset, LogBase &log)
{
    if (m_fd >= 0) {
        if (::lseek(m_fd, static_cast<off_t>(offset), SEEK_CUR) < 0) {
            log.logError("Failed to SetFilePointer to relative file position");
            log.logWindowsError(errno);
            log.logDataInt64("position", offset);
            return false;
        }
        return true;
    }
    if (m_stream) {
        if (fseeko(m_stream, static_cast<off_t>(offset), SEEK_CUR) != 0) {
            log.logError("Failed to fseek to relative file position");
            log.logDataInt64("position", offset);
            return false;
        }
        return true;
    }
    return false;
}

bool TesvarnHandle::getFileTimes(UnixTime &creation, UnixTime &lastAccess, UnixTime &lastWrite)
{
    // Needs a descriptor; a handle holding a stream answers false.
    if (m_fd < 0)
        return false;
    struct statx sx {};
    if (statx(m_fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &sx) == 0) {
        // The returned mask tells whether the file system supplied a birth time; the field alone
        // does not.
        creation.m_seconds = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec : sx.stx_ctime.tv_sec;
        lastAccess.m_seconds = sx.stx_atime.tv_sec;
        lastWrite.m_seconds = sx.stx_mtime.tv_sec;
        return true;
    }
    // Reached when statx fails, for example on a kernel without it. fstat reports no birth time,
    // so the status change time takes its place.
    struct stat st {};
    if (::fstat(m_fd, &st) != 0)
        return false;
    creation.m_seconds = st.st_ctime;
    lastAccess.m_seconds = st.st_atime;
    lastWrite.m_seconds = st.st_mtime;
    return true;
}

bool TesvarnHandle::readBytes(void *buf, uint32_t count, uint32_t &numRead, bool &eof, LogBase &log)
{
    numRead = 0;
    eof = false;
    // Refusing a zero count keeps a read result of 0 unambiguous: below, it can then mean end of
    // file.
    if (!buf || count == 0) {
        log.logError("NULL buf or bufSize");
        return false;
    }
    if (m_fd >= 0) {
        ssize_t n;
        do {
            n = ::read(m_fd, buf, count);
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            log.logWindowsError(errno);
            return false;
        }
        numRead = static_cast<uint32_t>(n);
        // A short read is a success without eof. For a 10-byte file and a count of 64, the first
        // call gives 10 bytes and the next gives 0 with eof set.
        if (n == 0)
            eof = true;
        return true;
    }
    if (m_stream) {
        const size_t n = std::fread(buf, 1, count, m_stream);
        numRead = static_cast<uint32_t>(n);
        if (n == count)
            return true;
        if (std::ferror(m_stream)) {
            log.logLastWindowsError();
            return false;
        }
        // fread keeps reading until count is met, so a short result without an error means the
        // end. The same 10-byte file gives its 10 bytes and eof in one call.
        eof = true;
        return true;
    }
    log.logError("No file is open.");
    return false;
}

bool TesvarnHandle::readBytesToBuf(void *buf, uint32_t count, uint32_t &numRead, bool &eof, LogBase &log)
{
    numRead = 0;
    eof = false;
    if (!buf) {
        log.logError("NULL buf pointer.");
        return false;
    }
    auto *p = static_cast<unsigned char *>(buf);
    // A count of 0 skips the loop and succeeds, unlike in readBytes. With full reads, 150000 bytes
    // come as 65536, 65536 and 18928. After a failure numRead holds the total of the pieces before
    // it.
    while (numRead < count) {
        const uint32_t want = count - numRead < 65536u ? count - numRead : 65536u;
        uint32_t got = 0;
        if (!readBytes(p + numRead, want, got, eof, log))
            return false;
        numRead += got;
        if (eof)
            return true;
    }
    return true;
}

bool TesvarnHandle::writeFile64(const void *bytes, int64_t count, int64_t *written, LogBase &log)
{
    if (m_fd < 0 && !m_stream) {
        log.logError("Failed to write because file is not open.");
        return false;
    }
    if (written)
        *written = 0;
    if (count <= 0)
        return true;
    const auto *p = static_cast<const unsigned char *>(bytes);
    int64_t done = 0;
    while (done < count) {
        const int64_t piece = count - done < 10000000 ? count - done : 10000000;
        if (m_stream) {
            if (std::fwrite(p + done, static_cast<size_t>(piece), 1, m_stream) != 1) {
                log.logError("fwrite failed.");
                return false;
            }
        } else {
            int64_t off = 0;
            while (off < piece) {
                const ssize_t n = ::write(m_fd, p + done + off, static_cast<size_t>(piece - off));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0) {
                    LogContextExitor ctx(log, "WriteFileError");
                    // A write that returns 0 sets no errno, so it is reported as a full disk and
                    // ends the loop.
                    log.logWindowsError(n < 0 ? errno : ENOSPC);
                    return false;
                }
                off += n;
            }
        }
        // Progress is reported in whole pieces. Of 25000000 bytes, sent as 10000000, 10000000 and
        // 5000000, a failure in the second piece leaves written at 10000000, though part of that
        // piece may have reached the file.
        done += piece;
        if (written)
            *written = done;
    }
    return true;
}

int64_t TesvarnHandle::sizeImpl(LogBase &log, const char *what)
{
    struct stat st {};
    int rc;
    if (m_fd >= 0)
        rc = ::fstat(m_fd, &st);
    else if (m_stream)
        rc = ::fstat(fileno(m_stream), &st);
    else
        return -1;
    if (rc != 0) {
        log.logWindowsError(errno);
        log.logError(what);
        return -1;
    }
    return static_cast<int64_t>(st.st_size);
}

int64_t TesvarnHandle::fileSize32(LogBase &log)
{
    const int64_t s = sizeImpl(log, "Failed to get file size (32)");
    // A 5 GiB file, 5368709120 bytes, answers 1073741824. The cast through uint32_t keeps the
    // result non-negative, so -1 still means failure.
    return s < 0 ? -1 : static_cast<int64_t>(static_cast<uint32_t>(s));
}

int64_t TesvarnHandle::fileSize64(LogBase &log) { return sizeImpl(log, "Failed to get file size (64)"); }
