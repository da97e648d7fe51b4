// The TLS channel's settings and the operations that must not touch the
// network, and the streaming send of the HTTP connection.
#include "TlsTestSupport.h"
#include "netlib/base/DataSource.h"
#include "netlib/net/LoggedSocket2.h"
#include "netlib/net/ClsSocksClient.h"
#include "netlib/net/SChannelTesvarn.h"
#include "netlib/net/Socket2.h"
#include "netlib/net/TesvarnSocket.h"
#include "netlib/pki/ChainVerifier.h"

#include <gtest/gtest.h>

using namespace tlstest;

namespace {

// Checks client code on its own, against loopback peers and against certificates made on the spot.
// The two tests that move data listen on a port the system picks, learn it through getsockname and
// run the accepting side on a thread. That thread ends only when the client closes, so the client
// must be closed before the join. CountingSource feeds the streaming send and records what it is
// asked for. The name check opens no connection: it hands a certificate list straight to the
// channel.
TEST(TlsChannel, ProtocolTextChoosesTheOfferedVersion)
{
    // The 3.0 spellings match whatever their case or surrounding blanks, but "ssl3" is not among
    // them and gives 1, as the empty text does. "TLS 1.1" gives 1 as well, not 2.
    struct Case {
        const char *text;
        uint32_t minor;
    } cases[] = {{"SSL 3.0", 0}, {"ssl3.0", 0}, {" SSL30 ", 0}, {"", 1}, {"TLS 1.0", 1}, {"TLS 1.1", 1},
                 {"ssl3", 1}};
    for (const Case &c : cases) {
        SChannelTesvarn ch;
        ch.setSslProtocol(c.text);
        EXPECT_EQ(ch.protocol().minorVersion(), c.minor) << '"' << c.text << '"';
    }
}

TEST(TlsChannel, OperationsWithoutAConnectionDoNotTouchTheNetwork)
{
    SChannelTesvarn ch;
    CollectLog log;
    EXPECT_TRUE(ch.secureSend(reinterpret_cast<const unsigned char *>("x"), 0, 0, 1000, log, nullptr));
    EXPECT_TRUE(ch.shutdownChannel(true, true, log)) << "a never-opened channel closes at once";
    EXPECT_TRUE(ch.getSocket()->isInvalidSocket());
    // Zero does not mean an immediate time-out: it is stored as the six-hour limit.
    ch.setMaxReadIdleSec(0);
    EXPECT_EQ(ch.getSocket()->getMaxReadIdleMs(), TesvarnSocket::kSixHoursMs);
}

TEST(TlsChannel, ConnectTimeoutHoldsOnlyForTheConnect)
{
    // Nothing listens on this port: the connect fails, the idle limit is restored.
    SChannelTesvarn ch;
    // Differs from the 5000 passed to the connect, so reading 12345 back afterwards shows that the
    // connect left no value of its own behind.
    ch.setMaxReadIdleMs(12345);
    CollectLog log;
    bool lookupFailed = false;
    EXPECT_FALSE(ch.connectTls("127.0.0.1", freePort(), 5000, 0, log, lookupFailed, nullptr, nullptr, false));
    EXPECT_EQ(ch.getSocket()->getMaxReadIdleMs(), 12345u);
    EXPECT_NE(ch.getConnectFailReason(), 0u);
    // A dotted address needs no name lookup, so the failure shows in the reason code and this flag
    // stays false.
    EXPECT_FALSE(lookupFailed);
}

// A source that records the chunk sizes it is asked for.
class CountingSource : public DataSource {
public:
    explicit CountingSource(size_t total) : m_left(total) {}
    // Fills the buffer with the low byte of the running offset, so the byte at offset 300 is 44
    // and a receiver can tell which part of the stream it holds. The last chunk may be short. With
    // nothing left the call still returns true with numRead 0, so the end shows only through
    // endOfStream().
    bool getNextChunk(unsigned char *buf, uint32_t maxBytes, uint32_t &numRead, LogBase &) override
    {
        asked.push_back(maxBytes);
        numRead = static_cast<uint32_t>(std::min<size_t>(maxBytes, m_left));
        for (uint32_t i = 0; i < numRead; ++i)
            buf[i] = static_cast<unsigned char>(m_sent + i);
        m_left -= numRead;
        m_sent += numRead;
        return true;
    }
    bool endOfStream() override { return m_left == 0; }
    std::vector<uint32_t> asked;

private:
    size_t m_left;
    size_t m_sent = 0;
};

TEST(LoggedSocket, StreamingSendClampsTheChunkSizeAndKeepsTheTail)
{
    // Chunk 0 selects 65535, 1000 is raised to 4000 and 3000000 is lowered to 2000000. The tail
    // holds the last 16 bytes sent, or the whole stream when it is shorter, as with the total of
    // 10.
    struct Case {
        uint32_t chunk;
        uint32_t expected;
        size_t total;
        size_t tail;
    } cases[] = {{0, 65535, 100000, 16}, {1000, 4000, 10, 10}, {3000000, 2000000, 100000, 16}};
    for (const Case &c : cases) {
        // The peer only reads and discards.
        const int lfd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(lfd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(lfd, reinterpret_cast<sockaddr *>(&a), &len);
        // Listening starts before the thread and the connect, so a connection made before accept()
        // runs waits in the backlog instead of being refused.
        listen(lfd, 1);
        std::thread peer([lfd] {
            const int cfd = accept(lfd, nullptr, nullptr);
            char buf[65536];
            while (recv(cfd, buf, sizeof buf, 0) > 0) {
            }
            ::close(cfd);
        });
        LoggedSocket2 s;
        CollectLog log;
        bool lookupFailed = false;
        ASSERT_TRUE(s.socket().connectSocket("127.0.0.1", ntohs(a.sin_port), 0, log, lookupFailed, nullptr));
        CountingSource src(c.total);
        uint64_t rate = 0, total = 0;
        DataBuffer tail;
        EXPECT_TRUE(s.SendOnSocketFromSource(src, c.chunk, 0, 5000, log, nullptr, nullptr, false, rate, total, &tail));
        s.closeConnection(1, log);
        peer.join();
        ::close(lfd);
        ASSERT_FALSE(src.asked.empty());
        EXPECT_EQ(src.asked[0], c.expected) << "chunk " << c.chunk;
        EXPECT_EQ(total, c.total);
        ASSERT_EQ(tail.getSize(), c.tail);
        // The last byte of the tail must be the last byte of the stream: for 100000 bytes that is
        // offset 99999, whose low byte is 159.
        EXPECT_EQ(tail.getData()[c.tail - 1], static_cast<unsigned char>(c.total - 1));
    }
}

// Over a connection object (the tunnel path) bytes beyond a read wait in the
// endpoint and satisfy the next wait and read without the network.
TEST(TlsEndpointTunnel, SurplusBytesStayInReadAhead)
{
    const int lfd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(lfd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(lfd, reinterpret_cast<sockaddr *>(&a), &len);
    listen(lfd, 1);
    // The pattern repeats after 251 bytes, not 256, so data shifted by a power of two does not
    // look right by accident.
    std::string sent(700, '\0');
    for (size_t i = 0; i < sent.size(); ++i)
        sent[i] = static_cast<char>(i % 251);
    std::thread peer([lfd, &sent] {
        const int cfd = accept(lfd, nullptr, nullptr);
        (void)!send(cfd, sent.data(), sent.size(), MSG_NOSIGNAL);
        char b;
        (void)!recv(cfd, &b, 1, 0); // until the client closes
        ::close(cfd);
    });
    auto *conn = new Socket2();
    CollectLog log;
    bool lookupFailed = false;
    int reason = 0;
    ClsSocksClient socks;
    ClsHttpProxyClient proxy;
    ASSERT_TRUE(conn->ConvertToTls_12("127.0.0.1", ntohs(a.sin_port), false, 0, 5000, log, lookupFailed, nullptr,
                                      reason, socks, proxy, false));
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // all 700 bytes are there
    TlsEndpoint ep;
    ep.setSocket2(conn);
    SocketReadParams rp;
    DataBuffer got;
    uint32_t count = 0;
    // Takes 5 of the 700 bytes. The other 695 have to satisfy the wait and the second read, which
    // appends to the same buffer, so that got ends up equal to the whole text.
    ASSERT_TRUE(ep.readN(5, got, rp, log, count)) << log.allErrors();
    EXPECT_EQ(count, 5u);
    bool fatal = false, aborted = false, timedOut = false;
    EXPECT_TRUE(ep.waitForData(0, 1, nullptr, fatal, aborted, timedOut, log));
    ASSERT_TRUE(ep.readN(695, got, rp, log, count));
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(got.getData()), got.getSize()), sent);
    ep.clear(); // closes the connection, which ends the peer
    peer.join();
    ::close(lfd);
}

} // namespace

