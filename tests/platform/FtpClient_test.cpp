// The platform's pieces of the order transmission, without a server: the FTP
// listing forms a server may answer with (MLSD, LIST in the Unix and the DOS
// form) and the names in them that are no entries of the folder; the mover into
// the finished orders; the reader of the shop's FTP account.
#include "platform/FinishedOrders.h"
#include "platform/FtpClient.h"
#include "platform/ShopFtpAccount.h"

#include "TestUtil.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace qbtest;

namespace {

// Checks the offline parts of sending an order: listing parsers, the mover of sent orders and the
// reader of the FTP account. Parsed entries are turned into sorted strings, so that a whole
// listing can be compared with one list whatever its order. The mover and the account reader work
// on real files in a temporary folder. The mover's cases build on each other, since each result
// occupies a name that the next has to avoid, while the account cases each overwrite the same file
// and stand alone.
QString entryText(const qb::FtpEntry &e)
{
    return e.folder ? e.name + QLatin1Char('/') : e.name + QLatin1Char('\t') + QString::number(e.size);
}

QStringList texts(const QList<qb::FtpEntry> &entries)
{
    QStringList out;
    for (const qb::FtpEntry &e : entries)
        out << entryText(e);
    // Sorted here, so a test with several expected entries has to sort its own list the same way.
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
    // Everything after the single blank behind the time belongs to the name, so double and leading
    // blanks survive. A symlink keeps only the part before the arrow and counts as a file. The
    // size 5000000000 is above 4294967295 and would not survive a 32-bit number.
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
        // Starts as the opposite of the expected value, so the check fails if parseList leaves the
        // flag untouched.
        bool readable = !c.readable;
        const QList<qb::FtpEntry> entries = qb::parseList(c.listing, &readable);
        QStringList expected = c.expected;
        expected.sort();
        EXPECT_EQ(texts(entries), expected) << c.what;
        EXPECT_EQ(readable, c.readable) << c.what;
        // A leading dot marks an entry as hidden but does not drop it; only the names "." and ".."
        // and those with a path in them are left out.
        for (const qb::FtpEntry &e : entries)
            EXPECT_EQ(e.hidden, e.name.startsWith(QLatin1Char('.'))) << c.what;
    }
    // MLSD obeys the same rule on names.
    EXPECT_EQ(texts(qb::parseMlsd("type=file;size=3; ../x\r\ntype=file;size=3; a/b\r\ntype=file;size=3; ok\r\n")),
              QStringList{"ok\t3"});
}

// A size that does not fit 64 bits is never read as 0 or as its low bits: the
// entry is left out and named in the error, in every listing form.
TEST(FtpListingText, SizesBeyond64BitsAreNamed)
{
    struct Case {
        const char *what;
        bool mlsd;
        QByteArray listing;
        QStringList expected;
        // Part of the message that must appear, giving the name and the size as the server wrote
        // it.
        const char *error; // "" for none
    };
    // 18446744073709551615 is the largest unsigned 64-bit number. One more would wrap to 0, and
    // twenty nines would wrap to 7766279631452241919, both plausible sizes if they slipped
    // through. Sound entries in the same listing must still arrive, and a folder's size is not
    // looked at, so even "x" there is no error.
    const Case cases[] = {
        {"unix, largest size", false, "-rw-r--r-- 1 o g 18446744073709551615 Dec 13 08:00 max\r\n",
         {"max\t18446744073709551615"}, ""},
        {"unix, one past", false,
         "-rw-r--r-- 1 o g 18446744073709551616 Dec 13 08:00 over\r\n-rw-r--r-- 1 o g 3 Dec 13 08:00 ok\r\n",
         {"ok\t3"}, "over with the size 18446744073709551616"},
        {"unix, 20 digits", false, "-rw-r--r-- 1 o g 99999999999999999999 Dec 13 08:00 big\r\n", {},
         "big with the size 99999999999999999999"},
        {"dos, 20 digits", false, "12-13-26  08:00PM  99999999999999999999 big.dqb\r\n", {},
         "big.dqb with the size 99999999999999999999"},
        {"dos, folder", false, "12-13-26  08:00PM  <DIR> d\r\n", {"d/"}, ""},
        {"mlsd, 20 digits", true, "type=file;size=99999999999999999999; big\r\ntype=file;size=2; ok\r\n", {"ok\t2"},
         "big with the size 99999999999999999999"},
        {"mlsd, not a number", true, "type=file;size=-1; neg\r\n", {}, "neg with the size -1"},
        {"mlsd, folder size ignored", true, "type=dir;size=x; d\r\n", {"d/"}, ""},
    };
    for (const Case &c : cases) {
        QString error;
        bool readable = false;
        const QList<qb::FtpEntry> entries = c.mlsd ? qb::parseMlsd(c.listing, &error)
                                                   : qb::parseList(c.listing, &readable, &error);
        // No sorting is needed for the expected list, as no case here yields more than one entry.
        EXPECT_EQ(texts(entries), c.expected) << c.what;
        if (*c.error)
            EXPECT_TRUE(error.contains(QString::fromLatin1(c.error))) << c.what << ": " << error.toStdString();
        else
            EXPECT_TRUE(error.isEmpty()) << c.what << ": " << error.toStdString();
    }
}

