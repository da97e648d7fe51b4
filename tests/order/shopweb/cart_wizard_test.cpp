// The cart wizard against the fake shop on 127.0.0.1, with the shop's pages in
// the real embedded browser on the offscreen platform: the login and its
// errors, the settings it keeps, the navigation hook's actions, the order
// placed in the browser releasing the packed files, and the transfer page's
// sizes and choices.
#include "FakeShop.h"
#include "app/QtTestApp.h"

#include "order/Cart.h"
#include "order/OrderPacking.h"
#include "order/ShopRequest.h"
#include "order/shopweb/Cart0.h"
#include "order/shopweb/Cart1.h"
#include "order/shopweb/Cart3.h"
#include "order/shopweb/CartOnline.h"
#include "order/shopweb/WarenkorbView.h"

#include "pages/DocFixture.h"
#include "platform/LanguageTexts.h"
#include "platform/FileDialog.h"
#include "platform/MessageBox.h"
#include "platform/Progress.h"
#include "view/FolderDialog.h"
#include "platform/Profile.h"
#include "transfer/TransferText.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSslCertificate>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

using namespace qbtest;

namespace {

// The browser shares its drawing contexts; set before the application exists.
const bool kShareContexts = [] {
    // The lambda runs while namespace constants are initialised, before main, because Qt wants
    // this attribute in place when the application object is constructed.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}();

// Letters and digits only, so it looks the same in an encoded address as in the profile; the hook
// test compares it with the raw start of an address.
const QString kCartId = QStringLiteral("abcdefghijABCDEFGHIJ0123456789xy");

// The wizard test clicks the link by its id and then expects item 123456-00042 and prepayment 1,
// both read from the link's query. The closing semicolon after the item number belongs to the list
// the shop sends.
const char *kPayment = "<html><body><h1>Ihr Warenkorb</h1>"
                       "<a id='order' href='/Drelmo/drelmo_success.php?item_names=123456-00042;&prepayment=1'>"
                       "Bestellen</a></body></html>";

// Gives each test a running fake shop, a started document and a known cart number. Tests then
// drive a CCartOnline sheet and judge it by three records: the messages shown, the requests the
// shop received and the files in the work folder.
class CartWizardTest : public DocTest {
protected:
    // The order matters: the profile is emptied before the document starts, the cart number is
    // written once the old profile is gone, and messages and requests are cleared last so that a
    // test sees only what it caused itself.
    void SetUp() override
    {
        DocTest::SetUp();
        // Set again for every test, because the test without the browser module points it at a
        // path that does not exist.
        CWarenkorbView::SetModuleOverride(QStringLiteral(QB_SHOPBROWSER));
        // A login name or flag left by an earlier test would change how the login page opens, so
        // the settings file goes first and the profile is reset after it.
        QFile::remove(qb::Profile::makerPath());
        qb::Profile::reset();
        qb::setMessageHandler(nullptr);
        // answers() is virtual and is called here rather than in a constructor, so a derived
        // fixture's pages are the ones served. When the start fails, the assertion ends SetUp and
        // the test body is not run.
        ASSERT_TRUE(m_shop.start(qpath("shop"), answers())) << "python3 and openssl must be installed";
        m_doc = makeDoc({QStringLiteral("/buch")});
        m_doc->OnNewDocument();
        m_doc->CompleteStartUp();
        m_doc->m_bWarnings = false;
        m_doc->m_strWorkFolder = qpath("work");
        QDir().mkpath(m_doc->m_strWorkFolder);
        ASSERT_TRUE(qb::Profile::writeMakerValue(QStringLiteral("cartID"), kCartId));
        qb::clearShownMessages();
        m_shop.clearHits();
    }
    // Both hooks are static and outlive a test, while the lambdas in them refer to its local
    // variables. Clearing them here also covers a test that an assertion ended early.
    void TearDown() override
    {
        CCartOnline::SetSendPageFactory(nullptr);
        CCartOnline::SetPostRunner(nullptr);
        DocTest::TearDown();
    }
    // The shop's replies by script path, as JSON. "@by" names the query parameter whose value
    // picks the reply and "*" serves any other value: user=erika gets 17, an unlisted user gets 0.
    // The payment page is spliced into a JSON string, so a double quote in it has to be escaped.
    virtual QByteArray answers() const
    {
        return QByteArray(R"({
            "/Drelmo/getClientName.php": "",
            "/Drelmo/client_register.php": {"@by": "user", "erika": "17", "twelve": "12", "null": "0",
                                            "text": "Fehler", "*": "0"},
            "/Drelmo/shopping_cart.php": {"@by": "new_cl_id", "666": "Kunde unbekannt", "*": "1"},
            "/Drelmo/payment.php": ")") + QByteArray(kPayment).replace('"', "\\\"") + R"(",
            "/Drelmo/new_client.php": "<html><body>Neukunde</body></html>",
            "/Drelmo/drelmo_success.php": "<html><body>Vielen Dank</body></html>",
            "/favicon.ico": "@status 404"
        })";
    }
    // The stored texts write a line break as the two characters "/n". It is replaced here so that
    // the expected text can be compared with the message as shown.
    QString text(TextKey key) const
    {
        return m_doc->m_pTexts->Text(key).replace(QStringLiteral("/n"), QStringLiteral("\n"));
    }
    // In the order shown, so comparing the whole list also proves that no further message
    // appeared.
    QStringList messages() const
    {
        QStringList out;
        for (const qb::MsgRequest &r : qb::shownMessages())
            out << r.text;
        return out;
    }
    // Returns copies, which stay valid when the shop's record is cleared or grows later in the
    // test.
    std::vector<ShopHit> hitsOf(const char *path) const
    {
        std::vector<ShopHit> out;
        for (const ShopHit &h : m_shop.shopHits())
            if (h.path == QLatin1String(path))
                out.push_back(h);
        return out;
    }
    // The pages' controls carry the object name "id" plus their number, for example id1102. The
    // check cannot be an ASSERT, since that returns without a value and so needs a void function.
    template <class T> static T *child(QWidget &w, int id)
    {
        T *c = w.findChild<T *>(QStringLiteral("id%1").arg(id));
        EXPECT_NE(c, nullptr) << id;
        return c;
    }
    // The browser's page as text, once it holds what. One question to the
    // browser at a time, its answer kept in a shared place: an answer that comes
    // after the wait (or when the page goes, which answers every open question)
    // must find something alive to write to.
    static QWebEnginePage *page(CWarenkorbView &view)
    {
        // The cast gives null both for a view without a browser and for a widget of another type,
        // so callers need to test only the returned page.
        auto *browser = qobject_cast<QWebEngineView *>(view.Browser());
        EXPECT_NE(browser, nullptr) << "the browser module did not load";
        return browser ? browser->page() : nullptr;
    }
    // Polls for up to 30 seconds. One pass asks for the page's text, the answer arrives through
    // the event loop that qWaitFor keeps running, and a later pass examines it. If the text is not
    // there yet, because the page is still loading, the next question is asked.
    static bool waitForText(CWarenkorbView &view, const QString &what)
    {
        if (!page(view))
            return false;
        struct Reply {
            QString text;
            bool asked = false;
        };
        const auto reply = std::make_shared<Reply>();
        return QTest::qWaitFor(
            [&] {
                if (reply->text.contains(what))
                    return true;
                if (!reply->asked) {
                    // Set before the call: if it were set afterwards, an answer delivered during
                    // the call would have its false overwritten and no further question would ever
                    // be asked.
                    reply->asked = true;
                    page(view)->toPlainText([reply](const QString &t) {
                        reply->text = t;
                        reply->asked = false;
                    });
                }
                return false;
            },
            30000);
    }
    QString orderFolder() const { return OrderPacking::OrderFolder(*m_doc); }
    // Makes the folder too and fills the file with exactly the given number of bytes, which the
    // size checks rely on. The file is closed when the function returns. A failed assertion leaves
    // only this helper, not the calling test.
    void writeFile(const QString &path, qint64 bytes)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(bytes, 'x'));
    }

    // Declared before the document, so it is destroyed after it: members go in reverse order, and
    // the shop's object still exists while the document is taken down.
    FakeShop m_shop;
    std::unique_ptr<CDrelmoDoc> m_doc;
};

