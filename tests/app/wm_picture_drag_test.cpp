// Pictures dragged out of the picture list in the running designer on a real
// X server under a window manager, the mouse moved by X itself (xdotool):
// within the list, onto the page, onto the page and back, onto the page strip
// (which takes no pictures), out of the window, and cancelled with Esc over the
// list or the page. Once the button is up nothing of the gesture may stay in
// the list: what the X server shows of it is what a fresh drawing shows, and
// between the cards it is as it was before the drag (the press that started
// the drag selected the card, and the selection drew the card's empty caption
// as a small blue bar below it, which stayed there like a drop mark).
// Run by tests/support/run_under_openbox.sh.
#include "DesignerWindow.h"
#include "XDotool.h"

#include "panels/PicListForm.h"
#include "panels/PictureCard.h"
#include "panels/SeitenVorschau.h"
#include "panels/ThumbnailLoader.h"

#include <QDir>
#include <QElapsedTimer>
#include <QListWidget>
#include <QScreen>

namespace {

using qbtest::DesignerWindow;

enum class PictureDragTo { ListCard, Page, PageAndBack, PageStrip, OutOfWindow };

struct PictureDragCase {
    const char *name;
    PictureDragTo to;
    bool escape; // Esc pressed before the button goes up
};

class WmPictureDrag : public DesignerWindow, public ::testing::WithParamInterface<PictureDragCase> {
protected:
    // What the X server shows of a widget.
    static QImage onScreen(QWidget *w)
    {
        const QRect area(w->mapToGlobal(QPoint(0, 0)), w->size());
        return w->screen()->grabWindow(0).toImage().copy(area).convertToFormat(QImage::Format_RGB32);
    }
    // Where the list's visible cards are drawn, a pixel of room around each.
    static QRegion cards(QListWidget *list)
    {
        QRegion region;
        for (int i = 0; i < list->count(); ++i) {
            const QRect item = list->visualItemRect(list->item(i));
            QRect card(QPoint(0, 0), qb::kPictureCardSize);
            card.moveCenter(QPoint(item.center().x(), 0));
            card.moveTop(item.top());
            region += card.adjusted(-2, -2, 2, 2).translated(list->viewport()->pos());
        }
        return region;
    }
};

TEST_P(WmPictureDrag, NothingOfTheGestureStaysInTheList)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    const PictureDragCase c = GetParam();
    // A book made from a folder of photos: the picture list shows that folder.
    const QString folder = qbtest::makePictures(qpath("reise"), 6);
    const QString book = qpath("reise.qgb");
    const auto made = qbtest::run("QUENBROOK_HOME=" + qbtest::shellQuote(qbtest::shippedData().toStdString()) + " " +
                                  qbtest::qbtool() + " generate book " + qbtest::shellQuote(folder.toStdString()) + " " +
                                  qbtest::shellQuote(book.toStdString()) + " --today 2026-03-15");
    ASSERT_EQ(made.exitCode, 0) << made.out;
    start(QStringList{QStringLiteral("/buch"), book});
    frame()->move(0, 0);
    frame()->resize(1100, 800);
    auto *pane = frame()->findChild<CPicListForm *>();
    auto *strip = frame()->findChild<CSeitenVorschau *>();
    ASSERT_TRUE(pane && strip);
    ASSERT_TRUE(QTest::qWaitFor([&] { return doc().PicturesOutstanding() == 0 && !pane->Loader().IsRunning(); }, 60000));
    m_view->GoToPage(2);
    QTest::qWait(400);
    QListWidget *list = pane->List();
    ASSERT_GE(list->count(), 3);
    const QImage before = onScreen(list);
    const qsizetype usedBefore = doc().m_usedPictures.size();

