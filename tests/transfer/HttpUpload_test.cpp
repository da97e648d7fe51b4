// Sending orders by HTTP against the shop's upload script played by a Python
// server on 127.0.0.1 (tests/transfer/order_receiver.py): what the server
// stores after parsing the multipart requests with Python's email parser must
// be byte for byte what left; a rejected or failed file leaves the order
// unsent and says so; a sent order moves to the finished orders; a server
// that dies in the middle leaves the order waiting for the next start.
#include "platform/FinishedOrders.h"
#include "transfer/DialogHttp.h"
#include "transfer/HttpOrderSend.h"
#include "transfer/HttpUpload.h"

#include "OrderReceiver.h"
#include "app/QtTestApp.h"
#include "netlib/web/VqUpload.h"

#include <QThread>
#include "pages/DocFixture.h"
#include "platform/LanguageTexts.h"
#include "platform/Progress.h"

#include <QDir>
#include <QFileInfo>
#include <QListWidget>

using namespace qbtest;

namespace {

// Bytes that a careless multipart writer or reader would mangle.
std::string awkwardBytes(size_t size, int seed)
{
    std::string data = "--\r\n--boundary\r\n\r\nContent-Disposition: x\r\n";
    for (size_t i = data.size(); i < size; ++i)
        data += char((i * 131 + size_t(seed) * 7) & 0xFF);
    data.resize(size);
    return data;
}

class HttpSendTest : public DocTest {
protected:
    void SetUp() override
    {
        DocTest::SetUp();
        ASSERT_TRUE(m_srv.running()) << "the Python order receiver did not start";
        qb::setProgressCancelAfter(-1);
        m_doc = makeDoc({QStringLiteral("/buch")});
        setActiveDocument(m_doc.get());
        m_orders = qpath("Bestellungen");
        QDir().mkpath(m_orders);
        m_upload.m_config.host = QStringLiteral("127.0.0.1");
        m_upload.m_config.port = m_srv.port();
        m_upload.m_strErrorLogPath = qpath("uploadError.xml");
        m_upload.m_nPollMs = 5;
    }
    void TearDown() override
    {
        qb::setProgressCancelAfter(-1);
        setActiveDocument(nullptr);
        DocTest::TearDown();
    }
    // An item folder holding the files (name → size) and its description file.
    QString folderItem(const std::string &name, const std::vector<std::pair<std::string, size_t>> &files)
    {
        int seed = 0;
        for (const auto &[file, size] : files)
            writeFile(path("Bestellungen/" + name + "/" + file), awkwardBytes(size, ++seed));
        writeFile(path("Bestellungen/" + name + "/" + name + ".qbu"), "Auftrag " + name + "\r\n");
        return m_orders + QLatin1Char('/') + QString::fromStdString(name);
    }
    QString fileItem(const std::string &name, size_t size)
    {
        writeFile(path("Bestellungen/" + name), awkwardBytes(size, 9));
        return m_orders + QLatin1Char('/') + QString::fromStdString(name);
    }
    bool upload(const QString &item, QString *report = nullptr)
    {
        VqUpload up;
        m_upload.Configure(up);
        QString r;
        return m_upload.UploadFolder(up, item, report ? report : &r);
    }
    HttpOrderSend sender()
    {
        HttpOrderSend s(*m_doc, m_upload);
        s.m_nWaitMs = 0;
        return s;
    }
    QString text(TextKey key) const { return m_doc->m_pTexts->Text(key).replace(QLatin1String("/n"), QLatin1String("\n")); }
    QString finished() const { return m_orders + QStringLiteral("/abgeschlossenen Bestellungen"); }

    OrderReceiver m_srv;
    std::unique_ptr<CDrelmoDoc> m_doc;
    CHTTPUpload m_upload;
    QString m_orders;
};

} // namespace

