// The book wizard's cover preview shows a text as the editor will: a user
// clicks the design's text frame, types a long title into the text dialog,
// and the preview's text stands inside its frame with the lines and size the
// generated book's cover text has in the designer.
#include "WizardWindows.h"

#include "document/PictureObj.h"
#include "document/PictureObjList.h"
#include "wizards/BookWizard.h"
#include "wizards/PictureListPane.h"
#include "wizards/ThumbnailLoader.h"
#include "wizards/WizardTextDialog.h"

#include <QImage>
#include <QPlainTextEdit>

#include <map>

namespace {

using qbtest::WizardWindows;

// The box around the pixels of a slot bitmap that are not transparent,
// leaving out the frame line drawn one pixel inside its edge.
QRect inkOf(const QImage &slot)
{
    QRect ink;
    for (int y = 0; y < slot.height(); ++y)
        for (int x = 0; x < slot.width(); ++x) {
            const bool frameLine = ((x == 1 || x == slot.width() - 2) && y >= 1 && y <= slot.height() - 2) ||
                                   ((y == 1 || y == slot.height() - 2) && x >= 1 && x <= slot.width() - 2);
            if (!frameLine && qAlpha(slot.pixel(x, y)) > 60)
                ink |= QRect(x, y, 1, 1);
        }
    return ink;
}

TEST_F(WizardWindows, BookCoverPreviewLaysTheTextOutAsTheEditor)
{
    const QString title = QStringLiteral("Unsere Reise an die Ostsee im Sommer des Jahres");
    ASSERT_EQ(title.size(), 47);
    qb::Profile::writeString(QStringLiteral("Ordner"), QStringLiteral("Ordner"), qbtest::makePictures(qpath("fotos"), 30));
    ASSERT_NO_FATAL_FAILURE(start("/buch"));
    QRect previewInk, slotRect;
    runWizard([&](CWizardSheet &s) {
        auto &sheet = static_cast<CAssisten_Buch &>(s);
        click(sheet, sheet.FormatPage()->m_pWizard);
        ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Buch::kThemePage);
        next(sheet);
        ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Buch::kCoverPage);
        CAssistent_Buch2 &cover = *sheet.CoverPage();
        cover.grab(); // painted once: the frames are where the user sees them
        ASSERT_FALSE(cover.m_slotImage[10].isNull()) << "the design has a text frame";
        // The text dialog: the title typed into its field, then OK.
        m_driver.then("CAssistentText", [&](QWidget *w) {
            auto &dlg = static_cast<CAssistentText &>(*w);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
            dlg.m_pEdit->setFocus();
            for (QChar c : title)
                QTest::keyClick(dlg.windowHandle(), c.toLatin1());
            ASSERT_EQ(dlg.m_pEdit->toPlainText(), title);
            const QPoint ok = dlg.m_pOk->mapTo(&dlg, dlg.m_pOk->rect().center());
            QTest::mouseClick(dlg.windowHandle(), Qt::LeftButton, Qt::NoModifier, ok);
        });
        slotRect = cover.SlotFrame(10);
        click(sheet, &cover, slotRect.center());
        ASSERT_EQ(cover.m_choices.m_strText[0], title);
        const QImage &slot = cover.m_slotImage[10];
        previewInk = inkOf(slot);
        ASSERT_FALSE(previewInk.isEmpty());
        // Inside the frame, clear of its line, not cut at either side.
        EXPECT_TRUE(QRect(2, 2, slot.width() - 4, slot.height() - 4).contains(previewInk))
            << previewInk.x() << "," << previewInk.y() << " " << previewInk.width() << "x" << previewInk.height()
            << " in " << slot.width() << "x" << slot.height();

        next(sheet);
        ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Buch::kPicturePage);
        CAssistent_Buch3 &pictures = *sheet.PicturePage();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !pictures.m_pLoader->IsRunning(); }, 20000));
        click(sheet, pictures.m_pPane->m_pAddAll);
        next(sheet);
        while (sheet.GetActiveIndex() != CAssisten_Buch::kLastPage && sheet.GetActiveIndex() >= 0)
            next(sheet);
        ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Buch::kLastPage);
        click(sheet, sheet.LastPage()->m_pEdit);
    });
    // The cover's text in the editor, as a share of its frame, against the
    // preview's, as a share of the slot.
    const CPictureObj *text = nullptr;
    for (CPictureObj *o : doc().m_pages[0]->Objects())
        if (o->m_bText && o->GetText() == title)
            text = o;
    ASSERT_TRUE(text) << "the generated cover holds the title";
    const PageRect box = text->GetAreaRect();
    const QRectF ink = const_cast<CPictureObj *>(text)->GetPath()->bounds();
    const QRectF editor((ink.left() - box.left) / box.Width(), (ink.top() - box.top) / box.Height(),
                        ink.width() / box.Width(), ink.height() / box.Height());
    const QRectF preview(double(previewInk.left()) / slotRect.width(), double(previewInk.top()) / slotRect.height(),
                         double(previewInk.width()) / slotRect.width(), double(previewInk.height()) / slotRect.height());
    for (auto [a, b, what] : {std::tuple{editor.left(), preview.left(), "left"}, {editor.top(), preview.top(), "top"},
                              {editor.width(), preview.width(), "width"}, {editor.height(), preview.height(), "height"}})
        EXPECT_NEAR(a, b, 0.04) << what << " of the text in its frame";
}

