// Decodes the pictures of a folder into picture-list cards on worker threads.
//
// The loader works on copies of the folder path, the file names and the list of
// placed pictures taken when a fill starts, so it never touches the project.
// Every card reaches the owner's thread by a queued signal that carries the
// fill's generation; a fill that was stopped or replaced delivers nothing
// more, and receivers drop anything of an older generation still queued.
// Pictures are decoded scaled (reduced-scale JPEG decoding) on all cores at
// low priority, in the order of the names; a placed picture shares the
// project's decode of its preview. The card's caption is drawn on the owner's
// thread, where the card arrives from.
// A fill's end (fillFinished) reaches a queued receiver after its last card.
#pragma once
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <functional>
#include <memory>

class CThumbnailLoader : public QObject {
    Q_OBJECT
public:
    // Decodes a picture file scaled to exactly `size`; null on failure.
    using Decoder = std::function<QImage(const QString &path, QSize size)>;

    explicit CThumbnailLoader(QObject *parent = nullptr);
    ~CThumbnailLoader() override;

    // Replaces the decoder (tests watch which thread decodes); set it while no fill runs.
    void SetDecoder(Decoder decoder);
    // Worker threads; 0 means one per core.
    void SetThreadCount(int threads);

    // Stops a running fill, then starts one over folder/names. A picture is
    // placed when its file is one of usedPictures, however either names it
    // (CPictureObj::SameFileName).
    // Returns the new fill's generation.
    quint64 Start(const QString &folder, const QStringList &names, const QStringList &usedPictures);
    // Decodes one picture of the current fill again (a changed file, a new mark).
    void Reload(int index, bool placed);
    // Stops the running fill and waits for its workers; nothing of it is delivered afterwards.
    void Stop();
    bool IsRunning() const;
    quint64 Generation() const { return m_generation; }

signals:
    // pixels: the file's full size (0 x 0 when unreadable); picture: the scaled picture, or null;
    // placed: the mark the card was drawn with.
    void cardReady(quint64 generation, int index, const QImage &card, QSize pixels, const QImage &picture, bool placed);
    // Every picture of the fill was delivered.
    void fillFinished(quint64 generation);

private:
    struct Fill;
    void Launch(const std::shared_ptr<Fill> &fill, int runners);
    void Work(const std::shared_ptr<Fill> &fill);
    void DecodeOne(const Fill &fill, int index, bool placed);
    static bool IsPlaced(Fill &fill, const QString &path);

    QThreadPool m_pool;
    Decoder m_decoder;
    bool m_bOwnDecoder = true; // no decoder set: placed pictures share the project's decode
    std::shared_ptr<Fill> m_fill;
    quint64 m_generation = 0;
};
