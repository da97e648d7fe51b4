/*
 * Implements file and path operations on POSIX calls, turning backslashes in paths into slashes
 * first. The openFor calls choose flags for openLocalFile, which opens, checks, locks and
 * truncates in that order and returns a heap-allocated handle the caller must delete. The
 * openHandle calls move such a handle into one the caller already has, and the whole-file helpers
 * for writing, appending and moving build on them. Failures come back as null or false, with
 * details in the log and, where a status is asked for, a coarse code.
 */
#include "netlib/base/FileSys.h"
#include "netlib/base/AsciiCase.h"

#include "netlib/base/LogBase.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/base/SystemServices.h"
#include "netlib/base/TesvarnHandle.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Null becomes an empty string, which callers can test with empty(). A backslash is taken as a
// separator, so a file whose name really contains one cannot be reached through here.
std::string normalized(const char *path)
{
    std::string s = path ? path : "";
    for (char &c : s)
        if (c == '\\')
            c = '/';
    return s;
}

// Folds errno into the few codes callers distinguish. A lock held by someone else and a path that
// is no regular file both end as kOtherError.
int statusOf(int err)
{
    switch (err) {
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return FileSys::kAccessDenied;
    case ENOENT:
    case ENOTDIR:
        return FileSys::kPathNotFound;
    default:
        return FileSys::kOtherError;
    }
}

// Empty when the directory cannot be told.
std::string cwd()
{
    std::vector<char> buf(4096);
    while (!getcwd(buf.data(), buf.size())) {
        // Only ERANGE means that the buffer was too small. It doubles from 4096 bytes, and the
        // last size tried is 2 MiB.
        if (errno != ERANGE || buf.size() > (1u << 20))
            return std::string();
        buf.resize(buf.size() * 2);
    }
    return buf.data();
}

// Takes the advisory lock of an exclusive open, waiting briefly for another
// exclusive holder as Windows does for a sharing violation.
bool lockExclusive(int fd)
{
    // Four tries with three pauses of 50 ms: a holder that keeps the lock longer than about 150 ms
    // makes the open fail. LOCK_NB keeps flock itself from waiting without limit. The lock is
    // advisory, so opens that do not ask for exclusive neither take it nor notice it.
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK)
            return true; // file systems without locks: nothing to respect
        if (attempt < 3)
            usleep(50000);
    }
    return false;
}

} // namespace

void FileSys::normalizeSeparators(StringBuffer &path) { path.replaceChar('\\', '/'); }