namespace {

// The name check on certificates with DNS names, a wildcard, an IP address
// and only a common name; the chain itself is trusted (its CA is given).
TEST(TlsChannelNames, ServerNameAgainstTheCertificate)
{
    ASSERT_TRUE(tlsCerts().ok);
    qbtest::TempDir d;
    const TlsCerts &c = tlsCerts();
    // Makes a key and a request, then signs the request with the test CA; the result is false if
    // either command fails. The DNS and IP names enter at signing through the extension file. With
    // an empty san there is no such file, which leaves the common name as the only name.
    auto make = [&](const std::string &name, const std::string &subj, const std::string &san) {
        const std::string ext = san.empty() ? "" : " -extfile " + qbtest::shellQuote(d / (name + ".ext"));
        if (!san.empty())
            qbtest::writeFile(d / (name + ".ext"), "subjectAltName=" + san + "\n");
        return sh("openssl req -newkey rsa:1024 -nodes -keyout " + qbtest::shellQuote(d / (name + ".key")) +
                  " -out " + qbtest::shellQuote(d / (name + ".csr")) + " -subj '" + subj + "'") &&
               sh("openssl x509 -req -in " + qbtest::shellQuote(d / (name + ".csr")) + " -CA " +
                  qbtest::shellQuote(c.path("ca.pem")) + " -CAkey " + qbtest::shellQuote(c.path("ca.key")) +
                  " -CAcreateserial -days 5 -out " + qbtest::shellQuote(d / (name + ".pem")) + ext);
    };
    ASSERT_TRUE(make("wild", "/CN=ignored.example", "DNS:*.example.com,DNS:exact.example.org,IP:10.1.2.3"));
    ASSERT_TRUE(make("cnonly", "/CN=cn.example.net", ""));
    ASSERT_TRUE(make("toowild", "/CN=x", "DNS:*.com"));
    // A wildcard stands for exactly one label: *.example.com covers a.example.com but neither
    // a.b.example.com nor example.com. Case and a final dot are ignored. By the one-label rule
    // *.com would cover example.com, so the last row shows that a wildcard directly above a
    // top-level domain is refused.
    struct Case {
        const char *cert;
        const char *name;
        bool ok;
    } cases[] = {
        {"wild", "a.example.com", true},      {"wild", "A.EXAMPLE.COM.", true},  {"wild", "a.b.example.com", false},
        {"wild", "example.com", false},       {"wild", "exact.example.org", true},
        {"wild", "ignored.example", false}, // the CN does not count beside DNS names
        {"wild", "10.1.2.3", true},           {"wild", "10.1.2.4", false},       {"cnonly", "cn.example.net", true},
        {"cnonly", "other.example.net", false}, {"toowild", "example.com", false},
    };
    for (const Case &k : cases) {
        const std::string der = ChainVerifier::splitCertificates(qbtest::readFile(d / (std::string(k.cert) + ".pem")))[0];
        TlsCertificates certs;
        auto *db = new DataBuffer();
        db->append(der.data(), static_cast<uint32_t>(der.size()));
        certs.certificates.appendPtr(db);
        SChannelTesvarn ch;
        ch.addTrustedCertificates(qbtest::readFile(c.path("ca.pem")));
        ch.setServerName(k.name);
        CollectLog log;
        EXPECT_EQ(ch.checkServerCertificates(&certs, log), k.ok) << k.cert << " / " << k.name << ": "
                                                                  << ch.lastCertError();
    }
}

} // namespace
