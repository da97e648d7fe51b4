// The NTLM messages against the worked examples of the NTLM protocol
// document (MS-NLMP, section 4.2): user "User", domain "Domain", password
// "Password", workstation "COMPUTER", server challenge 0123456789abcdef,
// client challenge aa x 8, time 0. The expected values are the document's.
#include "netlib/base/DataBuffer.h"
#include "netlib/base/Logger.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/base/XString.h"
#include "netlib/net/ClsNtlm.h"

#include "netlib/NetTestUtil.h"

#include <gtest/gtest.h>

#include <string>

using qbtest::hex;

namespace {

DataBuffer fromHex(const std::string &h)
{
    DataBuffer b;
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        b.appendChar(static_cast<unsigned char>(std::stoi(h.substr(i, 2), nullptr, 16)));
    return b;
}

std::string b64(const DataBuffer &b)
{
    StringBuffer sb;
    b.encodeDb("base64", sb);
    return sb.getString();
}

DataBuffer unb64(const StringBuffer &sb)
{
    DataBuffer b;
    b.appendEncoded(sb.getString(), "base64");
    return b;
}

std::string utf16Hex(const std::string &ascii)
{
    std::string s;
    static const char d[] = "0123456789abcdef";
    for (char c : ascii) {
        s += d[(c >> 4) & 15];
        s += d[c & 15];
        s += "00";
    }
    return s;
}

uint32_t le32(const DataBuffer &b, uint32_t at)
{
    const unsigned char *p = b.getData() + at;
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

struct SecBuf {
    uint32_t len, off;
};
SecBuf secBuf(const DataBuffer &b, uint32_t at) { return {le32(b, at) & 0xffff, le32(b, at + 4)}; }

DataBuffer field(const DataBuffer &msg, uint32_t at)
{
    const SecBuf s = secBuf(msg, at);
    DataBuffer out;
    out.appendRange(msg, s.off, s.len);
    return out;
}

// A CHALLENGE message: target name "Server" (UTF-16), the flags, the server
// challenge, the target information and the version 06 00 70 17 00 00 00 0f,
// laid out as the document's examples lay them out.
std::string challenge(uint32_t flags, const std::string &targetInfoHex)
{
    DataBuffer m = fromHex("4e544c4d53535000"
                           "02000000");
    const DataBuffer name = fromHex(utf16Hex("Server"));
    const DataBuffer info = fromHex(targetInfoHex);
    auto le16 = [&](uint32_t v) {
        m.appendChar(static_cast<unsigned char>(v));
        m.appendChar(static_cast<unsigned char>(v >> 8));
    };
    auto le32w = [&](uint32_t v) {
        le16(v & 0xffff);
        le16(v >> 16);
    };
    le16(name.getSize());
    le16(name.getSize());
    le32w(0x38);
    le32w(flags);
    m.appendDb(fromHex("0123456789abcdef"));
    m.appendCharN(0, 8);
    le16(info.getSize());
    le16(info.getSize());
    le32w(info.getSize() ? 0x38 + name.getSize() : 0);
    m.appendDb(fromHex("060070170000000f"));
    m.appendDb(name);
    m.appendDb(info);
    return b64(m);
}

const std::string kTargetInfo = "02000c00" + utf16Hex("Domain") + "01000c00" + utf16Hex("Server") + "00000000";

void setUp(ClsNtlm &n)
{
    n.setUserName("User");
    n.setDomain("Domain");
    n.setPassword("Password");
    n.setWorkstation("COMPUTER");
    n.setClientChallenge(fromHex("aaaaaaaaaaaaaaaa"));
    n.setFixedTimestamp(0);
}

} // namespace

TEST(NtlmHashes, PublishedExampleValues)
{
    XString pw, user, domain;
    pw.setFromUtf8("Password");
    user.setFromUtf8("User");
    domain.setFromUtf8("Domain");
    DataBuffer h;
    ClsNtlm::computeNtHash(pw, h);
    EXPECT_EQ(hex(h), "a4f49c406510bdcab6824ee7c30fd852");
    ClsNtlm::computeLmHash(pw, 437, h);
    EXPECT_EQ(hex(h), "e52cac67419a9a224a3b108f3fa6cb6d");
    ClsNtlm::computeNtlmV2Hash(pw, user, domain, h);
    EXPECT_EQ(hex(h), "0c868a403bfd7a93a3001ef22ef02e3f");
}

TEST(NtlmType3, PublishedExampleResponses)
{
    struct Case {
        const char *name;
        int version;
        uint32_t flags;
        std::string targetInfo;
        std::string lm, nt;
    };
    const Case cases[] = {
        {"NTLMv1 (4.2.2)", 1, 0xe2028233, "", "98def7b87f88aa5dafe2df779688a172def11c7d5ccdef13",
         "67c43011f30298a2ad35ece64f16331c44bdbed927841f94"},
        {"NTLMv1 with client challenge (4.2.3)", 1, 0x820a8233, "",
         "aaaaaaaaaaaaaaaa00000000000000000000000000000000", "7537f803ae367128ca458204bde7caf81e97ed2683267232"},
        {"NTLMv2 (4.2.4)", 2, 0xe28a8233, kTargetInfo, "86c35097ac9cec102554764a57cccc19aaaaaaaaaaaaaaaa",
         // NTProofStr, then the blob: 0101, zeros, time 0, client challenge, zeros, target info, zeros.
         "68cd0ab851e51c96aabc927bebef6a1c"
         "0101000000000000" "0000000000000000" "aaaaaaaaaaaaaaaa" "00000000" + kTargetInfo + "00000000"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ClsNtlm n;
        setUp(n);
        n.setNtlmVersion(c.version);
        // The client asks for what the example's server grants, so the TYPE3
        // flags are the example's and its version structure is present.
        n.setClientFlags(c.flags);
        StringBuffer t1, t3;
        Logger log;
        ASSERT_TRUE(n.genType1(t1, log));
        ASSERT_TRUE(n.genType3(challenge(c.flags, c.targetInfo).c_str(), t3, log));
        const DataBuffer m = unb64(t3);
        ASSERT_GE(m.getSize(), 72u);
        EXPECT_EQ(le32(m, 8), 3u);
        EXPECT_EQ(le32(m, 60), c.flags);
        EXPECT_EQ(hex(field(m, 12)), c.lm);
        EXPECT_EQ(hex(field(m, 20)), c.nt);
        EXPECT_EQ(hex(field(m, 28)), utf16Hex("Domain"));
        EXPECT_EQ(hex(field(m, 36)), utf16Hex("User"));
        EXPECT_EQ(hex(field(m, 44)), utf16Hex("COMPUTER"));
        // The payload offsets of the document's AUTHENTICATE messages.
        EXPECT_EQ(secBuf(m, 28).off, 0x48u);
        EXPECT_EQ(secBuf(m, 36).off, 0x54u);
        EXPECT_EQ(secBuf(m, 44).off, 0x5cu);
        EXPECT_EQ(secBuf(m, 12).off, 0x6cu);
        EXPECT_EQ(secBuf(m, 20).off, 0x84u);
        EXPECT_EQ(m.getSize(), 0x84u + secBuf(m, 20).len);
        StringBuffer text;
        log.getText(text);
        EXPECT_EQ(std::string(text.getString()).find("Password"), std::string::npos);
    }
}

TEST(NtlmType1, FlagsAndLayout)
{
    struct Case {
        const char *domain, *workstation;
        uint32_t flags;
        uint32_t size;
    };
    const Case cases[] = {
        {"", "", 0x00088207, 32},
        {"Domain", "COMPUTER", 0x00088207 | 0x1000 | 0x2000, 32 + 6 + 8},
        {"Domain", "", 0x00088207 | 0x1000, 32 + 6},
    };
    for (const auto &c : cases) {
        ClsNtlm n;
        n.setDomain(c.domain);
        n.setWorkstation(c.workstation);
        StringBuffer t1;
        Logger log;
        ASSERT_TRUE(n.genType1(t1, log));
        EXPECT_EQ(std::string(t1.getString()).find('\n'), std::string::npos);
        const DataBuffer m = unb64(t1);
        ASSERT_EQ(m.getSize(), c.size);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(m.getData()), 8), std::string("NTLMSSP\0", 8));
        EXPECT_EQ(le32(m, 8), 1u);
        EXPECT_EQ(le32(m, 12), c.flags);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(field(m, 16).getData()), field(m, 16).getSize()),
                  c.domain);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(field(m, 24).getData()), field(m, 24).getSize()),
                  c.workstation);
        if (!*c.domain) {
            EXPECT_EQ(le32(m, 16) | le32(m, 20), 0u);
        }
    }
}

