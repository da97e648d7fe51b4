// The SSH client against OpenSSH's sshd, started here on 127.0.0.1 with a
// throw-away host key and configuration: every key exchange we speak, both
// host-key types, password authentication and a direct-tcpip tunnel to a
// Python echo server, byte for byte. Tampering and unknown host keys must end
// the session.
#include "netlib/base/DataBuffer.h"
#include "netlib/base/Logger.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/net/ClsSocksClient.h"
#include "netlib/net/Socket2.h"
#include "netlib/net/SshChannel.h"
#include "netlib/net/SshTransport.h"

#include "TlsTestSupport.h"
#include "netlib/NetTestUtil.h"
#include "TestUtil.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using qbtest::readFile;
using tlstest::ServerProcess;

namespace {

// Runs the SSH client, the connection object above it and the qbtool ssh-tunnel command against a
// real sshd and small helper servers on the loopback address. The suite set-up prepares what the
// tests share: a login account, a scratch directory with key files and an echo server. Each test
// then starts sshd with the configuration it needs. The usual order is startSshd, knownHosts
// (which needs the port startSshd has picked), connect, requestUserAuthService,
// authenticatePassword, and then a channel to a helper server. What comes back through the channel
// is compared with what was sent, and the tests that expect a refusal also check its cause.
const char *kUser = "qbsshtest";
const char *kPassword = "Tunnel-Pw-7391";

// Returns the wait status of the shell, not an exit code. Zero means success, but on Linux an exit
// code of 1 comes back as 256, so callers should compare with zero and nothing else.
int run(const std::string &cmd) { return std::system(cmd.c_str()); }

// Each connection gets a thread of its own, so two channels can be open at once and a connection
// that stays idle does not hold up the next one. A connection is echoed until the peer ends its
// sending side, when recv returns nothing.
const char *kEchoScript = R"PY(
import socket, sys, threading
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", int(sys.argv[1]))); s.listen(8)
def serve(c):
    while True:
        d = c.recv(65536)
        if not d: break
        c.sendall(d)
    c.close()
while True:
    c, _ = s.accept()
    threading.Thread(target=serve, args=(c,), daemon=True).start()
)PY";

// One sshd configuration: the key exchanges, host-key types and ciphers it
// allows, compression, and the data after which it re-keys (empty: never).
struct ServerSetup {
    // The three lists use the comma-separated syntax of sshd_config and go into the file
    // unchanged.
    std::string kex;
    std::string hostKeyAlgs;
    std::string ciphers;
    bool compression;
    // Besides setting the server's limit, this tells the tunnel test whether the exchange hash
    // must have moved away from the session identifier.
    std::string rekeyLimit;
};

// The default cipher list leaves three choices open, so which one is used depends on the client.
// SSH takes the first name in the client's list that the server also allows.
ServerSetup sshdWith(const char *kex, const char *hostKeyAlgs, const char *ciphers = "aes256-cbc,aes128-cbc,3des-cbc",
                     bool compression = false, const char *rekeyLimit = "")
{
    return ServerSetup{kex, hostKeyAlgs, ciphers, compression, rekeyLimit};
}

// The static members last for the whole suite, while the sshd process and its port belong to a
// single test, since GoogleTest builds a new fixture object for each one.
class SshServerTest : public ::testing::Test {
protected:
    // An obstacle is not reported as a failure here. Its reason is stored in s_skip and the
    // function returns, which can leave s_dir empty and s_echo null; SetUp and TearDownTestSuite
    // have to cope with that.
    static void SetUpTestSuite()
    {
        // With --gtest_repeat the set-up runs again in the same process, and a reason left from
        // the previous pass would skip the tests once more.
        s_skip.clear();
        if (access("/usr/sbin/sshd", X_OK) != 0) {
            s_skip = "sshd is not installed (openssh-server)";
            return;
        }
        // The account is created when it is missing and the tear-down leaves it in place, so a
        // later run finds it here and goes past useradd.
        if (getpwnam(kUser) == nullptr) {
            if (geteuid() != 0) {
                s_skip = "the test user does not exist and we are not root to create it";
                return;
            }
            // The account gets no home directory (-M) but does get a real shell, because sshd
            // turns away users whose shell does not exist.
            if (run(std::string("useradd -M -s /bin/sh ") + kUser + " >/dev/null 2>&1") != 0) {
                s_skip = "could not create the test user";
                return;
            }
        }
        if (geteuid() != 0) {
            s_skip = "sshd with password authentication needs root";
            return;
        }
        // Set on each run and not just after useradd, so an account left by an earlier run has the
        // password the tests use.
        run(std::string("echo '") + kUser + ":" + kPassword + "' | chpasswd");
        // sshd will not start without its privilege separation directory. If it already exists the
        // call fails and changes nothing, so the result is not looked at.
        mkdir("/run/sshd", 0755);
        // mkdtemp writes the generated name over the X characters, so the template has to be a
        // writable array and not a string literal.
        char tmpl[] = "/tmp/qbsshXXXXXX";
        s_dir = mkdtemp(tmpl);
        // The empty passphrase lets sshd load the key without anyone there to type one.
        run("ssh-keygen -q -t rsa -b 2048 -N '' -f " + s_dir + "/host_rsa");
        run("ssh-keygen -q -t dsa -N '' -f " + s_dir + "/host_dsa");
        // This pair is never named in sshd's configuration. Its public half stands for a key that
        // does not match the host.
        run("ssh-keygen -q -t rsa -b 2048 -N '' -f " + s_dir + "/other_rsa");
        s_echoPort = tlstest::freePort();
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the script before Python is started on it.
        std::ofstream(s_dir + "/echo.py") << kEchoScript;
        s_echo = new ServerProcess({"python3", s_dir + "/echo.py", std::to_string(s_echoPort)}, s_echoPort,
                                   s_dir + "/echo.log");
        // The process object stays in s_echo even when it is not ready; the tear-down deletes it
        // in both cases.
        if (!s_echo->ready())
            s_skip = "the echo server did not start";
    }
    // Also has to work after a set-up that gave up early: deleting a null s_echo does nothing, and
    // the test on s_dir keeps rm from running without a directory.
    static void TearDownTestSuite()
    {
        delete s_echo;
        s_echo = nullptr;
        if (!s_dir.empty())
            run("rm -rf " + s_dir);
    }

