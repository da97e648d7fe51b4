// The SSH client without a server: data types, packet layout, every cipher,
// MAC and compression through a loopback pair (with openssl and Python as
// judges of the cipher streams), host-key signatures and known-hosts files
// made by ssh-keygen and openssl, algorithm negotiation, and the channel flow
// control against a scripted peer on 127.0.0.1.
#include "netlib/base/DataBuffer.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/Logger.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/net/SshChannel.h"
#include "netlib/net/SshTransport.h"
#include "netlib/pki/RsaKey.h"

#include "netlib/NetTestUtil.h"
#include "TestUtil.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using qbtest::db;
using qbtest::hex;
using qbtest::readFile;
using qbtest::str;
using qbtest::writeFile;

namespace {

// Turns pairs of hex digits into bytes, so "0a14" gives 0x0a 0x14. The test i + 1 < size also
// covers the empty string, which gives an empty buffer, and drops a lone digit at the end. A pair
// that does not start with a hex digit makes std::stoi throw.
DataBuffer unhex(const std::string &h)
{
    DataBuffer d;
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        d.appendChar(static_cast<unsigned char>(std::stoi(h.substr(i, 2), nullptr, 16)));
    return d;
}

// Makes a fresh directory that the caller must remove itself. The template has to be a writable
// array, because mkdtemp writes the chosen name over the X's. The returned pointer points into
// that local array, and the std::string copies the name before the array goes away.
std::string tempDir()
{
    char tmpl[] = "/tmp/qbsshunitXXXXXX";
    return mkdtemp(tmpl);
}

// ---------------------------------------------------------------- data types

TEST(SshWire, MpintsEncodeAsRfc4251Examples)
{
    // RFC 4251 section 5.
    struct Case {
        // Unsigned big-endian number in hex; it may have leading zeros or be empty, which stands
        // for zero.
        const char *magnitude;
        // Expected bytes: a four-byte length, then the shortest form that still reads as positive.
        // For "80" the top bit would mean a negative number, so a zero byte goes in front and the
        // length becomes 2. For "0000ff" the two zeros are stripped first and one is put back for
        // the same reason.
        const char *wire;
    } cases[] = {
        {"", "00000000"},
        {"09a378f9b2e332a7", "0000000809a378f9b2e332a7"},
        {"80", "000000020080"},
        {"0000ff", "0000000200ff"},
        {"7f", "000000017f"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.magnitude);
        DataBuffer mag = unhex(c.magnitude), out;
        sshWriteMpintBytes(mag.getData(), mag.getSize(), out);
        EXPECT_EQ(hex(out), c.wire);
        // Through the word form as well, and back.
        WordArrayInt w = wordsFromBytes(mag.getData(), mag.getSize());
        DataBuffer out2;
        sshWriteMpint(w, out2);
        EXPECT_EQ(hex(out2), c.wire);
        // Reading back must end exactly at the end of the buffer, which shows that the length
        // prefix and the bytes written agree. Both word arrays belong to the test and are given
        // back with freeWords.
        uint32_t pos = 0;
        WordArrayInt back = nullptr;
        ASSERT_TRUE(sshReadMpint(out2, pos, &back));
        EXPECT_EQ(pos, out2.getSize());
        EXPECT_EQ(compareWords(back, w), 0);
        freeWords(w);
        freeWords(back);
    }
}

TEST(SshWire, ReadersRefuseShortOrOversizedInputWithoutMovingTheCursor)
{
    // The byte strings are built with an explicit length because they contain NULs, at which a
    // plain C string would end. In the second case the literal is split before "abc", since a, b
    // and c are hex digits and would otherwise be taken into the \x09 escape. The length 0xfde9 of
    // the third case is 65001, one above the limit.
    struct Case {
        const char *name;
        std::string bytes;
        // Runs one reader on the bytes with a cursor that starts at 0. The cursor is passed by
        // reference so that the loop can see whether a refused read moved it.
        std::function<bool(const DataBuffer &, uint32_t &)> read;
    } cases[] = {
        {"uint32 of 3 bytes", std::string("\0\0\1", 3),
         [](const DataBuffer &d, uint32_t &p) { uint32_t v; return sshReadUint32(d, p, v); }},
        {"string longer than the payload", std::string("\0\0\0\x09" "abc", 7),
         [](const DataBuffer &d, uint32_t &p) { DataBuffer v; return sshReadString(d, p, v); }},
        {"text above 65000 bytes", std::string("\0\0\xfd\xe9", 4) + std::string(65001, 'a'),
         [](const DataBuffer &d, uint32_t &p) { StringBuffer v; return sshReadText(d, p, v); }},
        {"negative mpint", std::string("\0\0\0\1\x80", 5),
         [](const DataBuffer &d, uint32_t &p) { return sshReadMpint(d, p, nullptr); }},
        {"name-list with a huge length", std::string("\xff\xff\xff\xff", 4),
         [](const DataBuffer &d, uint32_t &p) { std::vector<std::string> v; return sshReadNameList(d, p, v); }},
        {"byte past the end", std::string(),
         [](const DataBuffer &d, uint32_t &p) { unsigned char v; return sshReadByte(d, p, v); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DataBuffer d = db(c.bytes);
        uint32_t pos = 0;
        EXPECT_FALSE(c.read(d, pos));
        EXPECT_EQ(pos, 0u);
    }
    // A text of exactly 65000 bytes is still read; a name-list splits on commas.
    DataBuffer ok;
    sshWriteCString(std::string(65000, 'x').c_str(), ok);
    sshWriteCString("aes256-cbc,3des-cbc", ok);
    // One cursor runs through both strings, so the second read starts where the first ended. The
    // end is at (4 + 65000) + (4 + 19) = 65027 bytes.
    uint32_t pos = 0;
    StringBuffer t;
    std::vector<std::string> names;
    EXPECT_TRUE(sshReadText(ok, pos, t));
    EXPECT_TRUE(sshReadNameList(ok, pos, names));
    EXPECT_EQ(names, (std::vector<std::string>{"aes256-cbc", "3des-cbc"}));
    EXPECT_EQ(pos, ok.getSize());
}

// ---------------------------------------------------------------- packets

// Installs the same keys as the outgoing side of a and the incoming side of b.
void pairKeys(SshTransport &a, SshTransport &b, int cipher, int mac, int comp, uint32_t keyLen = 32)
{
    LogNull log;
    // The values are made once and handed to both ends, so that b's incoming state mirrors a's
    // outgoing state; a difference in one of them would break decoding. A failed ASSERT here
    // returns from this helper but does not by itself stop the test that called it.
    DataBuffer key = db(qbtest::randomBytes(keyLen, 1)), iv = db(qbtest::randomBytes(16, 2)),
               macKey = db(qbtest::randomBytes(20, 3));
    ASSERT_TRUE(a.setDirectionKeys(true, cipher, mac, comp, key, iv, macKey, log));
    ASSERT_TRUE(b.setDirectionKeys(false, cipher, mac, comp, key, iv, macKey, log));
}

// Decodes everything in bytes as consecutive packets of b.
bool decodeAll(SshTransport &b, const DataBuffer &bytes, std::vector<std::string> &payloads, LogBase &log)
{
    uint32_t pos = 0;
    // Plays the socket: it delivers exactly n bytes or fails without moving. Because pos advances
    // only after the size check, getSize() - pos cannot wrap below zero.
    auto reader = [&](unsigned char *buf, uint32_t n) {
        if (bytes.getSize() - pos < n)
            return false;
        memcpy(buf, bytes.getData() + pos, n);
        pos += n;
        return true;
    };
    // Ends when the bytes are used up exactly, so an empty buffer succeeds with no payloads. At
    // the first packet that fails it returns false, and payloads keeps what was decoded before it.
    while (pos < bytes.getSize()) {
        DataBuffer p;
        if (!b.decodePacket(reader, p, log))
            return false;
        payloads.push_back(str(p));
    }
    return true;
}

// The total is 4 length bytes, 1 padding-length byte, the payload and the padding, rounded up to
// the block size, which is 8 for the clear and 3DES cases and 16 for AES. With 1 byte of payload,
// 6 bytes are used; 2 more would fill a block but are fewer than the 4 bytes of padding that SSH
// demands, so 10 are added. With 27 bytes under AES, 32 bytes are already whole blocks, and a full
// block of 16 follows.
TEST(SshPacket, PaddingAndLengthFollowTheBlockSize)
{
    struct Case {
        int cipher;
        uint32_t payload;
        uint32_t total;
        uint32_t padding;
    } cases[] = {
        {kSshCipherNone, 1, 16, 10}, {kSshAes256Cbc, 20, 32, 7}, {kSsh3desCbc, 3, 16, 8},
        {kSshCipherNone, 11, 24, 8}, {kSshAes128Cbc, 27, 48, 16},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.payload);
        SshTransport a, b;
        pairKeys(a, b, c.cipher, kSshMacNone, 0);
        LogNull log;
        DataBuffer out;
        ASSERT_TRUE(a.buildPacket(db(std::string(c.payload, 'p')), out, log));
        EXPECT_EQ(out.getSize(), c.total);
        // Decrypting as the peer shows the clear header.
        std::vector<std::string> got;
        ASSERT_TRUE(decodeAll(b, out, got, log));
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0], std::string(c.payload, 'p'));
        // The header can be read directly only when nothing is encrypted. The length field leaves
        // out its own four bytes, so a packet of 16 bytes starts with 0000000c. For the encrypted
        // cases the checked total already fixes the padding.
        if (c.cipher == kSshCipherNone) {
            EXPECT_EQ(hex(out).substr(0, 8), qbtest::hexLower(reinterpret_cast<const unsigned char *>(
                                                                  std::string({0, 0, 0, char(c.total - 4)}).data()),
                                                              4));
            EXPECT_EQ(out.getData()[4], c.padding);
        }
    }
}

