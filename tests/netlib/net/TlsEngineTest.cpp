// The TLS engine fed with scripted server bytes: record framing and limits,
// alerts, handshake reassembly and the parsers, the version the client
// accepts, refused renegotiation, and the client-certificate chain walk.
#include "TlsTestSupport.h"
#include "netlib/net/TlsProtocol.h"
#include "netlib/pki/ChainVerifier.h"
#include "netlib/pki/XCert.h"

#include <gtest/gtest.h>

#include <memory>

using namespace tlstest;

namespace {

// Drives the TLS engine with bytes the test picks itself, through an endpoint that reads from one
// string and writes to another, so no socket is needed. A test fills ep.input, calls a read or the
// client handshake, then looks at the result, the log, ep.output and the transcript. Sequence
// numbers, queued messages and the transcript live on in the engine between calls, which is why
// table-driven tests build a new Fixture for each case. read() handles one record and gives the
// number of handshake messages or data records it completed, 0 when nothing was completed, or -1
// when the record is refused. The last test leaves the record layer aside and walks a chain of
// generated certificates.
struct Fixture {
    TlsProtocol p;
    MemoryEndpoint ep;
    SocketReadParams rp;
    CollectLog log;
    int read() { return p.processTlsRecord(ep, rp, &p, log, false); }
};

TEST(TlsRecordLayer, MalformedRecordsFailWithTheirMessage)
{
    // Most rows sit just past a limit. The length 0x4801 is 18433, one more than the 16384 + 2048
    // a protected record may have, and 37 bytes is one more than the 36 of an SSL 3.0 Finished.
    // The handshake header announces 0x200000 bytes and is refused on that number alone, with no
    // body present. The truncated record announces 16 bytes and delivers 5, which is a failed read
    // and gives 0, not -1.
    struct Case {
        const char *name;
        // Literals with a zero byte inside are given their length, because the constructor from a
        // plain literal would stop at the first zero.
        std::string wire;
        int result;
        const char *error;
    } cases[] = {
        {"alert of 3 bytes", record(21, std::string("\x01\x00\x00", 3)), -1,
         "Unexpected messages size when processing Alert."},
        {"ChangeCipherSpec of 2 bytes", record(20, "\x01\x01"), -1,
         "Unexpected messages size when processing ChangeCipherSpec."},
        {"unknown content type", record(99, "abc"), -1, "Invalid TLS record type."},
        {"record longer than the protocol allows", std::string("\x17\x03\x01\x48\x01", 5) + std::string(18433, 'z'),
         -1, "TLS record length exceeds the protocol's limit."},
        {"handshake message longer than the limit", record(22, std::string("\x0b\x20\x00\x00", 4)), -1,
         "Handshake message length exceeds the limit."},
        {"truncated fragment", std::string("\x17\x03\x01\x00\x10", 5) + "short", 0, "Failed to read TLS record (2)"},
        {"finished of 37 bytes", record(22, handshake(20, std::string(37, 'f'))), -1,
         "Finished message is too long"},
        {"empty certificate request", record(22, handshake(13, "")), -1, "Empty handshake message."},
        {"unknown handshake type", record(22, handshake(99, "x")), -1, "Invalid code for handshake message."},
    };
    for (const Case &c : cases) {
        Fixture f;
        f.ep.input = c.wire;
        EXPECT_EQ(f.read(), c.result) << c.name;
        EXPECT_TRUE(f.log.hasError(c.error)) << c.name << ": " << f.log.allErrors();
    }
}

TEST(TlsRecordLayer, LengthHighBitIsIgnoredAndSequenceCountsNullRecords)
{
    Fixture f;
    // The length field is 0x8005; without its top bit that is 5, the size of "hello".
    f.ep.input = std::string("\x17\x03\x01\x80\x05", 5) + "hello" + record(23, "again");
    DataBuffer out;
    ASSERT_TRUE(f.p.readApplicationData(f.ep, f.rp, out, nullptr, f.log, false));
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(out.getData()), out.getSize()), "hello");
    ASSERT_TRUE(f.p.readApplicationData(f.ep, f.rp, out, nullptr, f.log, false));
    // The counter is eight bytes with the lowest last. Two records were read with no cipher
    // active, and both count.
    EXPECT_EQ(f.p.readSequence()[7], 2);
    // A send that fails still advances the write sequence.
    f.ep.close(f.log);
    EXPECT_FALSE(f.p.sendApplicationData(reinterpret_cast<const unsigned char *>("x"), 1, f.ep, f.rp, f.log, false));
    EXPECT_EQ(f.p.writeSequence()[7], 1);
}