    // A skip raised in SetUp keeps the test body from running, so the tests can rely on root
    // rights, the account and the echo server without checking for them.
    void SetUp() override
    {
        if (!s_skip.empty())
            GTEST_SKIP() << s_skip;
    }

    // Starts sshd for one configuration; false when it does not come up.
    bool startSshd(const ServerSetup &setup)
    {
        // Each start picks a new port. A known_hosts file written before this call would therefore
        // name the wrong one.
        m_port = tlstest::freePort();
        std::string cfg = s_dir + "/sshd_config";
        std::ofstream f(cfg);
        // Both host keys are loaded for each configuration, and HostKeyAlgorithms decides which
        // may be offered. Public key and keyboard-interactive logins are off so that the password
        // method is the one being tested, and without AllowTcpForwarding sshd would refuse the
        // direct-tcpip channels.
        f << "Port " << m_port << "\nListenAddress 127.0.0.1\n"
          << "HostKey " << s_dir << "/host_rsa\nHostKey " << s_dir << "/host_dsa\n"
          << "PidFile " << s_dir << "/sshd.pid\n"
          << "UsePAM no\nPasswordAuthentication yes\nKbdInteractiveAuthentication no\n"
          << "PubkeyAuthentication no\nStrictModes no\nAllowTcpForwarding yes\nPermitRootLogin no\n"
          << "KexAlgorithms " << setup.kex << "\n"
          << "HostKeyAlgorithms " << setup.hostKeyAlgs << "\n"
          << "PubkeyAcceptedAlgorithms +ssh-rsa\n"
          << "Ciphers " << setup.ciphers << "\n"
          << "MACs hmac-sha1,hmac-md5\n"
          << "Compression " << (setup.compression ? "yes" : "no") << "\n";
        // Without this line sshd keeps its own default limit, which lies far above the amounts
        // sent in these tests.
        if (!setup.rekeyLimit.empty())
            f << "RekeyLimit " << setup.rekeyLimit << "\n";
        // The text may still sit in the stream's buffer; closing it makes sure sshd reads a
        // complete file.
        f.close();
        // With -D sshd stays in the foreground, so the child process is the server itself and not
        // a parent that exits at once; -e sends its messages to standard error instead of the
        // system log. The path must be absolute because sshd executes itself again for
        // connections.
        m_sshd = std::make_unique<ServerProcess>(
            std::vector<std::string>{"/usr/sbin/sshd", "-D", "-e", "-f", cfg}, m_port, s_dir + "/sshd.log");
        return m_sshd->ready();
    }

    // A known_hosts file naming the given public key file for our host and port.
    std::string knownHosts(const char *pubFile, int port = 0)
    {
        // A public key file holds the type, the base64 key and a comment. The first two words are
        // what a known_hosts line needs, so the comment is dropped.
        std::string pub = readFile(s_dir + "/" + pubFile);
        std::istringstream in(pub);
        std::string type, key;
        in >> type >> key;
        // One file serves all calls and is overwritten by each, so a path returned earlier shows
        // the content of the latest call.
        std::string path = s_dir + "/known_hosts";
        std::ofstream(path) << "[127.0.0.1]:" << (port ? port : m_port) << " " << type << " " << key << "\n";
        return path;
    }

    // Reads the file again on each call, so lines that sshd wrote in the meantime are included.
    std::string sshdLog() { return readFile(s_dir + "/sshd.log"); }

    // Empty means the tests may run; otherwise it holds the reason shown for each skipped test.
    static std::string s_skip;
    static std::string s_dir;
    static int s_echoPort;
    static ServerProcess *s_echo;
    int m_port = 0;
    std::unique_ptr<ServerProcess> m_sshd;
};

std::string SshServerTest::s_skip;
std::string SshServerTest::s_dir;
int SshServerTest::s_echoPort = 0;
ServerProcess *SshServerTest::s_echo = nullptr;

// Sends all of data through the channel and reads the same number of bytes back.
bool echoThrough(SshTransport &t, SshChannel &ch, const std::string &data, std::string &back, LogBase &log)
{
    // All the data is sent before the first read below, so with the larger sizes the echo can
    // already be coming in while the send is still under way.
    if (!t.channelSendData(ch, reinterpret_cast<const unsigned char *>(data.data()),
                           static_cast<uint32_t>(data.size()), 65536, nullptr, log))
        return false;
    DataBuffer got;
    // SSH delivers the data in packets, so one read may bring just a part of it; the loop goes on
    // until the byte count is reached.
    while (got.getSize() < data.size()) {
        SshReadResult res;
        if (!t.readChannelData(ch, 10000, true, 10000, got, got, nullptr, log, res))
            return false;
        // An early end of the channel is not a failure of this function. It returns true with a
        // short result, and the caller's comparison then reports both sizes.
        if (res.close || res.eof)
            break;
    }
    back.assign(reinterpret_cast<const char *>(got.getData()), got.getSize());
    return true;
}

// One row of the tunnel test: the server's configuration, the client's preferences, and the
// algorithms the negotiation must settle on.
struct TunnelCase {
    const char *name;
    ServerSetup server;
    const char *forceKex;
    const char *forceCipher;
    bool preferRsa;
    const char *pubFile;
    // Each row's server allows a single key exchange, so a connection that succeeds must have used
    // that one.
    int expectKex;
    // This depends on preferRsa when the server offers both types: the DSS row allows ssh-dss and
    // ssh-rsa, sets preferRsa to false and expects the DSS key.
    int expectHostKey;
    int expectCipher;
    size_t bytes;
};

