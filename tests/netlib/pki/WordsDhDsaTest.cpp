// Word-array integers on their edge cases, Diffie-Hellman (group primes,
// exponent draws, peer value range), and DSA verification judged by openssl
// dgst signatures and the FIPS 186-2 SigVer vectors.
#include "PkiFixture.h"

#include "netlib/base/Logger.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/crypto/HashId.h"
#include "netlib/pki/Asn1.h"
#include "netlib/pki/DiffieHellman.h"
#include "netlib/pki/WordArrayInt.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>

using namespace pkitest;

namespace {
// Owns one word array for the length of a scope. In the arrays used here, element 0 is the word
// count and element 1 the least significant word. Don't copy a Words: w is a plain pointer, and
// each copy would free it.
struct Words {
    WordArrayInt w;
    explicit Words(WordArrayInt a) : w(a) {}
    ~Words() { freeWords(w); }
};

// Reads the hex as a big-endian number. The spaces in some inputs only group digits. The temporary
// is built directly in the caller's variable, so the array has one owner.
Words fromBytes(const std::string &hex)
{
    std::string b = fromHex(hex);
    return Words(wordsFromBytes(reinterpret_cast<const unsigned char *>(b.data()), static_cast<uint32_t>(b.size())));
}

// Gives the encoded magnitude as hex so that it can be compared as text. No length prefix appears
// in the result.
std::string sshMpint(const std::string &hex)
{
    Words w = fromBytes(hex);
    DataBuffer out;
    wordsToSshMpint(w.w, out);
    return toHex(out);
}

// An odd digit count gets a leading zero, so "ABC" is read as 0A BC. m must already be
// initialised. A failed ASSERT here leaves only this helper, and the calling test carries on.
void mpFromHex(mp_int *m, const std::string &hex)
{
    std::string b = fromHex(hex.size() % 2 ? "0" + hex : hex);
    ASSERT_EQ(mp_from_ubin(m, reinterpret_cast<const unsigned char *>(b.data()), b.size()), MP_OKAY);
}
} // namespace

TEST(WordArrayInt, EdgeCases)
{
    // Five bytes would need two words, but the leading zero bytes must not count: the result is
    // one word.
    Words a = fromBytes("00 00 00 00 01");
    EXPECT_EQ(a.w[0], 1u);
    EXPECT_EQ(a.w[1], 1u);
    // Zero keeps one word holding 0, whereas empty input below gives a count of 0. Callers can
    // tell the two apart.
    Words z = fromBytes("00 00 00 00");
    EXPECT_EQ(z.w[0], 1u);
    EXPECT_EQ(z.w[1], 0u);
    Words none(wordsFromBytes(reinterpret_cast<const unsigned char *>(""), 0));
    EXPECT_EQ(none.w[0], 0u);

    // An SSH mpint is signed, so 80 needs a leading 00 to stay positive. Zero has no bytes at all,
    // and 0100 needs no padding because its top bit is clear.
    EXPECT_EQ(sshMpint("7F"), "7F");
    EXPECT_EQ(sshMpint("80"), "0080");
    EXPECT_EQ(sshMpint("00"), "");
    EXPECT_EQ(sshMpint("0100"), "0100");

    // The first two bytes give a length in bits: 9 bits need 2 bytes, so 4 bytes are consumed in
    // total. With only 3 available the call returns -1. The value 0x0180 is itself 9 bits long.
    const unsigned char nine[] = {0x00, 0x09, 0x01, 0x80};
    EXPECT_EQ(wordsFromBitCounted(nine, 3, nullptr), -1);
    WordArrayInt r = nullptr;
    EXPECT_EQ(wordsFromBitCounted(nine, 4, &r), 4);
    EXPECT_EQ(wordsBitLength(r), 9u);
    freeWords(r);

    // Four words with only the lowest set must equal a one-word 5, so the comparison can't go by
    // word count.
    Words padded(newWords(4));
    padded.w[1] = 5;
    Words five = fromBytes("05");
    EXPECT_EQ(compareWords(padded.w, five.w), 0);
    // The mask is the smallest run of one bits that covers the value: 5 is 101 in binary and gives
    // 7. A value with its top bit set fills both of its words.
    Words mask5(wordsBitMask(five.w));
    EXPECT_EQ(mask5.w[1], 7u);
    Words high = fromBytes("80000000 00000001");
    Words maskHigh(wordsBitMask(high.w));
    EXPECT_EQ(maskHigh.w[0], 2u);
    EXPECT_EQ(maskHigh.w[1], 0xFFFFFFFFu);
    EXPECT_EQ(maskHigh.w[2], 0xFFFFFFFFu);

    mp_int m, back;
    ASSERT_EQ(mp_init_multi(&m, &back, nullptr), MP_OKAY);
    // Zero converts to a null pointer, not to a one-word array. In the other direction, null
    // leaves the target as it was, which the 42 shows.
    EXPECT_EQ(mpIntToWords(&m), nullptr);
    mp_set_u32(&back, 42);
    wordsToMpInt(nullptr, &back);
    EXPECT_EQ(mp_get_u32(&back), 42u);
    // This value fills three 32-bit words and puts 01 in a fourth, so the round trip covers a
    // partly used top word.
    mpFromHex(&m, "0123456789ABCDEF0011223344");
    Words w(mpIntToWords(&m));
    wordsToMpInt(w.w, &back);
    EXPECT_EQ(mp_cmp(&m, &back), MP_EQ);
    // The low bit of the word 23456789 has to move into the top of ABCDEF00 below it. mp_div_2
    // supplies the expected result independently.
    Words half(shiftWordsRight(w.w, 1));
    ASSERT_EQ(mp_div_2(&m, &m), MP_OKAY);
    wordsToMpInt(half.w, &back);
    EXPECT_EQ(mp_cmp(&m, &back), MP_EQ);
    mp_clear_multi(&m, &back, nullptr);
}

