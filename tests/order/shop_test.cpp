// The shop requests and the server-side cart against the fake shop on
// 127.0.0.1: what goes on the wire, what the event log receives around each
// request, and what the cart and the project hold after each outcome.
#include "FakeShop.h"

#include "order/Cart.h"
#include "order/OrderPacking.h"
#include "order/ShopRequest.h"

#include "pages/DocFixture.h"
#include "platform/EventLog.h"
#include "platform/LanguageTexts.h"
#include "platform/MessageBox.h"
#include "platform/Profile.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

using namespace qbtest;

namespace {

// --- percent-encoding, judged by python3's own decoder ---

TEST(UrlEncode, EncodesEveryUnsafeByteAndKeepsTheSafeOnes)
{
    // The table pins a one-byte encoding: U+00E4 becomes the single escape %E4, not the two bytes
    // that UTF-8 would give. U+0141 loses its high byte, leaving 0x41, the letter A, which goes
    // out unescaped.
    const CURLEncode enc;
    struct Case {
        QString in;
        const char *out;
    } cases[] = {
        {QStringLiteral(" "), "%20"},
        {QStringLiteral("&"), "%26"},
        {QStringLiteral("/"), "%2F"},
        {QString(QChar(0xE4)), "%E4"},
        {QStringLiteral("~"), "%7E"},
        {QStringLiteral("{"), "%7B"},
        {QString(QChar(0x141)), "A"}, // only the low byte counts
        {QString(QChar(0)), "%00"},
        {QStringLiteral("\"<>%\\^[]`+$,@:;/!#?=&"), "%22%3C%3E%25%5C%5E%5B%5D%60%2B%24%2C%40%3A%3B%2F%21%23%3F%3D%26"},
        {QStringLiteral("AZaz09'()*-._"), "AZaz09'()*-._"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(enc.Encode(c.in), QLatin1String(c.out)) << c.out;
    // The result is padded to two digits. Without the leading zero, byte 5 would leave as "%5" and
    // a decoder would swallow the next character as part of the escape.
    EXPECT_EQ(CURLEncode::ToBase(5, 16), "05");
    EXPECT_EQ(CURLEncode::ToBase(255, 16), "FF");

    // Every byte value round-trips through python3's decoder, and the
    // characters we leave alone are exactly those a URL may carry unquoted.
    QString all;
    // Code points 0 to 255 have distinct low bytes, so the string puts each byte value through the
    // encoder once and in order. That is what bytes(range(256)) is compared with.
    for (int b = 0; b < 256; ++b)
        all += QChar(b);
    const QString encoded = enc.Encode(all);
    QProcess py;
    // The encoded text can travel as a command argument because byte 0 is already "%00"; a raw NUL
    // would end the argument early. The first assert checks decoding. The second checks that a
    // character outside the escapes is one that Python's quote also leaves alone, once ' ( ) and *
    // are declared safe.
    py.start(QStringLiteral("python3"),
             {"-c", "import sys,urllib.parse as u;e=sys.argv[1];"
                    "assert u.unquote_to_bytes(e)==bytes(range(256));"
                    "assert all(c in '%0123456789ABCDEF' or u.quote(c,safe=\"'()*\")==c for c in e);print('ok')",
              encoded});
    // A failed Python assert prints nothing to standard output and its traceback to standard
    // error, so the comparison with "ok" fails and the message shows the reason.
    ASSERT_TRUE(py.waitForFinished(20000));
    EXPECT_EQ(py.readAllStandardOutput().trimmed(), "ok") << py.readAllStandardError().toStdString();
}

// --- item numbers and request values ---

TEST(CartValues, ItemNumbersParseAndFormatBack)
{
    // Parsing and recognising are separate checks here. "12345-00042" still yields 12345 and 42
    // but is no item number, because the first part has five digits instead of six.
    // "123456-000421" fails the same way on its six-digit second part.
    struct Case {
        const char *reply;
        int p1, p2;
        bool isItem;
    } cases[] = {
        {"123456-00042", 123456, 42, true},
        {"000042-00007", 42, 7, true},
        {"0", 0, 0, false},
        {"Fehler", 0, 0, false},
        {"123456-", 123456, 0, false},
        {"12345-00042", 12345, 42, false},
        {"../../x.dqb", 0, 0, false},
        {"123456-000421", 123456, 421, false},
    };
    for (const Case &c : cases) {
        // Both outputs start at -1, a value no row expects, so a 0 in the result shows that the
        // parser wrote it and did not just leave the variable alone.
        int p1 = -1, p2 = -1;
        CartDetail::ParseItemNumber(QString::fromLatin1(c.reply), p1, p2);
        EXPECT_EQ(p1, c.p1) << c.reply;
        EXPECT_EQ(p2, c.p2) << c.reply;
        EXPECT_EQ(CartDetail::IsItemNumber(QString::fromLatin1(c.reply)), c.isItem) << c.reply;
    }
    // The parts are padded to six and five digits, so 42 and 7 become "000042-00007", the same
    // shape that IsItemNumber accepts in the table above.
    EXPECT_EQ(CartDetail::ClpNumber(42, 7), "000042-00007");
    EXPECT_EQ(CartDetail::ClpNumber(123456, 42), "123456-00042");
    // The short name is what stands inside the parentheses, with doubled ones stripped as well. A
    // name without parentheses is used whole, with the blanks at its ends removed.
    EXPECT_EQ(CartDetail::EnvelopeShortName(QStringLiteral("Umschlag weiß (U1)")), "U1");
    EXPECT_EQ(CartDetail::EnvelopeShortName(QStringLiteral("((U 2))")), "U 2");
    EXPECT_EQ(CartDetail::EnvelopeShortName(QStringLiteral(" ohne Klammern ")), "ohne Klammern");
}

// Fixture that runs the cart code against a local shop. The dialogs are replaced by callbacks that
// return the answers held in the members below and count their calls, so a test steers a dialog by
// setting a member before the command and checks the counter afterwards.
class ShopTest : public DocTest {
protected:
    void SetUp() override
    {
        DocTest::SetUp();
        // The settings folder is fixed at the first use in a process: start
        // every test without a cart.
        QFile::remove(qb::Profile::makerPath());
        qb::Profile::reset();
        qb::setMessageHandler(nullptr);
        // answers() is virtual and is called here, not in a constructor, so a derived fixture's
        // reply table takes effect. If the start fails, the assertion leaves SetUp before m_doc
        // exists; googletest then skips the test body but still runs TearDown, which must cope
        // with a null m_doc.
        ASSERT_TRUE(m_shop.start(qpath("shop"), answers())) << "python3 and openssl must be installed";
        m_doc = makeDoc({QStringLiteral("/buch")});
        m_doc->OnNewDocument();
        m_doc->CompleteStartUp();
        m_doc->m_bWarnings = false;
        m_doc->m_strWorkFolder = qpath("work");
        QDir().mkpath(m_doc->m_strWorkFolder);
        // The callbacks below capture the fixture by pointer, so they must not outlive it;
        // TearDown replaces them with an empty set.
        CartUi ui;
        ui.checkPreview = [this](CDrelmoDoc &) { ++m_previews; return m_previewAnswer; };
        ui.askName = [this](CDrelmoDoc &, const QString &preset) { m_namePreset = preset; return m_name; };
        ui.askReplace = [this](CDrelmoDoc &) { ++m_replaceAsked; return m_replaceAnswer; };
        // This dialog is confirmed with choice 1 without asking, so a successful add command goes
        // straight on to openCart, which does no more than count.
        ui.askOpenCart = [](CDrelmoDoc &, int &choice) { choice = 1; return int(kCartOk); };
        ui.openCart = [this](CDrelmoDoc &) { ++m_cartsOpened; };
        SetCartUi(ui);
    }
    void TearDown() override
    {
        // Drops the callbacks while the fixture they point to still exists. Left installed, they
        // would reach into a destroyed object when a later test uses the cart.
        SetCartUi(CartUi{});
        DocTest::TearDown();
    }
    // Reply table for the shop, as JSON. With this empty table the tests see "OK" for startCart,
    // "123456-00042" for addItem and "1" for registerClient and deleteItem.
    virtual QByteArray answers() const { return "{}"; }

    // Builds the expected text from the two halves of the message. The number of line breaks
    // between them depends on the request: the tests expect two after a failed StartCart or
    // GetClientName and one after a failed AddCartItem.
    QString offlineText(int breaks) const
    {
        return m_doc->m_pTexts->Text(TextKey::MessagesStrings51) + QString(breaks, QLatin1Char('\n')) +
               m_doc->m_pTexts->Text(TextKey::MessagesStrings52);
    }
    // The cart's offline text: the same, and the offline order named with its button.
    QString cartOfflineText(int breaks) const
    {
        // The inner text, the button's caption, fills the placeholder in the outer one, so the
        // sentence and the button cannot name the offer differently.
        return offlineText(breaks) + QStringLiteral("\n\n") +
               m_doc->m_pTexts->Text(TextKey::MessagesOfflineOrder).arg(m_doc->m_pTexts->Text(TextKey::ButtonOrderOffline));
    }
    // The shop requests' methods in order.
    QStringList methods() const
    {
        QStringList out;
        for (const ShopHit &h : m_shop.shopHits())
            out << h.value("method");
        return out;
    }
    QString itemFolder(const char *item) const { return OrderPacking::OrderFolder(*m_doc) + QLatin1Char('/') + QLatin1String(item); }

    FakeShop m_shop;
    std::unique_ptr<CDrelmoDoc> m_doc;
    // Returned by the preview check; kCartCancel makes AddCartItem stop before it sends anything.
    int m_previewAnswer = kCartOk;
    int m_previews = 0;
    // Contains blanks and an ampersand on purpose: unescaped, the ampersand would end the name
    // parameter in the middle of the request.
    QString m_name = QStringLiteral("Urlaub & Meer 2026");
    // The suggestion handed to the name dialog, kept so that a test can compare it with the
    // format's name.
    QString m_namePreset;
    // Answer to the question about a project that is already in the cart: kCartOk replaces the old
    // item, kCartInsert adds a second one beside it, kCartCancel withdraws the new one.
    int m_replaceAnswer = kCartOk;
    int m_replaceAsked = 0;
    int m_cartsOpened = 0;
};

TEST_F(ShopTest, EachRequestIsFramedByTheEventLog)
{
    // Must hold first: with a stored cart id StartCart would succeed without a request, and the
    // nine hits counted below would not come about.
    ASSERT_TRUE(GetCartID().isEmpty());
    ASSERT_TRUE(StartCart(*m_doc));
    const QString id = GetCartID();
    ASSERT_EQ(id.size(), 32);
    ASSERT_TRUE(AddCartItem(*m_doc));
    EXPECT_TRUE(Shop::RegisterClient(*m_doc, QStringLiteral("4711")));

    const std::vector<ShopHit> hits = m_shop.hits();
    // Three requests, each with a log entry before and after it, make nine hits. This has to be an
    // assertion that stops the test, because the indices below run up to 8.
    ASSERT_EQ(hits.size(), 9u);
    // The recorded raw request lacks scheme, host and port, so they are put in front to rebuild
    // the address that the log entry should contain.
    const QString base = QStringLiteral("https://127.0.0.1:%1").arg(m_shop.shopPort);
    const char *expectedMethods[] = {"startCart", "addItem", "registerClient"};
    for (size_t i = 0; i < 3; ++i) {
        // Hits come in threes in order of arrival: for addItem, i is 1 and the hits are 3, 4 and
        // 5.
        const ShopHit &before = hits[i * 3], &request = hits[i * 3 + 1], &after = hits[i * 3 + 2];
        ASSERT_EQ(before.server, "log");
        ASSERT_EQ(request.server, "shop");
        ASSERT_EQ(after.server, "log");
        EXPECT_EQ(request.value("method"), QLatin1String(expectedMethods[i]));
        EXPECT_EQ(before.path, "/php_logger/frm_designer.php");
        EXPECT_EQ(before.value("tb_anwendung"), "QB-Designer");
        EXPECT_EQ(before.value("tb_art"), "Information S");
        EXPECT_EQ(before.value("btn_go"), "start");
        // This also holds for the entry ahead of startCart, so the id has to be stored before the
        // first request goes out, not after the shop has accepted it.
        EXPECT_EQ(before.value("tb_session"), id);
        // The logged entry is the full address of the request as it was sent.
        EXPECT_EQ(before.value("tb_eintrag"), base + request.raw);
        EXPECT_EQ(after.value("tb_art"), "Information E");
        EXPECT_EQ(request.agent, "Mozilla/4.0 (compatible; MSIE 6.0b; Windows NT 5.0; .NET CLR 1.0.2914)");
    }
    // The closing entry of each group, at index 2, 5 and 8, carries the shop's reply as its text.
    EXPECT_EQ(hits[2].value("tb_eintrag"), "OK");
    EXPECT_EQ(hits[5].value("tb_eintrag"), "123456-00042");
    EXPECT_EQ(hits[8].value("tb_eintrag"), "1");

    const ShopHit &start = hits[1];
    EXPECT_EQ(start.value("s_id"), id);
    EXPECT_EQ(start.value("iso"), m_doc->m_pTexts->Text(TextKey::LanguageExt));
    EXPECT_EQ(start.value("version"), m_doc->m_pTexts->Text(TextKey::Version));
    const ShopHit &reg = hits[7];
    EXPECT_EQ(reg.value("s_id"), id);
    EXPECT_EQ(reg.value("new_cl_id"), "4711");
}

TEST_F(ShopTest, CartIdIsKeptAndAStartedCartIsNotAnnouncedAgain)
{
    ASSERT_TRUE(StartCart(*m_doc));
    const QString id = GetCartID();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[a-zA-Z0-9]{32}$")).match(id).hasMatch()) << id.toStdString();
    // The second start succeeds without a request, which is why the list of methods below still
    // holds a single startCart.
    EXPECT_TRUE(StartCart(*m_doc));
    EXPECT_EQ(GetCartID(), id);
    EXPECT_EQ(methods(), QStringList{"startCart"});

    // Stored ids of other lengths: longer ones are cut, shorter ones used as they are.
    for (const char *stored : {"abcdefghijklmnopqrstuvwxyzABCDEF", "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN", "abcdefghij"}) {
        // The three stored ids are 32, 40 and 10 characters long; left(32) gives the expected
        // result for each, since it leaves a shorter string as it is.
        ASSERT_TRUE(qb::Profile::writeMakerValue(QStringLiteral("cartID"), QString::fromLatin1(stored)));
        EXPECT_EQ(GetCartID(), QString::fromLatin1(stored).left(32));
    }
    // Far longer than an id can be, to show that the cut to 32 also holds for a value of a size
    // nobody would store on purpose.
    ASSERT_TRUE(qb::Profile::writeMakerValue(QStringLiteral("cartID"), QString(500, QLatin1Char('x'))));
    EXPECT_EQ(GetCartID(), QString(32, QLatin1Char('x')));

    // Fresh ids come from the system's random source: no two alike, all letters
    // of the alphabet in use over many draws.
    QSet<QString> ids;
    // The alphabet is 26 small letters, 26 capitals and 10 digits, 62 in all. 200 ids of 32
    // characters are 6400 draws, about 103 for each character, so one that never turns up points
    // to a gap in the alphabet and not to chance.
    QSet<QChar> seen;
    for (int i = 0; i < 200; ++i) {
        const QString n = NewCartID();
        ASSERT_EQ(n.size(), 32);
        ids.insert(n);
        for (QChar c : n)
            seen.insert(c);
    }
    EXPECT_EQ(ids.size(), 200);
    EXPECT_EQ(seen.size(), 62);
}

TEST_F(ShopTest, AddingABookSendsItsValuesRecordsTheItemAndPacksIt)
{
    ASSERT_TRUE(StartCart(*m_doc));
    const QString id = GetCartID();
    // Cleared so that the modified flag checked below can only come from AddCartItem: the new item
    // numbers belong to the project and have to be saved with it.
    m_doc->SetModifiedFlag(false);
    FormatRecord &f = m_doc->m_formats[m_doc->m_nFormat];
    ASSERT_TRUE(AddCartItem(*m_doc));
    EXPECT_EQ(m_previews, 1);
    EXPECT_EQ(m_namePreset, f.m_strName);
    EXPECT_EQ(m_doc->m_nCartNumber1, 123456);
    EXPECT_EQ(m_doc->m_nCartNumber2, 42);
    EXPECT_EQ(m_doc->m_strCartReply, "123456-00042");
    EXPECT_TRUE(m_doc->IsModified());
    EXPECT_TRUE(QFileInfo::exists(itemFolder("123456-00042") + QStringLiteral("/123456-00042.qbu_")));

    // The last shop request is the addItem just sent; the startCart from the beginning of the test
    // comes before it.
    const ShopHit add = m_shop.shopHits().back();
    EXPECT_EQ(add.value("method"), "addItem");
    EXPECT_EQ(add.value("s_id"), id);
    EXPECT_EQ(add.value("pt_id"), QString::number(f.m_nIdNr));
    const int pages = m_doc->m_nPageCount;
    // These two codes count pages + 1, other book formats pages * 2 - 2. With 24 pages that is 25
    // against 46.
    const bool cc = f.m_strCode == u"CC" || f.m_strCode == u"CCG";
    EXPECT_EQ(add.value("p_shortname"), QString::number(cc ? pages + 1 : pages * 2 - 2));
    EXPECT_EQ(add.value("amount"), "1");
    EXPECT_EQ(add.value("change_amount"), "1");
    EXPECT_EQ(add.value("name"), m_name);
    // value() gives the decoded name, so the raw request is checked too: a blank must travel as
    // %20, the ampersand as %26, and the parameters must keep this order.
    EXPECT_TRUE(add.raw.contains(QStringLiteral("&name=Urlaub%20%26%20Meer%202026&change_amount=1&version=")))
        << add.raw.toStdString();
}

TEST_F(ShopTest, RequestValuesFollowTheProductAndFormat)
{
    struct Case {
        int product;
        const char *code;
        // The card sizes work out at 300 units to the inch: 1748 / 300 * 25.4 is 148 mm and 2480
        // gives 210 mm. A vertical fold halves the width, so 2480 x 1748 becomes 105x148; a
        // horizontal fold halves the height, so 1748 x 2480 becomes 148x105.
        int width, height, folding; // page units; 0 none, 1 vertical, 2 horizontal fold
        // For cards the page count decides the amount: nine single pages are 9 cards, nine pages
        // of a double-page format are 4. The calendar KA4 sends its pages plus one, 13 giving 14.
        int pages;
        bool doublePage;
        const char *shortName, *amount, *extra;
    } cases[] = {
        {ProductBook, "CCG", 2480, 3508, 0, 24, false, "25", "1", "change_amount=1"},
        {ProductBook, "CC", 2480, 3508, 0, 24, false, "25", "1", "change_amount=1"},
        {ProductBook, "FB20", 2480, 3508, 0, 24, false, "46", "1", "change_amount=1"},
        {ProductCalendar, "KPH", 2480, 3508, 0, 7, false, "40", "1", "change_amount=1"},
        {ProductCalendar, "KA4", 2480, 3508, 0, 13, false, "14", "1", "change_amount=1"},
        {ProductPoster, "P40", 2480, 3508, 0, 1, false, "P40", "1", "change_amount=1"},
        // The size of the finished card in millimetres: a folded card is half its sheet.
        {ProductCards, "K10", 2480, 1748, 1, 9, true, "105x148", "4", "change_amount=0"},
        {ProductCards, "K10", 1748, 2480, 2, 9, true, "148x105", "4", "change_amount=0"},
        {ProductCards, "K10", 1748, 1240, 0, 9, false, "148x105", "9", "change_amount=0"},
        {ProductCards, "K10", 0, 0, 0, 9, false, "0x0", "9", "change_amount=0"},
        {ProductPhotoPrints, "", 2480, 3508, 0, 3, false, "", "", ""},
    };
    // The rows share one document and one format record, so each pass sets all the values it
    // depends on; a field left out would keep the value of the row before.
    for (const Case &c : cases) {
        m_doc->m_nProductType = c.product;
        FormatRecord &f = m_doc->m_formats[m_doc->m_nFormat];
        f.m_strCode = QString::fromLatin1(c.code);
        f.m_nPageWidth = c.width;
        f.m_nPageHeight = c.height;
        f.m_nFolding = c.folding;
        f.m_bDoublePage = c.doublePage;
        m_doc->m_nPageCount = c.pages;
        const CartDetail::ItemValues v = CartDetail::ItemValuesFor(*m_doc);
        EXPECT_EQ(v.shortName, QLatin1String(c.shortName)) << c.code;
        EXPECT_EQ(v.amount, QLatin1String(c.amount)) << c.code;
        EXPECT_EQ(v.extra, QLatin1String(c.extra)) << c.code;
    }
    // The loop ends on photo prints with an empty code, so the poster has to be set up again. The
    // frame's name is then appended to the format code after a blank.
    m_doc->m_nProductType = ProductPoster;
    m_doc->m_formats[m_doc->m_nFormat].m_strCode = QStringLiteral("P40");
    EXPECT_EQ(CartDetail::ItemValuesFor(*m_doc, QStringLiteral("Rahmen schwarz")).shortName, "P40 Rahmen schwarz");
}

TEST_F(ShopTest, AProjectAlreadyInTheCartIsReplacedAddedBesidesOrWithdrawn)
{
    struct Case {
        int answer;
        bool result;
        const char *methods;
        int p1, p2;
    } cases[] = {
        {kCartOk, true, "addItem deleteItem", 123456, 42},
        {kCartInsert, true, "addItem", 123456, 42},
        {kCartCancel, false, "addItem deleteItem", 111, 222},
    };
    ASSERT_TRUE(StartCart(*m_doc));
    const QString id = GetCartID();
    for (const Case &c : cases) {
        m_shop.clearHits();
        // With this flag off, the project's numbers count as belonging to the current cart, and
        // that is what brings up the question.
        m_doc->m_bNewCart = false;
        // 111 and 222 differ from the 123456 and 42 the shop hands out, so the checks below can
        // tell kept numbers from new ones.
        m_doc->m_nCartNumber1 = 111;
        m_doc->m_nCartNumber2 = 222;
        m_replaceAnswer = c.answer;
        m_replaceAsked = 0;
        EXPECT_EQ(AddCartItem(*m_doc), c.result) << c.answer;
        EXPECT_EQ(m_replaceAsked, 1);
        // addItem comes first in all three cases. When an item is replaced, the old one is deleted
        // only after the new one is in, and a cancel has to take back an item the shop has already
        // accepted.
        EXPECT_EQ(methods().join(QLatin1Char(' ')), QLatin1String(c.methods)) << c.answer;
        EXPECT_EQ(m_doc->m_nCartNumber1, c.p1) << c.answer;
        EXPECT_EQ(m_doc->m_nCartNumber2, c.p2) << c.answer;
        const auto shop = m_shop.shopHits();
        if (c.answer == kCartOk) {
            // The old item goes, named by the project's numbers.
            EXPECT_EQ(shop.back().value("s_id"), id);
            EXPECT_EQ(shop.back().value("clp_number"), "000111-00222");
        } else if (c.answer == kCartCancel) {
            // The new item goes again, named by the shop's reply, without the cart id.
            EXPECT_FALSE(shop.back().query.contains(QStringLiteral("s_id")));
            EXPECT_EQ(shop.back().value("clp_number"), "123456-00042");
            EXPECT_EQ(m_doc->m_strCartReply, "1"); // the withdrawal's reply
        }
    }

    // With a new cart the numbers belong to an older cart: no question, kept.
    m_shop.clearHits();
    // The numbers are still 111 and 222 from the cancelled case, the last row, so this part tests
    // that the flag alone suppresses the question.
    m_doc->m_bNewCart = true;
    m_replaceAsked = 0;
    EXPECT_TRUE(AddCartItem(*m_doc));
    EXPECT_EQ(m_replaceAsked, 0);
    EXPECT_EQ(m_doc->m_nCartNumber1, 111);
    EXPECT_EQ(methods(), QStringList{"addItem"});
}

TEST_F(ShopTest, CancelledDialogsAndLongNamesSendNothing)
{
    ASSERT_TRUE(StartCart(*m_doc));
    // Forgets the hits of StartCart, so that the check for no hits below also covers the log
    // entries that would announce a request.
    m_shop.clearHits();
    m_previewAnswer = kCartCancel;
    EXPECT_FALSE(AddCartItem(*m_doc));
    m_previewAnswer = kCartOk;
    // A name that would make the request longer than the shop takes is refused
    // whole; nothing is sent cut.
    m_name = QString(200, QChar(0xE4));
    // Each of the 200 characters is escaped to three, so the name alone would take 600 characters
    // of the request.
    EXPECT_FALSE(AddCartItem(*m_doc));
    EXPECT_TRUE(m_shop.hits().empty());
    EXPECT_EQ(m_doc->m_nCartNumber1, 0);
    // The one message belongs to the refused name; the cancelled preview before it shows none.
    ASSERT_EQ(qb::shownMessages().size(), 1);
    EXPECT_FALSE(QFileInfo::exists(OrderPacking::OrderFolder(*m_doc)));
}

TEST_F(ShopTest, CredentialsReachTheShopButNotTheLog)
{
    EXPECT_EQ(Shop::ClientRegister(*m_doc, QStringLiteral("erika@example.com"), QStringLiteral("geheim&1")), "17");
    const auto hits = m_shop.hits();
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[1].value("user"), "erika@example.com");
    EXPECT_EQ(hits[1].value("pass"), "geheim&1");
    EXPECT_TRUE(hits[1].raw.contains(QStringLiteral("pass=geheim%261"))) << hits[1].raw.toStdString();
    // Both search words consist of letters that the encoding leaves alone, so they would be found
    // in the raw log request even if the rest of the address or password had been escaped.
    for (const ShopHit &h : hits) {
        if (h.server != "log")
            continue;
        EXPECT_FALSE(h.raw.contains(QStringLiteral("geheim"))) << h.raw.toStdString();
        EXPECT_FALSE(h.raw.contains(QStringLiteral("erika"))) << h.raw.toStdString();
    }
    // The values are replaced but the parameter names stay, so the log still shows which request
    // was made.
    EXPECT_TRUE(hits[0].value("tb_eintrag").endsWith(QStringLiteral("client_register.php?user=***&pass=***")))
        << hits[0].value("tb_eintrag").toStdString();
    EXPECT_EQ(Shop::GetClientName(*m_doc), "Erika Mustermann");
}

TEST_F(ShopTest, LogEntriesAreEncodedAndCutWithoutABrokenEscape)
{
    ASSERT_TRUE(Shop::LogEvent(*m_doc, QStringLiteral("Information E"), QStringLiteral("https://x/Drelmo/a?b=c")));
    // Escaped, the 600 characters would take 1800, well above the 1023 that the whole log request
    // may have, so this entry has to be cut.
    ASSERT_TRUE(Shop::LogEvent(*m_doc, QStringLiteral("Information E"), QString(600, QChar(0xE4))));
    const auto hits = m_shop.hits();
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].value("tb_eintrag"), "https://x/Drelmo/a?b=c"); // not a script path: unchanged
    // No cart has been started in this test, so there is no id to log; the entry is sent
    // nevertheless.
    EXPECT_EQ(hits[0].value("tb_session"), "");
    EXPECT_LE(hits[1].raw.size(), 1023);
    // Takes everything after "tb_eintrag=" and accepts nothing but whole escapes: a cut inside one
    // would leave "%E" or "%" at the end and fail the match. It relies on the entry being the last
    // parameter.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^(%E4)+$")).match(hits[1].raw.section(QStringLiteral("tb_eintrag="), 1)).hasMatch())
        << hits[1].raw.toStdString();
}

