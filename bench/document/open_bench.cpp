// One run, not a timed test: opening a photo book of 100 pages with 300 photos
// of 24 megapixels, beside the book generator placing the same photos.
//
// The photos are made once (our own JPEG writer, one thread per core) into a
// cache folder outside the repository and reused: $QB_BENCH_CACHE, else
// ~/.cache/quenbrook-bench. The generator makes the book (decoding the
// pictures ahead on every core), the book is saved, and a fresh document
// opens it as the designer does: the time until the window could show (the
// document read, no picture decoded yet) and until every preview arrived.
// Goal: all pictures within 1.2 x the generator's time, the window before any.
// Run by hand: build/bench/document/bench_open [photos] [megapixels] [rounds]
#include "document/DrelmoDoc.h"
#include "document/PictureObj.h"
#include "document/PictureObjList.h"
#include "platform/DataFolder.h"
#include "wizards/BookGenerator.h"
#include "wizards/BookPictureCount.h"
#include "bench/order/BookBench.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

double seconds(const QElapsedTimer &t) { return double(t.nsecsElapsed()) / 1e9; }

long peakRssMb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024;
}

std::unique_ptr<CDrelmoDoc> newBook()
{
    CDrelmoDoc::SetCommandLine({QStringLiteral("/buch")});
    auto doc = std::make_unique<CDrelmoDoc>();
    if (!doc->IsStartable())
        return nullptr;
    doc->OnNewDocument();
    doc->CompleteStartUp();
    doc->m_bWarnings = false;
    return doc;
}

int picturesWithPreview(const CDrelmoDoc &doc, int *all)
{
    int with = 0;
    *all = 0;
    for (const CPictureObjList *page : doc.m_pages)
        for (const CPictureObj *o : page->Objects())
            if (!o->m_bText && !o->m_bPlaceholder && !o->m_strPicturePath.isEmpty()) {
                ++*all;
                with += o->GetPreview() != nullptr;
            }
    return with;
}

// A page drawn from the previews at a quarter of its size, as the view draws it.
QImage drawPage(CDrelmoDoc &doc, int page)
{
    doc.m_nCurrentPage = page;
    doc.SetPageSize();
    const int pw = doc.m_nPageWidth, ph = doc.m_nPageHeight;
    QImage img(pw / 4, ph / 4, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.scale(0.25, 0.25);
    doc.m_pages[size_t(page)]->Draw(ProductBook, &p, pw, ph, false, false, false);
    return img;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir tmp;
    qputenv("XDG_CONFIG_HOME", tmp.filePath(QStringLiteral("config")).toUtf8());
    if (qgetenv("QUENBROOK_HOME").isEmpty())
        qputenv("QUENBROOK_HOME", QB_SOURCE_DIR "/data");
    QGuiApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 300;
    const double megapixels = argc > 2 ? std::atof(argv[2]) : 24.0;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1;
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    const QStringList paths = bookbench::cachedPhotos(count, megapixels);
    const QString project = tmp.filePath(QStringLiteral("bench.qgb"));

    double generated = 1e30, window = 1e30, all = 1e30;
    int takenBeforeWindow = 0, pictures = 0, previews = 0;
    QImage drawn;
    for (int round = 0; round < rounds; ++round) {
        // The generator on the photos, three a page.
        {
            auto doc = newBook();
            if (!doc) {
                std::fprintf(stderr, "FAILED: the shipped catalogue did not load\n");
                return 1;
            }
            setActiveDocument(doc.get());
            qb::wizard::BookPictureChoices choice = bookbench::bookChoices(*doc, paths, 3);
            qb::wizard::BookInputs in;
            in.pictures = &choice;
            QElapsedTimer t;
            t.start();
            const auto result = qb::wizard::GenerateBook(*doc, in);
            generated = std::min(generated, seconds(t));
            if (result != qb::wizard::BookResult::Done) {
                std::fprintf(stderr, "FAILED: the generator did not finish\n");
                return 1;
            }
            if (round == 0 && !doc->OnSaveDocument(project)) {
                std::fprintf(stderr, "FAILED: the book could not be saved\n");
                return 1;
            }
            setActiveDocument(nullptr);
        }
        // Opening it as the designer does.
        {
            auto doc = newBook();
            setActiveDocument(doc.get());
            QElapsedTimer t;
            t.start();
            if (!doc->OnOpenDocument(project)) {
                std::fprintf(stderr, "FAILED: the book did not open\n");
                return 1;
            }
            window = std::min(window, seconds(t));
            const int outstanding = doc->PicturesOutstanding();
            takenBeforeWindow = picturesWithPreview(*doc, &pictures);
            doc->FinishPictureLoading();
            all = std::min(all, seconds(t));
            previews = picturesWithPreview(*doc, &pictures);
            drawn = drawPage(*doc, 2);
            std::printf("round %d: %d pages, %d pictures (%d files to decode)\n", round + 1, 2 * doc->m_nPageCount - 2,
                        pictures, outstanding);
            setActiveDocument(nullptr);
        }
    }

    std::printf("photos: %d of %.0f MP, %d cores, best of %d round(s)\n", count, megapixels, cores, rounds);
    std::printf("book generator on the photos:          %8.2f s\n", generated);
    std::printf("opening: window could show after       %8.2f s (%d of %d previews in by then)\n", window,
                takenBeforeWindow, pictures);
    std::printf("opening: every preview arrived after   %8.2f s (%d of %d pictures)\n", all, previews, pictures);
    std::printf("ratio (opening / generator):            %8.2f  goal <= 1.20 %s\n", all / generated,
                all / generated <= 1.2 ? "met" : "NOT met");
    std::printf("window before any picture:              %s\n", takenBeforeWindow == 0 ? "yes" : "NO");
    std::printf("peak memory: %ld MB\n", peakRssMb());
    if (!bookbench::drewSomething(drawn, "page 2"))
        return 1;
    if (previews != pictures) {
        std::fprintf(stderr, "FAILED: %d of %d pictures got no preview\n", pictures - previews, pictures);
        return 1;
    }
    return 0;
}
