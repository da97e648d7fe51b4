// Ordering a book one of whose texts does not fit its frame, as the user
// orders it: the cart button, the cart's windows, then, before anything is
// packed, a question that names the text with its page and first words.
// Going back packs nothing, withdraws the item from the shop's cart and
// leaves the project as it was.
#include "DesignerWindow.h"
#include "ModalDriver.h"
#include "order/FakeShop.h"

#include "app/MainFrame.h"
#include "order/Cart.h"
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

TEST_F(DesignerWindow, ATextThatDoesNotFitIsNamedBeforeOrderingAndTheUserCanGoBack)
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

    // Six lines typed into a new text at a size at which one line fits its frame.
    m_view->GoToPage(2);
    clickBesideThePage();
    CDlgText *pane = openTextPane();
    ASSERT_TRUE(pane);
    int size = -1;
    for (int i = 0; i < pane->SizeBox()->count() && size < 0; ++i)
        if (pane->SizeBox()->itemText(i).toInt() >= 36)
            size = i;
    ASSERT_GE(size, 0);
    choose(pane->SizeBox(), size);
    click(pane->TextBox());
    const QStringList lines = {QStringLiteral("Eins"), QStringLiteral("Zwei"), QStringLiteral("Drei"),
                               QStringLiteral("Vier"), QStringLiteral("Fuenf"), QStringLiteral("Sechs"),
                               QStringLiteral("Sieben")};
    for (const QString &line : lines) {
        if (line != lines.first())
            QTest::keyClick(window(), Qt::Key_Return);
        type(line);
    }
    click(pane->InsertButton());
    CPictureObj *text = nullptr;
    for (CPictureObj *o : page().Objects())
        if (o->m_bText && o->m_strText.startsWith(lines.first()))
            text = o;
    ASSERT_TRUE(text);
    ASSERT_TRUE(text->TextLeftOut()) << "seven lines do not fit a new text's frame";
    clickBesideThePage();
    const PageRect b = text->GetBoundsRect();
    const int onPage = (b.left + b.right) / 2 >= doc().m_nPageWidth / 2 ? 3 : 2;
    const QString typed = text->m_strText;

    doc().m_strWorkFolder = qpath("work");
    QDir().mkpath(doc().m_strWorkFolder);
    ModalDriver driver;
    auto accept = [](QWidget *w) { static_cast<QDialog *>(w)->accept(); };
    driver.then("CCart_Test_Preview", accept);
    driver.then("CCartName", accept);
    QToolBar *bar = frame()->CartBar();
    click(bar->widgetForAction(frame()->Action(ID_ADD_TO_CART)));
    const QString head = doc().m_pTexts->Text(TextKey::MessagesPackTextsCut).section(QLatin1Char(':'), 0, 0);
    auto asked = [&]() -> const qb::MsgRequest * {
        for (const qb::MsgRequest &r : shown)
            if (r.text.startsWith(head))
                return &r;
        return nullptr;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return driver.steps.empty() && asked(); }, 30000))
        << driver.seen.join(',').toStdString();
    const QString line = doc().m_pTexts->Text(TextKey::MessagesPackTextLine)
                             .arg(doc().m_pTexts->Text(TextKey::MainText3))
                             .arg(onPage)
                             .arg(QStringLiteral("Eins Zwei Drei Vier Fuenf Sechs") + QChar(0x2026));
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
    EXPECT_EQ(text->m_strText, typed);
    EXPECT_FALSE(driver.saw("CCartAdd"));
}

} // namespace