TEST(SshPacket, EveryCipherMacAndCompressionRoundTripsAndDetectsTampering)
{
    const int ciphers[] = {kSshCipherNone,    kSshAes256Cbc,   kSshAes128Cbc, kSshTwofish256Cbc, kSshTwofish128Cbc,
                           kSshBlowfishCbc,   kSsh3desCbc,     kSshArcfour128, kSshArcfour256};
    const int macs[] = {kSshHmacSha1, kSshHmacMd5};
    // The messages differ in size and in how well they compress, and they go through one pair of
    // transports in a row. That way the state carried from packet to packet (cipher chaining, the
    // MAC's sequence number, the zlib window) is exercised as well as a single packet.
    std::vector<std::string> messages = {"x", qbtest::randomBytes(5000, 9), std::string(40000, 'a'), "last one"};
    for (int cipher : ciphers)
        for (int mac : macs)
            for (int comp : {0, 1}) {
                SCOPED_TRACE(testing::Message() << "cipher " << cipher << " mac " << mac << " zlib " << comp);
                SshTransport a, b;
                pairKeys(a, b, cipher, mac, comp);
                LogNull log;
                // The packets are joined into one stream and decoded afterwards, so the receiver
                // has to find each packet's end from the decrypted length alone.
                DataBuffer stream;
                for (const std::string &m : messages) {
                    DataBuffer p;
                    ASSERT_TRUE(a.buildPacket(db(m), p, log));
                    stream.appendDb(p);
                }
                std::vector<std::string> got;
                ASSERT_TRUE(decodeAll(b, stream, got, log));
                EXPECT_EQ(got, messages);

                // One flipped bit anywhere is caught by the MAC of its packet.
                for (uint32_t at : {0u, 5u, stream.getSize() / 2, stream.getSize() - 1}) {
                    // A new pair is needed for each flip, because the ciphers, sequence numbers
                    // and compressors of a and b have already moved on. The messages are then
                    // built again from the first packet.
                    SshTransport a2, b2;
                    pairKeys(a2, b2, cipher, mac, comp);
                    DataBuffer s2;
                    for (const std::string &m : messages) {
                        DataBuffer p;
                        a2.buildPacket(db(m), p, log);
                        s2.appendDb(p);
                    }
                    // Offset 0 lies in the first packet's length field, offset 5 is where its
                    // payload starts, the middle falls somewhere inside the stream, and the last
                    // byte belongs to the MAC of the last packet. In the clear, uncompressed case
                    // the flip at 0 turns the length 0x0000000c into 0x0400000c, which is far
                    // above what a packet may have.
                    s2.getData()[at] ^= 0x04;
                    std::vector<std::string> g2;
                    // Packets before the damaged one may still decode, so the test asks that the
                    // stream as a whole fails, not that nothing comes out.
                    EXPECT_FALSE(decodeAll(b2, s2, g2, log)) << "flip at " << at;
                }
            }
}

// A read that times out before a packet's first byte (a relay polling for
// data that has not come) leaves the stream as it was: the packets that come
// later still pass their MACs, which cover the sequence number.
TEST(SshPacket, ReadTimingOutBeforeAPacketKeepsTheSequence)
{
    SshTransport a, b;
    pairKeys(a, b, kSshAes256Cbc, kSshHmacSha1, 0);
    LogNull log;
    DataBuffer stream;
    for (const char *m : {"first", "second"}) {
        DataBuffer p;
        ASSERT_TRUE(a.buildPacket(db(m), p, log));
        stream.appendDb(p);
    }
    DataBuffer p;
    // Fails without writing to the buffer, as a socket does when no byte has arrived. It is tried
    // three times, so a counter that moved with each failed attempt would be three ahead and the
    // MAC check of "first" would fail.
    auto nothingYet = [](unsigned char *, uint32_t) { return false; };
    for (int k = 0; k < 3; ++k)
        EXPECT_FALSE(b.decodePacket(nothingYet, p, log));
    std::vector<std::string> got;
    ASSERT_TRUE(decodeAll(b, stream, got, log));
    EXPECT_EQ(got, (std::vector<std::string>{"first", "second"}));
}

// Python's zlib as the peer's compressor: with a sync flush after each packet
// the second packet is only a reference into the first one's window.
TEST(SshPacket, DecompressionKeepsItsWindowAcrossPackets)
{
    std::string dir = tempDir();
    // The text is random so that it hardly compresses by itself, and at 8000 bytes it fits well
    // inside zlib's 32 KB window. The second copy can therefore be coded as references to the
    // first.
    std::string text = qbtest::randomBytes(8000, 4);
    writeFile(dir + "/text.bin", text);
    writeFile(dir + "/z.py", R"PY(
import sys, zlib
d = open(sys.argv[1], 'rb').read(); c = zlib.compressobj()
a = c.compress(d) + c.flush(zlib.Z_SYNC_FLUSH); b = c.compress(d) + c.flush(zlib.Z_SYNC_FLUSH)
open(sys.argv[2], 'wb').write(a); open(sys.argv[3], 'wb').write(b)
)PY");
    ASSERT_EQ(std::system(("python3 " + dir + "/z.py " + dir + "/text.bin " + dir + "/a.z " + dir + "/b.z").c_str()), 0);
    std::string za = readFile(dir + "/a.z"), zb = readFile(dir + "/b.z");
    std::system(("rm -rf " + dir).c_str());
    // Proves that the premise holds: 8000 random bytes in fewer than 100 bytes can only be
    // references to the earlier packet. An inflater that was started anew for the second packet
    // could not resolve them.
    ASSERT_LT(zb.size(), 100u);

    // The sender's bytes are already compressed; only the receiver inflates.
    SshTransport a, b;
    LogNull log;
    DataBuffer key = db(qbtest::randomBytes(32, 1)), iv = db(qbtest::randomBytes(16, 2)),
               macKey = db(qbtest::randomBytes(20, 3));
    // The two ends differ on purpose in the compression argument: 0 for the sender and 1 for the
    // receiver. With 1 on both sides the data would be compressed twice, and one inflate would not
    // give the text back.
    ASSERT_TRUE(a.setDirectionKeys(true, kSshAes128Cbc, kSshHmacSha1, 0, key, iv, macKey, log));
    ASSERT_TRUE(b.setDirectionKeys(false, kSshAes128Cbc, kSshHmacSha1, 1, key, iv, macKey, log));
    DataBuffer p1, p2, both;
    ASSERT_TRUE(a.buildPacket(db(za), p1, log));
    ASSERT_TRUE(a.buildPacket(db(zb), p2, log));
    both.appendDb(p1);
    both.appendDb(p2);
    std::vector<std::string> got;
    ASSERT_TRUE(decodeAll(b, both, got, log));
    ASSERT_EQ(got.size(), 2u);
    // Compared inside EXPECT_TRUE, so a failure does not print 8000 random bytes.
    EXPECT_TRUE(got[0] == text);
    EXPECT_TRUE(got[1] == text);
}

