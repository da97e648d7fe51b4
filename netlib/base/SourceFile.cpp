#include "netlib/base/SourceFile.h"

#include <cerrno>
#include <cstring>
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
    id.modifiedNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return id;
}

SourceIdentity SourceIdentity::OfSize(uint64_t size)
{
    SourceIdentity id;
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
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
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
    return std::string();
}

} // namespace SourceFile
