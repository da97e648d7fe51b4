// The designer within one frame (16 ms at 60 Hz), offscreen, on a book spread
// with 20 photo-sized pictures, in the program as it starts (main window, tool
// panes and the page strip under the page view): the full repaint of the page
// view, the arrow-key move (500 real key presses; each takes its undo
// snapshot, redraws the picture's old and new area, and the strip draws the
// page's thumbnail again, here after every move rather than once the moves
// settle), the calendar's year page (grid built and drawn), and a page turn in
// the print preview by a click on ">" (a cold turn to 24-MP photos shows
// their previews at once, then the photos decoded at the size shown, given
// apart). Each line gives p50/p90/p99 beside its
// goal. Every figure of a drawing is checked to have drawn something
// (non-white, non-workspace pixels); a bench that drew nothing fails.
// Settings go to a temporary folder.
#include "app/DrelmoApp.h"
#include "app/ProgramSeams.h"
#include "document/CalendarGrid.h"
#include "document/CalendarPageSetup.h"
#include "document/DrelmoDoc.h"
#include "document/PictureObj.h"
#include "document/PictureObjList.h"
#include "pages/LayoutReader.h"
#include "platform/DataFolder.h"
#include "platform/Profile.h"
#include "panels/SeitenVorschau.h"
#include "platform/MessageBox.h"
#include "platform/Warning.h"
#include "view/DrelmoView.h"
#include "view/Buttons.h"
#include "view/PreviewDlg.h"
#include "view/PreviewView.h"
#include "bench/order/BookBench.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <QAbstractButton>
#include <QToolButton>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

QTemporaryDir &tempDir()
{
    static QTemporaryDir dir;
    return dir;
}

struct Figures {
    double p50 = 0, p90 = 0, p99 = 0;
};

Figures percentiles(std::vector<double> ms)
{
    Figures f;
    if (ms.empty())
        return f;
    std::sort(ms.begin(), ms.end());
    auto at = [&](double q) { return ms[std::min(ms.size() - 1, size_t(q * double(ms.size())))]; };
    f.p50 = at(0.50);
    f.p90 = at(0.90);
    f.p99 = at(0.99);
    return f;
}

bool g_failed = false;

void report(const char *work, const Figures &f, const char *goal, qint64 drawnPixels)
{
    std::printf("%-44s p50 %7.2f ms  p90 %7.2f ms  p99 %7.2f ms   goal %-16s drawn %lld px\n", work, f.p50, f.p90,
                f.p99, goal, static_cast<long long>(drawnPixels));
    if (drawnPixels <= 0) {
        std::printf("  FAILED: %s drew nothing\n", work);
        g_failed = true;
    }
    std::fflush(stdout);
}

// Pixels that are neither white nor the workspace grey: what a drawing drew.
qint64 drawnPixels(const QImage &shot)
{
    const QImage img = shot.convertToFormat(QImage::Format_RGB32);
    qint64 n = 0;
    for (int y = 0; y < img.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const QRgb c = line[x] & 0xFFFFFF;
            n += c != 0xFFFFFF && c != 0xE9E9E9;
        }
    }
    return n;
}

double msSince(const QElapsedTimer &t) { return double(t.nsecsElapsed()) / 1e6; }

struct Spread {
    std::unique_ptr<CDrelmoApp> app;
    CDrelmoDoc *doc = nullptr;
    CDrelmoView *view = nullptr;
    CSeitenVorschau *strip = nullptr;
    CPictureObj *moving = nullptr;
};

