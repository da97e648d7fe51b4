// The preview of a spread of the shipped books whose edge types cut their
// pages, opened from the menu of the running designer on a book made by
// `qbtool generate`: the cut lines of the edge type 4 keep the bleed from the
// spine, those of the edge type 3 reach it, and a book without edges of its
// own draws none. On the last spread, a photo-paper book (an "F" after the
// code's first letter) printed to the spine shows its "F" mark at the foot of
// the empty right half; no other book does.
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

// The designer opened on a shipped book made by `qbtool generate`, a spread
// chosen in the page strip and the preview opened from the menu.
class BookPreview : public DesignerWindow {
protected:
    using Shown = qbtest::PreviewShot;

    void openBook(const char *code)
    {
        const QString project = generateBook(code);
        ASSERT_FALSE(project.isEmpty());
        ASSERT_NO_FATAL_FAILURE(start(QStringList{project}));
    }

    // The preview as drawn once it has fitted the page and loaded the pictures.
    void openPreview(Shown &shown)
    {
        qbtest::ModalDriver driver;
        driver.then("CVorschau", [&](QWidget *w) { qbtest::takePreviewShot(w, shown); });
        ASSERT_NO_FATAL_FAILURE(chooseMenuCommand(ID_PREVIEW));
        ASSERT_TRUE(QTest::qWaitFor([&] { return driver.steps.empty() && !QApplication::activeModalWidget(); }, 20000))
            << driver.seen.join(',').toStdString();
        ASSERT_FALSE(shown.image.isNull());
        const QRectF spread = shown.map.mapRect(QRectF(0, 0, doc().m_nPageWidth, doc().m_nPageHeight));
        ASSERT_TRUE(QRectF(shown.image.rect()).adjusted(-1, -1, 1, 1).contains(spread))
            << "the fitted spread " << spread.x() << "," << spread.y() << " " << spread.width() << "x"
            << spread.height() << " in a view of " << shown.image.width() << "x" << shown.image.height();
    }
};

class BookEdgesPreview : public BookPreview, public ::testing::WithParamInterface<PreviewCase> {};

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
    ASSERT_NO_FATAL_FAILURE(openBook(c.code));
    ASSERT_NO_FATAL_FAILURE(chooseSpread(2));
    Shown shown;
    ASSERT_NO_FATAL_FAILURE(openPreview(shown));
    EXPECT_EQ(shown.page, 2);
    const QImage &preview = shown.image;
    const QTransform &map = shown.map;

    const FormatRecord &f = doc().m_formats[doc().m_nFormat];
    const int W = doc().m_nPageWidth, H = doc().m_nPageHeight, b = f.m_nPageBleed;
    // Down a column of the spread, clear of the bleed at its top and foot.
    auto linePixels = [&](int x) {
        const QPointF top = map.map(QPointF(x, b + 60)), bottom = map.map(QPointF(x, H - b - 60));
        return cutLinePixels(preview, top.x(), int(top.y()), int(bottom.y()));
    };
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

struct FMarkCase {
    const char *name;
    const char *code;
    bool marked; // the "F" mark on the last spread
};

void PrintTo(const FMarkCase &c, std::ostream *os) { *os << c.name; }

class LastSpreadFMark : public BookPreview, public ::testing::WithParamInterface<FMarkCase> {};

// The mark's outline and letter are the only grey darker than the hatching
// and the cut lines on the empty half of the last spread.
bool markGrey(QRgb c)
{
    return qRed(c) <= 200 && std::abs(qRed(c) - qGreen(c)) < 12 && std::abs(qGreen(c) - qBlue(c)) < 12;
}

int markPixels(const QImage &img, const QRect &r)
{
    int n = 0;
    for (int y = std::max(0, r.top()); y <= std::min(img.height() - 1, r.bottom()); ++y)
        for (int x = std::max(0, r.left()); x <= std::min(img.width() - 1, r.right()); ++x)
            n += markGrey(img.pixel(x, y));
    return n;
}

TEST_P(LastSpreadFMark, OnlyPhotoPaperPrintedToTheSpineIsMarked)
{
    const FMarkCase c = GetParam();
    ASSERT_NO_FATAL_FAILURE(openBook(c.code));
    const int last = doc().m_nPageCount;
    ASSERT_NO_FATAL_FAILURE(chooseSpread(last));
    Shown shown;
    ASSERT_NO_FATAL_FAILURE(openPreview(shown));
    EXPECT_EQ(shown.page, last);

    const FormatRecord &f = doc().m_formats[doc().m_nFormat];
    const int W = doc().m_nPageWidth, H = doc().m_nPageHeight, b = f.m_nPageBleed;
    // At the foot of the right half, which the last spread leaves empty.
    const QRect at = shown.map.mapRect(QRectF(W - b - 130, H - b - 288, 106, 264)).toAlignedRect();
    ASSERT_GT(at.height(), 20) << "the mark's place is too small to look at";
    if (c.marked) {
        // Its outline down both sides, nearly all the way.
        for (const auto &[x, side] : {std::pair{at.left(), "left"}, std::pair{at.right(), "right"}}) {
            int rows = 0;
            for (int y = at.top() + 2; y <= at.bottom() - 2; ++y)
                rows += markPixels(shown.image, QRect(x - 1, y, 3, 1)) > 0;
            EXPECT_GT(rows, (at.height() - 4) * 3 / 4) << "the mark's " << side << " side";
        }
    } else {
        EXPECT_EQ(markPixels(shown.image, at.adjusted(-2, -2, 2, 2)), 0) << "a mark where none belongs";
    }
    // And nowhere else along the foot of that half.
    const QRect beside = shown.map.mapRect(QRectF(W / 2 + b + 60, H - b - 288, W / 2 - 2 * b - 400, 264)).toAlignedRect();
    EXPECT_EQ(markPixels(shown.image, beside), 0) << "a mark beside its place";
    doc().SetModifiedFlag(false);
}

INSTANTIATE_TEST_SUITE_P(ShippedBooks, LastSpreadFMark,
                         ::testing::Values(FMarkCase{"PhotoPaperEdgeThree", "BF20", true},
                                           FMarkCase{"PhotoPaperNoEdges", "BF30", false},
                                           FMarkCase{"BlackBookEdgeThree", "Cb", false}),
                         [](const ::testing::TestParamInfo<FMarkCase> &i) { return std::string(i.param.name); });

} // namespace
