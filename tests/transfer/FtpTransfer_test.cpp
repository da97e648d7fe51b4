// The FTP engine against a real server (pyftpdlib on 127.0.0.1): login and its
// failures, files stored under temporary names and renamed only on request,
// resuming a partial temporary file, whole folders, listings, deletion by mask
// and downloads whose names come from the server.
#include "transfer/FtpTransfer.h"

#include "TransferServers.h"
#include "platform/Progress.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace qbtest;

namespace {

// m_srv is a member and googletest builds a fresh fixture for each test, so files left on the
// server side by one test do not reach the next. The cancel countdown is set through a free
// function, outside the fixture, which is why it is switched off both before and after a test.
class FtpEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here makes googletest skip the test body, so the tests can rely on a
        // running server and a valid port.
        ASSERT_TRUE(m_srv.running()) << "pyftpdlib did not start (tools/install-deps.sh installs python3-pyftpdlib)";
        qb::setProgressCancelAfter(-1);
    }
    void TearDown() override { qb::setProgressCancelAfter(-1); }
    void connect(CFtpTransfer &ftp)
    {
        // The 1 is the number of login attempts: a refusal throws at once instead of going through
        // a wait and another try.
        ftp.Connect(QStringLiteral("127.0.0.1"), QString::fromLatin1(TransferServers::kUser),
                    QString::fromLatin1(TransferServers::kPassword), true, m_srv.ftpPort(), 1, 10);
    }
    static std::string bytes(size_t n, int seed = 1)
    {
        std::string s;
        // 37 is odd, so 256 consecutive bytes take each value once, CR, LF and NUL included; a
        // transfer that translated line ends would show. With seed 1 the bytes begin 11, 48, 85;
        // seed 2 begins with 22. The pattern repeats after 256 bytes, so a shift by a multiple of
        // 256 shows in the length but not in the content.
        for (size_t i = 0; i < n; ++i)
            s += char((i * 37 + size_t(seed) * 11) & 0xFF);
        return s;
    }
    TransferServers m_srv;
};

} // namespace

TEST_F(FtpEngineTest, ConnectStates)
{
    CFtpTransfer ftp;
    // With zero attempts the call returns normally, so callers must ask IsConnected() and cannot
    // take a quiet return for a login.
    ftp.Connect(QStringLiteral("127.0.0.1"), QStringLiteral("x"), QStringLiteral("y"), true, m_srv.ftpPort(), 0, 10);
    EXPECT_FALSE(ftp.IsConnected()); // no attempt, no exception

    try {
        ftp.Connect(QStringLiteral("127.0.0.1"), QString::fromLatin1(TransferServers::kUser), QStringLiteral("wrong"),
                    true, m_srv.ftpPort(), 1, 10);
        FAIL() << "a refused login must throw";
    } catch (const CFTPException &e) {
        EXPECT_EQ(e.m_nCode, 1);
        // The message is the text key followed directly by the host.
        EXPECT_EQ(e.m_strText, QStringLiteral("FTPClientText7127.0.0.1"));
        EXPECT_FALSE(e.m_strText.contains(QStringLiteral("wrong"))); // no password in a message
    }
    EXPECT_FALSE(ftp.IsConnected());

    // The same object is used again after the refused login: a failed Connect must leave it able
    // to connect.
    connect(ftp);
    EXPECT_TRUE(ftp.IsConnected());
    EXPECT_EQ(ftp.m_strCurrentFolder, QStringLiteral("/"));
    try {
        // Connecting twice is an error with its own code, 2, and must be refused before the open
        // session is touched.
        connect(ftp);
        FAIL();
    } catch (const CFTPException &e) {
        EXPECT_EQ(e.m_nCode, 2);
    }
    EXPECT_TRUE(ftp.IsConnected()); // the first connection stays
    ftp.Disconnect();
    EXPECT_FALSE(ftp.IsConnected());
    EXPECT_TRUE(ftp.m_strCurrentFolder.isEmpty());
    // The unary plus turns each captureless lambda into a plain function pointer. Without it the
    // four lambdas have four different types and the braced list has no common element type to
    // loop over.
    for (auto op : {+[](CFtpTransfer &f) { f.Disconnect(); }, +[](CFtpTransfer &f) { f.MakeDirectories("mervdata/x"); },
                    +[](CFtpTransfer &f) { f.RenameFromTmp("a.tmp", "mervdata"); },
                    +[](CFtpTransfer &f) { f.Upload("/tmp/a", "mervdata", nullptr, true); }}) {
        try {
            op(ftp);
            FAIL();
        } catch (const CFTPException &e) {
            // The connection is tested before the arguments: /tmp/a need not exist, yet the code
            // is 3 and not the 5 of an unreadable local file.
            EXPECT_EQ(e.m_nCode, 3);
        }
    }
}