// Empty records carry nothing (OpenSSL sends one before data in CBC mode);
// a run of more than 32 ends the read naming them, where a peer sending only
// those kept the reader going round until the time-out or the close.
TEST(TlsRecordLayer, ARunOfEmptyRecordsEndsTheReadNamingIt)
{
    auto repeat = [](const std::string &r, int n) {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += r;
        return s;
    };
    const std::string emptyData = record(23, ""), emptyHandshake = record(22, "");
    // 32 empty records in a row still pass and the 33rd ends the read, whether they are of the
    // data or the handshake type. The second row holds 64 of them and passes, because the record
    // with data between the two runs starts the count again.
    const struct {
        const char *name;
        std::string wire;
        std::string data; // what the reads return, empty: the first read fails
    } cases[] = {
        {"32 empty data records, then data", repeat(emptyData, 32) + record(23, "data"), "data"},
        {"runs of 32 broken by data", repeat(emptyData, 32) + record(23, "one") + repeat(emptyHandshake, 32) +
                                          record(23, "two"),
         "onetwo"},
        {"33 empty handshake records", repeat(emptyHandshake, 33) + record(23, "late"), ""},
        {"100000 empty handshake records", repeat(emptyHandshake, 100000), ""},
        {"33 empty data records", repeat(emptyData, 33) + record(23, "late"), ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.ep.input = c.wire;
        std::string got;
        // Stops once the expected text has arrived: one read for "data", two for "onetwo". Where
        // the expected text is empty the loop does not run, so the read further down is the first
        // one.
        for (int i = 0; i < 2 && got.size() < c.data.size(); ++i) {
            DataBuffer out;
            ASSERT_TRUE(f.p.readApplicationData(f.ep, f.rp, out, nullptr, f.log, false)) << f.log.allErrors();
            got.append(reinterpret_cast<const char *>(out.getData()), out.getSize());
        }
        if (!c.data.empty()) {
            EXPECT_EQ(got, c.data);
            continue;
        }
        DataBuffer out;
        EXPECT_FALSE(f.p.readApplicationData(f.ep, f.rp, out, nullptr, f.log, false));
        ASSERT_FALSE(f.log.errors.empty());
        // The first error has to name the cause, since further errors may be logged as the failure
        // passes up through the callers.
        EXPECT_NE(f.log.errors.front().find("The peer sent more than 32 empty TLS records in a row"), std::string::npos)
            << f.log.allErrors();
        // The read must end because of the limit, without being reported as a time-out.
        EXPECT_FALSE(f.rp.timedOut);
    }
}

TEST(TlsRecordLayer, ApplicationWritesAreCutIntoRecordsOf16384)
{
    Fixture f;
    std::string data(16385, 'd');
    ASSERT_TRUE(f.p.sendApplicationData(reinterpret_cast<const unsigned char *>(data.data()), 16385, f.ep, f.rp,
                                        f.log, false));
    // 16385 bytes become records of 16384 and 1. With no cipher active each adds just its
    // five-byte header, so the second header starts at 5 + 16384 = 16389. The lengths in the
    // headers are 0x4000 and 0x0001.
    ASSERT_EQ(f.ep.output.size(), 16385u + 10);
    EXPECT_EQ(f.ep.output.substr(0, 5), std::string("\x17\x03\x01\x40\x00", 5));
    EXPECT_EQ(f.ep.output.substr(16389, 5), std::string("\x17\x03\x01\x00\x01", 5));
    // An empty write is refused rather than sent as an empty record.
    EXPECT_FALSE(f.p.sendApplicationData(reinterpret_cast<const unsigned char *>(""), 0, f.ep, f.rp, f.log, false));
}

TEST(TlsRecordLayer, CloseNotifyEndsTheReadWithoutAnError)
{
    Fixture f;
    f.ep.input = record(21, std::string("\x01\x00", 2));
    DataBuffer out;
    // The read returns false here just as it does on a failure. A caller tells the orderly end
    // apart by closeNotifyReceived(), and the endpoint stays connected until someone closes it.
    EXPECT_FALSE(f.p.readApplicationData(f.ep, f.rp, out, nullptr, f.log, false));
    EXPECT_TRUE(f.p.closeNotifyReceived());
    EXPECT_FALSE(f.log.hasError("Failed to read SSL/TLS application messages."));
    EXPECT_TRUE(f.ep.isConnected());
}

TEST(TlsRecordLayer, FatalAlertClosesTheEndpointAndDropsTheKeys)
{
    Fixture f;
    // Level 2 is fatal and 0x28 is 40, handshake_failure. Unlike the close_notify, this alert
    // makes the engine close the endpoint itself.
    f.ep.input = record(21, std::string("\x02\x28", 2));
    DataBuffer out;
    EXPECT_FALSE(f.p.readApplicationData(f.ep, f.rp, out, nullptr, f.log, false));
    EXPECT_FALSE(f.ep.isConnected());
    EXPECT_FALSE(f.p.currentRead()->cipherActive);
    EXPECT_FALSE(f.p.currentWrite()->cipherActive);
}

TEST(TlsRecordLayer, DataArrivingOutsideAReadIsReturnedFirst)
{
    Fixture f;
    f.ep.input = record(23, "early") + record(23, "late");
    // Processes one data record with no application read in progress, so the engine has to hold on
    // to "early" until someone asks for it.
    EXPECT_EQ(f.read(), 1);
    DataBuffer out;
    ASSERT_TRUE(f.p.readApplicationData(f.ep, f.rp, out, nullptr, f.log, false));
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(out.getData()), out.getSize()), "early");
    EXPECT_EQ(f.ep.pos, record(23, "early").size()) << "nothing read from the network for pending data";
}

