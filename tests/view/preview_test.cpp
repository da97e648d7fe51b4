// The preview dialog and its view: they open on the current page, browse
// without moving the designer, speak through commands and status, and the
// page list and zoom labels follow the product.
#include "ViewFixture.h"

#include "platform/LanguageTexts.h"
#include "platform/MessageBox.h"
#include "view/Buttons.h"
#include "view/PreviewDlg.h"
#include "view/PreviewView.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace qbtest;

class PreviewTest : public ViewTest {
protected:
    // The preview opened on the current spread, shown and drawn once.
    void showPreview(CVorschau &dlg)
    {
        dlg.resize(1000, 800);
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        dlg.View()->Tick();
        QCoreApplication::processEvents();
    }
    // The colour the preview shows at the middle of a photo placed at 500,500-2500,1833.
    static QColor centreColour(CVorschauView *view)
    {
        const QImage shot = view->viewport()->grab().toImage();
        const QPointF centre = view->LogicalToDevice().map(QPointF(1500, 1166));
        return shot.pixelColor((centre * shot.devicePixelRatio()).toPoint());
    }
};

TEST_F(PreviewTest, OpensOnTheCurrentSpreadAndBrowsingLeavesTheDesignerThere)
{
    start("/buch");
    ASSERT_GE(m_doc->m_nPageCount, 6);
    m_view->GoToPage(5);
    ASSERT_EQ(m_doc->m_nCurrentPage, 5);
    CVorschau dlg(m_doc.get());
    EXPECT_EQ(dlg.Page(), 5);
    EXPECT_EQ(dlg.View()->Page(), 5);
    EXPECT_EQ(dlg.PageCombo()->currentIndex(), 5);
    dlg.OnNextPage();
    dlg.OnNextPage();
    EXPECT_EQ(dlg.View()->Page(), 7);
    dlg.OnFirstPage();
    EXPECT_EQ(dlg.View()->Page(), 0);
    EXPECT_EQ(m_doc->m_nCurrentPage, 5); // the designer stays on spread 5

    // The cover has its own size: moving to a spread re-fits, between spreads the zoom stays.
    const FormatRecord &f = m_doc->m_formats[m_doc->m_nFormat];
    EXPECT_EQ(dlg.View()->PageWidth(), f.m_nCoverWidth);
    dlg.OnNextPage();
    EXPECT_EQ(dlg.View()->PageWidth(), f.m_nPageWidth);
    dlg.View()->SetZoomLevel(7);
    const float zoom = dlg.View()->Zoom();
    dlg.OnNextPage();
    EXPECT_EQ(dlg.View()->Zoom(), zoom);
}

TEST_F(PreviewTest, NavigationStopsAtTheEndsAndSendsNothingThere)
{
    start("/karte");
    CVorschau dlg(m_doc.get());
    const int n = m_doc->m_nPageCount;
    dlg.OnLastPage();
    EXPECT_EQ(dlg.View()->Page(), n - 1); // cards end one page earlier
    dlg.OnNextPage();
    EXPECT_EQ(dlg.View()->Page(), n - 1);
    dlg.OnFirstPage();
    dlg.OnPrevPage();
    EXPECT_EQ(dlg.View()->Page(), 0);
    EXPECT_EQ(dlg.Page(), 0);
}

TEST_F(PreviewTest, ZoomLabelsFollowTheViewsFactor)
{
    start("/karte");
    CVorschau dlg(m_doc.get());
    CVorschauView *view = dlg.View();
    EXPECT_TRUE(view->FitPending());
    view->Tick();
    EXPECT_FALSE(view->FitPending());
    EXPECT_EQ(view->Zoom(), 0.8f); // cards open at "100%"
    EXPECT_EQ(dlg.ZoomCombo()->currentText(), QStringLiteral("100%"));
    dlg.SendToView(CVorschauView::CmdZoomLevel, 7);
    view->Tick();
    EXPECT_EQ(dlg.ZoomCombo()->currentText(), QStringLiteral("200%"));
    // The status reports the page the view shows.
    view->OnPreviewCommand(CVorschauView::CmdPage, 1);
    view->Tick();
    EXPECT_EQ(dlg.Page(), 1);
}

