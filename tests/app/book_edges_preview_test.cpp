// The preview of a spread of the shipped books whose edge types cut their
// pages, opened from the menu of the running designer on a book made by
// `qbtool generate`: the cut lines of the edge type 4 keep the bleed from the
// spine, those of the edge type 3 reach it, and a book without edges of its
// own draws none.
#include "DesignerWindow.h"
#include "ModalDriver.h"
#include "QtTestApp.h"

#include "panels/SeitenVorschau.h"
#include "platform/CommandTarget.h"
#include "view/PreviewDlg.h"
#include "view/PreviewView.h"

#include <QListWidget>

#include <cmath>

namespace {

using qbtest::DesignerWindow;

struct PreviewCase {
    const char *name;
    const char *code;
    bool cutAtTheEdges;  // cut lines a bleed inside the spread's outer edges
    bool cutBesideSpine; // cut lines a bleed either side of the spine
};

void PrintTo(const PreviewCase &c, std::ostream *os) { *os << c.name; }

class BookEdgesPreview : public DesignerWindow, public ::testing::WithParamInterface<PreviewCase> {};

// How many rows of the preview, between two, have the cut lines' colour at a
// point of a row (the line falls on one of the two pixels either side of it).
int cutLinePixels(const QImage &img, double x, int top, int bottom)
{
    int n = 0;
    for (int y = std::max(0, top); y < std::min(img.height(), bottom); ++y) {
        bool line = false;
        for (int px : {int(std::floor(x)), int(std::ceil(x))})
            line |= px >= 0 && px < img.width() && (img.pixel(px, y) & 0xFFFFFF) == 0xD6D6D6;
        n += line;
    }
    return n;
}

TEST_P(BookEdgesPreview, CutLinesFollowTheEdgeType)
{
    const PreviewCase c = GetParam();
    const QString pictures = qbtest::makePictures(qpath("bilder"), 4);
    const QString project = qpath(std::string(c.code) + ".qgb");
    const auto made = qbtest::run("QUENBROOK_HOME=" + qbtest::shellQuote(qbtest::shippedData().toStdString()) + " " +
                                  qbtest::qbtool() + " generate book " + qbtest::shellQuote(pictures.toStdString()) +
                                  " " + qbtest::shellQuote(project.toStdString()) + " --format " + c.code + " 2>&1");
    ASSERT_EQ(made.exitCode, 0) << made.out;
    ASSERT_NO_FATAL_FAILURE(start(QStringList{project}));
    // Spread 2 chosen in the page strip.
    auto *strip = frame()->findChild<CSeitenVorschau *>();
    ASSERT_TRUE(strip);
    QListWidget *list = strip->List();
    list->scrollToItem(list->item(2));
    QTest::qWait(30);
    const QRect item = list->visualItemRect(list->item(2));
    click(list->viewport(), QPoint(item.center().x(), item.top() + 30));
    ASSERT_EQ(doc().m_nCurrentPage, 2);

    qbtest::ModalDriver driver;
    QImage preview;
    QTransform map;
    driver.then("CVorschau", [&](QWidget *w) {
        auto *dlg = static_cast<CVorschau *>(w);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg));
        CVorschauView *view = dlg->View();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view->FitPending(); }, 5000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view->ShowsStandIns(); }, 10000));
        QTest::qWait(100);
        EXPECT_EQ(view->Page(), 2);
        preview = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        map = view->LogicalToDevice();
        dlg->reject();
    });
    ASSERT_NO_FATAL_FAILURE(chooseMenuCommand(ID_PREVIEW));
    ASSERT_TRUE(QTest::qWaitFor([&] { return driver.steps.empty() && !QApplication::activeModalWidget(); }, 20000))
        << driver.seen.join(',').toStdString();
    ASSERT_FALSE(preview.isNull());

    const FormatRecord &f = doc().m_formats[doc().m_nFormat];
    const int W = doc().m_nPageWidth, H = doc().m_nPageHeight, b = f.m_nPageBleed;
    // Down a column of the spread, clear of the bleed at its top and foot.
    auto linePixels = [&](int x) {
        const QPointF top = map.map(QPointF(x, b + 60)), bottom = map.map(QPointF(x, H - b - 60));
        return cutLinePixels(preview, top.x(), int(top.y()), int(bottom.y()));
    };
    const QRectF spread = map.mapRect(QRectF(0, 0, W, H));
    ASSERT_TRUE(QRectF(preview.rect()).adjusted(-1, -1, 1, 1).contains(spread))
        << "the fitted spread " << spread.x() << "," << spread.y() << " " << spread.width() << "x" << spread.height()
        << " in a view of " << preview.width() << "x" << preview.height();
    const int rows = map.map(QPointF(0, H - b - 60)).toPoint().y() - map.map(QPointF(0, b + 60)).toPoint().y();
    ASSERT_GT(rows, 50);
    for (const auto &[x, what] : {std::pair{b, "left edge"}, std::pair{W - b, "right edge"}}) {
        if (c.cutAtTheEdges)
            EXPECT_GT(linePixels(x), rows / 5) << "a cut line at the " << what;
        else
            EXPECT_EQ(linePixels(x), 0) << "a cut line at the " << what;
    }
    for (const auto &[x, what] : {std::pair{W / 2 - b, "left of the spine"}, std::pair{W / 2 + b, "right of the spine"}}) {
        if (c.cutBesideSpine)
            EXPECT_GT(linePixels(x), rows / 5) << "a cut line " << what;
        else
            EXPECT_EQ(linePixels(x), 0) << "a cut line " << what;
    }
    EXPECT_GT(linePixels(W / 2), rows / 5) << "the spine's line";
    doc().SetModifiedFlag(false);
}

INSTANTIATE_TEST_SUITE_P(ShippedBooks, BookEdgesPreview,
                         ::testing::Values(PreviewCase{"LinenBookEdgeFour", "HL", true, true},
                                           PreviewCase{"BlackBookEdgeThree", "Cb", true, false},
                                           PreviewCase{"PlainBookNoEdges", "FB30", false, false}),
                         [](const ::testing::TestParamInfo<PreviewCase> &i) { return std::string(i.param.name); });

} // namespace