TEST_F(HttpSendTest, FolderItemArrivesByteIdenticalAndIsClosed)
{
    const QString item = folderItem("4711", {{"a.jpg", 70000}, {"b.jpg", 3000}});
    ASSERT_TRUE(upload(item));
    for (const char *name : {"a.jpg", "b.jpg"})
        EXPECT_EQ(m_srv.received("4711", name), readFile(path("Bestellungen/4711/complUpload/") + name)) << name;
    EXPECT_EQ(m_srv.received("4711", "4711.qbu"), "Auftrag 4711\r\n");
    // Confirmed data files wait in complUpload; the description keeps the item listed.
    EXPECT_TRUE(QFileInfo::exists(item + "/4711.qbu"));
    EXPECT_FALSE(QFileInfo::exists(item + "/a.jpg"));
    const auto log = m_srv.log();
    ASSERT_EQ(log.size(), 4u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_NE(log[i].find("\"fields\": {\"buchnummer\": \"4711\"}"), std::string::npos) << log[i];
        EXPECT_NE(log[i].find("\"path\": \"/receive_data.php\""), std::string::npos) << log[i];
    }
    EXPECT_NE(log[3].find("{\"buchnummer\": \"4711\", \"action\": \"complete\"}"), std::string::npos) << log[3];
    EXPECT_EQ(log[3].find("\"file\""), std::string::npos);
}

TEST_F(HttpSendTest, SingleFileGoesWithItsUploadList)
{
    const QString item = fileItem("1234.dqb", 5000);
    ASSERT_TRUE(upload(item));
    EXPECT_EQ(m_srv.received("1234", "1234.dqb"), readFile(path("Bestellungen/1234.dqb")));
    EXPECT_EQ(m_srv.received("1234", "upload_liste.txt"), "1234.dqb\r\n");
    const auto log = m_srv.log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_NE(log[0].find("\"file\": \"1234.dqb\""), std::string::npos);
    EXPECT_NE(log[1].find("\"file\": \"upload_liste.txt\""), std::string::npos);
    EXPECT_TRUE(QFileInfo::exists(item)); // nothing moved by the upload itself
}

TEST_F(HttpSendTest, ItemsWithoutFilesSendNothing)
{
    QDir().mkpath(m_orders + "/leer");
    QDir().mkpath(m_orders + "/mit.punkt");
    EXPECT_FALSE(upload(m_orders + "/leer"));
    EXPECT_FALSE(upload(m_orders + "/mit.punkt"));
    EXPECT_TRUE(m_srv.log().empty());
}

// One failing file fails the whole item, whatever answers the other files get.
TEST_F(HttpSendTest, OneFailedFileLeavesTheOrderUnsentAndSaysSo)
{
    struct Case {
        const char *control;
        const char *shown; // part of a message shown
    } cases[] = {
        {R"({"reject": ["b.jpg"]})", "Fehler beim Hochladen!\nDatei beschaedigt"},
        {R"({"status": {"b.jpg": 404}})", "Failed to upload, HTTP response code = 404"},
        {R"({"reject": ["a.jpg"]})", "Fehler beim Hochladen!"},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.control);
        qb::clearShownMessages();
        m_srv.control(c.control);
        const QString item = folderItem("B" + std::to_string(++n), {{"a.jpg", 1000}, {"b.jpg", 1000}});
        EXPECT_FALSE(upload(item));
        EXPECT_TRUE(messages().join('|').contains(QString::fromUtf8(c.shown))) << messages().join('|').toStdString();
        // No closing request: the shop never takes a partial order for complete.
        for (const std::string &l : m_srv.log())
            EXPECT_EQ(l.find("complete\""), std::string::npos) << l;
    }
    EXPECT_TRUE(QFileInfo::exists(qpath("uploadError.xml")));
}

TEST_F(HttpSendTest, RefusedConnectionIsReported)
{
    const QString item = folderItem("7", {{"a.jpg", 100}});
    m_srv.stop();
    EXPECT_FALSE(upload(item));
    // The language text's "/n" is a line break on the screen, not two characters.
    ASSERT_EQ(messages(), QStringList{text(TextKey::HTTPClientText9)});
    EXPECT_TRUE(messages()[0].contains(QLatin1Char('\n')));
    EXPECT_FALSE(messages()[0].contains(QLatin1String("/n")));
}

TEST_F(HttpSendTest, CancelStopsBeforeTheNextFile)
{
    m_srv.control(R"({})");
    const QString item = folderItem("C", {{"a.jpg", 100}, {"b.jpg", 4000000}, {"c.jpg", 100}});
    // The silent progress window reports Cancel after its second position.
    qb::setProgressCancelAfter(2);
    m_upload.m_nPollMs = 1;
    EXPECT_FALSE(upload(item));
    EXPECT_EQ(m_upload.m_bCancelled, 1);
    for (const std::string &l : m_srv.log()) {
        EXPECT_EQ(l.find("c.jpg"), std::string::npos) << l;
        EXPECT_EQ(l.find("complete\""), std::string::npos) << l;
    }
}

