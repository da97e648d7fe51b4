#include "platform/SafeFile.h"

#include "netlib/base/FileReplacer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>

#include <sys/file.h>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace qb {

bool writeFileAtomically(const QString &path, const QByteArray &content, QString *error, int *errorNumber)
{
    FileReplacer f;
    if (f.open(QFile::encodeName(path).toStdString()) && f.write(content.constData(), size_t(content.size())) &&
        f.commit())
        return true;
    if (error)
        *error = QString::fromLocal8Bit(f.error().c_str());
    if (errorNumber)
        *errorNumber = f.errorNumber();
    return false;
}

namespace {
// Files waiting for the disk at a time: each holds a descriptor open.
constexpr size_t kGroupStep = 48;
// Threads that wait for the disk side by side; the disk orders the writes.
constexpr size_t kGroupWaiters = 8;
} // namespace

struct AtomicFileGroup::Pending {
    FileReplacer file;
    int position = 0;
    bool ok = false;
};

// The thread that waits for each file added, one after another, while the
// group's user goes on.
struct AtomicFileGroup::Syncer {
    std::mutex lock;
    std::condition_variable came, idle;
    std::deque<Pending *> queue;
    bool busy = false, ending = false;
    std::thread thread;

    Syncer()
        : thread([this] {
              std::unique_lock<std::mutex> hold(lock);
              for (;;) {
                  came.wait(hold, [&] { return ending || !queue.empty(); });
                  if (queue.empty())
                      return;
                  Pending *p = queue.front();
                  queue.pop_front();
                  busy = true;
                  hold.unlock();
                  p->file.sync(); // a failure is kept for the commit
                  hold.lock();
                  busy = false;
                  idle.notify_all();
              }
          })
    {
    }
};

AtomicFileGroup::AtomicFileGroup() = default;
AtomicFileGroup::~AtomicFileGroup()
{
    // The files go only after the thread that waits for them.
    if (m_syncer) {
        {
            std::lock_guard<std::mutex> hold(m_syncer->lock);
            m_syncer->queue.clear();
            m_syncer->ending = true;
        }
        m_syncer->came.notify_all();
        m_syncer->thread.join();
    }
}

void AtomicFileGroup::stopSyncing()
{
    if (!m_syncer)
        return;
    std::unique_lock<std::mutex> hold(m_syncer->lock);
    // Those not begun are waited for side by side by commit.
    m_syncer->queue.clear();
    m_syncer->idle.wait(hold, [&] { return !m_syncer->busy; });
}

bool AtomicFileGroup::add(const QString &path, const QByteArray &content, QString *error)
{
    if (m_failed >= 0)
        return false;
    auto p = std::make_unique<Pending>();
    p->position = m_added++;
    if (!p->file.open(QFile::encodeName(path).toStdString()) ||
        !p->file.write(content.constData(), size_t(content.size()))) {
        m_failed = p->position;
        m_errno = p->file.errorNumber();
        if (error)
            *error = QString::fromLocal8Bit(p->file.error().c_str());
        return false;
    }
    // The disk writes this file while the caller prepares the next: the
    // commit then waits for little more than the last one.
    p->file.handOver();
    if (!m_syncer)
        m_syncer = std::make_unique<Syncer>();
    {
        std::lock_guard<std::mutex> hold(m_syncer->lock);
        m_syncer->queue.push_back(p.get());
    }
    m_syncer->came.notify_one();
    m_pending.push_back(std::move(p));
    return m_pending.size() < kGroupStep || commit(error);
}

bool AtomicFileGroup::commit(QString *error)
{
    // No file is touched by the syncer past this point.
    stopSyncing();
    std::vector<std::unique_ptr<Pending>> files = std::move(m_pending);
    m_pending.clear();
    if (m_failed >= 0 || files.empty())
        return m_failed < 0;
    std::atomic<size_t> next{0};
    auto wait = [&] {
        for (size_t i; (i = next++) < files.size();)
            files[i]->ok = files[i]->file.commit();
    };
    std::vector<std::thread> waiters;
    for (size_t k = 1; k < std::min(kGroupWaiters, files.size()); ++k)
        waiters.emplace_back(wait);
    wait();
    for (std::thread &t : waiters)
        t.join();
    for (const auto &f : files) {
        if (!f->ok) {
            m_failed = f->position;
            m_errno = f->file.errorNumber();
            if (error)
                *error = QString::fromLocal8Bit(f->file.error().c_str());
            return false;
        }
    }
    return true;
}

