// The shipped "no design" entry of the book and card wizards, chosen by clicks
// in the running designer: it stands alone at the top of the design tree in
// the user's language (not as a category), is taken without a refusal, comes
// back selected when the user returns to the page, shows blank previews, and
// the book or cards made from it carry no design picture on any page.
#include "WizardWindows.h"

#include "document/PictureObjList.h"
#include "wizards/BookWizard.h"
#include "wizards/CardWizard.h"

#include <QFileInfo>
#include <QPixmap>
#include <QScopeGuard>
#include <QTreeWidget>

namespace {

using qbtest::kLanguages;
using qbtest::WizardWindows;

const char *const kNoDesign[] = {"Ohne Design", "No design"}; // by kLanguages

// Every pixel white: nothing of a design shows.
bool blank(const QImage &image)
{
    if (image.isNull())
        return false;
    const QImage rgb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x)
            if (rgb.pixel(x, y) != 0xFFFFFFFFu)
                return false;
    return true;
}

class NoDesign : public WizardWindows {
protected:
    // The tree's entry of the none design, checked as the wizard must show it.
    QTreeWidgetItem *noneEntry(QTreeWidget *tree, const char *name)
    {
        EXPECT_GT(tree->topLevelItemCount(), 1);
        QTreeWidgetItem *top = tree->topLevelItem(0);
        if (!top)
            return nullptr;
        EXPECT_EQ(top->text(0), QString::fromUtf8(name)) << "the none design is the first entry";
        EXPECT_EQ(top->childCount(), 0) << "an entry, not a category";
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            EXPECT_NE(tree->topLevelItem(i)->text(0), QStringLiteral("1_keine"));
        return top;
    }
    int noneTheme() const
    {
        for (int k = 0; k < doc().m_themes.size(); ++k)
            if (doc().m_themes[k].m_strCategory == QLatin1String("1_keine"))
                return k;
        return -1;
    }
    // The entry clicked: taken without a word (no "not for this format").
    void chooseEntry(CWizardSheet &sheet, QTreeWidget *tree, QTreeWidgetItem *item)
    {
        const qsizetype before = m_messages.size();
        tree->scrollToItem(item);
        click(sheet, tree->viewport(), tree->visualItemRect(item).center());
        ASSERT_EQ(tree->currentItem(), item);
        EXPECT_EQ(m_messages.mid(before), QStringList()) << m_messages.join('|').toStdString();
    }
    // Every page made: the none design, and no design picture on it.
    void expectPlainPages(int none, int firstPage, int lastPage)
    {
        for (int p = firstPage; p <= lastPage; ++p) {
            SCOPED_TRACE(testing::Message() << "page " << p);
            const CPictureObjList &page = *doc().m_pages[size_t(p)];
            EXPECT_EQ(page.m_nDesign, none);
            const QImage *background = page.GetBackgroundImage();
            EXPECT_TRUE(!background || blank(*background)) << "a design picture shows";
            // Also where the picture is made only when the page is first shown.
            for (const QString &file : {page.m_strBackgroundLeft, page.m_strBackgroundRight})
                if (QFileInfo(file).isFile())
                    EXPECT_TRUE(blank(QImage(file))) << file.toStdString();
            for (const CPictureObj *o : page.Objects())
                EXPECT_FALSE(o->m_bBackground) << "a design background object";
        }
    }
    void restart()
    {
        frame()->close();
        m_app.reset();
        qb::setMessageHandler(nullptr);
        m_messages.clear();
    }
};