// Works on the text alone: the path need not exist and symbolic links are not resolved. In
// /home/u, "a/../b/./c/" becomes "/home/u/b/c/". An empty or null path gives an empty result and
// false.
bool FileSys::getFullPath(const char *path, StringBuffer &out)
{
    std::string p = normalized(path);
    if (p.empty()) {
        out.setString("");
        return false;
    }
    if (p[0] != '/')
        p = cwd() + "/" + p;
    // A closing slash is remembered here because the split below discards empty parts. The root is
    // excluded, since it would otherwise gain a second slash.
    const bool trailing = p.size() > 1 && p.back() == '/';
    std::vector<std::string> parts;
    size_t i = 0;
    // The index may equal the length, which yields one last empty part after a closing slash; the
    // next step goes past the length and ends the loop.
    while (i <= p.size()) {
        size_t j = p.find('/', i);
        if (j == std::string::npos)
            j = p.size();
        const std::string part = p.substr(i, j - i);
        if (part == "..") {
            // At the root ".." has nothing to remove and stays at the root.
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string r;
    for (const std::string &part : parts)
        r += "/" + part;
    if (r.empty())
        r = "/";
    else if (trailing)
        r += "/";
    out.setString(r.c_str());
    return true;
}

// A path that ends in a separator gives an empty name.
void FileSys::getFilenamePart(const char *path, StringBuffer &out)
{
    const std::string p = normalized(path);
    const size_t slash = p.rfind('/');
    out.setString(slash == std::string::npos ? p.c_str() : p.c_str() + slash + 1);
}

void FileSys::getCurrentDir(StringBuffer &out) { out.setString(cwd().c_str()); }

void FileSys::getTempDir(StringBuffer &out)
{
    // An unset or empty TMPDIR falls back to /tmp. The result ends in a slash, so a name can be
    // appended directly.
    const char *t = std::getenv("TMPDIR");
    std::string d = (t && *t) ? t : "/tmp";
    if (d.back() != '/')
        d += '/';
    out.setString(d.c_str());
}

void FileSys::toLongPath(const char *path, StringBuffer &out) { getFullPath(path, out); }

// Only the last component of file is used: "out" and "a/b/c.txt" give "out/c.txt". With an empty
// dir the result is the bare name, without a leading slash.
void FileSys::combineDirAndFile(const char *dir, const char *file, StringBuffer &out)
{
    StringBuffer d(dir ? dir : "");
    d.trimWhitespace();
    normalizeSeparators(d);
    StringBuffer name;
    getFilenamePart(file, name);
    out.clear();
    if (d.getLength() > 0) {
        out.appendSb(d);
        if (d.lastChar() != '/')
            out.appendChar('/');
    }
    out.appendSb(name);
}

// Rewrites the path in place so that its characters and its last component suit Windows naming
// rules. openLocalFile and setFileAttributes both apply it, so a name changed on creation is found
// again under the same changed name.
void FileSys::makeValidWindowsFilename(StringBuffer &path)
{
    std::string s(path.getString(), static_cast<size_t>(path.getLength()));
    const size_t firstColon = s.find(':');
    if (firstColon != std::string::npos) {
        size_t chars = 0; // character index of the colon in UTF-8 text
        // UTF-8 continuation bytes have 10 as their top bits and are not counted, so an accented
        // letter counts as one character.
        for (size_t k = 0; k < firstColon; ++k)
            if ((static_cast<unsigned char>(s[k]) & 0xC0) != 0x80)
                ++chars;
        // A first colon beyond character 7 is taken as part of a name, and every colon is
        // replaced: "document:1.txt" becomes "document_1.txt". One at 1 to 7 may end a drive or
        // scheme and stays, while later ones go: "C:/a:b" becomes "C:/a_b". With a colon at 0 none
        // is changed here.
        if (chars > 7) {
            for (char &c : s)
                if (c == ':')
                    c = '_';
        } else if (chars >= 1) {
            for (size_t k = firstColon + 1; k < s.size(); ++k)
                if (s[k] == ':')
                    s[k] = '_';
        }
    }
    for (char &c : s)
        if (c == '|' || c == '*' || c == '<' || c == '>' || c == '"')
            c = '_';

    StringBuffer namePart;
    getFilenamePart(s.c_str(), namePart);
    const char *n = namePart.getString();
    bool reserved = false;
    // The dot belongs to the comparison: "con.txt" is reserved, "console.txt" and a bare "con" are
    // not.
    for (const char *dev : {"aux.", "con.", "nul.", "prn.", "clock$."})
        if (asciiCaseCompareN(n, dev, std::strlen(dev)) == 0)
            reserved = true;
    // The order of the tests keeps the reads inside the string: n[3] is looked at only after three
    // characters matched, and n[4] only after n[3] proved to be a digit.
    if ((asciiCaseCompareN(n, "com", 3) == 0 || asciiCaseCompareN(n, "lpt", 3) == 0) && n[3] >= '0' && n[3] <= '9' &&
        n[4] == '.')
        reserved = true;
    if (reserved) {
        const char sep = s.find('/') != std::string::npos ? '/' : (s.find('\\') != std::string::npos ? '\\' : 0);
        // The separator is part of the search, and rfind takes the last hit, so the underscore
        // lands before the name and not in a folder of the same spelling: "con.txt/con.txt"
        // becomes "con.txt/_con.txt".
        std::string find = sep ? std::string(1, sep) + n : std::string(n);
        const size_t at = s.rfind(find);
        if (at != std::string::npos)
            s.insert(at + (sep ? 1 : 0), "_");
    }
    path.clear();
    path.appendN(s.data(), static_cast<int>(s.size()));
}

// The flags are those of open(2). Failure must be read from the null result, not from status: an
// empty path or a failed allocation of the handle leaves status at kOpenOk. A status pointer may
// be null.
TesvarnHandle *FileSys::openLocalFile(const char *path, int flags, bool exclusive, int *status, LogBase &log)
{
    if (status)
        *status = kOpenOk;
    StringBuffer p(path ? path : "");
    normalizeSeparators(p);
    makeValidWindowsFilename(p);
    if (p.getLength() == 0)
        return nullptr;
    // An exclusive writer truncates only once it holds the lock.
    const bool truncLater = exclusive && (flags & O_TRUNC);
    // A file opened only to be read is a regular file: a FIFO put in its
    // place would hold the open until someone writes to it, and a device
    // never ends. The open does not wait, and what it finds is then judged.
    const bool readOnly = (flags & O_ACCMODE) == O_RDONLY && !(flags & O_DIRECTORY);
    int fd;
    // A signal can interrupt the open before it has done anything, so it is simply repeated.
    do {
        fd = ::open(p.getString(), (truncLater ? flags & ~O_TRUNC : flags) | O_CLOEXEC | (readOnly ? O_NONBLOCK : 0),
                    0666);
    } while (fd < 0 && errno == EINTR);
    // Kept apart from errno, which the close calls below may overwrite before the failure is
    // reported.
    int err = fd < 0 ? errno : 0;
    if (fd >= 0 && !(flags & O_DIRECTORY)) {
        struct stat st {};
        // The system lets a directory be opened for reading, so that case is turned into an error
        // here unless the caller asked for a directory.
        if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
            ::close(fd);
            fd = -1;
            err = EISDIR;
        } else if (readOnly && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
            ::close(fd);
            fd = -1;
            // EINVAL also selects the "not a regular file" text in the log below.
            err = EINVAL;
        } else if (readOnly) {
            // The flag was wanted only for the open itself; it is taken off again so that the
            // handle reads in the ordinary blocking way.
            const int fl = ::fcntl(fd, F_GETFL);
            if (fl >= 0)
                ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
        }
    }
    // Locking comes before the truncation below, so a file another exclusive writer is still
    // filling is not emptied under it. Closing the descriptor later gives the lock up.
    if (fd >= 0 && exclusive && !lockExclusive(fd)) {
        ::close(fd);
        fd = -1;
        err = EWOULDBLOCK;
    }
    if (fd >= 0 && truncLater && ::ftruncate(fd, 0) != 0) {
        err = errno;
        ::close(fd);
        fd = -1;
    }
    // The failing paths above meet here with the descriptor already closed and the cause in err.
    if (fd < 0) {
        if (status)
            *status = statusOf(err);
        log.logError("Failed to open file (2)");
        log.logData("localFilePath", p.getString());
        log.logData("currentWorkingDirectory", cwd().c_str());
        log.logData("osErrorInfo", err == EINVAL ? "not a regular file" : std::strerror(err));
        log.logData("localWindowsFilePath", p.getString());
        return nullptr;
    }
    TesvarnHandle *h = new (std::nothrow) TesvarnHandle();
    if (!h) {
        ::close(fd);
        log.logOutOfMemory(1, static_cast<int>(sizeof(TesvarnHandle)));
        return nullptr;
    }
    h->setFd(fd);
    return h;
}

TesvarnHandle *FileSys::openForReadWin32(const char *path, int *status, LogBase &log)
{
    LogContextExitor ctx(log, "openForReadWin32");
    return openLocalFile(path, O_RDONLY, false, status, log);
}

// Creates the file if needed and empties it once the lock is held. Until the lock is obtained an
// existing file keeps its content.
TesvarnHandle *FileSys::openForWriteWin32(const char *path, int *status, LogBase &log)
{
    LogContextExitor ctx(log, "openForWriteWin32");
    return openLocalFile(path, O_WRONLY | O_CREAT | O_TRUNC, true, status, log);
}

// Existing content is kept, unlike in openForWriteWin32; callers that want to add at the end must
// move the pointer first, as appendToFile does.
TesvarnHandle *FileSys::openForReadWriteWin32(const char *path, bool exclusive, int *status, LogBase &log)
{
    LogContextExitor ctx(log, "openForReadWriteWin32");
    return openLocalFile(path, O_RDWR | O_CREAT, exclusive, status, log);
}

TesvarnHandle *FileSys::openForAppendWin32(const char *path, int *status, LogBase &log)
{
    LogContextExitor ctx(log, "openForAppendWin32");
    // O_APPEND is not set: the pointer goes to the end once, at opening, and later writes follow
    // the pointer.
    TesvarnHandle *h = openLocalFile(path, O_RDWR | O_CREAT, false, status, log);
    if (h)
        h->setFilePointerToEnd(log);
    return h;
}

TesvarnHandle *FileSys::openDirectory(const char *path, int *status, LogBase &log)
{
    if (status)
        *status = kOpenOk;
    const std::string p = normalized(path);
    if (p.empty())
        return nullptr;
    // O_DIRECTORY makes the open fail with ENOTDIR on anything else, which statusOf reports as
    // kPathNotFound. The path is used without the renaming that openLocalFile applies.
    const int fd = ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        if (status)
            *status = statusOf(errno);
        log.logDataHex("WindowsError", static_cast<uint32_t>(errno));
        return nullptr;
    }
    TesvarnHandle *h = new (std::nothrow) TesvarnHandle();
    if (!h) {
        ::close(fd);
        return nullptr;
    }
    h->setFd(fd);
    return h;
}