TEST_F(CartWizardTest, LoginErrorsKeepThePageAndAcceptedLoginsGoOn)
{
    // The first two rows are stopped before the shop is asked. The next two are asked and refused:
    // "null" gets 0 and "text" gets the word Fehler, neither a client number. "twelve" gets 12,
    // which is kept, and the wizard goes on to page 1.
    struct Case {
        const char *user, *pass;
        bool newCustomer;
        TextKey message; // Version: none
        int page;
        const char *clientNumber;
        bool asked; // client_register sent
    } cases[] = {
        {"", "pw", false, TextKey::MessagesStrings47, 0, "", false},
        {"erika", "", false, TextKey::MessagesStrings48, 0, "", false},
        {"null", "pw", false, TextKey::MessagesStrings49, 0, "", true},
        {"text", "pw", false, TextKey::MessagesStrings49, 0, "", true},
        {"twelve", "pw", false, TextKey::Version, 1, "12", true},
        // A new customer sends nothing, whatever is typed.
        {"erika", "pw", true, TextKey::Version, 1, "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.user);
        qb::clearShownMessages();
        m_shop.clearHits();
        // A new sheet for each row, since an accepted login has already left the login page and
        // filled in its number.
        CCartOnline sheet(*m_doc);
        sheet.Start();
        ASSERT_EQ(sheet.GetActiveIndex(), 0);
        // The control numbers used throughout: 1102 is the login name, 1104 the password, 1274 the
        // choice for a new customer, 1275 the one for a known customer, and 1307 the button that
        // goes on.
        child<QLineEdit>(sheet.Login(), 1102)->setText(QString::fromLatin1(c.user));
        child<QLineEdit>(sheet.Login(), 1104)->setText(QString::fromLatin1(c.pass));
        child<QRadioButton>(sheet.Login(), c.newCustomer ? 1274 : 1275)->setChecked(true);
        child<QPushButton>(sheet.Login(), 1307)->click();
        EXPECT_EQ(sheet.GetActiveIndex(), c.page);
        if (c.message == TextKey::Version)
            EXPECT_TRUE(messages().isEmpty()) << messages().join(u'|').toStdString();
        else
            EXPECT_EQ(messages(), QStringList{text(c.message)});
        // After a refusal this must be empty: the shop's reply, such as Fehler, may not remain as
        // a number that a later page would register.
        EXPECT_EQ(sheet.Login().m_strClientNumber, QLatin1String(c.clientNumber));
        EXPECT_EQ(sheet.Login().m_nNewCustomer, c.newCustomer ? 1 : 0);
        EXPECT_EQ(hitsOf("/Drelmo/client_register.php").size(), c.asked ? 1u : 0u);
    }
}

TEST_F(CartWizardTest, ALoginWithoutAConnectionStaysWithTheError)
{
    const ClosedPort closed;
    // Only the shop's port is replaced by the closed one. The log keeps its port, so the failure
    // concerns the shop alone.
    m_shop.writeConfig(closed.port(), m_shop.logPort, QString());
    CCartOnline sheet(*m_doc);
    sheet.Start();
    ASSERT_EQ(sheet.GetActiveIndex(), 0); // the client name could not be asked either
    // The start has already tried to reach the shop. Clearing here makes the count below apply to
    // the login attempt only.
    qb::clearShownMessages();
    child<QLineEdit>(sheet.Login(), 1102)->setText(QStringLiteral("erika"));
    child<QLineEdit>(sheet.Login(), 1104)->setText(QStringLiteral("pw"));
    child<QRadioButton>(sheet.Login(), 1275)->setChecked(true);
    sheet.PressNext();
    EXPECT_EQ(sheet.GetActiveIndex(), 0);
    // Fatal on purpose, because the next lines index the first message.
    ASSERT_EQ(qb::shownMessages().size(), 1);
    EXPECT_EQ(qb::shownMessages()[0].text, Shop::LoginTexts(*m_doc).offline);
    EXPECT_EQ(qb::shownMessages()[0].icon, qb::MsgIcon::Error);
    EXPECT_TRUE(sheet.Login().m_strClientNumber.isEmpty());
}

TEST_F(CartWizardTest, TheLoginNameIsKeptButNeverThePassword)
{
    // What an older version left: the password in clear.
    qb::Profile::writeMakerValue(QStringLiteral("User"), QStringLiteral("erika"));
    // The old password contains "geheim" just as the one typed later does, so the single search of
    // the settings file further down covers both.
    qb::Profile::writeMakerValue(QStringLiteral("Pass"), QStringLiteral("alt-geheim"));
    qb::Profile::writeMakerValue(QStringLiteral("loginsave"), QStringLiteral("1"));
    {
        // The block destroys the sheet before the settings are read, so anything written while it
        // closes is checked as well.
        CCartOnline sheet(*m_doc);
        sheet.Start();
        EXPECT_EQ(child<QLineEdit>(sheet.Login(), 1102)->text(), "erika");
        EXPECT_TRUE(child<QLineEdit>(sheet.Login(), 1104)->text().isEmpty());
        EXPECT_TRUE(child<QRadioButton>(sheet.Login(), 1275)->isChecked());
        EXPECT_TRUE(child<QCheckBox>(sheet.Login(), 1105)->isChecked());
        // The stored password is already gone once the wizard has started, before any login is
        // sent.
        EXPECT_TRUE(qb::Profile::getMakerValue(QStringLiteral("Pass")).isEmpty());

        child<QLineEdit>(sheet.Login(), 1104)->setText(QStringLiteral("geheim&1 +"));
        sheet.PressNext();
        EXPECT_EQ(sheet.GetActiveIndex(), 1);
    }
    EXPECT_EQ(qb::Profile::getMakerValue(QStringLiteral("User")), "erika");
    EXPECT_TRUE(qb::Profile::getMakerValue(QStringLiteral("Pass")).isEmpty());
    EXPECT_EQ(qb::Profile::getMakerValue(QStringLiteral("loginsave")), "1");
    QFile settings(qb::Profile::makerPath());
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_FALSE(settings.readAll().contains("geheim"));
    // The shop got the password, encoded so that "&" and "+" arrive as typed.
    const auto login = hitsOf("/Drelmo/client_register.php");
    ASSERT_EQ(login.size(), 1u);
    EXPECT_EQ(login[0].value("pass"), "geheim&1 +");

    // Unticked: nothing is kept; any other "loginsave" than "1" opens empty.
    for (const char *save : {"0", "2", "1 ", ""}) {
        // On the first pass the profile still holds the name erika, as checked above, so the empty
        // field there comes from the flag and not from a missing name.
        qb::Profile::writeMakerValue(QStringLiteral("loginsave"), QLatin1String(save));
        CCartOnline sheet(*m_doc);
        sheet.Start();
        EXPECT_TRUE(child<QLineEdit>(sheet.Login(), 1102)->text().isEmpty()) << save;
        EXPECT_TRUE(child<QRadioButton>(sheet.Login(), 1274)->isChecked()) << save;
    }
}

TEST_F(CartWizardTest, LoginDataMailEncodesTheAddress)
{
    CCartOnline sheet(*m_doc);
    sheet.Start();
    qb::clearShownMessages();
    child<QLineEdit>(sheet.Login(), 1277)->setText(QStringLiteral("erika+shop@example.com&x=1"));
    child<QPushButton>(sheet.Login(), 1278)->click();
    const auto mail = hitsOf("/Drelmo/sendLoginDataMail.php");
    ASSERT_EQ(mail.size(), 1u);
    EXPECT_EQ(mail[0].value("email"), "erika+shop@example.com&x=1");
    // Sent as typed, the "&" would end the address early and the shop would receive a second
    // parameter x with the value 1.
    EXPECT_FALSE(mail[0].query.contains(QStringLiteral("x")));
    EXPECT_EQ(messages(), QStringList{QStringLiteral("Die Zugangsdaten wurden versandt.")});
}

TEST_F(CartWizardTest, TheOrderPlacedInTheShopReleasesThePackedFiles)
{
    // The item's name is made of the two cart numbers set below: 123456, a hyphen, and 42 padded
    // to five digits.
    const QString item = orderFolder() + QStringLiteral("/123456-00042");
    // The underscore at the end of the extension marks an item that is packed but not yet ordered.
    // Placing the order renames the file without it, which the test checks after the success page.
    writeFile(item + QStringLiteral("/123456-00042.qbu_"), 100);
    writeFile(item + QStringLiteral("/p1.jpg"), 1000);
    m_doc->m_nCartNumber1 = 123456;
    m_doc->m_nCartNumber2 = 42;

    CCartOnline sheet(*m_doc);
    sheet.show();
    sheet.Start();
    ASSERT_EQ(sheet.GetActiveIndex(), 0);
    child<QLineEdit>(sheet.Login(), 1102)->setText(QStringLiteral("erika"));
    child<QLineEdit>(sheet.Login(), 1104)->setText(QStringLiteral("pw"));
    child<QRadioButton>(sheet.Login(), 1275)->setChecked(true);
    child<QPushButton>(sheet.Login(), 1307)->click();
    ASSERT_EQ(sheet.GetActiveIndex(), 1);
    EXPECT_EQ(sheet.Login().m_strClientNumber, "17");

    // The cart page, from the shop over HTTPS with the test's authority.
    CWarenkorbView &view = *sheet.ShopPage().m_pView;
    // The page loads in the background, so the requests may be read only after its text has
    // appeared.
    ASSERT_TRUE(waitForText(view, QStringLiteral("Ihr Warenkorb")));
    const auto reg = hitsOf("/Drelmo/shopping_cart.php");
    ASSERT_EQ(reg.size(), 1u);
    EXPECT_EQ(reg[0].value("method"), "registerClient");
    EXPECT_EQ(reg[0].value("new_cl_id"), "17");
    EXPECT_EQ(reg[0].value("s_id"), kCartId);
    const auto pay = hitsOf("/Drelmo/payment.php");
    ASSERT_GE(pay.size(), 1u);
    EXPECT_EQ(pay[0].value("s_id"), kCartId);
    EXPECT_EQ(pay[0].value("version"), m_doc->m_pTexts->Text(TextKey::Version));
    EXPECT_TRUE(messages().isEmpty()) << messages().join(u'|').toStdString();

    // The customer orders: the shop's success page.
    ASSERT_NE(page(view), nullptr);
    // A real click in the page, so the success address reaches the wizard through the browser's
    // navigation and not by a direct call to the hook.
    page(view)->runJavaScript(QStringLiteral("document.getElementById('order').click();"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.GetActiveIndex() == CCartOnline::kTransferPage; }, 30000));
    EXPECT_TRUE(QFileInfo::exists(item + QStringLiteral("/123456-00042.qbu")));
    EXPECT_FALSE(QFileInfo::exists(item + QStringLiteral("/123456-00042.qbu_")));
    // The placed order uses up the cart: its number and both halves of the item number are
    // cleared, so nothing later is added to it.
    EXPECT_TRUE(GetCartID().isEmpty());
    EXPECT_EQ(m_doc->m_nCartNumber1, 0);
    EXPECT_EQ(m_doc->m_nCartNumber2, 0);
    EXPECT_EQ(sheet.ItemNames()[0], "123456-00042");
    EXPECT_EQ(sheet.ShopPage().m_bPrepayment, 1);
    // The link has no express_delivery, which is why the wizard stops at the transfer page instead
    // of going to the send page.
    EXPECT_FALSE(sheet.Express());
    // Page 3 found the item folder and sized it.
    EXPECT_EQ(sheet.TransferPage().m_nTotalSize, 1100u);
    // For an item packed as a folder the path is the folder itself, and its size is the sum of the
    // files in it: 100 and 1000 bytes.
    EXPECT_EQ(sheet.ItemPaths()[0], item);
    EXPECT_EQ(m_doc->m_strTransferFiles[0], item);
    EXPECT_TRUE(messages().isEmpty()) << messages().join(u'|').toStdString();
    // The event log heard of the placed order.
    bool logged = false;
    // The record holds the requests to the log server beside those to the shop, told apart by the
    // server field; shopHits() would leave these out.
    for (const ShopHit &h : m_shop.hits())
        logged |= h.server == u"log" && h.value("tb_art") == u"Information E" &&
                  h.value("tb_eintrag").contains(QStringLiteral("drelmo_success.php"));
    EXPECT_TRUE(logged);
}

