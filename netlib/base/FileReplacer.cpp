#include "netlib/base/FileReplacer.h"

#include "netlib/base/SystemServices.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Written bytes handed to the disk at a time: at most this much of a large
// file waits in memory before it starts on its way.
constexpr unsigned long long kWriteBackStep = 8ull << 20;
// The most one write call hands the kernel. Large calls let the kernel build
// its cache of the file from large blocks of memory, which it must first find
// or assemble: writing 3 GB of pictures took 19 s in whole-file calls, 14 s in
// steps of 256 KB and 5 s in steps of 16 KB (Linux 6.18, ext4).
constexpr size_t kWriteStep = 16u << 10;

std::string folderOf(const std::string &path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    return path.substr(0, slash + 1);
}

// The file a chain of symbolic links ends in; the path itself when it is no
// link. A dangling link names the file to create.
bool followLinks(const std::string &path, std::string &out, int &err)
{
    out = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(out.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return true;
        char buf[PATH_MAX];
        const ssize_t n = ::readlink(out.c_str(), buf, sizeof buf - 1);
        if (n < 0) {
            err = errno;
            return false;
        }
        buf[n] = '\0';
        out = buf[0] == '/' ? std::string(buf) : folderOf(out) + buf;
    }
    err = ELOOP;
    return false;
}


// Temporaries being written, for the signal handler: a fixed table, since
// the handler may neither allocate nor lock. A slot is claimed (state 1),
// filled, then published (2); the handler unlinks only published ones.
constexpr int kPendingSlots = 64;
constexpr size_t kPendingPath = 4096;
struct PendingTemp {
    std::atomic<int> state{0};
    char path[kPendingPath];
};
PendingTemp g_pending[kPendingSlots];
const int kCleanupSignals[3] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction g_previous[3];

void removePendingTemps(int sig)
{
    const int savedErrno = errno;
    for (PendingTemp &p : g_pending)
        if (p.state.load(std::memory_order_acquire) == 2)
            ::unlink(p.path);
    for (int i = 0; i < 3; ++i) {
        const struct sigaction &old = g_previous[i];
        if (kCleanupSignals[i] != sig || old.sa_handler == SIG_DFL || old.sa_handler == SIG_IGN)
            continue;
        // A handler of the program's own decides what happens next.
        if (old.sa_flags & SA_SIGINFO)
            old.sa_sigaction(sig, nullptr, nullptr);
        else
            old.sa_handler(sig);
        errno = savedErrno;
        return;
    }
    // Otherwise the signal's own effect: the program ends as it would have.
    ::signal(sig, SIG_DFL);
    ::raise(sig);
    errno = savedErrno;
}

// Installed once, for each of the signals that the program does not ignore.
void installSignalCleanup()
{
    static std::atomic<bool> installed{false};
    if (installed.exchange(true))
        return;
    for (int i = 0; i < 3; ++i) {
        struct sigaction old {};
        if (::sigaction(kCleanupSignals[i], nullptr, &old) != 0 || old.sa_handler == SIG_IGN)
            continue;
        g_previous[i] = old;
        struct sigaction sa {};
        sa.sa_handler = removePendingTemps;
        sigemptyset(&sa.sa_mask);
        for (int s : kCleanupSignals)
            sigaddset(&sa.sa_mask, s);
        sa.sa_flags = SA_RESTART;
        ::sigaction(kCleanupSignals[i], &sa, nullptr);
    }
}

int registerPendingTemp(const std::string &path)
{
    if (path.size() >= kPendingPath)
        return -1;
    installSignalCleanup();
    for (int i = 0; i < kPendingSlots; ++i) {
        int expected = 0;
        if (!g_pending[i].state.compare_exchange_strong(expected, 1, std::memory_order_acq_rel))
            continue;
        std::memcpy(g_pending[i].path, path.c_str(), path.size() + 1);
        g_pending[i].state.store(2, std::memory_order_release);
        return i;
    }
    return -1; // more temporaries at once than slots: the rest go unguarded
}

void unregisterPendingTemp(int &slot)
{
    if (slot >= 0)
        g_pending[slot].state.store(0, std::memory_order_release);
    slot = -1;
}
} // namespace

std::string temporaryNameTag()
{
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char r[8];
    if (!systemRandomBytes(sizeof r, r))
        return std::string();
    std::string tag = ".qb-";
    for (unsigned char b : r)
        tag += kLetters[b % (sizeof kLetters - 1)];
    return tag;
}

FileReplacer::~FileReplacer() { discard(); }

bool FileReplacer::fail(const std::string &what, int err)
{
    m_errno = err;
    m_error = what + (err ? std::string(": ") + std::strerror(err) : std::string());
    return false;
}

bool FileReplacer::open(const std::string &path)
{
    discard();
    m_error.clear();
    m_pos = m_unsynced = 0;
    m_noKernelCopy = false;
    m_syncErrno = 0;
    if (path.empty())
        return fail("no file name", 0);
    int err = 0;
    if (!followLinks(path, m_target, err))
        return fail("cannot follow " + path, err);

    struct stat st;
    const bool exists = ::stat(m_target.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode))
        return fail("cannot write " + m_target, EISDIR);
    if (exists && !S_ISREG(st.st_mode)) {
        // A FIFO or device keeps being what it is: no temporary, no rename.
        m_fd = ::open(m_target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (m_fd < 0)
            return fail("cannot write " + m_target, errno);
        m_direct = true;
        return true;
    }

    // A name of our own beside the file, taken only if nobody has it yet.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string tag = temporaryNameTag();
        if (tag.empty())
            return fail("no random source for a temporary name", 0);
        const std::string name = m_target + tag + ".tmp";
        const mode_t mode = exists ? (st.st_mode & 07777) : 0666;
        m_fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (m_fd >= 0) {
            m_temp = name;
            m_slot = registerPendingTemp(name);
            // An existing file keeps its permissions (open applied the umask).
            if (exists)
                (void)::fchmod(m_fd, st.st_mode & 07777);
            return true;
        }
        if (errno != EEXIST)
            return fail("cannot create a temporary file beside " + m_target, errno);
    }
    return fail("cannot find a free temporary name beside " + m_target, EEXIST);
}