namespace {
// Moves the open file into the caller's handle and deletes the heap object that carried it. When
// the open failed, h is not touched.
bool fill(TesvarnHandle *opened, TesvarnHandle &h)
{
    if (!opened)
        return false;
    h.takeFrom(*opened);
    delete opened;
    return true;
}
} // namespace

bool FileSys::openHandleForRead(const char *path, TesvarnHandle &h, LogBase &log, int *status)
{
    return fill(openForReadWin32(path, status, log), h);
}

bool FileSys::openHandleForWrite(const char *path, TesvarnHandle &h, LogBase &log, int *status)
{
    return fill(openForWriteWin32(path, status, log), h);
}

bool FileSys::openHandleReadWrite(const char *path, bool exclusive, TesvarnHandle &h, LogBase &log, int *status)
{
    return fill(openForReadWriteWin32(path, exclusive, status, log), h);
}

bool FileSys::openHandleAppend(const char *path, TesvarnHandle &h, LogBase &log, int *status)
{
    return fill(openForAppendWin32(path, status, log), h);
}

bool FileSys::openHandleDirectory(const char *path, TesvarnHandle &h, LogBase &log, int *status)
{
    return fill(openDirectory(path, status, log), h);
}

// Links are followed, so the attributes are those of the target. An empty path fails with osError
// 0, since no system call was made; otherwise osError holds the errno of the failed stat.
bool FileSys::GetAttributes(const char *path, uint32_t &attributes, int &osError, LogBase &log)
{
    attributes = kInvalidAttributes;
    osError = 0;
    const std::string p = normalized(path);
    if (p.empty()) {
        log.logError("GetAttributes: filename is empty");
        return false;
    }
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) {
        osError = errno;
        return false;
    }
    uint32_t a = 0;
    if (S_ISDIR(st.st_mode))
        a |= kAttrDirectory;
    else
        a |= kAttrArchive;
    // Read-only means that nobody has a write bit: mode 0444 is reported so, 0644 is not. Whether
    // the current user may write is not asked.
    if (!(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)))
        a |= kAttrReadOnly;
    attributes = a;
    return true;
}