namespace {

QString reason(const QString &what, int err)
{
    return err ? what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(err)) : what;
}

// Removes the entry `name` of the folder `dir`, with all below it when it is
// a folder. A symbolic link is removed as a link, never followed.
void removeTree(int dir, const char *name)
{
    if (::unlinkat(dir, name, 0) == 0 || errno == ENOENT)
        return;
    const int fd = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Ours to remove, whatever mode it was given (an item the user made read-only).
    if (fd >= 0)
        (void)::fchmod(fd, 0700);
    if (fd < 0)
        return;
    DIR *d = ::fdopendir(fd);
    if (!d) {
        ::close(fd);
        return;
    }
    std::vector<std::string> names;
    while (const dirent *e = ::readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
    for (const std::string &n : names)
        removeTree(fd, n.c_str());
    ::closedir(d);
    ::unlinkat(dir, name, AT_REMOVEDIR);
}

// Hands every file and folder from the folder `name` of `dir` down to the
// disk: its content is there before a name points at it. 0, else the errno
// of the first that failed.
int syncTree(int dir, const char *name)
{
    const int fd = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno;
    DIR *d = ::fdopendir(fd);
    if (!d) {
        const int e = errno;
        ::close(fd);
        return e;
    }
    int err = 0;
    std::vector<std::string> files;
    while (const dirent *e = ::readdir(d)) {
        if (err || std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        struct stat st;
        if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            err = errno;
        else if (S_ISDIR(st.st_mode))
            err = syncTree(fd, e->d_name);
        else if (S_ISREG(st.st_mode))
            files.emplace_back(e->d_name);
    }
    // The files side by side: each sync waits for the disk (a cache flush
    // even for a file already there), and one after another an order's
    // pictures waited a tenth of a second on a busy disk.
    std::vector<int> errs(files.size(), 0);
    std::atomic<size_t> next{0};
    auto sync = [&] {
        for (size_t i; (i = next++) < files.size();) {
            const int f = ::openat(fd, files[i].c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (f < 0)
                errs[i] = errno;
            else if (::fsync(f) != 0 && errno != EINVAL)
                errs[i] = errno;
            if (f >= 0)
                ::close(f);
        }
    };
    std::vector<std::thread> waiters;
    if (!err)
        for (size_t k = 1; k < std::min(kGroupWaiters, files.size()); ++k)
            waiters.emplace_back(sync);
    if (!err)
        sync();
    for (std::thread &t : waiters)
        t.join();
    for (int e : errs)
        if (!err && e)
            err = e;
    // The folder's own entries, once all below it are safe.
    if (!err && ::fsync(fd) != 0 && errno != EINVAL)
        err = errno;
    ::closedir(d);
    return err;
}

// Renames from to to within dir; to must not exist. Where the file system
// knows no such promise, a plain rename.
bool renameNew(int dir, const char *from, const char *to)
{
    if (::renameat2(dir, from, dir, to, RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return false;
    return ::renameat(dir, from, dir, to) == 0;
}

} // namespace

FolderReplacer::~FolderReplacer() { discard(); }

bool FolderReplacer::fail(QString *error, int err, const QString &why)
{
    discard();
    m_errno = err;
    if (error)
        *error = reason(why, err);
    return false;
}

bool FolderReplacer::open(const QString &target, QString *error)
{
    discard();
    auto failed = [&](int err, const QString &why) { return fail(error, err, why); };
    QString path = target;
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString parent = slash < 0 ? QStringLiteral(".") : slash == 0 ? QStringLiteral("/") : path.left(slash);
    const QString name = path.mid(slash + 1);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return failed(EINVAL, QStringLiteral("no folder name in ") + target);

    // The parent is the user's own folder (the orders folder may well be a
    // link to another disk): it is followed once and then held open, so a
    // link put in its place later changes nothing of what is swapped or
    // removed. The folder replaced is ours and is never followed.
    struct stat st;
    m_parent = ::open(QFile::encodeName(parent).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_parent < 0) {
        const int e = errno;
        return failed(e, QStringLiteral("cannot open ") + parent);
    }
    m_target = path;
    m_name = QFile::encodeName(name);

    mode_t mode = 0;
    bool exists = false;
    if (::fstatat(m_parent, m_name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(st.st_mode))
            return failed(ELOOP, QStringLiteral("cannot replace ") + path);
        if (!S_ISDIR(st.st_mode))
            return failed(ENOTDIR, QStringLiteral("cannot replace ") + path);
        mode = st.st_mode & 07777;
        exists = true;
    } else if (errno != ENOENT) {
        const int e = errno;
        return failed(e, QStringLiteral("cannot replace ") + path);
    }
    // Hidden, so that the lists of orders never show it as one.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string tag = temporaryNameTag();
        if (tag.empty())
            return failed(0, QStringLiteral("no random source for a temporary name"));
        const QByteArray fresh = '.' + m_name + QByteArray::fromStdString(tag);
        // Made for us alone while it is filled; in the place of a folder it
        // takes that folder's permissions when it takes its place (a
        // read-only item is filled all the same), else those of any new
        // folder (the umask applied).
        if (::mkdirat(m_parent, fresh.constData(), exists ? 0700 : 0777) != 0) {
            if (errno == EEXIST)
                continue;
            const int e = errno;
            return failed(e, QStringLiteral("cannot create a folder beside ") + path);
        }
        m_freshName = fresh;
        struct stat made;
        if (!exists && ::fstatat(m_parent, fresh.constData(), &made, AT_SYMLINK_NOFOLLOW) == 0)
            mode = made.st_mode & 07777;
        m_mode = exists || mode ? mode : 0755;
        if (!exists)
            (void)::fchmodat(m_parent, fresh.constData(), 0700 | m_mode, 0);
        // Held while it is ours: a cleaner of stale temporaries leaves a held one alone.
        m_lock = ::openat(m_parent, fresh.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (m_lock < 0 || ::flock(m_lock, LOCK_EX | LOCK_NB) != 0) {
            const int e = errno;
            return failed(e, QStringLiteral("cannot create a folder beside ") + path);
        }
        m_fresh = (parent == QLatin1String("/") ? QString() : parent) + QLatin1Char('/') + QFile::decodeName(fresh);
        return true;
    }
    return failed(EEXIST, QStringLiteral("cannot find a free folder name beside ") + path);
}

bool FolderReplacer::commit(QString *error)
{
    auto failed = [&](int err, const QString &why) { return fail(error, err, why); };
    if (m_parent < 0 || m_freshName.isEmpty())
        return failed(0, QStringLiteral("not open"));
    if (::fchmodat(m_parent, m_freshName.constData(), m_mode, 0) != 0) {
        const int e = errno;
        return failed(e, QStringLiteral("cannot write ") + m_target);
    }
    if (const int err = syncTree(m_parent, m_freshName.constData()))
        return failed(err, QStringLiteral("cannot write ") + m_target);

    QByteArray old; // where the old content lies once the new is in place
    struct stat st;
    if (::fstatat(m_parent, m_name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) {
            const int e = errno;
            return failed(e, QStringLiteral("cannot replace ") + m_target);
        }
        if (!renameNew(m_parent, m_freshName.constData(), m_name.constData())) {
            const int e = errno;
            return failed(e, QStringLiteral("cannot put the new ") + m_target + QStringLiteral(" in place"));
        }
    } else if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode)) {
        return failed(S_ISLNK(st.st_mode) ? ELOOP : ENOTDIR, QStringLiteral("cannot replace ") + m_target);
    } else if (::renameat2(m_parent, m_freshName.constData(), m_parent, m_name.constData(), RENAME_EXCHANGE) == 0) {
        old = m_freshName;
    } else if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
        const int e = errno;
        return failed(e, QStringLiteral("cannot put the new ") + m_target + QStringLiteral(" in place"));
    } else {
        // A file system that cannot swap two names (a network share): the
        // old folder steps aside under a name reserved for it, the new one
        // takes its name, and the old comes back if that fails. For a moment
        // neither is under the name.
        const std::string tag = temporaryNameTag();
        const QByteArray aside = '.' + m_name + QByteArray::fromStdString(tag) + ".old";
        if (tag.empty() || ::mkdirat(m_parent, aside.constData(), 0700) != 0) {
            const int e = errno;
            return failed(tag.empty() ? 0 : e, QStringLiteral("cannot replace ") + m_target);
        }
        if (::renameat(m_parent, m_name.constData(), m_parent, aside.constData()) != 0) {
            const int e = errno;
            ::unlinkat(m_parent, aside.constData(), AT_REMOVEDIR);
            return failed(e, QStringLiteral("cannot replace ") + m_target);
        }
        if (!renameNew(m_parent, m_freshName.constData(), m_name.constData())) {
            const int e = errno;
            ::renameat(m_parent, aside.constData(), m_parent, m_name.constData());
            return failed(e, QStringLiteral("cannot put the new ") + m_target + QStringLiteral(" in place"));
        }
        old = aside;
    }
    m_freshName.clear();
    // The swap itself reaches the disk; the new content is in place whatever
    // this says, so it cannot make the commit fail.
    (void)::fsync(m_parent);
    if (!old.isEmpty())
        removeTree(m_parent, old.constData());
    discard();
    return true;
}

void FolderReplacer::discard()
{
    if (m_parent >= 0 && !m_freshName.isEmpty())
        removeTree(m_parent, m_freshName.constData()); // ours: made exclusively in open
    if (m_lock >= 0)
        ::close(m_lock);
    m_lock = -1;
    if (m_parent >= 0)
        ::close(m_parent);
    m_parent = -1;
    m_freshName.clear();
    m_fresh.clear();
}

int removeStaleFolderTemporaries(const QString &folder)
{
    const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return 0;
    // Exactly the names FolderReplacer gives: "." + the folder's name +
    // ".qb-" + eight letters or digits, with ".old" for one stepped aside.
    static const QRegularExpression ours(QStringLiteral("^\\..+\\.qb-[a-z0-9]{8}(\\.old)?$"));
    std::vector<QByteArray> stale;
    if (DIR *d = ::fdopendir(::dup(dir))) {
        while (const dirent *e = ::readdir(d))
            if (ours.match(QFile::decodeName(e->d_name)).hasMatch())
                stale.emplace_back(e->d_name);
        ::closedir(d);
    }
    int removed = 0;
    for (const QByteArray &name : stale) {
        struct stat st;
        // A folder, never a link; and none a pack still holds, here or in another process.
        if (::fstatat(dir, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode))
            continue;
        const int fd = ::openat(dir, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (free) {
            removeTree(dir, name.constData());
            ++removed;
        }
        ::close(fd);
    }
    ::close(dir);
    return removed;
}

CopyOutcome copyFileWhole(const QString &source, const QString &destination,
                          const std::function<bool(qint64)> &progress, QString *error)
{
    auto failed = [&](const QString &why) {
        if (error)
            *error = why;
        return CopyOutcome::Failed;
    };
    const int in = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return failed(source + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{in};
    FileReplacer out;
    if (!out.open(QFile::encodeName(destination).toStdString()))
        return failed(QString::fromLocal8Bit(out.error().c_str()));
    // Large steps: the kernel copies them without our memory in between, and
    // the event loop runs only between them, not once per small block.
    constexpr unsigned long long kStep = 16ull << 20;
    constexpr qint64 kProgressEveryMs = 100;
    QElapsedTimer sinceProgress;
    sinceProgress.start();
    qint64 copied = 0;
    for (;;) {
        const long long n = out.appendFrom(in, kStep);
        if (n < 0)
            return failed(QString::fromLocal8Bit(out.error().c_str()));
        if (n == 0)
            break;
        copied += n;
        if (progress && sinceProgress.elapsed() >= kProgressEveryMs) {
            sinceProgress.restart();
            if (progress(copied))
                return CopyOutcome::Cancelled; // out's destructor takes its temporary away
        }
    }
    if (progress && progress(copied))
        return CopyOutcome::Cancelled;
    if (!out.commit())
        return failed(QString::fromLocal8Bit(out.error().c_str()));
    return CopyOutcome::Copied;
}

} // namespace qb
