// The thumbnail loader of the wizards' picture pages: turns the pictures of a
// folder into 100 x 75 thumbnails on worker threads, in list order, and hands
// each one to the user-interface thread through a queued signal. The workers
// read only their own copy of the folder and file names; a stop waits for them.
#pragma once
#include "platform/ImageLoader.h"

#include <QImage>
#include <QObject>
#include <QRect>
#include <QStringList>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

class CWizardPictureDecodes;

class CWizardThumbnailLoader : public QObject {
    Q_OBJECT
public:
    static constexpr int kWidth = 100;
    static constexpr int kHeight = 75;

    explicit CWizardThumbnailLoader(QObject *parent = nullptr);
    ~CWizardThumbnailLoader() override;

    // Where a picture of w x h sits in the 100 x 75 box (float divisions cut to integers).
    static QRect FitRect(int width, int height);
    // The thumbnail of one file: white box with the picture fitted into it; a
    // null image when the file cannot be read, why in *status when given.
    // A sound picture's verdict is remembered by the file's identity
    // (PictureVerdicts.h): its check need not decode it again.
    static QImage MakeThumbnail(const QString &path, qb::PictureStatus *status = nullptr);

    // The turns the thumbnails take with the list's checks (PictureDecodes.h):
    // the loads that start after this wait while checks are pending.
    void ShareDecodes(std::shared_ptr<CWizardPictureDecodes> decodes) { m_decodes = std::move(decodes); }

    // Stops a running load and starts one over `names` below `folder`.
    // `threads` 0: one per core.
    void Start(const QString &folder, const QStringList &names, int threads = 0);
    // Returns when no worker of this loader runs any more. True always.
    bool Stop();
    bool IsRunning() const { return m_running.load(); }
    int Generation() const { return m_generation; }

signals:
    // Row `row` of the load `generation` is ready; `thumbnail` is null when
    // the file could not be read, and `status` says why.
    void ThumbnailReady(int generation, int row, const QImage &thumbnail, const qb::PictureStatus &status);
    // Every file of the load `generation` is done.
    void Finished(int generation);

private:
    struct Job;
    void Deliver(int generation, int row, const QImage &image, const qb::PictureStatus &status);

    std::shared_ptr<Job> m_job;
    std::shared_ptr<CWizardPictureDecodes> m_decodes;
    std::vector<std::thread> m_threads;
    std::atomic<bool> m_running{false};
    int m_generation = 0;
};
