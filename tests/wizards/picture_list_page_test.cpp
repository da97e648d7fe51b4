// The picture lists of the book and calendar picture pages, driven with the
// mouse, keys and drops on the offscreen platform in both shipped languages:
// "add every picture", moving up and down, the Delete key, the context menu,
// dragging, the two views, the tooltips and the progress window of long adds.
#include "app/QtTestApp.h"
#include "ProductFixture.h"

#include "platform/LanguageTexts.h"
#include "pages/ThemeRecord.h"
#include "view/HyperLink.h"
#include "wizards/BookWizard.h"
#include "wizards/CalendarChoices.h"
#include "wizards/CalendarWizard.h"
#include "panels/PicListForm.h"
#include "panels/PictureCard.h"
#include "panels/ScrapbookDesign.h"
#include "wizards/WizardStarter.h"
#include "wizards/PictureListPane.h"
#include "platform/MessageBox.h"
#include "platform/Profile.h"
#include "platform/Progress.h"
#include "wizards/ThumbnailLoader.h"

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QCoreApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace qb::wizard;

namespace {

using qbtest::click;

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
    qbtest::waitForThumbnails(loader);
}

struct MenuTexts {
    const char *folder;
    const char *up, *down, *remove;
};
const MenuTexts kMenuTexts[] = {{"Deutsch", "nach oben", "nach unten", "löschen"},
                                {"English", "Move up", "Move down", "Delete"}};