TEST(TlsHandshakeMessages, ReassemblyAcrossAndWithinRecords)
{
    Fixture f;
    // A Certificate message whose list length is zero. It is accepted with a warning in the log
    // and still counts as a message.
    const std::string cert = handshake(11, std::string("\x00\x00\x00", 3));
    const std::string done = handshake(14, "");
    const std::string hello = handshake(2, serverHelloBody(1, 0x35));
    // One message split over three records: 0, 0, then 1.
    f.ep.input = record(22, hello.substr(0, 2)) + record(22, hello.substr(2, 20)) + record(22, hello.substr(22)) +
                 record(22, cert + done);
    TlsRawRecord rec;
    int counts[4];
    // Each count is the number of messages completed by that record, not the number begun in it,
    // hence 0, 0, 1 and 2.
    for (int &n : counts) {
        ASSERT_TRUE(f.p.TlsRecord(f.ep, f.rp, rec, f.log, false));
        n = f.p.ProcessTlsRecord(f.ep, f.rp, rec, &f.p, f.log, false);
    }
    EXPECT_EQ(counts[0], 0);
    EXPECT_EQ(counts[1], 0);
    EXPECT_EQ(counts[2], 1);
    EXPECT_EQ(counts[3], 2);
    EXPECT_TRUE(f.log.hasInfo("Partial handshake message. (1)"));
    EXPECT_TRUE(f.log.hasInfo("Warning, no certificates were received!"));
    EXPECT_EQ(f.p.peekHandshakeType(), 2);
    // Messages leave the queue in the order they arrived, so the Certificate comes up next. The
    // dequeued object belongs to the caller, which has to delete it.
    delete f.p.dequeueServerHello(f.log);
    EXPECT_EQ(f.p.peekHandshakeType(), 11);
    // The transcript holds every received message whole.
    EXPECT_EQ(f.p.handshakeTranscript().getSize(), hello.size() + cert.size() + done.size());
}

