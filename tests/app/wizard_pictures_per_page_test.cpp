// The book wizard's pictures-per-page field as a user types into it: 0 counts
// as one picture a page, 21 as twenty, a larger number stays (no layout holds
// it, so Next keeps the user on the page); its arrows step within 1 to 20.
#include "WizardWindows.h"

#include "wizards/BookWizard.h"

#include <QSpinBox>

namespace {

using qbtest::WizardWindows;

TEST_F(WizardWindows, PicturesPerPageTakesTypedCounts)
{
    qb::Profile::writeString(QStringLiteral("Ordner"), QStringLiteral("Ordner"), qbtest::makePictures(qpath("fotos"), 4));
    ASSERT_NO_FATAL_FAILURE(start("/buch"));
    runWizard([&](CWizardSheet &s) {
        auto &sheet = static_cast<CAssisten_Buch &>(s);
        click(sheet, sheet.FormatPage()->m_pWizard);
        while (sheet.GetActiveIndex() >= 0 && sheet.GetActiveIndex() < CAssisten_Buch::kPicturePage)
            next(sheet);
        ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Buch::kPicturePage);
        CAssistent_Buch3 &page = *sheet.PicturePage();
        QSpinBox *field = page.m_pPerPage;
        auto typeCount = [&](const char *digits) {
            click(sheet, field);
            QTest::keyClick(sheet.windowHandle(), Qt::Key_A, Qt::ControlModifier);
            for (const char *c = digits; *c; ++c)
                QTest::keyClick(sheet.windowHandle(), *c);
            QTest::qWait(20);
        };
        const struct {
            const char *typed;
            int count;
            const char *shown;
        } cases[] = {{"0", 1, "1"}, {"21", 20, "20"}, {"3", 3, "3"}, {"25", 25, "25"}};
        for (const auto &c : cases) {
            SCOPED_TRACE(c.typed);
            typeCount(c.typed);
            EXPECT_EQ(page.m_choices.m_nPicturesPerPage, c.count);
            EXPECT_EQ(field->text(), QLatin1String(c.shown));
        }
        // 25 a page: no layout holds it, Next stays here.
        next(sheet);
        EXPECT_EQ(sheet.GetActiveIndex(), CAssisten_Buch::kPicturePage);
        // The arrow keys step back into the range and stop at its ends.
        typeCount("20");
        QTest::keyClick(sheet.windowHandle(), Qt::Key_Up);
        EXPECT_EQ(page.m_choices.m_nPicturesPerPage, 20);
        typeCount("1");
        QTest::keyClick(sheet.windowHandle(), Qt::Key_Down);
        EXPECT_EQ(page.m_choices.m_nPicturesPerPage, 1);
        QTest::keyClick(sheet.windowHandle(), Qt::Key_Up);
        EXPECT_EQ(page.m_choices.m_nPicturesPerPage, 2);
    });
}

} // namespace