TEST_F(CartWizardTest, TheHookActsOnlyOnTheShopsScripts)
{
    // The hook is called directly here, so its requests can be checked as soon as each call
    // returns, without waiting for a page to load.
    CCartOnline sheet(*m_doc);
    CCart1 &shop = sheet.ShopPage();
    const QString base = Shop::BaseAddress(*m_doc);

    // Another site with the same script path: nothing happens.
    shop.OnBeforeNavigate2(QUrl(QStringLiteral("https://127.0.0.2:%1/Drelmo/new_client_saved.php?cl_id=4711").arg(m_shop.shopPort)));
    // The name of the closing script stands only in the query here. The hook must go by the path,
    // or this ordinary page would end the wizard.
    shop.OnBeforeNavigate2(QUrl(base + QStringLiteral("/Drelmo/payment.php?x=drelmo_closeWindow.php")));
    EXPECT_TRUE(m_shop.shopHits().empty());
    EXPECT_FALSE(sheet.IsEnded());

    // A saved new customer is registered and sent to the payment page.
    shop.OnBeforeNavigate2(QUrl(base + QStringLiteral("/Drelmo/new_client_saved.php?cl_id=4711")));
    auto reg = hitsOf("/Drelmo/shopping_cart.php");
    ASSERT_EQ(reg.size(), 1u);
    EXPECT_EQ(reg[0].value("new_cl_id"), "4711");
    EXPECT_EQ(sheet.Login().m_strClientNumber, "4711");
    // The payment page is not waited for. That the view was sent there is read from the log entry,
    // which begins with the full address and the cart number.
    bool paymentShown = false;
    for (const ShopHit &h : m_shop.hits())
        paymentShown |= h.server == u"log" && h.value("tb_eintrag").startsWith(base + QStringLiteral("/Drelmo/payment.php?s_id=") + kCartId);
    EXPECT_TRUE(paymentShown);

    // The number as the shop's address carried it, encoded on its way back.
    m_shop.clearHits();
    // In the address %26 stands for "&" and %3B for ";", so the number is 47&11;x. Put back
    // undecoded or unencoded it would change: a bare "&" would leave the shop with 47 and a stray
    // parameter 11.
    shop.OnBeforeNavigate2(QUrl(base + QStringLiteral("/Drelmo/new_client_saved.php?cl_id=47%2611%3Bx")));
    reg = hitsOf("/Drelmo/shopping_cart.php");
    ASSERT_EQ(reg.size(), 1u);
    EXPECT_EQ(reg[0].value("new_cl_id"), "47&11;x");
    EXPECT_FALSE(reg[0].query.contains(QStringLiteral("11")));

    // A refusal is shown.
    shop.OnBeforeNavigate2(QUrl(base + QStringLiteral("/Drelmo/new_client_saved.php?cl_id=666")));
    // The messages have not been cleared since SetUp, so this also shows that none of the earlier
    // calls produced one.
    EXPECT_EQ(messages(), QStringList{QStringLiteral("Kunde unbekannt")});

    // Checkout fetches the delivery address.
    shop.OnBeforeNavigate2(QUrl(base + QStringLiteral("/Drelmo/checkout.php")));
    EXPECT_EQ(sheet.DeliveryAddress(), "Erika Mustermann\nHauptstr. 1\n12345 Musterstadt");
    // at() throws when the request is missing, so the test fails instead of reading past the end
    // of an empty list.
    EXPECT_EQ(hitsOf("/Drelmo/getDeliveryAddress.php").at(0).value("s_id"), kCartId);

    // The close page ends the wizard, with or without an order.
    shop.OnBeforeNavigate2(QUrl(base + QStringLiteral("/Drelmo/drelmo_closeWindow.php")));
    EXPECT_TRUE(sheet.IsEnded());
    EXPECT_EQ(sheet.Result(), CWizardSheet::kResultFinish);
}