TEST_F(PreviewTest, PostersHaveNoPageListAndTheirOwnScale)
{
    start("/poster", QSize(900, 700));
    CVorschau dlg(m_doc.get());
    EXPECT_TRUE(CVorschau::PageEntries(*m_doc).isEmpty());
    EXPECT_TRUE(dlg.PageCombo()->isHidden());
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(dlg.NavigationButton(i)->isHidden());
    dlg.View()->Tick(); // the first tick fits the poster with room for its size labels
    EXPECT_EQ(dlg.View()->CurrentLevel(), -1);
    dlg.SendToView(CVorschauView::CmdZoomLevel, 4);
    EXPECT_NEAR(dlg.View()->Zoom(), 2.4038f, 1e-4);
    dlg.View()->Tick();
    EXPECT_EQ(dlg.ZoomCombo()->currentText(), QStringLiteral("100%"));
    dlg.View()->SetZoom(3.0048f);
    dlg.View()->Tick();
    EXPECT_EQ(dlg.ZoomCombo()->currentText(), QStringLiteral("125%"));
}

TEST_F(PreviewTest, PageListsFollowTheProduct)
{
    start("/buch");
    m_doc->m_nPageCount = 4;
    const QString page = m_doc->m_pTexts->Text(TextKey::MainText3), spread = m_doc->m_pTexts->Text(TextKey::MainText4);
    EXPECT_EQ(CVorschau::PageEntries(*m_doc),
              QStringList({m_doc->m_pTexts->Text(TextKey::MainText2), page + " 1", spread + " 2+3", spread + " 4+5",
                           page + " 6"}));

    start("/karte");
    m_doc->m_nPageCount = 4;
    FormatRecord &f = m_doc->m_formats[m_doc->m_nFormat];
    f.m_bDoublePage = 1;
    // The language's words, as the page strip and the view's header have them.
    const QString card = m_doc->m_pTexts->Text(TextKey::MainText36), outside = m_doc->m_pTexts->Text(TextKey::MainText37),
                  inside = m_doc->m_pTexts->Text(TextKey::MainText38);
    EXPECT_EQ(CVorschau::PageEntries(*m_doc),
              QStringList({"1. " + card + " " + outside, "1. " + card + " " + inside, "2. " + card + " " + outside,
                           "2. " + card + " " + inside}));
    f.m_bDoublePage = 0;
    EXPECT_EQ(CVorschau::PageEntries(*m_doc).value(2), "3. " + card + " " + outside);
}

TEST_F(PreviewTest, DrawsThePageWithoutEditingAids)
{
    start("/buch");
    m_view->GoToPage(2);
    place(pictureFile("red.png", Qt::red), PageRect{500, 500, 1500, 1500});
    CVorschau dlg(m_doc.get());
    dlg.resize(1000, 800);
    dlg.show();
    dlg.View()->Tick();
    const QImage shot = dlg.View()->viewport()->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    // The picture shows at the place the view's mapping gives it.
    const QPointF centre = dlg.View()->LogicalToDevice().map(QPointF(1000, 1000));
    const QColor c = shot.pixelColor(centre.toPoint() * shot.devicePixelRatio());
    EXPECT_GT(c.red(), 200);
    EXPECT_LT(c.green(), 60);
}