TEST(TlsHandshakeMessages, ServerHelloBounds)
{
    // Version and random take 34 bytes and the session id length follows. A body of 33 bytes ends
    // inside the random, and one of 34 ends before that length. In the extension rows the first
    // two bytes give the size of the list: 5 matches what follows, while 9 claims more than the 5
    // bytes present. Type 0xff01 is renegotiation_info; type 0 was not offered and is refused
    // although it is well formed.
    struct Case {
        std::string body;
        const char *error; // null: accepted
    } cases[] = {
        {serverHelloBody(1, 0x35).substr(0, 33), "ServerHello too short (1)."},
        {serverHelloBody(1, 0x35).substr(0, 34), "ServerHello too short (2)."},
        {serverHelloBody(1, 0x35) + "x", "ServerHello too long."},
        // An empty renegotiation_info is what a server answers to the SCSV.
        {serverHelloBody(1, 0x35, std::string("\x00\x05\xff\x01\x00\x01\x00", 7)), nullptr},
        {serverHelloBody(1, 0x35, std::string("\x00\x04\x00\x00\x00\x00", 6)),
         "ServerHello holds an extension the client did not offer."},
        {serverHelloBody(1, 0x35, std::string("\x00\x09\xff\x01\x00\x05\x07", 7)), "ServerHello too long."},
    };
    for (const Case &c : cases) {
        Fixture f;
        f.ep.input = record(22, handshake(2, c.body));
        const int n = f.read();
        if (c.error) {
            EXPECT_EQ(n, -1) << c.error;
            EXPECT_TRUE(f.log.hasError(c.error)) << f.log.allErrors();
        } else {
            EXPECT_EQ(n, 1) << f.log.allErrors();
        }
    }
}

TEST(TlsHandshakeMessages, CertificateRequestKeepsFourTypesAndTheAuthoritiesAsText)
{
    ASSERT_TRUE(tlsCerts().ok);
    const auto der = ChainVerifier::splitCertificates(qbtest::readFile(tlsCerts().path("ca.pem")));
    ASSERT_EQ(der.size(), 1u);
    ParsedCert ca;
    ASSERT_TRUE(parseCertDer(der[0], ca));
    auto u16 = [](size_t n) { return std::string{static_cast<char>(n >> 8), static_cast<char>(n & 0xFF)}; };
    const std::string names = u16(ca.subject.size()) + ca.subject;
    // A count of 5, the five type bytes, the length of the name list, then the single name behind
    // its own two-byte length.
    const std::string good = std::string("\x05\x01\x02\x03\x04\x40", 6) + u16(names.size()) + names;
    // Builds one DER element. Contents below 128 bytes get a one-byte length, longer ones 0x82 and
    // two bytes: 300 becomes 82 01 2C.
    auto tlv = [](unsigned char tag, const std::string &c) {
        std::string len = c.size() < 0x80 ? std::string(1, static_cast<char>(c.size()))
                                          : std::string{'\x82', static_cast<char>(c.size() >> 8),
                                                        static_cast<char>(c.size() & 0xFF)};
        return std::string(1, static_cast<char>(tag)) + len + c;
    };
    // Wraps a NULL in the given number of SEQUENCEs: nest(1) is 30 02 05 00.
    auto nest = [&](int levels) {
        std::string d("\x05\x00", 2);
        for (int i = 0; i < levels; ++i)
            d = tlv(0x30, d);
        return d;
    };
    // Moves three characters at a time, two digits and a blank, so the text needs exactly one
    // blank between bytes.
    auto fromHexBytes = [](const std::string &hex) {
        std::string out;
        for (size_t i = 0; i + 1 < hex.size(); i += 3)
            out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        return out;
    };
    // Wraps one name in a request with one certificate type. Both lengths are computed from the
    // name, so if the message is refused the name itself is the reason.
    auto oneName = [&](const std::string &name) {
        return std::string("\x01\x01", 2) + u16(name.size() + 2) + u16(name.size()) + name;
    };
    // The second row announces a name of 2 bytes and ends after 1. The third has the right length
    // but holds an OCTET STRING instead of a SEQUENCE. The fourth announces 3 types and brings 1.
    // In the OID row the last byte, 0x83, has its continuation bit set, so the arc never ends. In
    // the row after it the SET holds a lone tag with no length.
    struct Case {
        std::string body;
        const char *error;
    } cases[] = {
        {good, nullptr},
        {std::string("\x01\x01", 2) + u16(4) + u16(2) + "\x30", "CertificateRequest message too short"},
        {std::string("\x01\x01", 2) + u16(4) + u16(2) + std::string("\x04\x00", 2), "Invalid DistinguishedName DER"},
        {std::string("\x03\x01", 2), "Invalid CertificateRequest message"},
        // Names the ASN.1 reader refuses: an OID ending inside an arc, a
        // relative name whose content is no element, deep nesting, BER's
        // indefinite length, a byte after the name.
        {oneName(tlv(0x30, tlv(0x31, tlv(0x30, fromHexBytes("06 03 55 04 83 0C 00"))))), "Invalid DistinguishedName DER"},
        {oneName(fromHexBytes("30 03 31 01 05")), "Invalid DistinguishedName DER"},
        {oneName(tlv(0x30, tlv(0x31, tlv(0x30, fromHexBytes("06 03 55 04 03") + nest(70))))),
         "Invalid DistinguishedName DER"},
        {oneName("\x30\x80" + ca.subject.substr(2) + std::string(2, '\0')), "Invalid DistinguishedName DER"},
        {oneName(ca.subject + '\x05'), "Invalid DistinguishedName DER"},
    };
    for (const Case &c : cases) {
        Fixture f;
        f.ep.input = record(22, handshake(13, c.body));
        if (c.error) {
            EXPECT_EQ(f.read(), -1) << c.error;
            EXPECT_TRUE(f.log.hasError(c.error)) << f.log.allErrors();
            continue;
        }
        ASSERT_EQ(f.read(), 1) << f.log.allErrors();
        std::unique_ptr<TlsCertificateRequest> req(f.p.dequeueCertificateRequest(f.log));
        ASSERT_TRUE(req);
        // The count is kept as sent, and types[3] is the fourth type byte, 4, which the log names
        // as DSS Fixed DH.
        EXPECT_EQ(req->numTypes, 5);
        EXPECT_EQ(req->types[3], 4u);
        ASSERT_EQ(req->authorities.numStrings(), 1);
        int len = 0;
        const char *text = req->authorities.stringAt(0, len);
        EXPECT_EQ(std::string(text, len), "CN=Quenbrook Test CA");
        EXPECT_TRUE(f.log.hasInfo("Certificate Type: DSS Fixed DH"));
    }
}