TEST_F(SshServerTest, EveryKeyExchangeAuthenticatesAndTunnelsAnEchoByteForByte)
{
    // The sizes run from 1000 bytes, which fit in one packet, to several hundred thousand, which
    // need many. In the re-key row 500000 bytes are more than seven times the 64K limit (65536),
    // so new keys are agreed on in the middle of the transfer.
    const TunnelCase cases[] = {
        {"group1 + aes128", sshdWith("diffie-hellman-group1-sha1", "ssh-rsa"), "", "aes128-cbc", true, "host_rsa.pub",
         kSshKexGroup1, kSshHostKeyRsa, kSshAes128Cbc, 1000},
        {"group14 + aes256", sshdWith("diffie-hellman-group14-sha1", "ssh-rsa"), "", "", true, "host_rsa.pub", kSshKexGroup14,
         kSshHostKeyRsa, kSshAes256Cbc, 400000},
        {"gex-sha1 + 3des", sshdWith("diffie-hellman-group-exchange-sha1", "ssh-rsa"), "", "3des-cbc", true, "host_rsa.pub",
         kSshKexGexSha1, kSshHostKeyRsa, kSsh3desCbc, 70000},
        {"gex-sha256 + aes256", sshdWith("diffie-hellman-group-exchange-sha256", "ssh-rsa"), "", "", true, "host_rsa.pub",
         kSshKexGexSha256, kSshHostKeyRsa, kSshAes256Cbc, 5000},
        {"dss host key", sshdWith("diffie-hellman-group14-sha1", "ssh-dss,ssh-rsa"), "", "", false, "host_dsa.pub",
         kSshKexGroup14, kSshHostKeyDss, kSshAes256Cbc, 5000},
        {"zlib both ways", sshdWith("diffie-hellman-group14-sha1", "ssh-rsa", "aes128-cbc", true), "", "", true,
         "host_rsa.pub", kSshKexGroup14, kSshHostKeyRsa, kSshAes128Cbc, 300000},
        {"server re-keys every 64K", sshdWith("diffie-hellman-group-exchange-sha1", "ssh-rsa", "aes128-cbc", false, "64K"),
         "", "", true, "host_rsa.pub", kSshKexGexSha1, kSshHostKeyRsa, kSshAes128Cbc, 500000},
    };
    // A failed ASSERT leaves the whole test, so the rows after it are not tried, while a failed
    // EXPECT lets the row go on.
    for (const TunnelCase &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(startSshd(c.server)) << sshdLog();
        Logger log;
        SshTransport t;
        t.ForceKex = c.forceKex;
        t.ForceCipher = c.forceCipher;
        t.PreferRsaHostKey = c.preferRsa;
        // Compression is used when both sides offer it, so the client's setting follows the
        // server's.
        t.EnableCompression = c.server.compression;
        t.KnownHostsPath = knownHosts(c.pubFile);
        StringBuffer text;
        // The comma expression first fills text from the log and then yields its characters.
        // GoogleTest evaluates the streamed message on failure, so a passing row does not pay for
        // it.
        ASSERT_TRUE(t.connect("127.0.0.1", m_port, nullptr, log)) << (log.getText(text), text.getString())
                                                                  << sshdLog();
        EXPECT_EQ(t.kexAlgorithm(), c.expectKex);
        EXPECT_EQ(t.hostKeyAlgorithm(), c.expectHostKey);
        // SSH negotiates the cipher for each direction separately, so both are checked.
        EXPECT_EQ(t.activeCipherOut(), c.expectCipher);
        EXPECT_EQ(t.activeCipherIn(), c.expectCipher);
        ASSERT_TRUE(t.requestUserAuthService(nullptr, log));
        bool authFailed = false;
        ASSERT_TRUE(t.authenticatePassword(kUser, kPassword, authFailed, nullptr, log))
            << (log.getText(text), text.getString()) << sshdLog();
        SshChannel ch;
        // The client chooses the number by which the server will address this channel, so it has
        // to be set before the open request goes out.
        ch.clientChannel = SshChannel::nextChannelNumber();
        // This address is resolved and connected to by sshd, not by the client; here both are on
        // the same machine.
        ch.targetHost = "127.0.0.1";
        ch.targetPort = static_cast<uint32_t>(s_echoPort);
        uint32_t failCode = 0;
        StringBuffer failReason;
        SshReadResult res;
        ASSERT_TRUE(t.openDirectTcpip(ch, failCode, failReason, nullptr, log, res)) << failReason.getString();
        // For the compression row these bytes are replaced below by a 27-character phrase. The
        // index i % 27 walks through it, so byte 26 is the closing blank and byte 27 is the first
        // letter again.
        std::string data = qbtest::randomBytes(c.bytes, static_cast<uint32_t>(c.bytes));
        // Compressible data, so that sshd's compressor refers back into earlier packets.
        if (c.server.compression)
            for (size_t i = 0; i < data.size(); ++i)
                data[i] = "tunnel text repeats itself "[i % 27];
        std::string back;
        ASSERT_TRUE(echoThrough(t, ch, data, back, log)) << (log.getText(text), text.getString());
        // Compared as a plain condition, because EXPECT_EQ would print both binary strings on a
        // mismatch.
        EXPECT_TRUE(back == data) << "echo differs: " << back.size() << " of " << data.size() << " bytes";
        // A re-key computes a new exchange hash; the session identifier stays the first one.
        EXPECT_EQ(!c.server.rekeyLimit.empty(), !t.exchangeHash().equals(t.sessionId()));
        // The next line expects closeReceived at once, so closeChannel must have taken in the
        // server's answering close and not merely sent its own.
        EXPECT_TRUE(t.closeChannel(ch, nullptr, log));
        EXPECT_TRUE(ch.closeReceived);
        t.disconnect(log);
        // Ends this row's sshd before the next one starts. The assignment in startSshd would
        // destroy the old process object after creating the new one, and both would share one log
        // and one configuration file.
        m_sshd.reset();
    }
}

