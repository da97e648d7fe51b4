// Card projects as a user orders and changes them in the running designer (the
// program's own start path, the shipped catalogue, the fake shop on
// 127.0.0.1): every shipped card format reaches the shop's cart with the size
// of the finished card and its number of cards; the card properties and the
// card wizard never change a number of cards the user did not change, nor take
// a number of cards the shop does not sell; and the preferences keep the tick of the
// order-type question.
#include "DesignerWindow.h"
#include "ModalDriver.h"
#include "QtTestApp.h"
#include "order/FakeShop.h"

#include "app/DlgPreferences.h"
#include "app/MainFrame.h"
#include "app/Warnungen.h"
#include "order/Cart.h"
#include "order/CartDialogs.h"
#include "panels/BuchProterity.h"
#include "platform/CommandTarget.h"
#include "platform/LanguageTexts.h"
#include "wizards/CardWizard.h"
#include "wizards/WizardText.h"
#include "wizards/WizardSheet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QToolBar>

#include <functional>

using qbtest::ModalDriver;

namespace {

class CardOrders : public qbtest::DesignerWindow {
protected:
    void startCards(const QStringList &args)
    {
        ASSERT_NO_FATAL_FAILURE(start(args));
        // Notes are confirmed; questions get m_yes, but for saving the
        // untouched project first; all are kept.
        qb::setMessageHandler([this](const qb::MsgRequest &r) {
            m_messages << r.text;
            if (r.buttons != qb::MsgButtons::YesNo)
                return qb::MsgResult::Ok;
            return m_yes && r.text != text(TextKey::MessagesStrings11) ? qb::MsgResult::Yes : qb::MsgResult::No;
        });
    }
    void endProgram()
    {
        frame()->close();
        m_app.reset();
    }
    QString text(TextKey key) const { return doc().m_pTexts->Text(key); }

    // A menu command chosen with the mouse: its menu's title in the menu bar,
    // then its entry in the open menu.
    void chooseFromMenu(int id)
    {
        QAction *wanted = frame()->Action(id);
        ASSERT_TRUE(wanted);
        for (QAction *title : frame()->menuBar()->actions()) {
            if (!title->menu() || !title->menu()->actions().contains(wanted))
                continue;
            const QRect r = frame()->menuBar()->actionGeometry(title);
            click(frame()->menuBar(), r.center());
            QMenu *menu = title->menu();
            ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 5000)) << "the menu opened";
            pressAndRelease(menu->windowHandle(), menu->actionGeometry(wanted).center());
            return;
        }
        FAIL() << "no menu holds command " << id;
    }
    // Keys typed into a window, one by one, as its focus widget takes them.
    static void typeIn(QWindow *window, const QString &text)
    {
        for (QChar c : text) {
            QTest::keyClick(window, c.toLatin1());
            QTest::qWait(10);
        }
    }
    static QPushButton *okButton(QWidget *dialog)
    {
        auto *box = dialog->findChild<QDialogButtonBox *>();
        for (QAbstractButton *b : box ? box->buttons() : QList<QAbstractButton *>())
            if (box->buttonRole(b) == QDialogButtonBox::AcceptRole)
                return qobject_cast<QPushButton *>(b);
        return nullptr;
    }
    QStringList m_messages;
    bool m_yes = false; // the answer to questions (no envelopes with the cards)
};