class PictureListTest : public qbtest::ProductTest {
public:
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
    // The context menu's entries in the language loaded.
    static void expectMenu(QListWidget *list, const MenuTexts &l)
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
    for (const MenuTexts &l : kMenuTexts) {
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
    for (const MenuTexts &l : kMenuTexts) {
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

// The folder box as a user works it, in the window: a click into it, the
// folder typed, Tab to leave it keeps the folder and lists its pictures;
// Return takes the folder and never ends the wizard through its default
// button. The folder chosen is where the next wizard starts.
template <class Sheet, class Page>
void typeFolderIntoTheWindow(Sheet &sheet, Page *page, const QString &folder, const QString &other)
{
    QWindow *window = sheet.windowHandle();
    ASSERT_NE(window, nullptr);
    QLineEdit *edit = page->m_pFolderEdit;
    const auto typeInto = [&](const QString &text, Qt::Key end) {
        QTest::mouseClick(window, Qt::LeftButton, {}, edit->mapTo(&sheet, edit->rect().center()));
        QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(window, Qt::Key_Backspace);
        for (const QChar c : text)
            QTest::sendKeyEvent(QTest::KeyAction::Click, window, Qt::Key_unknown, c, {});
        QTest::keyClick(window, end);
        qbtest::waitForThumbnails(page->m_pLoader);
    };
    typeInto(folder, Qt::Key_Tab);
    EXPECT_EQ(edit->text(), folder);
    EXPECT_EQ(page->m_pFolderList->count(), 4);
    typeInto(other, Qt::Key_Return);
    EXPECT_TRUE(sheet.isVisible()) << "Return in the folder box ended the wizard";
    EXPECT_EQ(edit->text(), other);
    EXPECT_EQ(page->m_pFolderList->count(), 1);
    EXPECT_EQ(qb::Profile::getString(QStringLiteral("Ordner"), QStringLiteral("Ordner")), other);
}

TEST_F(CalendarPictureListTest, TheFolderBoxTakesTypedFoldersAndReturnStaysInTheWizard)
{
    makePictures();
    ASSERT_TRUE(QDir().mkpath(qpath("andere")));
    QImage one(64, 48, QImage::Format_RGB32);
    one.fill(Qt::darkGreen);
    ASSERT_TRUE(one.save(qpath("andere/eins.png"), "PNG"));
    CAssisten_Kal sheet(QString(), &doc());
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    sheet.Start();
    sheet.SetActivePage(CAssisten_Kal::kPicturePage);
    typeFolderIntoTheWindow(sheet, sheet.PicturePage(), qpath("bilder"), qpath("andere"));
    sheet.hide();
}

TEST_F(BookPictureListTest, TheFolderBoxTakesTypedFoldersAndReturnStaysInTheWizard)
{
    makePictures();
    ASSERT_TRUE(QDir().mkpath(qpath("andere")));
    QImage one(64, 48, QImage::Format_RGB32);
    one.fill(Qt::darkGreen);
    ASSERT_TRUE(one.save(qpath("andere/eins.png"), "PNG"));
    CAssisten_Buch sheet(QString(), &doc());
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    sheet.Start();
    sheet.SetActivePage(CAssisten_Buch::kPicturePage);
    typeFolderIntoTheWindow(sheet, sheet.PicturePage(), qpath("bilder"), qpath("andere"));
    sheet.hide();
}

} // namespace

// --- the shared picture lists, the same cases over both wizards ---------------------------------

namespace {

// Delivers a drop of `data` at `pos` of the list's viewport, as the end of a
// drag does: enter, move, drop.
void dropOn(QListWidget *list, QMimeData *data, QPoint pos)
{
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
    QDragEnterEvent enter(pos, actions, data, Qt::LeftButton, {});
    QApplication::sendEvent(list->viewport(), &enter);
    QDragMoveEvent move(pos, actions, data, Qt::LeftButton, {});
    QApplication::sendEvent(list->viewport(), &move);
    QDropEvent drop(QPointF(pos), actions, data, Qt::LeftButton, {});
    QApplication::sendEvent(list->viewport(), &drop);
}

// What a drag of the list's selected rows carries.
std::unique_ptr<QMimeData> dragOf(QListWidget *list)
{
    list->doItemsLayout();
    return std::unique_ptr<QMimeData>(list->model()->mimeData(list->selectionModel()->selectedIndexes()));
}

struct Tips {
    const char *addAll, *add, *small, *icons;
};
const Tips kTips[] = {{"Alle Bilder hinzufügen", "Ausgewählte Bilder hinzufügen", "Kleine Symbole", "Miniaturansicht"},
                      {"Add all pictures", "Add the selected pictures", "Small icons", "Thumbnails"}};

} // namespace

class PictureListPaneTest : public PictureListTest {
protected:
    using PictureListTest::PictureListTest;
    void makeMany(int n)
    {
        ASSERT_TRUE(QDir().mkpath(qpath("viele")));
        for (int i = 0; i < n; ++i) {
            QImage img(64, 48, QImage::Format_RGB32);
            img.fill(QColor(20 * i, 120, 60));
            ASSERT_TRUE(img.save(qpath("viele/p" + std::to_string(i) + ".png"), "PNG"));
        }
    }
    // Drives the pane through its buttons, lists and drops; `book` names
    // what differs (tooltips, moving only the first selected picture).
    void drive(CPictureListPane *pane, const QStringList &chosen, bool book, int language)
    {
        openFolder(pane->m_pFolderEdit, qpath("bilder"), pane->m_pLoader);
        ASSERT_EQ(pane->m_pFolderList->count(), 4);
        // Tooltips: the book's in the language loaded, the calendar's none.
        const Tips &t = kTips[language];
        EXPECT_EQ(pane->m_pAddAll->toolTip(), book ? QString::fromUtf8(t.addAll) : QString());
        EXPECT_EQ(pane->m_pAdd->toolTip(), book ? QString::fromUtf8(t.add) : QString());
        EXPECT_EQ(pane->m_pChosenSmall->toolTip(), book ? QString::fromUtf8(t.small) : QString());
        EXPECT_EQ(pane->m_pFolderIcons->toolTip(), book ? QString::fromUtf8(t.icons) : QString());

        // The views: small icons at start, thumbnails and back by the buttons, per list.
        EXPECT_EQ(pane->m_pFolderList->viewMode(), QListView::ListMode);
        EXPECT_EQ(pane->m_pFolderList->iconSize(), QSize(16, 16));
        click(pane->m_pFolderIcons);
        EXPECT_EQ(pane->m_pFolderList->viewMode(), QListView::IconMode);
        EXPECT_EQ(pane->m_pFolderList->iconSize(), QSize(100, 75));
        EXPECT_EQ(pane->m_pChosenList->viewMode(), QListView::ListMode);
        click(pane->m_pChosenIcons);
        EXPECT_EQ(pane->m_pChosenList->viewMode(), QListView::IconMode);

        // Dragging folder pictures onto the chosen list adds them at its end,
        // in the folder's order; dropped anywhere else, nothing.
        clickRow(pane->m_pFolderList, 2);
        clickRow(pane->m_pFolderList, 0, Qt::ControlModifier);
        auto drag = dragOf(pane->m_pFolderList);
        dropOn(pane->m_pFolderList, drag.get(), QPoint(5, 5));
        EXPECT_TRUE(chosen.isEmpty());
        dropOn(pane->m_pChosenList, drag.get(), QPoint(5, 5));
        EXPECT_EQ(names(chosen), (QStringList{"bild0.png", "bild2.png"}));
        clickRow(pane->m_pFolderList, 3);
        click(pane->m_pAdd);
        clickRow(pane->m_pFolderList, 1);
        dropOn(pane->m_pChosenList, dragOf(pane->m_pFolderList).get(), QPoint(5, 5));
        const QStringList added = {"bild0.png", "bild2.png", "bild3.png", "bild1.png"};
        EXPECT_EQ(names(chosen), added);
        EXPECT_EQ(rows(pane->m_pChosenList), added);

        // Dragging within the chosen list puts the pictures where they are
        // dropped, thumbnails along; back in the small view for this part.
        click(pane->m_pChosenSmall);
        EXPECT_EQ(pane->m_pChosenList->viewMode(), QListView::ListMode);
        clickRow(pane->m_pChosenList, 3);
        clickRow(pane->m_pChosenList, 2, Qt::ControlModifier);
        const QIcon last = pane->m_pChosenList->item(3)->icon();
        const QRect first = pane->m_pChosenList->visualItemRect(pane->m_pChosenList->item(0));
        dropOn(pane->m_pChosenList, dragOf(pane->m_pChosenList).get(), first.topLeft() + QPoint(2, 2));
        const QStringList reordered = {"bild3.png", "bild1.png", "bild0.png", "bild2.png"};
        EXPECT_EQ(names(chosen), reordered);
        EXPECT_EQ(rows(pane->m_pChosenList), reordered);
        EXPECT_EQ(pane->m_pChosenList->item(1)->icon().cacheKey(), last.cacheKey());
        EXPECT_EQ(pane->m_pChosenList->selectedItems().size(), 2);

        // Removing: the row that moves into the place is selected; removing the last selects nothing.
        clickRow(pane->m_pChosenList, 1);
        click(pane->m_pRemove);
        EXPECT_EQ(names(chosen), (QStringList{"bild3.png", "bild0.png", "bild2.png"}));
        ASSERT_EQ(pane->m_pChosenList->selectedItems().size(), 1);
        EXPECT_EQ(pane->m_pChosenList->selectedItems()[0]->text(), QStringLiteral("bild0.png"));
        clickRow(pane->m_pChosenList, 2);
        click(pane->m_pRemove);
        EXPECT_TRUE(pane->m_pChosenList->selectedItems().isEmpty());
        EXPECT_EQ(chosen.size(), 2);
        pane->RemovePictures({0, 1});

        // Adding reads only the pictures' headers: eight are in at once,
        // under no progress window (one shows only for an adding that takes
        // longer than a moment) and without a word.
        openFolder(pane->m_pFolderEdit, qpath("viele"), pane->m_pLoader);
        ASSERT_EQ(pane->m_pFolderList->count(), 8);
        qb::clearShownMessages();
        qb::setProgressCancelAfter(0); // a progress window would report a cancel at once
        click(pane->m_pAddAll);
        qb::setProgressCancelAfter(-1);
        EXPECT_EQ(pane->m_pChosenList->count(), 8);
        EXPECT_TRUE(qb::shownMessages().isEmpty()) << qPrintable(qb::shownMessages()[0].text);
        pane->RemovePictures({3, 4, 5, 6, 7});
        EXPECT_EQ(names(chosen), (QStringList{"p0.png", "p1.png", "p2.png"}));
        // Without a cancel all of them, the book moving only the first of two
        // selected. The book's list holds each picture once: the three chosen
        // before are not added again; the calendar's takes them again.
        click(pane->m_pAddAll);
        EXPECT_EQ(chosen.size(), book ? 8 : 11);
        clickRow(pane->m_pChosenList, 1);
        clickRow(pane->m_pChosenList, 4, Qt::ControlModifier);
        click(pane->m_pMoveUp);
        EXPECT_EQ(names(chosen).mid(0, 5), book ? (QStringList{"p1.png", "p0.png", "p2.png", "p3.png", "p4.png"})
                                                : (QStringList{"p1.png", "p0.png", "p2.png", "p1.png", "p0.png"}));
    }
};

class BookPaneTest : public PictureListPaneTest {
protected:
    BookPaneTest() : PictureListPaneTest("/buch") {}
};
class CalendarPaneTest : public PictureListPaneTest {
protected:
    CalendarPaneTest() : PictureListPaneTest("/kalender") {}
};

TEST_F(BookPaneTest, DragDropViewsTooltipsAndProgress)
{
    makePictures();
    makeMany(8);
    for (int language = 0; language < 2; ++language) {
        SCOPED_TRACE(kMenuTexts[language].folder);
        ASSERT_TRUE(loadLanguage(kMenuTexts[language].folder));
        CAssisten_Buch sheet(QString(), &doc());
        sheet.show();
        sheet.Start();
        sheet.SetActivePage(CAssisten_Buch::kPicturePage);
        CAssistent_Buch3 *page = sheet.PicturePage();
        drive(page->m_pPane, page->m_choices.chosen, true, language);
        EXPECT_EQ(doc().m_selectedPictures, page->m_choices.chosen);
        EXPECT_EQ(page->m_pChosenList->toolTip(), QString());
        sheet.hide();
    }
}

TEST_F(CalendarPaneTest, DragDropViewsTooltipsAndProgress)
{
    makePictures();
    makeMany(8);
    for (int language = 0; language < 2; ++language) {
        SCOPED_TRACE(kMenuTexts[language].folder);
        ASSERT_TRUE(loadLanguage(kMenuTexts[language].folder));
        CAssisten_Kal sheet(QString(), &doc());
        sheet.show();
        sheet.Start();
        sheet.SetActivePage(CAssisten_Kal::kPicturePage);
        CAssistent_Kal3 *page = sheet.PicturePage();
        drive(page->m_pPane, page->m_choices.chosen, false, language);
        EXPECT_EQ(page->m_choices.m_nPageCount >= 1, true);
        sheet.hide();
    }
}

// --- the scrapbook design picker from the book's format page ----------------------------------

// Picks the scrapbook format on the format page and leaves with
// "Freigestalten": the picker runs (the side panels' own, as the program
// installs it); OK keeps the format with the chosen design, a closed picker
// leaves the wizard open on the format page with the format still chosen and
// the design it had.
TEST_F(BookPictureListTest, DesignFreelyWithAScrapbookFormatRunsTheDesignPicker)
{
    for (const bool ok : {true, false}) {
        SCOPED_TRACE(ok ? "OK" : "closed");
        int picked = -1, runs = 0;
        qb::wizard::SetScrapbookDesignPicker([&](CDrelmoDoc &d, QWidget *parent) {
            ++runs;
            CScrapbookDesign picker(d, parent);
            picker.OnInitDialog();
            QTimer::singleShot(0, &picker, [&] {
                QTreeWidget *tree = picker.Tree();
                for (int i = 0; i < tree->topLevelItemCount() && picked < 0; ++i)
                    if (tree->topLevelItem(i)->childCount() > 0) {
                        tree->setCurrentItem(tree->topLevelItem(i)->child(0));
                        picked = d.m_nTheme;
                    }
                ok ? picker.accept() : picker.reject();
            });
            return picker.exec() == QDialog::Accepted;
        });
        CAssisten_Buch sheet(QString(), &doc());
        sheet.show();
        sheet.Start();
        CAssistent_Buch0 *page = sheet.FormatPage();
        QListWidget *list = nullptr;
        int row = -1;
        for (QListWidget *l : {page->m_pNormal, page->m_pPhoto})
            for (int r = 0; l && r < l->count() && row < 0; ++r)
                if (l->item(r)->text().indexOf(QLatin1String("Scrapbook"), 1) > 0) {
                    list = l;
                    row = r;
                }
        ASSERT_GE(row, 0);
        if (list == page->m_pPhoto)
            click(page->m_pTabPhoto);
        clickRow(list, row);
        const int scrapbook = doc().m_nFormat, design = doc().m_nTheme;
        ASSERT_TRUE(doc().m_bScrapbook);
        click(page->m_pFree);
        EXPECT_EQ(runs, 1);
        EXPECT_EQ(sheet.IsEnded(), ok);
        EXPECT_EQ(doc().m_nFormat, scrapbook);
        EXPECT_TRUE(doc().m_bScrapbook);
        if (ok) {
            EXPECT_EQ(sheet.Result(), CWizardSheet::kResultNone);
            EXPECT_GE(picked, 0);
            EXPECT_EQ(doc().m_nTheme, picked);
        } else {
            EXPECT_EQ(sheet.GetActiveIndex(), CAssisten_Buch::kFormatPage);
            EXPECT_EQ(doc().m_nTheme, design);
            sheet.EndSheet(CWizardSheet::kResultCancel);
        }
        qb::wizard::SetScrapbookDesignPicker({});
        doc().OnNewDocument();
    }
}

// --- the book's theme page ------------------------------------------------------------------------

namespace {
struct ThemeTexts {
    const char *folder, *designs, *more, *preview, *cover, *inner, *link, *cancel;
};
const ThemeTexts kThemeTexts[] = {
    {"Deutsch", "Designs", "Weitere Designs", "Vorschau", "Umschlag", "Innenseiten", "mehr Designs (Online-Galerie)",
     "Neu beginnen"},
    {"English", "Designs", "More designs", "Preview", "Cover", "Inner pages", "more designs (online gallery)",
     "Start again"}};

bool hasLabel(QWidget *page, const QString &text)
{
    for (QLabel *l : page->findChildren<QLabel *>())
        if (l->text() == text && l->isVisible())
            return true;
    return false;
}
} // namespace

// Reached with Next from the format page: its texts, the gallery link, the
// Cancel label, and the cover with the left and right inner pages of the
// design chosen in the tree.
TEST_F(BookPictureListTest, ThemePageShowsItsTextsLinkAndThreePreviews)
{
    for (const ThemeTexts &l : kThemeTexts) {
        SCOPED_TRACE(l.folder);
        ASSERT_TRUE(loadLanguage(l.folder));
        CAssisten_Buch sheet(QString(), &doc());
        sheet.show();
        sheet.Start();
        click(sheet.Button(CWizardSheet::kIdNext));
        ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Buch::kThemePage);
        CAssistent_Buch1 *page = sheet.ThemePage();
        for (const char *t : {l.designs, l.more, l.preview, l.cover, l.inner})
            EXPECT_TRUE(hasLabel(page, QString::fromUtf8(t))) << t;
        auto *link = qobject_cast<CHyperLink *>(page->m_pLink);
        ASSERT_NE(link, nullptr);
        EXPECT_TRUE(link->text().contains(QString::fromUtf8(l.link))) << link->text().toStdString();
        EXPECT_TRUE(link->GetURL().startsWith(QLatin1String("https://")));
        EXPECT_EQ(sheet.Button(CWizardSheet::kIdCancel)->text(), QString::fromUtf8(l.cancel));

        // A design with inner pages for the format shows all three pictures.
        const int format = doc().m_nFormat;
        QTreeWidgetItem *withPages = nullptr;
        for (int i = 0; i < page->m_pTree->topLevelItemCount() && !withPages; ++i)
            for (int c = 0; c < page->m_pTree->topLevelItem(i)->childCount() && !withPages; ++c) {
                QTreeWidgetItem *item = page->m_pTree->topLevelItem(i)->child(c);
                const ThemeRecord &t = doc().m_themes[item->data(0, Qt::UserRole).toInt()];
                if (!QImage(t.m_pageFiles[size_t(format)]).isNull() && !QImage(t.m_pageRightFiles[size_t(format)]).isNull())
                    withPages = item;
            }
        ASSERT_NE(withPages, nullptr);
        page->m_pTree->scrollToItem(withPages);
        QTest::mouseClick(page->m_pTree->viewport(), Qt::LeftButton, {},
                          page->m_pTree->visualItemRect(withPages).center());
        EXPECT_EQ(doc().m_nTheme, withPages->data(0, Qt::UserRole).toInt());
        for (QLabel *box : {page->m_pCover, page->m_pLeftPage, page->m_pRightPage}) {
            ASSERT_FALSE(box->pixmap().isNull());
            EXPECT_LE(box->pixmap().width(), box->width());
            EXPECT_LE(box->pixmap().height(), box->height());
        }
        sheet.hide();
    }
}

namespace {

// The main window's picture list, wired to the project as the program wires it,
// showing the folder the wizards take their pictures from.
class MainPictureList {
public:
    MainPictureList(CDrelmoDoc &doc, const QString &folder)
        : m_list(nullptr, [&doc] { return &doc; })
    {
        DocumentUi ui;
        ui.stopPictureListFill = [this] { m_list.WaitForFillThread(); };
        ui.startPictureListFill = [this] { m_list.StartFillThread(); };
        ui.updatePictureThumbnail = [this](int index, bool placed) { m_list.UpdateThumbnail(index, placed); };
        CDrelmoDoc::SetUi(ui);
        doc.ScanPictureFolder(folder, false);
        QElapsedTimer t;
        t.start();
        while (!allDecoded() && t.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    ~MainPictureList() { CDrelmoDoc::SetUi(DocumentUi{}); }
    bool allDecoded() const
    {
        for (int i = 0; i < m_list.List()->count(); ++i)
            if (!m_list.IsCardDecoded(i))
                return false;
        return m_list.List()->count() > 0 && !m_list.IsFillRunning();
    }
    // The card's strip beside its caption turns blue for a placed picture.
    bool marked(int row) const
    {
        const QColor c = m_list.List()->item(row)->icon().pixmap(qb::kPictureCardSize).toImage().pixelColor(104, 26);
        return c.blue() > c.red() + 60;
    }
    QStringList markedNames() const
    {
        QStringList out;
        for (int i = 0; i < m_list.List()->count(); ++i)
            if (marked(i))
                out << QStringLiteral("bild%1.png").arg(i);
        return out;
    }
    CPicListForm m_list;
};

} // namespace

// After the book's fill, the main picture list marks the pictures the book
// holds, and only those.
TEST_F(BookPictureListTest, FillMarksThePlacedPicturesInThePictureList)
{
    makePictures();
    MainPictureList list(doc(), qpath("bilder"));
    ASSERT_TRUE(list.allDecoded());
    EXPECT_TRUE(list.markedNames().isEmpty());
    int format = -1;
    for (int i = 0; i < CDrelmoDoc::kFormats && format < 0 && !doc().m_formats[i].m_strName.isEmpty(); ++i)
        if (!IsCcFormat(doc().m_formats[i]) && !IsScrapbookFormat(doc().m_formats[i]))
            format = i;
    ASSERT_GE(format, 0);
    StarterHooks hooks;
    hooks.firstStart = true;
    hooks.runSheet = [&](CAssisten_Buch &sheet) {
        sheet.Start();
        sheet.FormatPage()->OnFormatChanged(format, true);
        sheet.PressNext();
        sheet.PressNext();
        sheet.PressNext();
        CAssistent_Buch3 *page = sheet.PicturePage();
        openFolder(page->m_pFolderEdit, qpath("bilder"), page->m_pLoader);
        clickRow(page->m_pFolderList, 0);
        clickRow(page->m_pFolderList, 2, Qt::ControlModifier);
        page->AddPictures({0, 2});
        EXPECT_EQ(names(page->m_choices.chosen), (QStringList{"bild0.png", "bild2.png"}));
        sheet.PressNext();
        EXPECT_EQ(sheet.GetActiveIndex(), CAssisten_Buch::kLastPage);
        click(sheet.LastPage()->m_pEdit); // Finish: the starter fills the book
        return sheet.Result();
    };
    RunBookWizard(doc(), hooks);
    EXPECT_EQ(list.markedNames(), (QStringList{"bild0.png", "bild2.png"}));
}

// The calendar's fill after Finish and a calendar the last page generated
// both leave the picture list marking what the calendar holds.
TEST_F(CalendarPictureListTest, FillMarksThePlacedPicturesInThePictureList)
{
    makePictures();
    for (bool previewFirst : {false, true}) {
        SCOPED_TRACE(previewFirst ? "generated by the preview" : "filled after Finish");
        doc().OnNewDocument();
        MainPictureList list(doc(), qpath("bilder"));
        ASSERT_TRUE(list.allDecoded());
        EXPECT_TRUE(list.markedNames().isEmpty());
        const int k7 = qbtest::formatWithCode(doc(), "K7");
        CalendarStarterHooks hooks;
        hooks.firstStart = true;
        hooks.showPreview = [] {};
        hooks.runSheet = [&](CAssisten_Kal &sheet) {
            sheet.Start();
            sheet.FormatPage()->OnFormatChanged(k7, true);
            sheet.FormatPage()->OnContinueWizard();
            sheet.PressNext();
            sheet.PressNext();
            sheet.PressNext();
            EXPECT_EQ(sheet.GetActiveIndex(), CAssisten_Kal::kPicturePage);
            CAssistent_Kal3 *page = sheet.PicturePage();
            openFolder(page->m_pFolderEdit, qpath("bilder"), page->m_pLoader);
            page->AddPictures({1, 3});
            qb::clearShownMessages();
            sheet.PressNext();
            EXPECT_EQ(sheet.GetActiveIndex(), CAssisten_Kal::kLastPage);
            if (previewFirst)
                click(sheet.LastPage()->m_pPreviewButton);
            click(sheet.LastPage()->m_pEdit);
            return sheet.Result();
        };
        RunCalendarWizard(doc(), hooks);
        EXPECT_EQ(list.markedNames(), (QStringList{"bild1.png", "bild3.png"}));
    }
}

// ">>" takes the pictures the thumbnails have not judged yet by their
// headers, in the folder's order, and judges them whole on worker threads
// afterwards: a picture its header refuses is told at once, each damaged one
// once when its verdict arrives, on the page or when the page is left.
TEST_F(CalendarPaneTest, AddAllBeforeTheThumbnailsJudgesEveryPictureInOrder)
{
    ASSERT_TRUE(QDir().mkpath(qpath("gemischt")));
    QStringList expected, damagedNames;
    QImage detail(640, 480, QImage::Format_RGB32);
    for (int y = 0; y < detail.height(); ++y)
        for (int x = 0; x < detail.width(); ++x)
            detail.setPixel(x, y, qRgb(x * 7 + y * 3, x * y, y * 5));
    QByteArray jpeg;
    {
        QBuffer buf(&jpeg);
        buf.open(QIODevice::WriteOnly);
        ASSERT_TRUE(detail.save(&buf, "JPG", 90));
    }
    for (int i = 0; i < 24; ++i) {
        const QString name = QStringLiteral("f%1.jpg").arg(i, 2, 10, QLatin1Char('0'));
        QFile f(qpath("gemischt/") + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        if (i == 5) {
            f.write("no picture at all"); // refused, not taken
            continue;
        }
        if (i == 9 || i == 17) {
            f.write(jpeg.left(jpeg.size() / 2)); // cut short: taken and told
            damagedNames << name;
        } else {
            f.write(jpeg);
        }
        expected << name;
    }
    ASSERT_TRUE(loadLanguage(kMenuTexts[1].folder));
    CAssisten_Kal sheet(QString(), &doc());
    sheet.show();
    sheet.Start();
    sheet.SetActivePage(CAssisten_Kal::kPicturePage);
    CPictureListPane *pane = sheet.PicturePage()->m_pPane;
    QStringList &chosen = sheet.PicturePage()->m_choices.chosen;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        while (!chosen.isEmpty())
            pane->RemovePictures({0});
        QLineEdit *edit = pane->m_pFolderEdit;
        edit->setFocus();
        edit->clear();
        QTest::keyClicks(edit, qpath("gemischt"));
        QTest::keyClick(edit, Qt::Key_Return);
        pane->m_pLoader->Stop(); // the thumbnails judged none, or a few
        ASSERT_EQ(pane->m_pFolderList->count(), 24);
        qb::clearShownMessages();
        click(pane->m_pAddAll);
        // The file that is no picture is refused by its header, at once;
        // the others are in the list, in the folder's order.
        EXPECT_EQ(names(chosen), expected);
        EXPECT_EQ(rows(pane->m_pChosenList), expected);
        const auto toldNow = [] {
            QString all;
            for (const auto &m : qb::shownMessages())
                all += m.text + QLatin1Char('\n');
            return all;
        };
        EXPECT_TRUE(toldNow().contains(QStringLiteral("f05.jpg"))) << toldNow().toStdString();
        // The damaged ones the calendar places (f09) are told when their
        // checks arrive: on the page (first round), or when the page is left
        // and waits for them. Those it leaves unused (f17) are not judged.
        const int used = CalendarPicturesUsed(sheet.PicturePage()->m_choices, doc());
        ASSERT_LT(used, chosen.indexOf(qpath("gemischt/f17.jpg")));
        if (round == 0)
            ASSERT_TRUE(QTest::qWaitFor([&] { return toldNow().contains(QStringLiteral("f09.jpg")); }, 20000))
                << toldNow().toStdString();
        else
            ASSERT_TRUE(pane->JudgeUsedPictures());
        QTest::qWait(100);
        EXPECT_EQ(names(chosen), expected) << "a damaged picture stays";
        const QString shown = toldNow();
        // The refused named once, the damaged one told once; no other picture.
        EXPECT_EQ(shown.count(QStringLiteral("f05.jpg")), 1) << shown.toStdString();
        EXPECT_EQ(shown.count(QStringLiteral("f09.jpg")), 1) << shown.toStdString();
        if (round == 0) {
            EXPECT_EQ(pane->PicturesUnjudged(), int(chosen.size()) - used);
            EXPECT_EQ(shown.count(QStringLiteral(".jpg")), 2) << shown.toStdString();
        } else {
            // Emptying the list moved unused pictures up, whose checks began
            // (f17 among them, maybe): taken again, they keep those verdicts.
            EXPECT_LE(pane->PicturesUnjudged(), int(chosen.size()) - used);
            EXPECT_LE(shown.count(QStringLiteral("f17.jpg")), 1) << shown.toStdString();
        }
    }
    sheet.hide();
}
