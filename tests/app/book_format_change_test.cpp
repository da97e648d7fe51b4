// A photo book moved to the scrapbook format through Bearbeiten > book
// properties, as a user does it in the running designer (menu, drop-down list,
// design tree and OK clicked, keys typed), then saved with File > Save and
// opened again: every picture, frame and text lies on the page it lay on, the cover's
// photo and title on the front, and the design was never refused though the
// user chose none yet. And the book wizard's "Design freely" with the
// scrapbook format: the picker says nothing of a design nobody chose, and Esc
// in it takes the user back to the wizard with the format still chosen; its
// design page reached with that format opens on a design the format has and
// refuses only a design the user picks. A book whose captions the user typed
// moved to the scrapbook format: photo and caption in the design's frames.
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

// A book of the wizard's defaults (a photo a page with its caption frame
// below), whose user typed the captions of a spread, moved to the scrapbook
// format through the book's properties with the design the picker shows: on
// every page the design's frames hold what the page held, the photo in one and
// the caption in the next, so no page gets an empty frame beside its photo and
// caption, and no caption, typed or not, lies across the edge of a frame (and
// of the paper's window there).
TEST_F(BookFormatChange, TheCaptionsOfAWizardsBookGoIntoTheScrapbookDesignsFrames)
{
    const QString project = generateBook("FBA4H");
    ASSERT_FALSE(project.isEmpty());
    ASSERT_NO_FATAL_FAILURE(start(QStringList{project}));
    const int scrapbook = qbtest::formatWithCode(doc(), "Sb");
    ASSERT_GE(scrapbook, 0);

    // Each caption frame of the spread clicked, the words typed into the text pane.
    ASSERT_NO_FATAL_FAILURE(chooseSpread(2));
    std::vector<CPictureObj *> captions;
    for (CPictureObj *o : page().Objects())
        if (o->m_bText && o->m_bPlaceholder)
            captions.push_back(o);
    ASSERT_EQ(captions.size(), 2u) << "a caption frame below each photo of the spread";
    const QStringList words{QStringLiteral("Am Strand"), QStringLiteral("Im Wald")};
    for (size_t i = 0; i < captions.size(); ++i) {
        click(m_view, middleOf(*captions[i]));
        auto *pane = frame()->findChild<CDlgText *>();
        ASSERT_TRUE(pane && pane->isVisible()) << "the text pane comes up for the caption frame";
        click(pane->TextBox());
        type(words[qsizetype(i)]);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !captions[i]->m_bPlaceholder && captions[i]->GetText() == words[qsizetype(i)]; }, 5000));
    }
    const QStringList laidOut = whereEverythingLies(doc());

    bool picked = false;
    m_driver.then("CBuchProterity", [&](QWidget *w) {
        auto *dialog = static_cast<CBuchProterity *>(w);
        QComboBox *combo = dialog->FormatCombo();
        const int row = combo->findText(doc().m_formats[scrapbook].m_strName);
        ASSERT_GE(row, 0);
        choose(combo, row);
        clickIn(dialog, buttonWithText(dialog, TextKey::ButtonOK));
    });
    m_driver.then("CScrapbookDesign", [&](QWidget *w) {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        clickIn(w, buttonWithText(w, TextKey::ButtonOK));
        picked = true;
    });
    ASSERT_NO_FATAL_FAILURE(chooseMenuCommand(ID_BOOK_PROPERTIES));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_driver.steps.empty() && picked; }, 30000))
        << m_driver.seen.join(',').toStdString();
    ASSERT_EQ(doc().m_nFormat, scrapbook) << m_messages.join('|').toStdString();
    ASSERT_TRUE(doc().IsScrapbookDesign(doc().m_nTheme));

    // Every photo and caption on the page it lay on.
    auto withoutFrames = [](QStringList l) {
        l.removeIf([](const QString &s) { return s.contains(QLatin1String(" frame ")); });
        return l;
    };
    const QStringList after = whereEverythingLies(doc());
    EXPECT_EQ(withoutFrames(after), withoutFrames(laidOut)) << after.join('\n').toStdString();

    // Page by page, the frames of the layout the design names for it (its
    // paper's windows), in page units.
    const FormatRecord &f = doc().m_formats[scrapbook];
    const int W = f.m_nPageWidth, H = f.m_nPageHeight;
    const ThemeRecord &design = doc().m_themes[doc().m_nTheme];
    auto windowsOf = [&](int entry, const PageRect &half) {
        std::vector<QRectF> windows;
        const QString name = design.m_pageLayouts[size_t(entry)];
        for (const LayoutRecord &l : doc().m_layouts)
            if (!name.isEmpty() && l.m_strFile == name) {
                windows.clear();
                for (const auto &fr : l.m_imageFrames)
                    if (fr.m_fWidth != 0)
                        windows.push_back(QRectF(half.left + half.Width() * fr.m_fLeft / 100.0,
                                                 half.top + half.Height() * fr.m_fTop / 100.0,
                                                 half.Width() * fr.m_fWidth / 100.0, half.Height() * fr.m_fHeight / 100.0));
            }
        return windows;
    };
    int typedPages = 0;
    for (int slot = 1; slot <= doc().m_nPageCount; ++slot)
        for (const bool right : {false, true}) {
            if ((slot == 1 && !right) || (slot == doc().m_nPageCount && right))
                continue;
            SCOPED_TRACE(testing::Message() << "slot " << slot << (right ? " right" : " left"));
            const PageRect half = right ? PageRect(W / 2, 0, W, H) : PageRect(0, 0, W / 2, H);
            const std::vector<QRectF> windows = windowsOf(right ? (slot == 1 ? 0 : 2 * slot - 2) : 2 * slot - 3, half);
            ASSERT_EQ(windows.size(), 2u) << "the design's page layout";
            int typed = 0, empty = 0;
            for (const CPictureObj *o : doc().m_pages[size_t(slot)]->Objects()) {
                if (o->m_bBackground || !CPictureObjList::IsCentreInside(o->GetBoundsRect(), half))
                    continue;
                typed += o->m_bText && !o->m_bPlaceholder;
                empty += !o->m_bText && o->m_bPlaceholder;
                const PageRect b = o->GetBoundsRect();
                QRectF extent(b.left, b.top, b.Width(), b.Height());
                if (o->m_bText && !o->m_path.isEmpty())
                    extent = extent.united(o->m_path.bounds());
                const std::string what = o->m_bText ? "the caption '" + o->GetText().toStdString() + "'"
                                                    : o->m_bPlaceholder ? std::string("an empty frame")
                                                                        : QFileInfo(o->m_strPicturePath).fileName().toStdString();
                bool inWindow = false;
                for (const QRectF &w : windows) {
                    const QRectF window = w.adjusted(-1, -1, 1, 1);
                    inWindow = inWindow || window.contains(extent);
                    EXPECT_TRUE(window.contains(extent) || !window.intersects(extent))
                        << what << " lies across the edge of the frame " << window.left() << "," << window.top()
                        << " - " << window.right() << "," << window.bottom();
                }
                EXPECT_TRUE(inWindow) << what << " in none of the design's frames";
            }
            if (typed == 0)
                continue;
            ++typedPages;
            EXPECT_EQ(empty, 0) << "an empty frame beside the page's photo and caption";
        }
    EXPECT_EQ(typedPages, 2);
    doc().SetModifiedFlag(false);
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