TEST_F(ShopTest, TheShopsCertificateMustBeSignedByTheConfiguredAuthority)
{
    // Another CA than the one that signed the shop's certificate.
    ASSERT_TRUE(FakeShop::makeCertificates(qpath("shop"), QStringLiteral("other")));
    // The ports stay as they were, so the authority's file is the one thing that differs from a
    // configuration that works.
    m_shop.writeConfig(m_shop.shopPort, m_shop.logPort, QString(), QStringLiteral("otherca.pem"));
    EXPECT_FALSE(StartCart(*m_doc));
    EXPECT_TRUE(GetCartID().isEmpty());
    // No request reached the shop: the connection is given up during the handshake, before the
    // cart id is sent.
    EXPECT_TRUE(m_shop.shopHits().empty());
    // The system's store does not know the test CA either.
    m_shop.writeConfig(m_shop.shopPort, m_shop.logPort, QString(), QString());
    EXPECT_FALSE(StartCart(*m_doc));
    EXPECT_TRUE(m_shop.shopHits().empty());
}

TEST_F(ShopTest, ARefusedConnectionShowsTheOfflineTextAndLeavesTheCart)
{
    // First without a cart: the new id is dropped again.
    const ClosedPort closed;
    m_shop.writeConfig(closed.port(), m_shop.logPort, QString());
    EXPECT_FALSE(StartCart(*m_doc));
    EXPECT_TRUE(GetCartID().isEmpty());
    ASSERT_EQ(qb::shownMessages().size(), 1);
    EXPECT_EQ(qb::shownMessages()[0].text, cartOfflineText(2));
    EXPECT_EQ(qb::shownMessages()[0].icon, qb::MsgIcon::Error);

    // Then with a cart and a project already in it: nothing changes.
    qb::clearShownMessages();
    // Storing an id directly gives AddCartItem a cart to work with, which StartCart could not
    // create while the shop is out of reach.
    ASSERT_TRUE(qb::Profile::writeMakerValue(QStringLiteral("cartID"), QString(32, QLatin1Char('q'))));
    m_doc->m_nCartNumber1 = 5;
    m_doc->m_nCartNumber2 = 6;
    m_doc->m_bNewCart = false;
    EXPECT_FALSE(AddCartItem(*m_doc));
    ASSERT_EQ(qb::shownMessages().size(), 1);
    EXPECT_EQ(qb::shownMessages()[0].text, cartOfflineText(1));
    EXPECT_EQ(GetCartID(), QString(32, QLatin1Char('q')));
    EXPECT_EQ(m_doc->m_nCartNumber1, 5);
    EXPECT_EQ(m_doc->m_nCartNumber2, 6);
    EXPECT_FALSE(QFileInfo::exists(OrderPacking::OrderFolder(*m_doc)));
    EXPECT_TRUE(m_shop.shopHits().empty());

    // The whole command: no item, no cart opened.
    qb::clearShownMessages();
    // The cart id is still stored, so the failure comes from adding the item; the command must
    // then not go on to open the cart.
    OnAddToCart(*m_doc);
    EXPECT_EQ(m_cartsOpened, 0);
    EXPECT_EQ(m_doc->m_nCartNumber1, 5);

    // A probe address that answers means the shop itself is down.
    qb::clearShownMessages();
    // The log server serves as the probe address because it is still running while the shop's port
    // is closed. That separates a shop that is down from a computer without a connection.
    m_shop.writeConfig(closed.port(), m_shop.logPort, QStringLiteral("http://127.0.0.1:%1/php_logger/frm_designer.php").arg(m_shop.logPort));
    EXPECT_FALSE(AddCartItem(*m_doc));
    ASSERT_EQ(qb::shownMessages().size(), 1);
    EXPECT_EQ(qb::shownMessages()[0].text, m_doc->m_pTexts->Text(TextKey::Cart0Text8));
}

