// Sending order files by FTP with the digest check through the shop's web
// script, against pyftpdlib and a small Python web server on 127.0.0.1: what
// arrives must match md5sum of what left, a corrupted upload is caught and sent
// again, a server that keeps corrupting is reported, and the user is told
// which orders went out.
#include "transfer/FtpOrderSend.h"
#include "transfer/Md5Check.h"

#include "TransferServers.h"
#include "platform/FinishedOrders.h"
#include "pages/DocFixture.h"
#include "platform/EventLog.h"
#include "platform/LanguageTexts.h"
#include "platform/Progress.h"

#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <thread>

using namespace qbtest;

namespace {

int countLines(const std::string &text, const std::string &needle)
{
    int n = 0;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        n += line.find(needle) != std::string::npos;
    return n;
}

class FtpSendTest : public DocTest {
protected:
    void SetUp() override
    {
        DocTest::SetUp();
        ASSERT_TRUE(m_srv.running()) << "pyftpdlib did not start (tools/install-deps.sh installs python3-pyftpdlib)";
        qb::setProgressCancelAfter(-1);
        m_doc = makeDoc({QStringLiteral("/buch")});
        setActiveDocument(m_doc.get());
        for (FtpServerEntry &s : m_config.servers)
            s = {QStringLiteral("127.0.0.1"), m_srv.md5Host()};
        m_config.port = m_srv.ftpPort();
        m_config.user = QString::fromLatin1(TransferServers::kUser);
        m_config.password = QString::fromLatin1(TransferServers::kPassword);
        m_orders = m_srv.qlocal("Bestellungen");
        QDir().mkpath(m_orders);
    }
    void TearDown() override
    {
        qb::setEventLogger(nullptr);
        qb::setProgressCancelAfter(-1);
        setActiveDocument(nullptr);
        DocTest::TearDown();
    }
    QString order(const char *name, size_t size)
    {
        std::string data;
        for (size_t i = 0; i < size; ++i)
            data += char((i * 29 + size) & 0xFF);
        const QString path = m_orders + QLatin1Char('/') + QLatin1String(name);
        writeFile(path.toStdString(), data);
        return path;
    }
    FtpOrderSend::Outcome send(const QStringList &items)
    {
        FtpOrderSend s(*m_doc, m_config);
        s.m_chooseServer = [] { return 0; };
        return s.Send(items, QStringLiteral("uploadDLG"));
    }
    QString text(TextKey key) const { return m_doc->m_pTexts->Text(key).replace(QLatin1String("/n"), QLatin1String("\n")); }
    // The cart's send: item names in the reports, the question after a failure
    // answered by answer (which may change the server first).
    FtpOrderSend::Outcome sendCart(const QStringList &items, const QStringList &names,
                                   const std::function<int(const QString &)> &answer,
                                   const std::function<bool(const QStringList &, quint64)> &burn = {})
    {
        FtpOrderSend s(*m_doc, m_config);
        s.m_style = FtpOrderSend::Style::Cart;
        s.m_names = names;
        s.m_chooseServer = [] { return 0; };
        s.m_askFtpOrCd = answer;
        s.m_burn = burn;
        return s.Send(items, QStringLiteral("Warenkorb"));
    }
    // The question's text for the given lists of sent and unsent names.
    QString question(const QString &sent, const QString &unsent) const
    {
        QString lists = text(TextKey::Cart4Text16);
        lists.replace(lists.indexOf(QLatin1String("%s")), 2, sent);
        lists.replace(lists.indexOf(QLatin1String("%s"), lists.indexOf(sent) + sent.size()), 2, unsent);
        return text(TextKey::Cart4Text11) + QStringLiteral("\n\n") + text(TextKey::Cart4Text15) + QStringLiteral("\n\n") + lists +
               text(TextKey::Cart4Text14);
    }

    TransferServers m_srv;
    std::unique_ptr<CDrelmoDoc> m_doc;
    TransferConfig m_config;
    QString m_orders;
};

} // namespace