TEST_F(CartWizardTest, AnExpressOrderGoesStraightToTheSendPage)
{
    int sends = 0;
    CWizardPage *sendPage = nullptr;
    // Must be set before the sheet is constructed, since the sheet asks for its send page then.
    // The factory returns the page together with the action that starts the sending, which is
    // counted here.
    CCartOnline::SetSendPageFactory([&](CCartOnline &) {
        sendPage = new CWizardPage;
        return CartSendPage{sendPage, [&] { ++sends; }};
    });
    // Two forms of packed item: a single file next to the others, and a folder named like the item
    // with its marker file inside. Releasing the order has to handle both.
    writeFile(orderFolder() + QStringLiteral("/123456-00001.dqb_"), 10);          // envelopes' marker
    writeFile(orderFolder() + QStringLiteral("/123456-00002/123456-00002.qbu_"), 5); // packed item
    CCartOnline sheet(*m_doc);
    ASSERT_EQ(sheet.SendPage(), sendPage);
    const QString base = Shop::BaseAddress(*m_doc);
    // The list is split at the semicolons into four names. The last one, ../x, would lead out of
    // the order folder if it were joined to it as a path.
    sheet.ShopPage().OnBeforeNavigate2(QUrl(
        base + QStringLiteral("/Drelmo/drelmo_success.php?item_names=123456-00001;123456-00002;123456-00003;../x;"
                              "&express_delivery=1")));
    EXPECT_EQ(sheet.GetActiveIndex(), CCartOnline::kSendPage);
    EXPECT_EQ(sends, 1);
    EXPECT_TRUE(sheet.Express());
    EXPECT_EQ(sheet.HandOverMode(), 1);
    EXPECT_EQ(sheet.ItemPaths()[0], orderFolder() + QStringLiteral("/123456-00001.dqb"));
    EXPECT_EQ(sheet.ItemPaths()[1], orderFolder() + QStringLiteral("/123456-00002"));
    // Places are not closed up: an item without files leaves its own entry empty, so a path keeps
    // the index of its item name.
    EXPECT_TRUE(sheet.ItemPaths()[2].isEmpty());
    EXPECT_TRUE(sheet.ItemPaths()[3].isEmpty());
    EXPECT_EQ(m_doc->m_strTransferFiles[1], sheet.ItemPaths()[1]);
    // The third item has no files to release and none to send; the fourth is no item.
    EXPECT_EQ(messages(), (QStringList{text(TextKey::MessagesStrings35),
                                       qb::transfer::FormatText(text(TextKey::Cart3Text14), {QStringLiteral("123456-00003")})}));
    EXPECT_FALSE(QFileInfo::exists(qpath("x")));
}