// Offline, the cart's message offers the offline order as a button of its
// own for every product the order wizard takes; taken, the cart step says so.
// Photo prints (no offline order), the shop that is down and the login's
// requests offer nothing.
TEST_F(ShopTest, OfflineTheCartOffersTheOfflineOrder)
{
    const ClosedPort closed;
    m_shop.writeConfig(closed.port(), m_shop.logPort, QString());
    const QString button = m_doc->m_pTexts->Text(TextKey::ButtonOrderOffline);
    ASSERT_FALSE(button.isEmpty());
    const struct {
        int product;
        bool offered;
    } rows[] = {{ProductBook, true}, {ProductCalendar, true}, {ProductCards, true}, {ProductPoster, true},
                {ProductPhotoPrints, false}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.product);
        m_doc->m_nProductType = row.product;
        for (const bool take : {false, true}) {
            qb::clearShownMessages();
            // The second half of each pass stores a cart id. Without deleting it, the next
            // StartCart would succeed at once and show no message.
            ASSERT_TRUE(DeleteCart());
            if (take)
                qb::queueMessageAnswer(qb::MsgResult::Action);
            CartStop stop = CartStop::None;
            EXPECT_FALSE(StartCart(*m_doc, &stop));
            ASSERT_EQ(qb::shownMessages().size(), 1);
            const qb::MsgRequest &shown = qb::shownMessages()[0];
            EXPECT_EQ(shown.text, row.offered ? cartOfflineText(2) : offlineText(2));
            EXPECT_EQ(shown.action, row.offered ? button : QString());
            // Taking the offer counts only where it was made: for photo prints the result stays
            // Unreachable even with the Action answer queued.
            EXPECT_EQ(stop, take && row.offered ? CartStop::OrderOffline : CartStop::Unreachable);

            // With a cart: the item's request, the same offer.
            qb::clearShownMessages();
            ASSERT_TRUE(qb::Profile::writeMakerValue(QStringLiteral("cartID"), QString(32, QLatin1Char('q'))));
            // Queued a second time because the cart start and the item request each show a message
            // of their own.
            if (take)
                qb::queueMessageAnswer(qb::MsgResult::Action);
            EXPECT_FALSE(AddCartItem(*m_doc, &stop));
            ASSERT_EQ(qb::shownMessages().size(), 1);
            EXPECT_EQ(qb::shownMessages()[0].text, row.offered ? cartOfflineText(1) : offlineText(1));
            EXPECT_EQ(stop, take && row.offered ? CartStop::OrderOffline : CartStop::Unreachable);
        }
    }
    // The loop ends on photo prints, which get no offer in any case. Back on a book, a missing
    // offer below is due to the kind of request or to the shop being down.
    m_doc->m_nProductType = ProductBook;
    // The login's requests tell only that there is no connection.
    qb::clearShownMessages();
    EXPECT_TRUE(Shop::GetClientName(*m_doc).isEmpty());
    ASSERT_EQ(qb::shownMessages().size(), 1);
    EXPECT_EQ(qb::shownMessages()[0].text, offlineText(2));
    EXPECT_TRUE(qb::shownMessages()[0].action.isEmpty());
    // A shop that is down while the computer is online: its own text, no offer.
    qb::clearShownMessages();
    m_shop.writeConfig(closed.port(), m_shop.logPort,
                       QStringLiteral("http://127.0.0.1:%1/php_logger/frm_designer.php").arg(m_shop.logPort));
    CartStop stop = CartStop::None;
    EXPECT_FALSE(AddCartItem(*m_doc, &stop));
    ASSERT_EQ(qb::shownMessages().size(), 1);
    EXPECT_EQ(qb::shownMessages()[0].text, m_doc->m_pTexts->Text(TextKey::Cart0Text8));
    EXPECT_TRUE(qb::shownMessages()[0].action.isEmpty());
    EXPECT_EQ(stop, CartStop::Unreachable);
}