// Only the read-only bit has an effect; the others are ignored. A file that already has some write
// bit keeps its mode when read-only is not requested.
bool FileSys::setFileAttributes(const char *path, uint32_t attributes)
{
    StringBuffer p(path ? path : "");
    normalizeSeparators(p);
    makeValidWindowsFilename(p);
    struct stat st {};
    if (::stat(p.getString(), &st) != 0)
        return false;
    mode_t mode = st.st_mode & 07777;
    if (attributes & kAttrReadOnly) {
        mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    } else if (!(mode & (S_IWUSR | S_IWGRP | S_IWOTH))) {
        // Writable again for whom it is readable, within the umask.
        const mode_t mask = umask(0);
        // The umask can be read only by setting it, so the old value is put back at once.
        umask(mask);
        // Each class that may read gains write unless the umask forbids it: 0444 under umask 002
        // becomes 0664, under 022 it becomes 0644.
        mode |= (((mode & S_IRUSR) ? S_IWUSR : 0) | ((mode & S_IRGRP) ? S_IWGRP : 0) |
                 ((mode & S_IROTH) ? S_IWOTH : 0)) & ~mask;
        // The owner gets write even when the umask or a missing read bit denied it above;
        // otherwise the file could stay read-only after a successful call.
        mode |= S_IWUSR;
    }
    return ::chmod(p.getString(), mode) == 0;
}

