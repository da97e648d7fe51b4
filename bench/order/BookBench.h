// What the order benches share: a private home and settings in a temporary
// folder, the repository's data, a fixed date, and photos of 1600 x 1200 made
// by ImageMagick with one process per core (plasma has detail like a photo's).
#pragma once
#include "platform/Clock.h"
#include "platform/DataFolder.h"
#include "document/DrelmoDoc.h"
#include "wizards/BookGenerator.h"
#include "wizards/BookPictureCount.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace bookbench {

inline double seconds(QElapsedTimer &t) { return double(t.nsecsElapsed()) / 1e9; }

inline bool sh(const std::string &cmd) { return std::system(cmd.c_str()) == 0; }

inline QString cacheDir();

inline void useTemporaryHome(const QString &dir)
{
    // The bench cache stays where it is when HOME points elsewhere.
    qputenv("QB_BENCH_CACHE", cacheDir().toUtf8());
    qputenv("XDG_CONFIG_HOME", (dir + QStringLiteral("/config")).toLocal8Bit());
    qputenv("HOME", (dir + QStringLiteral("/home")).toLocal8Bit());
    qb::setDataFolder(QStringLiteral(QB_SOURCE_DIR "/data"));
    qb::setFixedNow(QDateTime(QDate(2026, 6, 1), QTime(12, 0)));
}

// A bench of the program's windows: the offscreen window system unless the
// environment names one (an X server, to go through a real one), a
// temporary home, the shipped data. Before the application is made.
inline void useWindowBenchHome(const QString &dir)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    useTemporaryHome(dir);
    if (qgetenv("QUENBROOK_HOME").isEmpty())
        qputenv("QUENBROOK_HOME", QB_SOURCE_DIR "/data");
}

// dir/pics/p0.jpg .. p<photos-1>.jpg; false (and said so) when ImageMagick failed.
inline bool makePhotos(const QString &dir, int photos, int processes)
{
    QElapsedTimer t;
    t.start();
    QDir().mkpath(dir + QStringLiteral("/pics"));
    const std::string gen = "seq 0 " + std::to_string(photos - 1) + " | xargs -P " + std::to_string(processes) +
                            " -I{} convert -seed {} -size 400x300 plasma:fractal -resize '1600x1200!' -quality 88 '" +
                            dir.toStdString() + "/pics/p{}.jpg'";
    if (!sh(gen)) {
        std::fprintf(stderr, "ImageMagick could not make the photos\n");
        return false;
    }
    std::printf("photos: %d of 1600x1200 made in %.2f s\n", photos, seconds(t));
    return true;
}

// A photo-like picture: gradients with fine detail, different per seed, so
// that its JPEG is neither trivially small nor alike for every seed.
inline QImage photo(int w, int h, int seed)
{
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int n = ((x * 7 + y * 13 + seed * 31) ^ (x >> 3) ^ (y >> 2)) & 31;
            line[x] = qRgb((x * 255 / w + n + seed * 17) & 255, (y * 255 / h + seed * 9) & 255, (n * 8 + seed) & 255);
        }
    }
    return img;
}

// A photo of a noisy scene (foliage, gravel, high ISO): the gradients with
// per-pixel noise, which a JPEG keeps as detail and a decoder must work
// through, unlike smooth or solid pictures.
inline QImage noisyPhoto(int w, int h, int seed)
{
    QImage img = photo(w, h, seed);
    quint32 state = 0x9E3779B9u * quint32(seed + 1);
    for (int y = 0; y < h; ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            const int n = int(state & 63) - 32;
            const QRgb c = line[x];
            line[x] = qRgb(qBound(0, qRed(c) + n, 255), qBound(0, qGreen(c) - n / 2, 255),
                           qBound(0, qBlue(c) + int((state >> 8) & 31) - 16, 255));
        }
    }
    return img;
}

// The bench cache: $QB_BENCH_CACHE, else ~/.cache/quenbrook-bench.
inline QString cacheDir()
{
    QString base = qEnvironmentVariable("QB_BENCH_CACHE");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.cache/quenbrook-bench");
    return base;
}

