// The product wizards opened from the menu command of the running designer
// (the program's own start path and shipped data), for the tests that walk
// them: the designer started in a language, the wizard run with a step that
// drives its sheet, and clicks at points of the sheet's window.
#pragma once
#include "ModalDriver.h"
#include "DesignerFixture.h"

#include "app/MainFrame.h"
#include "document/DrelmoDoc.h"
#include "platform/CommandTarget.h"
#include "platform/LanguageTexts.h"
#include "platform/MessageBox.h"
#include "platform/Profile.h"
#include "wizards/BookWizard.h"
#include "wizards/CalendarWizard.h"
#include "wizards/CardWizard.h"
#include "wizards/PictureListPane.h"
#include "wizards/ThumbnailLoader.h"
#include "wizards/WizardSheet.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QWindow>

#include <functional>
#include <optional>

namespace qbtest {

struct Language {
    const char *folder;
    int id;
    const char *tooFew; // the start of the note on too few pictures
};
const Language kLanguages[] = {{"Deutsch", 1031, "Sie haben zu wenig Bilder ausgewählt!"},
                               {"English", 2057, "You have chosen too few pictures!"}};

// A click at a point of a widget of a wizard's sheet (its middle by default),
// made at that point of the sheet's window, with the button held a moment.
inline void clickInSheet(CWizardSheet &sheet, QWidget *w, std::optional<QPoint> local = std::nullopt)
{
    ASSERT_TRUE(w->isVisible());
    const QPoint at = sheet.mapFromGlobal(w->mapToGlobal(local.value_or(w->rect().center())));
    QWidget *under = sheet.childAt(at);
    ASSERT_TRUE(under && (under == w || w->isAncestorOf(under)))
        << "something else lies over " << qPrintable(w->metaObject()->className());
    QTest::mousePress(sheet.windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::qWait(20);
    QTest::mouseRelease(sheet.windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::qWait(20);
}

// The book's last page double-clicked with the right button (which shows its
// offline order) at a point of the sheet's window where the page itself
// lies, at or below `fromY` of it; false when none is bare.
inline bool rightDoubleClickLastPage(CAssisten_Buch &sheet, int fromY)
{
    CAssistent_Buch4 &last = *sheet.LastPage();
    QPoint at;
    for (int y = fromY; y < last.height() && at.isNull(); y += 7)
        for (int x = 5; x < last.width() && at.isNull(); x += 7) {
            const QPoint p = sheet.mapFromGlobal(last.mapToGlobal(QPoint(x, y)));
            if (sheet.childAt(p) == &last)
                at = p;
        }
    if (at.isNull())
        return false;
    QTest::mouseDClick(sheet.windowHandle(), Qt::RightButton, Qt::NoModifier, at);
    return true;
}

// The format's row of a wizard's format list clicked; the document then has
// that format.
inline void chooseFormatRow(CWizardSheet &sheet, QListWidget *list, const CDrelmoDoc &doc, const char *code)
{
    const int f = formatWithCode(doc, code);
    for (int row = 0; row < list->count(); ++row) {
        QListWidgetItem *item = list->item(row);
        if (item->data(Qt::UserRole).toInt() != f)
            continue;
        list->scrollToItem(item);
        clickInSheet(sheet, list->viewport(), list->visualItemRect(item).center());
        ASSERT_EQ(doc.m_nFormat, f) << code;
        return;
    }
    FAIL() << "no row for " << code;
}

// What a test asks of the book wizard's picture page on the way.
struct BookWizardWalk {
    // The pictures of the folder: counted in the folder list, and in the chosen
    // list after ">>" (-1: not counted).
    int pictures = -1;
    // "Bilder pro Seite" typed after ">>" (0: left as the wizard has it).
    int perPage = 0;
};

// A new book made with the book wizard as a user makes it in the running
// designer: `openWizard` starts it (the menu command); the designer's
// questions are answered (the wizard is started again, the untouched project
// is not saved first, notes are read, all kept in `messages`); Next up to the
// picture page, whose thumbnails are awaited; ">>" takes every picture of the
// folder the profile names; Next up to the last page, whose "edit the book"
// makes the book and opens it in the designer.
// The designer's questions around a wizard answered as a user starting anew
// answers them: the wizard is started again, the untouched project is not
// saved first, notes are read; every text is kept in `messages`.
inline void answerWizardQuestions(CDrelmoDoc &doc, QStringList &messages)
{
    qb::setMessageHandler([&doc, &messages](const qb::MsgRequest &r) {
        messages << r.text;
        if (r.buttons != qb::MsgButtons::YesNo)
            return qb::MsgResult::Ok;
        return r.text == doc.m_pTexts->Text(TextKey::MessagesStrings11) ? qb::MsgResult::No : qb::MsgResult::Yes;
    });
}

inline void makeBookWithWizard(CDrelmoDoc &doc, ModalDriver &driver, QStringList &messages,
                               const std::function<void()> &openWizard, const BookWizardWalk &walk = {})
{
    answerWizardQuestions(doc, messages);
    bool walked = false;
    driver.then("CAssisten_Buch", [&](QWidget *w) {
        auto &sheet = *static_cast<CAssisten_Buch *>(w);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
        auto finish = qScopeGuard([&] {
            walked = true;
            if (!sheet.IsEnded())
                sheet.EndSheet(CWizardSheet::kResultCancel);
        });
        for (int i = 0; i < 5 && sheet.GetActiveIndex() != CAssisten_Buch::kPicturePage; ++i)
            clickInSheet(sheet, sheet.Button(CWizardSheet::kIdNext));
        ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Buch::kPicturePage);
        CAssistent_Buch3 &pictures = *sheet.PicturePage();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !pictures.m_pLoader->IsRunning(); }, 30000));
        if (walk.pictures >= 0) {
            ASSERT_EQ(pictures.m_pFolderList->count(), walk.pictures);
        }
        clickInSheet(sheet, pictures.m_pPane->m_pAddAll);
        if (walk.pictures >= 0) {
            ASSERT_EQ(pictures.m_pChosenList->count(), walk.pictures);
        }
        if (walk.perPage > 0) {
            clickInSheet(sheet, pictures.m_pPerPage);
            QTest::keyClick(sheet.windowHandle(), Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(sheet.windowHandle(), char('0' + walk.perPage));
            QTest::qWait(20);
            ASSERT_EQ(pictures.m_choices.m_nPicturesPerPage, walk.perPage);
        }
        for (int i = 0; i < 5 && sheet.GetActiveIndex() != CAssisten_Buch::kLastPage; ++i)
            clickInSheet(sheet, sheet.Button(CWizardSheet::kIdNext));
        ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Buch::kLastPage);
        clickInSheet(sheet, sheet.LastPage()->m_pEdit); // the book is made and opened in the designer
    });
    openWizard();
    ASSERT_TRUE(QTest::qWaitFor([&] { return walked; }, 60000));
}

