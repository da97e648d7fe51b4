// The send page's FTP route against a real FTP server (pyftpdlib, started on
// 127.0.0.1 by the test): the server drawn first and the fallback, the order
// arriving whole (md5sum judges) under its own name, the sent order moved to
// the finished orders so the closing question never offers it again, and the
// messages of refused servers, failed and cancelled uploads.
#include "pages/DocFixture.h"
#include "transfer/TransferServers.h"

#include "order/OrderFtpUpload.h"
#include "platform/FinishedOrders.h"
#include "order/OrderWizard.h"
#include "platform/DataFolder.h"
#include "platform/LanguageTexts.h"
#include "platform/MessageBox.h"
#include "platform/Progress.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSet>
#include <QTextStream>

using namespace qbtest;

namespace {

// Nothing listens on this loopback address: a refused server.
const QString kDeadHost = QStringLiteral("127.0.0.2");

class SendPageFtp : public DocTest {
protected:
    void SetUp() override
    {
        DocTest::SetUp();
        m_oldData = qb::dataFolder();
        qb::setProgressCancelAfter(-1);
        m_doc = makeDoc({QStringLiteral("/buch")});
        m_doc->OnNewDocument();
        m_doc->CompleteStartUp();
        m_doc->m_strWorkFolder = qpath("work");
        m_orders = QDir(m_doc->m_strWorkFolder).filePath(m_doc->m_pTexts->Text(TextKey::MainText24));
        QDir().mkpath(m_orders);
        setActiveDocument(m_doc.get());
    }
    void TearDown() override
    {
        qb::setDataFolder(m_oldData);
        qb::setProgressCancelAfter(-1);
        SetOrderWizardHooks({});
        setActiveDocument(nullptr);
        m_doc.reset();
        DocTest::TearDown();
    }
    // The shop configuration with these two upload hosts.
    void shop(const QString &host1, const QString &host2, quint16 port)
    {
        const QString home = qpath("home");
        QDir().mkpath(home);
        QFile f(home + QStringLiteral("/shop.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QTextStream(&f) << "[Ftp]\nHost1=" << host1 << "\nHost2=" << host2 << "\nPort=" << port << "\nUser="
                        << TransferServers::kUser << "\nPassword=" << TransferServers::kPassword << "\n";
        f.close();
        qb::setDataFolder(home);
    }
    QString archive(const QString &name, int size)
    {
        const QString p = QDir(m_orders).filePath(name);
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray data(size, '\0');
        for (int i = 0; i < size; ++i)
            data[i] = char((i * 7 + 3) & 0xff);
        f.write(data);
        return p;
    }
    // The wizard on its send page in hand-over mode 1 with this order.
    std::unique_ptr<CBestellen> sendPage(const QString &order)
    {
        auto sheet = std::make_unique<CBestellen>(*m_doc);
        sheet->m_pPage0->m_bSkipLogin = true;
        sheet->Start();
        sheet->m_pPage1->m_strOrderNumber = QStringLiteral("AB-1-2");
        sheet->m_pPage5->m_strOrderPath = order;
        sheet->m_pPage6->m_nHandOver = 1;
        EXPECT_TRUE(sheet->SetActivePage(7));
        return sheet;
    }
    QString finished() const { return QDir(m_orders).filePath(QStringLiteral("abgeschlossenen Bestellungen")); }
    QString text(TextKey key) const { return m_doc->m_pTexts->Text(key).replace(QLatin1String("/n"), QLatin1String("\n")); }

    std::unique_ptr<CDrelmoDoc> m_doc;
    QString m_orders;
    QString m_oldData;
};

TEST_F(SendPageFtp, OrderGoesToTheDrawnServerOrTheOtherAndMovesToTheFinishedOrders)
{
    TransferServers servers;
    ASSERT_TRUE(servers.running());
    struct Case {
        const char *name;
        int first;          // the server drawn
        bool firstUp;       // whether that one answers
        QList<int> tried;
    } cases[] = {{"A.dqb", 0, true, {0}}, {"B.dqb", 1, false, {1, 0}}, {"C.dqb", 0, false, {0, 1}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString live = QStringLiteral("127.0.0.1");
        // The drawn server is the live one exactly when firstUp.
        const bool liveIsFirst = c.firstUp;
        const QString hostOfFirst = liveIsFirst ? live : kDeadHost;
        const QString hostOfOther = liveIsFirst ? kDeadHost : live;
        if (c.first == 0)
            shop(hostOfFirst, hostOfOther, servers.ftpPort());
        else
            shop(hostOfOther, hostOfFirst, servers.ftpPort());
        const QString order = archive(QString::fromLatin1(c.name), 300000);
        const std::string digest = md5sum(order.toStdString());
        auto sheet = sendPage(order);
        CBestellen7 *page = sheet->m_pPage7;
        page->m_chooseFtpServer = [&] { return c.first; };
        qb::clearShownMessages();
        page->m_btnAction->click();
        EXPECT_EQ(page->m_ftpServersTried, c.tried);
        EXPECT_TRUE(page->m_bSent);
        // Arrived whole under its own name, no temporary file left.
        EXPECT_EQ(md5sum(servers.root(std::string("mervdata/") + c.name)), digest);
        EXPECT_FALSE(QFile::exists(servers.qroot(std::string("mervdata/") + c.name + ".tmp")));
        // Out of the order folder, where the closing question looks for orders to send.
        EXPECT_FALSE(QFile::exists(order));
        EXPECT_TRUE(QFile::exists(QDir(finished()).filePath(QString::fromLatin1(c.name) + QLatin1Char('_'))));
        ASSERT_EQ(qb::shownMessages().size(), 1);
        EXPECT_EQ(qb::shownMessages()[0].text, text(TextKey::MessagesStrings38));
        EXPECT_EQ(qb::shownMessages()[0].icon, qb::MsgIcon::Information);
        EXPECT_TRUE(sheet->IsEnded());
        EXPECT_EQ(sheet->Result(), CWizardSheet::kResultFinish);
    }
}

TEST_F(SendPageFtp, FolderOrderArrivesWithItsFiles)
{
    TransferServers servers;
    ASSERT_TRUE(servers.running());
    shop(QStringLiteral("127.0.0.1"), QString(), servers.ftpPort()); // one server serves as both
    const QString order = QDir(m_orders).filePath(QStringLiteral("AB-9"));
    QDir().mkpath(order + QStringLiteral("/Fotos"));
    writeFile((order + QStringLiteral("/AB-9.qbu")).toStdString(), "PID 1\r\n");
    writeFile((order + QStringLiteral("/Fotos/Pix1.jpg")).toStdString(), std::string(70000, 'x'));
    auto sheet = sendPage(order);
    sheet->m_pPage7->m_btnAction->click();
    EXPECT_EQ(readFile(servers.root("mervdata/AB-9/AB-9.qbu")), "PID 1\r\n");
    EXPECT_EQ(readFile(servers.root("mervdata/AB-9/Fotos/Pix1.jpg")), std::string(70000, 'x'));
    EXPECT_FALSE(QFile::exists(order));
    EXPECT_TRUE(QFile::exists(QDir(finished()).filePath(QStringLiteral("AB-9/Fotos/Pix1.jpg"))));
    EXPECT_TRUE(sheet->IsEnded());
}

// Both servers refused, the upload failed or cancelled: the user is told, the
// order stays in the order folder, the wizard on the page; the password never
// shows.
TEST_F(SendPageFtp, FailuresLeaveTheOrderAndTheWizardWhereTheyAre)
{
    TransferServers servers;
    ASSERT_TRUE(servers.running());
    enum Fault { BothRefuse, NoRemoteFolder, Cancelled };
    for (Fault fault : {BothRefuse, NoRemoteFolder, Cancelled}) {
        SCOPED_TRACE(int(fault));
        if (fault == BothRefuse)
            shop(kDeadHost, QStringLiteral("127.0.0.3"), servers.ftpPort());
        else
            shop(QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.1"), servers.ftpPort());
        if (fault == NoRemoteFolder)
            std::filesystem::remove_all(servers.root("mervdata"));
        else
            std::filesystem::create_directories(servers.root("mervdata"));
        qb::setProgressCancelAfter(fault == Cancelled ? 1 : -1);
        const QString order = archive(QStringLiteral("F.dqb"), 400000);
        auto sheet = sendPage(order);
        CBestellen7 *page = sheet->m_pPage7;
        qb::clearShownMessages();
        page->m_btnAction->click();
        EXPECT_FALSE(page->m_bSent);
        EXPECT_TRUE(QFile::exists(order));
        EXPECT_FALSE(QFile::exists(finished() + QStringLiteral("/F.dqb_")));
        EXPECT_FALSE(sheet->IsEnded());
        EXPECT_EQ(sheet->GetActiveIndex(), 7);
        ASSERT_EQ(qb::shownMessages().size(), 1);
        const qb::MsgRequest shown = qb::shownMessages()[0];
        EXPECT_FALSE(shown.text.contains(QLatin1String(TransferServers::kPassword))) << shown.text.toStdString();
        if (fault == BothRefuse) {
            EXPECT_EQ(page->m_ftpServersTried.size(), 2);
            EXPECT_TRUE(shown.text.startsWith(m_doc->m_pTexts->Text(TextKey::FTPClientText7))) << shown.text.toStdString();
        } else {
            EXPECT_EQ(shown.text, text(TextKey::Bestellen7Text5));
            EXPECT_TRUE(shown.text.contains('\n'));
            EXPECT_EQ(shown.icon, qb::MsgIcon::Error);
            // Nothing half-sent waits on the server under any name.
            EXPECT_FALSE(std::filesystem::exists(servers.root("mervdata/F.dqb")));
            EXPECT_FALSE(std::filesystem::exists(servers.root("mervdata/F.dqb.tmp")));
        }
        QFile::remove(order);
    }
}

// Drawn at random on each send; the fallback is always the other one.
TEST(OrderFtpUploadServers, DrawnAtRandomNeverTheSameTwice)
{
    OrderFtpAccount account;
    account.hosts[0] = kDeadHost;
    account.hosts[1] = QStringLiteral("127.0.0.3");
    account.port = 1; // nothing listens
    account.user = QStringLiteral("u");
    QSet<int> firsts;
    for (int k = 0; k < 24; ++k) {
        OrderFtpUpload ftp(account);
        QString why;
        EXPECT_FALSE(ftp.Connect(&why));
        const QList<int> tried = ftp.Tried();
        ASSERT_EQ(tried.size(), 2);
        EXPECT_NE(tried[0], tried[1]);
        firsts.insert(tried[0]);
    }
    EXPECT_EQ(firsts, QSet<int>({0, 1})); // fails by chance once in 8 million runs
}

TEST(OrderFtpUploadAccount, ReadFromTheShopConfiguration)
{
    TempDir dir;
    const std::string ini = (dir.path() / "shop.ini").string();
    writeFile(ini, "[Ftp]\nHost1=\nHost2=up2.example\nPort=2121\nUser=client\nPassword=p#w%\n");
    const OrderFtpAccount a = OrderFtpAccount::LoadFrom(QString::fromStdString(ini));
    EXPECT_EQ(a.hosts[0], "up2.example"); // one server serves as both
    EXPECT_EQ(a.hosts[1], "up2.example");
    EXPECT_EQ(a.port, 2121);
    EXPECT_EQ(a.password, "p#w%");
    EXPECT_TRUE(a.IsComplete());
    writeFile(ini, "[Ftp]\nHost1=\nHost2=\nUser=client\n");
    EXPECT_FALSE(OrderFtpAccount::LoadFrom(QString::fromStdString(ini)).IsComplete());
}

TEST(OrderFtpUploadFinished, FirstFreeNameInTheFinishedOrders)
{
    TempDir dir;
    const QString orders = QString::fromStdString(dir.path().string());
    const QString done = orders + QStringLiteral("/done");
    QDir().mkpath(done);
    struct Case {
        const char *order;
        bool folder;
        const char *expected;
    } cases[] = {{"A.dqb", false, "A.dqb_"}, {"A.dqb", false, "A_1.dqb_"}, {"A.dqb", false, "A_2.dqb_"},
                 {"A.dqb", false, "../A.dqb_"}, // all three taken: marked where it lies
                 {"B", true, "B"},     {"B", true, "B_1"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        const QString order = orders + QLatin1Char('/') + QLatin1String(c.order);
        if (c.folder)
            QDir().mkpath(order);
        else
            writeFile(order.toStdString(), "order");
        const QString moved = qb::moveToFinishedOrders(order, done);
        EXPECT_EQ(QFileInfo(moved).absoluteFilePath(),
                  QFileInfo(done + QLatin1Char('/') + QLatin1String(c.expected)).absoluteFilePath());
        EXPECT_FALSE(QFileInfo::exists(order));
    }
}

TEST(SendPageHttp, FailureReport)
{
    const QString later = QStringLiteral("Später.");
    struct Case {
        const char *path, *failure, *expected;
    } cases[] = {{"/o/A.dqb", "timeout", "/o/A.dqb\ntimeout\n\r\nSpäter."},
                 {"/o/A.dqb", "x", "/o/A.dqb\n\r\nSpäter."}, // one character is not repeated
                 {"", "", "Später."},
                 {"", "refused", "refused\n\r\nSpäter."}};
    for (const Case &c : cases)
        EXPECT_EQ(CBestellen7::HttpFailureReport(QString::fromUtf8(c.path), QString::fromUtf8(c.failure), later),
                  QString::fromUtf8(c.expected))
            << c.path << "|" << c.failure;
}

// Without an HTTP transfer installed, button 1329 reports that nothing went
// out and ends the wizard; the order stays in the order folder.
TEST_F(SendPageFtp, HttpWithoutTransferReportsAndEnds)
{
    const QString order = archive(QStringLiteral("H.dqb"), 10);
    auto sheet = sendPage(order);
    qb::clearShownMessages();
    sheet->m_pPage7->OnSendHttp();
    ASSERT_EQ(messages().size(), 1);
    EXPECT_TRUE(messages()[0].startsWith(order + QLatin1Char('\n'))) << messages()[0].toStdString();
    EXPECT_TRUE(messages()[0].endsWith(m_doc->m_pTexts->Text(TextKey::FTPClientText18)));
    EXPECT_TRUE(sheet->IsEnded());
    EXPECT_TRUE(QFile::exists(order));
}

} // namespace