bool FileReplacer::write(const void *data, size_t size)
{
    if (m_fd < 0)
        return fail("not open", 0);
    const char *p = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t n = ::write(m_fd, p, std::min(size, kWriteStep));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail("cannot write " + m_target, errno);
        }
        p += n;
        size -= static_cast<size_t>(n);
        m_pos += static_cast<unsigned long long>(n);
        m_unsynced += static_cast<unsigned long long>(n);
        if (m_unsynced >= kWriteBackStep && !m_direct)
            writeBack();
    }
    return true;
}

long long FileReplacer::appendFrom(int source, unsigned long long max)
{
    if (m_fd < 0) {
        fail("not open", 0);
        return -1;
    }
    if (max == 0)
        return 0;
    ssize_t n = -1;
#ifdef __linux__
    // In the kernel, without a trip through our memory; a file system or a
    // pair of files that cannot (another file system on an older kernel, a
    // device) says so at once, and the buffer below takes over.
    if (!m_direct && !m_noKernelCopy) {
        do
            n = ::copy_file_range(source, nullptr, m_fd, nullptr, static_cast<size_t>(std::min(max, 1ull << 30)), 0);
        while (n < 0 && errno == EINTR);
        if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
                      errno == EBADF || errno == EPERM || errno == ETXTBSY))
            m_noKernelCopy = true;
        else if (n < 0) {
            fail("cannot copy into " + m_target, errno);
            return -1;
        }
    }
#endif
    if (n < 0) {
        char buffer[1 << 16];
        do
            n = ::read(source, buffer, static_cast<size_t>(std::min<unsigned long long>(max, sizeof buffer)));
        while (n < 0 && errno == EINTR);
        if (n < 0) {
            fail("cannot read the copy's source", errno);
            return -1;
        }
        if (n > 0 && !write(buffer, static_cast<size_t>(n)))
            return -1;
        return n;
    }
    m_pos += static_cast<unsigned long long>(n);
    m_unsynced += static_cast<unsigned long long>(n);
    if (m_unsynced >= kWriteBackStep)
        writeBack();
    return n;
}

void FileReplacer::handOver()
{
    if (m_fd >= 0 && !m_direct && m_unsynced > 0)
        writeBack();
}

bool FileReplacer::sync()
{
    if (m_fd < 0 || m_direct)
        return m_fd >= 0;
    if (::fsync(m_fd) != 0 && errno != EINVAL) {
        m_syncErrno = errno;
        return false;
    }
    return true;
}

void FileReplacer::writeBack()
{
    const unsigned long long fresh = std::min(m_unsynced, m_pos);
    m_unsynced = 0;
#ifdef __linux__
    // Only a hint: commit's fsync still decides whether the content is safe,
    // and reports what went wrong. Not waited for: the disk's queue holds a
    // writer that is faster than the disk back (waiting for each step as well
    // made a fast download a third slower).
    (void)::sync_file_range(m_fd, static_cast<off_t>(m_pos - fresh), static_cast<off_t>(fresh),
                            SYNC_FILE_RANGE_WRITE);
#endif
}

bool FileReplacer::seek(unsigned long long offset)
{
    if (m_fd < 0)
        return false;
    if (::lseek(m_fd, static_cast<off_t>(offset), SEEK_SET) < 0)
        return fail("cannot seek in " + m_target, errno);
    m_pos = offset;
    return true;
}

bool FileReplacer::truncate(unsigned long long size)
{
    if (m_fd < 0)
        return false;
    if (::ftruncate(m_fd, static_cast<off_t>(size)) != 0)
        return fail("cannot truncate " + m_target, errno);
    return seek(size);
}

bool FileReplacer::commit()
{
    if (m_fd < 0)
        return fail("not open", 0);
    if (m_direct) {
        const int rc = ::close(m_fd);
        m_fd = -1;
        m_direct = false;
        return rc == 0 || fail("cannot write " + m_target, errno);
    }
    if (m_syncErrno) {
        const int e = m_syncErrno;
        discard();
        return fail("cannot write " + m_target, e);
    }
    // The content is on the disk before the name points at it.
    if (::fsync(m_fd) != 0 && errno != EINVAL) {
        const int e = errno;
        discard();
        return fail("cannot write " + m_target, e);
    }
    if (::close(m_fd) != 0) {
        const int e = errno;
        m_fd = -1;
        discard();
        return fail("cannot write " + m_target, e);
    }
    m_fd = -1;
    if (::rename(m_temp.c_str(), m_target.c_str()) != 0) {
        const int e = errno;
        discard();
        return fail("cannot put the new " + m_target + " in place", e);
    }
    unregisterPendingTemp(m_slot);
    m_temp.clear();
    return true;
}

void FileReplacer::discard()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_direct = false;
    unregisterPendingTemp(m_slot);
    if (!m_temp.empty())
        ::unlink(m_temp.c_str()); // ours: created exclusively above
    m_temp.clear();
}

bool replaceFileContent(const std::string &path, const void *data, size_t size, std::string *error)
{
    FileReplacer f;
    const bool ok = f.open(path) && f.write(data, size) && f.commit();
    if (!ok && error)
        *error = f.error();
    return ok;
}
