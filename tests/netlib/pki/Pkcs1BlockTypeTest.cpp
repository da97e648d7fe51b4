// PKCS#1 v1.5 blocks are taken only in their exact form: a leading 0x00, the
// block type the use asks for (2 for encryption, 1 for signatures), at least
// eight padding octets and a separator. A wrong type decrypted as if it were
// right would hand random bytes on as a key; openssl judges the real blocks.
#include "PkiFixture.h"

#include "netlib/base/Logger.h"
#include "netlib/pki/Pkcs1.h"
#include "netlib/pki/RsaKey.h"

#include <gtest/gtest.h>

using namespace pkitest;

namespace {
// A 1024-bit block: lead, type, padding of psLen octets of pad, separator,
// message; cut drops that many octets from the front.
std::string pkcs1Block(int lead, int type, size_t psLen, char pad, bool separator, const std::string &msg)
{
    std::string b;
    b += static_cast<char>(lead);
    b += static_cast<char>(type);
    b += std::string(psLen, pad);
    if (separator)
        b += '\0';
    b += msg;
    return b;
}
} // namespace

TEST(Pkcs1Block, OnlyTheExactFormOfEachTypeDecodes)
{
    const std::string m16(16, 'k');
    struct Case {
        const char *name;
        std::string bytes;
        int type;
        const char *error; // null: decodes to the message
        std::string msg;
    };
    const Case cases[] = {
        {"type 2 whole", pkcs1Block(0, 2, 128 - 3 - 16, '\x5A', true, m16), 2, nullptr, m16},
        {"type 2 without its leading zero", pkcs1Block(0, 2, 128 - 3 - 16, '\x5A', true, m16).substr(1), 2, nullptr, m16},
        {"type 2, empty message", pkcs1Block(0, 2, 125, '\x33', true, ""), 2, nullptr, ""},
        {"type 1 whole", pkcs1Block(0, 1, 128 - 3 - 16, '\xFF', true, m16), 1, nullptr, m16},
        {"type 1 given to decryption", pkcs1Block(0, 1, 128 - 3 - 16, '\xFF', true, m16), 2, "Invalid PKCS v1.5 block type", ""},
        {"type 2 given to a signature check", pkcs1Block(0, 2, 128 - 3 - 16, '\xFF', true, m16), 1,
         "Invalid PKCS v1.5 block type", ""},
        {"type 0", pkcs1Block(0, 0, 128 - 3 - 16, '\x5A', true, m16), 2, "Invalid PKCS v1.5 block type", ""},
        {"type 3", pkcs1Block(0, 3, 128 - 3 - 16, '\x5A', true, m16), 2, "Invalid PKCS v1.5 block type", ""},
        {"full length, first octet not zero", pkcs1Block(1, 2, 128 - 3 - 16, '\x5A', true, m16), 2,
         "does not begin with 0x00", ""},
        {"two octets short", pkcs1Block(0, 2, 128 - 3 - 16, '\x5A', true, m16).substr(2), 2,
         "Invalid PKCS v1.5 decode length", ""},
        {"seven padding octets", pkcs1Block(0, 2, 7, '\x5A', true, std::string(128 - 10, 'k')), 2,
         "Invalid PKCS v1.5 PS length", ""},
        {"no separator", pkcs1Block(0, 2, 126, '\x5A', false, ""), 2, "Invalid PKCS v1.5 PS length", ""},
        {"type 1 padding not all 0xFF",
         pkcs1Block(0, 1, 4, '\xFF', false, std::string("\x12", 1) + std::string(8, '\xFF') + std::string(1, '\0') +
                                           std::string(128 - 16, 'k')),
         1, "Invalid PKCS v1.5 PS separator", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Logger log;
        DataBuffer out;
        bool valid = false;
        const bool ok = Pkcs1_5_decode(reinterpret_cast<const unsigned char *>(c.bytes.data()),
                                       static_cast<uint32_t>(c.bytes.size()), c.type, 1024, out, valid, log);
        EXPECT_EQ(ok, c.error == nullptr) << logText(log);
        EXPECT_EQ(valid, ok);
        if (c.error) {
            EXPECT_NE(logText(log).find(c.error), std::string::npos) << logText(log);
        } else {
            EXPECT_EQ(str(out), c.msg);
        }
    }
}

// Blocks put through the public key by openssl without padding of its own:
// decryption takes the type-2 block and refuses the type-1 block with the
// same message, which it took before as if it were a key.
TEST(Pkcs1Block, DecryptionRefusesABlockOfAnotherTypeMadeByOpenssl)
{
    const PkiFiles &f = pkiFiles();
    ASSERT_TRUE(f.ok);
    const std::string msg(32, 'K');
    struct Case {
        int type;
        char pad;
        bool opens;
    } cases[] = {{2, '\x5A', true}, {1, '\xFF', false}, {0, '\x5A', false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        const std::string raw = f.path("raw-block.bin"), enc = f.path("raw-block.enc");
        qbtest::writeFile(raw, pkcs1Block(0, c.type, 256 - 3 - msg.size(), c.pad, true, msg));
        ASSERT_TRUE(sh("openssl pkeyutl -encrypt -pubin -inkey " + q(f.path("pub.pem")) +
                       " -pkeyopt rsa_padding_mode:none -in " + q(raw) + " -out " + q(enc)));
        Logger log;
        DataBuffer out;
        const bool ok = rsaDecryptDer(db(qbtest::readFile(f.path("key8.der"))), false, db(qbtest::readFile(enc)), out,
                                      log, false);
        EXPECT_EQ(ok, c.opens) << logText(log);
        if (c.opens) {
            EXPECT_EQ(str(out), msg);
        } else {
            EXPECT_NE(logText(log).find("Invalid PKCS v1.5 block type"), std::string::npos) << logText(log);
        }
    }
}