    const auto centreOf = [](QListWidget *l, int row) {
        return l->viewport()->mapToGlobal(l->visualItemRect(l->item(row)).center());
    };
    const QPoint from = centreOf(list, 0);
    const QPoint onPage = m_view->mapToGlobal(m_view->rect().center());
    QStringList args{QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y()),
                     QStringLiteral("sleep"),     QStringLiteral("0.3"),     QStringLiteral("mousedown"),
                     QStringLiteral("1"),         QStringLiteral("sleep"),   QStringLiteral("0.1")};
    QPoint at = from;
    const auto moveTo = [&](QPoint to) {
        qbtest::slowMove(args, at, to, 25);
        at = to;
    };
    switch (c.to) {
    case PictureDragTo::ListCard:
        moveTo(centreOf(list, 2));
        break;
    case PictureDragTo::Page:
        moveTo(onPage);
        break;
    case PictureDragTo::PageAndBack:
        moveTo(onPage);
        moveTo(centreOf(list, 1));
        break;
    case PictureDragTo::PageStrip:
        moveTo(centreOf(strip->List(), 3));
        break;
    case PictureDragTo::OutOfWindow:
        moveTo(centreOf(list, 2));
        moveTo(frame()->mapToGlobal(QPoint(frame()->width() + 60, 300)));
        break;
    }
    args << QStringLiteral("sleep") << QStringLiteral("0.3");
    if (c.escape)
        args << QStringLiteral("key") << QStringLiteral("Escape") << QStringLiteral("sleep") << QStringLiteral("0.3");
    args << QStringLiteral("mouseup") << QStringLiteral("1") << QStringLiteral("sleep") << QStringLiteral("0.3")
         // the view takes a picture let go over it on the next move of the mouse
         << QStringLiteral("mousemove_relative") << QStringLiteral("3") << QStringLiteral("3");
    ASSERT_TRUE(qbtest::xdotool(args));
    EXPECT_EQ(doc().m_bDragPicture, false) << "the drag ended";
    if (c.to == PictureDragTo::Page && !c.escape) {
        EXPECT_EQ(doc().m_usedPictures.size(), usedBefore + 1) << "the picture was let go on the page";
    }

    // The X server's pixels of the list against a fresh drawing of it, until
    // they agree or the time is up (a card decoded again arrives late on a
    // busy machine), and between the cards against the list before the drag.
    QImage screen, fresh;
    qint64 stale = 0, left = 0;
    const QRegion between = QRegion(list->rect()) - cards(list);
    QElapsedTimer waited;
    waited.start();
    do {
        QTest::qWait(200);
        screen = onScreen(list);
        fresh = list->grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(screen.size(), fresh.size());
        ASSERT_EQ(screen.size(), before.size());
        stale = left = 0;
        for (int y = 0; y < screen.height(); ++y)
            for (int x = 0; x < screen.width(); ++x) {
                stale += screen.pixel(x, y) != fresh.pixel(x, y);
                left += between.contains(QPoint(x, y)) && screen.pixel(x, y) != before.pixel(x, y);
            }
    } while ((stale || left) && waited.elapsed() < 5000);
    if (stale || left) {
        const QString base = QDir::temp().filePath(QStringLiteral("qb-wm-picture-drag-%1").arg(QLatin1String(c.name)));
        before.save(base + QStringLiteral("-before.png"));
        screen.save(base + QStringLiteral("-screen.png"));
        fresh.save(base + QStringLiteral("-fresh.png"));
    }
    EXPECT_EQ(stale, 0) << "pixels of the list the X server shows apart from a fresh drawing (pictures in "
                        << qPrintable(QDir::tempPath()) << "/qb-wm-picture-drag-" << c.name << "-*.png)";
    EXPECT_EQ(left, 0) << "pixels between the cards that the drag changed (pictures in " << qPrintable(QDir::tempPath())
                       << "/qb-wm-picture-drag-" << c.name << "-*.png)";
}

INSTANTIATE_TEST_SUITE_P(
    XDrags, WmPictureDrag,
    ::testing::Values(PictureDragCase{"WithinTheList", PictureDragTo::ListCard, false},
                      PictureDragCase{"OntoThePage", PictureDragTo::Page, false},
                      PictureDragCase{"OntoThePageAndBack", PictureDragTo::PageAndBack, false},
                      PictureDragCase{"OntoThePageStrip", PictureDragTo::PageStrip, false},
                      PictureDragCase{"OutOfTheWindow", PictureDragTo::OutOfWindow, false},
                      PictureDragCase{"EscOverTheList", PictureDragTo::ListCard, true},
                      PictureDragCase{"EscOverThePage", PictureDragTo::Page, true}),
    [](const ::testing::TestParamInfo<PictureDragCase> &i) { return std::string(i.param.name); });

} // namespace