// Sends a different text on each channel and reads them back one after the other, so data handed
// to the wrong channel shows up as a mismatch.
TEST_F(SshServerTest, TwoChannelsShareOneConnection)
{
    ASSERT_TRUE(startSshd(sshdWith("diffie-hellman-group14-sha1", "ssh-rsa")));
    Logger log;
    SshTransport t;
    t.KnownHostsPath = knownHosts("host_rsa.pub");
    ASSERT_TRUE(t.connect("127.0.0.1", m_port, nullptr, log));
    ASSERT_TRUE(t.requestUserAuthService(nullptr, log));
    bool authFailed = false;
    ASSERT_TRUE(t.authenticatePassword(kUser, kPassword, authFailed, nullptr, log));
    SshChannel a, b;
    for (SshChannel *ch : {&a, &b}) {
        ch->clientChannel = SshChannel::nextChannelNumber();
        ch->targetHost = "127.0.0.1";
        ch->targetPort = static_cast<uint32_t>(s_echoPort);
        uint32_t code = 0;
        StringBuffer reason;
        SshReadResult res;
        ASSERT_TRUE(t.openDirectTcpip(*ch, code, reason, nullptr, log, res));
    }
    EXPECT_NE(a.clientChannel, b.clientChannel);
    // Both send before either reads: b's answer arrives while a is read and must wait in the queue.
    std::string da = "first channel", db = "second channel, longer";
    ASSERT_TRUE(t.channelSendData(a, reinterpret_cast<const unsigned char *>(da.data()), da.size(), 1024, nullptr, log));
    ASSERT_TRUE(t.channelSendData(b, reinterpret_cast<const unsigned char *>(db.data()), db.size(), 1024, nullptr, log));
    // Gives both echoes time to arrive, so that reading the first channel really meets data meant
    // for the second.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    DataBuffer got;
    while (got.getSize() < da.size()) {
        SshReadResult res;
        ASSERT_TRUE(t.readChannelData(a, 5000, true, 5000, got, got, nullptr, log, res));
    }
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(got.getData()), got.getSize()), da);
    // The loops count the bytes in got. Without the clear, the 13 bytes of the first answer would
    // count towards the 22 expected from the second.
    got.clear();
    while (got.getSize() < db.size()) {
        SshReadResult res;
        ASSERT_TRUE(t.readChannelData(b, 5000, true, 5000, got, got, nullptr, log, res));
    }
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(got.getData()), got.getSize()), db);
    t.disconnect(log);
}

// The connection and the service request must succeed first, so the refusal can be put down to the
// password.
TEST_F(SshServerTest, WrongPasswordIsRefused)
{
    ASSERT_TRUE(startSshd(sshdWith("diffie-hellman-group14-sha1", "ssh-rsa")));
    Logger log;
    SshTransport t;
    t.KnownHostsPath = knownHosts("host_rsa.pub");
    ASSERT_TRUE(t.connect("127.0.0.1", m_port, nullptr, log));
    ASSERT_TRUE(t.requestUserAuthService(nullptr, log));
    bool authFailed = false;
    EXPECT_FALSE(t.authenticatePassword(kUser, "not-the-password", authFailed, nullptr, log));
    // Tells a refused password from a broken connection, which would make authenticatePassword
    // return false as well.
    EXPECT_TRUE(authFailed);
}

// The key can be approved by a known_hosts entry or by the HostKeyCheck callback, and with neither
// the connection must fail. The verdict has to come out of connect itself, since no case goes on
// to authentication.
TEST_F(SshServerTest, UnknownHostKeyIsRefusedBeforeAuthentication)
{
    ASSERT_TRUE(startSshd(sshdWith("diffie-hellman-group14-sha1", "ssh-rsa")));
    struct Case {
        const char *name;
        const char *knownPub; // null: no known-hosts file
        // Has a meaning just where useCallback is true; otherwise no callback is installed to
        // return it.
        bool callbackAnswer;
        bool useCallback;
        bool expectOk;
    } cases[] = {
        {"another key for this host", "other_rsa.pub", false, false, false},
        {"no file, no check", nullptr, false, false, false},
        {"check says no", nullptr, false, true, false},
        {"check says yes", nullptr, true, true, true},
        {"listed key", "host_rsa.pub", false, false, true},
    };
    std::string expectFp;
    {
        // ssh-keygen judges the fingerprint the check is shown.
        FILE *p = popen(("ssh-keygen -l -E sha256 -f " + s_dir + "/host_rsa.pub").c_str(), "r");
        char buf[512] = {};
        ASSERT_TRUE(p && fgets(buf, sizeof buf, p));
        pclose(p);
        // ssh-keygen -l prints the key length first and the fingerprint second, in the form "2048
        // SHA256:...". The second word is kept with its prefix, so the client has to show the same
        // form.
        std::istringstream in(buf);
        std::string bits;
        in >> bits >> expectFp;
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Logger log;
        SshTransport t;
        if (c.knownPub)
            t.KnownHostsPath = knownHosts(c.knownPub);
        std::string seenFp;
        // The lambda holds references to seenFp and c, so it must not be called after this pass of
        // the loop. It uses EXPECT and not ASSERT because a failed ASSERT returns without a value,
        // which a function returning bool cannot do.
        if (c.useCallback)
            t.HostKeyCheck = [&](const char *host, int port, const char *type, const DataBuffer &, const char *fp) {
                EXPECT_STREQ(host, "127.0.0.1");
                EXPECT_EQ(port, m_port);
                EXPECT_STREQ(type, "ssh-rsa");
                seenFp = fp;
                return c.callbackAnswer;
            };
        EXPECT_EQ(t.connect("127.0.0.1", m_port, nullptr, log), c.expectOk);
        // seenFp starts out empty, so this also proves that the callback was called, even in the
        // case where it says no.
        if (c.useCallback) {
            EXPECT_EQ(seenFp, expectFp);
        }
        // Returning false is not enough: a refused host key must not leave an open connection
        // behind.
        if (!c.expectOk) {
            EXPECT_FALSE(t.isConnected());
        }
    }
}

