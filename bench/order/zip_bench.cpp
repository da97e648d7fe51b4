// One run, not a timed test: a photo book of PAGES pages with PHOTOS photos
// (default 100 and 300, made with ImageMagick) is packed as the cart packs it,
// then the item folder (packed project, description, every photo) is written
// into an order archive by the order's ZIP writer and its own deflate
// compressor, beside Info-ZIP's "zip -8" and "zip -6" of the same files. Prints
// each time, the ratios and the writer's memory growth (it must stay flat:
// one window and one output buffer per entry, whatever the photos weigh).
#include "document/DrelmoDoc.h"
#include "document/PictureObj.h"
#include "document/PictureObjList.h"
#include "order/OrderPacking.h"
#include "order/ZipArchiveWriter.h"
#include "BookBench.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <thread>

using bookbench::seconds;
using bookbench::sh;

namespace {
long maxRssKiB()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}
} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int pages = argc > 1 ? std::atoi(argv[1]) : 100;
    const int photos = argc > 2 ? std::atoi(argv[2]) : 300;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    QTemporaryDir tmp;
    const QString dir = tmp.path();
    bookbench::useTemporaryHome(dir);
    if (!bookbench::makePhotos(dir, photos, int(cores)))
        return 1;

    CDrelmoDoc::SetCommandLine({QStringLiteral("/buch")});
    CDrelmoDoc doc;
    doc.OnNewDocument();
    doc.CompleteStartUp();
    doc.m_bWarnings = false;
    doc.m_strWorkFolder = dir + QStringLiteral("/work");
    QDir().mkpath(doc.m_strWorkFolder);
    const int usable = std::min(pages, int(doc.m_pages.size()) - 1);
    doc.m_nPageCount = usable;
    for (int i = 0; i < photos; ++i) {
        CPictureObjList &page = *doc.m_pages[1 + (i % usable)];
        auto pic = CPictureObj::CreateObject();
        pic->LoadPicture(dir + QStringLiteral("/pics/p%1.jpg").arg(i));
        const int slot = i / usable;
        const int w = doc.m_nPageWidth / 3;
        pic->SetBoundsRect(PageRect(slot * w + 20, 100, slot * w + w - 20, 100 + w * 3 / 4));
        page.AddHead(std::move(pic));
    }
    if (!OrderPacking::PackOrder(doc, QStringLiteral("900001"), QStringLiteral("Bench"))) {
        std::fprintf(stderr, "packing failed\n");
        return 1;
    }
    const QString item = OrderPacking::OrderFolder(doc) + QStringLiteral("/900001");
    const QStringList files = QDir(item).entryList(QDir::Files, QDir::Name);
    qint64 bytes = 0;
    for (const QString &f : files)
        bytes += QFileInfo(item + QLatin1Char('/') + f).size();
    std::printf("order files: %lld in %.1f MB (%d pages, %d photos)\n", static_cast<long long>(files.size()),
                double(bytes) / 1e6, usable, photos);

    QElapsedTimer t;
    const long rssBefore = maxRssKiB();
    t.start();
    ZipArchiveHandle *h = ZipArchiveWriter::Create((dir + QStringLiteral("/ours.dqb")).toStdString());
    for (const QString &f : files)
        ZipArchiveWriter::AddFile(h, f.toStdString(), (item + QLatin1Char('/') + f).toStdString());
    const uint32_t rc = ZipArchiveWriter::Close(h);
    const double ours = seconds(t);
    const long rssGrowth = maxRssKiB() - rssBefore;

    const std::string in = "cd '" + item.toStdString() + "' && ";
    t.restart();
    sh(in + "zip -8 -X -q '" + dir.toStdString() + "/zip8.zip' *");
    const double zip8 = seconds(t);
    t.restart();
    sh(in + "zip -6 -X -q '" + dir.toStdString() + "/zip6.zip' *");
    const double zip6 = seconds(t);

    auto mb = [&](const char *name) { return double(QFileInfo(dir + QLatin1Char('/') + QLatin1String(name)).size()) / 1e6; };
    std::printf("ours (level 8):  %.2f s, %.2f MB%s\n", ours, mb("ours.dqb"), rc == 0 ? "" : " FAILED");
    std::printf("zip -8 -X:       %.2f s, %.2f MB\n", zip8, mb("zip8.zip"));
    std::printf("zip -6 -X:       %.2f s, %.2f MB\n", zip6, mb("zip6.zip"));
    std::printf("ratio ours / zip -8: %.2f   ours / zip -6: %.2f\n", ours / zip8, ours / zip6);
    std::printf("writer's peak memory growth: %ld KiB\n", rssGrowth);
    return rc == 0 ? 0 : 1;
}