TEST_F(HttpSendTest, ClosingReplyNamesFilesToSendAgain)
{
    const QString item = folderItem("D", {{"a.jpg", 100}, {"b.jpg", 100}});
    QDir().mkpath(item + "/complUpload");
    m_srv.control(R"({"complete": "<error>a.jpg</error><error>zz</error><error>weg.jpg</error><br>"})");
    QString report;
    EXPECT_FALSE(upload(item, &report));
    // a.jpg is offered again, the 2-character item ignored, weg.jpg exists nowhere.
    EXPECT_TRUE(QFileInfo::exists(item + "/a.jpg"));
    EXPECT_FALSE(QFileInfo::exists(item + "/complUpload/a.jpg"));
    EXPECT_EQ(report, QStringLiteral("weg.jpg; "));
}

TEST(HttpParseReply, NamesFromTheServerStayInsideTheOrder)
{
    TempDir tmp;
    const QString work = QString::fromStdString(tmp / "B"), sent = work + "/complUpload";
    writeFile(tmp / "B/complUpload/a.jpg", "a");
    writeFile(tmp / "B/complUpload/b.jpg", "b");
    writeFile(tmp / "B/complUpload/c.jpg", "c");
    writeFile(tmp / "secret.txt", "s");
    writeFile(tmp / "B/here.jpg", "h");
    struct Case {
        const char *reply;
        const char *report;
    } cases[] = {
        {"<error>a.jpg</error>", ""},
        {"<error>../secret.txt</error>", "../secret.txt; "},
        {"<error>complUpload/b.jpg</error>", "complUpload/b.jpg; "},
        {"<error>..\\x.jpg</error>", "..\\x.jpg; "},
        {"<error>here.jpg</error><error>ab</error>", ""},
        {"<error><br></error><error>c.jpg</error>", ""},
        {"<error>0</error>", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CHTTPUpload::ParseReply(QString::fromLatin1(c.reply), work, sent), QString::fromLatin1(c.report))
            << c.reply;
    EXPECT_TRUE(QFileInfo::exists(work + "/a.jpg"));
    EXPECT_TRUE(QFileInfo::exists(sent + "/b.jpg"));
    // Named after an empty first element, c.jpg is back among the files to send.
    EXPECT_TRUE(QFileInfo::exists(work + "/c.jpg"));
    EXPECT_FALSE(QFileInfo::exists(sent + "/c.jpg"));
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(tmp / "secret.txt")));
    // A single order file has no sent-files folder: nothing is looked for outside.
    EXPECT_EQ(CHTTPUpload::ParseReply(QStringLiteral("<error>b.jpg</error>"), work, QString()), QStringLiteral("b.jpg; "));
}

// The server names only the files it lacks. A rejection that names none says
// nothing about what arrived: every sent file goes back to be sent again.
TEST(HttpParseReply, RejectionNamingNoFileTakesEveryFileBack)
{
    const char *replies[] = {"<error>1</error>", "<error><br></error>", "<error></error><error>ab</error>", "",
                             "<html><body>Internal Server Error</body></html>", "<error>0</err"};
    for (const char *reply : replies) {
        SCOPED_TRACE(reply);
        TempDir tmp;
        const QString work = QString::fromStdString(tmp / "B"), sent = work + "/complUpload";
        writeFile(tmp / "B/complUpload/a.jpg", "a");
        writeFile(tmp / "B/complUpload/b.jpg", "b");
        writeFile(tmp / "B/B.qbu", "q");
        EXPECT_EQ(CHTTPUpload::ParseReply(QString::fromLatin1(reply), work, sent), QString());
        EXPECT_TRUE(QDir(sent).entryList(QDir::Files).isEmpty());
        EXPECT_EQ(readFile(tmp / "B/a.jpg"), "a");
        EXPECT_EQ(readFile(tmp / "B/b.jpg"), "b");
    }
    // A rejection that names a file leaves the others where they are.
    TempDir tmp;
    const QString work = QString::fromStdString(tmp / "B"), sent = work + "/complUpload";
    writeFile(tmp / "B/complUpload/a.jpg", "a");
    writeFile(tmp / "B/complUpload/b.jpg", "b");
    EXPECT_EQ(CHTTPUpload::ParseReply(QStringLiteral("<error>1</error><error>a.jpg</error>"), work, sent), QString());
    EXPECT_TRUE(QFileInfo::exists(work + "/a.jpg"));
    EXPECT_TRUE(QFileInfo::exists(sent + "/b.jpg"));
}