Spread &spread()
{
    static Spread s;
    if (s.view)
        return s;
    QTemporaryDir &dir = tempDir();
    // The program's start on a new book, without its wizard.
    qb::Profile::writeString(QStringLiteral("Settings"), QStringLiteral("Assistent"), QStringLiteral("0"));
    CDrelmoView::SetSplashShown(false);
    s.app = std::make_unique<CDrelmoApp>();
    if (!qb::startProgram(*s.app, {QStringLiteral("/buch")}, true)) {
        std::printf("FAILED: the program did not start\n");
        std::exit(1);
    }
    qb::setMessageHandler(nullptr);
    qb::setWarningHandler(nullptr);
    s.doc = s.app->Document();
    s.doc->m_bWarnings = false;
    QMainWindow *frame = s.app->MainWindow();
    s.view = frame->findChild<CDrelmoView *>();
    s.strip = frame->findChild<CSeitenVorschau *>();
    if (!s.view || !s.strip) {
        std::printf("FAILED: no page view or page strip in the main window\n");
        std::exit(1);
    }
    // The window grown until the page view is about 1920 x 1080.
    frame->showNormal();
    frame->resize(2300, 1500);
    QApplication::processEvents();
    frame->resize(frame->size() + QSize(1920, 1080) - s.view->size());
    QApplication::processEvents();
    // Twenty 3000 x 2000 photo-like pictures in a 5 x 4 grid, on spreads 2 to 7.
    for (int spreadNo = 2; spreadNo <= 7; ++spreadNo) {
        s.doc->m_nCurrentPage = spreadNo;
        s.doc->SetPageSize();
        CPictureObjList &page = *s.doc->m_pages[size_t(spreadNo)];
        const int w = s.doc->m_nPageWidth, h = s.doc->m_nPageHeight;
        for (int i = 0; i < 20; ++i) {
            const QString file = dir.path() + QStringLiteral("/p%1.jpg").arg(i);
            if (spreadNo == 2) {
                QImage img(3000, 2000, QImage::Format_RGB32);
                img.fill(QColor::fromHsv(i * 18, 200, 220));
                QPainter p(&img);
                p.setPen(QPen(Qt::black, 40));
                p.drawEllipse(img.rect().adjusted(200, 200, -200, -200));
                p.end();
                img.save(file, "JPEG");
            }
            auto obj = std::make_unique<CPictureObj>();
            obj->LoadPicture(file);
            const int cw = w / 5, ch = h / 4;
            const PageRect r((i % 5) * cw + 20, (i / 5) * ch + 20, (i % 5 + 1) * cw - 20, (i / 5 + 1) * ch - 20);
            obj->SetBoundsRect(r);
            obj->SetAreaRect(r);
            SetTurnedCorners(*obj, r, i % 3 == 0 ? 5 : 0);
            CPictureObj *placed = page.AddHead(std::move(obj));
            if (spreadNo == 2)
                s.moving = placed;
        }
    }
    // Spreads 8 to 11: three 24-MP photos of noisy scenes each, for the
    // preview's turns (made once into the bench cache).
    const QStringList big = bookbench::cachedPhotos(12, 24.0, true);
    for (int spreadNo = 8; spreadNo <= 11; ++spreadNo) {
        s.doc->m_nCurrentPage = spreadNo;
        s.doc->SetPageSize();
        CPictureObjList &page = *s.doc->m_pages[size_t(spreadNo)];
        const int w = s.doc->m_nPageWidth, h = s.doc->m_nPageHeight;
        for (int i = 0; i < 3; ++i) {
            auto obj = std::make_unique<CPictureObj>();
            if (obj->LoadPicture(big[(spreadNo - 8) * 3 + i]) != 1)
                std::printf("FAILED: %s did not load\n", qPrintable(big[(spreadNo - 8) * 3 + i])), g_failed = true;
            const PageRect r(i * w / 3 + 40, h / 6, (i + 1) * w / 3 - 40, h * 5 / 6);
            obj->SetBoundsRect(r);
            obj->SetAreaRect(r);
            SetTurnedCorners(*obj, r, 0);
            page.AddHead(std::move(obj));
        }
    }
    s.doc->m_nCurrentPage = 1;
    s.view->GoToPage(2);
    s.strip->StartThumbnailThread();
    s.strip->WaitForThumbnails();
    QApplication::processEvents();
    s.view->Select(s.moving);
    QApplication::processEvents();
    std::printf("(the program's page view %d x %d, its page strip %d x %d)\n", s.view->width(), s.view->height(),
                s.strip->width(), s.strip->height());
    return s;
}

void fullRepaint()
{
    Spread &s = spread();
    std::vector<double> ms;
    for (int i = 0; i < 300; ++i) {
        QElapsedTimer t;
        t.start();
        s.view->repaint();
        ms.push_back(msSince(t));
    }
    report("page view full repaint 1920x1080, 20 pictures", percentiles(ms), "held (p50 ~6.5)",
           drawnPixels(s.view->BackBuffer()));
}

