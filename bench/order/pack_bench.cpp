// One run, not a timed test: a photo book of PAGES pages with PHOTOS photos
// (default 100 and 300), made with ImageMagick in a temporary folder, is packed
// as the cart packs it, and as `qbtool pack` packs the saved project beside
// `zip -0` of the same pictures, and so is the 100-page book of 300 photos of
// 24 MP from the bench cache (made once by the book generator); then every page is rendered for output at 150 dpi on all
// cores and the renders zipped with the order's ZIP writer. An ImageMagick
// pipeline makes the same page renders (three photos on a white page) with one
// process per core, for comparison.
#include "document/DrelmoDoc.h"
#include "document/PictureObj.h"
#include "document/PictureObjList.h"
#include "order/OrderPacking.h"
#include "order/ZipArchiveWriter.h"
#include "BookBench.h"

#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <atomic>
#include <thread>
#include <vector>

using bookbench::seconds;
using bookbench::sh;

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int pages = argc > 1 ? std::atoi(argv[1]) : 100;
    const int photos = argc > 2 ? std::atoi(argv[2]) : 300;
    // "pack": the packing figures only, without the page renders.
    const bool packOnly = argc > 3 && std::string(argv[3]) == "pack";
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    QTemporaryDir tmp;
    const QString dir = tmp.path();
    bookbench::useTemporaryHome(dir);
    if (!bookbench::makePhotos(dir, photos, int(cores)))
        return 1;

    QElapsedTimer t;
    t.start();

    CDrelmoDoc::SetCommandLine({QStringLiteral("/buch")});
    CDrelmoDoc doc;
    doc.OnNewDocument();
    doc.CompleteStartUp();
    doc.m_bWarnings = false;
    doc.m_strWorkFolder = dir + QStringLiteral("/work");
    QDir().mkpath(doc.m_strWorkFolder);
    const int nSlots = int(doc.m_pages.size());
    const int usable = std::min(pages, nSlots - 1);
    doc.m_nPageCount = usable;
    t.restart();
    for (int i = 0; i < photos; ++i) {
        CPictureObjList &page = *doc.m_pages[1 + (i % usable)];
        auto pic = CPictureObj::CreateObject();
        pic->LoadPicture(dir + QStringLiteral("/pics/p%1.jpg").arg(i));
        const int slot = i / usable;
        const int w = doc.m_nPageWidth / 3;
        const PageRect r(slot * w + 20, 100, slot * w + w - 20, 100 + w * 3 / 4);
        pic->SetBoundsRect(r);
        // Pictures are drawn along their outline: without it the page stays white.
        SetTurnedCorners(*pic, r, 0.0);
        page.AddHead(std::move(pic));
    }
    std::printf("placing %d photos on %d pages (previews loaded): %.2f s\n", photos, usable, seconds(t));

    t.restart();
    const bool packed = OrderPacking::PackOrder(doc, QStringLiteral("900001"), QStringLiteral("Bench"));
    std::printf("PackOrder (packed project, %d picture copies, description, upload list, project copy): %.2f s %s\n",
                int(doc.m_orderFileEntries.size()), seconds(t), packed ? "ok" : "FAILED");

    // `qbtool pack` of a saved project beside `zip -0` of the same picture
    // files: both read every picture once and write it once; best of three,
    // alternating, each run into a fresh folder that is removed afterwards
    // (so that both sides write into memory the page cache just gave back).
    const QString project = dir + QStringLiteral("/book.qgb");
    if (!doc.OnSaveDocument(project)) {
        std::fprintf(stderr, "cannot save %s\n", qPrintable(project));
        return 1;
    }
    auto packBesideZip = [&](const QString &book, const QString &pictures, const char *what) {
        double packBest = 1e30, zipBest = 1e30;
        for (int r = 0; r < 3; ++r) {
            const std::string out = dir.toStdString() + "/tool" + std::to_string(r);
            t.restart();
            if (!sh("XDG_RUNTIME_DIR='" + dir.toStdString() + "' '" QB_QBTOOL "' pack '" + book.toStdString() +
                    "' 4711 --into '" + out + "' 2>/dev/null")) {
                std::fprintf(stderr, "qbtool pack FAILED\n");
                return false;
            }
            packBest = std::min(packBest, seconds(t));
            sh("rm -rf '" + out + "'");
            t.restart();
            if (!sh("cd '" + pictures.toStdString() + "' && zip -0 -q '" + out + ".zip' *.jpg")) {
                std::fprintf(stderr, "zip -0 FAILED\n");
                return false;
            }
            zipBest = std::min(zipBest, seconds(t));
            sh("rm -f '" + out + ".zip'");
        }
        std::printf("qbtool pack %.2f s, zip -0 of the same %s %.2f s (best of 3): ratio %.2f  goal <= 1.0\n",
                    packBest, what, zipBest, packBest / std::max(1e-9, zipBest));
        return true;
    };
    if (!packBesideZip(project, dir + QStringLiteral("/pics"), qPrintable(QStringLiteral("%1 pictures of 1600x1200").arg(photos))))
        return 1;
    // The 100-page book of 300 photos of 24 MP (11 MB each), as users order it.
    const QString big = bookbench::cachedBook();
    if (big.isEmpty()) {
        std::fprintf(stderr, "FAILED: the 100-page book of 24-MP photos could not be made\n");
        return 1;
    }
    if (!packBesideZip(big, QFileInfo(bookbench::cachedPhotos(300, 24.0).front()).absolutePath(),
                       "300 photos of 24 MP"))
        return 1;
    if (packOnly)
        return packed ? 0 : 1;

    // Page renders for output at 150 dpi (half the page units), all cores.
    const QString renders = dir + QStringLiteral("/renders");
    QDir().mkpath(renders);
    std::vector<int> indexes;
    for (int i = 0; i <= usable; ++i)
        indexes.push_back(i);
    const int pw = doc.m_nPageWidth, ph = doc.m_nPageHeight;
    t.restart();
    std::atomic<size_t> next{0};
    std::atomic<int> blank{0};
    auto render = [&](int i) {
        QImage img(pw / 2, ph / 2, QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        p.scale(0.5, 0.5);
        doc.m_pages[i]->Draw(ProductBook, &p, pw, ph, false, true, false);
        p.end();
        // Every inner page carries photos; the cover has none.
        if (i > 0 && bookbench::nonWhitePixels(img) == 0)
            ++blank;
        img.save(renders + QStringLiteral("/page%1.jpg").arg(i, 3, 10, QLatin1Char('0')), "JPEG", 90);
    };
    // Pages only read the document; each worker takes the next page until none is left.
    std::vector<std::thread> workers;
    for (unsigned k = 0; k < cores; ++k)
        workers.emplace_back([&] {
            for (size_t j; (j = next++) < indexes.size();)
                render(indexes[j]);
        });
    for (std::thread &w : workers)
        w.join();
    const double renderTime = seconds(t);
    if (blank > 0) {
        std::fprintf(stderr, "FAILED: %d page renders drew nothing (0 non-white pixels); the figures are void\n",
                     blank.load());
        return 1;
    }
    std::printf("page renders: %d pages of %dx%d on %u cores: %.2f s\n", usable + 1, pw / 2, ph / 2, cores, renderTime);

    t.restart();
    ZipArchiveHandle *h = ZipArchiveWriter::Create((dir + QStringLiteral("/order.zip")).toStdString());
    for (int i : indexes) {
        const QString name = QStringLiteral("page%1.jpg").arg(i, 3, 10, QLatin1Char('0'));
        ZipArchiveWriter::AddFile(h, name.toStdString(), (renders + QLatin1Char('/') + name).toStdString());
    }
    const uint32_t zrc = ZipArchiveWriter::Close(h);
    std::printf("zipping the renders: %.2f s (%s)\n", seconds(t), zrc == 0 ? "ok" : "FAILED");

    // ImageMagick: the same three photos per page composed on a white page, one process per core.
    const std::string im = dir.toStdString() + "/im";
    sh("mkdir -p '" + im + "'");
    std::string script = dir.toStdString() + "/page.sh";
    {
        FILE *f = std::fopen(script.c_str(), "w");
        const int w = pw / 6;
        std::fprintf(f,
                     "i=$1; n=%d; d='%s'\n"
                     "a=$((i-1)); b=$((a+n)); c=$((a+2*n))\n"
                     "convert -size %dx%d xc:white \\( \"$d/pics/p$a.jpg\" -resize %dx%d! \\) -geometry +10+50 -composite "
                     "\\( \"$d/pics/p$b.jpg\" -resize %dx%d! \\) -geometry +%d+50 -composite "
                     "\\( \"$d/pics/p$c.jpg\" -resize %dx%d! \\) -geometry +%d+50 -composite -quality 90 "
                     "\"$d/im/page$i.jpg\"\n",
                     usable, dir.toStdString().c_str(), pw / 2, ph / 2, w - 20, (w - 20) * 3 / 4, w - 20,
                     (w - 20) * 3 / 4, w + 10, w - 20, (w - 20) * 3 / 4, 2 * w + 10);
        std::fclose(f);
    }
    t.restart();
    sh("seq 1 " + std::to_string(usable) + " | xargs -P " + std::to_string(cores) + " -I{} sh '" + script + "' {}");
    std::printf("ImageMagick page renders: %d pages on %u processes: %.2f s\n", usable, cores, seconds(t));
    std::printf("ratio (ours / ImageMagick, renders): %.2f\n", renderTime / std::max(1e-9, seconds(t)));
    {
        QImage ours(renders + QStringLiteral("/page001.jpg")), theirs(QString::fromStdString(im + "/page1.jpg"));
        if (!bookbench::drewSomething(ours, "our page 1") || !bookbench::drewSomething(theirs, "ImageMagick's page 1"))
            return 1;
    }
    return packed && zrc == 0 ? 0 : 1;
}