// The transport has no keys here, so the bytes are read as clear packets in blocks of 8. The first
// length is 0x00100000, or 1048576. A length of 13 gives 4 + 13 = 17 bytes, which is no multiple
// of 8. In the last case the length is 12 and the padding 11, and 12 - 1 - 11 leaves no payload at
// all. The last two cases contain all the bytes they announce, so they do not fail for lack of
// data.
TEST(SshPacket, MalformedLengthsAreRefused)
{
    struct Case {
        const char *name;
        std::string bytes;
    } cases[] = {
        {"length above the cap", std::string("\x00\x10\x00\x00\x04", 5) + std::string(11, '\0')},
        {"length 11", std::string("\x00\x00\x00\x0b\x04", 5) + std::string(11, '\0')},
        {"not a whole number of blocks", std::string("\x00\x00\x00\x0d\x04", 5) + std::string(12, '\0')},
        {"padding fills the packet", std::string("\x00\x00\x00\x0c\x0b", 5) + std::string(11, '\0')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SshTransport b;
        std::vector<std::string> got;
        Logger log;
        EXPECT_FALSE(decodeAll(b, db(c.bytes), got, log));
    }
}

// The cipher streams as outside tools see them: openssl decrypts the CBC
// ciphers, nettle (through the crypto tests' helper) Twofish, and an RC4
// written in Python (first 1536 bytes dropped) the arcfours.
TEST(SshPacket, CipherStreamsMatchOutsideImplementations)
{
    struct Case {
        int cipher;
        uint32_t keyLen;
        // How much of the 16-byte IV the cipher uses. The transport is given all 16 bytes, while
        // openssl gets the first ivLen of them: 8 for 3DES and Blowfish, whose blocks have 8
        // bytes. The RC4 script takes no IV.
        uint32_t ivLen;
        const char *tool; // openssl cipher name, or "rc4"
    } cases[] = {
        {kSshAes128Cbc, 16, 16, "aes-128-cbc"}, {kSshAes256Cbc, 32, 16, "aes-256-cbc"},
        {kSsh3desCbc, 24, 8, "des-ede3-cbc"},   {kSshBlowfishCbc, 16, 8, "bf-cbc"},
        {kSshArcfour128, 16, 0, "rc4"},         {kSshArcfour256, 32, 0, "rc4"},
        {kSshTwofish128Cbc, 16, 16, "twofish"}, {kSshTwofish256Cbc, 32, 16, "twofish"},
    };
    std::string dir = tempDir();
    writeFile(dir + "/rc4.py", R"PY(
import sys
key = bytes.fromhex(sys.argv[1]); data = open(sys.argv[2], 'rb').read()
S = list(range(256)); j = 0
for i in range(256):
    j = (j + S[i] + key[i % len(key)]) & 255; S[i], S[j] = S[j], S[i]
i = j = 0; out = bytearray()
for n in range(1536 + len(data)):
    i = (i + 1) & 255; j = (j + S[i]) & 255; S[i], S[j] = S[j], S[i]
    k = S[(S[i] + S[j]) & 255]
    if n >= 1536: out.append(data[n - 1536] ^ k)
open(sys.argv[3], 'wb').write(out)
)PY");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tool);
        LogNull log;
        SshTransport a;
        DataBuffer key = db(qbtest::randomBytes(c.keyLen, 11)), iv = db(qbtest::randomBytes(16, 12)), none;
        // Without a MAC the output is pure cipher stream, which the outside tools can decrypt from
        // end to end; MAC bytes between the packets would not belong to it.
        ASSERT_TRUE(a.setDirectionKeys(true, c.cipher, kSshMacNone, 0, key, iv, none, log));
        std::string payload1 = "first packet payload", payload2 = qbtest::randomBytes(300, 5);
        DataBuffer p1, p2, both;
        ASSERT_TRUE(a.buildPacket(db(payload1), p1, log));
        ASSERT_TRUE(a.buildPacket(db(payload2), p2, log));
        both.appendDb(p1);
        both.appendDb(p2);
        writeFile(dir + "/in.bin", str(both));
        std::string cmd;
        std::string keyHex = hex(key);
        if (std::string(c.tool) == "twofish") {
            DataBuffer ivUsed;
            ivUsed.append(iv.getData(), 16);
            cmd = std::string(QB_TWOFISH_JUDGE) + " dec cbc " + keyHex + " " + hex(ivUsed) + " " + dir + "/in.bin " +
                  dir + "/out.bin";
        } else if (std::string(c.tool) == "rc4") {
            cmd = "python3 " + dir + "/rc4.py " + keyHex + " " + dir + "/in.bin " + dir + "/out.bin";
        } else {
            DataBuffer ivUsed;
            ivUsed.append(iv.getData(), c.ivLen);
            // Blowfish is in OpenSSL's legacy provider, and once one provider is named on the
            // command line the default one has to be named too. With -nopad openssl leaves the end
            // alone: the padding is SSH's own, and removing it as PKCS padding would fail or
            // shorten the output.
            cmd = std::string("openssl enc -d -provider legacy -provider default -") + c.tool + " -nopad -K " + keyHex +
                  " -iv " + hex(ivUsed) + " -in " + dir + "/in.bin -out " + dir + "/out.bin";
        }
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        std::string clear = readFile(dir + "/out.bin");
        ASSERT_EQ(clear.size(), both.getSize());
        // The second packet continues the stream of the first.
        EXPECT_EQ(clear.substr(5, payload1.size()), payload1);
        // The payload starts 5 bytes into its packet, after the 4-byte length and the padding
        // length. The second packet was not decrypted separately, so it comes out right only if
        // the transport kept its chaining value or key stream running after the first.
        EXPECT_EQ(clear.substr(p1.getSize() + 5, payload2.size()), payload2);
        // The low byte of the length field plus its own 4 bytes is the packet size. The first
        // payload has 20 bytes, so 5 + 20 + 7 of padding = 32, and the byte read here is 28. The
        // sum fits one byte because the packet is this small.
        EXPECT_EQ(static_cast<unsigned char>(clear[3]) + 4u, p1.getSize());
    }
    std::system(("rm -rf " + dir).c_str());
}

// ---------------------------------------------------------------- host keys

class SshHostKeyFiles : public ::testing::Test {
protected:
    // Runs once for the suite, since making keys is slow, and the tests share the files. The PEM
    // format lets the openssl command read the private keys, and the empty passphrase keeps both
    // tools from asking for one. Exit codes are not looked at here; SetUp checks the resulting
    // files.
    static void SetUpTestSuite()
    {
        s_dir = tempDir();
        std::system(("ssh-keygen -q -t rsa -b 2048 -m PEM -N '' -f " + s_dir + "/rsa").c_str());
        std::system(("ssh-keygen -q -t rsa -b 1024 -m PEM -N '' -f " + s_dir + "/rsa2").c_str());
        std::system(("ssh-keygen -q -t dsa -m PEM -N '' -f " + s_dir + "/dsa").c_str());
        writeFile(s_dir + "/data.bin", "the exchange hash stands here");
    }
    static void TearDownTestSuite() { std::system(("rm -rf " + s_dir).c_str()); }
    void SetUp() override
    {
        // A system whose ssh-keygen makes no DSA keys, or that has no ssh-keygen at all, leads to
        // skipped tests instead of failures.
        if (readFile(s_dir + "/rsa.pub").empty() || readFile(s_dir + "/dsa.pub").empty())
            GTEST_SKIP() << "ssh-keygen could not make the keys (openssh-client)";
    }

    // Gives the raw key blob from a .pub file, whose second field is its base64 form. The shell
    // decodes it and prints it as hex, which unhex turns into bytes; this keeps the project's own
    // base64 code out of the check. The -v of od matters: without it, repeated lines would be
    // shortened to an asterisk and bytes would be lost.
    static DataBuffer blob(const char *name)
    {
        std::istringstream in(readFile(s_dir + "/" + name + ".pub"));
        std::string type, b64;
        in >> type >> b64;
        FILE *p = popen(("printf %s '" + b64 + "' | base64 -d | od -An -v -tx1 | tr -d ' \\n'").c_str(), "r");
        std::string h;
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            h.append(buf, n);
        pclose(p);
        return unhex(h);
    }
    // openssl's signature over data.bin (SHA-1), raw bytes.
    static std::string opensslSign(const char *key)
    {
        // The same output file is overwritten by each call, so the signature is read back at once.
        // For an RSA key the result is the bare signature; for a DSA key it is a DER sequence,
        // which derToRs takes apart.
        std::string out = s_dir + "/sig.bin";
        std::system(("openssl dgst -sha1 -sign " + s_dir + "/" + key + " -out " + out + " " + s_dir + "/data.bin")
                        .c_str());
        return readFile(out);
    }

    // Static because SetUpTestSuite runs before there is a test object, and because the tests use
    // the same directory.
    static std::string s_dir;
};
std::string SshHostKeyFiles::s_dir;

// r and s of a DER DSA signature as 20 bytes each.
std::string derToRs(const std::string &der)
{
    std::string rs;
    // Skips the sequence's tag and its length byte. One length byte is enough: two integers of at
    // most 21 bytes, with 2 bytes of header each, make 46, which is below 128.
    size_t pos = 2;
    for (int k = 0; k < 2; ++k) {
        // At pos stands the integer's tag, at pos + 1 its length, and after that its bytes.
        size_t len = static_cast<unsigned char>(der[pos + 1]);
        std::string v = der.substr(pos + 2, len);
        // DER puts a zero before a number whose top bit is set, so a 20-byte value can take 21
        // bytes; that zero is removed. DER also drops leading zeros, so a 19-byte value gets one
        // back below. Without this fixed width, s would not start at byte 20.
        while (v.size() > 20 && v[0] == 0)
            v.erase(0, 1);
        rs += std::string(20 - v.size(), '\0') + v;
        pos += 2 + len;
    }
    return rs;
}

TEST_F(SshHostKeyFiles, SignaturesMadeByOpensslVerifyAndAlteredOnesDoNot)
{
    Logger log;
    DataBuffer data = db(readFile(s_dir + "/data.bin"));
    // RSA: string "ssh-rsa", string signature.
    RsaKey rsa;
    ASSERT_TRUE(parseSshRsaKey(blob("rsa"), rsa, log));
    EXPECT_EQ(rsa.getModulusBits(), 2048);
    std::string rsaSig = opensslSign("rsa");
    DataBuffer sigBlob;
    sshWriteCString("ssh-rsa", sigBlob);
    sshWriteBytes(reinterpret_cast<const unsigned char *>(rsaSig.data()), rsaSig.size(), sigBlob);
    EXPECT_TRUE(sshVerifyRsaSignature(rsa, sigBlob, data, log));
    DataBuffer other = db("another exchange hash");
    EXPECT_FALSE(sshVerifyRsaSignature(rsa, sigBlob, other, log));
    DataBuffer wrongType;
    // Carries the right signature under a type name that differs in its last letter, so the
    // refusal must come from the name and not from the arithmetic.
    sshWriteCString("ssh-rsb", wrongType);
    sshWriteBytes(reinterpret_cast<const unsigned char *>(rsaSig.data()), rsaSig.size(), wrongType);
    EXPECT_FALSE(sshVerifyRsaSignature(rsa, wrongType, data, log));
    RsaKey rsa2;
    ASSERT_TRUE(parseSshRsaKey(blob("rsa2"), rsa2, log));
    EXPECT_FALSE(sshVerifyRsaSignature(rsa2, sigBlob, data, log));

    // DSS: both the typed blob and the bare 40 bytes of r and s.
    DsaKey dsa;
    ASSERT_TRUE(parseSshDssKey(blob("dsa"), dsa, log));
    std::string rs = derToRs(opensslSign("dsa"));
    ASSERT_EQ(rs.size(), 40u);
    DataBuffer typed;
    sshWriteCString("ssh-dss", typed);
    sshWriteBytes(reinterpret_cast<const unsigned char *>(rs.data()), 40, typed);
    EXPECT_TRUE(sshVerifyDssSignature(dsa, typed, data, log));
    EXPECT_TRUE(sshVerifyDssSignature(dsa, db(rs), data, log));
    EXPECT_FALSE(sshVerifyDssSignature(dsa, typed, other, log));
    std::string bad = rs;
    // Changes the lowest bit of s, the smallest possible alteration of a signature.
    bad[39] ^= 1;
    EXPECT_FALSE(sshVerifyDssSignature(dsa, db(bad), data, log));
    // A key whose value has its top bit set is no valid mpint.
    DataBuffer broken = blob("dsa");
    // The offset is 4 (length of the name) + 7 ("ssh-dss") + 4 (length of p) = 15, the first byte
    // of p. For a 1024-bit p this is the zero that keeps the number positive; 0x80 in its place
    // makes the mpint negative, and the parser must refuse the key.
    broken.getData()[4 + 7 + 4] = 0x80;
    DsaKey d2;
    EXPECT_FALSE(parseSshDssKey(broken, d2, log));
}