TEST(NtlmType3, FlagVariantsAndRejectedChallenges)
{
    // Without Q and with I the LM field repeats the NT response.
    {
        ClsNtlm n;
        setUp(n);
        StringBuffer t3;
        Logger log;
        ASSERT_TRUE(n.genType3(challenge(0x00000207 | 0x400, "").c_str(), t3, log));
        const DataBuffer m = unb64(t3);
        EXPECT_EQ(hex(field(m, 12)), hex(field(m, 20)));
        EXPECT_EQ(hex(field(m, 20)), "67c43011f30298a2ad35ece64f16331c44bdbed927841f94");
        // No bit the server did not set; without A the names are OEM text.
        EXPECT_EQ(le32(m, 60) & ~(0x00000207u | 0x400u), 0u);
        EXPECT_EQ(hex(field(m, 36)), utf16Hex("User"));
    }
    {
        ClsNtlm n;
        setUp(n);
        StringBuffer t3;
        Logger log;
        ASSERT_TRUE(n.genType3(challenge(0x00000206, "").c_str(), t3, log));
        const DataBuffer m = unb64(t3);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(field(m, 36).getData()), field(m, 36).getSize()),
                  "User");
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(field(m, 44).getData()), field(m, 44).getSize()),
                  "COMPUTER");
    }
    // A pre-set challenge of 7 bytes is ignored: two messages differ.
    {
        std::string lm[2];
        for (auto &l : lm) {
            ClsNtlm n;
            setUp(n);
            n.setClientChallenge(fromHex("aaaaaaaaaaaaaa"));
            StringBuffer t3;
            Logger log;
            ASSERT_TRUE(n.genType3(challenge(0x820a8233, "").c_str(), t3, log));
            l = hex(field(unb64(t3), 12));
            StringBuffer text;
            log.getText(text);
            EXPECT_NE(std::string(text.getString()).find("Generating random client challenge."), std::string::npos);
        }
        EXPECT_NE(lm[0], lm[1]);
        EXPECT_EQ(lm[0].substr(16), std::string(32, '0'));
    }
    struct Bad {
        std::string base64;
        const char *message;
    };
    DataBuffer shortMsg = unb64(StringBuffer(challenge(0xe2028233, "").c_str()));
    shortMsg.setSize(47);
    DataBuffer wrongSig = unb64(StringBuffer(challenge(0xe2028233, "").c_str()));
    wrongSig.getData()[0] = 'X';
    DataBuffer wrongType = unb64(StringBuffer(challenge(0xe2028233, "").c_str()));
    wrongType.getData()[8] = 3;
    DataBuffer badName = unb64(StringBuffer(challenge(0xe2028233, "").c_str()));
    badName.getData()[12] = 0xff;
    DataBuffer badInfo = unb64(StringBuffer(challenge(0xe28a8233, kTargetInfo).c_str()));
    badInfo.getData()[44] = 0xf0;
    const Bad bad[] = {
        {b64(shortMsg), "TYPE2 message is not long enough."},
        {b64(wrongSig), "Expected TYPE2 message to begin with NTLMSSP."},
        {b64(wrongType), "TYPE2 message type not equal to 2"},
        {b64(badName), "Failed to get target name from TYPE2 message."},
        {b64(badInfo), "Failed to get target info data from TYPE2 message."},
    };
    for (const auto &b : bad) {
        ClsNtlm n;
        setUp(n);
        StringBuffer t3("left over");
        Logger log;
        EXPECT_FALSE(n.genType3(b.base64.c_str(), t3, log));
        EXPECT_TRUE(t3.isEmpty());
        StringBuffer text;
        log.getText(text);
        EXPECT_NE(std::string(text.getString()).find(b.message), std::string::npos) << text.getString();
        EXPECT_NE(std::string(text.getString()).find("Failed to decode TYPE2 input message."), std::string::npos);
    }
    {
        Logger log;
        ClsNtlm::Type2 t2;
        EXPECT_FALSE(ClsNtlm::parseType2(b64(shortMsg).c_str(), t2, log));
        StringBuffer text;
        log.getText(text);
        EXPECT_NE(std::string(text.getString()).find("47"), std::string::npos);
    }
}