// count JPEGs of about `megapixels` (3:2) in the bench cache, made once, one
// thread per core, and reused. noisy: noisyPhoto's pictures rather than photo's.
inline QStringList cachedPhotos(int count, double megapixels, bool noisy = false)
{
    const int w = int(std::sqrt(megapixels * 1e6 * 1.5)), h = int(w / 1.5);
    const QString base = cacheDir();
    const QString dir = base + QString::fromLatin1(noisy ? "/noisy-%1x%2" : "/photos-%1x%2").arg(w).arg(h);
    QDir().mkpath(dir);
    QStringList paths;
    std::vector<int> missing;
    for (int i = 0; i < count; ++i) {
        paths << dir + QStringLiteral("/photo%1.jpg").arg(i, 4, 10, QLatin1Char('0'));
        // Written under another name and renamed: a file present is whole.
        if (!QFile::exists(paths.back()))
            missing.push_back(i);
    }
    if (!missing.empty()) {
        std::printf("making %zu photos of %dx%d (%.1f MP) in %s, once...\n", missing.size(), w, h, w * h / 1e6,
                    qPrintable(dir));
        std::fflush(stdout);
        std::atomic<size_t> next{0};
        std::vector<std::thread> workers;
        for (unsigned k = 0; k < std::max(1u, std::thread::hardware_concurrency()); ++k)
            workers.emplace_back([&] {
                for (size_t j; (j = next++) < missing.size();) {
                    const int i = missing[j];
                    const QString tmp = paths[i] + QStringLiteral(".part");
                    if ((noisy ? noisyPhoto(w, h, i) : photo(w, h, i)).save(tmp, "JPG", 90))
                        QFile::rename(tmp, paths[i]);
                }
            });
        for (std::thread &t : workers)
            t.join();
    }
    return paths;
}

// The cached photos made progressive, once, beside them in the bench cache.
inline QStringList progressiveCopies(const QStringList &photos)
{
    QStringList copies;
    for (const QString &p : photos) {
        const QFileInfo info(p);
        const QString dir = info.absolutePath() + QStringLiteral("-progressive");
        QDir().mkpath(dir);
        copies << dir + QLatin1Char('/') + info.fileName();
        if (QFile::exists(copies.back()))
            continue;
        const std::string part = copies.back().toStdString() + ".part";
        if (!sh("jpegtran -progressive -copy all -outfile '" + part + "' '" + p.toStdString() + "'") ||
            !QFile::rename(QString::fromStdString(part), copies.back()))
            return {};
    }
    return copies;
}

// The book wizard's picture choices as a user makes them: these photos,
// perPage to a page, the layout the wizard shows first. doc must be the
// active document.
inline qb::wizard::BookPictureChoices bookChoices(CDrelmoDoc &doc, const QStringList &photos, int perPage)
{
    qb::wizard::BookPictureChoices choice;
    choice.chosen = photos;
    qb::wizard::ActivatePicturePage(choice, doc);
    choice.m_nPicturesPerPage = perPage;
    qb::wizard::UpdatePageCount(choice, doc, doc.m_nTheme, false);
    qb::wizard::RebuildLayoutChoices(choice, doc);
    choice.m_nLayout = qb::wizard::ShownLayout(choice);
    doc.m_selectedPictures = photos;
    return choice;
}

// The 100-page book of 300 photos of 24 MP, made once by the book generator
// into the bench cache; empty when it could not be made. Needs the data
// folder set and a QGuiApplication.
inline QString cachedBook()
{
    const QString book = cacheDir() + QStringLiteral("/startup-book.qgb");
    if (QFile::exists(book))
        return book;
    const QStringList photos = cachedPhotos(300, 24.0);
    CDrelmoDoc::SetCommandLine({QStringLiteral("/buch")});
    CDrelmoDoc doc;
    if (!doc.IsStartable() || !doc.OnNewDocument())
        return {};
    doc.CompleteStartUp();
    doc.m_bWarnings = false;
    setActiveDocument(&doc);
    qb::wizard::BookPictureChoices choice = bookChoices(doc, photos, 3);
    qb::wizard::BookInputs in;
    in.pictures = &choice;
    const bool made = qb::wizard::GenerateBook(doc, in) == qb::wizard::BookResult::Done && doc.OnSaveDocument(book);
    setActiveDocument(nullptr);
    return made ? book : QString();
}

// Pixels of the image that are not white. A bench that draws counts them: a
// blank page means the comparison measured nothing.
inline qint64 nonWhitePixels(const QImage &image)
{
    const QImage img = image.convertToFormat(QImage::Format_RGB32);
    qint64 n = 0;
    for (int y = 0; y < img.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x)
            n += (line[x] & 0xFFFFFF) != 0xFFFFFF;
    }
    return n;
}

// Fails the bench loudly when a drawing came out blank.
inline bool drewSomething(const QImage &image, const char *what)
{
    const qint64 n = nonWhitePixels(image);
    if (n == 0)
        std::fprintf(stderr, "FAILED: %s drew nothing (0 non-white pixels); the figures are void\n", what);
    return n > 0;
}

} // namespace bookbench
