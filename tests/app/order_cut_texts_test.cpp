// Ordering a book one of whose texts does not fit its frame, as the user
// orders it: the cart button and the cart's windows, or the order wizard
// (Ctrl+W) to its order-files page; then, before anything is packed, a
// question that names the text with its page and first words. Going back
// packs nothing (the cart withdraws the item from the shop's cart) and leaves
// the project as it was; ordering anyway packs the order.
#include "ModalDriver.h"
#include "OrderWizardWalk.h"
#include "order/FakeShop.h"

#include "app/MainFrame.h"
#include "order/Cart.h"
#include "order/OrderWizard.h"
#include "platform/Profile.h"
#include "wizards/WizardSheet.h"
#include "platform/CommandTarget.h"
#include "platform/LanguageTexts.h"
#include "view/DrelmoView.h"

#include <QDialog>
#include <QDir>
#include <QToolBar>

#include <memory>

namespace {

using qbtest::DesignerWindow;
using qbtest::ModalDriver;

class CutTextOrder : public qbtest::OrderWizardWindow {
protected:
    // Seven lines typed into a new text on the second page at a size at which
    // one line fits its frame: the text, and the line the question names it by.
    struct Typed {
        CPictureObj *text = nullptr;
        QString typed;
        QString line;
    };
    // Seven lines typed into a new text on the page shown; null when they fit.
    CPictureObj *typeSevenLines()
    {
        clickBesideThePage();
        CPictureObj *text = insertLinesAtLargeSize({QStringLiteral("Eins"), QStringLiteral("Zwei"),
                                                    QStringLiteral("Drei"), QStringLiteral("Vier"),
                                                    QStringLiteral("Fuenf"), QStringLiteral("Sechs"),
                                                    QStringLiteral("Sieben")});
        EXPECT_TRUE(text && text->TextLeftOut()) << "seven lines do not fit a new text's frame";
        clickBesideThePage();
        return text && text->TextLeftOut() ? text : nullptr;
    }
    void typeATextThatDoesNotFit(Typed &out)
    {
        m_view->GoToPage(2);
        CPictureObj *text = typeSevenLines();
        ASSERT_TRUE(text);
        const PageRect b = text->GetBoundsRect();
        const int onPage = (b.left + b.right) / 2 >= doc().m_nPageWidth / 2 ? 3 : 2;
        out.text = text;
        out.typed = text->m_strText;
        out.line = doc().m_pTexts->Text(TextKey::MessagesPackTextLine)
                       .arg(QStringLiteral("%1 %2").arg(doc().m_pTexts->Text(TextKey::MainText3)).arg(onPage),
                            QStringLiteral("Eins Zwei Drei Vier Fuenf Sechs") + QChar(0x2026));
    }
    // The start of the question that names the texts.
    QString cutQuestionHead() const
    {
        return doc().m_pTexts->Text(TextKey::MessagesPackTextsCut).section(QLatin1Char(':'), 0, 0);
    }
};

TEST_F(CutTextOrder, ATextThatDoesNotFitIsNamedBeforeOrderingAndTheUserCanGoBack)
{
    qbtest::FakeShop shop;
    ASSERT_TRUE(shop.start(qpath("shop")));
    DeleteCart();
    ASSERT_NO_FATAL_FAILURE(start("/buch"));
    // Every question is answered No: the untouched project is not saved
    // first, the order goes back, and at the end nothing is saved. The record
    // outlives the test's body, as the handler does.
    auto record = std::make_shared<QList<qb::MsgRequest>>();
    QList<qb::MsgRequest> &shown = *record;
    qb::setMessageHandler([record](const qb::MsgRequest &r) {
        *record << r;
        return r.buttons == qb::MsgButtons::YesNo || r.buttons == qb::MsgButtons::YesNoCancel ? qb::MsgResult::No
                                                                                             : qb::MsgResult::Ok;
    });
    Typed typed;
    ASSERT_NO_FATAL_FAILURE(typeATextThatDoesNotFit(typed));
    CPictureObj *text = typed.text;

    doc().m_strWorkFolder = qpath("work");
    QDir().mkpath(doc().m_strWorkFolder);
    ModalDriver driver;
    auto accept = [](QWidget *w) { static_cast<QDialog *>(w)->accept(); };
    driver.then("CCart_Test_Preview", accept);
    driver.then("CCartName", accept);
    QToolBar *bar = frame()->CartBar();
    click(bar->widgetForAction(frame()->Action(ID_ADD_TO_CART)));
    const QString head = cutQuestionHead();
    auto asked = [&]() -> const qb::MsgRequest * {
        for (const qb::MsgRequest &r : shown)
            if (r.text.startsWith(head))
                return &r;
        return nullptr;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return driver.steps.empty() && asked(); }, 30000))
        << driver.seen.join(',').toStdString();
    const QString &line = typed.line;
    EXPECT_EQ(asked()->buttons, qb::MsgButtons::YesNo);
    EXPECT_TRUE(asked()->text.contains(line)) << asked()->text.toStdString();

    // Back in the designer: nothing packed, the item withdrawn, the text as typed.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const qbtest::ShopHit &h : shop.shopHits())
                if (h.value("method") == QLatin1String("deleteItem"))
                    return true;
            return false;
        },
        10000))
        << "the item was withdrawn";
    const QDir orders(doc().OrderFolder());
    EXPECT_TRUE(orders.entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty()) << orders.path().toStdString();
    EXPECT_EQ(text->m_strText, typed.typed);
    EXPECT_FALSE(driver.saw("CCartAdd"));
}