TEST_F(FtpEngineTest, CancelWhileWaitingBetweenAttempts)
{
    CFtpTransfer ftp;
    // The login as "nobody" is refused, and with three attempts allowed the engine goes on to
    // wait, where the countdown of 1 cancels it. Code 16 is shared with a cancelled upload; only
    // the text key differs, FTPClientText6 here and FTPClientText16 there.
    qb::setProgressCancelAfter(1);
    try {
        ftp.Connect(QStringLiteral("127.0.0.1"), QStringLiteral("nobody"), QStringLiteral("x"), true, m_srv.ftpPort(), 3, 5);
        FAIL();
    } catch (const CFTPException &e) {
        EXPECT_EQ(e.m_nCode, 16);
        EXPECT_EQ(e.m_strText, QStringLiteral("FTPClientText6"));
    }
}

TEST_F(FtpEngineTest, UploadWritesTheTemporaryNameUntilRenamed)
{
    // The retry counter shapes the temporary name: 3 is appended as a digit, while 0 and 10 both
    // give the plain ".tmp".
    struct Case { int retry; const char *tmp; } cases[] = {{0, "1234.dqb.tmp"}, {3, "1234.dqb.tmp3"}, {10, "1234.dqb.tmp"}};
    for (const Case &c : cases) {
        // The engine gets the counter by address, so it needs a variable that is not const and,
        // declared before ftp, outlives it.
        int retry = c.retry;
        CFtpTransfer ftp(nullptr, &retry);
        connect(ftp);
        // 12288 is exactly three blocks of 4096; 12291 and 12298 end in a short block of 3 and 10
        // bytes.
        const std::string data = bytes(12288 + c.retry); // a multiple of 4096 and not
        writeFile(m_srv.local("1234.dqb"), data);
        bool abort = false;
        ftp.Upload(m_srv.qlocal("1234.dqb"), QStringLiteral("/mervdata"), &abort, true);
        EXPECT_EQ(readFile(m_srv.root(std::string("mervdata/") + c.tmp)), data) << c.tmp;
        EXPECT_FALSE(std::filesystem::exists(m_srv.root("mervdata/1234.dqb")));
        EXPECT_TRUE(ftp.RenameFromTmp(QString::fromLatin1(c.tmp), QStringLiteral("mervdata")));
        EXPECT_EQ(md5sum(m_srv.root("mervdata/1234.dqb")), md5sum(m_srv.local("1234.dqb")));
        // A rename that finds no file, or no folder, returns false; an exception is kept for the
        // lost connection, code 3.
        EXPECT_FALSE(ftp.RenameFromTmp(QString::fromLatin1(c.tmp), QStringLiteral("mervdata"))); // gone now
        EXPECT_FALSE(ftp.RenameFromTmp(QString::fromLatin1(c.tmp), QStringLiteral("nowhere")));
        // Without this the next case would find the final name already present and fail its check
        // before the rename.
        std::filesystem::remove(m_srv.root("mervdata/1234.dqb"));
    }
    // The cut removes ".tmp" and what follows, a retry digit included. A doubled suffix goes
    // completely, giving "a" and not "a.tmp", and a bare ".tmp" leaves an empty name, which
    // callers have to expect.
    EXPECT_EQ(CFtpTransfer::FinalName("order.dqb.tmp3"), QStringLiteral("order.dqb"));
    EXPECT_EQ(CFtpTransfer::FinalName(".tmp"), QString());
    EXPECT_EQ(CFtpTransfer::FinalName("a.tmp.tmp"), QStringLiteral("a"));
}