TEST(NtlmType2, TargetInformationNames)
{
    Logger log;
    ClsNtlm::Type2 t2;
    ASSERT_TRUE(ClsNtlm::parseType2(challenge(0xe28a8233, kTargetInfo).c_str(), t2, log));
    EXPECT_STREQ(t2.nbDomain.getUtf8(), "Domain");
    EXPECT_STREQ(t2.nbComputer.getUtf8(), "Server");
    EXPECT_TRUE(t2.dnsDomain.isEmpty());
    EXPECT_EQ(hex(t2.targetInfo), kTargetInfo);
    EXPECT_EQ(t2.flags, 0xe28a8233u);
    EXPECT_EQ(hex(t2.serverChallenge), "0123456789abcdef");
    EXPECT_EQ(t2.targetName.charAt(0), 'S');
}

TEST(NtlmFlags, Letters)
{
    const uint32_t all = 0xffffffffu;
    const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWX";
    const int bits[] = {0, 1, 2, 4, 5, 6, 7, 9, 10, 11, 12, 13, 15, 16, 17, 18, 19, 20, 22, 23, 25, 29, 30, 31};
    for (size_t i = 0; i < letters.size(); ++i) {
        EXPECT_TRUE(ClsNtlm::flagByLetter(1u << bits[i], letters[i])) << letters[i];
        EXPECT_FALSE(ClsNtlm::flagByLetter(all & ~(1u << bits[i]), letters[i])) << letters[i];
    }
    EXPECT_FALSE(ClsNtlm::flagByLetter(all, 'Y'));
    EXPECT_FALSE(ClsNtlm::flagByLetter(all, 'a'));
    EXPECT_TRUE(ClsNtlm::flagByLetter(ClsNtlm::kDefaultFlags, 'Q'));
    EXPECT_FALSE(ClsNtlm::flagByLetter(ClsNtlm::kDefaultFlags, 'U'));
}