TEST_F(CartWizardTest, TheTransferPageSizesTheOrderAndOffersThePost)
{
    writeFile(orderFolder() + QStringLiteral("/100000-00001.dqb"), 1474560);
    // An order file that exists but holds nothing: it adds 0 to the total, and its item name is
    // emptied when the page opens.
    writeFile(orderFolder() + QStringLiteral("/100000-00002.dqb"), 0);
    std::vector<quint64> posted;
    bool written = false;
    // The paths come as a reference to an array of exactly kItems entries, so a runner written for
    // another length does not compile.
    CCartOnline::SetPostRunner([&](CCartOnline &, const QString (&paths)[CCartOnline::kItems], quint64 bytes) {
        posted.push_back(bytes);
        EXPECT_EQ(paths[0], orderFolder() + QStringLiteral("/100000-00001.dqb"));
        // Captured by reference, so the test can first act as a dialog closed without a disc and
        // then as one that wrote it.
        return written;
    });
    CCartOnline sheet(*m_doc);
    // The names are filled in by hand, as the shop's success page would leave them; the transfer
    // page looks for the files when it is activated.
    sheet.ShopPage().m_strItemNames[0] = QStringLiteral("100000-00001");
    sheet.ShopPage().m_strItemNames[1] = QStringLiteral("100000-00002");
    sheet.SetActivePage(CCartOnline::kTransferPage);
    CCart3 &page = sheet.TransferPage();
    // 1474560 bytes divided by 1048576 is 1.40625, which the size text below rounds to one
    // decimal, 1,4 MB.
    EXPECT_EQ(page.m_nTotalSize, 1474560u);
    EXPECT_TRUE(sheet.ShopPage().m_strItemNames[1].isEmpty()); // the empty order is dropped
    EXPECT_EQ(page.m_strSizeText, QStringLiteral("Datenmenge Ihrer Bestellung:\n1,4 MB")); // a German decimal comma
    EXPECT_EQ(page.m_strTimeText, qb::transfer::FormatText(text(TextKey::Cart3Text4), {0, 1, 0, 3}));

    // The post chosen, the CD dialog closed without a disc: the page stays.
    child<QRadioButton>(page, 1041)->setChecked(true);
    child<QPushButton>(page, 1001)->click();
    EXPECT_EQ(sheet.GetActiveIndex(), CCartOnline::kTransferPage);
    EXPECT_EQ(page.m_nMode, 0);
    written = true;
    // The post is still chosen, so this button calls the runner a second time. It now reports a
    // written disc, and only then do the mode and the page change.
    child<QPushButton>(page, 1201)->click();
    EXPECT_EQ(page.m_nMode, 2);
    EXPECT_EQ(sheet.GetActiveIndex(), CCartOnline::kSendPage);
    // Two entries, one for each press: the first attempt also reached the runner and was given the
    // full size.
    EXPECT_EQ(posted, (std::vector<quint64>{1474560u, 1474560u}));
}