TEST_F(FtpEngineTest, PartialTemporaryFileIsResumed)
{
    CFtpTransfer ftp;
    connect(ftp);
    const std::string data = bytes(12000);
    writeFile(m_srv.local("5.dqb"), data);
    // 5000 bytes already there, with a marker the resume must keep.
    std::string partial = data.substr(0, 5000);
    // The true first byte is 11, so 'R' (82) survives only if the first 5000 bytes are not sent
    // again. 5000 is not a multiple of 256, so a tail taken from the start of the file would not
    // match either.
    partial[0] = 'R';
    writeFile(m_srv.root("mervdata/5.dqb.tmp"), partial);
    ftp.Upload(m_srv.qlocal("5.dqb"), QStringLiteral("mervdata"), nullptr, true);
    const std::string stored = readFile(m_srv.root("mervdata/5.dqb.tmp"));
    // The size must be right before stored[0] is read; 12000 means that exactly the 7000 absent
    // bytes were appended.
    ASSERT_EQ(stored.size(), data.size());
    EXPECT_EQ(stored[0], 'R');
    EXPECT_EQ(stored.substr(1), data.substr(1));
    EXPECT_TRUE(ftp.IsConnected()); // logged in again after the resume

    // Complete already: nothing is sent (the marker stays).
    ftp.Upload(m_srv.qlocal("5.dqb"), QStringLiteral("mervdata"), nullptr, true);
    EXPECT_EQ(readFile(m_srv.root("mervdata/5.dqb.tmp"))[0], 'R');
}

TEST_F(FtpEngineTest, CancelAndAbortLeaveThePartialFile)
{
    CFtpTransfer ftp;
    connect(ftp);
    writeFile(m_srv.local("big.dqb"), bytes(200000));
    // Armed after the login because Connect heeds the countdown too. The file must be large enough
    // for ten progress steps to pass before its end, or nothing is thrown.
    qb::setProgressCancelAfter(10);
    try {
        ftp.Upload(m_srv.qlocal("big.dqb"), QStringLiteral("mervdata"), nullptr, true);
        FAIL();
    } catch (const CFTPException &e) {
        EXPECT_EQ(e.m_nCode, 16);
        EXPECT_EQ(e.m_strText, QStringLiteral("FTPClientText16"));
    }
    qb::setProgressCancelAfter(-1);
    // file_size throws for a file that does not exist, so this also proves that the partial file
    // was kept for a later resume.
    EXPECT_LT(std::filesystem::file_size(m_srv.root("mervdata/big.dqb.tmp")), 200000u);

    bool abort = true; // the caller's flag: no exception, nothing more sent
    // The partial file has to go first: the size of 0 expected below could not come about with its
    // bytes still there.
    std::filesystem::remove(m_srv.root("mervdata/big.dqb.tmp"));
    ftp.Upload(m_srv.qlocal("big.dqb"), QStringLiteral("mervdata"), &abort, true);
    EXPECT_EQ(std::filesystem::file_size(m_srv.root("mervdata/big.dqb.tmp")), 0u);
}

TEST_F(FtpEngineTest, UploadFailures)
{
    CFtpTransfer ftp;
    connect(ftp);
    struct Case { QString local, remote; int code; } cases[] = {
        {QStringLiteral("order.dqb"), QStringLiteral("mervdata"), 14},           // no folder part
        {m_srv.qlocal("missing.dqb"), QStringLiteral("mervdata"), 5},
        {m_srv.qlocal("1.dqb"), QStringLiteral("mervdata/none"), 7},               // no such remote folder
    };
    // The table above holds paths only; the file has to exist by the time Upload runs, so that the
    // third row passes the local checks and fails on the remote folder.
    writeFile(m_srv.local("1.dqb"), "x");
    for (const Case &c : cases) {
        try {
            ftp.Upload(c.local, c.remote, nullptr, true);
            // Not FAIL(), which would leave the test and skip the remaining rows.
            ADD_FAILURE() << c.local.toStdString();
        } catch (const CFTPException &e) {
            EXPECT_EQ(e.m_nCode, c.code) << c.local.toStdString();
        }
    }
    EXPECT_TRUE(ftp.IsConnected());
}

