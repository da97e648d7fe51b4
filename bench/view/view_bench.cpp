// Repainting a book spread with 20 pictures in the page view, offscreen: a full
// repaint (every layer drawn again into the back buffer) against the repaint
// after one picture was moved by the arrow keys (only the picture's old and new
// area is drawn again). Settings go to a temporary folder.
#include "document/DrelmoDoc.h"
#include "document/PictureObj.h"
#include "document/PictureObjList.h"
#include "platform/DataFolder.h"
#include "platform/Profile.h"
#include "view/DrelmoView.h"

#include <QApplication>
#include <QImage>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

struct Spread {
    std::unique_ptr<CDrelmoDoc> doc;
    std::unique_ptr<CDrelmoView> view;
    CPictureObj *moving = nullptr;
};

Spread &spread()
{
    static QTemporaryDir dir;
    static Spread s;
    if (s.view)
        return s;
    qputenv("XDG_CONFIG_HOME", (dir.path() + QStringLiteral("/config")).toUtf8());
    qb::Profile::reset();
    qb::setDataFolder(QStringLiteral(QB_SOURCE_DIR "/data"));
    CDrelmoDoc::SetCommandLine({QStringLiteral("/buch")});
    s.doc = std::make_unique<CDrelmoDoc>();
    setActiveDocument(s.doc.get());
    s.doc->OnNewDocument();
    s.doc->m_bWizardAtStart = false;
    CDrelmoView::SetSplashShown(false);
    s.view = std::make_unique<CDrelmoView>(nullptr, s.doc.get());
    s.view->resize(1400, 900);
    s.view->OnInitialUpdate();
    s.doc->m_nCurrentPage = 2;
    s.doc->SetPageSize();
    // Twenty 3000 x 2000 photos-like pictures in a 5 x 4 grid over the spread.
    CPictureObjList &page = *s.doc->m_pages[2];
    const int w = s.doc->m_nPageWidth, h = s.doc->m_nPageHeight;
    for (int i = 0; i < 20; ++i) {
        QImage img(3000, 2000, QImage::Format_RGB32);
        img.fill(QColor::fromHsv(i * 18, 200, 220));
        const QString file = dir.path() + QStringLiteral("/p%1.jpg").arg(i);
        img.save(file, "JPEG");
        auto obj = std::make_unique<CPictureObj>();
        obj->LoadPicture(file);
        const int cw = w / 5, ch = h / 4;
        const PageRect r((i % 5) * cw + 20, (i / 5) * ch + 20, (i % 5 + 1) * cw - 20, (i / 5 + 1) * ch - 20);
        obj->SetBoundsRect(r);
        obj->SetAreaRect(r);
        SetTurnedCorners(*obj, r, i % 3 == 0 ? 5 : 0);
        s.moving = page.AddHead(std::move(obj));
    }
    s.view->show();
    QApplication::processEvents();
    s.view->Select(s.moving);
    QApplication::processEvents();
    return s;
}

void BM_FullRepaint(benchmark::State &state)
{
    Spread &s = spread();
    for (auto _ : state) {
        s.view->update();
        QApplication::processEvents();
    }
}
BENCHMARK(BM_FullRepaint)->Unit(benchmark::kMillisecond);

void BM_RepaintAfterMove(benchmark::State &state)
{
    Spread &s = spread();
    int step = 0;
    qint64 pixels = 0;
    s.view->ResetStats();
    for (auto _ : state) {
        s.view->MoveSelection(++step % 2 ? 10 : -10, 0);
        QApplication::processEvents();
    }
    pixels = s.view->Stats().pixels;
    state.counters["redrawn_pixels_per_move"] = double(pixels) / double(state.iterations());
    state.counters["client_pixels"] = 1400.0 * 900.0;
}
BENCHMARK(BM_RepaintAfterMove)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