TEST_F(CartWizardTest, AShopPageThatCannotBeReachedIsReported)
{
    const ClosedPort closed;
    m_shop.writeConfig(closed.port(), m_shop.logPort, QString());
    CCartOnline sheet(*m_doc);
    sheet.show();
    // Goes past the login directly, so the failure reported is that of the page load and not of a
    // login request.
    sheet.SetActivePage(CCartOnline::kShopPage);
    // The load fails some time after the page is shown, so the message has to be waited for.
    ASSERT_TRUE(QTest::qWaitFor([] { return !qb::shownMessages().isEmpty(); }, 30000));
    EXPECT_EQ(qb::shownMessages()[0].text, text(TextKey::Cart0Text9));
    EXPECT_EQ(qb::shownMessages()[0].icon, qb::MsgIcon::Error);
    EXPECT_EQ(sheet.GetActiveIndex(), CCartOnline::kShopPage);
}

TEST_F(CartWizardTest, ANewCustomerSeesTheRegistrationWithThePartnerNumber)
{
    const QString res = qpath("res/");
    // Used for the folder it creates; the file is opened again below and given its contents.
    writeFile(res + QStringLiteral("dqgp.db"), 0);
    QFile db(res + QStringLiteral("dqgp.db"));
    ASSERT_TRUE(db.open(QIODevice::WriteOnly));
    // The number is the rest of the line after PNR. Its "&" and its space show whether it is
    // encoded on the way to the shop.
    db.write("FFI Fotoladen\r\nPNR 12&3 4\r\n");
    db.close();
    m_doc->m_strResFolder = res;
    CCartOnline sheet(*m_doc);
    sheet.show();
    // This choice makes the shop page open the registration form instead of the payment page.
    sheet.Login().m_nNewCustomer = 1;
    sheet.SetActivePage(CCartOnline::kShopPage);
    ASSERT_TRUE(waitForText(*sheet.ShopPage().m_pView, QStringLiteral("Neukunde")));
    const auto page = hitsOf("/Drelmo/new_client.php");
    ASSERT_GE(page.size(), 1u);
    EXPECT_EQ(page[0].value("chn_code"), "12&3 4");
    // A bare "&" in the partner number would have been read as the start of a second parameter.
    EXPECT_EQ(page[0].query.size(), 1);
    EXPECT_TRUE(hitsOf("/Drelmo/shopping_cart.php").empty());
}