TEST_F(FtpEngineTest, FolderUploadCreatesTheTreeFirst)
{
    CFtpTransfer ftp;
    connect(ftp);
    writeFile(m_srv.local("77/order.qbu_"), "desc");
    writeFile(m_srv.local("77/pics/a.jpg"), bytes(5000, 2));
    writeFile(m_srv.local("77/pics/deep/b.jpg"), bytes(300, 3));
    std::filesystem::create_directories(m_srv.local("77/empty"));
    // Backslashes in the remote path work as separators. With a mask the engine creates the remote
    // folder itself, whereas a single file sent to a folder that does not exist fails with code 7.
    ftp.Upload(m_srv.qlocal("77/*"), QStringLiteral("mervdata\\77"), nullptr, true);
    EXPECT_TRUE(std::filesystem::is_directory(m_srv.root("mervdata/77/empty")));
    EXPECT_EQ(readFile(m_srv.root("mervdata/77/order.qbu_.tmp")), "desc");
    EXPECT_EQ(readFile(m_srv.root("mervdata/77/pics/a.jpg.tmp")), bytes(5000, 2));
    EXPECT_EQ(readFile(m_srv.root("mervdata/77/pics/deep/b.jpg.tmp")), bytes(300, 3));

    // A mask that matches nothing still creates the folder.
    std::filesystem::create_directories(m_srv.local("88"));
    ftp.Upload(m_srv.qlocal("88/*.dqb"), QStringLiteral("mervdata/88"), nullptr, true);
    EXPECT_TRUE(std::filesystem::is_directory(m_srv.root("mervdata/88")));
}

TEST_F(FtpEngineTest, ListingDeletionAndDownload)
{
    writeFile(m_srv.root("mervdata/a.tmp"), "aa");
    writeFile(m_srv.root("mervdata/b.dqb"), "bbb");
    writeFile(m_srv.root("mervdata/x/c.tmp"), "c");
    writeFile(m_srv.root("mervdata/x/d.jpg"), "dddd");
    CFtpTransfer ftp;
    connect(ftp);

    QStringList flat;
    ftp.ListRemote(QStringLiteral("/mervdata"), false, flat, false, false);
    flat.sort();
    // A line reads name|folder/|size, with an empty name and size 0 for a folder. The sort removes
    // the dependence on listing order: '|' (0x7C) comes after the letters, and 'x' (0x78) before
    // '|', so the sub-folder precedes its parent.
    EXPECT_EQ(flat, (QStringList{"a.tmp|/mervdata/|2", "b.dqb|/mervdata/|3", "|/mervdata/x/|0", "|/mervdata/|0"}));
    QStringList deep;
    ftp.ListRemote(QStringLiteral("mervdata"), false, deep, true, false);
    // Two folder lines and four file lines. Index 0 is mervdata itself, 1 and 2 are its files, 3
    // is x, and x's files come last.
    ASSERT_EQ(deep.size(), 6);
    EXPECT_EQ(deep[0], QStringLiteral("|/mervdata/|0"));
    EXPECT_EQ(deep[3], QStringLiteral("|/mervdata/x/|0")); // the sub-folder's lines follow the folder's files
    try {
        QStringList none;
        ftp.ListRemote(QStringLiteral("nowhere"), false, none, false, false);
        FAIL();
    } catch (const CFTPException &e) {
        EXPECT_EQ(e.m_nCode, 7);
    }

    // Download of the whole tree, then deletion of every *.tmp below mervdata.
    const QString target = m_srv.qlocal("down");
    QDir().mkpath(target);
    // Only "down" was made beforehand; the download creates down/x itself.
    ftp.Download(QStringLiteral("mervdata/*"), target, nullptr, true);
    EXPECT_EQ(readFile(m_srv.local("down/b.dqb")), "bbb");
    EXPECT_EQ(readFile(m_srv.local("down/x/d.jpg")), "dddd");
    try {
        ftp.Download(QStringLiteral("/mervdata/b.dqb"), m_srv.qlocal("one"), nullptr, false);
        FAIL() << "a missing local folder is not made for one file";
    } catch (const CFTPException &e) {
        EXPECT_EQ(e.m_nCode, 4);
    }
    QDir().mkpath(m_srv.qlocal("one"));
    ftp.Download(QStringLiteral("/mervdata/b.dqb"), m_srv.qlocal("one"), nullptr, false);
    EXPECT_EQ(readFile(m_srv.local("one/b.dqb")), "bbb");

    // The first true carries the deletion into sub-folders, which is how x/c.tmp goes as well.
    ftp.DeleteRemote(QStringLiteral("mervdata/*.tmp"), nullptr, true, true);
    EXPECT_FALSE(std::filesystem::exists(m_srv.root("mervdata/a.tmp")));
    EXPECT_FALSE(std::filesystem::exists(m_srv.root("mervdata/x/c.tmp")));
    EXPECT_TRUE(std::filesystem::exists(m_srv.root("mervdata/x/d.jpg")));
    ftp.DeleteRemote(QStringLiteral("/mervdata/b.dqb"), nullptr, false, true);
    EXPECT_FALSE(std::filesystem::exists(m_srv.root("mervdata/b.dqb")));
    try {
        ftp.DeleteRemote(QStringLiteral("mervdata/b.dqb"), nullptr, false, true);
        FAIL();
    } catch (const CFTPException &e) {
        // Deleting a file that is not there throws, unlike RenameFromTmp, which returns false.
        EXPECT_EQ(e.m_nCode, 11);
    }
    try {
        // An empty path is refused outright with code 13, so an unset folder name cannot turn into
        // a removal at the root.
        ftp.RemoveRemoteFolders(QString(), nullptr, false, true);
        FAIL();
    } catch (const CFTPException &e) {
        EXPECT_EQ(e.m_nCode, 13);
    }
    // x still holds d.jpg, and a server refuses to remove a folder with content, so the engine has
    // to empty it first.
    ftp.RemoveRemoteFolders(QStringLiteral("mervdata/x*"), nullptr, true, true);
    EXPECT_FALSE(std::filesystem::exists(m_srv.root("mervdata/x")));
}

