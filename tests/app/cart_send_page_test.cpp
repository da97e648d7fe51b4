// The transfer layer's send page inside the cart sheet: it is shown with the
// other pages' choices, takes over the sheet's buttons, and an HTTP send
// started by the sheet (express orders, the transfer page) empties the sent
// items in the sheet itself, so nothing is offered twice.
#include "app/CartSendPage.h"
#include "app/QtTestApp.h"

#include "../transfer/OrderReceiver.h"
#include "order/shopweb/Cart1.h"
#include "order/shopweb/Cart3.h"
#include "pages/DocFixture.h"
#include "platform/MessageBox.h"
#include "platform/Progress.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTextEdit>

using namespace qbtest;

namespace {

// The browser shares its drawing contexts; set before the application exists.
const bool kShareContexts = [] {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}();

class CartSendPageTest : public DocTest {
protected:
    void SetUp() override
    {
        DocTest::SetUp();
        qb::setProgressCancelAfter(-1);
        qb::clearShownMessages();
        m_doc = makeDoc({QStringLiteral("/buch")});
        m_doc->OnNewDocument();
        m_doc->CompleteStartUp();
        m_doc->m_bWarnings = false;
        CCartOnline::SetSendPageFactory(&CCartSendPage::Make);
    }
    void TearDown() override
    {
        CCartOnline::SetSendPageFactory(nullptr);
        DocTest::TearDown();
    }
    void writeFile(const QString &path, const QByteArray &data)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    std::unique_ptr<CDrelmoDoc> m_doc;
};

} // namespace

TEST_F(CartSendPageTest, ShownWithTheSheetsChoicesAndItsButtons)
{
    CCartOnline sheet(*m_doc);
    auto *page = dynamic_cast<CCartSendPage *>(sheet.SendPage());
    ASSERT_NE(page, nullptr);
    sheet.TransferPage().m_nMode = 3; // copied for later
    sheet.TransferPage().m_strItemPaths[0] = QStringLiteral("/x/Bestellungen/77.dqb");
    sheet.ShopPage().m_strItemNames[0] = QStringLiteral("123456-00077");
    sheet.SetActivePage(CCartOnline::kSendPage);

    const Cart4Inputs &in = page->Page().Inputs();
    EXPECT_EQ(in.mode, 3);
    EXPECT_EQ(in.itemPaths.value(0), QStringLiteral("/x/Bestellungen/77.dqb"));
    EXPECT_EQ(in.itemNames.value(0), QStringLiteral("123456-00077"));
    EXPECT_TRUE(page->Page().m_editInstructions->toPlainText().contains(QLatin1String("/x/Bestellungen/77.dqb")));
    // The order is placed: no Cancel; copied for later: Finish, and the
    // page's own back button returns to the transfer page.
    EXPECT_FALSE(sheet.Button(CWizardSheet::kIdCancel)->isEnabled());
    EXPECT_TRUE(sheet.Button(CWizardSheet::kIdFinish)->isVisibleTo(&sheet));
    page->Page().m_btnBack->click();
    EXPECT_EQ(sheet.GetActiveIndex(), CCartOnline::kTransferPage);
}

TEST_F(CartSendPageTest, TheSheetsHttpSendEmptiesTheSentItemsInTheSheet)
{
    OrderReceiver srv;
    ASSERT_TRUE(srv.running());
    const QString orders = qpath("Bestellungen");
    writeFile(orders + QStringLiteral("/21.dqb"), QByteArray(3000, 'a'));
    CCartOnline sheet(*m_doc);
    auto *page = dynamic_cast<CCartSendPage *>(sheet.SendPage());
    ASSERT_NE(page, nullptr);
    page->Page().m_HTTPUpload.m_config.host = QStringLiteral("127.0.0.1");
    page->Page().m_HTTPUpload.m_config.port = srv.port();
    page->Page().m_HTTPUpload.m_nPollMs = 5;
    page->Page().m_nHttpWaitMs = 0;
    sheet.TransferPage().m_nMode = 1;
    sheet.TransferPage().m_strItemPaths[0] = orders + QStringLiteral("/21.dqb");
    sheet.ShopPage().m_strItemNames[0] = QStringLiteral("123456-00021");

    ASSERT_TRUE(sheet.SendHttpNow());
    EXPECT_EQ(srv.received("21", "21.dqb"), std::string(3000, 'a'));
    EXPECT_TRUE(sheet.ItemPaths()[0].isEmpty());
    EXPECT_TRUE(sheet.ItemNames()[0].isEmpty()) << "a sent item's number leaves the sheet with its files";
    EXPECT_TRUE(sheet.IsEnded());
    EXPECT_EQ(sheet.Result(), CWizardSheet::kResultFinish);
}