// Each shipped card format, opened as a project made by the command-line tool
// and put into the cart with the cart button: the shop gets the finished
// card's size in millimetres (a folded card is half its sheet) and the number
// of cards.
TEST_F(CardOrders, EveryShippedCardFormatReachesTheCartWithItsSize)
{
    qbtest::FakeShop shop;
    ASSERT_TRUE(shop.start(qpath("shop")));
    const QString pictures = qbtest::makePictures(qpath("bilder"), 4);
    struct Row {
        const char *code;
        const char *size;
        const char *cards;
    } rows[] = {
        {"KKA6H", "105x148", "10"}, // Klappkarte A6 Hochformat
        {"KKA6Q", "148x105", "10"}, // Klappkarte A6 Querformat
        {"KKQ", "145x145", "10"},   // Klappkarte quadratisch 14,5x14,5
        {"PKA6", "148x105", "10"},  // Postkarte A6
        {"EKDL", "210x99", "10"},   // Einladungskarte DIN lang
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.code);
        const QString project = qpath(std::string(row.code) + ".qkr");
        QProcess tool;
        tool.start(QStringLiteral(QB_QBTOOL), {"generate", "cards", pictures, project, "--format", row.code});
        ASSERT_TRUE(tool.waitForFinished(120000));
        ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();

        DeleteCart();
        shop.clearHits();
        ASSERT_NO_FATAL_FAILURE(startCards({project}));
        ASSERT_EQ(doc().m_formats[doc().m_nFormat].m_strCode, QLatin1String(row.code));
        ModalDriver driver;
        auto accept = [](QWidget *w) { static_cast<QDialog *>(w)->accept(); };
        driver.then("CCart_Test_Preview", accept);
        driver.then("CCartName", accept);
        driver.then("CCartAdd", [](QWidget *w) { static_cast<QDialog *>(w)->reject(); }); // not open the cart now
        QToolBar *bar = frame()->CartBar();
        click(bar->widgetForAction(frame()->Action(ID_ADD_TO_CART)));
        ASSERT_TRUE(QTest::qWaitFor([&] { return driver.steps.empty(); }, 30000))
            << driver.seen.join(',').toStdString() << " | " << m_messages.join('|').toStdString();

        std::vector<qbtest::ShopHit> added;
        for (const qbtest::ShopHit &h : shop.shopHits())
            if (h.value("method") == QLatin1String("addItem"))
                added.push_back(h);
        ASSERT_EQ(added.size(), 1u) << m_messages.join('|').toStdString();
        EXPECT_EQ(added[0].value("p_shortname"), QLatin1String(row.size));
        EXPECT_EQ(added[0].value("amount"), QLatin1String(row.cards));
        EXPECT_EQ(added[0].value("pt_id").toInt(), doc().m_formats[doc().m_nFormat].m_nIdNr);
        endProgram();
    }
}

// A project of 5 folded cards (an older project: the format sells 10 and
// more). Its properties show 5, and OK without a change changes nothing and
// asks nothing. A count chosen in the list changes it, after a warning that
// says what happens to the cards.
TEST_F(CardOrders, CardPropertiesKeepTheCountTheUserLeaves)
{
    ASSERT_NO_FATAL_FAILURE(startCards({QStringLiteral("/karte")}));
    const int f = qbtest::formatWithCode(doc(), "KKA6H");
    ASSERT_EQ(doc().m_nFormat, f) << "the first card format is the folded A6 card";
    ASSERT_TRUE(doc().m_formats[f].m_bDoublePage);
    doc().m_nPageCount = 10; // five cards of two sides
    doc().m_bWarnings = true;

    struct Step {
        const char *choose; // the count chosen in the list; null: none
        int pages;          // the page count after OK
        TextKey warning;    // the warning's text; BookPropertiesCaption: no warning
    } steps[] = {
        {nullptr, 10, TextKey::BookPropertiesCaption},
        {"15", 30, TextKey::WarnungenCardsAdded},
        {"10", 20, TextKey::WarnungenCardsRemoved},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.choose ? s.choose : "no change");
        ModalDriver driver;
        QString shownCount;
        QStringList listed;
        driver.then("CBuchProterity", [&](QWidget *w) {
            auto *dlg = static_cast<CBuchProterity *>(w);
            QComboBox *count = dlg->CountCombo();
            shownCount = count->currentText();
            for (int i = 0; i < count->count(); ++i)
                listed << count->itemText(i);
            if (s.choose)
                chooseIn(dlg, count, count->findText(QLatin1String(s.choose)));
            clickIn(dlg, okButton(dlg));
        });
        QString warning;
        if (s.warning != TextKey::BookPropertiesCaption)
            driver.then([&](QWidget *w) {
                auto *box = qobject_cast<CWarnungBase *>(w);
                ASSERT_TRUE(box) << w->metaObject()->className();
                warning = box->MessageEdit()->toPlainText();
                clickIn(box, box->OkButton());
            });
        const int pagesBefore = doc().m_nPageCount;
        chooseFromMenu(ID_BOOK_PROPERTIES);
        ASSERT_TRUE(QTest::qWaitFor([&] { return driver.steps.empty(); }, 10000)) << driver.seen.join(',').toStdString();
        QTest::qWait(100);
        EXPECT_EQ(shownCount, QString::number(pagesBefore / 2)) << "the project's own count is shown";
        EXPECT_EQ(listed.contains(QStringLiteral("5")), pagesBefore == 10) << "below the smallest only as the project's own";
        EXPECT_EQ(doc().m_nPageCount, s.pages);
        if (s.warning == TextKey::BookPropertiesCaption) {
            EXPECT_FALSE(driver.seen.join(',').contains(QStringLiteral("CWarnungen"))) << driver.seen.join(',').toStdString();
        } else {
            EXPECT_TRUE(warning.contains(text(s.warning))) << warning.toStdString();
        }
    }
}