TEST_F(PreviewTest, PageNumbersShowAndABadPositionIsReportedOnceOutsidePainting)
{
    start("/buch");
    m_view->GoToPage(2);
    m_doc->m_bPageNumbers = true;
    m_doc->m_nPageNumberSize = 200;
    m_doc->m_crPageNumber = 0x0000FF; // red in COLORREF order
    CVorschau dlg(m_doc.get());
    dlg.resize(1000, 800);
    dlg.show();
    dlg.View()->Tick();
    auto redPixels = [&] {
        const QImage shot = dlg.View()->viewport()->grab().toImage();
        int n = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                n += c.red() > 200 && c.green() < 80 && c.blue() < 80;
            }
        return n;
    };
    EXPECT_GT(redPixels(), 0); // the numbers of spread 2 are drawn

    qb::clearShownMessages();
    m_doc->m_nPageNumberPosition = 7;
    dlg.View()->DropRenderedPages(); // the document changed under the open window
    dlg.View()->viewport()->grab(); // painting asks nothing
    EXPECT_TRUE(qb::shownMessages().isEmpty());
    QCoreApplication::processEvents();
    ASSERT_EQ(qb::shownMessages().size(), 1);
    EXPECT_EQ(qb::shownMessages()[0].text, QStringLiteral("Fehler: Seitenanzahl"));
    dlg.View()->viewport()->grab();
    QCoreApplication::processEvents();
    EXPECT_EQ(qb::shownMessages().size(), 1); // once only
}

TEST_F(PreviewTest, PageTurnsByMouseAreAllTakenAndDrawnPagesAreKept)
{
    start("/buch");
    ASSERT_GE(m_doc->m_nPageCount, 8);
    // A large photo-like picture on spreads 2 to 7, each in its own colour.
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::magenta, Qt::cyan, Qt::yellow};
    for (int i = 0; i < 6; ++i) {
        m_view->GoToPage(2 + i);
        QImage img(3000, 2000, QImage::Format_RGB32);
        img.fill(colours[i]);
        const QString file = qpath("photo" + std::to_string(i) + ".jpg");
        ASSERT_TRUE(img.save(file, "JPEG"));
        place(file, PageRect{500, 500, 2500, 1833});
    }
    m_view->GoToPage(2);
    CVorschau dlg(m_doc.get());
    ASSERT_NO_FATAL_FAILURE(showPreview(dlg));
    CVorschauView *view = dlg.View();
    const int decodedAtStart = view->PicturesDecoded();
    auto centreColour = [view] { return PreviewTest::centreColour(view); };
    const QColor first = centreColour();
    EXPECT_GT(first.red(), 200);
    EXPECT_LT(first.green(), 60) << "spread 2 shows its red photo";

    // Five clicks on ">" in quick succession, nothing painted between them:
    // each click turns one page.
    QAbstractButton *next = dlg.NavigationButton(2);
    QAbstractButton *prev = dlg.NavigationButton(1);
    for (int i = 0; i < 5; ++i)
        QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_EQ(view->Page(), 7);
    EXPECT_EQ(dlg.PageCombo()->currentIndex(), 7);
    QCoreApplication::processEvents();
    const QColor last = centreColour();
    EXPECT_GT(last.red(), 200);
    EXPECT_GT(last.green(), 200);
    EXPECT_LT(last.blue(), 60) << "spread 7 shows its yellow photo";

    // The photos were decoded at the size the window shows them, not at their
    // 3000 x 2000 pixels: one decode per photo however often a page is drawn.
    const int decoded = view->PicturesDecoded();
    EXPECT_GE(decodedAtStart, 1);
    EXPECT_LE(decoded - decodedAtStart, 5) << "one decode for each photo turned to, at most";

    // Turning back to pages drawn before draws nothing again; a click that
    // arrives while a page is being drawn is taken after it. The user looks
    // at spread 7 for a moment first: the idle time then draws its
    // neighbours, once their pictures are decoded on the workers, which on a
    // busy machine takes more than one turn of the event loop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->HasDrawn(7) && view->HasDrawn(6); }, 10000))
        << "spread 7 is shown with its photo and the idle time after the turn draws spread 6";
    const int rendered = view->PagesRendered(), decodedBeforeBack = view->PicturesDecoded();
    // The turn and the window's drawing of spread 6 (the grab), before any
    // idle time goes on to spread 5.
    QTest::mouseClick(prev, Qt::LeftButton);
    EXPECT_EQ(view->Page(), 6);
    const QColor six = centreColour();
    EXPECT_EQ(view->PagesRendered(), rendered) << "spread 6 is drawn again";
    EXPECT_GT(six.green(), 200);
    EXPECT_GT(six.blue(), 200);
    EXPECT_LT(six.red(), 60) << "spread 6 shows its cyan photo";
    EXPECT_EQ(view->PicturesDecoded(), decodedBeforeBack);
}

