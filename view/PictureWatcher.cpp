#include "view/PictureWatcher.h"

#include <QFileInfo>
#include <QThread>

namespace {
// Never equal to a stamp read from a file: the next run reports the path.
const QByteArray kRetry("retry");
} // namespace

CPictureWatcher::CPictureWatcher(QObject *parent) : QObject(parent) {}

CPictureWatcher::~CPictureWatcher()
{
    if (m_pWorker) {
        m_pWorker->wait();
        delete m_pWorker;
    }
}

QByteArray CPictureWatcher::ReadStamp(const QString &path)
{
    if (path.isEmpty())
        return {};
    const QFileInfo fi(path);
    if (!fi.exists() || !fi.isFile())
        return {};
    // Milliseconds alone can miss a rewrite within the same millisecond; the
    // size catches most of those (a rotated picture rarely keeps its size).
    return QByteArray::number(fi.lastModified().toMSecsSinceEpoch()) + '/' + QByteArray::number(fi.size());
}

bool CPictureWatcher::StartRun(const QStringList &paths)
{
    if (m_bRunning)
        return false;
    if (m_pWorker) {
        m_pWorker->wait();
        delete m_pWorker;
        m_pWorker = nullptr;
    }
    m_bRunning = true;
    m_pWorker = QThread::create([this, paths] {
        QList<QByteArray> stamps;
        stamps.reserve(paths.size());
        for (const QString &p : paths)
            stamps.append(ReadStamp(p));
        // The answer goes to the user-interface thread; dropped when the watcher is gone.
        QMetaObject::invokeMethod(this, [this, paths, stamps] { OnStamps(paths, stamps); }, Qt::QueuedConnection);
    });
    m_pWorker->start(QThread::LowPriority);
    return true;
}

void CPictureWatcher::OnStamps(const QStringList &paths, const QList<QByteArray> &stamps)
{
    QStringList changed;
    for (qsizetype i = 0; i < paths.size() && i < stamps.size(); ++i) {
        const QString &p = paths[i];
        const QByteArray &now = stamps[i];
        if (now.isEmpty())
            continue; // missing files are skipped; their stamp stays for when they return
        auto it = m_stamps.find(p);
        if (it == m_stamps.end()) {
            m_stamps.insert(p, now);
            continue;
        }
        if (*it != now) {
            *it = now;
            if (!changed.contains(p))
                changed.append(p);
        }
    }
    m_bRunning = false;
    if (!changed.isEmpty())
        emit filesChanged(changed);
    emit runFinished();
}

void CPictureWatcher::Remember(const QString &path)
{
    const QByteArray s = ReadStamp(path);
    if (!s.isEmpty())
        m_stamps.insert(path, s);
}

void CPictureWatcher::Forget(const QString &path) { m_stamps.insert(path, kRetry); }