// The copy for later: the button is never shown, but the action copies whole.
TEST_F(CartWizardTest, CopyingTheOrderForLaterCopiesEveryFileOnce)
{
    const QString folderItem = orderFolder() + QStringLiteral("/100000-00003");
    const QString fileItem = orderFolder() + QStringLiteral("/100000-00001.dqb");
    writeFile(folderItem + QStringLiteral("/a.jpg"), 10000);
    writeFile(folderItem + QStringLiteral("/sub/deep.jpg"), 10);
    writeFile(fileItem, 9000);
    struct RunnerReset {
        // TearDown does not reset these two. In a destructor they are also undone when an
        // assertion leaves the test early.
        ~RunnerReset()
        {
            CFolderDialog::SetRunner({});
            qb::setProgressCancelAfter(-1);
        }
    } reset;
    // Compares byte by byte with the system's cmp, whose exit code is 0 only for equal files. A
    // program that does not start, crashes or takes over 10 seconds counts as a difference.
    auto cmp = [](const QString &a, const QString &b) {
        QProcess p;
        p.start(QStringLiteral("cmp"), {a, b});
        return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    };

    // With a folder among the items: a folder is chosen.
    const QString dest = qpath("later");
    QDir().mkpath(dest);
    // Stands in for the dialog's own loop: it picks the target folder and returns Accepted as if
    // the button had been pressed.
    CFolderDialog::SetRunner([&](CFolderDialog &d) {
        d.SelectPath(dest);
        d.Browser()->selectFile(dest);
        return int(QDialog::Accepted);
    });
    {
        CCartOnline sheet(*m_doc);
        sheet.SetActivePage(CCartOnline::kTransferPage);
        CCart3 &page = sheet.TransferPage();
        // Set after the page is active, because activation looks up the files by item name and no
        // names are given here.
        page.m_strItemPaths[0] = folderItem;
        page.m_strItemPaths[1] = fileItem;
        // 10000 bytes of a.jpg and 9000 of the order file. The 10 bytes in the subfolder are left
        // out, as that folder is not copied.
        page.m_nTotalSize = 19000;
        page.OnSendLater();
        EXPECT_EQ(page.m_nMode, 3);
        EXPECT_EQ(sheet.GetActiveIndex(), CCartOnline::kSendPage);
        EXPECT_TRUE(cmp(folderItem + QStringLiteral("/a.jpg"), dest + QStringLiteral("/100000-00003/a.jpg")));
        EXPECT_FALSE(QFileInfo::exists(dest + QStringLiteral("/100000-00003/sub")));
        EXPECT_TRUE(cmp(fileItem, dest + QStringLiteral("/100000-00001.dqb")));
        // The path of a file item moves to its copy, while that of a folder item stays with the
        // original.
        EXPECT_EQ(page.m_strItemPaths[1], dest + QStringLiteral("/100000-00001.dqb"));
        EXPECT_EQ(page.m_strItemPaths[0], folderItem);
        EXPECT_TRUE(messages().isEmpty()) << messages().join(u'|').toStdString();
    }

    // Only order files: a file name is chosen, its folder takes the copies.
    const QString dest2 = qpath("later2");
    QDir().mkpath(dest2);
    // The answer must be queued before the dialog is opened. Only its folder counts; the copy
    // keeps the name of the order file.
    qb::queueFileDialogAnswer(dest2 + QStringLiteral("/egal.dqb"));
    {
        CCartOnline sheet(*m_doc);
        CCart3 &page = sheet.TransferPage();
        page.m_strItemPaths[0] = fileItem;
        page.m_nTotalSize = 9000;
        page.OnSendLater();
        EXPECT_EQ(page.m_nMode, 3);
        EXPECT_TRUE(cmp(fileItem, dest2 + QStringLiteral("/100000-00001.dqb")));
    }

    // Cancelled before the copy is whole (the bar's first move): no
    // half-written copy is left, the mode stays.
    const QString dest3 = qpath("later3");
    QDir().mkpath(dest3);
    qb::queueFileDialogAnswer(dest3 + QStringLiteral("/egal.dqb"));
    qb::setProgressCancelAfter(1);
    qb::clearShownMessages();
    {
        CCartOnline sheet(*m_doc);
        CCart3 &page = sheet.TransferPage();
        page.m_strItemPaths[0] = fileItem;
        page.m_nTotalSize = 9000;
        page.OnSendLater();
        EXPECT_EQ(page.m_nMode, 0);
        EXPECT_FALSE(QFileInfo::exists(dest3 + QStringLiteral("/100000-00001.dqb")));
        // Hidden files are listed too, so a partial copy under another name would also be noticed.
        EXPECT_TRUE(QDir(dest3).entryList(QDir::Files | QDir::Hidden).isEmpty());
        EXPECT_EQ(messages(), QStringList{text(TextKey::progressedabort)});
    }
}

// The shop links a client to the cart already: the login page is never shown.
class KnownCartTest : public CartWizardTest {
protected:
    // The spaces around the name are there to be trimmed; the test expects it without them. There
    // is no reply for the registration script, because a known cart must not call it.
    QByteArray answers() const override
    {
        return QByteArray(R"({"/Drelmo/getClientName.php": "  Erika Mustermann  ",
                              "/Drelmo/payment.php": "<html><body>Ihr Warenkorb</body></html>",
                              "/favicon.ico": "@status 404"})");
    }
};