TEST_F(ShopTest, StartFailsWhenTheSettingsCannotKeepTheId)
{
    // A folder where the settings file should be: nothing can be written.
    ASSERT_TRUE(QDir().mkpath(qb::Profile::makerPath()));
    qb::Profile::reset();
    EXPECT_FALSE(StartCart(*m_doc));
    // Not even a log entry went out, so the failure to store the id is noticed before the first
    // request.
    EXPECT_TRUE(m_shop.hits().empty());
    // The settings path stays the same for the whole process, and QFile::remove in SetUp cannot
    // delete a folder. Left in place, it would make the following tests fail.
    ASSERT_TRUE(QDir(qb::Profile::makerPath()).removeRecursively());
    qb::Profile::reset();
}

TEST_F(ShopTest, TheAddCommandStartsAddsAndOpensTheCart)
{
    // With no cart stored, one command runs the whole chain: a new cart, the item, then the opened
    // cart. The flag m_bNewCart records that this run created the cart.
    OnAddToCart(*m_doc);
    EXPECT_EQ(methods(), (QStringList{"startCart", "addItem"}));
    EXPECT_TRUE(m_doc->m_bNewCart);
    EXPECT_EQ(m_cartsOpened, 1);
    m_shop.clearHits();
    // Without numbers the project counts as not yet in the cart, so the second run adds it again
    // without the question about replacing it.
    m_doc->m_nCartNumber1 = m_doc->m_nCartNumber2 = 0;
    OnAddToCart(*m_doc);
    EXPECT_FALSE(m_doc->m_bNewCart);
    EXPECT_EQ(methods(), QStringList{"addItem"});
    EXPECT_EQ(m_cartsOpened, 2);
}

