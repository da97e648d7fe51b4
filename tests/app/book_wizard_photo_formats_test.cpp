// The book wizard's format page on the shipped catalogue, met at the program's
// start and worked by clicks: the photo-paper books (an "F" after the code's
// first letter) stand in a second list behind their own tab, and the pocket
// book, which may only be made through the wizard, takes away "design freely"
// and Cancel and is made to the end by the wizard. A book finished with
// "edit" is filled after the wizard, and the linen book's spine text takes
// its own width there.
#include "WizardWindows.h"

#include "wizards/BookWizard.h"
#include "wizards/WizardTextDialog.h"

#include <QPlainTextEdit>
#include <QScopeGuard>

namespace {

using qbtest::WizardWindows;

class BookWizardFormats : public WizardWindows {
protected:
    // The program started for a book with its wizard up, as a first start
    // shows it; `walk` works the wizard's sheet.
    void startWithWizard(const std::function<void(CAssisten_Buch &)> &walk)
    {
        qb::Profile::writeString(QStringLiteral("Settings"), QStringLiteral("Assistent"), QStringLiteral("1"));
        bool walked = false;
        m_driver.then("CAssisten_Buch", [&](QWidget *w) {
            auto &sheet = *static_cast<CAssisten_Buch *>(w);
            auto finish = qScopeGuard([&] {
                walked = true;
                if (!sheet.IsEnded())
                    sheet.EndSheet(CWizardSheet::kResultCancel);
            });
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
            walk(sheet);
        });
        ASSERT_NO_FATAL_FAILURE(startDesigner({QStringLiteral("/buch")}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return walked; }, 60000)) << m_driver.seen.join(',').toStdString();
    }
    // A folder of `count` photos large enough for every shipped book's pages
    // (no quality report), chosen as the picture page's folder.
    void photos(int count, QSize size)
    {
        const QString folder = qpath("fotos");
        QDir().mkpath(folder);
        for (int i = 0; i < count; ++i) {
            QImage photo(size, QImage::Format_RGB32);
            photo.fill(QColor::fromHsv((i * 15) % 360, 160, 210));
            ASSERT_TRUE(photo.save(QStringLiteral("%1/bild%2.jpg").arg(folder).arg(i, 2, 10, QLatin1Char('0'))));
        }
        qb::Profile::writeString(QStringLiteral("Ordner"), QStringLiteral("Ordner"), folder);
    }
    // From the format page: `code` chosen, on through the designs to the cover page.
    void toCoverPage(CAssisten_Buch &sheet, const char *code)
    {
        ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Buch::kFormatPage);
        ASSERT_NO_FATAL_FAILURE(chooseFormat(sheet, sheet.FormatPage()->m_pNormal, code));
        click(sheet, sheet.FormatPage()->m_pWizard);
        ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Buch::kThemePage);
        next(sheet);
        ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Buch::kCoverPage);
        sheet.CoverPage()->grab(); // painted once: the frames are where the user sees them
    }
    // A click on the cover page's spine strip, `text` typed into the text dialog, OK.
    void typeSpine(CAssisten_Buch &sheet, const QString &text)
    {
        CAssistent_Buch2 &cover = *sheet.CoverPage();
        ASSERT_FALSE(cover.m_slotImage[20].isNull()) << "the cover shows its spine";
        m_driver.then("CAssistentText", [&](QWidget *w) {
            auto &dlg = static_cast<CAssistentText &>(*w);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
            dlg.m_pEdit->setFocus();
            for (QChar c : text)
                QTest::keyClick(dlg.windowHandle(), c.toLatin1());
            const QPoint ok = dlg.m_pOk->mapTo(&dlg, dlg.m_pOk->rect().center());
            QTest::mouseClick(dlg.windowHandle(), Qt::LeftButton, Qt::NoModifier, ok);
        });
        ASSERT_FALSE(cover.m_slotRegion[20].isEmpty());
        click(sheet, &cover, cover.m_slotRegion[20].center());
        ASSERT_EQ(cover.m_choices.m_strText[10], text);
    }
    // The format codes a list shows, in its order.
    QStringList codesIn(const QListWidget *list) const
    {
        QStringList codes;
        for (int row = 0; row < list->count(); ++row)
            codes << doc().m_formats[list->item(row)->data(Qt::UserRole).toInt()].m_strCode;
        return codes;
    }
};

