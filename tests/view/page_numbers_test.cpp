// Book page numbers in the three places that show them (the page view, the
// preview and the PDF sheet): every number shows all its digits. The digits
// are counted as separate runs of inked columns in the output itself.
#include "ViewFixture.h"

#include "order/PdfExport.h"
#include "view/PreviewDlg.h"
#include "view/PreviewView.h"

#include <gtest/gtest.h>

using namespace qbtest;

namespace {

bool reddish(QRgb c) { return qRed(c) > 160 && qGreen(c) < 110 && qBlue(c) < 110; }

// Runs of columns holding red ink, inside the rectangle.
int inkRuns(const QImage &img, QRect area = QRect())
{
    const QImage im = img.convertToFormat(QImage::Format_RGB32);
    if (area.isNull())
        area = im.rect();
    area &= im.rect();
    int runs = 0;
    bool inRun = false;
    for (int x = area.left(); x <= area.right(); ++x) {
        bool ink = false;
        for (int y = area.top(); y <= area.bottom() && !ink; ++y)
            ink = reddish(im.pixel(x, y));
        runs += ink && !inRun;
        inRun = ink;
    }
    return runs;
}

int digits(int n) { return int(QString::number(n).size()); }

class PageNumbersTest : public ViewTest {
protected:
    void book()
    {
        start("/buch", QSize(1400, 700));
        m_doc->m_nPageCount = 105; // the last spread shows page 208
        m_doc->m_bPageNumbers = true;
        m_doc->m_nPageNumberPosition = 1;
        m_doc->m_nPageNumberSize = 260;
        m_doc->m_crPageNumber = 0x000000FF; // red as COLORREF
    }
    // The spread showing the number, and the digits the whole spread shows.
    struct Case {
        int number, spread, expectedDigits;
    };
    std::vector<Case> cases() const
    {
        std::vector<Case> out;
        for (int n : {1, 9, 10, 99, 100, 208}) {
            const int c = n == 1 ? 1 : (n % 2 == 1 ? (n + 1) / 2 : n / 2 + 1);
            int total = 0;
            if (c == 1)
                total = 1;
            else if (c == m_doc->m_nPageCount)
                total = digits(2 * c - 2);
            else
                total = digits(2 * c - 2) + digits(2 * c - 1);
            out.push_back({n, c, total});
        }
        return out;
    }
};

TEST_F(PageNumbersTest, LaidOutWithEveryDigit)
{
    book();
    for (int position : {0, 1, 2}) {
        m_doc->m_nPageNumberPosition = position;
        for (const Case &c : cases()) {
            qb::GraphicsPath path;
            ASSERT_TRUE(CDrelmoView::LayPageNumbers(*m_doc, c.spread, m_doc->m_nPageWidth, m_doc->m_nPageHeight, path));
            // Rendering the path alone at page scale.
            QImage img(m_doc->m_nPageWidth / 4, m_doc->m_nPageHeight / 4, QImage::Format_RGB32);
            img.fill(Qt::white);
            QPainter p(&img);
            p.scale(0.25, 0.25);
            p.fillPath(path.toPainterPath(), Qt::red);
            p.end();
            EXPECT_EQ(inkRuns(img), c.expectedDigits) << "number " << c.number << " position " << position;
            // Nothing of the numbers leaves the page.
            EXPECT_TRUE(QRectF(0, 0, m_doc->m_nPageWidth, m_doc->m_nPageHeight).contains(path.bounds()))
                << "number " << c.number << " position " << position;
        }
    }
}

TEST_F(PageNumbersTest, PageViewShowsEveryDigit)
{
    book();
    for (const Case &c : cases()) {
        m_view->GoToPage(c.spread);
        ASSERT_EQ(m_doc->m_nCurrentPage, c.spread);
        EXPECT_EQ(inkRuns(render(QSize(1400, 700))), c.expectedDigits) << "number " << c.number;
    }
}

TEST_F(PageNumbersTest, PreviewShowsEveryDigit)
{
    book();
    CVorschau dlg(m_doc.get());
    dlg.resize(1400, 800);
    dlg.show();
    for (const Case &c : cases()) {
        dlg.View()->OnPreviewCommand(CVorschauView::CmdPage, c.spread);
        dlg.View()->Tick();
        ASSERT_EQ(dlg.View()->Page(), c.spread);
        const QImage shot = dlg.View()->viewport()->grab().toImage();
        EXPECT_EQ(inkRuns(shot), c.expectedDigits) << "number " << c.number;
    }
}

TEST_F(PageNumbersTest, PdfSheetShowsEveryDigit)
{
    book();
    m_doc->CompleteStartUp();
    m_doc->m_nPageCount = 105;
    for (const Case &c : cases()) {
        PdfExport::Placement at;
        const QImage sheet = PdfExport::DrawSheet(*m_doc, c.spread, &at);
        EXPECT_EQ(inkRuns(sheet, QRect(at.x, at.y, at.w, at.h)), c.expectedDigits) << "number " << c.number;
    }
}

} // namespace