// The built-in groups are the safe primes of RFC 2409 and RFC 3526: p and
// q = (p - 1) / 2 both prime, and group 14 is openssl's modp_2048.
TEST(DiffieHellman, GroupsAreSafePrimes)
{
    // The numbers 1 and 99 are accepted as well and must give a 1024-bit group. Of these four, 14
    // alone gives 2048 bits.
    for (int group : {2, 14, 1, 99}) {
        SCOPED_TRACE(group);
        DiffieHellman dh;
        ASSERT_TRUE(dh.setGroup(group));
        uint32_t bits = group == 14 ? 2048 : 1024;
        EXPECT_EQ(wordsBitLength(dh.p()), bits);
        EXPECT_EQ(wordsBitLength(dh.q()), bits - 1);
        mp_int p, q;
        ASSERT_EQ(mp_init_multi(&p, &q, nullptr), MP_OKAY);
        wordsToMpInt(dh.p(), &p);
        wordsToMpInt(dh.q(), &q);
        mp_bool isPrime = MP_NO;
        // The 16 is the number of Miller-Rabin rounds. The verdict arrives in isPrime, while the
        // return value only reports whether the calculation worked.
        ASSERT_EQ(mp_prime_is_prime(&p, 16, &isPrime), MP_OKAY);
        EXPECT_EQ(isPrime, MP_YES);
        ASSERT_EQ(mp_prime_is_prime(&q, 16, &isPrime), MP_OKAY);
        EXPECT_EQ(isPrime, MP_YES);
        mp_clear_multi(&p, &q, nullptr);
    }
    auto r = qbtest::run("openssl genpkey -genparam -algorithm DH -pkeyopt group:modp_2048 2>/dev/null | "
                         "openssl asn1parse 2>/dev/null");
    // asn1parse prints colons before the type name too, so the search for the value's colon starts
    // at INTEGER. The first INTEGER of the parameters is p, and its hex runs to the end of the
    // line.
    size_t colon = r.out.find("INTEGER");
    ASSERT_NE(colon, std::string::npos);
    colon = r.out.find(':', colon);
    std::string hex = r.out.substr(colon + 1, r.out.find('\n', colon) - colon - 1);
    DiffieHellman dh;
    dh.setGroup(14);
    Words ref = fromBytes(hex);
    EXPECT_EQ(compareWords(ref.w, dh.p()), 0);
}

