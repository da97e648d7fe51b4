// Listings of servers without MLSD: the LIST forms (Unix and DOS) and NLST
// with SIZE, read from text and from pyftpdlib configured each way; the
// engine's rename from the temporary name, its resume and its remote listing,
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

TEST(FtpListingText, UnixAndDosFormsWithAwkwardNames)
{
    struct Case {
        const char *what;
        QByteArray listing;
        QStringList expected;
        bool readable;
    };
    const Case cases[] = {
        {"unix with blanks, symlink and a total line",
         "total 12\r\n"
         "-rw-r--r--   1 owner    group        1234 Dec 13 08:00 a b  c.dqb\r\n"
         "drwxr-xr-x   2 owner    group        4096 Jan  1  2025 sub dir\r\n"
         "lrwxrwxrwx   1 owner    group           5 Feb 02 10:11 link -> target\r\n"
         "-rw-r--r--   1 owner    group           7 Mar 3 09:00  leading blank\r\n",
         {"sub dir/", "a b  c.dqb\t1234", "link\t5", " leading blank\t7"}, true},
        {"unix without a group column",
         "-rw-r--r-- 1 ftp 5000000000 Dec 13 08:00 big.dqb\n", {"big.dqb\t5000000000"}, true},
        {"dos, 12- and 24-hour",
         "12-13-26  08:00PM       <DIR>          Fotos neu\r\n"
         "12-13-2026  20:00               70000 1234.dqb.tmp\r\n",
         {"Fotos neu/", "1234.dqb.tmp\t70000"}, true},
        {"names that are no entries of the folder: dots, paths",
         "drwxr-xr-x 2 o g 4096 Dec 13 08:00 .\r\n"
         "drwxr-xr-x 2 o g 4096 Dec 13 08:00 ..\r\n"
         "-rw-r--r-- 1 o g 3 Dec 13 08:00 ../../etc/passwd\r\n"
         "-rw-r--r-- 1 o g 3 Dec 13 08:00 /abs\r\n"
         "12-13-26  08:00PM  3 a/b\r\n"
         "-rw-r--r-- 1 o g 3 Dec 13 08:00 .hidden\r\n",
         {".hidden\t3"}, true},
        {"non-ASCII: UTF-8, else one character per byte",
         "-rw-r--r-- 1 o g 2 Dec 13 08:00 gr\xc3\xbc\xc3\x9f" "e\r\n"
         "-rw-r--r-- 1 o g 2 Dec 13 08:00 M\xfc" "ller.dqb\r\n",
         {QStringLiteral("gr\u00fc\u00dfe\t2"), QStringLiteral("M\u00fcller.dqb\t2")}, true},
        {"a form neither Unix nor DOS", "a.dqb\r\nb.dqb\r\n", {}, false},
    };
    for (const Case &c : cases) {
        bool readable = !c.readable;
        const QList<qb::FtpEntry> entries = qb::parseList(c.listing, &readable);
        QStringList expected = c.expected;
        expected.sort();
        EXPECT_EQ(texts(entries), expected) << c.what;
        EXPECT_EQ(readable, c.readable) << c.what;
        for (const qb::FtpEntry &e : entries)
            EXPECT_EQ(e.hidden, e.name.startsWith(QLatin1Char('.'))) << c.what;
    }
    // MLSD obeys the same rule on names.
    EXPECT_EQ(texts(qb::parseMlsd("type=file;size=3; ../x\r\ntype=file;size=3; a/b\r\ntype=file;size=3; ok\r\n")),
              QStringList{"ok\t3"});
}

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
}

INSTANTIATE_TEST_SUITE_P(Ways, FtpListingServers, ::testing::Values("mlsd", "list", "dos", "nlst"));
