// Thumbnails per second of the wizards' loader (all cores) on a generated
// folder of large JPEG photos, and of vipsthumbnail on the same folder run on
// all cores (one process per core). One run; prints both rates and the
// process's peak memory (resident set) after the loader's run.
// QB_BENCH_CJPEG="ARGS": the photos written by cjpeg with ARGS instead of
// Qt's writer, e.g. "-progressive -sample 2x1" for progressive photos whose
// colours are sampled at half across, as many cameras write them.
#include "wizards/ThumbnailLoader.h"
#include "bench/order/BookBench.h"

#include <QCoreApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <sys/resource.h>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int count = argc > 1 ? atoi(argv[1]) : 500;
    const double megapixels = argc > 2 ? atof(argv[2]) : 24.0;
    const int w = int(std::sqrt(megapixels * 1e6 * 1.5)), h = int(w / 1.5);
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    QTemporaryDir dir;
    std::printf("generating %d JPEGs of %dx%d (%.1f MP) with %d threads...\n", count, w, h, w * h / 1e6, cores);
    QElapsedTimer gen;
    gen.start();
    // A few distinct pictures, written under every name: generation is not what is measured.
    const int distinct = std::min(count, 8);
    std::vector<QByteArray> encoded(static_cast<size_t>(distinct), QByteArray());
    {
        std::vector<std::thread> t;
        for (int i = 0; i < distinct; ++i)
            t.emplace_back([&, i] {
                QByteArray bytes;
                QBuffer buf(&bytes);
                buf.open(QIODevice::WriteOnly);
                const QByteArray cjpeg = qgetenv("QB_BENCH_CJPEG");
                if (cjpeg.isEmpty()) {
                    bookbench::photo(w, h, i).save(&buf, "JPG", 90);
                } else {
                    bookbench::photo(w, h, i).save(&buf, "PPM");
                    QProcess p;
                    p.start(QStringLiteral("sh"), {QStringLiteral("-c"),
                                                   QStringLiteral("cjpeg -quality 90 ") + QString::fromLocal8Bit(cjpeg)});
                    p.waitForStarted();
                    p.write(bytes);
                    p.closeWriteChannel();
                    p.waitForFinished(-1);
                    bytes = p.readAllStandardOutput();
                }
                encoded[size_t(i)] = bytes;
            });
        for (auto &th : t)
            th.join();
    }
    QStringList names;
    qint64 bytes = 0;
    for (int i = 0; i < count; ++i) {
        names << QStringLiteral("photo%1.jpg").arg(i, 4, 10, QLatin1Char('0'));
        QFile f(dir.filePath(names.back()));
        f.open(QIODevice::WriteOnly);
        f.write(encoded[size_t(i % distinct)]);
        bytes += encoded[size_t(i % distinct)].size();
    }
    std::printf("generated in %.1f s, %.0f MB\n", gen.elapsed() / 1000.0, bytes / 1e6);

    CWizardThumbnailLoader loader;
    std::atomic<int> done{0}, failed{0};
    bool finished = false;
    QObject::connect(&loader, &CWizardThumbnailLoader::ThumbnailReady, [&](int, int, const QImage &img) {
        ++done;
        if (img.isNull())
            ++failed;
    });
    QObject::connect(&loader, &CWizardThumbnailLoader::Finished, [&](int) { finished = true; });
    QElapsedTimer t;
    t.start();
    loader.Start(dir.path(), names, cores);
    while (!finished)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const double ours = t.elapsed() / 1000.0;
    std::printf("loader: %d thumbnails (%d failed) in %.2f s = %.1f per second (%d threads)\n", done.load(),
                failed.load(), ours, done / ours, cores);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak memory after the loader: %ld MB\n", usage.ru_maxrss / 1024);

    // vipsthumbnail on the same files, one process per core.
    QDir().mkpath(dir.filePath(QStringLiteral("vips")));
    QProcess xargs;
    xargs.setWorkingDirectory(dir.path());
    t.restart();
    xargs.start(QStringLiteral("sh"),
                {QStringLiteral("-c"),
                 QStringLiteral("ls photo*.jpg | xargs -P %1 -n 8 vipsthumbnail --size 100x75 -o vips/%s.jpg").arg(cores)});
    if (!xargs.waitForFinished(3600 * 1000) || xargs.exitCode() != 0) {
        std::printf("vipsthumbnail failed: %s\n", xargs.readAllStandardError().constData());
        return 1;
    }
    const double vips = t.elapsed() / 1000.0;
    const int made = int(QDir(dir.filePath(QStringLiteral("vips"))).entryList(QDir::Files).size());
    std::printf("vipsthumbnail: %d thumbnails in %.2f s = %.1f per second (%d processes)\n", made, vips, made / vips, cores);
    return 0;
}