void arrowKeyMoves()
{
    Spread &s = spread();
    s.view->setFocus();
    // The strip draws the thumbnail right after each move's repaint instead of
    // once the moves settle: every move pays for its thumbnail here.
    const int settle = s.strip->SettleDelay();
    s.strip->SetSettleDelay(0);
    int thumbnails = 0;
    const QMetaObject::Connection counting =
        QObject::connect(s.strip, &CSeitenVorschau::thumbnailDrawn, [&](int item) { thumbnails += item == 2; });
    std::vector<double> ms;
    s.view->ResetStats();
    for (int i = 0; i < 500; ++i) {
        const int key = i % 2 ? Qt::Key_Left : Qt::Key_Right;
        const int before = thumbnails;
        QElapsedTimer t;
        t.start();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(s.view, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QApplication::sendEvent(s.view, &release);
        // The repaint of the invalidated area, then the strip's thumbnail.
        while (thumbnails == before && t.elapsed() < 5000)
            QApplication::processEvents();
        ms.push_back(msSince(t));
    }
    QObject::disconnect(counting);
    s.strip->SetSettleDelay(settle);
    const CDrelmoView::RedrawStats st = s.view->Stats();
    std::printf("  (%lld redraws, %.0f pixels redrawn per move of %d; %d thumbnails drawn)\n",
                static_cast<long long>(st.redraws), double(st.pixels) / 500.0, s.view->width() * s.view->height(),
                thumbnails);
    if (thumbnails != 500)
        std::printf("  FAILED: %d thumbnails for 500 moves\n", thumbnails), g_failed = true;
    report("arrow-key move, repaint and strip thumbnail (500 moves)", percentiles(ms), "p99 <= 16 ms",
           drawnPixels(s.view->BackBuffer()));
    // The strip's thumbnail alone: what the one frame after a settled run of
    // moves costs.
    std::vector<double> thumbMs;
    for (int i = 0; i < 100; ++i) {
        QElapsedTimer t;
        t.start();
        s.strip->UpdateThumbnail(2);
        thumbMs.push_back(msSince(t));
    }
    const qint64 thumb = drawnPixels(s.strip->Thumbnail(2));
    report("  of which the strip's thumbnail (100 drawn)", percentiles(thumbMs), "within a frame", thumb);
}

void calendarYearPage()
{
    LayoutRecord l;
    qb::readLayoutFile(QStringLiteral(QB_SOURCE_DIR "/data/Layouts/Kalender/3p001.lpk"), l);
    std::vector<double> ms;
    double firstMs = -1;
    qint64 drawn = 0;
    // A year page for each of 30 years: days fall differently each year.
    for (int round = 0; round < 3; ++round) {
        for (int year = 2016; year < 2046; ++year) {
            CPictureObjList p;
            qb::setCalendarGeometry(p, l, 2480, 3508);
            p.m_nMonthCode = 1001;
            p.m_nYear = year;
            QElapsedTimer t;
            t.start();
            qb::CalendarGrid(p).BuildCalendarGrid();
            // The process's first page also loads the fonts; it is given apart.
            if (firstMs < 0)
                firstMs = msSince(t);
            else
                ms.push_back(msSince(t));
            if (round == 0 && year == 2016) {
                QImage img(620, 877, QImage::Format_RGB32);
                img.fill(Qt::white);
                QPainter painter(&img);
                painter.scale(620.0 / 2480.0, 877.0 / 3508.0);
                p.Draw(ProductCalendar, &painter, 2480, 3508, false, true, false, {});
                painter.end();
                drawn = drawnPixels(img);
            }
        }
    }
    report("calendar year-page grid, per page", percentiles(ms), "<= 8 ms", drawn);
    std::printf("  (the process's first year page, fonts loaded with it: %.2f ms)\n", firstMs);
}

void previewPageTurn()
{
    Spread &s = spread();
    CVorschau dlg(s.doc);
    dlg.resize(1920, 1080);
    dlg.show();
    QApplication::processEvents();
    dlg.View()->Tick();
    QApplication::processEvents();
    auto *next = dlg.NavigationButton(2);
    auto *prev = dlg.NavigationButton(1);
    auto click = [](QAbstractButton *b) {
        const QPointF c = QPointF(b->rect().center());
        QMouseEvent press(QEvent::MouseButtonPress, c, b->mapToGlobal(c), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(b, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, c, b->mapToGlobal(c), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(b, &release);
    };
    auto idle = [&](int ms) {
        QElapsedTimer w;
        w.start();
        while (w.elapsed() < ms)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
    };
    std::vector<double> cold, warm, bigCold, bigLooked, bigSharp;
    for (int round = 0; round < 10; ++round) {
        // A cold turn: nothing drawn or decoded before.
        dlg.View()->DropRenderedPages();
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        QElapsedTimer t;
        t.start();
        click(next); // spread 2 to 3, twenty photos
        dlg.View()->viewport()->repaint();
        cold.push_back(msSince(t));
        // The time the user looks: the neighbours are made ready meanwhile.
        idle(300);
        t.restart();
        click(prev); // back to 2
        dlg.View()->viewport()->repaint();
        warm.push_back(msSince(t));
        idle(300);
    }
    if (dlg.View()->Page() != 2)
        std::printf("  FAILED: the preview ended on page %d, not 2\n", dlg.View()->Page()), g_failed = true;
    const qint64 drawn = drawnPixels(dlg.View()->viewport()->grab().toImage());
    report("preview page turn, pictures not yet decoded", percentiles(cold), "beside repaint", drawn);
    report("preview page turn after looking 300 ms", percentiles(warm), "beside repaint", drawn);

    // Spreads of three 24-MP photos: 8 to 9 cold, then 9 to 10 after looking a moment.
    qint64 bigDrawn = 0;
    for (int round = 0; round < 6; ++round) {
        dlg.View()->OnPreviewCommand(CVorschauView::CmdPage, 8);
        idle(50);
        if (dlg.View()->Page() != 8)
            std::printf("  FAILED: the preview did not go to page 8\n"), g_failed = true;
        dlg.View()->DropRenderedPages();
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        QElapsedTimer t;
        t.start();
        click(next); // 8 to 9, nothing decoded
        dlg.View()->viewport()->repaint();
        bigCold.push_back(msSince(t));
        bigDrawn = std::min<qint64>(bigDrawn ? bigDrawn : LLONG_MAX, drawnPixels(dlg.View()->viewport()->grab().toImage()));
        // The turn shows the previews of pictures still decoding; then the
        // photos at the size shown replace them.
        while (dlg.View()->ShowsStandIns() && t.elapsed() < 5000)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        bigSharp.push_back(msSince(t));
        idle(600);
        t.restart();
        click(next); // 9 to 10, decoded while the user looked at 9
        dlg.View()->viewport()->repaint();
        bigLooked.push_back(msSince(t));
    }
    if (dlg.View()->Page() != 10)
        std::printf("  FAILED: the preview ended on page %d, not 10\n", dlg.View()->Page()), g_failed = true;
    // Three photos over most of a spread: far more than a page number's pixels.
    if (bigDrawn < dlg.View()->viewport()->width() * dlg.View()->viewport()->height() / 10)
        std::printf("  FAILED: the 24-MP spread showed %lld pixels, not its photos\n", static_cast<long long>(bigDrawn)),
            g_failed = true;
    std::printf("  (spreads 8 to 11 of %d; page %d shown)\n", s.doc->m_nPageCount, dlg.View()->Page());
    report("preview first turn to 3 x 24-MP photos (cold)", percentiles(bigCold), "<= 100 ms", bigDrawn);
    report("  the same photos at the size shown after", percentiles(bigSharp), "decoding bound",
           drawnPixels(dlg.View()->viewport()->grab().toImage()));
    report("preview turn to 3 x 24-MP after looking 600 ms", percentiles(bigLooked), "<= 100 ms",
           drawnPixels(dlg.View()->viewport()->grab().toImage()));
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qputenv("XDG_CONFIG_HOME", (tempDir().path() + QStringLiteral("/config")).toUtf8());
    qb::Profile::reset();
    qb::setDataFolder(QStringLiteral(QB_SOURCE_DIR "/data"));
    fullRepaint();
    arrowKeyMoves();
    calendarYearPage();
    previewPageTurn();
    // Windows go before the application does.
    if (spread().app) {
        spread().doc->SetModifiedFlag(false);
        spread().app->MainWindow()->close();
    }
    spread().app.reset();
    setActiveDocument(nullptr);
    std::fflush(stdout);
    return g_failed ? 1 : 0;
}