TEST_F(SshHostKeyFiles, FingerprintMatchesSshKeygen)
{
    for (const char *name : {"rsa", "dsa"}) {
        SCOPED_TRACE(name);
        FILE *p = popen(("ssh-keygen -l -E sha256 -f " + s_dir + "/" + name + ".pub").c_str(), "r");
        char buf[512] = {};
        ASSERT_TRUE(fgets(buf, sizeof buf, p));
        pclose(p);
        // ssh-keygen prints the bit count, the fingerprint and a comment, separated by blanks. The
        // second word is taken whole, so sshKeyFingerprint must produce the "SHA256:" prefix as
        // well as the digest.
        std::istringstream in(buf);
        std::string bits, fp;
        in >> bits >> fp;
        StringBuffer mine;
        sshKeyFingerprint(blob(name), mine);
        EXPECT_EQ(fp, mine.getString());
    }
}

TEST_F(SshHostKeyFiles, KnownHostsFilesInEveryFormSshKeygenWrites)
{
    std::istringstream in(readFile(s_dir + "/rsa.pub"));
    std::string type, key;
    in >> type >> key;
    std::istringstream in2(readFile(s_dir + "/rsa2.pub"));
    std::string type2, key2;
    in2 >> type2 >> key2;
    // The host is looked up by name alone on port 22 and as "[host]:port" on another port, so an
    // entry for port 2222 does not vouch for port 22. A negated pattern wins over a wildcard in
    // the same list, and an @revoked line wins over a good line for the same key further down.
    struct Case {
        const char *name;
        std::string lines;
        bool hashIt;
        const char *host;
        int port;
        bool expect;
    } cases[] = {
        {"plain name, port 22", "server.example " + type + " " + key + "\n", false, "server.example", 22, true},
        {"plain name, other host", "server.example " + type + " " + key + "\n", false, "other.example", 22, false},
        {"bracketed port", "[127.0.0.1]:2222 " + type + " " + key + "\n", false, "127.0.0.1", 2222, true},
        {"bracketed port, wrong port", "[127.0.0.1]:2222 " + type + " " + key + "\n", false, "127.0.0.1", 22, false},
        {"other key for the host", "server.example " + type2 + " " + key2 + "\n", false, "server.example", 22,
         false},
        {"list with wildcard", "a.example,*.example.org " + type + " " + key + "\n", false, "h.example.org", 22, true},
        {"negated pattern", "*.example.org,!bad.example.org " + type + " " + key + "\n", false, "bad.example.org", 22,
         false},
        {"hashed name", "server.example " + type + " " + key + "\n", true, "server.example", 22, true},
        {"hashed bracketed port", "[127.0.0.1]:2222 " + type + " " + key + "\n", true, "127.0.0.1", 2222, true},
        {"hashed, other host", "server.example " + type + " " + key + "\n", true, "other.example", 22, false},
        {"revoked", "@revoked * " + type + " " + key + "\nserver.example " + type + " " + key + "\n", false,
         "server.example", 22, false},
        {"comment and blank lines", "# server.example " + type + " " + key + "\n\n", false, "server.example", 22,
         false},
        {"wrong key type named", "server.example ssh-dss " + key + "\n", false, "server.example", 22, false},
    };
    Logger log;
    DataBuffer b = blob("rsa");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = s_dir + "/known_hosts";
        writeFile(path, c.lines);
        if (c.hashIt) {
            // ssh-keygen rewrites the file in place and replaces the host names with salted
            // hashes, so the lookup has to hash the wanted name with the stored salt and cannot
            // compare text.
            ASSERT_EQ(std::system(("ssh-keygen -q -H -f " + path + " >/dev/null 2>&1").c_str()), 0);
        }
        if (c.hashIt) {
            // Makes sure that the file really starts with a hashed entry. If ssh-keygen had left
            // the names in plain form, the cases would pass without testing the hashed form.
            ASSERT_EQ(readFile(path).rfind("|1|", 0), 0u);
        }
        // The key offered is the rsa key in all cases; "other key for the host" has the name of
        // the right host but the key from rsa2.
        EXPECT_EQ(sshKnownHostsMatch(path.c_str(), c.host, c.port, "ssh-rsa", b, log), c.expect);
    }
}

// ---------------------------------------------------------------- negotiation

DataBuffer serverKexInit(const char *kex, const char *hostKeys, const char *ciphers, const char *macs = "hmac-sha1",
                         const char *comp = "none")
{
    // Builds a KEXINIT: message number 20, a 16-byte cookie, then ten name-lists in fixed order.
    // These are key exchange, host key, ciphers for each direction, MACs for each direction,
    // compression for each direction, and two language lists. After them come the flag for a
    // guessed packet and a reserved zero. The order is what the client goes by, since the lists
    // carry no labels.
    DataBuffer p;
    sshWriteByte(20, p);
    p.appendCharN(7, 16);
    for (const char *l : {kex, hostKeys, ciphers, ciphers, macs, macs, comp, comp, "", ""})
        sshWriteCString(l, p);
    sshWriteBoolean(false, p);
    sshWriteUint32(0, p);
    return p;
}

