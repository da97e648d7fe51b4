// qbtool ftp put/list against pyftpdlib and qbtool md5 against md5sum: what the
// tool stores arrives byte for byte, the password never shows, and bad usage
// gets the usage exit code.
#include "TransferServers.h"

#include <gtest/gtest.h>

using namespace qbtest;

namespace {
std::string ftpCommand(const TransferServers &srv, const std::string &args, const char *password)
{
    return std::string("QB_FTP_PASSWORD=") + shellQuote(password) + " " + shellQuote(qbtool()) + " ftp " + args +
           " --host 127.0.0.1 --port " + std::to_string(srv.ftpPort()) + " --user " + TransferServers::kUser + " 2>&1";
}
} // namespace

TEST(QbtoolFtp, PutAndListAgainstPyftpdlib)
{
    TransferServers srv;
    ASSERT_TRUE(srv.running());
    std::string data;
    for (int i = 0; i < 70000; ++i)
        data += char(i % 251);
    writeFile(srv.local("a b.dqb"), data);
    RunResult r = run(ftpCommand(srv, "put " + shellQuote(srv.local("a b.dqb")) + " mervdata/", TransferServers::kPassword));
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(md5sum(srv.root("mervdata/a b.dqb")), md5sum(srv.local("a b.dqb")));
    r = run(ftpCommand(srv, "put " + shellQuote(srv.local("a b.dqb")) + " /mervdata/renamed.bin", TransferServers::kPassword));
    EXPECT_EQ(r.exitCode, 0) << r.out;
    std::filesystem::create_directories(srv.root("mervdata/sub"));

    r = run(ftpCommand(srv, "list mervdata", TransferServers::kPassword));
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("a b.dqb\t70000\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("renamed.bin\t70000\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("sub/\n"), std::string::npos) << r.out;

    r = run(ftpCommand(srv, "list mervdata", "not-the-password"));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out.rfind("qbtool ftp: ", 0), 0u) << r.out;
    EXPECT_EQ(r.out.find("not-the-password"), std::string::npos);
    r = run(ftpCommand(srv, "list nowhere", TransferServers::kPassword));
    EXPECT_EQ(r.exitCode, 1) << r.out;
    for (const char *bad : {"put onlyone", "list", "fetch x", "list --port 99999 x"})
        EXPECT_EQ(run(ftpCommand(srv, bad, "x")).exitCode, 2) << bad;
}

// A server's refusal is printed in the error line; what it holds of control
// characters would recolour, retitle or clear the terminal, or forge a line.
TEST(QbtoolFtp, ServerWordsReachTheTerminalEscaped)
{
    TransferServers srv;
    ASSERT_TRUE(srv.running());
    struct Case {
        const char *what;
        const char *sent;  // the refusal's text, in Python's escapes
        const char *shown; // what the error line holds instead
    } cases[] = {
        {"colour", R"(\x1b[31mred\x1b[0m)", R"(\x1B[31mred\x1B[0m)"},
        {"window title", R"(\x1b]0;owned\x07)", R"(\x1B]0;owned\x07)"},
        {"clear screen", R"(\x1b[2J\x1b[H)", R"(\x1B[2J\x1B[H)"},
        {"forged line", R"(no\rqbtool ftp: done)", R"(no\x0Dqbtool ftp: done)"},
        {"C1 control sequence", R"(\x9b2J)", R"(\xC2\x9B2J)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        srv.hostileRefusals(c.sent);
        for (const char *args : {"list nowhere", "list mervdata"}) {
            const bool login = std::string(args) == "list mervdata";
            const RunResult r = run(ftpCommand(srv, args, login ? "wrong" : TransferServers::kPassword));
            EXPECT_EQ(r.exitCode, 1) << r.out;
            EXPECT_NE(r.out.find(c.shown), std::string::npos) << r.out;
            for (const char *raw : {"\x1b", "\a", "\r", "\xc2\x9b"})
                EXPECT_EQ(r.out.find(raw), std::string::npos) << args << ": " << r.out;
        }
    }
}

// A listing past the client's bound is cut off: the error names the bound,
// not the server's "125 Data connection already open" that came before it.
TEST(QbtoolFtp, OverlongListingNamesTheBound)
{
    TransferServers srv;
    ASSERT_TRUE(srv.running());
    srv.bigListings(40);
    const RunResult r = run(ftpCommand(srv, "list mervdata", TransferServers::kPassword));
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_EQ(r.out, "qbtool ftp: cannot list /mervdata: the folder's listing passes 16 MiB, the most that is read of "
                     "one folder\n");
}

TEST(QbtoolMd5, AgreesWithMd5sum)
{
    TempDir t;
    for (size_t len : {size_t(0), size_t(3), size_t(1024), size_t(5000)}) {
        writeFile(t / "f", std::string(len, 'q'));
        const RunResult r = run(shellQuote(qbtool()) + " md5 " + shellQuote(t / "f"));
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, md5sum(t / "f") + "\n") << len;
    }
    const RunResult missing = run(shellQuote(qbtool()) + " md5 " + shellQuote(t / "none") + " 2>&1");
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(run(shellQuote(qbtool()) + " md5 2>/dev/null").exitCode, 2);
}

// The transfer commands run in the light program beside qbtool: an upload
// must not load Qt's GUI libraries (some 20 MB and much of a short upload's
// time), whichever way the build grows.
TEST(QbtoolMd5, TransferCommandsLoadNoGuiLibraries)
{
    TempDir t;
    writeFile(t / "f", "abc");
    const RunResult r = run("LD_DEBUG=files " + shellQuote(qbtool()) + " md5 " + shellQuote(t / "f") + " 2>&1");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find(md5sum(t / "f")), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("libQt6Core"), std::string::npos) << "no loader trace: " << r.out.substr(0, 2000);
    for (const char *heavy : {"libQt6Gui", "libQt6Widgets", "qbtool-designer"})
        EXPECT_EQ(r.out.find(heavy), std::string::npos) << heavy;
}
