/*
 * Opens files without blocking, checks the open descriptor rather than the path, and hands back
 * only regular files. Both open functions pass their descriptor straight to takeRegular, which
 * returns it in waiting mode or closes it and returns -1 with errno set. The caller closes a
 * descriptor it gets, except through openRegularQFile, where the QFile does.
 */
#include "platform/RegularFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace qb {

namespace {

// The open file as a regular one read in the ordinary, waiting way: the
// non-blocking flag only kept the open itself from waiting for a FIFO's writer.
int takeRegular(int fd, struct stat *st)
{
    if (fd < 0)
        return -1;
    struct stat own {};
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &own) != 0 || flags < 0) {
        // close may change errno, so the cause is saved first.
        const int err = errno;
        ::close(fd);
        errno = err;
        return -1;
    }
    if (!S_ISREG(own.st_mode)) {
        ::close(fd);
        errno = S_ISDIR(own.st_mode) ? EISDIR : ENXIO;
        return -1;
    }
    if (::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int err = errno;
        ::close(fd);
        errno = err;
        return -1;
    }
    if (st)
        *st = own;
    return fd;
}

constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

} // namespace

int openRegularFile(const QString &path, bool followLink, struct stat *st)
{
    const QByteArray native = QFile::encodeName(path);
    return takeRegular(::open(native.constData(), kReadFlags | (followLink ? 0 : O_NOFOLLOW)), st);
}

int openRegularFileAt(int dirFd, const QByteArray &name, struct stat *st)
{
    // O_NOFOLLOW guards the last part of a path alone, so a name with a slash could pass through a
    // link in between.
    if (name.isEmpty() || name.contains('/')) {
        errno = EINVAL;
        return -1;
    }
    return takeRegular(::openat(dirFd, name.constData(), kReadFlags | O_NOFOLLOW), st);
}

bool readRegularAt(int fd, qint64 offset, qint64 maxBytes, QByteArray *out)
{
    out->clear();
    if (fd < 0 || offset < 0 || maxBytes < 0)
        return false;
    // The whole bound is allocated up front, however short the file.
    out->resize(maxBytes);
    qint64 got = 0;
    while (got < maxBytes) {
        // pread may return less than asked, so the loop goes on to the bound or the file's end:
        // 4096 bytes asked from offset 1000 of a 1500-byte file give 500, then 0, and out is cut
        // to 500.
        const ssize_t n = ::pread(fd, out->data() + got, size_t(maxBytes - got), off_t(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            out->clear();
            return false;
        }
        if (n == 0)
            break;
        got += n;
    }
    out->resize(got);
    return true;
}

bool openRegularQFile(QFile &file, const QString &path, QString *error)
{
    file.setFileName(path);
    const int fd = openRegularFile(path, true);
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        const int err = fd < 0 ? errno : EIO;
        if (fd >= 0)
            ::close(fd);
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(err));
        return false;
    }
    return true;
}

qint64 regularFileSize(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return qint64(st.st_size);
}

} // namespace qb