// Covers the direction from client to server: the client damages one of its own packets and sshd
// has to notice it.
TEST_F(SshServerTest, TamperedPacketEndsTheSession)
{
    ASSERT_TRUE(startSshd(sshdWith("diffie-hellman-group14-sha1", "ssh-rsa")));
    Logger log;
    SshTransport t;
    t.KnownHostsPath = knownHosts("host_rsa.pub");
    ASSERT_TRUE(t.connect("127.0.0.1", m_port, nullptr, log));
    ASSERT_TRUE(t.requestUserAuthService(nullptr, log));
    bool authFailed = false;
    ASSERT_TRUE(t.authenticatePassword(kUser, kPassword, authFailed, nullptr, log));
    SshChannel ch;
    ch.clientChannel = SshChannel::nextChannelNumber();
    ch.targetHost = "127.0.0.1";
    ch.targetPort = static_cast<uint32_t>(s_echoPort);
    uint32_t code = 0;
    StringBuffer reason;
    SshReadResult res;
    ASSERT_TRUE(t.openDirectTcpip(ch, code, reason, nullptr, log, res));
    // Set after the channel is open, so the key exchange, the login and the open request all go
    // through undamaged.
    t.corruptNextOutgoing = true;
    std::string data = "this packet's MAC will not match";
    // The result is ignored because a send can succeed locally long before the server has looked
    // at the packet.
    t.channelSendData(ch, reinterpret_cast<const unsigned char *>(data.data()), data.size(), 1024, nullptr, log);
    // sshd reads on for a while after a bad MAC in CBC mode (so that timing tells
    // nothing) and only then drops the connection; give it the bytes to discard.
    std::string more = qbtest::randomBytes(300000, 7);
    // The connection may be dropped while these bytes are still going out, so this result proves
    // nothing either way.
    t.channelSendData(ch, reinterpret_cast<const unsigned char *>(more.data()), more.size(), 32768, nullptr, log);
    DataBuffer got;
    SshReadResult r2;
    EXPECT_FALSE(t.readChannelData(ch, 10000, true, 10000, got, got, nullptr, log, r2));
    EXPECT_EQ(got.getSize(), 0u);
    // The read must fail because the connection ended, not because ten seconds passed in silence.
    EXPECT_FALSE(r2.status.timedOut);
    EXPECT_FALSE(t.isConnected());
    // Any disconnect would satisfy the checks above; the server's own log line shows that the MAC
    // was the reason.
    EXPECT_NE(sshdLog().find("Corrupted MAC on input"), std::string::npos) << sshdLog();
}

// A man in the middle on 127.0.0.1 that passes the bytes on both ways and
// flips one bit of the server's next piece of data when asked.
class TamperingRelay {
public:
    // The address is left with port 0, so the system picks a free port and getsockname reads it
    // back. The socket is listening before the constructor returns, so a client may connect as
    // soon as it has asked for port().
    explicit TamperingRelay(int serverPort) : m_serverPort(serverPort)
    {
        m_listen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        bind(m_listen, reinterpret_cast<sockaddr *>(&a), len);
        listen(m_listen, 1);
        getsockname(m_listen, reinterpret_cast<sockaddr *>(&a), &len);
        m_port = ntohs(a.sin_port);
        // Started last, because the thread uses the listening socket straight away.
        m_thread = std::thread([this] { pump(); });
    }
    // The stop flag comes first, then the join, then the close: pump may still be polling the
    // listening socket until it has seen the flag, which it looks at between waits of at most 100
    // ms.
    ~TamperingRelay()
    {
        m_stop = true;
        m_thread.join();
        close(m_listen);
    }
    int port() const { return m_port; }
    // Set by the test thread and cleared by the relay thread, hence atomic. One request alters one
    // piece of data.
    std::atomic<bool> flipNext{false};

private:
    // Serves a single client: waits for it, connects to the server, and copies in both directions
    // until either side ends or the destructor asks it to stop.
    void pump()
    {
        // Waiting in slices of 100 ms instead of blocking in accept lets the destructor end the
        // thread even if no client ever came.
        pollfd l{m_listen, POLLIN, 0};
        while (!m_stop && poll(&l, 1, 100) <= 0) {
        }
        if (m_stop)
            return;
        int client = accept(m_listen, nullptr, nullptr);
        int server = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(m_serverPort));
        connect(server, reinterpret_cast<sockaddr *>(&a), sizeof a);
        char buf[65536];
        while (!m_stop) {
            pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            if (poll(fds, 2, 100) <= 0)
                continue;
            bool done = false;
            for (int i = 0; i < 2; ++i) {
                // A hang-up or an error also leads to recv, whose result of zero or less then ends
                // the relay through the common path.
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                ssize_t n = recv(fds[i].fd, buf, sizeof buf, 0);
                // The end of one side closes both, so neither peer is left waiting on a connection
                // that no longer leads anywhere.
                if (n <= 0) {
                    done = true;
                    break;
                }
                // The direction is tested first, so data from the client does not use up the
                // request, and exchange reads and clears the flag in one step. The last byte of a
                // piece that ends with a packet belongs to its MAC, which leaves the packet's
                // length field intact. XOR with 0x10 changes one bit: 0x41 becomes 0x51.
                if (i == 1 && flipNext.exchange(false))
                    buf[n - 1] ^= 0x10;
                // MSG_NOSIGNAL turns a write to a closed peer into an error return; otherwise
                // SIGPIPE could end the whole test process.
                send(i == 0 ? server : client, buf, static_cast<size_t>(n), MSG_NOSIGNAL);
            }
            if (done)
                break;
        }
        close(client);
        close(server);
    }

    int m_serverPort;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// The counterpart for the direction from server to client, where the client itself has to find the