// An SSL 2.0 ClientHello (as old clients send to a server) becomes a ClientHello
// with the suites this library knows; a TLS ClientHello keeps its fields.
TEST(TlsHandshakeMessages, ClientHellosOfBothFormsAreParsed)
{
    // Builds a ClientHello of type 1 for version 3.1: three two-byte lengths, then the fields they
    // describe. The record header is two bytes, a set top bit and a 15-bit length. For the first
    // message below that is 3 + 6 + 28 = 37 bytes, so the header is 80 25.
    auto ssl2 = [](int cipherLen, int sidLen, int challengeLen, const std::string &rest) {
        std::string m = std::string("\x01\x03\x01", 3);
        for (int v : {cipherLen, sidLen, challengeLen}) {
            m += static_cast<char>(v >> 8);
            m += static_cast<char>(v & 0xFF);
        }
        m += rest;
        return std::string{static_cast<char>(0x80 | (m.size() >> 8)), static_cast<char>(m.size() & 0xFF)} + m;
    };
    // Four cipher specs of three bytes. Those starting with zero carry a TLS suite in the other
    // two: 0035, 002f and 0004. The third, 010080, is an SSL 2.0 cipher with no TLS number and is
    // dropped.
    const std::string specs = std::string("\x00\x00\x35\x00\x00\x2f\x01\x00\x80\x00\x00\x04", 12);
    const std::string challenge(16, '\x77');
    {
        Fixture f;
        const std::string wire = ssl2(12, 0, 16, specs + challenge);
        f.ep.input = wire;
        ASSERT_EQ(f.read(), 1) << f.log.allErrors();
        std::unique_ptr<TlsHandshakeMessage> m(f.p.dequeueAny(f.log));
        ASSERT_TRUE(m && m->type == 1);
        auto *hello = static_cast<TlsClientHello *>(m.get());
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(hello->cipherSuites.getData()),
                              hello->cipherSuites.getSize()),
                  std::string("\x00\x35\x00\x2f\x00\x04", 6));
        EXPECT_TRUE(hello->random.equalsBytes((std::string(16, '\0') + challenge).data(), 32))
            << "the challenge right-aligned in 32 bytes";
        // The SSL 2.0 message enters the transcript as sent, not as rebuilt.
        EXPECT_TRUE(f.p.handshakeTranscript().equalsBytes(wire.data() + 2, wire.size() - 2));
    }
    // In each row the announced lengths agree with the bytes supplied, so the value itself is
    // refused and not a short message. 4 is not a multiple of the three-byte spec, 33 is one more
    // than a session id may have, and 7 is below the 16 bytes a challenge needs.
    struct Bad {
        std::string wire;
        const char *error;
    } bad[] = {{ssl2(4, 0, 16, std::string(4, '\0') + challenge), "Invalid cipher list length"},
               {ssl2(12, 33, 16, specs + std::string(33, 's') + challenge), "Invalid session ID length"},
               {ssl2(12, 0, 7, specs + std::string(7, 'c')), "Invalid challenge length"}};
    for (const Bad &b : bad) {
        Fixture f;
        f.ep.input = b.wire;
        EXPECT_EQ(f.read(), -1) << b.error;
        EXPECT_TRUE(f.log.hasError(b.error)) << f.log.allErrors();
    }
    // A TLS ClientHello: session id and 32-byte random kept unchanged.
    Fixture f;
    // Version, 32 bytes of random, a three-byte session id, four bytes of suites and the null
    // compression method, with no extensions after it.
    std::string body = std::string("\x03\x01", 2) + std::string(32, '\x42') + '\x03' + "sid" +
                       std::string("\x00\x04\x00\x2f\x00\x35\x01\x00", 8);
    f.ep.input = record(22, handshake(1, body));
    ASSERT_EQ(f.read(), 1) << f.log.allErrors();
    std::unique_ptr<TlsHandshakeMessage> m(f.p.dequeueAny(f.log));
    auto *hello = static_cast<TlsClientHello *>(m.get());
    EXPECT_TRUE(hello->sessionId.equalsBytes("sid", 3));
    EXPECT_TRUE(hello->random.equalsBytes(std::string(32, '\x42').data(), 32));
    EXPECT_EQ(hello->cipherSuites.getSize(), 4u);
}