TEST_F(FtpSendTest, OrderFolderArrivesAsMd5sumSaysAndMovesToFinished)
{
    const QString a = order("1001.dqb", 20000), b = order("1002.dqb", 4096);
    const std::string sumA = md5sum(a.toStdString()), sumB = md5sum(b.toStdString());
    m_doc->m_strTransferFiles[4] = a;
    m_doc->m_nUploadPartNo = 0;
    const FtpOrderSend::Outcome out = send({a, QString(), b});
    ASSERT_EQ(out.sent.size(), 3u); // one flag per selected entry
    EXPECT_TRUE(out.sent[0]);
    EXPECT_FALSE(out.sent[1]);
    EXPECT_TRUE(out.sent[2]);
    EXPECT_FALSE(out.failed);
    EXPECT_EQ(md5sum(m_srv.root("mervdata/1001.dqb")), sumA);
    EXPECT_EQ(md5sum(m_srv.root("mervdata/1002.dqb")), sumB);
    EXPECT_FALSE(std::filesystem::exists(m_srv.root("mervdata/1001.dqb.tmp")));
    EXPECT_FALSE(QFileInfo::exists(a));
    EXPECT_EQ(md5sum((m_orders + QStringLiteral("/abgeschlossenen Bestellungen/1001.dqb_")).toStdString()), sumA);
    EXPECT_TRUE(m_doc->m_strTransferFiles[4].isEmpty());
    // The check was asked with our digest, the temporary name and the dialog's place.
    const std::string req = m_srv.requests();
    EXPECT_NE(req.find("/md5.php?File=1001.dqb.tmp&m_L_MD5=" + sumA + "&ver="), std::string::npos) << req;
    EXPECT_NE(req.find("&stelle=uploadDLG&ftpServer=127.0.0.1"), std::string::npos) << req;
    EXPECT_EQ(messages(), QStringList{text(TextKey::MessagesStrings38)});
}

TEST_F(FtpSendTest, CorruptedUploadIsDetectedAndSentAgain)
{
    const QString a = order("2001.dqb", 9000);
    const std::string sum = md5sum(a.toStdString());
    m_srv.corruptNext(1);
    const FtpOrderSend::Outcome out = send({a});
    EXPECT_TRUE(out.sent[0]);
    EXPECT_EQ(countLines(m_srv.requests(), "File=2001.dqb.tmp"), 2);
    EXPECT_EQ(md5sum(m_srv.root("mervdata/2001.dqb")), sum);
    EXPECT_EQ(messages(), QStringList{text(TextKey::MessagesStrings38)});
}

TEST_F(FtpSendTest, PersistentCorruptionIsReportedNotSent)
{
    const QString a = order("3001.dqb", 5000), b = order("3002.dqb", 700);
    m_srv.corruptNext(3); // every upload of the first order
    m_config.md5Retries = 2;
    const FtpOrderSend::Outcome out = send({a, b});
    EXPECT_FALSE(out.sent[0]);
    EXPECT_TRUE(out.sent[1]); // the next order still goes
    EXPECT_EQ(countLines(m_srv.requests(), "File=3001.dqb.tmp"), 3); // the first upload and two more
    EXPECT_FALSE(std::filesystem::exists(m_srv.root("mervdata/3001.dqb")));
    EXPECT_TRUE(QFileInfo::exists(a)); // still waiting in the order folder
    ASSERT_EQ(messages().size(), 1);
    EXPECT_EQ(messages()[0], QStringLiteral("3001.dqb\r\n\r\n") + text(TextKey::FTPClientText18));
}

