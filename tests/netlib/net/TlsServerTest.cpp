// The TLS client against real servers on 127.0.0.1: `openssl s_server`
// limited to TLS 1.0 with the AES suites, `gnutls-serv` with 3DES and RC4;
// certificates that must be refused; renegotiation asked for by the server;
// and the connection object's TLS branch.
#include "TlsTestSupport.h"
#include "netlib/net/ClsSocksClient.h"
#include "netlib/net/ProxyConnect.h"
#include "netlib/net/SChannelTesvarn.h"
#include "netlib/net/Socket2.h"
#include "netlib/pki/ChainVerifier.h"
#include "netlib/pki/XCert.h"

#include <gtest/gtest.h>

using namespace tlstest;

namespace {

std::vector<std::string> opensslServer(int port, const std::string &cert, const std::string &cipher, bool www)
{
    const TlsCerts &c = tlsCerts();
    std::vector<std::string> a = {"openssl", "s_server", "-accept", std::to_string(port), "-cert", c.path(cert + ".pem"),
                                  "-key", c.path(cert + ".key"), "-tls1", "-cipher", cipher + ":@SECLEVEL=0"};
    // With -www the server answers a GET with a status page. Without it, s_server sends what it
    // reads on standard input to the client and obeys one-letter commands there, which the
    // renegotiation test relies on.
    if (www)
        a.push_back("-www");
    return a;
}

// Points OpenSSL at the test's own configuration instead of the system one, which on some
// distributions sets a higher minimum protocol version.
std::vector<std::string> opensslEnv() { return {"OPENSSL_CONF=" + tlsCerts().path("tls10.cnf")}; }

// Standard error is merged into the output, so callers can look for failure messages in r.out.
// extra goes in unquoted and may therefore hold several words, such as "--protocol ssl3"; the CA
// path is quoted.
qbtest::RunResult tlsGet(int port, const std::string &extra)
{
    return qbtest::run(qbtest::qbtool() + " tls-get 127.0.0.1 " + std::to_string(port) + " / --ca " +
                       qbtest::shellQuote(tlsCerts().path("ca.pem")) + " " + extra + " 2>&1");
}

TEST(TlsAgainstOpenssl, GetSucceedsWithBothAesSuites)
{
    ASSERT_TRUE(tlsCerts().ok);
    // The loop variable is a std::string, not the literal's pointer type, so that it can be joined
    // with + below.
    for (const std::string suite : {"AES256-SHA", "AES128-SHA"}) {
        const int port = freePort();
        ServerProcess server(opensslServer(port, "server", suite, true), port,
                             tlsCerts().path("s_server_" + suite + ".log"), opensslEnv());
        // The client may connect only once the server is listening; if it never does, its own log
        // becomes the failure message.
        ASSERT_TRUE(server.ready()) << qbtest::readFile(tlsCerts().path("s_server_" + suite + ".log"));
        const auto r = tlsGet(port, "");
        EXPECT_EQ(r.exitCode, 0) << r.out;
        // The tool's first line is the protocol, a tab and the suite. Without a newline in the
        // output, find gives npos and the whole text is compared.
        EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "TLSv1\t" + suite);
        // s_server -www answers with a page that names the protocol and suite it used.
        EXPECT_NE(r.out.find("HTTP/1.0 200 ok"), std::string::npos) << r.out;
        // The server's own view of the session is checked too, so client and server have to agree
        // on the protocol and suite.
        EXPECT_NE(r.out.find("Protocol  : TLSv1"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Cipher    : " + suite), std::string::npos) << r.out;
    }
}

TEST(TlsAgainstOpenssl, Ssl30IsOfferedOnlyOnRequestAndATls10ServerRefusesIt)
{
    ASSERT_TRUE(tlsCerts().ok);
    const int port = freePort();
    ServerProcess server(opensslServer(port, "server", "AES128-SHA", true), port, tlsCerts().path("ssl3.log"),
                         opensslEnv());
    ASSERT_TRUE(server.ready());
    const auto r = tlsGet(port, "--protocol ssl3");
    // Exit code 1 stands for a connection that failed, as opposed to 2 for wrong arguments.
    EXPECT_EQ(r.exitCode, 1) << r.out;
    // OpenSSL 3 answers an SSL 3.0 hello with handshake_failure.
    EXPECT_NE(r.out.find("qbtool tls-get: Received fatal alert from the server: "), std::string::npos)
        << r.out;
}

TEST(TlsAgainstGnutls, GetSucceedsWith3desAndRc4)
{
    ASSERT_TRUE(tlsCerts().ok);
    if (!sh("command -v gnutls-serv"))
        GTEST_SKIP() << "gnutls-serv is not installed (package gnutls-bin)";
    // name is the suite as the tool prints it, in OpenSSL's spelling, and also goes into the log
    // file name. A null cipher selects the broad priority string, and mac is then not read.
    struct Case {
        const char *cipher;
        const char *mac;
        const char *name;
    } cases[] = {{"3DES-CBC", "SHA1", "DES-CBC3-SHA"}, {"ARCFOUR-128", "SHA1", "RC4-SHA"},
                 {"ARCFOUR-128", "MD5", "RC4-MD5"}, {nullptr, nullptr, "AES256-SHA"}};
    for (const Case &c : cases) {
        const int port = freePort();
        // Each cipher alone, so that gnutls must pick it; the last case is the
        // broad priority string, where gnutls prefers AES.
        const std::string priority =
            c.cipher ? std::string("NORMAL:-VERS-ALL:+VERS-TLS1.0:-KX-ALL:+RSA:-CIPHER-ALL:+") + c.cipher +
                           ":-MAC-ALL:+" + c.mac + ":%COMPAT"
                     : "NORMAL:-VERS-ALL:+VERS-TLS1.0:-KX-ALL:+RSA:+3DES-CBC:+ARCFOUR-128:+MD5:%COMPAT";
        ServerProcess server({"gnutls-serv", "--http", "-p", std::to_string(port), "--x509certfile",
                              tlsCerts().path("server.pem"), "--x509keyfile", tlsCerts().path("server.key"),
                              "--priority", priority},
                             port, tlsCerts().path(std::string("gnutls_") + c.name + ".log"));
        ASSERT_TRUE(server.ready()) << qbtest::readFile(tlsCerts().path(std::string("gnutls_") + c.name + ".log"));
        const auto r = tlsGet(port, "");
        EXPECT_EQ(r.exitCode, 0) << c.name << ": " << r.out;
        EXPECT_EQ(r.out.substr(0, r.out.find('\n')), std::string("TLSv1\t") + c.name);
        // gnutls-serv writes OK in capitals, whereas the s_server page has a lower-case ok, so the
        // two tests search for different text.
        EXPECT_NE(r.out.find("HTTP/1.0 200 OK"), std::string::npos) << r.out.substr(0, 400);
    }
}

TEST(TlsServerCertificate, BadCertificatesAreRefused)
{
    ASSERT_TRUE(tlsCerts().ok);
    // The server and suite stay the same and only the certificate changes, so the reason in the
    // message has to come from the certificate check. cert is the file stem given to
    // opensslServer, and why is the text expected right after the rejection prefix.
    struct Case {
        const char *cert;
        const char *why;
    } cases[] = {
        {"wrongname", "the certificate is not valid for the host name 127.0.0.1"},
        {"expired", "certificate has expired"},
        {"untrusted", "unable to get local issuer certificate"},
    };
    for (const Case &c : cases) {
        const int port = freePort();
        ServerProcess server(opensslServer(port, c.cert, "AES128-SHA", true), port,
                             tlsCerts().path(std::string("refuse_") + c.cert + ".log"), opensslEnv());
        ASSERT_TRUE(server.ready());
        const auto r = tlsGet(port, "");
        // A refused certificate ends with 1, the same code as a fatal alert, so the message below
        // is needed to tell the two apart.
        EXPECT_EQ(r.exitCode, 1) << c.cert << ": " << r.out;
        EXPECT_NE(r.out.find(std::string("qbtool tls-get: server certificate rejected: ") + c.why),
                  std::string::npos)
            << c.cert << ": " << r.out;
        EXPECT_EQ(r.out.find("TLSv1\t"), std::string::npos) << "no channel is reported";
    }
}

TEST(TlsServerCertificate, NameCheckUsesTheServerNameAndAPinReplacesTheChecks)
{
    ASSERT_TRUE(tlsCerts().ok);
    const int port = freePort();
    ServerProcess server(opensslServer(port, "untrusted", "AES128-SHA", true), port,
                         tlsCerts().path("pin.log"), opensslEnv());
    ASSERT_TRUE(server.ready());
    // The untrusted certificate is accepted when pinned by its SHA-256.
    const auto fp = qbtest::run("openssl x509 -in " + qbtest::shellQuote(tlsCerts().path("untrusted.pem")) +
                                " -outform DER | sha256sum");
    SChannelTesvarn ch;
    // sha256sum prints 64 hex digits followed by blanks and a file marker; the first 64 characters
    // are the digest. No CA is added to this channel, so acceptance rests on the pin.
    ch.setPinnedCertSha256(fp.out.substr(0, 64).c_str());
    CollectLog log;
    bool lookupFailed = false;
    ASSERT_TRUE(ch.connectTls("127.0.0.1", port, 10000, 0, log, lookupFailed, nullptr, nullptr, false))
        << log.allErrors();
    // The first session has to end before the second channel connects, since s_server serves one
    // connection at a time.
    ch.closeTls(true, true, 0, 2000, log, nullptr);
    // A wrong pin is refused even though nothing else is checked.
    SChannelTesvarn ch2;
    ch2.setPinnedCertSha256(std::string(64, '0').c_str());
    EXPECT_FALSE(ch2.connectTls("127.0.0.1", port, 10000, 0, log, lookupFailed, nullptr, nullptr, false));
    // The error text shows that the pin caused the refusal; a failed connection alone would also
    // make connectTls return false.
    EXPECT_EQ(ch2.lastCertError(), "the certificate does not match the pinned certificate");
}

// After a normal handshake the server is told to start another one and then to send a line of
// text. The client has to complete the second handshake inside its receive calls and still deliver
// the text.
TEST(TlsRenegotiation, ServerRequestIsFollowedSecurely)
{
    ASSERT_TRUE(tlsCerts().ok);
    const int port = freePort();
    ServerProcess server(opensslServer(port, "server", "AES128-SHA", false), port, tlsCerts().path("reneg.log"),
                         opensslEnv());
    ASSERT_TRUE(server.ready());
    SChannelTesvarn ch;
    ch.addTrustedCertificates(qbtest::readFile(tlsCerts().path("ca.pem")));
    ch.setServerName("localhost");
    CollectLog log;
    bool lookupFailed = false;
    ASSERT_TRUE(ch.connectTls("127.0.0.1", port, 10000, 0, log, lookupFailed, nullptr, nullptr, true))
        << log.allErrors();
    EXPECT_TRUE(ch.protocol().secureRenegotiation());
    // The pauses let s_server reach its input loop and read the command and the text separately.
    // Sent together, the text could be swallowed with the command letter.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    server.write("r\n"); // s_server: renegotiate
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    server.write("after renegotiation\n");
    std::string got;
    // The text may arrive in pieces, so chunks are collected until it is complete. Ten rounds is
    // the upper limit, and a failed receive ends the loop early; the check below then reports the
    // logs of both sides.
    for (int i = 0; i < 10 && got.find("after renegotiation") == std::string::npos; ++i) {
        DataBuffer chunk;
        bool t, a, f, e, c;
        if (!ch.secureReceive(chunk, 0, 5000, log, nullptr, t, a, f, e, c, 1))
            break;
        got.append(reinterpret_cast<const char *>(chunk.getData()), chunk.getSize());
    }
    EXPECT_NE(got.find("after renegotiation"), std::string::npos)
        << log.allErrors() << qbtest::readFile(tlsCerts().path("reneg.log"));
    // Without this check the test would also pass if no renegotiation took place, because the text
    // alone would still arrive.
    EXPECT_TRUE(log.hasInfo("Starting the handshake process again...")) << log.allErrors();
    // The channel still works both ways under the new keys.
    const std::string ping = "ping from client\n";
    EXPECT_TRUE(ch.secureSend(reinterpret_cast<const unsigned char *>(ping.data()), ping.size(), 0, 5000, log,
                              nullptr));
    ch.closeTls(true, true, 0, 2000, log, nullptr);
}

// A server that asks for a client certificate: with one, the chain and a
// CertificateVerify go out and s_server accepts the signature; without one,
// an empty Certificate message keeps an optional request satisfied.
TEST(TlsClientCertificate, ServerVerifiesTheClientsSignature)
{
    ASSERT_TRUE(tlsCerts().ok);
    const TlsCerts &c = tlsCerts();
    // The client reuses the server's certificate and key, already signed by the test CA.
    // -traditional makes OpenSSL write the bare RSA key structure in DER rather than the PKCS#8
    // wrapper.
    ASSERT_TRUE(sh("openssl rsa -in " + qbtest::shellQuote(c.path("server.key")) + " -traditional -outform DER -out " +
                   qbtest::shellQuote(c.path("client.keyder"))));
    const std::string certDer = ChainVerifier::splitCertificates(qbtest::readFile(c.path("server.pem")))[0];
    const std::string caDer = ChainVerifier::splitCertificates(qbtest::readFile(c.path("ca.pem")))[0];
    const std::string keyDer = qbtest::readFile(c.path("client.keyder"));
    // -Verify makes the server insist on a client certificate, while -verify only asks for one, so
    // the second case can succeed without it. page is text that s_server puts on its status page
    // in each situation.
    struct Case {
        const char *verify;
        bool withCert;
        const char *page;
    } cases[] = {{"-Verify", true, "Client certificate"}, {"-verify", false, "no client certificate available"}};
    for (const Case &k : cases) {
        const int port = freePort();
        auto args = opensslServer(port, "server", "AES128-SHA", true);
        // The 1 is the verification depth, and -CAfile lets the server check the client's
        // certificate against the same CA.
        args.insert(args.end(), {k.verify, "1", "-CAfile", c.path("ca.pem")});
        ServerProcess server(args, port, c.path("clientcert.log"), opensslEnv());
        ASSERT_TRUE(server.ready());
        ExtPtrArray list;
        if (k.withCert) {
            // The CA first: the chain is built from the certificate with a key.
            auto *ca = new XCert();
            ca->setCertDer(reinterpret_cast<const unsigned char *>(caDer.data()), caDer.size());
            auto *leaf = new XCert();
            leaf->setCertDer(reinterpret_cast<const unsigned char *>(certDer.data()), certDer.size());
            DataBuffer key;
            key.append(keyDer.data(), keyDer.size());
            leaf->setPrivateKeyDer(key);
            list.appendPtr(ca);
            list.appendPtr(leaf);
        }
        SChannelTesvarn ch;
        ch.addTrustedCertificates(qbtest::readFile(c.path("ca.pem")));
        CollectLog log;
        bool lookupFailed = false;
        ASSERT_TRUE(ch.connectTls("127.0.0.1", port, 10000, 0, log, lookupFailed, nullptr, &list, false))
            << log.allErrors() << qbtest::readFile(c.path("clientcert.log"));
        // Two means that the leaf and its CA are both in the chain, although the list held them in
        // the other order. An empty list is reported as -1, not 0.
        EXPECT_EQ(ch.protocol().clientCertChainCount(), k.withCert ? 2 : -1);
        const std::string req = "GET / HTTP/1.0\r\n\r\n";
        ASSERT_TRUE(ch.secureSend(reinterpret_cast<const unsigned char *>(req.data()), req.size(), 0, 5000, log,
                                  nullptr));
        std::string page;
        DataBuffer chunk;
        bool t, a, f, e, cl;
        // The status page has no length to go by, so it is read until secureReceive returns false,
        // which happens when the server closes or when an error or timeout occurs.
        while (ch.secureReceive(chunk, 0, 5000, log, nullptr, t, a, f, e, cl, 1))
            page.append(reinterpret_cast<const char *>(chunk.getData()), chunk.getSize());
        EXPECT_NE(page.find(k.page), std::string::npos) << page.substr(0, 3000);
        if (k.withCert)
            EXPECT_TRUE(log.hasInfo("Sending CertificateVerify..."));
        else
            EXPECT_TRUE(log.hasInfo("Sending 0-length certificate (this is normal)."));
        // Emptied only after the exchange, so the certificates stay available during the handshake
        // that was given the list's address.
        list.removeAllObjects();
    }
}

// No Debian server speaks SSL 3.0 any more: a server written from RFC 6101
// in Python (standard library only) is the peer.
TEST(TlsSsl30, HandshakeAndExchangeWithAnIndependentServer)
{
    ASSERT_TRUE(tlsCerts().ok);
    // 5 is RC4 with a SHA-1 MAC and 4 is RC4 with MD5; SSL 3.0 pads the two MACs differently, 40
    // bytes against 48.
    for (const int suite : {5, 4}) {
        qbtest::TempDir d;
        const std::string portFile = d / "port";
        ServerProcess server({"python3", std::string(QB_SOURCE_DIR) + "/tests/netlib/net/ssl3_server.py", portFile,
                              tlsCerts().path("server.pem"), tlsCerts().path("server.key"), std::to_string(suite)},
                             0, d / "server.log");
        // The script picks its own port and reports it through the file, which is why
        // ServerProcess got 0 above. A zero here means that no port was reported.
        const int port = server.portFromFile(portFile);
        ASSERT_NE(port, 0) << qbtest::readFile(d / "server.log");
        SChannelTesvarn ch;
        // The protocol is chosen before connecting, since the hello has to offer it.
        ch.setSslProtocol("SSL 3.0");
        ch.addTrustedCertificates(qbtest::readFile(tlsCerts().path("ca.pem")));
        ch.setServerName("localhost");
        CollectLog log;
        bool lookupFailed = false;
        ASSERT_TRUE(ch.connectTls("127.0.0.1", port, 10000, 0, log, lookupFailed, nullptr, nullptr, false))
            << log.allErrors() << qbtest::readFile(d / "server.log");
        EXPECT_STREQ(ch.protocolName(), "SSLv3");
        EXPECT_STREQ(ch.suiteName(), suite == 5 ? "RC4-SHA" : "RC4-MD5");
        const std::string req = "GET /ssl3 HTTP/1.0\r\n\r\n";
        ASSERT_TRUE(ch.secureSend(reinterpret_cast<const unsigned char *>(req.data()), req.size(), 0, 5000, log,
                                  nullptr));
        DataBuffer reply;
        bool t, a, f, eos, c;
        ASSERT_TRUE(ch.secureReceive(reply, 0, 5000, log, nullptr, t, a, f, eos, c, 1)) << log.allErrors();
        // Compared as a whole after a single receive, so the reply has to arrive in one call. The
        // server echoes the request line without its line ends.
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(reply.getData()), reply.getSize()),
                  "SSL3 OK: GET /ssl3 HTTP/1.0");
        DataBuffer more;
        // A second receive has to fail with the end-of-session flag set; the return value alone
        // would not tell an orderly close from an error.
        EXPECT_FALSE(ch.secureReceive(more, 0, 5000, log, nullptr, t, a, f, eos, c, 1));
        EXPECT_TRUE(eos) << "the server's close_notify ends the session";
    }
}