// The start of a handshake up to the point where the version decides.
TEST(TlsHandshake, ServerHelloWithAnotherVersionEndsTheHandshake)
{
    // The server's version has to equal the offered one. A lower version is refused as firmly as a
    // higher one, so there is no falling back from TLS 1.0 to SSL 3.0.
    struct Case {
        const char *offered;
        int serverMinor;
    } cases[] = {{"tls1", 0}, {"ssl3", 1}, {"tls1", 2}};
    for (const Case &c : cases) {
        Fixture f;
        f.p.setVersion(3, std::string(c.offered) == "ssl3" ? 0 : 1);
        f.ep.input = record(22, handshake(2, serverHelloBody(c.serverMinor, 0x35)));
        EXPECT_FALSE(f.p.clientHandshake(f.ep, f.rp, f.log, false));
        EXPECT_TRUE(f.log.hasError("Server chose a protocol version that was not offered.")) << f.log.allErrors();
        // Nothing beyond the ClientHello went out.
        ASSERT_GE(f.ep.output.size(), 6u);
        EXPECT_EQ(f.ep.output[5], '\x01');
        // Bytes 3 and 4 are the length of the first record. If header and length cover the entire
        // output, that record is the only one sent, with neither a key exchange nor an alert
        // behind it.
        EXPECT_EQ(f.ep.output.size(), 5u + ((unsigned char)f.ep.output[3] << 8 | (unsigned char)f.ep.output[4]));
    }
}