bool FileSys::fileExists(const char *path, LogBase &log)
{
    if (!path || !*path)
        return false;
    uint32_t attrs = 0;
    int err = 0;
    LogNull quiet;
    if (GetAttributes(path, attrs, err, quiet))
        return true;
    // Only these errors show that the name leads nowhere. With others, such as EACCES, the answer
    // is true.
    if (err == ENOENT || err == ENOTDIR || err == ENAMETOOLONG) {
        log.logWindowsError(err);
        return false;
    }
    // The file may well exist behind a folder we may not search.
    return true;
}

// Keeps the low 32 bits of the size: a file of 5 GiB is reported as 1 GiB. Use getFileSize64 where
// files may reach 4 GiB.
int64_t FileSys::getFileSize32(const char *path, LogBase &log, bool &exists)
{
    const int64_t s = getFileSize64(path, log, exists);
    return static_cast<int64_t>(static_cast<uint32_t>(s));
}

// The size comes from an opened file, so one that cannot be read, a directory or a FIFO all count
// as not existing. An empty file also returns 0, and only exists tells the two apart.
int64_t FileSys::getFileSize64(const char *path, LogBase &log, bool &exists)
{
    exists = false;
    TesvarnHandle *h = openForReadWin32(path, nullptr, log);
    if (!h)
        return 0;
    const int64_t s = h->fileSize64(log);
    delete h;
    if (s < 0)
        return 0;
    exists = true;
    return s;
}

// Makes one level only, with permissions 0777 less the umask. A directory that is already there
// makes it fail; createDirectoryIfMissing tests for that first.
bool FileSys::createDirectory(const char *path, LogBase &log)
{
    const std::string p = normalized(path);
    if (::mkdir(p.c_str(), 0777) != 0) {
        log.logData("errorMsg", std::strerror(errno));
        return false;
    }
    return true;
}

// True means that the name is there afterwards; created tells whether this call made it. An empty
// name and "." stand for the current directory and need nothing.
bool FileSys::createDirectoryIfMissing(const char *name, bool &created, LogBase &log)
{
    created = false;
    if (!name || !*name || std::strcmp(name, ".") == 0)
        return true;
    LogNull quiet;
    if (fileExistsUtf8(name, quiet))
        return true;
    created = createDirectory(name, log);
    return created;
}

bool FileSys::ensureDirectoryTree(const char *path, LogBase &log)
{
    StringBuffer sb(path ? path : "");
    sb.trimWhitespace();
    if (sb.getLength() == 0)
        return true;
    normalizeSeparators(sb);
    const std::string p(sb.getString());
    bool created = false;
    LogNull quiet;
    // Tries the whole path first, which settles the common case where it exists or lacks only its
    // last level. The log stays quiet because a failure here is expected when parents are missing.
    if (createDirectoryIfMissing(p.c_str(), created, quiet))
        return true;
    // Leading slashes are skipped so that the first level is never an empty name: "/a/b/c" is
    // walked as "/a", then "/a/b".
    size_t start = 0;
    while (start < p.size() && p[start] == '/')
        ++start;
    size_t slash = p.find('/', start);
    // With a single component there is no parent to make, so the failed attempt above was final.
    if (slash == std::string::npos) {
        log.logError("Cannot ensure directory existence");
        log.logData("path", p.c_str());
        return false;
    }
    for (; slash != std::string::npos; slash = p.find('/', slash + 1)) {
        const std::string level = p.substr(0, slash);
        if (!createDirectoryIfMissing(level.c_str(), created, log)) {
            log.logError("Cannot ensure directory existence");
            log.logData("path", level.c_str());
            return false;
        }
    }
    // The loop stops at the last slash, so the final component is still to be made.
    if (!createDirectoryIfMissing(p.c_str(), created, log)) {
        log.logError("Cannot ensure directory existence");
        log.logData("path", p.c_str());
        return false;
    }
    return true;
}

// Leaves the normalized and trimmed file path in scratch. For "/x/y.txt" the directory ensured is
// "/x".
bool FileSys::ensureParentDirectory(const char *filePath, StringBuffer &scratch, LogBase &log)
{
    if (!filePath) {
        log.logError("No filePath");
        return false;
    }
    scratch.setString(filePath);
    normalizeSeparators(scratch);
    scratch.trimWhitespace();
    const std::string p(scratch.getString());
    const size_t slash = p.rfind('/');
    // No slash means the current directory and a slash at 0 the root, neither of which has to be
    // made.
    if (slash == std::string::npos || slash == 0)
        return true;
    return ensureDirectory(p.substr(0, slash).c_str(), log);
}

