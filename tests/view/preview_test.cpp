// The preview dialog and its view: they open on the current page, browse
// without moving the designer, speak through commands and status, and the
// page list and zoom labels follow the product.
#include "ViewFixture.h"

#include "platform/LanguageTexts.h"
#include "platform/MessageBox.h"
#include "view/PreviewDlg.h"
#include "view/PreviewView.h"

#include <QComboBox>
#include <QLineEdit>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace qbtest;

class PreviewTest : public ViewTest {};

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
    dlg.View()->viewport()->grab(); // painting asks nothing
    EXPECT_TRUE(qb::shownMessages().isEmpty());
    QCoreApplication::processEvents();
    ASSERT_EQ(qb::shownMessages().size(), 1);
    EXPECT_EQ(qb::shownMessages()[0].text, QStringLiteral("Fehler: Seitenanzahl"));
    dlg.View()->viewport()->grab();
    QCoreApplication::processEvents();
    EXPECT_EQ(qb::shownMessages().size(), 1); // once only
}