// Shop replies that are not what the cart expects.
class ShopRefusalTest : public ShopTest {
protected:
    // Makes the shop answer startCart and addItem with "0", a reply that arrives but reports no
    // success. That is a different case from a shop that cannot be reached.
    QByteArray answers() const override
    {
        return R"({"/Drelmo/shopping_cart.php": {"startCart": "0", "addItem": "0", "deleteItem": "1"}})";
    }
};

TEST_F(ShopRefusalTest, AOneCharacterStartOrAnErrorReplyFails)
{
    EXPECT_FALSE(StartCart(*m_doc));
    EXPECT_FALSE(GetCartID().isEmpty()); // kept: the shop answered
    EXPECT_FALSE(AddCartItem(*m_doc));
    // The failed StartCart above showed nothing; the one message comes from AddCartItem and
    // consists of the shop's reply.
    ASSERT_EQ(qb::shownMessages().size(), 1);
    EXPECT_EQ(qb::shownMessages()[0].text, "0");
    EXPECT_EQ(m_doc->m_nCartNumber1, 0);
    EXPECT_FALSE(QFileInfo::exists(OrderPacking::OrderFolder(*m_doc)));
    // Without a cart the command tries once more with a fresh id, then stops.
    ASSERT_TRUE(DeleteCart());
    m_shop.clearHits();
    OnAddToCart(*m_doc);
    const auto starts = m_shop.shopHits();
    ASSERT_EQ(methods(), (QStringList{"startCart", "startCart"}));
    // The second attempt must not repeat the id the shop has just turned down, so the first one is
    // dropped and a new one drawn.
    EXPECT_NE(starts[0].value("s_id"), starts[1].value("s_id"));
    EXPECT_EQ(m_cartsOpened, 0);
}