TEST(HttpUploadConfig, HostComesFromTheShopConfiguration)
{
    TempDir tmp;
    writeFile(tmp / "shop.ini", "[Http]\nHost=upload.example\nPort=8080\nPath=/in.php\n");
    const HttpUploadConfig c = HttpUploadConfig::LoadFrom(QString::fromStdString(tmp / "shop.ini"));
    EXPECT_EQ(c.host, QStringLiteral("upload.example"));
    EXPECT_EQ(c.port, 8080);
    EXPECT_EQ(c.path, QStringLiteral("/in.php"));
    writeFile(tmp / "shop.ini", "[Http]\nPort=99999\n");
    const HttpUploadConfig d = HttpUploadConfig::LoadFrom(QString::fromStdString(tmp / "shop.ini"));
    EXPECT_FALSE(d.IsComplete());
    EXPECT_EQ(d.port, 80);
    EXPECT_EQ(d.path, QStringLiteral("/receive_data.php"));
}

TEST_F(HttpSendTest, SentOrdersMoveToFinishedAndAreThanked)
{
    const QString a = fileItem("1001.dqb", 3000);
    const QString b = folderItem("1002", {{"x.jpg", 2000}});
    m_doc->m_strTransferFiles[0] = a;
    HttpOrderSend s = sender();
    const HttpOrderSend::Outcome out = s.Send({a, QString(), b}, {"Buch", "", "Kalender"});
    EXPECT_TRUE(out.allSent);
    EXPECT_EQ(out.sent, (std::vector<bool>{true, false, true}));
    EXPECT_TRUE(QFileInfo(finished() + "/1001.dqb_").isFile());
    EXPECT_TRUE(QFileInfo(finished() + "/1002/1002.qbu").isFile());
    EXPECT_FALSE(QFileInfo::exists(a));
    EXPECT_FALSE(QFileInfo::exists(b));
    EXPECT_TRUE(m_doc->m_strTransferFiles[0].isEmpty());
    EXPECT_EQ(messages(), QStringList{text(TextKey::MessagesStrings38)});
}

TEST_F(HttpSendTest, LaterSuccessNeverHidesAnEarlierFailure)
{
    const QString a = folderItem("2001", {{"bad.jpg", 100}});
    const QString b = fileItem("2002.dqb", 100);
    m_srv.control(R"({"reject": ["bad.jpg"]})");
    HttpOrderSend s = sender();
    s.m_nAttempts = 3;
    int attempts = 0;
    s.m_beforeAttempt = [&](int item, int) { attempts += item == 0; };
    const HttpOrderSend::Outcome out = s.Send({a, b}, {"Fotobuch A", "Fotobuch B"});
    EXPECT_EQ(attempts, 3);
    EXPECT_FALSE(out.allSent);
    EXPECT_EQ(out.sent, (std::vector<bool>{false, true}));
    EXPECT_TRUE(QFileInfo(a + "/2001.qbu").isFile()); // still waiting
    EXPECT_EQ(out.shownText, QStringLiteral("Fotobuch A\n\n") + text(TextKey::FTPClientText18));
    EXPECT_EQ(messages().last(), out.shownText);
}

