#include "panels/ThumbnailLoader.h"
#include "platform/WorkerThreads.h"

#include "document/PictureObj.h"
#include "panels/PictureCard.h"
#include "platform/ImageLoader.h"

#include <QSet>
#include <QThread>

#include <atomic>
#include <mutex>

struct CThumbnailLoader::Fill {
    quint64 generation = 0;
    QString folder;
    QStringList names;
    // The placed pictures. The project keeps a picture's path as it was
    // given (a folder typed with a slash at its end, a link on the way,
    // written by another program); the pane names it by its folder and name.
    // A placed picture not seen as one had its card decoded on its own,
    // beside the project's preview.
    std::unique_ptr<CPictureObj::FileSet> used;
    std::atomic<int> next{0};
    std::atomic<int> runners{0};
    std::atomic<bool> stop{false};
};

CThumbnailLoader::CThumbnailLoader(QObject *parent) : QObject(parent), m_decoder(&qb::loadImageFileScaled)
{
    m_pool.setThreadPriority(QThread::LowPriority);
    m_pool.setMaxThreadCount(qb::usableCores());
}

CThumbnailLoader::~CThumbnailLoader() { Stop(); }

void CThumbnailLoader::SetDecoder(Decoder decoder)
{
    m_decoder = std::move(decoder);
    m_bOwnDecoder = false;
}

void CThumbnailLoader::SetThreadCount(int threads)
{
    m_pool.setMaxThreadCount(threads > 0 ? threads : qb::usableCores());
}

quint64 CThumbnailLoader::Start(const QString &folder, const QStringList &names, const QStringList &usedPictures)
{
    Stop();
    auto fill = std::make_shared<Fill>();
    fill->generation = ++m_generation;
    fill->folder = folder;
    fill->names = names;
    fill->used = std::make_unique<CPictureObj::FileSet>(usedPictures);
    m_fill = fill;
    if (names.isEmpty()) {
        emit fillFinished(fill->generation);
        return fill->generation;
    }
    Launch(fill, std::min<int>(m_pool.maxThreadCount(), int(names.size())));
    return fill->generation;
}

void CThumbnailLoader::Launch(const std::shared_ptr<Fill> &fill, int runners)
{
    fill->runners = runners;
    for (int i = 0; i < runners; ++i)
        m_pool.start([this, fill] {
            qb::runBelowUserInterface(); // Qt's low priority changes nothing under Linux's normal policy
            Work(fill);
        });
}

void CThumbnailLoader::Work(const std::shared_ptr<Fill> &fill)
{
    const int n = int(fill->names.size());
    for (;;) {
        if (fill->stop.load())
            break;
        const int i = fill->next.fetch_add(1);
        if (i >= n)
            break;
        // Read through a const reference: a non-const operator[] would detach the
        // shared list, a write that races with the other workers.
        const Fill &f = *fill;
        DecodeOne(f, i, IsPlaced(*fill, f.folder + QLatin1Char('/') + f.names[i]));
    }
    if (fill->runners.fetch_sub(1) == 1 && !fill->stop.load()) {
        // After the last card, which reaches a queued receiver in two steps
        // (to the interface thread, drawn, then queued on): so does this.
        const quint64 generation = fill->generation;
        QMetaObject::invokeMethod(
            this,
            [this, generation] {
                QMetaObject::invokeMethod(this, [this, generation] { emit fillFinished(generation); },
                                          Qt::QueuedConnection);
            },
            Qt::QueuedConnection);
    }
}

bool CThumbnailLoader::IsPlaced(Fill &fill, const QString &path) { return fill.used->Contains(path); }

void CThumbnailLoader::DecodeOne(const Fill &fill, int index, bool placed)
{
    const QString &name = fill.names[index];
    const QString path = fill.folder + QLatin1Char('/') + name;
    // The caption shows the file's own size, read from its header, not the reduced decode's.
    const QSize pixels = qb::imageFileSize(path);
    const QRect box = qb::pictureCardFitRect(pixels.width(), pixels.height());
    QImage picture;
    if (!box.isEmpty() && placed && m_bOwnDecoder) {
        // The project decodes a placed picture at its preview size as well:
        // one decode serves both, the card scaled down from it.
        const QImage preview = CPictureObj::DecodePreviewPicture(
            path, CPictureObj::PreviewSize(pixels.width(), pixels.height()), CPictureObj::PreviewUser::Card);
        if (!preview.isNull())
            picture = preview.scaled(box.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    } else if (!box.isEmpty()) {
        picture = m_decoder(path, box.size());
    }
    const QSize shown = picture.isNull() && !box.isEmpty() ? QSize(0, 0) : pixels.isValid() ? pixels : QSize(0, 0);
    if (fill.stop.load())
        return;
    // The card with its caption is drawn on the interface thread. Text takes
    // the one lock of the font database; a worker below the interface thread
    // that holds it while the other workers have the processor kept a page
    // turned meanwhile waiting for it for half a second.
    const quint64 generation = fill.generation;
    QMetaObject::invokeMethod(
        this,
        [this, generation, index, name, shown, picture, placed] {
            if (!m_fill || m_fill->generation != generation || m_fill->stop.load())
                return;
            emit cardReady(generation, index, qb::drawPictureCard(name, shown, picture, placed), shown, picture, placed);
        },
        Qt::QueuedConnection);
}

void CThumbnailLoader::Reload(int index, bool placed)
{
    std::shared_ptr<Fill> fill = m_fill;
    if (!fill || index < 0 || index >= fill->names.size())
        return;
    m_pool.start([this, fill, index, placed] {
        qb::runBelowUserInterface();
        if (!fill->stop.load())
            DecodeOne(*fill, index, placed);
    });
}

void CThumbnailLoader::Stop()
{
    if (m_fill)
        m_fill->stop = true;
    m_pool.waitForDone();
}

bool CThumbnailLoader::IsRunning() const { return m_fill && !m_fill->stop.load() && m_pool.activeThreadCount() > 0; }
