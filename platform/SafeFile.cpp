#include "platform/SafeFile.h"

#include "netlib/base/FileReplacer.h"

#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace qb {

bool writeFileAtomically(const QString &path, const QByteArray &content, QString *error)
{
    std::string why;
    if (replaceFileContent(QFile::encodeName(path).toStdString(), content.constData(), size_t(content.size()), &why))
        return true;
    if (error)
        *error = QString::fromLocal8Bit(why.c_str());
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

AtomicFileGroup::AtomicFileGroup() = default;
AtomicFileGroup::~AtomicFileGroup() = default;

bool AtomicFileGroup::add(const QString &path, const QByteArray &content, QString *error)
{
    if (m_failed >= 0)
        return false;
    auto p = std::make_unique<Pending>();
    p->position = m_added++;
    if (!p->file.open(QFile::encodeName(path).toStdString()) ||
        !p->file.write(content.constData(), size_t(content.size()))) {
        m_failed = p->position;
        if (error)
            *error = QString::fromLocal8Bit(p->file.error().c_str());
        return false;
    }
    // The disk writes this file while the caller prepares the next: the
    // commit then waits for little more than the last one.
    p->file.handOver();
    m_pending.push_back(std::move(p));
    return m_pending.size() < kGroupStep || commit(error);
}

bool AtomicFileGroup::commit(QString *error)
{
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
            if (error)
                *error = QString::fromLocal8Bit(f->file.error().c_str());
            return false;
        }
    }
    return true;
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