bool FileSys::deleteFile(const char *path, LogBase &log)
{
    const std::string p = normalized(path);
    if (p.empty())
        return false;
    // A file that is already gone counts as deleted, so callers may repeat the call.
    if (::unlink(p.c_str()) == 0 || errno == ENOENT)
        return true;
    log.logWindowsError(errno);
    log.logData("failedToDeleteFilepath", p.c_str());
    return false;
}

// Does not replace an existing newPath: each of the three ways below, the flagged rename, the
// tested rename and the copy, refuses a name that is taken.
bool FileSys::moveFile(const char *oldPath, const char *newPath, LogBase &log)
{
    const std::string from = normalized(oldPath), to = normalized(newPath);
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    int err = errno;
    if (err == EINVAL || err == ENOSYS) {
        // File systems without the no-replace flag: test, then rename.
        struct stat st {};
        // lstat looks at the name itself, so a link whose target is missing also counts as taken;
        // stat would let rename replace it.
        if (::lstat(to.c_str(), &st) == 0) {
            err = EEXIST;
        } else if (::rename(from.c_str(), to.c_str()) == 0) {
            return true;
        } else {
            err = errno;
        }
    }
    if (err == EXDEV) {
        // Another file system: copy into a new file, then remove the old one.
        LogNull quiet;
        TesvarnHandle in;
        if (openHandleForRead(from.c_str(), in, log)) {
            // O_EXCL carries the no-replace rule over to the copy.
            const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) {
                TesvarnHandle out;
                out.setFd(fd);
                std::vector<unsigned char> buf(1 << 20);
                bool ok = true;
                for (;;) {
                    uint32_t n = 0;
                    bool eof = false;
                    if (!in.readBytesToBuf(buf.data(), static_cast<uint32_t>(buf.size()), n, eof, log)) {
                        ok = false;
                        break;
                    }
                    if (n && !out.writeFile64(buf.data(), n, nullptr, log)) {
                        ok = false;
                        break;
                    }
                    if (eof || n == 0)
                        break;
                }
                out.closeHandle();
                // The source goes only after every byte was written. If it cannot be removed, the
                // copy is deleted instead, so a failed move does not leave two files.
                if (ok && ::unlink(from.c_str()) == 0)
                    return true;
                ::unlink(to.c_str());
            }
            err = errno ? errno : EIO;
        }
    }
    log.logWindowsError(err);
    log.logDataHex("WindowsErrorCode", static_cast<uint32_t>(err));
    return false;
}

// With null bytes or a count of 0 the result is an empty file. The old content is given up at
// opening, so a write that fails later does not bring it back.
bool FileSys::writeFile(const char *path, const void *bytes, uint32_t count, LogBase &log)
{
    if (!path || !*path)
        return false;
    TesvarnHandle h;
    if (!openHandleForWrite(path, h, log)) {
        log.logData("filename", path);
        log.logError("Failed to write complete file (7)");
        return false;
    }
    if (bytes && count) {
        if (!h.writeFile64(bytes, count, nullptr, log)) {
            log.logData("filename", path);
            log.logError("Failed to write complete file (1)");
            return false;
        }
    }
    return true;
}

bool FileSys::appendToFile(const char *path, const void *bytes, uint32_t count, LogBase &log)
{
    // Nothing to add is a success, and the file is then not created either.
    if (!bytes || count == 0)
        return true;
    TesvarnHandle h;
    if (!openHandleReadWrite(path, false, h, log))
        return false;
    if (!h.setFilePointerToEnd(log))
        return false;
    if (!h.writeFile64(bytes, count, nullptr, log)) {
        log.logData("filename", path);
        log.logError("Failed to write complete file (2)");
        return false;
    }
    return true;
}