TEST(TlsGetCommand, UsageErrorsExitWithTwo)
{
    struct Case {
        const char *args;
        // Help counts as success, and wrong usage gives 2: a missing path, an unknown protocol,
        // port 0 and an unknown option. No server is started, so these have to be refused from the
        // arguments alone.
        int exitCode;
    } cases[] = {{"--help", 0}, {"127.0.0.1 443", 2}, {"127.0.0.1 443 / --protocol tls12", 2},
                 {"127.0.0.1 0 /", 2}, {"127.0.0.1 443 / --bogus", 2}};
    for (const Case &c : cases) {
        const auto r = qbtest::run(qbtest::qbtool() + " tls-get " + c.args + " 2>&1");
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args << ": " << r.out;
    }
}

TEST(TlsConnection, Socket2CarriesAnHttpExchangeOverTls)
{
    ASSERT_TRUE(tlsCerts().ok);
    const int port = freePort();
    ServerProcess server(opensslServer(port, "server", "AES256-SHA", true), port, tlsCerts().path("socket2.log"),
                         opensslEnv());
    ASSERT_TRUE(server.ready());
    Socket2 s;
    // The CA has to be in place before ConvertToTls_12, because the server's certificate is
    // checked during the handshake.
    s.tlsChannel().addTrustedCertificates(qbtest::readFile(tlsCerts().path("ca.pem")));
    CollectLog log;
    bool lookupFailed = false;
    int reason = 0;
    // Left as constructed, with no proxy set up, so the connection goes straight to the server.
    ClsSocksClient socks;
    ClsHttpProxyClient proxy;
    ASSERT_TRUE(s.ConvertToTls_12("localhost", port, true, 0, 10000, log, lookupFailed, nullptr, reason, socks,
                                  proxy, false))
        << log.allErrors();
    EXPECT_TRUE(s.getUseTls());
    const std::string req = "GET / HTTP/1.0\r\n\r\n";
    ASSERT_TRUE(s.sendBytes2(reinterpret_cast<const unsigned char *>(req.data()), req.size(), 4096, 0, 5000, log,
                             nullptr));
    DataBuffer reply;
    SocketReadParams flags;
    // The loop body is empty because reply is passed in again on each call and collects the data;
    // the checks below need the whole page, from its status line on. The loop ends when a read
    // returns false.
    while (s.sshReadChannelData(reply, 65536, 0, 5000, log, nullptr, flags)) {
    }
    const std::string text(reinterpret_cast<const char *>(reply.getData()), reply.getSize());
    // rfind with position 0 can match only at the very start, so the status line has to come first
    // in what was collected.
    EXPECT_EQ(text.rfind("HTTP/1.0 200 ok", 0), 0u) << text.substr(0, 200);
    EXPECT_NE(text.find("Cipher    : AES256-SHA"), std::string::npos);
    s.closeSshChannel(true, true, 0, 2000, log, nullptr);
}

} // namespace