class WizardWindows : public qbtest::DesignerTest {
protected:
    // The designer started for a product in a language.
    void start(const char *product, const Language &language = kLanguages[0])
    {
        ASSERT_TRUE(qb::Profile::writeInt(QStringLiteral("Settings"), QStringLiteral("language"), language.id));
        ASSERT_NO_FATAL_FAILURE(startDesigner({QLatin1String(product)}));
        ASSERT_EQ(doc().m_pTexts->LanguageFolder(doc().m_nLanguage), QLatin1String(language.folder));
        // Questions are answered yes (start the wizard again) but for saving
        // the untouched project first; notes are confirmed. Each is kept with
        // what the wizard's counter showed while it was up.
        qb::setMessageHandler([this](const qb::MsgRequest &r) {
            m_messages << r.text;
            m_counterAtMessage << (m_counter ? m_counter->text() : QString());
            if (r.buttons != qb::MsgButtons::YesNo)
                return qb::MsgResult::Ok;
            return r.text == doc().m_pTexts->Text(TextKey::MessagesStrings11) ? qb::MsgResult::No : qb::MsgResult::Yes;
        });
    }
    // Runs the product's wizard from the menu command; `walk` drives the sheet
    // while it is shown modally, and leaves it or ends it.
    void runWizard(const std::function<void(CWizardSheet &)> &walk)
    {
        bool walked = false;
        m_driver.then([&](QWidget *w) {
            auto *sheet = qobject_cast<CWizardSheet *>(w);
            ASSERT_TRUE(sheet) << w->metaObject()->className();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet));
            walk(*sheet);
            walked = true;
            if (!sheet->IsEnded())
                sheet->EndSheet(CWizardSheet::kResultCancel);
        });
        frame()->OnCommand(ID_WIZARD);
        ASSERT_TRUE(QTest::qWaitFor([&] { return walked; }, 60000));
        m_counter = nullptr;
    }
    static void click(CWizardSheet &sheet, QWidget *w, std::optional<QPoint> local = std::nullopt)
    {
        clickInSheet(sheet, w, local);
    }
    // A click at a point of a widget of a dialog (its middle by default), made
    // at that point of the dialog's window.
    static void clickIn(QWidget *dialog, QWidget *w, std::optional<QPoint> local = std::nullopt)
    {
        ASSERT_TRUE(w->isVisible());
        const QPoint at = dialog->mapFromGlobal(w->mapToGlobal(local.value_or(w->rect().center())));
        QTest::mouseClick(dialog->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::qWait(20);
    }
    static void next(CWizardSheet &sheet) { click(sheet, sheet.Button(CWizardSheet::kIdNext)); }
    static void back(CWizardSheet &sheet) { click(sheet, sheet.Button(CWizardSheet::kIdBack)); }
    // The book wizard from its picture page on: every photo (`count` of them)
    // chosen, on to the last page.
    static void chooseAllToLastPage(CAssisten_Buch &sheet, int count)
    {
        for (int i = 0; i < 5 && sheet.GetActiveIndex() != CAssisten_Buch::kPicturePage; ++i)
            next(sheet);
        ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Buch::kPicturePage);
        CAssistent_Buch3 &pictures = *sheet.PicturePage();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !pictures.m_pLoader->IsRunning(); }, 30000));
        click(sheet, pictures.m_pPane->m_pAddAll);
        ASSERT_EQ(pictures.m_pChosenList->count(), count);
        for (int i = 0; i < 5 && sheet.GetActiveIndex() != CAssisten_Buch::kLastPage; ++i)
            next(sheet);
        ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Buch::kLastPage);
    }
    // ... and "edit".
    static void chooseAllAndEdit(CAssisten_Buch &sheet, int count)
    {
        ASSERT_NO_FATAL_FAILURE(chooseAllToLastPage(sheet, count));
        click(sheet, sheet.LastPage()->m_pEdit);
    }
    // The calendar wizard from its picture page on: its thumbnails awaited,
    // every picture chosen (">>"), on to the last page, "edit the calendar".
    static void chooseAllAndEdit(CAssisten_Kal &sheet)
    {
        ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Kal::kPicturePage);
        CAssistent_Kal3 &pictures = *sheet.PicturePage();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !pictures.m_pLoader->IsRunning(); }, 20000));
        click(sheet, pictures.m_pPane->m_pAddAll);
        next(sheet);
        ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Kal::kLastPage);
        click(sheet, sheet.LastPage()->m_pEdit);
    }
    // The card wizard from its layout page on to the last page, where the
    // first card's "edit" is clicked.
    static void editFirstCard(CAssisten_Kart &sheet)
    {
        next(sheet);
        ASSERT_EQ(sheet.GetActiveIndex(), CAssisten_Kart::kLastPage);
        auto *edit = sheet.findChild<QPushButton *>(QStringLiteral("card0"));
        ASSERT_TRUE(edit);
        click(sheet, edit);
    }
    // The format's row of a format list clicked.
    void chooseFormat(CWizardSheet &sheet, QListWidget *list, const char *code)
    {
        chooseFormatRow(sheet, list, doc(), code);
    }
    // The calendar wizard from its format page to its picture page, with a
    // folder of pictures listed there. A calendar of one page (the year
    // planners) has no title page to pass.
    void toPicturePage(CAssisten_Kal &sheet, const char *code)
    {
        ASSERT_NO_FATAL_FAILURE(chooseFormat(sheet, sheet.FormatPage()->m_pNormal, code));
        click(sheet, sheet.FormatPage()->m_pWizard);
        const bool onePage = doc().m_formats[doc().m_nFormat].m_nMaxPages == 0;
        for (int page : {CAssisten_Kal::kCoverPage, CAssisten_Kal::kLayoutPage, CAssisten_Kal::kPicturePage}) {
            if (onePage && page == CAssisten_Kal::kCoverPage)
                continue;
            next(sheet);
            ASSERT_EQ(sheet.GetActiveIndex(), page);
        }
        CAssistent_Kal3 &pictures = *sheet.PicturePage();
        m_counter = pictures.m_pCount;
        ASSERT_TRUE(QTest::qWaitFor([&] { return !pictures.m_pLoader->IsRunning(); }, 20000));
    }
    // The buttons of the sheet and its page shown whose text does not fit.
    static QStringList cutButtons(CWizardSheet &sheet)
    {
        QStringList cut;
        for (QPushButton *b : sheet.findChildren<QPushButton *>()) {
            if (!b->isVisible() || b->text().isEmpty())
                continue;
            // The room the style puts around a button's text, found on a text
            // long enough that no smallest button width hides it.
            QStyleOptionButton option;
            option.initFrom(b);
            option.text = b->text();
            const int margin =
                b->style()->sizeFromContents(QStyle::CT_PushButton, &option, QSize(1000, 20), b).width() - 1000;
            const int need = b->fontMetrics().size(Qt::TextShowMnemonic, b->text()).width() + margin;
            if (b->width() < need)
                cut << QStringLiteral("\"%1\" (%2 of %3 px)").arg(b->text()).arg(b->width()).arg(need);
        }
        return cut;
    }

    qbtest::ModalDriver m_driver;
    QLabel *m_counter = nullptr;
    QStringList m_counterAtMessage;
};

} // namespace qbtest