// A sent order moves to the first free name; nothing there is replaced, and
// with every name taken it is marked where it lies.
TEST(FinishedOrders, FirstFreeNameNeverReplacing)
{
    TempDir dir;
    const QString orders = QString::fromStdString(dir.path().string());
    // The folder is derived from the order's path and lies beside the order. The order file need
    // not exist for this.
    const QString done = qb::finishedOrdersFolderFor(orders + QStringLiteral("/1234.dqb"));
    EXPECT_EQ(done, orders + QStringLiteral("/abgeschlossenen Bestellungen"));
    QDir().mkpath(done);
    // The rows run in sequence on one folder. The first three take 1234, 1234_1 and 1234_2; the
    // fourth finds them all in use and is only renamed where it lies. A file gets an underscore
    // after its extension, a folder keeps its plain name.
    struct Case {
        const char *order;
        bool folder;
        const char *expected; // below orders
    } cases[] = {
        {"1234.dqb", false, "abgeschlossenen Bestellungen/1234.dqb_"},
        {"1234.dqb", false, "abgeschlossenen Bestellungen/1234_1.dqb_"},
        {"1234.dqb", false, "abgeschlossenen Bestellungen/1234_2.dqb_"},
        {"1234.dqb", false, "1234.dqb_"},
        {"B", true, "abgeschlossenen Bestellungen/B"},
        {"B", true, "abgeschlossenen Bestellungen/B_1"},
        {"noext", false, "abgeschlossenen Bestellungen/noext_"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        const QString order = orders + QLatin1Char('/') + QLatin1String(c.order);
        // An order can also be a folder; the picture inside shows later that its content moved
        // along.
        if (c.folder)
            writeFile((order + QStringLiteral("/x.jpg")).toStdString(), "x");
        else
            writeFile(order.toStdString(), "order");
        EXPECT_EQ(qb::moveToFinishedOrders(order, done), orders + QLatin1Char('/') + QLatin1String(c.expected));
        // Holds for the fourth row too: the order stays in its folder, but under the marked name.
        EXPECT_FALSE(QFileInfo::exists(order));
    }
    // The first B must still hold its picture after the second one was moved to B_1.
    EXPECT_EQ(readFile(dir / "abgeschlossenen Bestellungen/B/x.jpg"), "x");
    // An empty folder of the name is not taken over.
    QDir().mkpath(done + QStringLiteral("/C"));
    // On POSIX systems a plain rename of a folder onto an empty one succeeds and replaces it. The
    // mover must treat the empty C as taken and go on to C_1.
    writeFile((orders + QStringLiteral("/C/y.jpg")).toStdString(), "y");
    EXPECT_EQ(qb::moveToFinishedOrders(orders + QStringLiteral("/C"), done), done + QStringLiteral("/C_1"));
    // An order that does not exist gives an empty path, which is how a caller recognises that
    // nothing was moved.
    EXPECT_TRUE(qb::moveToFinishedOrders(orders + QStringLiteral("/gone.dqb"), done).isEmpty());
}

// The one reader of the shop's FTP account: a shop with one server names it
// once, and it serves as both with its own check host.
TEST(ShopFtpAccount, ReadFromShopIni)
{
    TempDir dir;
    const QString ini = QString::fromStdString((dir / "shop.ini"));
    struct Case {
        const char *text;
        // Index 0 and 1 stand for the first and second server; md5 holds the check host belonging
        // to the server at the same index.
        const char *hosts[2];
        const char *md5[2];
        int port;
        // An account is complete with a host and a user, even without a password, as the second
        // row shows. Checking needs the check hosts as well, so the third row is complete but
        // cannot check.
        bool complete, canCheck;
    } cases[] = {
        {"[Ftp]\nHost1=a\nHost2=b\nMd5Host1=ma\nMd5Host2=mb:8080\nUser=u\nPassword=p#%\nPort=2121\n",
         {"a", "b"}, {"ma", "mb:8080"}, 2121, true, true},
        {"[Ftp]\nHost2=b\nMd5Host2=mb\nUser=u\n", {"b", "b"}, {"mb", "mb"}, 21, true, true},
        {"[Ftp]\nHost1=a\nUser=u\nPort=99999\n", {"a", "a"}, {"", ""}, 21, true, false},
        {"[Ftp]\nHost1=a\nHost2=b\n", {"a", "b"}, {"", ""}, 21, false, false},
        {"[Shop]\nHost1=a\n", {"", ""}, {"", ""}, 21, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // The same file is rewritten for each row, so LoadFrom has to read it afresh and must not
        // carry values over from the row before.
        writeFile(ini.toStdString(), c.text);
        const qb::ShopFtpAccount a = qb::ShopFtpAccount::LoadFrom(ini);
        for (int i : {0, 1}) {
            // With only Host2=b in the file both places hold b, and with only Host1=a both hold a.
            // Keys under another section than Ftp are not read at all.
            EXPECT_EQ(a.hosts[i], QLatin1String(c.hosts[i]));
            EXPECT_EQ(a.md5Hosts[i], QLatin1String(c.md5[i]));
        }
        // A missing port gives 21, and so does 99999, which lies above the highest port number,
        // 65535.
        EXPECT_EQ(a.port, c.port);
        EXPECT_EQ(a.IsComplete(), c.complete);
        EXPECT_EQ(a.CanCheck(), c.canCheck);
    }
    // A file that does not exist is no special case for the caller: it yields an account that is
    // simply not complete.
    EXPECT_EQ(qb::ShopFtpAccount::LoadFrom(ini + QStringLiteral(".none")).IsComplete(), false);
}