TEST_F(NoDesign, TheBookWizardOffersItFirstAndMakesPlainPages)
{
    const QString folder = qbtest::makePictures(qpath("fotos"), 4);
    for (size_t l = 0; l < std::size(kLanguages); ++l) {
        SCOPED_TRACE(kLanguages[l].folder);
        qb::Profile::writeString(QStringLiteral("Ordner"), QStringLiteral("Ordner"), folder);
        ASSERT_NO_FATAL_FAILURE(start("/buch", kLanguages[l]));
        const int none = noneTheme();
        ASSERT_GE(none, 0) << "the shipped book designs hold the none design";
        bool edited = false;
        runWizard([&](CWizardSheet &s) {
            auto &sheet = static_cast<CAssisten_Buch &>(s);
            next(sheet);
            ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Buch::kThemePage);
            CAssistent_Buch1 &themes = *sheet.ThemePage();
            QTreeWidgetItem *entry = noneEntry(themes.m_pTree, kNoDesign[l]);
            ASSERT_TRUE(entry);
            ASSERT_NE(doc().m_nTheme, none) << "the first design of the first category is chosen at first";
            ASSERT_NO_FATAL_FAILURE(chooseEntry(sheet, themes.m_pTree, entry));
            EXPECT_EQ(doc().m_nTheme, none);
            for (QLabel *box : {themes.m_pCover, themes.m_pLeftPage, themes.m_pRightPage})
                EXPECT_TRUE(blank(box->pixmap().toImage())) << "a blank preview";

            // Back on the page after the cover page, the choice stands.
            next(sheet);
            ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Buch::kCoverPage);
            back(sheet);
            ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Buch::kThemePage);
            EXPECT_EQ(themes.m_pTree->currentItem(), themes.m_pTree->topLevelItem(0));
            EXPECT_EQ(doc().m_nTheme, none);

            ASSERT_NO_FATAL_FAILURE(chooseAllAndEdit(sheet, 4));
            edited = sheet.IsEnded();
        });
        ASSERT_TRUE(edited) << m_messages.join('|').toStdString();
        EXPECT_EQ(doc().m_nTheme, none);
        ASSERT_GE(doc().m_nPageCount, 3);
        expectPlainPages(none, 0, doc().m_nPageCount);
        int photos = 0;
        for (int p = 1; p <= doc().m_nPageCount; ++p)
            for (const CPictureObj *o : doc().m_pages[size_t(p)]->Objects())
                photos += !o->m_bText && !o->m_bPlaceholder && !o->m_bBackground;
        EXPECT_EQ(photos, 4) << "the photos are in the book";
        restart();
    }
}

TEST_F(NoDesign, TheCardWizardOffersItFirstAndMakesPlainCards)
{
    for (size_t l = 0; l < std::size(kLanguages); ++l) {
        SCOPED_TRACE(kLanguages[l].folder);
        ASSERT_NO_FATAL_FAILURE(start("/karte", kLanguages[l]));
        const int none = noneTheme();
        ASSERT_GE(none, 0) << "the shipped card designs hold the none design";
        bool generated = false;
        runWizard([&](CWizardSheet &s) {
            auto &sheet = static_cast<CAssisten_Kart &>(s);
            ASSERT_NO_FATAL_FAILURE(chooseFormat(sheet, sheet.CountPage()->m_pFormats, "KKA6H"));
            click(sheet, sheet.CountPage()->m_pWizard);
            ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Kart::kThemePage);
            CAssistent_Kart1 &themes = *sheet.ThemePage();
            QTreeWidgetItem *entry = noneEntry(themes.m_pTree, kNoDesign[l]);
            ASSERT_TRUE(entry);
            ASSERT_NE(doc().m_nTheme, none);
            ASSERT_NO_FATAL_FAILURE(chooseEntry(sheet, themes.m_pTree, entry));
            EXPECT_EQ(doc().m_nTheme, none);
            EXPECT_TRUE(blank(themes.m_front));
            EXPECT_TRUE(blank(themes.m_inside));

            next(sheet);
            ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Kart::kNamesPage);
            back(sheet);
            ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Kart::kThemePage);
            EXPECT_EQ(themes.m_pTree->currentItem(), themes.m_pTree->topLevelItem(0));
            EXPECT_EQ(doc().m_nTheme, none);

            next(sheet);
            next(sheet);
            ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Kart::kLayoutPage);
            ASSERT_NO_FATAL_FAILURE(editFirstCard(sheet));
            generated = sheet.IsEnded();
        });
        ASSERT_TRUE(generated) << m_messages.join('|').toStdString();
        EXPECT_EQ(doc().m_nTheme, none);
        ASSERT_GE(doc().m_nPageCount, 1);
        expectPlainPages(none, 0, doc().m_nPageCount - 1);
        restart();
    }
}

} // namespace
