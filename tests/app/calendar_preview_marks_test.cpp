// The order wizard's preview of a calendar month shows the page as the page
// view does: a single calendar sheet has no fold, so no dotted line down its
// middle, and the empty cells before the 1st of the month look as they do in
// the page view. Both are drawn by the running program (its own start path, a
// calendar made by the command-line tool) and compared at the same page points.
#include "DesignerWindow.h"
#include "ModalDriver.h"

#include "order/OrderWizard.h"
#include "view/PreviewDlg.h"
#include "view/PreviewView.h"

namespace {

using qbtest::DesignerWindow;

const QRgb kCutLine = qRgb(214, 214, 214);

// How many pixels of a column of an image, between two rows, have the cut
// lines' colour.
int cutLinePixels(const QImage &img, int x, int top, int bottom)
{
    int n = 0;
    for (int y = std::max(0, top); y < std::min(img.height(), bottom); ++y)
        for (int dx = -1; dx <= 1; ++dx)
            if (x + dx >= 0 && x + dx < img.width() && (img.pixel(x + dx, y) & 0xFFFFFF) == (kCutLine & 0xFFFFFF))
                ++n;
    return n;
}

bool near(QRgb a, QRgb b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

TEST_F(DesignerWindow, CalendarOrderPreviewShowsTheMonthAsThePageViewDoes)
{
    // January 2027 starts on a Friday: four empty cells lead the month.
    const QString project = qbtest::generateCalendar(qpath("monat.qka"), "K1", "2027-01", qpath("bilder"));
    ASSERT_NO_FATAL_FAILURE(start(QStringList{project}));
    m_view->GoToPage(1);
    clickBesideThePage();
    QTest::qWait(100);
    const int W = doc().m_nPageWidth, H = doc().m_nPageHeight;
    CPictureObjList &month = page();
    ASSERT_GE(month.m_pathDayCells.pointCount(), 4);
    // The grid's first cell (its first figure) lies before the 1st.
    const QRectF firstCell = QPolygonF({month.m_pathDayCells.point(0), month.m_pathDayCells.point(1),
                                        month.m_pathDayCells.point(2), month.m_pathDayCells.point(3)})
                                 .boundingRect();
    ASSERT_FALSE(firstCell.isEmpty());
    const QPointF inCell = firstCell.center() + QPointF(0, firstCell.height() / 4);

    // Coloured day and Sunday cells, so that a leading cell shows what it is filled with.
    month.m_bFillDayCells = true;
    month.m_clrDayCells = 0x00FFFF;
    month.m_bFillHolidayCells = true;
    month.m_clrHolidayCells = 0xFF8080;
    m_view->update();
    QTest::qWait(50);
    const QImage editor = m_view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const PageMapping map = m_view->Mapping();
    auto editorAt = [&](QPointF pagePoint) { return map.ToDeviceF(pagePoint).toPoint(); };

    // The order wizard's preview button opens the preview through this hook.
    ASSERT_TRUE(GetOrderWizardHooks().preview);
    qbtest::ModalDriver driver;
    qbtest::PreviewShot shot;
    driver.then("CVorschau", [&](QWidget *w) { qbtest::takePreviewShot(w, shot); });
    GetOrderWizardHooks().preview(doc());
    ASSERT_FALSE(shot.image.isNull());
    EXPECT_EQ(shot.page, 1);
    const QImage &preview = shot.image;
    const QTransform &previewMap = shot.map;
    auto previewAt = [&](QPointF pagePoint) { return previewMap.map(pagePoint).toPoint(); };

    // The middle of the sheet, over the whole height but the bleed.
    const int b = doc().m_formats[doc().m_nFormat].m_nPageBleed + 20;
    const QPoint eTop = editorAt(QPointF(W / 2.0, b)), eBottom = editorAt(QPointF(W / 2.0, H - b));
    const QPoint pTop = previewAt(QPointF(W / 2.0, b)), pBottom = previewAt(QPointF(W / 2.0, H - b));
    EXPECT_EQ(cutLinePixels(editor, eTop.x(), eTop.y(), eBottom.y()), 0) << "the page view draws no fold";
    EXPECT_EQ(cutLinePixels(preview, pTop.x(), pTop.y(), pBottom.y()), 0) << "the preview draws a fold line";

    const QRgb e = editor.pixel(editorAt(inCell)), p = preview.pixel(previewAt(inCell));
    EXPECT_TRUE(near(e, p, 6)) << "a leading cell: page view " << std::hex << (e & 0xFFFFFF) << ", preview "
                               << (p & 0xFFFFFF);
}

} // namespace