TEST_F(FtpSendTest, TransferErrorReportsSentAndUnsent)
{
    const QString a = order("4001.dqb", 100), f = order("4002.dqf", 100), c = order("4003.dqb", 100);
    // Photo prints go to mervdata/Fotos, which this server lacks.
    const FtpOrderSend::Outcome out = send({a, f, c});
    EXPECT_TRUE(out.failed);
    EXPECT_EQ(out.sent, (std::vector<bool>{true, false, false}));
    ASSERT_EQ(messages().size(), 1);
    const QString shown = messages()[0];
    EXPECT_TRUE(shown.startsWith(text(TextKey::Cart4Text11) + QStringLiteral("\n\n") + text(TextKey::Cart4Text15)));
    EXPECT_TRUE(shown.contains(QStringLiteral("4001.dqb\n"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("4002.dqf\n4003.dqb\n"))) << shown.toStdString();
    EXPECT_FALSE(shown.contains(text(TextKey::MessagesStrings38)));
}

TEST_F(FtpSendTest, ServerChoiceFallsBackAndMissingAccountStops)
{
    const QString a = order("5001.dqb", 300);
    m_config.servers[0].ftpHost = QStringLiteral("127.0.0.2"); // nobody listens there
    EXPECT_TRUE(send({a}).sent[0]);
    EXPECT_TRUE(std::filesystem::exists(m_srv.root("mervdata/5001.dqb")));

    qb::clearShownMessages();
    const QString b = order("5002.dqb", 300);
    m_config.user.clear();
    const FtpOrderSend::Outcome none = send({b});
    EXPECT_FALSE(none.connected);
    EXPECT_FALSE(none.sent[0]);
    ASSERT_EQ(messages().size(), 1);
    // The user learns which server could not be reached, never a settings file.
    EXPECT_EQ(messages()[0], text(TextKey::FTPClientText7) + QStringLiteral("127.0.0.2"));
    // Without any host the upload server is spoken of, its lines broken.
    qb::clearShownMessages();
    for (FtpServerEntry &s : m_config.servers)
        s.ftpHost.clear();
    EXPECT_FALSE(send({b}).connected);
    ASSERT_EQ(messages().size(), 1);
    EXPECT_EQ(messages()[0], text(TextKey::HTTPClientText9).replace(QLatin1String("/n"), QLatin1String("\n")));
    for (const QString &m : messages())
        EXPECT_FALSE(m.contains(QLatin1String(".ini")) || m.contains(QLatin1Char('[')) || m.contains(QLatin1String("/n")))
            << m.toStdString();
    for (FtpServerEntry &s : m_config.servers)
        s.ftpHost = QStringLiteral("127.0.0.2");

    qb::clearShownMessages();
    m_config.user = QString::fromLatin1(TransferServers::kUser);
    m_config.servers[0].ftpHost = m_config.servers[1].ftpHost = QStringLiteral("127.0.0.2");
    EXPECT_FALSE(send({b}).connected);
    ASSERT_EQ(messages().size(), 1);
    EXPECT_EQ(messages()[0], text(TextKey::FTPClientText7) + QStringLiteral("127.0.0.2"));
}

TEST_F(FtpSendTest, FinishedNamesNeverOverwrite)
{
    const QString finished = m_orders + QStringLiteral("/done");
    QDir().mkpath(finished);
    const QString expected[] = {finished + "/1234.dqb_", finished + "/1234_1.dqb_", finished + "/1234_2.dqb_",
                                m_orders + "/1234.dqb_"};
    for (const QString &target : expected) {
        const QString a = order("1234.dqb", 10);
        EXPECT_EQ(qb::moveToFinishedOrders(a, finished), target);
        EXPECT_FALSE(QFileInfo::exists(a));
    }
    struct Case { const char *item, *remote; } cases[] = {
        {"/o/1.dqb", "mervdata"}, {"/o/1.dqk", "mervdata"}, {"/o/1.dqf", "mervdata/Fotos"},
        {"/o/1.DQB", "mervdata/1.DQB"}, {"/o/77", "mervdata/77"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FtpOrderSend::RemoteFolderFor(QString::fromUtf8(c.item)), QString::fromUtf8(c.remote)) << c.item;
}

TEST_F(FtpSendTest, CheckScriptRepliesAreJudged)
{
    const QString a = order("6001.dqb", 1500);
    const QString sum = QString::fromStdString(md5sum(a.toStdString()));
    writeFile(m_srv.root("mervdata/6001.dqb.tmp"), readFile(a.toStdString()));
    Md5CheckRequest r;
    r.localPath = a;
    r.remoteName = QStringLiteral("6001.dqb.tmp");
    r.md5Host = m_srv.md5Host();
    r.ftpHost = QStringLiteral("127.0.0.1");
    r.place = QStringLiteral("Warenkorb");
    EXPECT_TRUE(CheckRemoteMd5(r).verdict); // the script's own digest

    struct Case { QString reply; bool verdict, noRetry, serverError; int requests; } cases[] = {
        {QStringLiteral(" 0 \n"), false, false, false, 1},
        {QStringLiteral("\n ") + sum + QStringLiteral(" \r\n"), true, false, false, 1},
        {sum.toUpper(), false, false, false, 1},
        {QStringLiteral("server error"), false, false, false, 1}, // only after the first character counts
        {QStringLiteral("500 server error"), false, true, true, 3},
        {QString(), false, false, false, 1},
    };
    for (const Case &c : cases) {
        const size_t before = m_srv.requests().size();
        m_srv.fixedReply(c.reply.toStdString());
        const Md5CheckResult res = CheckRemoteMd5(r);
        EXPECT_EQ(res.verdict, c.verdict) << c.reply.toStdString();
        EXPECT_EQ(res.noRetry, c.noRetry) << c.reply.toStdString();
        EXPECT_EQ(res.serverError, c.serverError) << c.reply.toStdString();
        EXPECT_EQ(countLines(m_srv.requests().substr(before), "md5.php"), c.requests) << c.reply.toStdString();
    }
    // Given up before: a server error ends at once.
    const size_t before = m_srv.requests().size();
    m_srv.fixedReply("500 server error");
    r.noRetry = true;
    EXPECT_FALSE(CheckRemoteMd5(r).serverError);
    EXPECT_EQ(countLines(m_srv.requests().substr(before), "md5.php"), 1);
}

TEST_F(FtpSendTest, CheckFailsOnEveryMissingPiece)
{
    const QString a = order("7 & 8.dqb", 10);
    Md5CheckRequest r;
    r.localPath = a;
    r.remoteName = QStringLiteral("7 & 8.dqb.tmp");
    r.md5Host = m_srv.md5Host();
    r.ftpHost = QStringLiteral("127.0.0.1");
    writeFile(m_srv.root("mervdata/7 & 8.dqb.tmp"), readFile(a.toStdString()));
    EXPECT_TRUE(CheckRemoteMd5(r).verdict); // the name reaches the script intact
    EXPECT_NE(m_srv.requests().find("File=7%20%26%208.dqb.tmp&"), std::string::npos) << m_srv.requests();

    Md5CheckRequest empty = r;
    empty.remoteName.clear();
    EXPECT_FALSE(CheckRemoteMd5(empty).verdict);
    Md5CheckRequest unreadable = r;
    unreadable.localPath = m_orders + QStringLiteral("/missing.dqb");
    EXPECT_FALSE(CheckRemoteMd5(unreadable).verdict);

    // No web server: the item is given up and the user told, from the user-interface thread.
    Md5CheckRequest offline = r;
    offline.md5Host = QStringLiteral("127.0.0.1:1");
    int noRetry = 0, serverError = 0;
    EXPECT_FALSE(VerifyUploadMd5(m_doc->m_pTexts.get(), offline, noRetry, serverError));
    EXPECT_EQ(noRetry, 1);
    EXPECT_EQ(serverError, 0);
    ASSERT_EQ(messages().size(), 1);
    EXPECT_EQ(messages()[0], text(TextKey::MessagesStrings51) + QStringLiteral("\n\n") + text(TextKey::MessagesStrings52));
}

// The cart's send after a transfer error: the customer is asked, and "FTP"
// sends only what is still missing, on a fresh connection.
TEST_F(FtpSendTest, CartFailureAsksAndSendsTheRestAgain)
{
    const QString a = order("5101.dqb", 800), f = order("5102.dqf", 900), c = order("5103.dqb", 1000);
    const std::string sumF = md5sum(f.toStdString()), sumC = md5sum(c.toStdString());
    QStringList asked;
    const FtpOrderSend::Outcome out = sendCart({a, QString(), f, c}, {"Buch", "", "Fotos", "Kalender"}, [&](const QString &q) {
        asked << q;
        // The server gets its photo folder meanwhile: the second pass can go through.
        std::filesystem::create_directories(m_srv.root("mervdata/Fotos"));
        return int(QDialog::Accepted);
    });
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0], question(QStringLiteral("Buch\n"), QStringLiteral("Fotos\nKalender\n")));
    EXPECT_FALSE(asked[0].contains(QLatin1String("Cart4Text"))); // real texts, not key names
    EXPECT_TRUE(out.secondPass);
    EXPECT_FALSE(out.failed);
    EXPECT_EQ(out.sent, (std::vector<bool>{true, false, true, true}));
    EXPECT_EQ(md5sum(m_srv.root("mervdata/Fotos/5102.dqf")), sumF);
    EXPECT_EQ(md5sum(m_srv.root("mervdata/5103.dqb")), sumC);
    EXPECT_EQ(countLines(m_srv.requests(), "File=5101.dqb.tmp"), 1); // the sent one is not sent twice
    EXPECT_EQ(messages(), QStringList{text(TextKey::MessagesStrings38)});
}