TEST(SshNegotiation, ChoosesByOurOrderAndFailsWithoutACommonAlgorithm)
{
    struct Case {
        const char *name;
        const char *kex, *hostKeys, *ciphers, *macs;
        // An algorithm name to insist on; the empty string leaves the choice open. A forced cipher
        // that the server does not offer must fail the negotiation, not fall back to another one.
        const char *force;
        bool preferRsa;
        bool ok;
        // Expected results, looked at only when ok is true. The last two are the sizes for
        // Diffie-Hellman and depend on what was chosen: with aes256-cbc, the SHA-256 group
        // exchange gives 256 and 4096, while the SHA-1 one gives 160 and 2048. With aes128-cbc,
        // hmac-md5 and group 1 they are 128 and 1024.
        int cipher, kexId, hostKey, expBits, groupBits;
    } cases[] = {
        {"only 3des", "diffie-hellman-group14-sha1", "ssh-rsa", "3des-cbc", "hmac-sha1", "", true, true, kSsh3desCbc,
         kSshKexGroup14, kSshHostKeyRsa, 160, 2048},
        {"forced cipher the server lacks", "diffie-hellman-group14-sha1", "ssh-rsa", "aes256-cbc", "hmac-sha1",
         "aes128-cbc", true, false, 0, 0, 0, 0, 0},
        {"no cipher we know", "diffie-hellman-group14-sha1", "ssh-rsa", "chacha20-poly1305@openssh.com,aes128-ctr",
         "hmac-sha1", "", true, false, 0, 0, 0, 0, 0},
        {"only the none MAC", "diffie-hellman-group14-sha1", "ssh-rsa", "aes128-cbc", "none", "", true, false, 0, 0,
         0, 0, 0},
        {"both host keys, dss first", "diffie-hellman-group1-sha1", "ssh-rsa,ssh-dss", "aes128-cbc", "hmac-md5", "",
         false, true, kSshAes128Cbc, kSshKexGroup1, kSshHostKeyDss, 128, 1024},
        {"both host keys, rsa first", "diffie-hellman-group1-sha1", "ssh-dss,ssh-rsa", "aes128-cbc", "hmac-md5", "",
         true, true, kSshAes128Cbc, kSshKexGroup1, kSshHostKeyRsa, 128, 1024},
        {"gex-sha256 with aes256", "curve25519-sha256,diffie-hellman-group-exchange-sha256", "ssh-rsa",
         "aes256-cbc", "hmac-sha1", "", true, true, kSshAes256Cbc, kSshKexGexSha256, kSshHostKeyRsa, 256, 4096},
        {"our cipher order wins", "diffie-hellman-group-exchange-sha1", "ssh-rsa", "3des-cbc,AES128-CBC,aes256-cbc",
         "hmac-sha1", "", true, true, kSshAes256Cbc, kSshKexGexSha1, kSshHostKeyRsa, 160, 2048},
        {"no key exchange we know", "curve25519-sha256", "ssh-rsa", "aes128-cbc", "hmac-sha1", "", true, false, 0, 0,
         0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SshTransport t;
        t.ForceCipher = c.force;
        t.PreferRsaHostKey = c.preferRsa;
        Logger log;
        // The server's order must not matter: given "3des-cbc,AES128-CBC,aes256-cbc" the client
        // still takes aes256-cbc, which comes last there. The two host-key cases likewise list the
        // expected type second, so taking the server's first name would fail.
        EXPECT_EQ(t.negotiateAlgorithms(serverKexInit(c.kex, c.hostKeys, c.ciphers, c.macs), log), c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(t.negotiatedCipherOut(), c.cipher);
        EXPECT_EQ(t.negotiatedCipherIn(), c.cipher);
        EXPECT_EQ(t.kexAlgorithm(), c.kexId);
        EXPECT_EQ(t.hostKeyAlgorithm(), c.hostKey);
        int expBits = 0, groupBits = 0;
        t.getDhSizes(expBits, groupBits);
        EXPECT_EQ(expBits, c.expBits);
        EXPECT_EQ(groupBits, c.groupBits);
    }
}

TEST(SshNegotiation, OurKexInitNeverOffersTheNoneMac)
{
    SshTransport t;
    DataBuffer p;
    t.buildKexInit(p);
    // Steps over the message number and the 16-byte cookie to the first of the ten lists. Index 2
    // is then the ciphers from client to server, and 4 and 5 are the MACs of the two directions.
    uint32_t pos = 17;
    std::vector<std::string> lists[10];
    for (auto &l : lists)
        ASSERT_TRUE(sshReadNameList(p, pos, l));
    EXPECT_FALSE(SshTransport::nameListContains("none", lists[4]));
    EXPECT_FALSE(SshTransport::nameListContains("none", lists[5]));
    EXPECT_FALSE(SshTransport::nameListContains("none", lists[2]));
    EXPECT_TRUE(SshTransport::nameListContains("arcfour256", lists[2]));
}

// ---------------------------------------------------------------- channels

// A peer on 127.0.0.1 that speaks clear packets (no keys: the state before the
// first key exchange) so a test can script the server's side of a channel.
class ScriptedPeer {
public:
    // The address has port 0, so the system picks a free port, and getsockname can report it only
    // after bind. Because the socket listens before the constructor returns, a client may connect
    // before accept is called: the system completes the connection and keeps it waiting.
    ScriptedPeer()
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
    }
    ~ScriptedPeer()
    {
        if (m_fd >= 0)
            close(m_fd);
        close(m_listen);
    }
    // Connects the client's socket to us.
    bool attach(SshTransport &t)
    {
        // Connecting and accepting can run one after the other on the same thread, because the
        // connection is completed by the listening socket's queue and does not need accept to be
        // running.
        LogNull log;
        bool lookupFailed = false;
        if (!t.socket().connectSocket("127.0.0.1", m_port, 0, log, lookupFailed, nullptr))
            return false;
        m_fd = accept(m_listen, nullptr, nullptr);
        return m_fd >= 0;
    }
    int port() const { return m_port; }
    // Takes a connection that someone else (a qbtool process) makes; false
    // when none comes within ten seconds.
    bool acceptWithin10s()
    {
        pollfd pfd{m_listen, POLLIN, 0};
        if (poll(&pfd, 1, 10000) <= 0)
            return false;
        m_fd = accept(m_listen, nullptr, nullptr);
        return m_fd >= 0;
    }
    // MSG_NOSIGNAL matters because some clients leave while the script is still sending; without
    // it the write would raise SIGPIPE and end the whole test program.
    void sendRaw(const std::string &bytes) { ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    // One line from the client (without its line end); empty after two idle seconds.
    std::string readLine()
    {
        // Reads a byte at a time so that nothing after the line end is taken: the client's first
        // binary packet may follow directly and must be left for receive. The two seconds apply to
        // each byte, not to the line. A closed connection ends the line as well.
        std::string line;
        char c = 0;
        for (;;) {
            pollfd pfd{m_fd, POLLIN, 0};
            if (poll(&pfd, 1, 2000) <= 0 || recv(m_fd, &c, 1, 0) != 1 || c == '\n')
                break;
            if (c != '\r')
                line += c;
        }
        return line;
    }
    void hangUp()
    {
        if (m_fd >= 0)
            close(m_fd);
        // Marks the socket as gone, so neither the destructor nor a second hangUp closes a number
        // that the system may have given to something else by then.
        m_fd = -1;
    }
    void send(const DataBuffer &payload)
    {
        LogNull log;
        DataBuffer p;
        // Only the framing of m_codec is used here: no keys are ever set on it, so it adds length
        // and padding but neither encryption nor MAC. The script can therefore talk to the client
        // up to the point where new keys would take effect.
        m_codec.buildPacket(payload, p, log);
        ::send(m_fd, p.getData(), p.getSize(), MSG_NOSIGNAL);
    }
    // One payload from the client within two seconds; empty when none.
    std::string receive()
    {
        LogNull log;
        DataBuffer p;
        auto reader = [&](unsigned char *buf, uint32_t n) {
            // TCP may deliver a packet in pieces, so the reader collects until all n bytes are
            // there. Each piece gets its own two seconds. When the client goes silent or closes,
            // the packet is given up and receive returns an empty string, so callers test for that
            // before they look at m[0].
            uint32_t got = 0;
            while (got < n) {
                pollfd pfd{m_fd, POLLIN, 0};
                if (poll(&pfd, 1, 2000) <= 0)
                    return false;
                ssize_t r = recv(m_fd, buf + got, n - got, 0);
                if (r <= 0)
                    return false;
                got += static_cast<uint32_t>(r);
            }
            return true;
        };
        if (!m_codec.decodePacket(reader, p, log))
            return std::string();
        return str(p);
    }

private:
    int m_listen = -1;
    int m_fd = -1;
    int m_port = 0;
    SshTransport m_codec;
};

DataBuffer channelData(uint32_t recipient, const std::string &data)
{
    // Message 94 is CHANNEL_DATA. In the payload the channel number is at offset 1, the data
    // length at 5 and the data at 9; the tests read the client's messages with the same offsets.
    DataBuffer p;
    sshWriteByte(94, p);
    sshWriteUint32(recipient, p);
    sshWriteBytes(reinterpret_cast<const unsigned char *>(data.data()), data.size(), p);
    return p;
}

DataBuffer recipientOnly(unsigned char type, uint32_t recipient, uint32_t extra = 0, bool withExtra = false)
{
    // Serves for the messages that consist of a channel number: 96 for EOF and 97 for CLOSE. With
    // the extra number it makes 93, WINDOW_ADJUST, where extra is the count of bytes added to the
    // window.
    DataBuffer p;
    sshWriteByte(type, p);
    sshWriteUint32(recipient, p);
    if (withExtra)
        sshWriteUint32(extra, p);
    return p;
}

uint32_t u32At(const std::string &s, size_t pos)
{
    // Reads a big-endian number. The step through uint8_t is needed because char may be signed:
    // 0xff would otherwise widen to 0xffffffff and spoil the other bytes. The string must have at
    // least pos + 4 bytes.
    return (uint32_t(uint8_t(s[pos])) << 24) | (uint32_t(uint8_t(s[pos + 1])) << 16) |
           (uint32_t(uint8_t(s[pos + 2])) << 8) | uint8_t(s[pos + 3]);
}

class SshChannelFlow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The channel's fields are set by hand instead of opening it with messages. The two
        // numbers differ so that a mix-up shows: the peer addresses the client as 200, and what
        // the client sends must carry 7.
        ASSERT_TRUE(peer.attach(t));
        ch.clientChannel = 200;
        ch.serverChannel = 7;
        ch.serverMaxPacket = 32768;
        ch.sendWindowLeft = 65536;
    }
    ScriptedPeer peer;
    SshTransport t;
    SshChannel ch;
    Logger log;
};

TEST_F(SshChannelFlow, SendsRespectTheServersPacketSizeAndWindow)
{
    std::string data = qbtest::randomBytes(100000, 3);
    std::atomic<bool> sent{false};
    // The send runs on its own thread because it blocks once the window is used up, and this
    // thread has to read the messages and send the adjustment that lets it go on.
    std::thread client([&] {
        sent = t.channelSendData(ch, reinterpret_cast<const unsigned char *>(data.data()), data.size(), 65536,
                                 nullptr, log);
    });
    std::vector<size_t> sizes;
    std::string joined;
    for (int i = 0; i < 3; ++i) {
        std::string m = peer.receive();
        ASSERT_EQ(m[0], 94);
        EXPECT_EQ(u32At(m, 1), 7u);
        sizes.push_back(u32At(m, 5));
        joined += m.substr(9);
    }
    // The window is spent: nothing more comes until it is adjusted.
    EXPECT_FALSE(sent);
    // Adds 100000 bytes to the window of channel 200, more than the rest of the data needs, so the
    // send can finish without another adjustment.
    peer.send(recipientOnly(93, 200, 100000, true));
    while (joined.size() < data.size()) {
        std::string m = peer.receive();
        ASSERT_EQ(m[0], 94);
        sizes.push_back(u32At(m, 5));
        joined += m.substr(9);
    }
    client.join();
    EXPECT_TRUE(sent);
    // A message carries 64 bytes less than the server's packet size: 32768 - 64 = 32704. Two of
    // these leave 65536 - 65408 = 128 bytes of window, which go out as a short third message.
    // After the adjustment 100000 - 65536 = 34464 bytes remain, sent as 32704 + 1760.
    EXPECT_EQ(sizes, (std::vector<size_t>{32704, 32704, 128, 32704, 1760}));
    EXPECT_TRUE(joined == data);
    EXPECT_EQ(ch.sendWindowLeft, 65536u + 100000u - 100000u);
}