TEST_F(KnownCartTest, AKnownCartOpensOnTheShopPage)
{
    CCartOnline sheet(*m_doc);
    sheet.show();
    sheet.Start();
    EXPECT_EQ(sheet.GetActiveIndex(), CCartOnline::kShopPage);
    EXPECT_EQ(sheet.Login().m_strClientName, "Erika Mustermann");
    EXPECT_EQ(sheet.Login().m_nNewCustomer, 0);
    const auto name = hitsOf("/Drelmo/getClientName.php");
    ASSERT_EQ(name.size(), 1u);
    EXPECT_EQ(name[0].value("s_id"), kCartId);
    // No client number to register: straight to the payment page.
    EXPECT_TRUE(hitsOf("/Drelmo/shopping_cart.php").empty());
    ASSERT_TRUE(waitForText(*sheet.ShopPage().m_pView, QStringLiteral("Ihr Warenkorb")));
    const auto pay = hitsOf("/Drelmo/payment.php");
    ASSERT_GE(pay.size(), 1u);
    EXPECT_EQ(pay[0].referer, Shop::BaseAddress(*m_doc) + QLatin1Char('/'));
}

TEST(ShopCertificate, OnlyTheShopsOwnAuthorityAndHostAreTrusted)
{
    TempDir tmp;
    const QString dir = QString::fromStdString(tmp.path().string());
    ASSERT_TRUE(FakeShop::makeCertificates(dir));
    // The same files again with the prefix "other", made separately, so this server certificate
    // does not come from the authority in ca.pem.
    ASSERT_TRUE(FakeShop::makeCertificates(dir, QStringLiteral("other")));
    const QByteArray leaf = QSslCertificate::fromPath(dir + QStringLiteral("/server.pem")).value(0).toDer();
    const QByteArray otherLeaf = QSslCertificate::fromPath(dir + QStringLiteral("/otherserver.pem")).value(0).toDer();
    // fromPath returns an empty list for an unreadable file, and value(0) then gives an empty
    // certificate. Without this check the refusals below could pass for the wrong reason.
    ASSERT_FALSE(leaf.isEmpty());
    const QString ca = dir + QStringLiteral("/ca.pem");
    const QUrl shop(QStringLiteral("https://127.0.0.1:8443"));
    const QStringList names{QStringLiteral("127.0.0.1")};
    // Only the first row is accepted. Leaving the path aside, every other row changes one thing:
    // port, host, scheme, no authority file, a leaf of the other authority, names without the
    // host, or an authority file that does not exist.
    struct Case {
        const char *address;
        QString caFile;
        QByteArray leaf;
        QStringList names;
        bool trusted;
    } cases[] = {
        {"https://127.0.0.1:8443/Drelmo/payment.php", ca, leaf, names, true},
        {"https://127.0.0.1:8444/Drelmo/payment.php", ca, leaf, names, false},
        {"https://127.0.0.2:8443/Drelmo/payment.php", ca, leaf, names, false},
        {"http://127.0.0.1:8443/Drelmo/payment.php", ca, leaf, names, false},
        {"https://127.0.0.1:8443/", QString(), leaf, names, false},
        {"https://127.0.0.1:8443/", ca, otherLeaf, names, false},
        {"https://127.0.0.1:8443/", ca, leaf, {QStringLiteral("127.0.0.3"), QStringLiteral("shop.example")}, false},
        {"https://127.0.0.1:8443/", dir + QStringLiteral("/missing.pem"), leaf, names, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CWarenkorbView::ShopCertificateTrusted(QUrl(QString::fromLatin1(c.address)), shop, c.caFile, {c.leaf},
                                                         c.names),
                  c.trusted)
            << c.address << " " << c.caFile.toStdString();
    // The leaf of the server certificate names the address it was made for.
    const auto alt = QSslCertificate::fromPath(dir + QStringLiteral("/server.pem")).value(0).subjectAlternativeNames();
    // The table passes the names in by hand; this ties them to the real certificate, which lists
    // the host as an IP address entry and not as a DNS name.
    EXPECT_TRUE(alt.values(QSsl::IpAddressEntry).contains(QStringLiteral("127.0.0.1")));
}

// Without its browser module the cart wizard still opens: the shop page says
// which file is missing where the shop would be, and opening an address does
// nothing rather than crash.
TEST_F(CartWizardTest, WithoutTheBrowserModuleTheShopPageSaysWhatIsMissing)
{
    // Replaces the path given in SetUp for this test only; the next test's SetUp puts the real
    // module back.
    CWarenkorbView::SetModuleOverride(qpath("nowhere/libqbshopbrowser.so"));
    CWarenkorbView view;
    EXPECT_EQ(view.Browser(), nullptr);
    const auto *missing = view.findChild<QLabel *>(QStringLiteral("browserMissing"));
    ASSERT_NE(missing, nullptr);
    EXPECT_TRUE(missing->text().contains(QLatin1String(CWarenkorbView::kModuleName))) << missing->text().toStdString();
    view.Navigate(QUrl(QStringLiteral("https://127.0.0.1:%1/Drelmo/payment.php").arg(m_shop.shopPort)), QStringLiteral("x"));
    // A request that must not come can only be given time to arrive, so the event loop runs for a
    // moment before the record is read.
    QTest::qWait(200);
    EXPECT_TRUE(hitsOf("/Drelmo/payment.php").empty());
}

} // namespace