// "CD" hands the CD writer the unsent orders that can be read, at their own
// indexes, with their total size; sent ones and missing files stay out.
TEST_F(FtpSendTest, CartFailureWritesTheRestToCd)
{
    const QString a = order("5201.dqb", 300), f = order("5202.dqf", 700), c = order("5204.dqb", 1100);
    const QString missing = m_orders + QStringLiteral("/5203.dqb");
    QStringList cdItems;
    quint64 bytes = 0;
    int burns = 0;
    const auto burn = [&](const QStringList &s, quint64 b) {
        ++burns;
        cdItems = s;
        bytes = b;
        return true;
    };
    const FtpOrderSend::Outcome out =
        sendCart({a, f, missing, c}, {"A", "F", "M", "C"}, [](const QString &) { return int(QDialog::Rejected); }, burn);
    EXPECT_TRUE(out.failed);
    EXPECT_TRUE(out.burned);
    ASSERT_EQ(burns, 1);
    EXPECT_EQ(cdItems, (QStringList{QString(), f, QString(), c}));
    EXPECT_EQ(bytes, 700u + 1100u);
    EXPECT_TRUE(messages().isEmpty());

    // The writer gives up: nothing counts as settled.
    const QString g = order("5205.dqf", 10);
    const FtpOrderSend::Outcome failed = sendCart({g}, {"G"}, [](const QString &) { return int(QDialog::Rejected); },
                                                  [](const QStringList &, quint64) { return false; });
    EXPECT_FALSE(failed.burned);
}