// The text of a refusal reaches the user's message: the server's reply with its
// control characters escaped, and for a listing cut at the bound, the bound.
TEST_F(FtpEngineTest, RefusalTextsForTheMessage)
{
    CFtpTransfer ftp;
    connect(ftp);
    auto refusal = [&](const QString &folder) {
        try {
            QStringList lines;
            ftp.ListRemote(folder, false, lines, false, false);
        } catch (const CFTPException &e) {
            EXPECT_EQ(e.m_nCode, 7);
            return e.m_strText;
        }
        ADD_FAILURE() << "no refusal";
        return QString();
    };
    // The raw string holds the escapes as spelled-out characters, and the server side turns them
    // into control bytes. The engine writes them back as \x and two uppercase hex digits, so \r
    // comes out as \x0D; the reply code 550 stays in front.
    m_srv.hostileRefusals(R"(\x1b]0;owned\x07\x1b[2J\rOK)");
    EXPECT_EQ(refusal(QStringLiteral("nowhere")), QStringLiteral(R"(550 \x1B]0;owned\x07\x1B[2J\x0DOK)"));
    m_srv.bigListings(40);
    // An oversized listing has the same code 7 as a folder that does not exist, so only the text
    // tells the user which it was.
    EXPECT_EQ(refusal(QStringLiteral("mervdata")),
              QStringLiteral("the folder's listing passes 16 MiB, the most that is read of one folder"));
}

// A plain TEST, since IsSafeLocalName is static and needs no server.
TEST(FtpEngineNames, DownloadTargetsFromTheServerAreChecked)
{
    // The dots are rejected only as whole names, so "..hidden" passes. Both slashes count as
    // separators whatever the platform, because either could lead a download out of its target
    // folder.
    struct Case { const char *name; bool safe; } cases[] = {
        {"order.dqb", true}, {"..", false}, {".", false}, {"", false}, {"a/b", false}, {"a\\b", false},
        {"..hidden", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CFtpTransfer::IsSafeLocalName(QString::fromUtf8(c.name)), c.safe) << c.name;
}