// The preview draws pages into bitmaps of the window's size: a page's
// background is decoded at the size it shows there, not at its pictures'
// pixels, and shows.
TEST_F(PreviewTest, BackgroundsAreDecodedAtTheSizeTheWindowShowsThem)
{
    start("/buch");
    QImage img(3000, 2000, QImage::Format_RGB32);
    img.fill(Qt::blue);
    const QString left = qpath("left.jpg");
    ASSERT_TRUE(img.save(left, "JPEG"));
    img.fill(Qt::red);
    const QString right = qpath("right.jpg");
    ASSERT_TRUE(img.save(right, "JPEG"));
    CPictureObjList &page = *m_doc->m_pages[2];
    ASSERT_TRUE(page.SetBackgroundImages(left, right));
    m_view->GoToPage(2);
    CVorschau dlg(m_doc.get());
    dlg.resize(1000, 800);
    dlg.show();
    dlg.View()->Tick();
    const QImage shot = dlg.View()->viewport()->grab().toImage();
    ASSERT_NE(page.GetBackgroundImage(), nullptr);
    EXPECT_LT(page.GetBackgroundImage()->width(), 2 * 1000) << "not the pictures' 2 x 3000 pixels";
    EXPECT_GT(page.GetBackgroundImage()->width(), 2 * 100);
    const QPointF at =
        dlg.View()->LogicalToDevice().map(QPointF(m_doc->m_nPageWidth * 3 / 4, m_doc->m_nPageHeight / 2));
    const QColor c = shot.pixelColor((at * shot.devicePixelRatio()).toPoint());
    EXPECT_GT(c.red(), 200);
    EXPECT_LT(c.blue(), 60) << "the right half shows its red background";
}

// A turn to a spread whose photo is still decoding shows the photo's preview
// at once and the photo decoded at the size shown as soon as it is in; the
// spread is never left showing the preview. The file changes after its
// preview was made, so the colour tells the two apart.
TEST_F(PreviewTest, ATurnShowsThePreviewAtOnceAndThePhotoOnceDecoded)
{
    start("/buch");
    ASSERT_GE(m_doc->m_nPageCount, 4);
    m_view->GoToPage(3);
    QImage img(3000, 2000, QImage::Format_RGB32);
    img.fill(Qt::red);
    const QString file = qpath("photo.jpg");
    ASSERT_TRUE(img.save(file, "JPEG"));
    place(file, PageRect{500, 500, 2500, 1833});
    img.fill(Qt::cyan);
    ASSERT_TRUE(img.save(file, "JPEG"));
    m_view->GoToPage(2);
    CVorschau dlg(m_doc.get());
    ASSERT_NO_FATAL_FAILURE(showPreview(dlg));
    CVorschauView *view = dlg.View();
    auto centreColour = [view] { return PreviewTest::centreColour(view); };
    bool previewShown = false;
    for (int round = 0; round < 3; ++round) {
        // Nothing drawn or decoded before the turn, not even ahead.
        view->DropRenderedPages();
        QTest::mouseClick(dlg.NavigationButton(2), Qt::LeftButton);
        ASSERT_EQ(view->Page(), 3);
        view->viewport()->repaint();
        const QColor turned = centreColour();
        if (view->ShowsStandIns()) {
            previewShown = true;
            EXPECT_GT(turned.red(), 200) << "the preview shows while the photo decodes";
            EXPECT_LT(turned.green(), 60);
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return !view->ShowsStandIns(); }, 10000));
        QCoreApplication::processEvents();
        const QColor sharp = centreColour();
        EXPECT_LT(sharp.red(), 60) << "the decoded photo replaced the preview";
        EXPECT_GT(sharp.green(), 200);
        EXPECT_GT(sharp.blue(), 200);
        QTest::mouseClick(dlg.NavigationButton(1), Qt::LeftButton);
        QCoreApplication::processEvents();
    }
    // The turn draws at once, the decode started with it still running.
    EXPECT_TRUE(previewShown);
}