// damage.
TEST_F(SshServerTest, TamperedPacketFromTheServerEndsTheSession)
{
    ASSERT_TRUE(startSshd(sshdWith("diffie-hellman-group14-sha1", "ssh-rsa")));
    // Declared before the transport and therefore destroyed after it, so the relay outlives the
    // client that talks through it.
    TamperingRelay relay(m_port);
    Logger log;
    SshTransport t;
    t.KnownHostsPath = knownHosts("host_rsa.pub", relay.port());
    ASSERT_TRUE(t.connect("127.0.0.1", relay.port(), nullptr, log));
    ASSERT_TRUE(t.requestUserAuthService(nullptr, log));
    bool authFailed = false;
    ASSERT_TRUE(t.authenticatePassword(kUser, kPassword, authFailed, nullptr, log));
    SshChannel ch;
    ch.clientChannel = SshChannel::nextChannelNumber();
    ch.targetHost = "127.0.0.1";
    ch.targetPort = static_cast<uint32_t>(s_echoPort);
    uint32_t code = 0;
    StringBuffer reason;
    SshReadResult res;
    ASSERT_TRUE(t.openDirectTcpip(ch, code, reason, nullptr, log, res));
    // Requested after the channel is open and before anything is sent, so the change hits the
    // first data the server returns from here on.
    relay.flipNext = true;
    std::string data = "the answer to this is altered on its way back";
    ASSERT_TRUE(t.channelSendData(ch, reinterpret_cast<const unsigned char *>(data.data()), data.size(), 1024,
                                  nullptr, log));
    DataBuffer got;
    SshReadResult r2;
    EXPECT_FALSE(t.readChannelData(ch, 5000, true, 5000, got, got, nullptr, log, r2));
    // None of the altered data may reach the caller, so the MAC has to be checked before the
    // content is handed out.
    EXPECT_EQ(got.getSize(), 0u);
    EXPECT_FALSE(r2.status.timedOut);
    EXPECT_FALSE(t.isConnected());
    StringBuffer text;
    log.getText(text);
    // The client's log must name the MAC; a connection lost for some other reason would pass the
    // checks above.
    EXPECT_NE(std::string(text.getString()).find("MAC of the incoming packet does not match"), std::string::npos);
}

// The connection object over an attached tunnel: each connect opens a new
// channel over the same SSH connection; sends, receives and closes use it.
TEST_F(SshServerTest, ConnectionObjectCarriesItsBytesThroughTheTunnel)
{
    ASSERT_TRUE(startSshd(sshdWith("diffie-hellman-group14-sha1", "ssh-rsa")));
    Logger log;
    auto *t = new SshTransport;
    t->KnownHostsPath = knownHosts("host_rsa.pub");
    Socket2 conn;
    // The tunnel is attached before it is connected. The connection and the login are then made
    // through t, and conn uses the finished session.
    conn.setSshTunnel(t, nullptr);
    ASSERT_TRUE(t->connect("127.0.0.1", m_port, nullptr, log));
    ASSERT_TRUE(t->requestUserAuthService(nullptr, log));
    bool authFailed = false;
    ASSERT_TRUE(t->authenticatePassword(kUser, kPassword, authFailed, nullptr, log));
    ClsSocksClient socks;
    ClsHttpProxyClient http;
    // The second round shows that closing a channel leaves the SSH connection fit for another one.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        bool lookupFailed = false;
        int failReason = 0;
        // The blanks around the address are deliberate: the connection object has to cope with
        // them. The false after the port asks for a plain connection; the TLS test passes true
        // there.
        ASSERT_TRUE(conn.ConvertToTls_12(" 127.0.0.1 ", s_echoPort, false, 0, 5000, log, lookupFailed, nullptr,
                                         failReason, socks, http, false));
        ASSERT_NE(conn.getSshChannel(), nullptr);
        EXPECT_TRUE(conn.isConnected(log, false));
        std::string data = qbtest::randomBytes(90000, 30 + round);
        ASSERT_TRUE(conn.sendBytes2(reinterpret_cast<const unsigned char *>(data.data()), data.size(), 8192, 0, 5000,
                                    log, nullptr));
        DataBuffer got;
        while (got.getSize() < data.size()) {
            SocketReadParams flags;
            ASSERT_TRUE(conn.sshReadChannelData(got, 65536, 0, 5000, log, nullptr, flags));
            ASSERT_FALSE(flags.closedByPeer);
        }
        EXPECT_TRUE(std::string(reinterpret_cast<const char *>(got.getData()), got.getSize()) == data);
        conn.closeSshChannel(false, false, 0, 5000, log, nullptr);
        EXPECT_EQ(conn.getSshChannel(), nullptr);
        EXPECT_TRUE(t->isConnected());
    }
    // A target nobody listens on: the server refuses the channel, the tunnel stays.
    bool lookupFailed = false;
    int failReason = 0;
    // Nothing was started on this port, so sshd's own connect fails and it refuses the channel.
    EXPECT_FALSE(conn.ConvertToTls_12("127.0.0.1", tlstest::freePort(), false, 0, 5000, log, lookupFailed, nullptr,
                                      failReason, socks, http, false));
    EXPECT_EQ(conn.getSshTransport(), t);
    EXPECT_TRUE(t->isConnected());
}