// A null or empty header or data part is skipped; with both absent the file is created empty.
bool FileSys::writeFileWithHeader(const char *path, const void *header, uint32_t headerCount, const void *data,
                                  uint32_t dataCount, LogBase &log)
{
    if (!path || !*path)
        return false;
    TesvarnHandle h;
    if (!openHandleForWrite(path, h, log))
        return false;
    if (header && headerCount && !h.writeFile64(header, headerCount, nullptr, log)) {
        log.logError("Failed to write header");
        return false;
    }
    if (data && dataCount && !h.writeFile64(data, dataCount, nullptr, log)) {
        log.logError("Failed to write file data after header.");
        return false;
    }
    return true;
}

// Appends four characters out of 26 capitals and 10 digits. A byte of 200 gives 200 % 36 = 20 and
// so 'U'; a byte of 30 gives '4'.
void FileSys::appendRandomAlnum4(StringBuffer &out)
{
    unsigned char r[4] = {0, 0, 0, 0};
    // Without random bytes the result is "AAAA". Callers must therefore not rely on it being
    // unique; createTempFile relies on O_EXCL for that.
    if (!systemRandomBytes(sizeof r, r))
        std::memset(r, 0, sizeof r);
    for (unsigned char b : r) {
        const int v = b % 36;
        out.appendChar(static_cast<char>(v < 26 ? 'A' + v : '0' + v - 26));
    }
}

// Returns the open handle, which the caller deletes, and its path in outPath; the file itself
// stays until someone removes it. On failure outPath is empty.
TesvarnHandle *FileSys::createTempFile(const char *baseName, const char *dir, StringBuffer &outPath, LogBase &log)
{
    outPath.clear();
    std::string base = (baseName && *baseName) ? baseName : "x";
    if (base.find('.') == std::string::npos)
        base += ".tmp";
    const size_t dot = base.rfind('.');
    // The random part goes before the last dot, so the extension survives: "report.txt" becomes
    // something like "report_K7QX.txt", and a base without a dot gets ".tmp".
    const std::string stem = base.substr(0, dot), ext = base.substr(dot);
    std::string d = normalized(dir);
    if (!d.empty() && d.back() != '/')
        d += '/';
    // At most 201 names are tried; each is created exclusively, so a name
    // that appears meanwhile is never taken over.
    for (int attempt = 0; attempt <= 200; ++attempt) {
        StringBuffer name(stem.c_str());
        name.appendChar('_');
        appendRandomAlnum4(name);
        name.append(ext.c_str());
        StringBuffer candidate;
        combineDirAndFile(d.c_str(), name.getString(), candidate);
        const int fd = ::open(candidate.getString(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            TesvarnHandle *h = new (std::nothrow) TesvarnHandle();
            if (!h) {
                ::close(fd);
                ::unlink(candidate.getString());
                return nullptr;
            }
            h->setFd(fd);
            outPath.setSb(candidate);
            return h;
        }
        // Only a taken name is worth another try. Other errors, such as a missing folder, would
        // meet the next name as well.
        if (errno != EEXIST) {
            log.logError("Failed to create temporary file");
            log.logData("path", candidate.getString());
            log.logData("osErrorInfo", std::strerror(errno));
            return nullptr;
        }
    }
    log.logError("No unused temporary file name found");
    return nullptr;
}

// The new empty file stays on disk and holds the name, so the caller has to delete it or write
// over it.
bool FileSys::getTempFilename(const char *baseName, const char *dir, StringBuffer &out, LogBase &log)
{
    TesvarnHandle *h = createTempFile(baseName, dir, out, log);
    delete h;
    return h != nullptr;
}

// Appends the path to out instead of replacing what it holds, and leaves out alone when no file
// could be made.
bool FileSys::getTempFilenameUtf8(const char *baseName, const char *dir, StringBuffer &out, LogBase &log)
{
    StringBuffer name;
    if (!getTempFilename(baseName, dir, name, log))
        return false;
    return out.appendSb(name);
}

// Replaces the content of out, whereas getTempFilenameSb below appends to it.
bool FileSys::getTempFilenameInTempDir(const char *baseName, StringBuffer &out, LogBase &log)
{
    StringBuffer dir;
    getTempDir(dir);
    return getTempFilename(baseName, dir.getString(), out, log);
}

bool FileSys::getTempFilenameSb(const char *baseName, StringBuffer &out, LogBase &log)
{
    StringBuffer dir;
    getTempDir(dir);
    return getTempFilenameUtf8(baseName, dir.getString(), out, log);
}