// The order wizard, opened by Ctrl+W and walked by clicks and typed keys to
// its order-files page: Next there names the text before anything is
// packed. No keeps the wizard on that page with nothing in the order
// folder; Next again and Yes packs the order and goes on to the hand-over page.
TEST_F(CutTextOrder, TheOrderWizardNamesATextThatDoesNotFitBeforePacking)
{
    rememberAddress();
    ASSERT_NO_FATAL_FAILURE(start("/buch"));
    // The question on the texts is answered from `answers`; any other
    // question No, a note OK.
    auto record = std::make_shared<QList<qb::MsgRequest>>();
    auto answers = std::make_shared<QList<qb::MsgResult>>();
    const QString head = cutQuestionHead();
    qb::setMessageHandler([record, answers, head](const qb::MsgRequest &r) {
        *record << r;
        if (r.text.startsWith(head) && !answers->isEmpty())
            return answers->takeFirst();
        return r.buttons == qb::MsgButtons::YesNo || r.buttons == qb::MsgButtons::YesNoCancel ? qb::MsgResult::No
                                                                                             : qb::MsgResult::Ok;
    });
    Typed typed;
    ASSERT_NO_FATAL_FAILURE(typeATextThatDoesNotFit(typed));
    doc().m_strWorkFolder = qpath("work");
    QDir().mkpath(doc().m_strWorkFolder);
    const QDir orders(doc().OrderFolder());

    auto asked = [&]() -> int {
        int n = 0;
        for (const qb::MsgRequest &r : *record)
            n += r.text.startsWith(head);
        return n;
    };
    QStringList afterNo;
    int pageAfterNo = -1, pageAfterYes = -1, askedAfterNo = 0;
    QString orderPath, questionText;
    ModalDriver driver;
    const auto walk = [&](CBestellen &sheet) {
        ASSERT_NO_FATAL_FAILURE(walkToOrderFiles(sheet));
        ASSERT_EQ(asked(), 0) << "nothing is asked before the order's files are written";

        // Next: the question; No goes back to the page, nothing packed.
        answers->append(qb::MsgResult::No);
        next(sheet);
        askedAfterNo = asked();
        for (const qb::MsgRequest &r : *record)
            if (r.text.startsWith(head))
                questionText = r.text;
        pageAfterNo = sheet.GetActiveIndex();
        afterNo = orders.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);

        // Next again and Yes: the order is packed.
        answers->append(qb::MsgResult::Yes);
        next(sheet);
        pageAfterYes = sheet.GetActiveIndex();
        orderPath = sheet.m_pPage5->m_strOrderPath;
    };
    ASSERT_TRUE(inTheOrderWizard(driver, walk, 60000));
    QStringList said;
    for (const qb::MsgRequest &r : *record)
        said << r.text;

    EXPECT_EQ(askedAfterNo, 1) << said.join('|').toStdString();
    EXPECT_TRUE(questionText.contains(typed.line)) << questionText.toStdString();
    EXPECT_EQ(pageAfterNo, 5) << "No keeps the wizard on the order-files page";
    EXPECT_TRUE(afterNo.isEmpty()) << afterNo.join(' ').toStdString();
    EXPECT_EQ(typed.text->m_strText, typed.typed);

    EXPECT_EQ(asked(), 2);
    EXPECT_EQ(pageAfterYes, 6) << said.join('|').toStdString();
    ASSERT_TRUE(orderPath.endsWith(QLatin1String(".dqb"))) << orderPath.toStdString();
    EXPECT_EQ(qbtest::run("unzip -tq " + qbtest::shellQuote(orderPath.toStdString()) + " >/dev/null 2>&1").exitCode, 0)
        << orderPath.toStdString();
    const std::string members = qbtest::run("unzip -Z1 " + qbtest::shellQuote(orderPath.toStdString())).out;
    EXPECT_NE(members.find(".qgb"), std::string::npos) << members;
    // The order is not left waiting to be sent, nor the project to be saved,
    // when the program closes.
    QDir(doc().OrderFolder()).removeRecursively();
    doc().SetModifiedFlag(false);
}

