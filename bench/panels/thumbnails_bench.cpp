// The picture list's thumbnail fill over a folder of large JPEGs, and
// vipsthumbnail on the same folder in the same run, in pictures per second.
// The folder is generated in a temporary folder: one photo-like JPEG, copied.
#include "panels/ThumbnailLoader.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

namespace {

// Draws one synthetic JPEG, copies it under numbered names and reads every copy through once
// before any clock starts. The loader then fills from those names while a local event loop runs
// until its finish signal. Afterwards an outside program is timed over the same files, first as
// one process, then as several at once through a shell. Every rate is the picture count divided by
// elapsed wall time, so the printed figures compare directly.
QImage photoLike(QSize size)
{
    // Smooth gradients with fine noise, so the JPEG has a photo's entropy.
    QImage img(size, QImage::Format_RGB32);
    // The fixed seed repeats the same noise on every run, so the JPEG's size and decoding work
    // stay comparable.
    QRandomGenerator rng(42);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            // One value from 0 to 23 shifts all three channels alike, so the noise is in
            // brightness. At 6000 x 4000 red peaks at 199 + 23 = 222, below the mask.
            const int n = int(rng.bounded(24));
            line[x] = qRgb((x * 200 / size.width() + n) & 255, (y * 200 / size.height() + n) & 255,
                           ((x + y) * 100 / size.width() + n) & 255);
        }
    }
    return img;
}

double runVips(const QStringList &args, const QString &program, int count)
{
    QElapsedTimer t;
    // Started before the process, so its launch counts towards the rate.
    t.start();
    QProcess p;
    p.start(program, args);
    // The wait has no time limit; it also returns false when the program could not be started.
    if (!p.waitForFinished(-1) || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), p.readAllStandardError().constData());
        return 0;
    }
    return count / (t.nsecsElapsed() / 1e9);
}

} // namespace

int main(int argc, char **argv)
{
    // Has to be set before QGuiApplication is built, which picks the platform plugin then.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 500;
    // Width and height count only as a pair: a width alone leaves 6000 x 4000.
    const QSize size(argc > 3 ? std::atoi(argv[2]) : 6000, argc > 3 ? std::atoi(argv[3]) : 4000);

    QTemporaryDir tmp;
    const QString folder = tmp.path() + QStringLiteral("/photos");
    const QString out = tmp.path() + QStringLiteral("/vips");
    QDir().mkpath(folder);
    QDir().mkpath(out);
    const QString first = folder + QStringLiteral("/IMG_00000.jpg");
    if (!photoLike(size).save(first, "JPEG", 90))
        return 1;
    QStringList names{QStringLiteral("IMG_00000.jpg")};
    for (int i = 1; i < count; ++i) {
        names << QStringLiteral("IMG_%1.jpg").arg(i, 5, 10, QLatin1Char('0'));
        QFile::copy(first, folder + QLatin1Char('/') + names.back());
    }
    std::printf("%d JPEGs of %dx%d (%.1f MB each), %d cores\n", count, size.width(), size.height(),
                QFileInfo(first).size() / 1e6, QThread::idealThreadCount());

    // Warm the page cache for both contenders alike.
    for (const QString &n : names) {
        QFile f(folder + QLatin1Char('/') + n);
        if (f.open(QIODevice::ReadOnly))
            while (!f.read(1 << 20).isEmpty()) {
            }
    }

    CThumbnailLoader loader;
    QEventLoop loop;
    int cards = 0;
    QObject::connect(&loader, &CThumbnailLoader::cardReady, &loop, [&](quint64, int, const QImage &, QSize, const QImage &) { ++cards; });
    // Connected before Start, so the finish signal cannot be missed.
    QObject::connect(&loader, &CThumbnailLoader::fillFinished, &loop, &QEventLoop::quit);
    QElapsedTimer t;
    t.start();
    loader.Start(folder, names, {});
    loop.exec();
    // Delivers events still queued when the loop quit; this is inside the timed span.
    QCoreApplication::processEvents();
    const double ours = count / (t.nsecsElapsed() / 1e9);
    std::printf("picture list fill:                 %8.1f pictures/s (%d cards)\n", ours, cards);

    const QString vips = QStandardPaths::findExecutable(QStringLiteral("vipsthumbnail"));
    if (vips.isEmpty()) {
        std::printf("vipsthumbnail: not installed (libvips-tools)\n");
        return 0;
    }
    QStringList files;
    for (const QString &n : names)
        files << folder + QLatin1Char('/') + n;
    const QString pattern = out + QStringLiteral("/%s.jpg");
    const double one = runVips(QStringList{QStringLiteral("--size"), QStringLiteral("100x75"), QStringLiteral("-o"), pattern} + files,
                               vips, count);
    std::printf("vipsthumbnail, one process:        %8.1f pictures/s\n", one);
    // One vipsthumbnail per core, each over its share of the files.
    const QString script = QStringLiteral("ls %1/*.jpg | xargs -P %2 -n %3 %4 --size 100x75 -o '%5'")
                               .arg(folder).arg(QThread::idealThreadCount())
                               .arg(std::max(1, count / QThread::idealThreadCount() / 4)).arg(vips, pattern);
    // With 500 pictures on 8 cores, 500 / 8 / 4 gives 15 files a process: 34 processes, at most 8
    // at a time.
    const double par = runVips({QStringLiteral("-c"), script}, QStringLiteral("/bin/sh"), count);
    std::printf("vipsthumbnail, one process a core: %8.1f pictures/s\n", par);
    return 0;
}