TEST_F(HttpSendTest, MovesNeverOverwriteAndMarkInPlaceWhenBlocked)
{
    QDir().mkpath(finished() + "/F");
    writeFile(path("Bestellungen/abgeschlossenen Bestellungen/F/old"), "x");
    writeFile(path("Bestellungen/abgeschlossenen Bestellungen/F_1/keep"), "y");
    writeFile(path("Bestellungen/F/new"), "n");
    EXPECT_EQ(qb::moveToFinishedOrders(m_orders + "/F", finished()), finished() + "/F_2");
    EXPECT_EQ(readFile(path("Bestellungen/abgeschlossenen Bestellungen/F/old")), "x");
    // With no name free the order is marked where it lies and no longer offered.
    writeFile(path("Bestellungen/G/g"), "g");
    for (const char *n : {"G", "G_1", "G_2"})
        QDir().mkpath(finished() + "/" + n);
    EXPECT_EQ(qb::moveToFinishedOrders(m_orders + "/G", finished()), m_orders + "/G_");
    CDialog_HTTP dlg(*m_doc);
    dlg.FillOrderList(m_orders);
    EXPECT_EQ(dlg.OrderList()->count(), 0);
}

TEST_F(HttpSendTest, OrderWizardRouteReportsDoneOrFailure)
{
    const QString order = fileItem("3001.dqb", 4000);
    HttpSendResult r = SendOrderByHttp(*m_doc, order, &m_upload);
    EXPECT_TRUE(r.done);
    EXPECT_TRUE(QFileInfo(finished() + "/3001.dqb_").isFile());
    const QString other = folderItem("3002", {{"p.jpg", 100}});
    m_srv.control(R"({"complete": "<error>p.jpg</error>"})");
    CHTTPUpload fast;
    fast.m_config = m_upload.m_config;
    fast.m_nPollMs = 5;
    HttpOrderSend s(*m_doc, fast);
    s.m_nWaitMs = 0;
    s.m_nAttempts = 2;
    const HttpOrderSend::Outcome out = s.Send({other}, {other});
    EXPECT_FALSE(out.allSent);
    EXPECT_TRUE(QFileInfo(other + "/p.jpg").isFile()); // offered again, not lost
}

// The server dies in the middle of a file: the order stays where it was and the
// leftover dialog offers it at the next start.
TEST_F(HttpSendTest, ServerKilledMidUploadLeavesTheOrderWaiting)
{
    const QString item = folderItem("5005", {{"a.jpg", 2000}, {"b.jpg", 3000000}});
    m_srv.control(R"({"die_on": "b.jpg"})");
    HttpOrderSend s = sender();
    s.m_nAttempts = 2;
    const HttpOrderSend::Outcome out = s.Send({item}, {"Buch"});
    EXPECT_TRUE(m_srv.died());
    EXPECT_FALSE(out.allSent);
    EXPECT_TRUE(QFileInfo(item + "/b.jpg").isFile());
    EXPECT_FALSE(QFileInfo::exists(finished() + "/5005"));
    CDialog_HTTP next(*m_doc);
    next.FillOrderList(m_orders);
    ASSERT_EQ(next.OrderList()->count(), 1);
    EXPECT_EQ(next.OrderList()->item(0)->text(), QStringLiteral("5005"));
}

// The close question's sender follows the shop configuration: no FTP account
// but an upload host sends by HTTP.
TEST_F(HttpSendTest, CloseQuestionSendsByHttpWhenTheShopSaysSo)
{
    const QString order = fileItem("6006.dqb", 1234);
    TempDir data;
    writeFile(data / "shop.ini", "[Ftp]\nHost1=\n[Http]\nHost=127.0.0.1\nPort=" + std::to_string(m_srv.port()) + "\n");
    qb::setDataFolder(QString::fromStdString(data.path().string()));
    ShopOrderSender sender;
    const bool sent = sender.sendOrderFiles({order});
    qb::setDataFolder(shippedData());
    EXPECT_TRUE(sent);
    EXPECT_EQ(m_srv.received("6006", "6006.dqb"), readFile(path("Bestellungen/abgeschlossenen Bestellungen/6006.dqb_")));
}

