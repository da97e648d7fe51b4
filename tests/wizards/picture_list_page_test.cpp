// The chosen-picture list of the book and calendar picture pages, driven with
// the mouse and keys on the offscreen platform in both shipped languages:
// "add every picture", moving up and down, the Delete key and the context menu.
#include "app/QtTestApp.h"
#include "ProductFixture.h"

#include "platform/LanguageTexts.h"
#include "wizards/BookWizard.h"
#include "wizards/CalendarWizard.h"
#include "wizards/ThumbnailLoader.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace qb::wizard;

namespace {

void click(QWidget *w)
{
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

void clickRow(QListWidget *list, int row, Qt::KeyboardModifiers mods = {})
{
    list->doItemsLayout(); // icon views lay their rows out late
    list->scrollToItem(list->item(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, mods, list->visualItemRect(list->item(row)).center());
}

QStringList names(const QStringList &paths)
{
    QStringList out;
    for (const QString &p : paths)
        out << QFileInfo(p).fileName();
    return out;
}

QStringList rows(const QListWidget *list)
{
    QStringList out;
    for (int r = 0; r < list->count(); ++r)
        out << list->item(r)->text();
    return out;
}

// Types the folder into the page's folder box and waits for its thumbnails.
void openFolder(QLineEdit *edit, const QString &folder, CWizardThumbnailLoader *loader)
{
    edit->setFocus();
    edit->clear();
    QTest::keyClicks(edit, folder);
    QTest::keyClick(edit, Qt::Key_Return);
    QElapsedTimer t;
    t.start();
    while (loader->IsRunning() && t.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::processEvents();
}

struct Language {
    const char *folder;
    const char *up, *down, *remove;
};
const Language kLanguages[] = {{"Deutsch", "nach oben", "nach unten", "löschen"},
                               {"English", "Move up", "Move down", "Delete"}};

class PictureListTest : public qbtest::ProductTest {
protected:
    explicit PictureListTest(const char *product) : ProductTest(product) {}
    void makePictures()
    {
        ASSERT_TRUE(QDir().mkpath(qpath("bilder")));
        for (int i = 0; i < 4; ++i) {
            QImage img(320, 240, QImage::Format_RGB32);
            img.fill(QColor(40 * i, 90, 160));
            ASSERT_TRUE(img.save(qpath("bilder/bild" + std::to_string(i) + ".png"), "PNG"));
        }
    }
    bool loadLanguage(const char *folder)
    {
        for (int i = 0; i < doc().m_pTexts->GetLanguageCount(); ++i)
            if (doc().m_pTexts->LanguageFolder(i) == QLatin1String(folder))
                return doc().m_pTexts->Load(i);
        return false;
    }
    // The context menu's entries in the language loaded.
    static void expectMenu(QListWidget *list, const Language &l)
    {
        const QList<QAction *> actions = list->actions();
        ASSERT_EQ(actions.size(), 3);
        EXPECT_EQ(list->contextMenuPolicy(), Qt::ActionsContextMenu);
        EXPECT_EQ(actions[0]->text(), QString::fromUtf8(l.up));
        EXPECT_EQ(actions[1]->text(), QString::fromUtf8(l.down));
        EXPECT_EQ(actions[2]->text(), QString::fromUtf8(l.remove));
    }
};

class BookPictureListTest : public PictureListTest {
protected:
    BookPictureListTest() : PictureListTest("/buch") {}
};

class CalendarPictureListTest : public PictureListTest {
protected:
    CalendarPictureListTest() : PictureListTest("/kalender") {}
};

TEST_F(BookPictureListTest, AddAllMoveDeleteAndMenu)
{
    makePictures();
    for (const Language &l : kLanguages) {
        SCOPED_TRACE(l.folder);
        ASSERT_TRUE(loadLanguage(l.folder));
        CAssisten_Buch sheet(QString(), &doc());
        sheet.show();
        sheet.Start();
        sheet.SetActivePage(CAssisten_Buch::kPicturePage);
        CAssistent_Buch3 *page = sheet.PicturePage();
        openFolder(page->m_pFolderEdit, qpath("bilder"), page->m_pLoader);
        ASSERT_EQ(page->m_pFolderList->count(), 4);
        EXPECT_FALSE(page->m_pAddAll->toolTip().startsWith(QLatin1String("Tooltips")));
        EXPECT_FALSE(page->m_pMoveUp->toolTip().startsWith(QLatin1String("Tooltips")));
        expectMenu(page->m_pChosenList, l);

        // Every picture of the folder at once, in the folder's order.
        click(page->m_pAddAll);
        const QStringList all = {"bild0.png", "bild1.png", "bild2.png", "bild3.png"};
        EXPECT_EQ(names(page->m_choices.chosen), all);
        EXPECT_EQ(rows(page->m_pChosenList), all);
        EXPECT_EQ(names(doc().m_selectedPictures), all);

        // Only the first selected picture moves, and stays selected.
        clickRow(page->m_pChosenList, 1);
        clickRow(page->m_pChosenList, 3, Qt::ControlModifier);
        click(page->m_pMoveDown);
        const QStringList down = {"bild0.png", "bild2.png", "bild1.png", "bild3.png"};
        EXPECT_EQ(names(page->m_choices.chosen), down);
        EXPECT_EQ(rows(page->m_pChosenList), down);
        EXPECT_EQ(names(doc().m_selectedPictures), down);
        ASSERT_EQ(page->m_pChosenList->selectedItems().size(), 1);
        EXPECT_EQ(page->m_pChosenList->row(page->m_pChosenList->selectedItems()[0]), 2);
        EXPECT_FALSE(page->m_pChosenList->item(2)->icon().isNull()); // the thumbnail moved along
        click(page->m_pMoveUp);
        click(page->m_pMoveUp);
        click(page->m_pMoveUp); // at the top: nothing more happens
        EXPECT_EQ(names(page->m_choices.chosen),
                  (QStringList{"bild1.png", "bild0.png", "bild2.png", "bild3.png"}));

        // The context menu's "down" and the Delete key.
        clickRow(page->m_pChosenList, 0);
        page->m_pChosenList->actions()[1]->trigger();
        EXPECT_EQ(names(page->m_choices.chosen),
                  (QStringList{"bild0.png", "bild1.png", "bild2.png", "bild3.png"}));
        clickRow(page->m_pChosenList, 3);
        page->m_pChosenList->setFocus();
        QTest::keyClick(page->m_pChosenList, Qt::Key_Delete);
        EXPECT_EQ(names(page->m_choices.chosen), (QStringList{"bild0.png", "bild1.png", "bild2.png"}));
        EXPECT_EQ(page->m_pChosenList->count(), 3);
        clickRow(page->m_pChosenList, 0);
        page->m_pChosenList->actions()[2]->trigger();
        EXPECT_EQ(names(doc().m_selectedPictures), (QStringList{"bild1.png", "bild2.png"}));
        sheet.hide();
    }
}

// The calendar's page moves every selected picture and has the same menu and key.
TEST_F(CalendarPictureListTest, MoveDeleteAndMenu)
{
    makePictures();
    for (const Language &l : kLanguages) {
        SCOPED_TRACE(l.folder);
        ASSERT_TRUE(loadLanguage(l.folder));
        CAssisten_Kal sheet(QString(), &doc());
        sheet.show();
        sheet.Start();
        sheet.SetActivePage(CAssisten_Kal::kPicturePage);
        ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Kal::kPicturePage);
        CAssistent_Kal3 *page = sheet.PicturePage();
        ASSERT_TRUE(page->m_pFolderList->isVisible());
        ASSERT_TRUE(page->m_pFolderList->isEnabled());
        openFolder(page->m_pFolderEdit, qpath("bilder"), page->m_pLoader);
        ASSERT_EQ(page->m_pFolderList->count(), 4);
        expectMenu(page->m_pChosenList, l);
        page->m_pFolderList->setFocus();
        QTest::keyClick(page->m_pFolderList, Qt::Key_A, Qt::ControlModifier);
        QPushButton *add = nullptr;
        for (QPushButton *b : page->findChildren<QPushButton *>())
            if (b->text() == QLatin1String(">>"))
                add = b;
        EXPECT_EQ(page->m_pFolderList->selectedItems().size(), 4);
        ASSERT_NE(add, nullptr);
        EXPECT_TRUE(add->isVisible());
        click(add);
        ASSERT_EQ(page->m_pChosenList->count(), 4);
        page->m_pChosenList->setFocus();
        QTest::keyClick(page->m_pChosenList, Qt::Key_End);
        QTest::keyClick(page->m_pChosenList, Qt::Key_Left, Qt::ShiftModifier);
        ASSERT_EQ(page->m_pChosenList->selectedItems().size(), 2);
        page->m_pChosenList->actions()[0]->trigger(); // both move up
        EXPECT_EQ(names(page->m_choices.chosen),
                  (QStringList{"bild0.png", "bild2.png", "bild3.png", "bild1.png"}));
        EXPECT_EQ(rows(page->m_pChosenList), names(page->m_choices.chosen));
        EXPECT_EQ(page->m_pChosenList->selectedItems().size(), 2);
        page->m_pChosenList->setFocus();
        QTest::keyClick(page->m_pChosenList, Qt::Key_Delete);
        EXPECT_EQ(names(page->m_choices.chosen), (QStringList{"bild0.png", "bild1.png"}));
        sheet.hide();
    }
}

} // namespace
