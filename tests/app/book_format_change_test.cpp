// A photo book moved to the scrapbook format through Bearbeiten > book
// properties, as a user does it in the running designer (menu, drop-down list,
// design tree and OK clicked, keys typed), then saved with File > Save and
// opened again: every picture, frame and text lies on the page it lay on, the cover's
// photo and title on the front, and the design was never refused though the
// user chose none yet. And the book wizard's "Design freely" with the
// scrapbook format: the picker says nothing of a design nobody chose, and Esc
// in it takes the user back to the wizard with the format still chosen; its
// design page reached with that format opens on a design the format has and
// refuses only a design the user picks.
#include "DesignerWindow.h"
#include "ModalDriver.h"
#include "QtTestApp.h"
#include "WizardWindows.h"

#include "app/MainFrame.h"
#include "panels/BuchProterity.h"
#include "panels/ScrapbookDesign.h"
#include "platform/CommandTarget.h"
#include "platform/LanguageTexts.h"
#include "wizards/BookWizard.h"

#include <QComboBox>
#include <QFileInfo>
#include <QPushButton>
#include <QRegularExpression>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <algorithm>

namespace {

// On which page of its slot an object lies: a spread's left or right page, a
// cover's back or front, or across the spine (or off the slot).
enum Side { Left, Right, Across };

Side sideOf(const QRectF &r, int W, int H, int spine)
{
    if (r.top() < 0 || r.bottom() > H || r.left() < 0 || r.right() > W)
        return Across;
    if (r.right() <= W / 2 - spine / 2)
        return Left;
    if (r.left() >= W / 2 + spine / 2)
        return Right;
    return Across;
}

// Every picture, frame and text of the book's page slots in use, by slot,
// kind, picture file or text, and the page it lies on, sorted.
QStringList whereEverythingLies(const CDrelmoDoc &doc)
{
    const FormatRecord &f = doc.m_formats[doc.m_nFormat];
    QStringList out;
    for (int slot = 0; slot <= doc.m_nPageCount && slot < int(doc.m_pages.size()); ++slot) {
        const bool cover = slot == 0;
        const int W = cover ? f.m_nCoverWidth : f.m_nPageWidth, H = cover ? f.m_nCoverHeight : f.m_nPageHeight;
        const int spine = cover ? f.SpineWidth(doc.m_nPageCount) : 0;
        for (const CPictureObj *o : doc.m_pages[size_t(slot)]->Objects()) {
            if (o->m_bBackground)
                continue;
            const PageRect b = o->GetBoundsRect();
            QRectF drawn = QRectF(b.left, b.top, b.Width(), b.Height());
            if (!o->m_path.isEmpty())
                drawn = drawn.united(o->m_path.bounds());
            const char *kind = o->m_bText ? "text" : o->m_bPlaceholder ? "frame" : "picture";
            const QString what = o->m_bText ? o->GetText() : QFileInfo(o->m_strPicturePath).fileName();
            static const char *const sides[] = {"left", "right", "across"};
            out << QStringLiteral("slot %1 %2 %3 %4").arg(slot).arg(QLatin1String(kind), what,
                                                                 QLatin1String(sides[sideOf(drawn, W, H, spine)]));
        }
    }
    out.sort();
    return out;
}

class BookFormatChange : public qbtest::DesignerWindow {
protected:
    qbtest::ModalDriver m_driver;
    QPushButton *buttonWithText(QWidget *dialog, TextKey key) const
    {
        for (QPushButton *b : dialog->findChildren<QPushButton *>())
            if (b->isVisible() && b->text() == doc().m_pTexts->Text(key))
                return b;
        return nullptr;
    }
};

TEST_F(BookFormatChange, AnA4BookInTheScrapbookFormatKeepsEveryPictureOnItsPageSavedAndOpenedAgain)
{
    const QString project = generateBook("FBA4H");
    ASSERT_FALSE(project.isEmpty());
    ASSERT_NO_FATAL_FAILURE(start(QStringList{project}));
    ASSERT_EQ(doc().m_strPathName, project);
    const int scrapbook = qbtest::formatWithCode(doc(), "Sb");
    ASSERT_GE(scrapbook, 0);
    const QString wanted = doc().m_formats[scrapbook].m_strName;
    ASSERT_EQ(wanted, QStringLiteral("Fotobuch Scrapbook 30x30"));

    // The reporter's book: pictures on the pages, a photo dropped into the
    // cover's frame on the front, and a title above it.
    ASSERT_NO_FATAL_FAILURE(chooseSpread(0));
    CPictureObjList &cover = *doc().m_pages[0];
    const CPictureObj *coverFrame = nullptr;
    for (const CPictureObj *o : cover.Objects())
        if (o->m_bPlaceholder && !o->m_bText)
            coverFrame = o;
    ASSERT_TRUE(coverFrame);
    QImage photo(600, 400, QImage::Format_RGB32);
    photo.fill(QColor(30, 120, 200));
    const QString photoFile = qpath("titelbild.jpg");
    ASSERT_TRUE(photo.save(photoFile));
    const PageRect frameBox = coverFrame->GetBoundsRect();
    const QPointF frameMiddle((frameBox.left + frameBox.right) / 2.0, (frameBox.top + frameBox.bottom) / 2.0);
    EXPECT_TRUE(qbtest::dropFiles(window(), pointOver(m_view, m_view->Mapping().ToDeviceF(frameMiddle).toPoint()),
                                  {photoFile}));
    const QStringList before = whereEverythingLies(doc());
    ASSERT_FALSE(before.filter(QStringLiteral(" across")).size()) << before.join('\n').toStdString();
    ASSERT_TRUE(before.contains(QStringLiteral("slot 0 picture titelbild.jpg right"))) << before.join('\n').toStdString();
    {
        auto title = std::make_unique<CPictureObj>();
        title->SetTextFlag(1);
        title->SetText({QStringLiteral("Arial"), QStringLiteral("Unser Urlaub"), 4 * 48, TextAlignCenter, 0});
        const FormatRecord &a4 = doc().m_formats[doc().m_nFormat];
        const int front = a4.m_nCoverWidth / 2 + a4.SpineWidth(doc().m_nPageCount) / 2;
        const PageRect box(front + 150, 200, a4.m_nCoverWidth - 150, 600);
        title->SetBoundsRect(box);
        title->SetAreaRect(box);
        title->BuildTextPath();
        cover.AddHead(std::move(title));
    }
    const QStringList laidOut = whereEverythingLies(doc());
    ASSERT_TRUE(laidOut.contains(QStringLiteral("slot 0 text Unser Urlaub right")));

    QStringList messagesBeforePicker;
    bool picked = false;
    m_driver.then("CBuchProterity", [&](QWidget *w) {
        auto *dialog = static_cast<CBuchProterity *>(w);
        QComboBox *combo = dialog->FormatCombo();
        const int row = combo->findText(wanted);
        ASSERT_GE(row, 0);
        choose(combo, row);
        clickIn(dialog, buttonWithText(dialog, TextKey::ButtonOK));
    });
    m_driver.then("CScrapbookDesign", [&](QWidget *w) {
        auto *picker = static_cast<CScrapbookDesign *>(w);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(picker));
        messagesBeforePicker = m_messages;
        QTreeWidget *tree = picker->Tree();
        QTreeWidgetItem *retro = nullptr;
        for (QTreeWidgetItemIterator it(tree); *it; ++it)
            if ((*it)->text(0) == QLatin1String("Retro"))
                retro = *it;
        ASSERT_TRUE(retro);
        tree->scrollToItem(retro);
        clickIn(picker, tree->viewport(), tree->visualItemRect(retro).center());
        clickIn(picker, buttonWithText(picker, TextKey::ButtonOK));
        picked = true;
    });
    ASSERT_NO_FATAL_FAILURE(chooseMenuCommand(ID_BOOK_PROPERTIES));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_driver.steps.empty() && picked; }, 30000))
        << m_driver.seen.join(',').toStdString();
    EXPECT_EQ(messagesBeforePicker, QStringList()) << "a design refused that nobody chose";
    ASSERT_EQ(doc().m_nFormat, scrapbook) << m_messages.join('|').toStdString();
    ASSERT_TRUE(doc().m_bScrapbook);

    // Each picture and text on the page it lay on, the cover's on the front;
    // the design's own empty frames on one page each.
    auto withoutFrames = [](QStringList l) {
        l.removeIf([](const QString &s) { return s.contains(QLatin1String(" frame ")); });
        return l;
    };
    const QStringList after = whereEverythingLies(doc());
    EXPECT_EQ(withoutFrames(after), withoutFrames(laidOut)) << after.join('\n').toStdString();
    EXPECT_TRUE(after.filter(QStringLiteral(" across")).isEmpty()) << after.join('\n').toStdString();

    // Saved with File > Save and opened again: the same.
    ASSERT_NO_FATAL_FAILURE(chooseMenuCommand(ID_FILE_SAVE));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !doc().IsModified(); }, 10000)) << m_messages.join('|').toStdString();
    frame()->close();
    m_app.reset();
    ASSERT_NO_FATAL_FAILURE(start(QStringList{project}));
    ASSERT_EQ(doc().m_nFormat, scrapbook);
    EXPECT_EQ(whereEverythingLies(doc()), after);

    // On into the 20x20 book: the scrapbook's papers have no place there, and
    // the book keeps no design rather than one the user never picked. No page
    // shows a design's paper, the cover neither.
    const int small = qbtest::formatWithCode(doc(), "FB20");
    ASSERT_GE(small, 0);
    doc().m_bWarnings = false; // no question whether to change the format
    m_driver.then("CBuchProterity", [&](QWidget *w) {
        auto *dialog = static_cast<CBuchProterity *>(w);
        QComboBox *combo = dialog->FormatCombo();
        const int row = combo->findText(doc().m_formats[small].m_strName);
        ASSERT_GE(row, 0);
        choose(combo, row);
        clickIn(dialog, buttonWithText(dialog, TextKey::ButtonOK));
    });
    ASSERT_NO_FATAL_FAILURE(chooseMenuCommand(ID_BOOK_PROPERTIES));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_driver.steps.empty(); }, 30000)) << m_driver.seen.join(',').toStdString();
    QTest::qWait(100);
    ASSERT_EQ(doc().m_nFormat, small) << m_messages.join('|').toStdString();
    EXPECT_FALSE(doc().m_bScrapbook);
    ASSERT_TRUE(doc().m_nTheme >= 0 && doc().m_nTheme < doc().ThemeCount());
    EXPECT_EQ(doc().m_themes[doc().m_nTheme].m_strCategory, QStringLiteral("1_keine"))
        << "the book's design is " << doc().m_themes[doc().m_nTheme].m_strName.toStdString();
    for (int slot = 0; slot <= doc().m_nPageCount; ++slot)
        for (const QString &paper : {doc().m_pages[size_t(slot)]->m_strBackgroundLeft, doc().m_pages[size_t(slot)]->m_strBackgroundRight})
            EXPECT_TRUE(paper.isEmpty() || paper == QLatin1String("Umschlag") || paper.contains(QLatin1String("keine")))
                << "slot " << slot << " shows " << paper.toStdString();
    doc().SetModifiedFlag(false);
}