TEST_F(BookWizardFormats, PhotoPaperBooksStandInTheirOwnTabbedList)
{
    int chosen = -1, formatAfterTabs = -1;
    QStringList normal, photo;
    startWithWizard([&](CAssisten_Buch &sheet) {
        CAssistent_Buch0 &page = *sheet.FormatPage();
        ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Buch::kFormatPage);
        ASSERT_TRUE(page.m_pTabNormal->isVisible() && page.m_pTabPhoto->isVisible()) << "the tabs are shown";
        EXPECT_TRUE(page.m_pNormal->isVisible());
        EXPECT_FALSE(page.m_pPhoto->isVisible());
        normal = codesIn(page.m_pNormal);
        photo = codesIn(page.m_pPhoto);

        click(sheet, page.m_pTabPhoto);
        EXPECT_TRUE(page.m_pPhoto->isVisible());
        EXPECT_FALSE(page.m_pNormal->isVisible());
        ASSERT_NO_FATAL_FAILURE(chooseFormat(sheet, page.m_pPhoto, "BF30"));
        chosen = doc().m_nFormat;
        EXPECT_TRUE(page.m_pFree->isEnabled());
        EXPECT_TRUE(sheet.Button(CWizardSheet::kIdCancel)->isEnabled());

        // Back to the first list: the tab changes what is shown, not what was chosen.
        click(sheet, page.m_pTabNormal);
        EXPECT_TRUE(page.m_pNormal->isVisible());
        EXPECT_FALSE(page.m_pPhoto->isVisible());
        formatAfterTabs = doc().m_nFormat;
        click(sheet, page.m_pFree); // the book is designed freely from here
    });
    EXPECT_EQ(photo, (QStringList{QStringLiteral("BF30"), QStringLiteral("BF20")}));
    for (const QString &code : normal)
        EXPECT_EQ(code.indexOf(QLatin1Char('F'), 1), -1) << code.toStdString() << " in the first list";
    // A code that begins with "F" and has no other is a book of the first list.
    for (const char *code : {"FBA4H", "FB30", "FG"})
        EXPECT_TRUE(normal.contains(QLatin1String(code))) << code;
    EXPECT_EQ(chosen, qbtest::formatWithCode(doc(), "BF30"));
    EXPECT_EQ(formatAfterTabs, chosen);
    EXPECT_EQ(doc().m_nFormat, chosen) << "the designer opens the photo-paper book";
    doc().SetModifiedFlag(false);
}

TEST_F(BookWizardFormats, ThePocketBookIsMadeOnlyThroughTheWizard)
{
    ASSERT_NO_FATAL_FAILURE(photos(24, QSize(2000, 1500)));
    int pocket = -1;
    bool freeBefore = false, freeAfter = true, cancelAfter = true, freeOnReturn = true, cancelOnReturn = true;
    startWithWizard([&](CAssisten_Buch &sheet) {
        CAssistent_Buch0 &page = *sheet.FormatPage();
        freeBefore = page.m_pFree->isEnabled();
        ASSERT_NO_FATAL_FAILURE(chooseFormat(sheet, page.m_pNormal, "PK15"));
        pocket = doc().m_nFormat;
        ASSERT_EQ(doc().m_formats[pocket].m_strName, QLatin1String("pocket"));
        freeAfter = page.m_pFree->isEnabled();
        cancelAfter = sheet.Button(CWizardSheet::kIdCancel)->isEnabled();
        // On to the designs and back: the page shown again keeps them away.
        click(sheet, page.m_pWizard);
        ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Buch::kThemePage);
        back(sheet);
        ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Buch::kFormatPage);
        freeOnReturn = page.m_pFree->isEnabled();
        cancelOnReturn = sheet.Button(CWizardSheet::kIdCancel)->isEnabled();
        // Through the wizard to the end: every photo chosen, the book made.
        click(sheet, page.m_pWizard);
        chooseAllAndEdit(sheet, 24);
    });
    EXPECT_TRUE(freeBefore);
    EXPECT_FALSE(freeAfter) << "design freely, for the pocket book";
    EXPECT_FALSE(cancelAfter) << "Cancel, for the pocket book";
    EXPECT_FALSE(freeOnReturn) << "design freely, back on the format page";
    EXPECT_FALSE(cancelOnReturn) << "Cancel, back on the format page";
    ASSERT_EQ(doc().m_nFormat, pocket) << m_messages.join('|').toStdString();
    EXPECT_EQ(doc().m_nPageCount, 24 / 2 + 1);
    int placed = 0;
    for (int s = 1; s <= doc().m_nPageCount; ++s)
        for (const CPictureObj *o : doc().m_pages[size_t(s)]->Objects())
            placed += !o->m_bText && !o->m_bPlaceholder && !o->m_bBackground && !o->m_strPicturePath.isEmpty();
    EXPECT_EQ(placed, 24) << "every photo on its page";
    doc().SetModifiedFlag(false);
}