// Greeting cards and their envelopes, with the envelope reply from the table.
class EnvelopeTest : public ShopTest {
protected:
    void SetUp() override
    {
        ShopTest::SetUp();
        m_doc->m_nProductType = ProductCards;
        FormatRecord &f = m_doc->m_formats[m_doc->m_nFormat];
        f.m_strCode = QStringLiteral("K10");
        f.m_strName = QStringLiteral("10,5 x 14,8 cm");
        // Starts from the callbacks the base fixture installed and changes one of them, so the
        // preview, name and cart counters keep working.
        CartUi ui = CurrentCartUi();
        ui.chooseFrame = [](CDrelmoDoc &, CartFrameChoice &c) {
            c = {QStringLiteral("Umschlag weiß (U1)"), 9, 31};
            return true;
        };
        SetCartUi(ui);
    }
};

TEST_F(EnvelopeTest, OnlyAnItemNumberNamesTheMarkerFile)
{
    ASSERT_TRUE(StartCart(*m_doc));
    struct Case {
        const char *reply;
        bool marker;
    } cases[] = {{"654321-00007", true}, {"../../evil", false}, {"Fehler bei der Bestellung", false}};
    for (const Case &c : cases) {
        m_shop.clearHits();
        qb::clearShownMessages();
        // The list of marker files is read from this folder, so files from the row before have to
        // go.
        QDir(OrderPacking::OrderFolder(*m_doc)).removeRecursively();
        m_doc->m_nCartNumber1 = m_doc->m_nCartNumber2 = 0;
        // Answers the question about envelopes that follows the cards; without a Yes there would
        // be no second request to look at.
        qb::queueMessageAnswer(qb::MsgResult::Yes);
        FakeShop envelopeShop;
        // The reply becomes part of the folder's name, so its slashes are replaced; "../../evil"
        // would otherwise lead out of the test's own folder.
        ASSERT_TRUE(envelopeShop.start(qpath("env") + QString::fromLatin1(c.reply).replace(QLatin1Char('/'), QLatin1Char('_')),
                                       QByteArray(R"({"/Drelmo/shopping_cart.php": {"addItem": ")") + c.reply +
                                           R"(", "*": "1"}})"));
        // Starting the envelope shop, or the callback of the row before, may have left the
        // configuration pointing at an envelope shop, but the cards have to go to the first one.
        m_shop.writeConfig(m_shop.shopPort, m_shop.logPort, QString());
        // Cards go to the first shop; switch to the envelope shop once the cards are in.
        CartUi ui = CurrentCartUi();
        auto choose = ui.chooseFrame;
        // Choosing the envelope happens between the two requests, which makes it the place to
        // switch shops. The callback refers to local variables of this pass, so it must be
        // replaced before they go out of scope.
        ui.chooseFrame = [&](CDrelmoDoc &d, CartFrameChoice &f) {
            envelopeShop.writeConfig(envelopeShop.shopPort, envelopeShop.logPort, QString());
            return choose(d, f);
        };
        SetCartUi(ui);
        // Succeeds for all three replies: the cards are already in the cart, and a refused
        // envelope does not undo them.
        EXPECT_TRUE(AddCartItem(*m_doc)) << c.reply;
        ui.chooseFrame = choose;
        SetCartUi(ui);
        const auto env = envelopeShop.shopHits();
        ASSERT_EQ(env.size(), 1u);
        EXPECT_EQ(env[0].value("pt_id"), "30");
        // Cut from the parentheses in "Umschlag weiß (U1)"; the amount of 9 below comes from the
        // same choice.
        EXPECT_EQ(env[0].value("p_shortname"), "U1");
        EXPECT_EQ(env[0].value("amount"), "9");
        EXPECT_EQ(env[0].value("change_amount"), "1");
        const QStringList files = QDir(OrderPacking::OrderFolder(*m_doc)).entryList(QStringList{"*.dqb_"}, QDir::Files);
        // The reply becomes a file name, so a marker is written only when it has the form of an
        // item number. Other replies are shown to the user as a message instead, as checked below.
        EXPECT_EQ(files, c.marker ? QStringList{QString::fromLatin1(c.reply) + ".dqb_"} : QStringList{}) << c.reply;
        if (!c.marker) {
            EXPECT_TRUE(messages().contains(QString::fromLatin1(c.reply))) << c.reply;
        }
    }
    // Envelope formats of their own never get the question.
    m_doc->m_formats[m_doc->m_nFormat].m_strCode = QStringLiteral("K16");
    m_doc->m_nCartNumber1 = m_doc->m_nCartNumber2 = 0;
    m_shop.writeConfig(m_shop.shopPort, m_shop.logPort, QString());
    qb::clearShownMessages();
    EXPECT_TRUE(AddCartItem(*m_doc));
    // No answer was queued for this call, and no message at all was shown, so the envelope
    // question was not asked.
    EXPECT_TRUE(qb::shownMessages().isEmpty());
}

} // namespace