class DesignFreely : public qbtest::WizardWindows {};

// "Design freely" with the scrapbook format: the picker opens without a word on
// the first scrapbook design; Esc closes it and the user is back on the
// wizard's format page with the scrapbook format still chosen and the book's
// design as it was; "Design freely" again and OK make the scrapbook book.
TEST_F(DesignFreely, TheScrapbookFormatsPickerSaysNothingAndEscGoesBackToTheWizard)
{
    ASSERT_NO_FATAL_FAILURE(start("/buch"));
    const int scrapbook = qbtest::formatWithCode(doc(), "Sb");
    ASSERT_GE(scrapbook, 0);
    bool checked = false;
    qsizetype earlier = 0;
    runWizard([&](CWizardSheet &s) {
        auto &sheet = static_cast<CAssisten_Buch &>(s);
        CAssistent_Buch0 &formats = *sheet.FormatPage();
        QListWidget *list = formats.m_pNormal;
        bool listed = false;
        for (int r = 0; r < list->count(); ++r)
            listed = listed || list->item(r)->data(Qt::UserRole).toInt() == scrapbook;
        if (!listed) {
            click(sheet, formats.m_pTabPhoto);
            list = formats.m_pPhoto;
        }
        ASSERT_NO_FATAL_FAILURE(chooseFormat(sheet, list, "Sb"));
        const int design = doc().m_nTheme;
        earlier = m_messages.size();

        // Esc in the picker.
        QStringList atPicker;
        bool escaped = false;
        m_driver.then("CScrapbookDesign", [&](QWidget *w) {
            ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
            atPicker = m_messages.mid(earlier);
            QTest::keyClick(w->windowHandle(), Qt::Key_Escape);
            escaped = true;
        });
        click(sheet, formats.m_pFree);
        ASSERT_TRUE(QTest::qWaitFor([&] { return escaped; }, 10000));
        QTest::qWait(50);
        EXPECT_EQ(atPicker, QStringList()) << "a design refused that nobody chose";
        EXPECT_FALSE(sheet.IsEnded()) << "the wizard closed";
        EXPECT_EQ(sheet.GetActiveIndex(), CAssisten_Buch::kFormatPage);
        EXPECT_EQ(doc().m_nFormat, scrapbook) << "the chosen format was given up";
        EXPECT_TRUE(doc().m_bScrapbook);
        EXPECT_EQ(doc().m_nTheme, design);

        // Again, and OK on the design the picker shows.
        m_driver.then("CScrapbookDesign", [&](QWidget *w) {
            ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
            clickIn(w, [&] {
                for (QPushButton *b : w->findChildren<QPushButton *>())
                    if (b->text() == doc().m_pTexts->Text(TextKey::ButtonOK))
                        return b;
                return static_cast<QPushButton *>(nullptr);
            }());
        });
        click(sheet, formats.m_pFree);
        ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.IsEnded(); }, 10000));
        checked = true;
    });
    ASSERT_TRUE(checked);
    EXPECT_EQ(doc().m_nFormat, scrapbook);
    EXPECT_TRUE(doc().m_bScrapbook);
    ASSERT_GE(doc().m_nTheme, 0);
    EXPECT_EQ(doc().m_themes[size_t(doc().m_nTheme)].m_strName, QStringLiteral("Retro"));
    EXPECT_EQ(m_messages.mid(earlier), QStringList());
}

