// Listings of servers without MLSD (LIST in the Unix and the DOS form, NLST
// with SIZE) from pyftpdlib configured each way (the listing forms themselves
// are read in tests/platform/FtpClient_test.cpp); the engine's rename from the temporary name, its resume and its remote listing,
// and qbtool's ftp put and list, on every kind of server.
#include "transfer/FtpTransfer.h"

#include "TransferServers.h"
#include "platform/FtpClient.h"

#include <gtest/gtest.h>

using namespace qbtest;

namespace {

QString entryText(const qb::FtpEntry &e)
{
    return e.folder ? e.name + QLatin1Char('/') : e.name + QLatin1Char('\t') + QString::number(e.size);
}

QStringList texts(const QList<qb::FtpEntry> &entries)
{
    QStringList out;
    for (const qb::FtpEntry &e : entries)
        out << entryText(e);
    out.sort();
    return out;
}

} // namespace

class FtpListingServers : public ::testing::TestWithParam<const char *> {};

TEST_P(FtpListingServers, ListRenameResumeAndQbtool)
{
    const std::string way = GetParam();
    TransferServers srv(way.c_str());
    ASSERT_TRUE(srv.running()) << way;
    const std::string umlaut = "gr\xc3\xbc\xc3\x9f" "e.jpg";
    writeFile(srv.root("mervdata/a b  c.dqb"), "abc");
    writeFile(srv.root("mervdata/" + umlaut), "12345");
    writeFile(srv.root("mervdata/.hidden"), "h");
    std::filesystem::create_directories(srv.root("mervdata/sub dir"));
    writeFile(srv.root("mervdata/sub dir/x.jpg"), "xx");

    qb::FtpClient client;
    ASSERT_TRUE(client.connect(QStringLiteral("127.0.0.1"), srv.ftpPort(), QString::fromLatin1(TransferServers::kUser),
                               QString::fromLatin1(TransferServers::kPassword)));
    QList<qb::FtpEntry> entries;
    ASSERT_TRUE(client.list(QStringLiteral("/mervdata"), entries)) << way << client.lastError().toStdString();
    EXPECT_EQ(texts(entries), (QStringList{".hidden\t1", "a b  c.dqb\t3", QStringLiteral("gr\u00fc\u00dfe.jpg\t5"),
                                           "sub dir/"}))
        << way;
    const qb::FtpClient::ListingWay expectedWay = way == "mlsd"   ? qb::FtpClient::ListingWay::Mlsd
                                                  : way == "nlst" ? qb::FtpClient::ListingWay::Nlst
                                                                  : qb::FtpClient::ListingWay::List;
    EXPECT_EQ(client.listingWay(), expectedWay) << way;
    EXPECT_FALSE(client.list(QStringLiteral("/nowhere"), entries)) << way;
    client.disconnect();

    // The engine: the rename from the temporary name, the resume of a partial
    // temporary file and the remote listing all read listings.
    CFtpTransfer ftp;
    ftp.Connect(QStringLiteral("127.0.0.1"), QString::fromLatin1(TransferServers::kUser),
                QString::fromLatin1(TransferServers::kPassword), true, srv.ftpPort(), 1, 10);
    std::string data;
    for (int i = 0; i < 12000; ++i)
        data += char(i * 7);
    writeFile(srv.local("7 7.dqb"), data);
    std::string partial = data.substr(0, 5000);
    partial[0] = 'R';
    writeFile(srv.root("mervdata/7 7.dqb.tmp"), partial);
    ftp.Upload(srv.qlocal("7 7.dqb"), QStringLiteral("mervdata"), nullptr, true);
    const std::string stored = readFile(srv.root("mervdata/7 7.dqb.tmp"));
    ASSERT_EQ(stored.size(), data.size()) << way;
    EXPECT_EQ(stored[0], 'R') << way << ": resumed, not sent again";
    EXPECT_TRUE(ftp.RenameFromTmp(QStringLiteral("7 7.dqb.tmp"), QStringLiteral("mervdata"))) << way;
    EXPECT_TRUE(std::filesystem::exists(srv.root("mervdata/7 7.dqb"))) << way;
    EXPECT_FALSE(std::filesystem::exists(srv.root("mervdata/7 7.dqb.tmp"))) << way;

    QStringList lines;
    ftp.ListRemote(QStringLiteral("mervdata"), false, lines, true, true);
    lines.sort();
    EXPECT_EQ(lines, (QStringList{"7 7.dqb|/mervdata/|12000", "a b  c.dqb|/mervdata/|3",
                                  QStringLiteral("gr\u00fc\u00dfe.jpg|/mervdata/|5"), "x.jpg|/mervdata/sub dir/|2",
                                  "|/mervdata/sub dir/|0", "|/mervdata/|0"}))
        << way;
    ftp.Disconnect();

    // qbtool: put stores under the temporary name and renames once the sizes agree.
    const std::string prefix = std::string("QB_FTP_PASSWORD=") + shellQuote(TransferServers::kPassword) + " " +
                               shellQuote(qbtool()) + " ftp ";
    const std::string server = " --host 127.0.0.1 --port " + std::to_string(srv.ftpPort()) + " --user " +
                               TransferServers::kUser + " 2>&1";
    writeFile(srv.local("orders/1234.dqb"), data);
    RunResult r = run(prefix + "put --finished " + shellQuote(srv.local("orders/1234.dqb")) + " mervdata/" + server);
    EXPECT_EQ(r.exitCode, 0) << way << r.out;
    EXPECT_EQ(readFile(srv.root("mervdata/1234.dqb")), data) << way;
    EXPECT_FALSE(std::filesystem::exists(srv.root("mervdata/1234.dqb.tmp"))) << way;
    EXPECT_FALSE(std::filesystem::exists(srv.local("orders/1234.dqb"))) << way;
    EXPECT_EQ(readFile(srv.local("orders/abgeschlossenen Bestellungen/1234.dqb_")), data) << way;
    r = run(prefix + "list mervdata" + server);
    EXPECT_EQ(r.exitCode, 0) << way << r.out;
    EXPECT_NE(r.out.find("1234.dqb\t12000\n"), std::string::npos) << way << r.out;
    EXPECT_NE(r.out.find("a b  c.dqb\t3\n"), std::string::npos) << way << r.out;
    EXPECT_NE(r.out.find("sub dir/\n"), std::string::npos) << way << r.out;
    // A name that would retitle the terminal and turn its text red is shown
    // escaped, never sent to the terminal as it stands.
    writeFile(srv.root("mervdata/t\x1b]0;owned\x07\x1b[31m.jpg"), "e");
    r = run(prefix + "list mervdata" + server);
    EXPECT_EQ(r.exitCode, 0) << way << r.out;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << way << r.out;
    EXPECT_EQ(r.out.find('\x07'), std::string::npos) << way << r.out;
    if (way != "nlst") { // NLST leaves out names that cannot be sent back in a command
        EXPECT_NE(r.out.find("t\\x1B]0;owned\\x07\\x1B[31m.jpg\t1\n"), std::string::npos) << way << r.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, FtpListingServers, ::testing::Values("mlsd", "list", "dos", "nlst"));
