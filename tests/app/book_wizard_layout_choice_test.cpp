// The book wizard's layout choice on its picture page, worked by clicks on
// its arrow buttons: an A4 book is offered its own layouts and no scrapbook
// layout, and no layout is ever labelled by its file name.
#include "WizardWindows.h"

#include "wizards/BookPictureCount.h"
#include "wizards/BookWizard.h"

#include <QLabel>
#include <QSpinBox>

namespace {

using qbtest::WizardWindows;

TEST_F(WizardWindows, AnA4BookIsOfferedItsOwnLayoutsByPictureNotByFileName)
{
    qb::Profile::writeString(QStringLiteral("Ordner"), QStringLiteral("Ordner"), qbtest::makePictures(qpath("fotos"), 4));
    ASSERT_NO_FATAL_FAILURE(start("/buch"));
    QStringList offered, labels;
    runWizard([&](CWizardSheet &s) {
        auto &sheet = static_cast<CAssisten_Buch &>(s);
        ASSERT_NO_FATAL_FAILURE(chooseFormat(sheet, sheet.FormatPage()->m_pNormal, "FBA4H"));
        click(sheet, sheet.FormatPage()->m_pWizard);
        while (sheet.GetActiveIndex() >= 0 && sheet.GetActiveIndex() < CAssisten_Buch::kPicturePage)
            next(sheet);
        ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Buch::kPicturePage);
        CAssistent_Buch3 &page = *sheet.PicturePage();
        // Two pictures a page, typed into the field.
        click(sheet, page.m_pPerPage);
        QTest::keyClick(sheet.windowHandle(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(sheet.windowHandle(), '2');
        QTest::qWait(20);
        ASSERT_EQ(page.m_choices.m_nPicturesPerPage, 2);
        QPushButton *forward = nullptr;
        for (QPushButton *b : page.findChildren<QPushButton *>())
            if (b->text() == QLatin1String(">"))
                forward = b;
        ASSERT_TRUE(forward);
        // Round the choices once (the arrow wraps to the first).
        for (int i = 0; i < 12; ++i) {
            const int shown = qb::wizard::ShownLayout(page.m_choices);
            ASSERT_GE(shown, 0) << "a layout of two pictures is offered";
            const QString file = doc().m_layouts[shown].m_strFile;
            if (offered.contains(file))
                break;
            offered << file;
            labels << page.m_pLayoutName->text();
            click(sheet, forward);
        }
        sheet.EndSheet(CWizardSheet::kResultCancel);
    });
    EXPECT_TRUE(offered.contains(QLatin1String("2_neben.lpg"))) << offered.join(',').toStdString();
    EXPECT_FALSE(offered.contains(QLatin1String("scrapbook_1.lpg"))) << offered.join(',').toStdString();
    for (const QString &label : labels)
        EXPECT_FALSE(label.contains(QLatin1String(".lpg"))) << label.toStdString();
    doc().SetModifiedFlag(false);
}

} // namespace