// A cancel in the engine's progress window ends the cart's send without a
// question; the leftover orders' send still tells what went out.
TEST_F(FtpSendTest, CancelEndsTheCartsSendQuietly)
{
    const QString a = order("5301.dqb", 50000);
    int asked = 0;
    FtpOrderSend s(*m_doc, m_config);
    s.m_style = FtpOrderSend::Style::Cart;
    s.m_names = {"Buch"};
    s.m_chooseServer = [] { return 0; };
    s.m_askFtpOrCd = [&](const QString &) { ++asked; return int(QDialog::Accepted); };
    s.m_beforeUpload = [](const QString &, int) { qb::setProgressCancelAfter(0); };
    const FtpOrderSend::Outcome out = s.Send({a}, QStringLiteral("Warenkorb"));
    EXPECT_TRUE(out.failed);
    EXPECT_FALSE(out.sent[0]);
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(messages().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(a));

    qb::setProgressCancelAfter(-1);
    FtpOrderSend leftover(*m_doc, m_config);
    leftover.m_chooseServer = [] { return 0; };
    leftover.m_beforeUpload = s.m_beforeUpload;
    EXPECT_TRUE(leftover.Send({a}, QStringLiteral("uploadDLG")).failed);
    EXPECT_EQ(messages().size(), 1);
}

// Every check request is announced in the shop's event log before it is sent,
// from the user-interface thread although the request runs on a worker.
TEST_F(FtpSendTest, EachCheckIsAnnouncedInTheEventLog)
{
    const QString a = order("5401.dqb", 2500);
    struct Entry { QString kind, entry; bool uiThread; std::string requestsBefore; };
    std::vector<Entry> log;
    const std::thread::id ui = std::this_thread::get_id();
    qb::setEventLogger([&](const QString &kind, const QString &entry) {
        log.push_back({kind, entry, std::this_thread::get_id() == ui, m_srv.requests()});
    });
    ASSERT_TRUE(send({a}).sent[0]);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].kind, QStringLiteral("Information S"));
    EXPECT_TRUE(log[0].uiThread);
    EXPECT_TRUE(log[0].entry.startsWith(QStringLiteral("/md5.php?File=5401.dqb.tmp&m_L_MD5=") +
                                        QString::fromStdString(md5sum(a.toStdString()))))
        << log[0].entry.toStdString();
    // Logged first, then asked: the script had not seen it yet, and sees that very path.
    EXPECT_EQ(log[0].requestsBefore.find("5401.dqb"), std::string::npos);
    EXPECT_NE(m_srv.requests().find(log[0].entry.toStdString()), std::string::npos) << m_srv.requests();
}