// The spine text typed on the cover page, the book finished with "edit": the
// fill after the wizard gives the linen book's spine text a box 110 wide,
// the other books the width of their spine for the page count less 10 (the
// A4 landscape book of the same size: 59 for 24 pages). The box is the text's
// unrotated frame, as wide as the width the text was fitted to, so the text
// is not named as cut when the order is packed.
TEST_F(BookWizardFormats, TheLinenBooksSpineTextHasItsOwnWidth)
{
    ASSERT_NO_FATAL_FAILURE(photos(24, QSize(3000, 2000)));
    const QString spine = QStringLiteral("Sommer");
    for (const auto &[code, width] : {std::pair{"HL", 110}, std::pair{"FBA4Q", 59 - 10}}) {
        SCOPED_TRACE(code);
        startWithWizard([&](CAssisten_Buch &sheet) {
            ASSERT_NO_FATAL_FAILURE(toCoverPage(sheet, code));
            ASSERT_NO_FATAL_FAILURE(typeSpine(sheet, spine));
            chooseAllAndEdit(sheet, 24);
        });
        ASSERT_EQ(doc().m_formats[doc().m_nFormat].m_strCode, QLatin1String(code));
        const CPictureObj *text = nullptr;
        for (CPictureObj *o : doc().m_pages[0]->Objects())
            if (o->m_bText && o->GetText() == spine)
                text = o;
        ASSERT_TRUE(text) << "the cover holds the spine text " << m_messages.join('|').toStdString();
        EXPECT_EQ(text->m_nAngle, -90);
        EXPECT_EQ(text->GetAreaRect().Height(), width);
        EXPECT_FALSE(text->LinesLeftOut()) << "the spine text is printed whole";
        doc().SetModifiedFlag(false);
        frame()->close();
        m_app.reset();
    }
}

// A spine text typed for the 30x30 book, then back to the format page and on
// with the pocket book, whose cover has no spine: the pocket book gets no
// spine text, not even one squeezed into a frame of no height. The text is
// kept all the same, and a book that has a spine again, chosen after the
// pocket book, gets it.
TEST_F(BookWizardFormats, ASpineTextStaysOffABookWithoutASpine)
{
    ASSERT_NO_FATAL_FAILURE(photos(24, QSize(3000, 2000)));
    const QString spine = QStringLiteral("Sommer");
    const struct {
        std::vector<const char *> formats; // chosen one after the other, the spine typed for the first
        bool placed;
    } rows[] = {{{"FB30", "PK15"}, false}, {{"FB30", "PK15", "FB30"}, true}};
    for (const auto &row : rows) {
        const char *last = row.formats.back();
        SCOPED_TRACE(QStringLiteral("%1 formats, the last %2").arg(row.formats.size()).arg(QLatin1String(last)).toStdString());
        QString kept;
        startWithWizard([&](CAssisten_Buch &sheet) {
            for (size_t i = 0; i < row.formats.size(); ++i) {
                if (i > 0) {
                    back(sheet); // to the designs
                    back(sheet); // to the formats
                }
                ASSERT_NO_FATAL_FAILURE(toCoverPage(sheet, row.formats[i]));
                if (i == 0)
                    ASSERT_NO_FATAL_FAILURE(typeSpine(sheet, spine));
            }
            CAssistent_Buch2 &cover = *sheet.CoverPage();
            EXPECT_EQ(cover.m_slotImage[20].isNull(), !row.placed) << "the spine strip shown";
            kept = cover.m_choices.m_strText[10];
            chooseAllAndEdit(sheet, 24);
        });
        EXPECT_EQ(kept, spine) << "the wizard keeps the typed spine text";
        ASSERT_EQ(doc().m_formats[doc().m_nFormat].m_strCode, QLatin1String(last)) << m_messages.join('|').toStdString();
        int spines = 0;
        for (const CPictureObj *o : doc().m_pages[0]->Objects()) {
            spines += o->GetText() == spine;
            if (o->m_bText)
                EXPECT_GT(o->GetAreaRect().Height(), 0) << "a text on the cover: " << o->GetText().toStdString();
        }
        EXPECT_EQ(spines, row.placed ? 1 : 0) << "objects holding the spine text";
        doc().SetModifiedFlag(false);
        frame()->close();
        m_app.reset();
    }
}

} // namespace