// Server flights that go wrong after the ServerHello, with a real
// certificate so that the key exchange itself succeeds.
TEST(TlsHandshake, FlightsThatFailLate)
{
    ASSERT_TRUE(tlsCerts().ok);
    const std::string der = ChainVerifier::splitCertificates(qbtest::readFile(tlsCerts().path("server.pem")))[0];
    auto u24 = [](size_t n) {
        return std::string{static_cast<char>(n >> 16), static_cast<char>((n >> 8) & 0xFF), static_cast<char>(n & 0xFF)};
    };
    // The outer length counts the three-byte length in front of the certificate as well, hence
    // der.size() + 3.
    const std::string cert = handshake(11, u24(der.size() + 3) + u24(der.size()) + der);
    const std::string done = handshake(14, "");
    const std::string hello = handshake(2, serverHelloBody(1, 0x2F));
    struct Case {
        const char *name;
        std::string wire;
        const char *error;
        const char *info;
        // Shows how far the client got. Without a certificate it stops before its
        // ClientKeyExchange; in the other rows its ChangeCipherSpec is already out when the error
        // appears, even for the suite it does not support.
        bool ccsSent;
    } cases[] = {
        {"no certificate before the time-out", record(22, hello),
         "Cannot build ClientKeyExchange, missing server certificate.", nullptr, false},
        {"suite outside the five", record(22, handshake(2, serverHelloBody(1, 0x09)) + cert + done),
         "Unsupported cipher suite.", nullptr, true},
        {"ChangeCipherSpec before the client's Finished",
         record(22, hello + cert) + record(20, "\x01") + record(22, done),
         "Should not have received the ChangeCipherSpec yet...", nullptr, true},
        {"two certificate messages", record(22, hello + cert + cert + done),
         "Did not receive the expected ChangeCipherSpec.",
         "Server sent more than one Certificate message during handshake.", true},
        {"server key exchange is hashed and ignored", record(22, hello + cert + handshake(12, "params") + done),
         "Did not receive the expected ChangeCipherSpec.", nullptr, true},
    };
    for (const Case &c : cases) {
        Fixture f;
        // The input ends with the server's first flight. A row that expects "Did not receive the
        // expected ChangeCipherSpec." therefore shows that the flight itself was accepted and the
        // handshake failed only when the server's bytes ran out.
        f.ep.input = c.wire;
        EXPECT_FALSE(f.p.clientHandshake(f.ep, f.rp, f.log, false)) << c.name;
        EXPECT_TRUE(f.log.hasError(c.error)) << c.name << ": " << f.log.allErrors();
        if (c.info) {
            EXPECT_TRUE(f.log.hasInfo(c.info)) << c.name;
        }
        EXPECT_EQ(f.ep.output.find(std::string("\x14\x03\x01\x00\x01\x01", 6)) != std::string::npos, c.ccsSent)
            << c.name;
    }
}

TEST(TlsHandshake, ClientHelloOffersTheFiveSuitesAndTheRenegotiationSignal)
{
    Fixture f;
    f.p.setVersion(3, 0);
    // With nothing to read the handshake fails while waiting for the ServerHello, which leaves the
    // ClientHello alone in the output.
    f.ep.input = "";
    EXPECT_FALSE(f.p.clientHandshake(f.ep, f.rp, f.log, false));
    const std::string &o = f.ep.output;
    ASSERT_GE(o.size(), 60u);
    EXPECT_EQ(o.substr(0, 3), std::string("\x16\x03\x00", 3));
    // Offset 9 follows the five-byte record header and the four-byte message header. The random
    // then fills offsets 11 to 42, the session id length is at 43 and the suites start at 44.
    EXPECT_EQ(o.substr(9, 2), std::string("\x03\x00", 2)) << "the version asked for";
    // random (32), empty session id, then 12 bytes of suites.
    EXPECT_EQ(o[43], '\0');
    // The length 0x000c is 12 bytes, or six entries: five suites and 00ff, the signalling value
    // for secure renegotiation, which is not a cipher. The two bytes after them offer null
    // compression alone.
    EXPECT_EQ(o.substr(44, 14), std::string("\x00\x0c\x00\x35\x00\x2f\x00\x0a\x00\x05\x00\x04\x00\xff", 14));
    EXPECT_EQ(o.substr(58, 2), std::string("\x01\x00", 2));
    EXPECT_EQ(o.size(), 60u) << "no extensions in the first hello";
}

TEST(TlsHandshake, HelloRequestWithoutSecureRenegotiationIsRefusedAndReadingGoesOn)
{
    Fixture f;
    f.ep.input = record(22, handshake(0, "")) + record(23, "payload");
    DataBuffer out;
    // A single call handles both records: it answers the HelloRequest and then goes on to the data
    // instead of returning empty-handed.
    ASSERT_TRUE(f.p.readApplicationData(f.ep, f.rp, out, nullptr, f.log, false)) << f.log.allErrors();
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(out.getData()), out.getSize()), "payload");
    // A warning no_renegotiation alert went out, and no ClientHello.
    EXPECT_EQ(f.ep.output, record(21, std::string("\x01\x64", 2)));
    EXPECT_EQ(f.p.handshakeTranscript().getSize(), 0u) << "a HelloRequest never enters the transcript";
}