// The lower layers' announcements (the digest check of the FTP send) reach the
// shop's event log once the designer has installed it, for the active document.
TEST_F(ShopTest, InstalledEventLogTakesAnnouncementsOfTheActiveDocument)
{
    Shop::InstallEventLog();
    setActiveDocument(nullptr);
    qb::logEvent(QStringLiteral("Information S"), QStringLiteral("/md5.php?File=1.dqb.tmp"));
    EXPECT_TRUE(m_shop.hits().empty()); // no document, no log

    setActiveDocument(m_doc.get());
    qb::logEvent(QStringLiteral("Information S"), QStringLiteral("/md5.php?File=1.dqb.tmp&m_L_MD5=ab"));
    // The active document and the logger set here are shared by the whole process. Both are taken
    // back before the checks, so a failing assertion cannot leave them to the next test.
    setActiveDocument(nullptr);
    qb::setEventLogger(nullptr);
    const auto hits = m_shop.hits();
    // An announcement is one log entry and nothing more; it is not framed by a before and an after
    // as the shop requests are.
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].server, "log");
    EXPECT_EQ(hits[0].value("tb_art"), "Information S");
    // The ampersand inside the entry arrives intact, which shows that it was escaped and did not
    // start a parameter of its own.
    EXPECT_EQ(hits[0].value("tb_eintrag"), "/md5.php?File=1.dqb.tmp&m_L_MD5=ab");
}
