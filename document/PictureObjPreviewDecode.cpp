// One decode of a photo at its preview size for the page and the picture
// pane. Opening a project decodes every placed photo's preview on worker
// threads while the picture pane decodes the same files for its cards: each
// photo was read twice. The first to ask decodes, the other takes that
// picture; an entry goes once both have taken it, and the store is bounded for
// pictures only one of them ever asks for.
#include "document/PictureObj.h"

#include "platform/ImageLoader.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <condition_variable>
#include <deque>
#include <mutex>

namespace {

// About seventy previews of 3:2 photos.
constexpr qint64 kStoreBytes = qint64(48) << 20;

struct PreviewStore {
    struct Entry {
        QImage image;
        int takenBy = 0; // PreviewUser bits
    };
    std::mutex mutex;
    std::condition_variable decoded;
    QHash<QString, Entry> kept;
    std::deque<QString> order; // oldest first
    QSet<QString> inFlight;
    qint64 bytes = 0;

    // Under the lock.
    void drop(const QString &key)
    {
        const auto it = kept.find(key);
        if (it == kept.end())
            return;
        bytes -= it->image.sizeInBytes();
        kept.erase(it);
    }
    void keep(const QString &key, const QImage &image, int takenBy)
    {
        kept.insert(key, {image, takenBy});
        order.push_back(key);
        bytes += image.sizeInBytes();
        while (bytes > kStoreBytes && !order.empty()) {
            drop(order.front());
            order.pop_front();
        }
        // Keys of entries already gone are dropped from the order as well.
        while (order.size() > size_t(kept.size()) * 2 + 16 && !kept.contains(order.front()))
            order.pop_front();
    }
};

PreviewStore &store()
{
    static PreviewStore s;
    return s;
}

} // namespace

QString CPictureObj::SameFileName(const QString &path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

bool CPictureObj::FileSet::Contains(const QString &path) const
{
    if (m_names.contains(path, Qt::CaseSensitive))
        return true;
    std::call_once(m_resolved, [this] {
        for (const QString &name : m_names)
            m_files.insert(SameFileName(name));
    });
    return m_files.contains(SameFileName(path));
}

QImage CPictureObj::DecodePreviewPicture(const QString &path, QSize previewSize, PreviewUser user,
                                         qb::PictureStatus *status)
{
    // A file changed on disk is another picture. The two users may name one
    // file differently (the project as stored, the pane as its folder and the
    // name: a doubled slash, a link on the way): the key is the file's own
    // name, with links resolved.
    const QFileInfo info(path);
    const QString key = QStringLiteral("%1x%2 %3 %4 ")
                            .arg(previewSize.width())
                            .arg(previewSize.height())
                            .arg(info.lastModified().toMSecsSinceEpoch())
                            .arg(info.size()) +
                        SameFileName(path);
    const int me = int(user);
    PreviewStore &s = store();
    std::unique_lock<std::mutex> lock(s.mutex);
    for (;;) {
        const auto it = s.kept.find(key);
        if (it != s.kept.end() && !(it->takenBy & me)) {
            const QImage image = it->image;
            it->takenBy |= me;
            if (it->takenBy == (int(PreviewUser::Page) | int(PreviewUser::Card)))
                s.drop(key);
            return image;
        }
        if (!s.inFlight.contains(key))
            break;
        s.decoded.wait(lock);
    }
    s.inFlight.insert(key);
    lock.unlock();
    const QImage image = qb::loadImageFileScaledStatus(path, previewSize, status);
    lock.lock();
    s.inFlight.remove(key);
    // A failed decode is not kept: the other asks the file itself and hears why.
    if (!image.isNull()) {
        s.drop(key);
        s.keep(key, image, me);
    }
    s.decoded.notify_all();
    return image;
}