TEST(DiffieHellman, ExponentsAndSharedSecret)
{
    DiffieHellman dh;
    dh.setGroup(2);
    // 0 and 10001 both lie outside the accepted exponent sizes.
    EXPECT_FALSE(dh.generateE(0));
    EXPECT_FALSE(dh.generateE(10001));
    // Small sizes use the power-of-two draw, sizes at or above q's length
    // the mask; both must land in (1, q) and give e = g^x mod p.
    for (int bits : {160, 320, 1023, 2000}) {
        SCOPED_TRACE(bits);
        ASSERT_TRUE(dh.generateE(bits));
        Words one = fromBytes("01");
        EXPECT_GT(compareWords(dh.x(), one.w), 0);
        EXPECT_LT(compareWords(dh.x(), dh.q()), 0);
        // The power of two sets a bit above the requested ones, so a request for 160 gives an x of
        // exactly 161 bits. The mask draw has no fixed length: for this group q has 1023 bits, and
        // the result can be shorter.
        if (bits < 1023) {
            EXPECT_EQ(wordsBitLength(dh.x()), static_cast<uint32_t>(bits) + 1);
        }
        mp_int g, x, p, e;
        ASSERT_EQ(mp_init_multi(&g, &x, &p, &e, nullptr), MP_OKAY);
        wordsToMpInt(dh.g(), &g);
        wordsToMpInt(dh.x(), &x);
        wordsToMpInt(dh.p(), &p);
        // libtommath recomputes e from the drawn x, so the check doesn't rest on the class's own
        // exponentiation.
        ASSERT_EQ(mp_exptmod(&g, &x, &p, &e), MP_OKAY);
        Words ew(mpIntToWords(&e));
        EXPECT_EQ(compareWords(ew.w, dh.e()), 0);
        mp_clear_multi(&g, &x, &p, &e, nullptr);
    }
    // Two parties agree.
    DiffieHellman other;
    other.setGroup(2);
    ASSERT_TRUE(other.generateE(320));
    // Each side needs its group and its own x before this call. Both end at g^(x1*x2) mod p,
    // whatever the sizes of the two exponents.
    ASSERT_TRUE(dh.computeK(other.e()));
    ASSERT_TRUE(other.computeK(dh.e()));
    EXPECT_EQ(compareWords(dh.K(), other.K()), 0);
    // Peer values 0, 1, p - 1 and p force a known secret: refused.
    Words zero = fromBytes("00"), oneW = fromBytes("01");
    // A private copy is changed because dh.p() must keep the group's prime intact. It isn't
    // wrapped in Words, so it is freed by hand after the loop.
    WordArrayInt pm1 = copyWords(dh.p());
    pm1[1] -= 1; // p is odd
    // The casts give the list a single element type, without which the loop can't deduce it. As
    // for p - 1, with p = 23 every power of 22 is 1 or 22, so the secret could be guessed.
    for (const uint32_t *bad : {static_cast<const uint32_t *>(zero.w), static_cast<const uint32_t *>(oneW.w),
                                static_cast<const uint32_t *>(pm1), dh.p()}) {
        EXPECT_FALSE(dh.computeK(bad));
    }
    freeWords(pm1);
}

TEST(Dsa, InputChecks)
{
    DsaKey key;
    // Only q is set, as these calls must be refused on r, s and the hash alone.
    mp_set_u32(&key.q, 11);
    mp_int r, s;
    ASSERT_EQ(mp_init_multi(&r, &s, nullptr), MP_OKAY);
    const unsigned char hash[20] = {1};
    // Both r and s must lie in 1 to q - 1, here 1 to 10. Each pair breaks one bound with one
    // number and keeps the other at a valid 3.
    struct {
        uint32_t r, s;
    } bad[] = {{0, 3}, {3, 0}, {11, 3}, {3, 11}};
    for (auto &c : bad) {
        mp_set_u32(&r, c.r);
        mp_set_u32(&s, c.s);
        // Starting at 9 shows that the refusal itself writes 0.
        unsigned char valid = 9;
        Logger log;
        EXPECT_FALSE(dsaVerify(&r, &s, hash, 20, key, valid, log));
        EXPECT_EQ(valid, 0);
        StringBuffer t;
        log.getText(t);
        EXPECT_TRUE(t.containsSubstring("Invalid r/s in DSA signature validation"));
    }
    Logger log;
    unsigned char valid = 9;
    // r and s still hold 3 and 11, and 11 is out of range. The expected message therefore also
    // shows that an r/s refusal doesn't come before the length check.
    EXPECT_FALSE(dsaVerify(&r, &s, hash, 0, key, valid, log));
    StringBuffer t;
    log.getText(t);
    EXPECT_TRUE(t.containsSubstring("null hash input in DSA verify"));
    mp_clear_multi(&r, &s, nullptr);
}