TEST(TlsHandshake, UnexpectedHandshakeMessageFailsTheApplicationRead)
{
    Fixture f;
    f.ep.input = record(22, handshake(2, serverHelloBody(1, 0x35)));
    DataBuffer out;
    EXPECT_FALSE(f.p.readApplicationData(f.ep, f.rp, out, nullptr, f.log, false));
    EXPECT_TRUE(f.log.hasError("Received unexpected handshake message when expecting application data.."));
    // The refused message must not stay queued, or a later handshake could take it for its own
    // ServerHello.
    EXPECT_FALSE(f.p.hasQueuedHandshake());
}

// Two certificates that name each other as issuer: the chain walk must end.
TEST(TlsHandshake, ClientChainWalkStopsAtARepeatedCertificate)
{
    qbtest::TempDir d;
    auto p = [&](const std::string &n) { return qbtest::shellQuote(d / n); };
    // A needs an issuer before the final B exists, so a self-signed B comes first. It signs A, and
    // A then signs a new certificate for B. The second B reuses b.key, so A's signature still
    // checks against it and the two certificates form a closed loop.
    ASSERT_TRUE(sh("openssl req -x509 -newkey rsa:1024 -nodes -keyout " + p("b.key") + " -out " + p("b0.pem") +
                   " -days 5 -subj /CN=B"));
    ASSERT_TRUE(sh("openssl req -newkey rsa:1024 -nodes -keyout " + p("a.key") + " -out " + p("a.csr") +
                   " -subj /CN=A"));
    ASSERT_TRUE(sh("openssl x509 -req -in " + p("a.csr") + " -CA " + p("b0.pem") + " -CAkey " + p("b.key") +
                   " -CAcreateserial -days 5 -outform DER -out " + p("a.der")));
    ASSERT_TRUE(sh("openssl req -new -key " + p("b.key") + " -out " + p("b.csr") + " -subj /CN=B"));
    ASSERT_TRUE(sh("openssl x509 -in " + p("a.der") + " -inform DER -out " + p("a.pem")));
    ASSERT_TRUE(sh("openssl x509 -req -in " + p("b.csr") + " -CA " + p("a.pem") + " -CAkey " + p("a.key") +
                   " -CAcreateserial -days 5 -outform DER -out " + p("b.der")));
    // The -traditional option writes the key as a plain RSA structure and not in a PKCS#8 wrapper.
    ASSERT_TRUE(sh("openssl rsa -in " + p("a.key") + " -outform DER -traditional -out " + p("a.keyder")));
    const std::string aDer = qbtest::readFile(d / "a.der"), bDer = qbtest::readFile(d / "b.der");
    const std::string key = qbtest::readFile(d / "a.keyder");
    ExtPtrArray list;
    auto *a = new XCert();
    a->setCertDer(reinterpret_cast<const unsigned char *>(aDer.data()), static_cast<uint32_t>(aDer.size()));
    DataBuffer k;
    k.append(key.data(), static_cast<uint32_t>(key.size()));
    // Only the certificate for A gets a private key; the one for B is in the list just to be found
    // as an issuer.
    a->setPrivateKeyDer(k);
    auto *b = new XCert();
    b->setCertDer(reinterpret_cast<const unsigned char *>(bDer.data()), static_cast<uint32_t>(bDer.size()));
    list.appendPtr(a);
    list.appendPtr(b);
    TlsProtocol proto;
    CollectLog log;
    proto.buildClientCertChain(&list, log);
    // The walk takes A, then its issuer B. The issuer of B is A again, which is already in the
    // chain, so it ends with two certificates.
    EXPECT_EQ(proto.clientCertChainCount(), 2);
    EXPECT_TRUE(log.hasInfo("Certificate repeats in the client chain; chain ends here."));
    list.removeAllObjects();
}

} // namespace