TEST_F(HttpSendTest, LeftoverDialogListsCountsAndSendsOrders)
{
    fileItem("A.dqb", 1000);
    fileItem("A.dqb_", 10);   // sent before: not offered
    fileItem("Z.DQB", 10);    // the extension test is exact
    writeFile(path("Bestellungen/B/B.qbu"), std::string(300, 'q'));
    writeFile(path("Bestellungen/B/B.xml"), std::string(200, 'x'));
    writeFile(path("Bestellungen/B/p.jpg"), std::string(4000, 'p'));
    writeFile(path("Bestellungen/B/sub/deep.qbu"), "d");
    m_doc->m_strWorkFolder = qpath("");
    CDialog_HTTP dlg(*m_doc);
    dlg.m_HTTPUpload.m_config = m_upload.m_config;
    dlg.m_HTTPUpload.m_nPollMs = 5;
    dlg.m_nWaitMs = 0;
    dlg.OnInitDialog();
    QStringList rows;
    for (int i = 0; i < dlg.OrderList()->count(); ++i)
        rows << dlg.OrderList()->item(i)->text();
    // B holds a description and a photo-prints list: one order, one row.
    EXPECT_EQ(rows, (QStringList{"A.dqb", "B"}));
    EXPECT_EQ(dlg.windowTitle(), text(TextKey::HTTPClientCaption));

    // The folder counts the files directly inside it, and a removal takes the same back.
    dlg.OrderList()->item(1)->setSelected(true);
    dlg.AddSelected();
    EXPECT_EQ(dlg.m_nTotalSize, 4500u);
    dlg.SelectionList()->item(0)->setSelected(true);
    dlg.RemoveSelected();
    EXPECT_EQ(dlg.m_nTotalSize, 0u);

    dlg.OrderList()->item(0)->setSelected(true);
    dlg.OrderList()->item(1)->setSelected(true);
    dlg.AddSelected();
    EXPECT_EQ(dlg.m_nTotalSize, 5500u);
    dlg.OnSendButton();
    EXPECT_EQ(dlg.SelectionList()->count(), 0);
    EXPECT_TRUE(QFileInfo(finished() + "/A.dqb_").isFile());
    EXPECT_TRUE(QFileInfo(finished() + "/B/B.qbu").isFile());
    EXPECT_TRUE(QFileInfo(finished() + "/B/B.xml").isFile());
    EXPECT_TRUE(QFileInfo(finished() + "/B/complUpload/p.jpg").isFile());
    EXPECT_EQ(m_srv.received("B", "p.jpg"), std::string(4000, 'p'));
    EXPECT_EQ(messages().last(), text(TextKey::MessagesStrings38));
}

// The shop's script answers "<error>1</error>" when it holds none of the
// order's files. Nothing then counts as received: the next attempt sends every
// file again instead of completing the order with its description alone.
TEST_F(HttpSendTest, ClosingReplyWithoutNamesSendsEveryFileAgain)
{
    const QString item = folderItem("E", {{"a.jpg", 2000}, {"b.jpg", 3000}});
    m_srv.control(R"({"complete": "<error>1</error>"})");
    QString report;
    EXPECT_FALSE(upload(item, &report));
    EXPECT_EQ(report, QString());
    EXPECT_TRUE(QFileInfo::exists(item + "/a.jpg"));
    EXPECT_TRUE(QFileInfo::exists(item + "/b.jpg"));
    EXPECT_TRUE(QDir(item + "/complUpload").entryList(QDir::Files).isEmpty());
    m_srv.control(R"({"expect": ["a.jpg", "b.jpg", "E.qbu"]})");
    ASSERT_TRUE(upload(item));
    int sentA = 0;
    for (const std::string &l : m_srv.log())
        sentA += l.find("\"file\": \"a.jpg\"") != std::string::npos;
    EXPECT_EQ(sentA, 2);
    EXPECT_EQ(m_srv.received("E", "a.jpg"), readFile(path("Bestellungen/E/complUpload/a.jpg")));
}

TEST_F(HttpSendTest, LeftoverDialogNamesFailedOrdersWithTheServersReport)
{
    writeFile(path("Bestellungen/C/C.qbu"), "c");
    writeFile(path("Bestellungen/C/foto1.jpg"), "1");
    m_srv.control(R"({"complete": "<error>fehlt.jpg</error>"})");
    m_doc->m_strWorkFolder = qpath("");
    CDialog_HTTP dlg(*m_doc);
    dlg.m_HTTPUpload.m_config = m_upload.m_config;
    dlg.m_HTTPUpload.m_nPollMs = 5;
    dlg.m_nWaitMs = 0;
    dlg.m_nAttempts = 2;
    dlg.OnInitDialog();
    dlg.OrderList()->item(0)->setSelected(true);
    dlg.AddSelected();
    dlg.OnSendButton();
    EXPECT_EQ(dlg.m_strShownResult, QStringLiteral("C\n(fehlt.jpg; )\n\n") + text(TextKey::FTPClientText18));
    EXPECT_EQ(dlg.m_strErrorTexts, QStringList{"fehlt.jpg; "});
    EXPECT_EQ(dlg.SelectionList()->count(), 1);
    EXPECT_TRUE(QFileInfo(qpath("Bestellungen/C/C.qbu")).isFile());
}

