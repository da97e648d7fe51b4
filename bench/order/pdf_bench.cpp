// One run, not a timed test: the PDF proof of a photo book of PAGES pages with
// PHOTOS photos (default 100 and 300, made with ImageMagick in a temporary
// folder), exported once with the sheets drawn one after another and once on
// every core, through the real engine plug-in. Prints both times, the cores
// used, and what pdfinfo says of the file.
#include "document/DrelmoDoc.h"
#include "document/PictureObj.h"
#include "document/PictureObjList.h"
#include "order/PdfExport.h"
#include "BookBench.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

using bookbench::seconds;
using bookbench::sh;

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int pages = argc > 1 ? std::atoi(argv[1]) : 100;
    const int photos = argc > 2 ? std::atoi(argv[2]) : 300;
    const int cores = PdfExport::DrawingThreads();
    QTemporaryDir tmp;
    const QString dir = tmp.path();
    bookbench::useTemporaryHome(dir);
    if (!bookbench::makePhotos(dir, photos, cores))
        return 1;

    QElapsedTimer t;
    t.start();

    CDrelmoDoc::SetCommandLine({QStringLiteral("/buch")});
    CDrelmoDoc doc;
    doc.OnNewDocument();
    doc.CompleteStartUp();
    doc.m_bWarnings = false;
    doc.m_bPageNumbers = true;
    doc.m_strWorkFolder = dir + QStringLiteral("/work");
    QDir().mkpath(doc.m_strWorkFolder);
    const int usable = std::min(pages, int(doc.m_pages.size()) - 1);
    doc.m_nPageCount = usable;
    doc.m_nCurrentPage = 1;
    doc.SetPageSize();
    t.restart();
    for (int i = 0; i < photos; ++i) {
        CPictureObjList &page = *doc.m_pages[size_t(1 + (i % usable))];
        auto pic = CPictureObj::CreateObject();
        pic->LoadPicture(dir + QStringLiteral("/pics/p%1.jpg").arg(i));
        const int slot = i / usable;
        const int w = doc.m_nPageWidth / 3;
        const PageRect box(slot * w + 20, 100, slot * w + w - 20, 100 + w * 3 / 4);
        pic->SetBoundsRect(box);
        // The outline is what output draws through.
        pic->SetCorners(QPointF(box.left, box.top), QPointF(box.right, box.top), QPointF(box.right, box.bottom),
                        QPointF(box.left, box.bottom));
        page.AddHead(std::move(pic));
    }
    std::printf("placing %d photos on %d pages: %.2f s\n", photos, usable, seconds(t));

    // The drawing alone, one thread: what the workers take off the engine's thread.
    t.restart();
    int blank = 0;
    for (int i = 0; i <= usable; ++i) {
        const QImage sheet = PdfExport::DrawSheet(doc, i);
        // Every inner sheet carries photos; the cover has none.
        blank += i > 0 && bookbench::nonWhitePixels(sheet) == 0;
    }
    std::printf("drawing the %d sheets alone, one thread: %.2f s\n", usable + 1, seconds(t));
    if (blank > 0) {
        std::fprintf(stderr, "FAILED: %d sheets drew nothing (0 non-white pixels); the figures are void\n", blank);
        return 1;
    }

    double times[2] = {0, 0};
    const int threads[2] = {1, cores};
    for (int k = 0; k < 2; ++k) {
        const QString out = dir + QStringLiteral("/proof%1.pdf").arg(k);
        QString why;
        t.restart();
        const PdfExport::Result r = PdfExport::Export(doc, out, QStringLiteral(QB_PDFENGINE), &why, threads[k]);
        times[k] = seconds(t);
        std::printf("export, sheets drawn on %d thread(s): %.2f s %s\n", threads[k], times[k],
                    r == PdfExport::Result::Done ? "ok" : qPrintable(QStringLiteral("FAILED: ") + why));
        if (k == 1)
            sh("pdfinfo '" + out.toStdString() + "' | grep -E '^(Pages|Page size|File size)'");
    }
    std::printf("cores used: %d, speed-up %.2fx\n", cores, times[1] > 0 ? times[0] / times[1] : 0.0);
    return 0;
}