// A folder item (an order too large for one archive) sends every file it
// holds, each confirmed by its own digest and renamed; a corrupted file is sent
// again alone; the folder then moves to the finished orders as a whole.
TEST_F(FtpSendTest, FolderItemSendsEveryFileConfirmedAndMoves)
{
    const QString folder = m_orders + QStringLiteral("/2001");
    writeFile((folder + "/2001.qbu").toStdString(), std::string(3000, 'q'));
    writeFile((folder + "/Fotos/b 1.jpg").toStdString(), std::string(70000, 'b'));
    writeFile((folder + "/Fotos/c.jpg").toStdString(), std::string(10, 'c'));
    const std::string sumB = md5sum((folder + "/Fotos/b 1.jpg").toStdString());
    m_srv.corruptNext(1); // the first stored file arrives damaged
    const FtpOrderSend::Outcome out = send({folder});
    ASSERT_EQ(out.sent, std::vector<bool>{true});
    EXPECT_EQ(readFile(m_srv.root("mervdata/2001/2001.qbu")), std::string(3000, 'q'));
    EXPECT_EQ(md5sum(m_srv.root("mervdata/2001/Fotos/b 1.jpg")), sumB);
    EXPECT_EQ(readFile(m_srv.root("mervdata/2001/Fotos/c.jpg")), std::string(10, 'c'));
    for (const auto &e : std::filesystem::recursive_directory_iterator(m_srv.root("mervdata")))
        EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_EQ(md5sum((m_orders + "/abgeschlossenen Bestellungen/2001/Fotos/b 1.jpg").toStdString()), sumB);
    const std::string req = m_srv.requests();
    for (const char *name : {"File=2001.qbu.tmp", "File=b%201.jpg.tmp", "File=c.jpg.tmp"})
        EXPECT_GE(countLines(req, name), 1) << name << req;
    EXPECT_EQ(countLines(req, "File="), 4) << req; // three files, one of them twice
    EXPECT_EQ(messages(), QStringList{text(TextKey::MessagesStrings38)});
}

// Servers without MLSD: the upload is still renamed from its temporary name
// and the order still moves to the finished orders, from the cart's send and
// from the dialog of orders left waiting.
TEST_F(FtpSendTest, ServersWithoutMlsdStillRenameAndMove)
{
    for (const char *way : {"list", "dos", "nlst"}) {
        SCOPED_TRACE(way);
        TransferServers srv(way);
        ASSERT_TRUE(srv.running());
        for (FtpServerEntry &s : m_config.servers)
            s = {QStringLiteral("127.0.0.1"), srv.md5Host()};
        m_config.port = srv.ftpPort();
        qb::clearShownMessages();
        const QString a = order("3001.dqb", 9000), c = order("3002.dqk", 7000);
        const std::string sumA = md5sum(a.toStdString()), sumC = md5sum(c.toStdString());
        EXPECT_EQ(send({a}).sent, std::vector<bool>{true});
        const FtpOrderSend::Outcome cart = sendCart({c}, {"Kalender"}, [](const QString &) {
            ADD_FAILURE() << "no failure, no question";
            return int(QDialog::Rejected);
        });
        EXPECT_EQ(cart.sent, std::vector<bool>{true});
        EXPECT_EQ(md5sum(srv.root("mervdata/3001.dqb")), sumA);
        EXPECT_EQ(md5sum(srv.root("mervdata/3002.dqk")), sumC);
        for (const char *tmp : {"mervdata/3001.dqb.tmp", "mervdata/3002.dqk.tmp"})
            EXPECT_FALSE(std::filesystem::exists(srv.root(tmp))) << tmp;
        EXPECT_FALSE(QFileInfo::exists(a));
        EXPECT_FALSE(QFileInfo::exists(c));
        EXPECT_EQ(messages(), (QStringList{text(TextKey::MessagesStrings38), text(TextKey::MessagesStrings38)}));
    }
    const QDir finished(m_orders + QStringLiteral("/abgeschlossenen Bestellungen"));
    EXPECT_EQ(finished.entryList(QDir::Files, QDir::Name),
              (QStringList{"3001.dqb_", "3001_1.dqb_", "3001_2.dqb_", "3002.dqk_", "3002_1.dqk_", "3002_2.dqk_"}));
}