// TLS inside the tunnel: openssl s_server reached through sshd's
// direct-tcpip channel serves a file over the TLS session that runs in it,
// and a server outside the trusted certificates is refused.
TEST_F(SshServerTest, TlsRunsInsideTheTunnel)
{
    const tlstest::TlsCerts &certs = tlstest::tlsCerts();
    ASSERT_TRUE(certs.ok);
    ASSERT_TRUE(startSshd(sshdWith("diffie-hellman-group14-sha1", "ssh-rsa")));
    const std::string file = s_dir + "/over_tls.bin";
    std::ofstream(file, std::ios::binary) << qbtest::randomBytes(120000, 44);
    const int tlsPort = tlstest::freePort();
    // openssl s_server -WWW looks files up relative to its working directory. Started from the
    // root, it finds the requested path /tmp/... as tmp/... and serves the right file. The child
    // inherits the directory when it starts, so the test can go back to its own right after.
    const std::string cwd = std::filesystem::current_path().string();
    std::filesystem::current_path("/");
    // Current OpenSSL releases do not accept TLS 1.0 at their default security level, hence the
    // level of 0 in the cipher string.
    ServerProcess server({"openssl", "s_server", "-accept", std::to_string(tlsPort), "-cert",
                                   certs.path("server.pem"), "-key", certs.path("server.key"), "-tls1", "-cipher",
                                   "AES128-SHA:@SECLEVEL=0", "-WWW"},
                                  tlsPort, s_dir + "/s_server.log", {"OPENSSL_CONF=" + certs.path("tls10.cnf")});
    std::filesystem::current_path(cwd);
    ASSERT_TRUE(server.ready());
    struct Case {
        const char *name;
        bool trusted;
    } cases[] = {{"trusted server", true}, {"unknown server", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Logger log;
        auto *t = new SshTransport;
        t->KnownHostsPath = knownHosts("host_rsa.pub");
        Socket2 conn;
        conn.setSshTunnel(t, nullptr);
        ASSERT_TRUE(t->connect("127.0.0.1", m_port, nullptr, log));
        ASSERT_TRUE(t->requestUserAuthService(nullptr, log));
        bool authFailed = false;
        ASSERT_TRUE(t->authenticatePassword(kUser, kPassword, authFailed, nullptr, log));
        // Both branches install a list of trusted certificates, so the second case fails because
        // the issuer is not in the list and not because the list is empty.
        if (c.trusted) {
            ASSERT_TRUE(conn.tlsChannel().addTrustedCertificates(readFile(certs.path("ca.pem"))));
        } else {
            ASSERT_TRUE(conn.tlsChannel().addTrustedCertificates(readFile(certs.path("otherca.pem"))));
        }
        ClsSocksClient socks;
        ClsHttpProxyClient http;
        bool lookupFailed = false;
        int failReason = 0;
        const bool ok = conn.ConvertToTls_12("127.0.0.1", tlsPort, true, 0, 10000, log, lookupFailed, nullptr,
                                             failReason, socks, http, false);
        StringBuffer text;
        log.getText(text);
        if (!c.trusted) {
            EXPECT_FALSE(ok);
            // The first letter is left out so that both "Certificate" and "certificate" match.
            EXPECT_NE(std::string(text.getString()).find("ertificate"), std::string::npos) << text.getString();
            continue;
        }
        ASSERT_TRUE(ok) << text.getString();
        EXPECT_TRUE(conn.getUseTls());
        // The carrying socket is the SSH connection's.
        EXPECT_EQ(conn.getActiveSocket(), &t->socket());
        // The file name is absolute and so already begins with the slash the request needs. With
        // HTTP/1.0 the server ends the connection after its reply, which is how the loop below
        // knows it is complete.
        const std::string request = "GET " + file + " HTTP/1.0\r\n\r\n";
        ASSERT_TRUE(conn.sendBytes2(reinterpret_cast<const unsigned char *>(request.data()), request.size(), 8192, 0,
                                    10000, log, nullptr));
        bool fatal = false, aborted = false, timedOut = false;
        EXPECT_TRUE(conn.waitReadable(0, 10000, nullptr, fatal, aborted, timedOut, log));
        DataBuffer got;
        // The reply's length is not known beforehand, so reading goes on until the peer closes or
        // a read fails. A reply cut short is caught by the comparison with the file.
        for (;;) {
            SocketReadParams flags;
            const bool more = conn.sshReadChannelData(got, 65536, 0, 10000, log, nullptr, flags);
            if (!more || flags.closedByPeer)
                break;
        }
        const std::string reply(reinterpret_cast<const char *>(got.getData()), got.getSize());
        const size_t body = reply.find("\r\n\r\n");
        ASSERT_NE(body, std::string::npos) << reply.substr(0, 200);
        // rfind with position 0 can match just at the start, so this is a test for the prefix.
        EXPECT_EQ(reply.rfind("HTTP/1.0 200", 0), 0u) << reply.substr(0, 200);
        EXPECT_TRUE(reply.substr(body + 4) == readFile(file)) << reply.size();
    }
}

// Runs the command-line tool as a user would, with files as its standard input and output, and
// tells the outcomes apart by exit code: 0 for a finished relay, 1 for a refused host key or
// password, 2 for a missing password.
TEST_F(SshServerTest, QbtoolTunnelRelaysStandardInputAndOutput)
{
    ASSERT_TRUE(startSshd(sshdWith("diffie-hellman-group14-sha1", "ssh-rsa")));
    std::string known = knownHosts("host_rsa.pub");
    std::string in = s_dir + "/tunnel_in.bin", out = s_dir + "/tunnel_out.bin", err = s_dir + "/tunnel_err.txt";
    std::ofstream(in, std::ios::binary) << qbtest::randomBytes(150000, 21);
    std::string base = qbtest::qbtool() + " ssh-tunnel 127.0.0.1 " + std::to_string(m_port) + " " + kUser +
                       " 127.0.0.1 " + std::to_string(s_echoPort);
    // The unknown-host case passes a bare public key file as the known_hosts file. Its line begins
    // with the key type where a host name belongs, so no entry matches the server.
    struct Case {
        const char *name;
        std::string env;
        std::string args;
        int exitCode;
        const char *errorText;
    } cases[] = {
        {"relays byte for byte", std::string("QB_SSH_PASSWORD=") + kPassword, " --known-hosts " + known, 0, ""},
        {"unknown host key", std::string("QB_SSH_PASSWORD=") + kPassword,
         " --known-hosts " + s_dir + "/other_rsa.pub", 1, "is not in"},
        {"wrong password", "QB_SSH_PASSWORD=wrong", " --known-hosts " + known, 1, "refused the password"},
        {"no password", "", " --known-hosts " + known, 2, "QB_SSH_PASSWORD"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // env -u removes a password inherited from the surrounding environment, so the last case
        // really runs without one; the other cases then set their own.
        std::string cmd = "env -u QB_SSH_PASSWORD " + c.env + " " + base + c.args + " <" + in + " >" + out + " 2>" +
                          err;
        int st = std::system(cmd.c_str());
        ASSERT_TRUE(WIFEXITED(st));
        EXPECT_EQ(WEXITSTATUS(st), c.exitCode) << readFile(err);
        if (c.exitCode == 0) {
            EXPECT_TRUE(readFile(out) == readFile(in)) << readFile(out).size() << " bytes came back";
            EXPECT_EQ(readFile(err), "");
        } else {
            // Checks the start of the message as well as its reason, so that some other program's
            // error text cannot pass.
            EXPECT_EQ(readFile(err).rfind("qbtool ssh-tunnel: ", 0), 0u) << readFile(err);
            EXPECT_NE(readFile(err).find(c.errorText), std::string::npos) << readFile(err);
        }
    }
}

// An upload larger than sshd's window to a target that answers only at the
// end: all the tunnel hears meanwhile is window space, which must not end it.
TEST_F(SshServerTest, QbtoolTunnelUploadsBeyondTheWindowToASilentTarget)
{
    ASSERT_TRUE(startSshd(sshdWith("diffie-hellman-group14-sha1", "ssh-rsa")));
    const int sinkPort = tlstest::freePort();
    // The script answers after its input has ended. The tunnel must therefore pass the end of
    // standard input on to the target and still keep reading, or the count never comes back.
    std::ofstream(s_dir + "/count.py") << "import socket, sys\n"
                                          "s = socket.socket()\n"
                                          "s.bind(('127.0.0.1', int(sys.argv[1]))); s.listen(1)\n"
                                          "while True:\n" // the readiness probe connects too
                                          "    c, _ = s.accept(); n = 0\n"
                                          "    while True:\n"
                                          "        d = c.recv(1 << 20)\n"
                                          "        if not d: break\n"
                                          "        n += len(d)\n"
                                          "    c.sendall(str(n).encode()); c.close()\n";
    ServerProcess sink({"python3", s_dir + "/count.py", std::to_string(sinkPort)}, sinkPort, s_dir + "/count.log");
    ASSERT_TRUE(sink.ready());
    const std::string out = s_dir + "/count_out.txt", err = s_dir + "/count_err.txt";
    // A pipeline's exit status is that of its last command, so the check below sees qbtool's and
    // not head's. The password assignment likewise applies to qbtool alone.
    const std::string cmd = std::string("head -c 6000000 /dev/urandom | QB_SSH_PASSWORD=") + kPassword + " " +
                            qbtest::qbtool() + " ssh-tunnel 127.0.0.1 " + std::to_string(m_port) + " " + kUser +
                            " 127.0.0.1 " + std::to_string(sinkPort) + " --known-hosts " +
                            knownHosts("host_rsa.pub") + " >" + out + " 2>" + err;
    const int st = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 0) << readFile(err);
    EXPECT_EQ(readFile(out), "6000000") << readFile(err);
}

// A download several times our receive window: the window is topped up as
// the data comes, and every byte arrives in order while standard input is
// already at its end.
TEST_F(SshServerTest, QbtoolTunnelDownloadsBeyondTheWindow)
{
    ASSERT_TRUE(startSshd(sshdWith("diffie-hellman-group14-sha1", "ssh-rsa")));
    const int sourcePort = tlstest::freePort();
    // One block is 251 * 4000 = 1004000 bytes, and with its leading index byte 1004001, so seven
    // make 7028007 bytes. Because 251 does not divide a power of two, a lost or repeated piece of,
    // say, 32768 bytes shifts the pattern by 138 and shows up. The probe may hang up during the
    // sending, which is why OSError is ignored.
    std::ofstream(s_dir + "/source.py") << "import socket, sys\n"
                                           "s = socket.socket()\n"
                                           "s.bind(('127.0.0.1', int(sys.argv[1]))); s.listen(1)\n"
                                           "block = bytes(range(251)) * 4000\n"
                                           "while True:\n" // the readiness probe connects too
                                           "    c, _ = s.accept()\n"
                                           "    try:\n"
                                           "        for i in range(7): c.sendall(bytes([i]) + block)\n"
                                           "    except OSError: pass\n"
                                           "    c.close()\n";
    ServerProcess source({"python3", s_dir + "/source.py", std::to_string(sourcePort)}, sourcePort,
                         s_dir + "/source.log");
    ASSERT_TRUE(source.ready());
    // Rebuilds the script's output by the same rule: the index byte, then 4000 runs of the values
    // 0 to 250.
    std::string expected;
    for (int i = 0; i < 7; ++i) {
        expected += char(i);
        for (int k = 0; k < 4000; ++k)
            for (int b = 0; b < 251; ++b)
                expected += char(b);
    }
    const std::string out = s_dir + "/download_out.bin", err = s_dir + "/download_err.txt";
    const std::string cmd = std::string("QB_SSH_PASSWORD=") + kPassword + " " + qbtest::qbtool() +
                            " ssh-tunnel 127.0.0.1 " + std::to_string(m_port) + " " + kUser + " 127.0.0.1 " +
                            std::to_string(sourcePort) + " --known-hosts " + knownHosts("host_rsa.pub") +
                            " </dev/null >" + out + " 2>" + err;
    const int st = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 0) << readFile(err);
    const std::string got = readFile(out);
    // The sizes are compared first because two numbers say more on failure than a bare mismatch of
    // seven megabytes.
    EXPECT_EQ(got.size(), expected.size()) << readFile(err);
    EXPECT_TRUE(got == expected);
}

} // namespace