// A calendar whose first month holds a text that does not fit, ordered with
// the order wizard in German and in English: the question names the page as
// the page strip names it (its month), not by its number.
TEST_F(CutTextOrder, ACalendarsTextIsNamedByItsMonth)
{
    rememberAddress();
    for (int language : {1031, 2057}) {
        SCOPED_TRACE(language);
        qb::Profile::writeInt(QStringLiteral("Settings"), QStringLiteral("language"), language);
        ASSERT_NO_FATAL_FAILURE(start("/kalender"));
        auto record = std::make_shared<QList<qb::MsgRequest>>();
        const QString head = cutQuestionHead();
        qb::setMessageHandler([record](const qb::MsgRequest &r) {
            *record << r;
            return r.buttons == qb::MsgButtons::YesNo || r.buttons == qb::MsgButtons::YesNoCancel ? qb::MsgResult::No
                                                                                                 : qb::MsgResult::Ok;
        });
        // The first month chosen in the strip, as the user chooses it.
        ASSERT_NO_FATAL_FAILURE(chooseSpread(1));
        auto *strip = frame()->findChild<CSeitenVorschau *>();
        const QString month = strip->List()->item(1)->text();
        ASSERT_FALSE(month.isEmpty());
        ASSERT_TRUE(typeSevenLines());
        doc().m_strWorkFolder = qpath("work");
        QDir().mkpath(doc().m_strWorkFolder);
        QString question;
        ModalDriver driver;
        ASSERT_TRUE(inTheOrderWizard(driver, [&](CBestellen &sheet) {
            ASSERT_NO_FATAL_FAILURE(walkToOrderFiles(sheet));
            next(sheet); // the question, answered No: nothing is packed
            for (const qb::MsgRequest &r : *record)
                if (r.text.startsWith(head))
                    question = r.text;
        }, 60000));
        const QString line = doc().m_pTexts->Text(TextKey::MessagesPackTextLine)
                                 .arg(month, QStringLiteral("Eins Zwei Drei Vier Fuenf Sechs") + QChar(0x2026));
        EXPECT_TRUE(question.contains(line)) << question.toStdString() << "\nwanted: " << line.toStdString();
        QDir(doc().OrderFolder()).removeRecursively();
        doc().SetModifiedFlag(false);
        frame()->close();
        m_app.reset();
    }
}

} // namespace