TEST(Dsa, OpensslDgstSignatures)
{
    const auto &f = pkiFiles();
    ASSERT_TRUE(f.ok);
    std::string spki = qbtest::readFile(f.path("dsapub.der"));
    Logger log;
    std::unique_ptr<Asn1> top(Asn1::decodeDer(reinterpret_cast<const unsigned char *>(spki.data()),
                                              static_cast<uint32_t>(spki.size()), nullptr, log));
    ASSERT_TRUE(top);
    // In a SubjectPublicKeyInfo, the algorithm sequence comes first and its second child holds p,
    // q and g in that order.
    Asn1 *params = top->childAt(0)->childAt(1);
    ASSERT_TRUE(params && params->numChildren() == 3);
    DsaKey key;
    params->childAt(0)->getMpInt(&key.p);
    params->childAt(1)->getMpInt(&key.q);
    params->childAt(2)->getMpInt(&key.g);
    DataBuffer bits;
    top->childAt(1)->appendContent(bits);
    // A BIT STRING's content starts with a count of unused bits. Skipping that byte leaves the DER
    // INTEGER y.
    std::unique_ptr<Asn1> y(Asn1::decodeDer(bits.getData() + 1, bits.getSize() - 1, nullptr, log));
    ASSERT_TRUE(y);
    y->getMpInt(&key.y);
    EXPECT_EQ(mp_count_bits(&key.p), 1024);

    std::string msg = qbtest::readFile(f.path("msg.txt"));
    DataBuffer hash;
    hashBytes(reinterpret_cast<const unsigned char *>(msg.data()), static_cast<uint32_t>(msg.size()), kHashSha1, hash);
    // DSA signing draws a new random number each time, so the three rounds check different r and s
    // for the same message.
    for (int i = 0; i < 3; ++i) {
        std::string sigPath = f.path("dsa.sig");
        ASSERT_TRUE(sh("openssl dgst -sha1 -sign " + qbtest::shellQuote(f.path("dsa.pem")) + " -out " +
                       qbtest::shellQuote(sigPath) + " " + qbtest::shellQuote(f.path("msg.txt"))));
        std::string sig = qbtest::readFile(sigPath);
        std::unique_ptr<Asn1> rs(Asn1::decodeDer(reinterpret_cast<const unsigned char *>(sig.data()),
                                                 static_cast<uint32_t>(sig.size()), nullptr, log));
        ASSERT_TRUE(rs && rs->numChildren() == 2);
        mp_int r, s;
        ASSERT_EQ(mp_init_multi(&r, &s, nullptr), MP_OKAY);
        rs->childAt(0)->getMpInt(&r);
        rs->childAt(1)->getMpInt(&s);
        unsigned char valid = 0;
        // The return value says whether the check could be carried out, and valid carries the
        // verdict. A wrong hash below therefore still returns true, with valid at 0.
        EXPECT_TRUE(dsaVerify(&r, &s, hash.getData(), hash.getSize(), key, valid, log));
        EXPECT_EQ(valid, 1);
        // The bit is flipped in a copy because the next round needs the right hash again.
        DataBuffer other;
        other.appendDb(hash);
        other.getData()[5] ^= 1;
        EXPECT_TRUE(dsaVerify(&r, &s, other.getData(), other.getSize(), key, valid, log));
        EXPECT_EQ(valid, 0);
        mp_clear_multi(&r, &s, nullptr);
    }
}

TEST(Dsa, Fips186_2SigVerVectors)
{
    std::ifstream in("/usr/lib/python3/dist-packages/cryptography_vectors/asymmetric/DSA/FIPS_186-2/SigVer.rsp");
    ASSERT_TRUE(in) << "install python3-cryptography-vectors";
    // P, Q and G stay in force until the file gives new ones. The other fields collect in cur, and
    // a Result line closes the case and triggers the check.
    DsaKey key;
    std::map<std::string, std::string> cur;
    int checked = 0;
    std::string line;
    while (std::getline(in, line)) {
        // getline removes only the line feed. A carriage return left behind would become part of
        // the value.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        auto eq = line.find(" = ");
        if (eq == std::string::npos)
            continue;
        std::string name = line.substr(0, eq), value = line.substr(eq + 3);
        if (name == "P")
            mpFromHex(&key.p, value);
        else if (name == "Q")
            mpFromHex(&key.q, value);
        else if (name == "G")
            mpFromHex(&key.g, value);
        else if (name != "Result")
            cur[name] = value;
        else {
            SCOPED_TRACE(cur["Msg"].substr(0, 16));
            mpFromHex(&key.y, cur["Y"]);
            mp_int r, s;
            ASSERT_EQ(mp_init_multi(&r, &s, nullptr), MP_OKAY);
            mpFromHex(&r, cur["R"]);
            mpFromHex(&s, cur["S"]);
            std::string msg = fromHex(cur["Msg"]);
            DataBuffer hash;
            hashBytes(reinterpret_cast<const unsigned char *>(msg.data()), static_cast<uint32_t>(msg.size()),
                      kHashSha1, hash);
            unsigned char valid = 0;
            LogNull log;
            // A signature can fail in two ways: refused outright for its r or s, or checked and
            // found wrong. Either must match a vector that isn't marked P.
            bool usable = dsaVerify(&r, &s, hash.getData(), hash.getSize(), key, valid, log);
            bool pass = value[0] == 'P';
            EXPECT_EQ(usable && valid == 1, pass) << value;
            mp_clear_multi(&r, &s, nullptr);
            ++checked;
        }
    }
    // Without the count, a file in which no case was recognised would pass.
    EXPECT_EQ(checked, 15);
}
