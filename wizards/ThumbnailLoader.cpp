#include "wizards/ThumbnailLoader.h"
#include "platform/PictureVerdicts.h"
#include "platform/WorkerThreads.h"
#include "wizards/PictureDecodes.h"

#include "platform/ImageLoader.h"

#include <QMetaObject>
#include <QPainter>

struct CWizardThumbnailLoader::Job {
    QString folder;
    QStringList names;
    int generation = 0;
    std::shared_ptr<CWizardPictureDecodes> decodes;
    std::atomic<bool> stop{false};
    std::atomic<int> next{0};
    // Rows handed to the user-interface thread, counted there: the load is
    // finished when the last one has arrived, not when the last worker is done
    // (another worker's row may still be on its way).
    int delivered = 0;
};

CWizardThumbnailLoader::CWizardThumbnailLoader(QObject *parent) : QObject(parent) {}

CWizardThumbnailLoader::~CWizardThumbnailLoader() { Stop(); }

QRect CWizardThumbnailLoader::FitRect(int width, int height)
{
    if (width <= 0 || height <= 0)
        return QRect();
    const float ratio = float(height) / float(width);
    int left, top, right, bottom;
    if (ratio > 0.75f) {
        const int w = int(75.0f / ratio);
        left = (100 - w) / 2;
        top = 0;
        right = left + w;
        bottom = 75;
    } else {
        left = 0;
        right = 100;
        int h = int(100.0f * ratio);
        if (h > 75) {
            h = 75;
            const int w = int(75.0f / ratio);
            left = (100 - w) / 2;
            right = left + w;
        }
        top = (75 - h) / 2;
        bottom = top + h;
    }
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

QImage CWizardThumbnailLoader::MakeThumbnail(const QString &path, qb::PictureStatus *status)
{
    qb::PictureStatus own;
    qb::PictureStatus &st = status ? *status : own;
    st = qb::PictureStatus();
    const SourceIdentity file = qb::pictureFileIdentity(path);
    const QSize size = qb::imageFileSize(path, &st);
    const QRect r = FitRect(size.width(), size.height());
    if (r.isEmpty())
        return QImage();
    // Decoded at a reduced scale: a 24-megapixel photo never decodes every pixel.
    const QImage picture = qb::loadImageFileScaledStatus(path, r.size(), &st);
    if (picture.isNull())
        return QImage();
    if (st.ok())
        qb::rememberSoundPictureIfUnchanged(path, file);
    QImage thumb(kWidth, kHeight, QImage::Format_RGB32);
    thumb.fill(Qt::white);
    QPainter p(&thumb);
    p.drawImage(r.topLeft(), picture);
    return thumb;
}

void CWizardThumbnailLoader::Start(const QString &folder, const QStringList &names, int threads)
{
    Stop();
    auto job = std::make_shared<Job>();
    job->folder = folder;
    job->names = names;
    job->generation = ++m_generation;
    job->decodes = m_decodes;
    m_job = job;
    if (names.isEmpty()) {
        emit Finished(job->generation);
        return;
    }
    if (threads <= 0)
        threads = qb::usableCores();
    threads = std::min<int>(threads, int(names.size()));
    m_running = true;
    CWizardThumbnailLoader *self = this;
    for (int t = 0; t < threads; ++t) {
        m_threads.emplace_back([job, self] {
            qb::runBelowUserInterface();
            // Rows are taken in list order, so the first rows are ready first.
            for (;;) {
                if (job->stop.load())
                    return;
                // No new row while the list's checks are pending: the user waits for them.
                if (job->decodes && !job->decodes->ThumbnailTurn(job->stop))
                    return;
                const int row = job->next.fetch_add(1);
                if (row >= job->names.size())
                    return;
                // Const access only: a non-const index would detach the list shared by every worker.
                qb::PictureStatus status;
                const QImage thumb =
                    MakeThumbnail(job->folder + QLatin1Char('/') + std::as_const(job->names).at(row), &status);
                if (job->stop.load())
                    return;
                // The user-interface thread owns the loader: results travel as queued calls.
                QMetaObject::invokeMethod(self, [self, job, row, thumb, status] {
                    if (job->stop.load())
                        return;
                    self->Deliver(job->generation, row, thumb, status);
                    if (++job->delivered == job->names.size()) {
                        self->m_running = false;
                        emit self->Finished(job->generation);
                    }
                }, Qt::QueuedConnection);
            }
        });
    }
}


void CWizardThumbnailLoader::Deliver(int generation, int row, const QImage &image, const qb::PictureStatus &status)
{
    emit ThumbnailReady(generation, row, image, status);
}

bool CWizardThumbnailLoader::Stop()
{
    if (m_job) {
        m_job->stop = true;
        if (m_job->decodes)
            m_job->decodes->Wake();
    }
    // Workers never wait for the user-interface thread, so joining cannot deadlock.
    for (std::thread &t : m_threads)
        t.join();
    m_threads.clear();
    m_running = false;
    return true;
}