// A peer that stops adjusting the window and then ends its side must end the
// send, whether the EOF arrives while the send waits or was queued before.
TEST_F(SshChannelFlow, SendWithAnExhaustedWindowEndsWhenThePeerEndsTheChannel)
{
    struct Case {
        const char *name;
        unsigned char endType; // 96 EOF, 97 CLOSE, 0: the peer hangs up
        bool beforeSend;
        const char *errorText;
    } cases[] = {
        {"EOF while waiting", 96, false, "send window was exhausted"},
        {"EOF queued before", 96, true, "send window was exhausted"},
        {"CLOSE while waiting", 97, false, "closed by the server"},
        {"connection dropped", 0, false, "Failed to read WINDOW_ADJUST"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPeer p;
        SshTransport tr;
        ASSERT_TRUE(p.attach(tr));
        SshChannel one;
        one.clientChannel = 200;
        one.serverChannel = 7;
        one.serverMaxPacket = 32768;
        one.sendWindowLeft = 1000;
        Logger lg;
        if (c.beforeSend) {
            // Data queued ahead of the EOF lets the read take it first.
            p.send(channelData(200, "early"));
            p.send(recipientOnly(c.endType, 200));
            DataBuffer got;
            SshReadResult res;
            // Takes "early" from the stream before the send starts. The EOF follows it directly,
            // so the send cannot rely on seeing a new message arrive after it has begun to wait.
            ASSERT_TRUE(tr.readChannelData(one, 5000, true, 5000, got, got, nullptr, lg, res));
        }
        std::string data = qbtest::randomBytes(5000, 4);
        // -1 means that the send has not returned, 1 that it succeeded and 0 that it failed. The
        // final check for 0 thus tells a refusal from a call that never ended.
        std::atomic<int> outcome{-1};
        std::thread client([&] {
            outcome = tr.channelSendData(one, reinterpret_cast<const unsigned char *>(data.data()), data.size(),
                                         32768, nullptr, lg)
                          ? 1
                          : 0;
        });
        std::string m = p.receive();
        ASSERT_FALSE(m.empty());
        // The window of 1000 bytes is smaller than the 5000 to send, so the first message takes
        // all of it and the send has to wait. The peer ends the channel only after it has received
        // this message.
        EXPECT_EQ(u32At(m, 5), 1000u);
        if (!c.beforeSend) {
            if (c.endType)
                p.send(recipientOnly(c.endType, 200));
            else
                p.hangUp();
        }
        client.join();
        EXPECT_EQ(outcome, 0);
        StringBuffer text;
        lg.getText(text);
        EXPECT_NE(std::string(text.getString()).find(c.errorText), std::string::npos) << text.getString();
    }
}

// The transcript: only the buffers switched on fill, each entry with its
// direction, and a run of data messages shows as one entry.
TEST_F(SshChannelFlow, TranscriptRecordsTheTrafficAndCollapsesDataRuns)
{
    t.setTranscriptOn(1, true);
    for (int i = 0; i < 3; ++i)
        peer.send(channelData(200, "part" + std::to_string(i)));
    DataBuffer got;
    SshReadResult res;
    // The three parts have 5 bytes each, and a read may return with one part or more, so the loop
    // goes on until all 15 are there. The data is appended to got by each call.
    while (got.getSize() < 15)
        ASSERT_TRUE(t.readChannelData(ch, 5000, true, 5000, got, got, nullptr, log, res));
    ASSERT_TRUE(t.sendChannelEof(ch, nullptr, log));
    const std::string text = t.transcriptText(1).getString();
    EXPECT_EQ(text, "TRAN< CHANNEL_DATA...\r\nTRAN> CHANNEL_EOF\r\nTRAN* svrChannel=7\r\n") << text;
    EXPECT_STREQ(t.transcriptText(0).getString(), "");
    t.clearTranscript(1);
    EXPECT_STREQ(t.transcriptText(1).getString(), "");
}

// A message that arrives while a re-key is under way is held with a text
// naming its kind, and stays readable when the re-key never completes.
TEST_F(SshChannelFlow, DataDuringARekeyIsHeldNamedAndNotLost)
{
    // A KEXINIT from the server starts an exchange on the client's side. The lists name one
    // algorithm each, so the negotiation has one possible outcome and the transcript below is
    // predictable.
    DataBuffer kexinit;
    sshWriteByte(20, kexinit);
    for (int i = 0; i < 16; ++i)
        sshWriteByte(1, kexinit);
    const char *lists[10] = {"diffie-hellman-group14-sha1", "ssh-rsa", "aes128-cbc", "aes128-cbc", "hmac-sha1",
                             "hmac-sha1", "none", "none", "", ""};
    for (const char *l : lists)
        sshWriteCString(l, kexinit);
    sshWriteBoolean(false, kexinit);
    sshWriteUint32(0, kexinit);
    t.setTranscriptOn(0, true);
    peer.send(kexinit);
    peer.send(channelData(200, "during the re-key"));
    DataBuffer got;
    SshReadResult res;
    // The peer never answers the client's KEXDH_INIT, so the exchange stays open until the 1500 ms
    // are over and the read fails. The data message sent behind the KEXINIT must come through this
    // without being dropped.
    EXPECT_FALSE(t.readChannelData(ch, 1500, true, 1500, got, got, nullptr, log, res));
    StringBuffer text;
    log.getText(text);
    EXPECT_NE(std::string(text.getString()).find("Received SSH2_MSG_CHANNEL_DATA, but waiting for rekey to complete."),
              std::string::npos)
        << text.getString();
    const std::string tr = t.transcriptText(0).getString();
    // Comparing rfind at position 0 with 0 asks whether the text begins this way, so the server's
    // KEXINIT must be logged before the client's reply to it.
    EXPECT_EQ(tr.rfind("TRAN< KEXINIT\r\nTRAN> KEXINIT\r\n", 0), 0u) << tr;
    EXPECT_NE(tr.find("TRAN* Key Algorithms: diffie-hellman-group14-sha1\r\n"), std::string::npos) << tr;
    EXPECT_NE(tr.find("TRAN> KEXDH_INIT\r\n"), std::string::npos) << tr;
    // The held data waits in the queue.
    EXPECT_EQ(t.queuedCount(), 1u);
}

TEST_F(SshChannelFlow, ReceiveWindowIsToppedUpOnceHalfOfItIsSpent)
{
    std::string chunk(32768, 'r');
    DataBuffer got;
    // The number of full packets that uses up half of the window; it must be more than one, or the
    // check inside the loop for the time before the top-up would never run.
    const uint32_t packets = ch.initialWindow / 2 / 32768;
    ASSERT_GT(packets, 1u);
    for (uint32_t i = 1; i <= packets; ++i) {
        peer.send(channelData(200, chunk));
        SshReadResult res;
        ASSERT_TRUE(t.readChannelData(ch, 5000, true, 5000, got, got, nullptr, log, res));
        // The last packet is left out because the same read that takes it also fills the window
        // again.
        if (i < packets) {
            EXPECT_EQ(ch.receiveWindowLeft, ch.initialWindow - 32768u * i);
        }
    }
    EXPECT_EQ(got.getSize(), packets * 32768u);
    std::string adj = peer.receive();
    ASSERT_EQ(adj.size(), 9u);
    EXPECT_EQ(adj[0], 93);
    EXPECT_EQ(u32At(adj, 1), 7u);
    // The adjustment gives back exactly what was consumed, which brings the window to its initial
    // size and not above it.
    EXPECT_EQ(u32At(adj, 5), packets * 32768u);
    EXPECT_EQ(ch.receiveWindowLeft, ch.initialWindow);

    // A window smaller than two packets is topped up once a packet is all that is left.
    SshChannel small;
    small.clientChannel = 201;
    small.serverChannel = 8;
    // Two packets are 65536 bytes, so 40000 counts as small. After the first 5000 bytes 35000 are
    // left, more than one packet of 32768, and nothing is sent. After the second, 30000 are left
    // and 10000 are given back, although half of the window is not yet spent.
    small.initialWindow = small.receiveWindowLeft = 40000;
    peer.send(channelData(201, std::string(5000, 's')));
    SshReadResult res;
    DataBuffer other;
    ASSERT_TRUE(t.readChannelData(small, 5000, true, 5000, other, other, nullptr, log, res));
    EXPECT_EQ(small.receiveWindowLeft, 35000u);
    peer.send(channelData(201, std::string(5000, 's')));
    ASSERT_TRUE(t.readChannelData(small, 5000, true, 5000, other, other, nullptr, log, res));
    adj = peer.receive();
    ASSERT_EQ(adj.size(), 9u);
    EXPECT_EQ(u32At(adj, 1), 8u);
    EXPECT_EQ(u32At(adj, 5), 10000u);
}

// What a relay takes in between its sends: all that has arrived, and never a
// wait for more (a WINDOW_ADJUST alone must not hold an upload up until data
// follows, which for an upload it never does).
TEST_F(SshChannelFlow, ArrivedInputIsTakenWithoutWaitingForMore)
{
    // A wait would end in the socket's idle limit and fail the call.
    t.setMaxReadIdleMs(3000);
    DataBuffer got;
    SshReadResult res;
    ASSERT_TRUE(t.takeArrivedChannelData(ch, got, got, nullptr, log, res));
    EXPECT_EQ(got.getSize(), 0u);
    EXPECT_FALSE(res.eof || res.close || ch.eofReceived);

    // Leaves the window 4 bytes above its half. "abc" brings it to half + 1, which is not yet
    // enough, and "def" to half - 2, so one adjustment of half + 2 goes out whether the two parts
    // are taken together or one at a time.
    ch.receiveWindowLeft = ch.initialWindow / 2 + 4;
    peer.send(recipientOnly(93, 200, 5000, true));
    ASSERT_TRUE(t.takeArrivedChannelData(ch, got, got, nullptr, log, res));
    EXPECT_EQ(got.getSize(), 0u);

    peer.send(channelData(201, "other"));
    peer.send(channelData(200, "abc"));
    peer.send(channelData(200, "def"));
    peer.send(recipientOnly(96, 200));
    // The call does not wait, so the test does: it polls the socket for up to 100 ms before each
    // attempt. With 100 rounds it gives up after about ten seconds instead of hanging if the EOF
    // never comes.
    for (int i = 0; i < 100 && !ch.eofReceived; ++i) {
        pollfd pfd{t.socket().getSocketHandle(), POLLIN, 0};
        poll(&pfd, 1, 100);
        ASSERT_TRUE(t.takeArrivedChannelData(ch, got, got, nullptr, log, res));
    }
    EXPECT_TRUE(ch.eofReceived);
    EXPECT_EQ(str(got), "abcdef");
    // The adjustment of 5000 may have arrived during the earlier call or during the loop; it is
    // checked here, after the EOF, because by then it must have been handled.
    EXPECT_EQ(ch.sendWindowLeft, 65536u + 5000u);
    // The other channel's data stays for its reader.
    EXPECT_EQ(t.queuedCount(), 1u);
    // Half our window was spent: it was topped up at once.
    std::string adj = peer.receive();
    ASSERT_EQ(adj.size(), 9u);
    EXPECT_EQ(adj[0], 93);
    EXPECT_EQ(u32At(adj, 5), ch.initialWindow / 2 + 2);
    EXPECT_EQ(ch.receiveWindowLeft, ch.initialWindow);
}

TEST_F(SshChannelFlow, DataForAnotherChannelWaitsInTheQueue)
{
    SshChannel other;
    other.clientChannel = 201;
    other.serverChannel = 8;
    peer.send(channelData(201, "for the other one"));
    peer.send(channelData(200, "for us"));
    DataBuffer a, b;
    SshReadResult res;
    // Channel 201's message is first in the stream, so this read has to set it aside to get at its
    // own. The later read for channel 201 is served from the queue, as the peer sends nothing
    // more.
    ASSERT_TRUE(t.readChannelData(ch, 5000, true, 5000, a, a, nullptr, log, res));
    EXPECT_EQ(str(a), "for us");
    EXPECT_EQ(t.queuedCount(), 1u);
    ASSERT_TRUE(t.readChannelData(other, 5000, true, 5000, b, b, nullptr, log, res));
    EXPECT_EQ(str(b), "for the other one");
    EXPECT_EQ(t.queuedCount(), 0u);
}

// What the server sends before the data, and what we must answer meanwhile.
TEST_F(SshChannelFlow, RequestsAreAnsweredWhileTheReadWaits)
{
    // Builds message 98, CHANNEL_REQUEST, for channel 200; the boolean says whether the server
    // wants an answer. The global form, message 80, differs in that it names no channel.
    auto request = [](const char *type, bool wantReply) {
        DataBuffer p;
        sshWriteByte(98, p);
        sshWriteUint32(200, p);
        sshWriteCString(type, p);
        sshWriteBoolean(wantReply, p);
        return p;
    };
    auto global = [](const char *name, bool wantReply) {
        DataBuffer p;
        sshWriteByte(80, p);
        sshWriteCString(name, p);
        sshWriteBoolean(wantReply, p);
        return p;
    };
    struct Case {
        const char *name;
        DataBuffer before;
        // 2 is IGNORE, 100 CHANNEL_FAILURE and 82 REQUEST_FAILURE. A keep-alive is answered with
        // an IGNORE even when no reply is wanted, and with a failure as well when one is. An
        // exit-signal gets no answer even though the request asks for one.
        std::vector<int> answers; // message numbers we must send, in order
    } cases[] = {
        {"keep-alive with reply", request("keepalive@openssh.com", true), {2, 100}},
        {"keep-alive without reply", request("keepalive@openssh.com", false), {2}},
        {"unknown request with reply", request("x11-req", true), {100}},
        {"exit-signal", request("exit-signal", true), {}},
        {"global request with reply", global("hostkeys-00@openssh.com", true), {82}},
        {"global request without reply", global("no-more-sessions@openssh.com", false), {}},
        {"ignore", recipientOnly(2, 0), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        peer.send(c.before);
        // The data goes out behind the request, so by the time the read returns with "payload" the
        // client has dealt with the request and its answers are on their way.
        peer.send(channelData(200, "payload"));
        DataBuffer got;
        SshReadResult res;
        ASSERT_TRUE(t.readChannelData(ch, 5000, true, 5000, got, got, nullptr, log, res));
        EXPECT_EQ(str(got), "payload");
        for (int want : c.answers) {
            std::string m = peer.receive();
            ASSERT_FALSE(m.empty());
            EXPECT_EQ(static_cast<uint8_t>(m[0]), want);
            if (want == 100) {
                EXPECT_EQ(u32At(m, 1), 7u);
            }
        }
        // Nothing further was sent.
        peer.send(channelData(200, "probe"));
        got.clear();
        ASSERT_TRUE(t.readChannelData(ch, 5000, true, 5000, got, got, nullptr, log, res));
    }
}

TEST_F(SshChannelFlow, ServerCloseIsAnsweredBeforeTheReadReturns)
{
    // EOF and CLOSE are sent back to back, but the two are reported by separate reads: the first
    // returns with eof, the second with close. By the time close is reported, the client's own
    // CLOSE for channel 7 must have been sent.
    peer.send(recipientOnly(96, 200));
    peer.send(recipientOnly(97, 200));
    DataBuffer got;
    SshReadResult res;
    ASSERT_TRUE(t.readChannelData(ch, 5000, true, 5000, got, got, nullptr, log, res));
    EXPECT_TRUE(res.eof);
    ASSERT_TRUE(t.readChannelData(ch, 5000, true, 5000, got, got, nullptr, log, res));
    EXPECT_TRUE(res.close);
    EXPECT_TRUE(ch.closeSent);
    std::string m = peer.receive();
    ASSERT_FALSE(m.empty());
    EXPECT_EQ(m[0], 97);
    EXPECT_EQ(u32At(m, 1), 7u);
}

TEST_F(SshChannelFlow, OpenConfirmationFillsTheChannel)
{
    struct Case {
        uint32_t window;
        // An announced window of 0 is taken as 0x7FFFFFFF, so the channel can send at once; other
        // values are used as they come.
        uint32_t expectWindow;
    } cases[] = {{2097152, 2097152}, {0, 0x7FFFFFFF}};
    for (const Case &c : cases) {
        SshChannel fresh;
        fresh.clientChannel = SshChannel::nextChannelNumber();
        fresh.targetHost = "example.org";
        fresh.targetPort = 80;
        // The reply needs a second thread because openDirectTcpip does not return until the server
        // has answered. The thread is joined before the next case, since both would otherwise read
        // from the same peer.
        std::thread server([&] {
            std::string open = peer.receive();
            DataBuffer reply;
            sshWriteByte(91, reply);
            // The client's channel number follows the message byte, the 4-byte string length and
            // the 12 characters of "direct-tcpip", so it is at offset 17. The confirmation must
            // carry this number back, or the client could not match it to the channel being
            // opened.
            sshWriteUint32(u32At(open, 1 + 4 + 12), reply); // their number
            sshWriteUint32(42, reply);
            sshWriteUint32(c.window, reply);
            sshWriteUint32(16384, reply);
            peer.send(reply);
        });
        uint32_t code = 0;
        StringBuffer reason;
        SshReadResult res;
        EXPECT_TRUE(t.openDirectTcpip(fresh, code, reason, nullptr, log, res));
        server.join();
        EXPECT_EQ(fresh.serverChannel, 42u);
        EXPECT_EQ(fresh.sendWindowLeft, c.expectWindow);
        EXPECT_EQ(fresh.serverMaxPacket, 16384u);
    }
}

TEST_F(SshChannelFlow, DisconnectEndsTheReadAndTheConnection)
{
    DataBuffer p;
    // Message 1 is DISCONNECT: a reason code, a description and an empty language tag. The code
    // and the description must both be available from the transport after the read has failed.
    sshWriteByte(1, p);
    sshWriteUint32(2, p);
    sshWriteCString("protocol error", p);
    sshWriteCString("", p);
    peer.send(p);
    DataBuffer got;
    SshReadResult res;
    EXPECT_FALSE(t.readChannelData(ch, 5000, true, 5000, got, got, nullptr, log, res));
    EXPECT_TRUE(res.disconnected);
    EXPECT_EQ(t.disconnectReason(), 2);
    EXPECT_STREQ(t.disconnectDescription().getString(), "protocol error");
    EXPECT_FALSE(t.isConnected());
}

// A server that keeps the connection busy with IGNOREs never satisfies the
// read; the overall limit ends it even though each packet arrives in time.
TEST_F(SshChannelFlow, OverallTimeLimitEndsAReadThatOnlyGetsIgnores)
{
    std::atomic<bool> stop{false};
    std::thread server([&] {
        DataBuffer ignore;
        sshWriteByte(2, ignore);
        sshWriteCString("", ignore);
        while (!stop) {
            peer.send(ignore);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    DataBuffer got;
    SshReadResult res;
    auto start = std::chrono::steady_clock::now();
    // An IGNORE arrives about every 50 ms, so a limit that starts again with each packet would
    // never run out. The 400 ms cover the whole call, which is why the elapsed time must reach at
    // least that.
    bool ok = t.readChannelData(ch, 400, true, 5000, got, got, nullptr, log, res);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // Without the overall limit the read would go on while the IGNOREs keep coming.
    stop = true;
    // The sending thread uses ignore's peer and the stop flag of this test, so it must have ended
    // before they go out of scope.
    server.join();
    EXPECT_FALSE(ok);
    EXPECT_TRUE(res.status.timedOut);
    EXPECT_GE(ms, 400);
    StringBuffer text;
    log.getText(text);
    EXPECT_NE(std::string(text.getString()).find("ReadTimeoutMs exceeded."), std::string::npos);
    // The connection survives a read that merely ran out of time.
    EXPECT_TRUE(t.isConnected());
}

// ---------------------------------------------------------------- hostile servers

std::string mpintBytes(const std::string &magnitudeBigEndian)
{
    // Makes an mpint without the tested writer: leading zeros are stripped, zero becomes a length
    // of 0 with no bytes, and a number with its top bit set gets a zero in front. A 128-byte
    // modulus that starts with 0x80 is therefore sent with the length 129.
    std::string m = magnitudeBigEndian;
    size_t nz = m.find_first_not_of('\0');
    m = nz == std::string::npos ? std::string() : m.substr(nz);
    if (!m.empty() && (static_cast<unsigned char>(m[0]) & 0x80))
        m.insert(m.begin(), '\0');
    DataBuffer d;
    sshWriteUint32(static_cast<uint32_t>(m.size()), d);
    d.append(m.data(), static_cast<uint32_t>(m.size()));
    return str(d);
}

// 1024-bit numbers, big-endian: an odd modulus, it minus one, and an even one.
std::string oddModulus() { return std::string(1, '\x80') + std::string(126, '\0') + std::string(1, '\x01'); }
// This is 2 to the power 1023, and the modulus above is that plus one. One value thus serves both
// as p - 1 and as the even modulus.
std::string oddModulusMinus1() { return std::string(1, '\x80') + std::string(127, '\0'); }

// The overload with one argument offers a fixed set of algorithms and varies only the key
// exchange; the longer one above needs at least three arguments, so the calls cannot be confused.
DataBuffer serverKexInit(const char *kex)
{
    DataBuffer p;
    sshWriteByte(20, p);
    for (int i = 0; i < 16; ++i)
        sshWriteByte(static_cast<unsigned char>(i), p);
    const char *lists[10] = {kex, "ssh-rsa", "aes128-cbc", "aes128-cbc", "hmac-sha1", "hmac-sha1",
                             "none", "none", "", ""};
    for (const char *l : lists)
        sshWriteCString(l, p);
    sshWriteBoolean(false, p);
    sshWriteUint32(0, p);
    return p;
}

// Message 31 offers the group: the modulus, then the generator. The bytes are appended raw because
// mpintBytes has already put the lengths in front.
DataBuffer gexGroup(const std::string &p, const std::string &g)
{
    DataBuffer d;
    sshWriteByte(31, d);
    std::string body = mpintBytes(p) + mpintBytes(g);
    d.append(body.data(), static_cast<uint32_t>(body.size()));
    return d;
}

// Message 33 carries the host key, the server's value f and a signature. Key and signature are
// plain text that could not be parsed or verified, so the expected complaint about f shows that f
// is checked before them.
DataBuffer kexReply(const std::string &f)
{
    DataBuffer d;
    sshWriteByte(33, d);
    sshWriteCString("not a key", d);
    std::string body = mpintBytes(f);
    d.append(body.data(), static_cast<uint32_t>(body.size()));
    sshWriteCString("not a signature", d);
    return d;
}

// A group exchange whose group or whose server value would confine the
// shared secret to a few values is refused before any key is derived.
TEST(SshGroupExchange, WeakGroupsAndServerValuesAreRefused)
{
    const std::string p = oddModulus(), pm1 = oddModulusMinus1();
    struct Case {
        const char *name;
        std::string prime, generator, f; // f empty: the group itself must be refused
        const char *errorText;
    } cases[] = {
        {"even modulus", pm1, std::string(1, '\x02'), "", "modulus is even"},
        {"generator 0", p, std::string(), "", "generator is 0 or 1"},
        {"generator 1", p, std::string(1, '\x01'), "", "generator is 0 or 1"},
        {"generator p-1", p, pm1, "", "not below p-1"},
        {"generator above p", p, std::string(1, '\xff') + std::string(127, '\0'), "", "not below p-1"},
        {"f = 1", p, std::string(1, '\x02'), std::string(1, '\x01'), "value is out of range"},
        {"f = p-1", p, std::string(1, '\x02'), pm1, "value is out of range"},
        {"f = p", p, std::string(1, '\x02'), p, "value is out of range"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPeer peer;
        SshTransport t;
        t.ForceKex = "diffie-hellman-group-exchange-sha256";
        ASSERT_TRUE(peer.attach(t));
        Logger log;
        std::thread server([&] {
            peer.send(serverKexInit("diffie-hellman-group-exchange-sha256"));
            // Two messages are taken in order: 0x14 is the client's KEXINIT and 0x22 its request
            // for a group. If the first is not what it should be, the second is not read and the
            // script stops; the check of the log then shows what went wrong.
            if (peer.receive().substr(0, 1) != "\x14" || peer.receive().substr(0, 1) != "\x22")
                return;
            peer.send(gexGroup(c.prime, c.generator));
            if (c.f.empty())
                return;
            // 0x20 is the client's own public value, which it sends only after it has accepted the
            // group. The cases with an f therefore need a valid group to get this far.
            if (peer.receive().substr(0, 1) == "\x20")
                peer.send(kexReply(c.f));
        });
        SshReadResult res;
        // Drives the key exchange directly from the packets, without the identification lines, and
        // waits for it to be completed. It must fail within its limit, and the server thread is
        // joined before the log is read.
        EXPECT_FALSE(t.genRead(kSshRcKexDone, 5000, 0, nullptr, res, nullptr, log));
        server.join();
        StringBuffer text;
        log.getText(text);
        EXPECT_NE(std::string(text.getString()).find(c.errorText), std::string::npos) << text.getString();
    }
}

// qbtool ssh-tunnel against servers that break off or lie at each step of
// the set-up: every failure names what failed.
TEST(SshHostileServer, EveryFailureNamesItsCause)
{
    std::string dir = tempDir();
    std::string known = dir + "/known_hosts", err = dir + "/err.txt";
    writeFile(known, "");
    // Plays the common beginning: it takes the client's identification, sends its own and a
    // KEXINIT, and consumes the client's KEXINIT. After that, the next message to receive is the
    // first one of the chosen key exchange.
    auto kexStart = [](ScriptedPeer &peer, const char *kex) {
        peer.readLine();
        peer.sendRaw("SSH-2.0-hostile\r\n");
        peer.send(serverKexInit(kex));
        peer.receive();
    };
    const std::string p = oddModulus(), pm1 = oddModulusMinus1();
    struct Case {
        const char *name;
        std::function<void(ScriptedPeer &)> play;
        // A fragment that must occur in the tool's message. It is kept short where the wording may
        // vary; "acket" matches both "Packet" and "packet".
        const char *errorText;
    } cases[] = {
        {"closes at once", [](ScriptedPeer &) {}, "identification"},
        {"speaks SSH 1", [](ScriptedPeer &peer) { peer.readLine(); peer.sendRaw("SSH-1.5-old\r\n"); },
         "protocol version 2"},
        {"closes after its identification",
         [](ScriptedPeer &peer) { peer.readLine(); peer.sendRaw("SSH-2.0-hostile\r\n"); }, "Failed to re"},
        {"huge packet length",
         [](ScriptedPeer &peer) {
             peer.readLine();
             peer.sendRaw("SSH-2.0-hostile\r\n");
             peer.sendRaw(std::string(4, '\xff') + std::string(60, 'x'));
         },
         "acket"},
        {"random bytes",
         [](ScriptedPeer &peer) {
             peer.readLine();
             peer.sendRaw("SSH-2.0-hostile\r\n" + qbtest::randomBytes(3000, 9));
         },
         "acket"},
        {"no common key exchange", [&](ScriptedPeer &peer) { kexStart(peer, "curve25519-sha256"); }, "agree"},
        {"disconnect during the key exchange",
         [&](ScriptedPeer &peer) {
             kexStart(peer, "diffie-hellman-group14-sha1");
             DataBuffer d;
             sshWriteByte(1, d);
             sshWriteUint32(3, d);
             // The description contains an escape sequence that would clear a terminal. The
             // expected text shows the escape byte written out as \x1B, so what a server sends
             // cannot act on the user's screen.
             sshWriteCString("go away\x1b[2J", d);
             sshWriteCString("", d);
             peer.send(d);
         },
         "The server disconnected: go away\\x1B[2J"},
        {"even group modulus",
         [&](ScriptedPeer &peer) {
             kexStart(peer, "diffie-hellman-group-exchange-sha1");
             // Takes the client's request for a group, so that the next packet sent answers it.
             peer.receive();
             peer.send(gexGroup(pm1, std::string(1, '\x02')));
         },
         "modulus is even"},
        {"generator 1",
         [&](ScriptedPeer &peer) {
             kexStart(peer, "diffie-hellman-group-exchange-sha1");
             peer.receive();
             peer.send(gexGroup(p, std::string(1, '\x01')));
         },
         "generator is 0 or 1"},
        {"server value p-1",
         [&](ScriptedPeer &peer) {
             kexStart(peer, "diffie-hellman-group-exchange-sha1");
             peer.receive();
             peer.send(gexGroup(p, std::string(1, '\x02')));
             // Takes the client's public value, which follows the accepted group; the reply with
             // the server's value belongs after it.
             peer.receive();
             peer.send(kexReply(pm1));
         },
         "value is out of range"},
        {"reply before the group",
         [&](ScriptedPeer &peer) {
             kexStart(peer, "diffie-hellman-group-exchange-sha1");
             peer.receive();
             // Sends the final reply where the group is expected. The client has no modulus yet to
             // check the value 5 against, so it must refuse the message for its place in the
             // sequence.
             peer.send(kexReply(std::string(1, '\x05')));
         },
         "out of order"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPeer peer;
        std::string cmd = "QB_SSH_PASSWORD=x " + qbtest::qbtool() + " ssh-tunnel 127.0.0.1 " +
                          std::to_string(peer.port()) + " user 127.0.0.1 9 --known-hosts " + known +
                          " </dev/null >/dev/null 2>" + err;
        std::atomic<int> status{-1};
        // std::system blocks until the tool has ended, so it runs on a thread of its own while
        // this one plays the server. If no connection comes within ten seconds the script is
        // skipped, but the thread is still joined.
        std::thread tool([&] { status = std::system(cmd.c_str()); });
        if (peer.acceptWithin10s()) {
            c.play(peer);
            // Closing the connection after the script keeps the tool from waiting for more, and in
            // the first case it is the whole of what the server does.
            peer.hangUp();
        }
        tool.join();
        ASSERT_TRUE(WIFEXITED(status.load()));
        // Exit code 1 is the tool's ordinary failure; a crash would show up as a signal or as a
        // different code from the shell.
        EXPECT_EQ(WEXITSTATUS(status.load()), 1);
        std::string text = readFile(err);
        EXPECT_EQ(text.rfind("qbtool ssh-tunnel: cannot connect to 127.0.0.1 port ", 0), 0u) << text;
        EXPECT_NE(text.find(c.errorText), std::string::npos) << text;
        EXPECT_EQ(text.find("internal fault"), std::string::npos) << text;
        // Finds the ": " behind the port number, where the cause begins. More than two characters
        // must follow it, so a message that ends after the address does not pass.
        size_t colon = text.find(": ", text.find("port "));
        ASSERT_NE(colon, std::string::npos) << text;
        EXPECT_GT(text.size(), colon + 4) << text;
    }
}

TEST(SshChannelNumbers, GrowByOneFromTheFirst)
{
    uint32_t a = SshChannel::nextChannelNumber();
    uint32_t b = SshChannel::nextChannelNumber();
    // Checked as a lower bound because other tests in the same process may have drawn numbers
    // already; the step of one holds because nothing else draws between the two calls.
    EXPECT_GE(a, 100u);
    EXPECT_EQ(b, a + 1);
}

} // namespace