// The design page's cover and pages and the cover page's spread show a book
// in its own shape: a landscape book wide, a square book's pages square, an
// upright book's pages upright, each as the chosen format's cover and half a
// spread measure.
TEST_F(WizardWindows, BookPreviewsTakeTheShapeOfTheBook)
{
    ASSERT_NO_FATAL_FAILURE(start("/buch"));
    struct Seen {
        QSize cover, left, right;
        qb::wizard::CoverGeometry spread;
        QSize coverShape, pageShape;
    };
    std::map<std::string, Seen> seen;
    runWizard([&](CWizardSheet &s) {
        auto &sheet = static_cast<CAssisten_Buch &>(s);
        for (const char *code : {"FG", "FB30", "FBA4H", "HL"}) {
            SCOPED_TRACE(code);
            ASSERT_NO_FATAL_FAILURE(chooseFormat(sheet, sheet.FormatPage()->m_pNormal, code));
            click(sheet, sheet.FormatPage()->m_pWizard);
            ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Buch::kThemePage);
            CAssistent_Buch1 &design = *sheet.ThemePage();
            Seen &row = seen[code];
            row.cover = design.m_pCover->pixmap().size();
            row.left = design.m_pLeftPage->pixmap().size();
            row.right = design.m_pRightPage->pixmap().size();
            const FormatRecord &f = doc().m_formats[doc().m_nFormat];
            row.coverShape = QSize(f.m_nCoverWidth, f.m_nCoverHeight);
            row.pageShape = QSize(f.m_nPageWidth / 2, f.m_nPageHeight);
            next(sheet);
            ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Buch::kCoverPage);
            sheet.CoverPage()->grab(); // painted: the spread where the user sees it
            row.spread = sheet.CoverPage()->m_geometry;
            back(sheet);
            back(sheet);
            ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Buch::kFormatPage);
        }
        sheet.EndSheet(CWizardSheet::kResultCancel);
    });
    const auto ratio = [](QSize s) { return double(s.width()) / double(std::max(1, s.height())); };
    for (const auto &[code, row] : seen) {
        SCOPED_TRACE(code);
        ASSERT_FALSE(row.cover.isEmpty());
        ASSERT_FALSE(row.left.isEmpty());
        // Within a pixel of the shape at the preview's size.
        const double coverTolerance = 2.0 / row.cover.height(), pageTolerance = 2.0 / row.left.height();
        EXPECT_NEAR(ratio(row.cover), ratio(row.coverShape), coverTolerance * ratio(row.coverShape));
        EXPECT_NEAR(ratio(row.left), ratio(row.pageShape), pageTolerance * ratio(row.pageShape));
        EXPECT_EQ(row.right, row.left);
        const QSize spread(row.spread.W, row.spread.H);
        EXPECT_NEAR(ratio(spread), ratio(row.coverShape), 2.0 / spread.height() * ratio(row.coverShape));
        EXPECT_LE(row.spread.W, 540);
        EXPECT_LE(row.spread.H, 400);
    }
    // The landscape book is wider than the upright one, on both pages.
    EXPECT_GT(ratio(seen["FG"].left), 1.2);
    EXPECT_LT(ratio(seen["FBA4H"].left), 0.8);
    EXPECT_NEAR(ratio(seen["FB30"].left), 1.0, 0.05);
    EXPECT_GT(ratio(QSize(seen["FG"].spread.W, seen["FG"].spread.H)), 2.4);
    doc().SetModifiedFlag(false);
}

} // namespace