// An item folder described by its ".xml" file alone stays listed after a failed
// closing request: the description never moves away with the sent files.
TEST_F(HttpSendTest, FailedOrderDescribedByXmlStaysListed)
{
    writeFile(path("Bestellungen/X/X.xml"), "<auftrag/>");
    writeFile(path("Bestellungen/X/f.jpg"), "f");
    m_srv.control(R"({"complete": "<error>1</error>"})");
    EXPECT_FALSE(upload(m_orders + "/X"));
    EXPECT_TRUE(QFileInfo(m_orders + "/X/f.jpg").isFile());
    CDialog_HTTP dlg(*m_doc);
    dlg.FillOrderList(m_orders);
    ASSERT_EQ(dlg.OrderList()->count(), 1);
    EXPECT_EQ(dlg.OrderList()->item(0)->text(), QStringLiteral("X"));
}

// The trial upload: the test picture reaches the shop's test script as "bild"
// with order number 22222, in the background; without an upload host nothing starts.
TEST_F(HttpSendTest, UploadTestSendsThePictureToTheTestScript)
{
    writeFile(path("test.jpg"), awkwardBytes(5000, 3));
    ASSERT_EQ(m_upload.UploadTest(qpath("test.jpg")), 0);
    ASSERT_NE(m_upload.TestUpload(), nullptr);
    for (int i = 0; i < 1000 && m_upload.TestUpload()->GetUploadInProgress(); ++i)
        QThread::msleep(10);
    EXPECT_TRUE(m_upload.TestUpload()->GetUploadSuccess());
    EXPECT_EQ(m_srv.received("22222", "test.jpg"), awkwardBytes(5000, 3));
    const std::vector<std::string> log = m_srv.log();
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.back().find("/velu_1.02/upload_test_kal/zerbal/receive_data.php"), std::string::npos) << log.back();

    CHTTPUpload unconfigured;
    EXPECT_EQ(unconfigured.UploadTest(qpath("test.jpg")), -1);
    EXPECT_EQ(unconfigured.TestUpload(), nullptr);
}

// The folder's upload list: every file but the list, no sub-folders, CR LF.
TEST_F(HttpSendTest, WriteFolderListNamesEveryFileOfTheFolder)
{
    const QString item = folderItem("4712", {{"b.jpg", 10}, {"a b.jpg", 20}});
    writeFile(path("Bestellungen/4712/sub/c.jpg"), "c");
    writeFile(path("Bestellungen/4712/upload_liste.txt"), "old\n");
    EXPECT_EQ(CHTTPUpload::WriteFolderList(item), 0);
    EXPECT_EQ(readFile(path("Bestellungen/4712/upload_liste.txt")), "4712.qbu\r\na b.jpg\r\nb.jpg\r\n");
    EXPECT_EQ(CHTTPUpload::WriteFolderList(qpath("nowhere")), 0); // no list, still 0
    EXPECT_FALSE(std::filesystem::exists(path("nowhere/upload_liste.txt")));
}

// Without an upload host nothing goes out, and the user is told that the
// upload server cannot be reached, in lines, not sent to a settings file.
TEST_F(HttpSendTest, NoUploadHostSendsNothingAndSaysSo)
{
    const QString a = fileItem("3001.dqb", 100);
    m_upload.m_config.host.clear();
    HttpOrderSend s = sender();
    const HttpOrderSend::Outcome out = s.Send({a}, {"Buch"});
    EXPECT_FALSE(out.allSent);
    EXPECT_TRUE(QFileInfo::exists(a));
    // First why, then (as for any order left unsent) which orders wait.
    ASSERT_FALSE(messages().isEmpty());
    EXPECT_EQ(messages()[0], text(TextKey::HTTPClientText9));
    for (const QString &m : messages())
        EXPECT_FALSE(m.contains(QLatin1String(".ini")) || m.contains(QLatin1String("/n"))) << m.toStdString();
}
