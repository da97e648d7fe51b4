/*
 * Opens files without blocking, takes their identity from fstat and detects whether they changed
 * between an earlier check and the last byte read. JudgedRead gets its descriptor from
 * OpenRegular, holds it against the caller's identity, counts the bytes it reads and compares
 * count and state again in finish. CopyJudged runs that sequence and commits the destination only
 * once finish agrees. The checks use the open descriptor, not the path, so a rename cannot swap
 * the file between check and read.
 */
#include "netlib/base/SourceFile.h"

#include "netlib/base/FileReplacer.h"

#include <cerrno>
#include <cstring>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

SourceIdentity SourceIdentity::Of(const struct stat &st)
{
    SourceIdentity id;
    id.size = uint64_t(st.st_size);
    id.fileKnown = true;
    id.device = uint64_t(st.st_dev);
    id.inode = uint64_t(st.st_ino);
    // Seconds and nanoseconds become one number: 2 s and 5 ns give 2000000005.
    id.modifiedNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    id.changedNs = int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return id;
}

SourceIdentity SourceIdentity::OfSize(uint64_t size)
{
    SourceIdentity id;
    // fileKnown stays false, so Change compares only the file's kind and size.
    id.size = size;
    return id;
}

namespace SourceFile {

int OpenWithoutWaiting(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return -1;
    const int flags = ::fcntl(fd, F_GETFL);
    // The flag was needed for the open alone; masking out just this bit keeps the other status
    // flags.
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        // close may overwrite errno, from which OpenRegular builds its message.
        const int err = errno;
        ::close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

int OpenRegular(const std::string &path, std::string *error, struct stat *stOut)
{
    const int fd = OpenWithoutWaiting(path);
    if (fd < 0) {
        if (error)
            *error = "cannot read " + path + ": " + std::strerror(errno);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        if (error)
            *error = "cannot read " + path + ": " + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        if (error)
            *error = "cannot read " + path + ": " + (S_ISDIR(st.st_mode) ? "it is a folder" : "not a regular file");
        return -1;
    }
    if (stOut)
        *stOut = st;
    return fd;
}

// The tests run from the coarsest difference to the finest and the first that holds gives the
// reason: a replaced file is reported as replaced even when its size differs too.
std::string Change(const struct stat &now, const SourceIdentity &judged)
{
    const SourceIdentity id = SourceIdentity::Of(now);
    if (!S_ISREG(now.st_mode))
        return "it is no longer a regular file";
    if (judged.fileKnown && (id.device != judged.device || id.inode != judged.inode))
        return "another file took its place";
    if (id.size != judged.size)
        return "its size went from " + std::to_string(judged.size) + " to " + std::to_string(id.size) + " bytes";
    if (judged.fileKnown && id.modifiedNs != judged.modifiedNs)
        return "its modification time changed";
    if (judged.fileKnown && id.changedNs != judged.changedNs)
        return "it was written to or its attributes changed (its change time moved)";
    return std::string();
}

JudgedRead::~JudgedRead()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool JudgedRead::open(const std::string &path, const SourceIdentity *judged)
{
    m_path = path;
    m_read = 0;
    m_error.clear();
    // m_opened describes the very descriptor that read uses later, so finish can compare against
    // it.
    m_fd = OpenRegular(path, &m_error, &m_opened);
    if (m_fd < 0)
        return false;
    if (judged) {
        const std::string what = Change(m_opened, *judged);
        if (!what.empty()) {
            ::close(m_fd);
            m_fd = -1;
            m_error = "the file " + path + " changed after it was checked: " + what;
            return false;
        }
    }
    return true;
}

long long JudgedRead::read(void *data, size_t n)
{
    if (m_fd < 0)
        return -1;
    auto *p = static_cast<unsigned char *>(data);
    size_t got = 0;
    // One ::read may deliver less than asked, so the loop goes on until n bytes or the file's end;
    // with n at 100, reads of 60 and 40 are one answer of 100. A read interrupted by a signal is
    // repeated.
    while (got < n) {
        const ssize_t r = ::read(m_fd, p + got, n - got);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            m_error = "cannot read " + m_path + ": " + std::strerror(errno);
            return -1;
        }
        if (r == 0)
            break;
        got += static_cast<size_t>(r);
    }
    m_read += got;
    return static_cast<long long>(got);
}

bool JudgedRead::finish()
{
    if (m_fd < 0)
        return false;
    // What was read must be the whole of the file opened: one written to,
    // cut or grown meanwhile would go on as bytes nobody judged.
    const SourceIdentity opened = SourceIdentity::Of(m_opened);
    // fstat needs the descriptor, so it comes before the close. A caller that stopped before the
    // file's end fails here, as m_read is then below the opened size. The times and inode count
    // too, even when open was given only a size.
    struct stat now {};
    std::string what;
    if (::fstat(m_fd, &now) != 0)
        what = std::strerror(errno);
    else if (m_read != opened.size)
        what = "its size went from " + std::to_string(opened.size) + " to " + std::to_string(m_read) + " bytes";
    else
        what = Change(now, opened);
    ::close(m_fd);
    m_fd = -1;
    if (what.empty())
        return true;
    m_error = "the file " + m_path + " changed while it was packed: " + what;
    return false;
}

bool CopyJudged(const std::string &source, const std::string &destination, const SourceIdentity *judged,
                uint64_t *copied, std::string *error)
{
    if (copied)
        *copied = 0;
    JudgedRead in;
    FileReplacer out;
    // The common exit of the failures below: it drops the unfinished destination and passes on the
    // reason, while *copied keeps the 0 set above.
    auto failed = [&](const std::string &why) {
        out.discard();
        if (error)
            *error = why;
        return false;
    };
    if (!in.open(source, judged))
        return failed(in.error());
    if (!out.open(destination))
        return failed(out.error());
    std::vector<unsigned char> buffer(1 << 16);
    for (;;) {
        const long long n = in.read(buffer.data(), buffer.size());
        if (n < 0)
            return failed(in.error());
        if (n == 0)
            break;
        if (!out.write(buffer.data(), size_t(n)))
            return failed(out.error());
    }
    // finish has to come before commit; the other way round, a source that changed midway would
    // already have replaced the destination.
    if (!in.finish())
        return failed(in.error());
    if (!out.commit())
        return failed(out.error());
    if (copied)
        *copied = in.bytesRead();
    return true;
}

} // namespace SourceFile