// The card wizard's number of cards: it starts at the format's smallest count;
// a number typed in (12, which the shop does not sell) is not taken, and
// nothing is said; and two names on the names page leave the ten cards as they
// are, without a question.
TEST_F(CardOrders, CardWizardTakesOnlyCountsTheShopSells)
{
    ASSERT_NO_FATAL_FAILURE(startCards({QStringLiteral("/karte")}));
    m_yes = true; // start the wizard on this project
    const FormatRecord &format = doc().m_formats[doc().m_nFormat];
    ASSERT_EQ(format.m_nMinPages, 10);
    ModalDriver driver;
    bool walked = false;
    QString startShown, afterTyping;
    int pagesAfterNames = -1;
    qsizetype notesAfterNames = -1;
    // A failed step leaves the walk; the sheet is ended all the same.
    auto walk = [&](CAssisten_Kart *sheet) {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
        CAssistent_Kart0 &countPage = *sheet->CountPage();
        QSpinBox *box = countPage.m_pCount;
        startShown = box->text();
        // The user selects the number and types 12.
        clickIn(sheet, box);
        QTest::keyClick(sheet->windowHandle(), Qt::Key_A, Qt::ControlModifier);
        typeIn(sheet->windowHandle(), QStringLiteral("12"));
        afterTyping = box->text();
        const qsizetype before = m_messages.size();
        clickIn(sheet, sheet->Button(CWizardSheet::kIdNext));
        EXPECT_EQ(sheet->GetActiveIndex(), CAssisten_Kart::kThemePage) << "the shown count is taken";
        EXPECT_EQ(m_messages.mid(before).join('|'), QString());
        EXPECT_EQ(doc().m_nPageCount, 20);
        clickIn(sheet, sheet->Button(CWizardSheet::kIdBack));
        ASSERT_EQ(sheet->GetActiveIndex(), CAssisten_Kart::kCountPage);

        clickIn(sheet, countPage.m_pWizard); // on to the designs
        ASSERT_EQ(sheet->GetActiveIndex(), CAssisten_Kart::kThemePage);
        clickIn(sheet, sheet->Button(CWizardSheet::kIdNext));
        ASSERT_EQ(sheet->GetActiveIndex(), CAssisten_Kart::kNamesPage);
        CAssistent_Kart2 &names = *sheet->NamesPage();
        QPushButton *addButton = nullptr;
        for (QPushButton *b : names.findChildren<QPushButton *>())
            if (b->text() == text(TextKey::Ass_Kart2Text8))
                addButton = b;
        ASSERT_TRUE(addButton);
        for (const char *name : {"Anna", "Ben"}) {
            clickIn(sheet, names.m_pEdit);
            QTest::keyClick(sheet->windowHandle(), Qt::Key_A, Qt::ControlModifier);
            typeIn(sheet->windowHandle(), QLatin1String(name));
            clickIn(sheet, addButton);
        }
        ASSERT_EQ(names.m_pNames->count(), 2);
        const qsizetype asked = m_messages.size();
        clickIn(sheet, sheet->Button(CWizardSheet::kIdNext));
        pagesAfterNames = doc().m_nPageCount;
        notesAfterNames = m_messages.size() - asked;
    };
    driver.then("CAssisten_Kart", [&](QWidget *w) {
        auto *sheet = static_cast<CAssisten_Kart *>(w);
        walk(sheet);
        if (!sheet->IsEnded())
            sheet->EndSheet(CWizardSheet::kResultCancel);
        walked = true;
    });
    chooseFromMenu(ID_WIZARD);
    ASSERT_TRUE(QTest::qWaitFor([&] { return walked; }, 60000)) << driver.seen.join(',').toStdString();
    EXPECT_EQ(startShown, QStringLiteral("10"));
    EXPECT_EQ(afterTyping, QStringLiteral("10")) << "nothing typed is taken";
    EXPECT_EQ(pagesAfterNames, 20) << "ten cards of two sides";
    EXPECT_EQ(notesAfterNames, 0) << "nothing is asked or said";
}