class ScrapbookDesignPage : public qbtest::WizardWindows {};

// The wizard's design page reached with the scrapbook format: it opens on a
// design the format has, without a word, though the none design stands first
// in its list; that one, which a scrapbook has not, is refused when the user
// picks it, and the book keeps its design. Back on the formats and on again,
// the page says nothing and shows the book's design, and Next goes on with it.
TEST_F(ScrapbookDesignPage, OpensOnADesignTheFormatHasAndRefusesOnlyWhatTheUserPicks)
{
    ASSERT_NO_FATAL_FAILURE(start("/buch"));
    const int scrapbook = qbtest::formatWithCode(doc(), "Sb");
    ASSERT_GE(scrapbook, 0);
    const QString refused = doc().m_pTexts->Text(TextKey::Ass1error1);
    bool walked = false;
    runWizard([&](CWizardSheet &s) {
        auto &sheet = static_cast<CAssisten_Buch &>(s);
        CAssistent_Buch0 &formats = *sheet.FormatPage();
        QListWidget *list = formats.m_pNormal;
        bool listed = false;
        for (int r = 0; r < list->count(); ++r)
            listed = listed || list->item(r)->data(Qt::UserRole).toInt() == scrapbook;
        if (!listed) {
            click(sheet, formats.m_pTabPhoto);
            list = formats.m_pPhoto;
        }
        ASSERT_NO_FATAL_FAILURE(chooseFormat(sheet, list, "Sb"));
        qsizetype before = m_messages.size();
        next(sheet);
        ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Buch::kThemePage);
        CAssistent_Buch1 &themes = *sheet.ThemePage();
        QTreeWidget *tree = themes.m_pTree;
        EXPECT_EQ(m_messages.mid(before), QStringList()) << "a design refused that nobody chose";
        ASSERT_TRUE(tree->currentItem());
        EXPECT_EQ(tree->currentItem()->text(0), QStringLiteral("Retro"));
        EXPECT_TRUE(doc().IsScrapbookDesign(doc().m_nTheme));
        EXPECT_FALSE(themes.m_pCover->pixmap().isNull()) << "the design's cover is shown";

        // The none design, first in the list, picked.
        QTreeWidgetItem *none = tree->topLevelItem(0);
        ASSERT_TRUE(none);
        ASSERT_EQ(none->childCount(), 0) << "the none design is an entry, not a category";
        before = m_messages.size();
        tree->scrollToItem(none);
        click(sheet, tree->viewport(), tree->visualItemRect(none).center());
        EXPECT_EQ(m_messages.mid(before), QStringList{refused});
        EXPECT_TRUE(doc().IsScrapbookDesign(doc().m_nTheme)) << "the book keeps its design";

        back(sheet);
        ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Buch::kFormatPage);
        before = m_messages.size();
        next(sheet);
        ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Buch::kThemePage);
        EXPECT_EQ(m_messages.mid(before), QStringList()) << "a design refused on entering the page";
        ASSERT_TRUE(tree->currentItem());
        EXPECT_EQ(tree->currentItem()->text(0), QStringLiteral("Retro"));
        next(sheet);
        EXPECT_EQ(sheet.GetActiveIndex(), CAssisten_Buch::kCoverPage);
        EXPECT_EQ(m_messages.mid(before), QStringList());
        walked = true;
    });
    ASSERT_TRUE(walked);
    EXPECT_TRUE(doc().m_bScrapbook);
}

} // namespace
