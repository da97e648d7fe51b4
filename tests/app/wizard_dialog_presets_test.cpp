// What the wizards' dialogs start with when a user opens them: the picture
// dialog of a frame opens in the picture folder in the book, calendar and
// card wizards alike, and the calendar's page colour dialog offers the colour
// the pages have, so OK without a look changes nothing.
#include "WizardWindows.h"

#include "wizards/BookWizard.h"
#include "wizards/CardWizard.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QPushButton>
#include <QSpinBox>

namespace {

using qbtest::WizardWindows;

TEST_F(WizardWindows, FramePictureDialogOpensInThePictureFolder)
{
    const QString folder = qbtest::makePictures(qpath("fotos"), 3);
    qb::Profile::writeString(QStringLiteral("Ordner"), QStringLiteral("Ordner"), folder);
    // Each wizard walked to its frames; returns the page and a point of a picture frame on it.
    // The calendar comes first: a file dialog opened without a folder goes
    // where the last one in the process went.
    const struct {
        const char *product;
        std::function<std::pair<QWidget *, QPoint>(CWizardSheet &)> toFrame;
    } cases[] = {
        {"/kalender",
         [](CWizardSheet &s) {
             auto &sheet = static_cast<CAssisten_Kal &>(s);
             click(sheet, sheet.FormatPage()->m_pWizard);
             next(sheet);
             EXPECT_EQ(sheet.GetActiveIndex(), CAssisten_Kal::kCoverPage);
             CAssistent_Kal2 *cover = sheet.CoverPage();
             return std::pair<QWidget *, QPoint>(cover, cover->PictureSlotRect(0).center());
         }},
        {"/buch",
         [](CWizardSheet &s) {
             auto &sheet = static_cast<CAssisten_Buch &>(s);
             click(sheet, sheet.FormatPage()->m_pWizard);
             next(sheet);
             EXPECT_EQ(sheet.GetActiveIndex(), CAssisten_Buch::kCoverPage);
             CAssistent_Buch2 *cover = sheet.CoverPage();
             return std::pair<QWidget *, QPoint>(cover, cover->SlotFrame(0).center());
         }},
        {"/karte",
         [](CWizardSheet &s) {
             auto &sheet = static_cast<CAssisten_Kart &>(s);
             // A number of cards first, stepped up with the arrow key: the wizard goes on only with one.
             click(sheet, sheet.CountPage()->m_pCount);
             QTest::keyClick(sheet.windowHandle(), Qt::Key_Up);
             click(sheet, sheet.CountPage()->m_pWizard);
             for (int i = 0; i < 4 && sheet.GetActiveIndex() < CAssisten_Kart::kLayoutPage; ++i)
                 next(sheet);
             EXPECT_EQ(sheet.GetActiveIndex(), CAssisten_Kart::kLayoutPage);
             CAssistent_Kart3 *layout = sheet.LayoutPage();
             layout->grab(); // painted: the frames are clickable
             return std::pair<QWidget *, QPoint>(layout, layout->m_slotRegion[0].center());
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.product);
        ASSERT_NO_FATAL_FAILURE(start(c.product));
        QString opened;
        bool asked = false;
        runWizard([&](CWizardSheet &sheet) {
            auto [page, point] = c.toFrame(sheet);
            ASSERT_TRUE(page->isVisible()) << "the wizard did not reach its frames";
            m_driver.then("QFileDialog", [&](QWidget *w) {
                asked = true;
                opened = static_cast<QFileDialog *>(w)->directory().absolutePath();
                static_cast<QDialog *>(w)->reject();
            });
            click(sheet, page, point);
            ASSERT_TRUE(QTest::qWaitFor([&] { return asked; }, 5000)) << "no picture dialog";
        });
        EXPECT_EQ(QDir::cleanPath(opened), QDir::cleanPath(folder));
        frame()->close();
        m_app.reset();
    }
}

// The page colour button opens on the pages' own white; OK keeps it, and the
// calendar made then has white pages, not black ones.
TEST_F(WizardWindows, CalendarPageColourStartsAtThePagesColour)
{
    qb::Profile::writeString(QStringLiteral("Ordner"), QStringLiteral("Ordner"), qbtest::makePictures(qpath("fotos"), 12));
    ASSERT_NO_FATAL_FAILURE(start("/kalender"));
    QColor offered;
    runWizard([&](CWizardSheet &s) {
        auto &sheet = static_cast<CAssisten_Kal &>(s);
        click(sheet, sheet.FormatPage()->m_pWizard);
        ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Kal::kStartPage);
        m_driver.then("QColorDialog", [&](QWidget *w) {
            auto *dialog = static_cast<QColorDialog *>(w);
            offered = dialog->currentColor();
            dialog->accept();
        });
        click(sheet, sheet.StartPage()->m_pColour);
        ASSERT_TRUE(QTest::qWaitFor([&] { return offered.isValid(); }, 5000)) << "no colour dialog";
        while (sheet.GetActiveIndex() >= 0 && sheet.GetActiveIndex() < CAssisten_Kal::kPicturePage)
            next(sheet);
        ASSERT_NO_FATAL_FAILURE(chooseAllAndEdit(sheet));
    });
    EXPECT_EQ(offered, QColor(Qt::white));
    ASSERT_GT(doc().m_pages.size(), size_t(2));
    for (size_t i = 1; i <= size_t(doc().m_nPageCount) && i < doc().m_pages.size(); ++i)
        EXPECT_EQ(doc().m_pages[i]->m_clrBackground, 0xFFFFFFu) << "page " << i;
}

// The names page's import on a project not saved yet opens in the projects
// folder, as the designer's own dialogs do, not in the folder the program was
// started from.
TEST_F(WizardWindows, NameImportOpensInTheProjectsFolder)
{
    ASSERT_NO_FATAL_FAILURE(start("/karte"));
    ASSERT_TRUE(doc().m_strPathName.isEmpty());
    ASSERT_TRUE(QFileInfo(doc().m_strWorkFolder).isDir());
    ASSERT_NE(QDir::cleanPath(doc().m_strWorkFolder), QDir::cleanPath(QDir::currentPath()));
    QString opened;
    bool asked = false;
    runWizard([&](CWizardSheet &s) {
        auto &sheet = static_cast<CAssisten_Kart &>(s);
        click(sheet, sheet.CountPage()->m_pWizard);
        next(sheet);
        ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Kart::kNamesPage);
        QPushButton *import = nullptr;
        for (QPushButton *b : sheet.NamesPage()->findChildren<QPushButton *>())
            if (b->text() == doc().m_pTexts->Text(TextKey::Ass_Kart2Text5))
                import = b;
        ASSERT_TRUE(import);
        m_driver.then("QFileDialog", [&](QWidget *w) {
            asked = true;
            opened = static_cast<QFileDialog *>(w)->directory().absolutePath();
            static_cast<QDialog *>(w)->reject();
        });
        click(sheet, import);
        ASSERT_TRUE(QTest::qWaitFor([&] { return asked; }, 5000)) << "no file dialog";
    });
    EXPECT_EQ(QDir::cleanPath(opened), QDir::cleanPath(doc().m_strWorkFolder));
}

} // namespace