// The front photo of a folded card selected with a click, then the card given
// the other A6 fold in its properties: no selection frame is left where the
// photo was, and the photo lies on the new front, clear of the fold.
TEST_F(CardOrders, AFormatChangeLeavesNoSelectionFrameBehind)
{
    const QString pictures = qbtest::makePictures(qpath("bilder"), 2);
    const QString project = qpath("KKA6H.qkr");
    QProcess tool;
    tool.start(QStringLiteral(QB_QBTOOL), {"generate", "cards", pictures, project, "--format", "KKA6H"});
    ASSERT_TRUE(tool.waitForFinished(120000));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    ASSERT_NO_FATAL_FAILURE(startCards({project}));
    doc().m_bWarnings = true; // the warning about the new format is shown and confirmed
    CPictureObj *photo = nullptr;
    for (CPictureObj *o : page().Objects())
        if (!o->m_bText && !o->m_bBackground && !o->m_strPicturePath.isEmpty())
            photo = o;
    ASSERT_TRUE(photo);
    click(m_view, middleOf(*photo));
    ASSERT_EQ(m_view->Selected(), photo);
    ASSERT_TRUE(m_view->Tracker().IsVisible());

    ModalDriver driver;
    driver.then("CBuchProterity", [&](QWidget *w) {
        auto *dlg = static_cast<CBuchProterity *>(w);
        QComboBox *formats = dlg->FormatCombo();
        const int to = formats->findText(doc().FormatName(qbtest::formatWithCode(doc(), "KKA6Q")));
        ASSERT_GE(to, 0);
        chooseIn(dlg, formats, to);
        clickIn(dlg, okButton(dlg));
    });
    driver.then([](QWidget *w) {
        auto *box = qobject_cast<CWarnungBase *>(w);
        ASSERT_TRUE(box) << w->metaObject()->className();
        clickIn(box, box->OkButton());
    });
    chooseFromMenu(ID_BOOK_PROPERTIES);
    ASSERT_TRUE(QTest::qWaitFor([&] { return driver.steps.empty(); }, 10000)) << driver.seen.join(',').toStdString();
    QTest::qWait(100);
    ASSERT_EQ(doc().m_formats[doc().m_nFormat].m_strCode, QLatin1String("KKA6Q"));
    if (m_view->Selected() || m_view->Tracker().IsVisible()) {
        // A frame still shown stands where its object now is.
        ASSERT_TRUE(m_view->Selected());
        const PageRect b = m_view->Selected()->GetBoundsRect();
        EXPECT_EQ(m_view->Tracker().TrackedRect(), QRect(QPoint(b.left, b.top), QPoint(b.right, b.bottom)));
    }
    // The photo is on the front, the lower half of a card folded across.
    bool onFront = false;
    for (const CPictureObj *o : page().Objects())
        if (!o->m_bText && !o->m_bBackground && !o->m_strPicturePath.isEmpty())
            onFront = o->GetBoundsRect().top >= doc().m_nPageHeight / 2;
    EXPECT_TRUE(onFront);
    endProgram();
}

// Edit > Settings: the tick of "Dialog für Bestellungsart anzeigen" is shown
// again when the window opens the next time, and the order-type setting
// follows it; Cancel keeps what was there.
TEST_F(CardOrders, PreferencesKeepTheOrderTypeTick)
{
    ASSERT_NO_FATAL_FAILURE(startCards({QStringLiteral("/karte")}));
    struct Step {
        bool click;  // the box is clicked
        bool ok;     // OK, else Cancel
        bool before; // the box as the window opens
        bool after;  // the setting afterwards
    } steps[] = {
        {true, true, false, true},
        {false, true, true, true}, // OK without a touch keeps the tick
        {true, false, true, true}, // Cancel keeps it too
        {true, true, true, false},
        {false, true, false, false},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(testing::Message() << s.click << s.ok << s.before);
        ModalDriver driver;
        bool shown = false, tickShown = false;
        driver.then("CDlgPreferences", [&](QWidget *w) {
            auto *dlg = static_cast<CDlgPreferences *>(w);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg));
            ASSERT_TRUE(dlg->OrderTypeGroup()->isVisible());
            tickShown = dlg->OrderTypeBox()->isChecked();
            if (s.click)
                clickIn(dlg, dlg->OrderTypeBox(), QPoint(6, dlg->OrderTypeBox()->height() / 2));
            if (s.ok) {
                clickIn(dlg, okButton(dlg));
            } else {
                QTest::keyClick(dlg->windowHandle(), Qt::Key_Escape);
            }
            shown = true;
        });
        chooseFromMenu(ID_SETTINGS);
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown; }, 10000)) << driver.seen.join(',').toStdString();
        QTest::qWait(50);
        EXPECT_EQ(tickShown, s.before);
        EXPECT_EQ(OrderTypeQuestionWanted(), s.after);
    }
}

} // namespace
