// PKCS#1 padding rules, and RSA judged by openssl: pkeyutl both ways (v1.5
// and OAEP), dgst signatures verified and flipped bits refused, and an
// exponent-3 signature forgery (Bleichenbacher 2006) refused.
#include "PkiFixture.h"

#include "netlib/base/Logger.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/crypto/HashId.h"
#include "netlib/pki/Pkcs1.h"
#include "netlib/pki/RsaKey.h"
#include "netlib/pki/RsaKeyFormats.h"
#include "netlib/pki/WordArrayInt.h"

#include <gtest/gtest.h>

using namespace pkitest;
using qbtest::shellQuote;

// Checks the PKCS#1 v1.5 and OAEP padding functions alone, then whole RSA operations through the
// library and the qbtool command, with openssl or a short Python script as the independent judge.
// The padding tests need no files. The others take their keys from pkiFiles() and stop at once if
// its ok is false. Data passes to and from the outside programs through files in that shared
// folder, so a new test needs file names of its own. Refusals are checked by log text, exit code
// or printed verdict, so those strings are part of what is tested.
TEST(Pkcs1, LengthRulesFor1024BitModulus)
{
    Logger log;
    DataBuffer out;
    std::string msg(118, 'm');
    auto m = reinterpret_cast<const unsigned char *>(msg.data());
    // A 1024-bit modulus has 128 octets, and v1.5 padding takes at least 11 of them: 00 02, eight
    // random octets and a 00. That leaves 117 for the message.
    EXPECT_TRUE(pkcs1v15Pad(m, 117, 2, 1024, out, log));
    // The block keeps its leading zero, hence 128 and not 127. With 117 message octets the padding
    // sits at offsets 2 to 9, the range of the loop below.
    EXPECT_EQ(out.getSize(), 128u);
    // Type 2 padding: random, non-zero.
    for (uint32_t i = 2; i < 128 - 118; ++i)
        EXPECT_NE(out.getData()[i], 0);
    // One octet more would leave only seven for the padding.
    EXPECT_FALSE(pkcs1v15Pad(m, 118, 2, 1024, out, log));
    EXPECT_NE(logText(log).find("PKCS v1.5 message length too large"), std::string::npos);

    // The decoder takes the block with or without its leading zero.
    ASSERT_TRUE(pkcs1v15Pad(m, 20, 2, 1024, out, log));
    DataBuffer a, b;
    bool valid = false;
    EXPECT_TRUE(Pkcs1_5_decode(out.getData(), 128, 2, 1024, a, valid, log));
    // The same block with its first octet skipped, the shape it has when a number is written out
    // without leading zeros.
    EXPECT_TRUE(Pkcs1_5_decode(out.getData() + 1, 127, 2, 1024, b, valid, log));
    EXPECT_EQ(str(a), msg.substr(0, 20));
    EXPECT_EQ(str(b), msg.substr(0, 20));

    // Type 1: eight 0xFF octets are the least.
    for (int ff : {8, 7}) {
        // The length 2 is needed because the literal starts with a NUL, which would otherwise end
        // the string at once. Eight FF octets make an 11-octet header and 117 octets of data;
        // seven leave 118.
        std::string block = std::string("\x00\x01", 2) + std::string(static_cast<size_t>(ff), '\xFF') + '\0';
        block += std::string(128 - block.size(), 'd');
        DataBuffer o;
        Logger l;
        bool ok = Pkcs1_5_decode(reinterpret_cast<const unsigned char *>(block.data()), 128, 1, 1024, o, valid, l);
        EXPECT_EQ(ok, ff == 8);
        if (ff == 7) {
            EXPECT_NE(logText(l).find("ps_len is too short"), std::string::npos);
        }
    }
    // No zero octet follows 00 02, so the decoder finds no end of the padding and cannot tell
    // where a message would start.
    std::string noZero = std::string("\x00\x02", 2) + std::string(126, '\x55');
    Logger l2;
    EXPECT_FALSE(Pkcs1_5_decode(reinterpret_cast<const unsigned char *>(noZero.data()), 128, 2, 1024, a, valid, l2));
    EXPECT_NE(logText(l2).find("Invalid PKCS v1.5 PS length"), std::string::npos);
}

TEST(Pkcs1, OaepLimitsAndRoundTrip)
{
    Logger log;
    std::string msg(87, 'o');
    auto m = reinterpret_cast<const unsigned char *>(msg.data());
    DataBuffer enc, dec;
    // OAEP costs two hash lengths and two octets: 128 - 2 * 20 - 2 = 86 with SHA-1. The next line
    // is one over.
    EXPECT_TRUE(oaepEncode(m, 86, nullptr, 0, 1024, kHashSha1, enc, log));
    EXPECT_FALSE(oaepEncode(m, 87, nullptr, 0, 1024, kHashSha1, enc, log));
    ASSERT_TRUE(oaepEncode(m, 0, nullptr, 0, 1024, kHashSha1, enc, log));
    EXPECT_TRUE(oaepDecode(enc.getData(), enc.getSize(), nullptr, 0, 1024, kHashSha1, dec, log));
    // An empty message is valid, so callers must tell success by the return value and not by the
    // output size.
    EXPECT_EQ(dec.getSize(), 0u);
    Logger l2;
    // Unlike the v1.5 decoder above, this one refuses a block that lacks its first octet.
    EXPECT_FALSE(oaepDecode(enc.getData() + 1, 127, nullptr, 0, 1024, kHashSha1, dec, l2));
    EXPECT_NE(logText(l2).find("Invalid OAEP hash / message size"), std::string::npos);
}

TEST(RsaJudge, PkeyutlBothWaysInEveryKeyForm)
{
    const auto &f = pkiFiles();
    ASSERT_TRUE(f.ok);
    // 200 octets stay under the v1.5 limit of 245 for a 2048-bit key (256 - 11).
    std::string msg = qbtest::randomBytes(200, 7);
    qbtest::writeFile(f.path("plain.bin"), msg);
    // Five forms of one public key: whichever is used to encrypt, key8.pem must decrypt the
    // result.
    for (const char *pub : {"pub.pem", "pub.der", "pub1.der", "cert.pem", "cert.der"}) {
        SCOPED_TRACE(pub);
        std::string enc = f.path(std::string("enc-") + pub);
        ASSERT_EQ(qbtest::run(shellQuote(qbtest::qbtool()) + " rsa encrypt " + shellQuote(f.path(pub)) + " " +
                              shellQuote(f.path("plain.bin")) + " " + shellQuote(enc)).exitCode, 0);
        // A ciphertext has the length of the modulus, 2048 / 8 = 256 octets, whatever the message
        // length.
        EXPECT_EQ(qbtest::readFile(enc).size(), 256u);
        auto r = qbtest::run("openssl pkeyutl -decrypt -inkey " + shellQuote(f.path("key8.pem")) + " -in " +
                             shellQuote(enc));
        EXPECT_EQ(r.out, msg);
    }
    ASSERT_TRUE(sh("openssl pkeyutl -encrypt -pubin -inkey " + shellQuote(f.path("pub.pem")) + " -in " +
                   shellQuote(f.path("plain.bin")) + " -out " + shellQuote(f.path("fromssl.bin"))));
    // One ciphertext serves all four private forms, so a failure here points to the reading of
    // that key form.
    for (const char *priv : {"key8.pem", "key8.der", "key1.pem", "key1.der"}) {
        SCOPED_TRACE(priv);
        std::string out = f.path(std::string("dec-") + priv);
        ASSERT_EQ(qbtest::run(shellQuote(qbtest::qbtool()) + " rsa decrypt " + shellQuote(f.path(priv)) + " " +
                              shellQuote(f.path("fromssl.bin")) + " " + shellQuote(out)).exitCode, 0);
        EXPECT_EQ(qbtest::readFile(out), msg);
    }
    // A public key cannot decrypt.
    EXPECT_EQ(qbtest::run(shellQuote(qbtest::qbtool()) + " rsa decrypt " + shellQuote(f.path("pub.pem")) + " " +
                          shellQuote(f.path("fromssl.bin")) + " " + shellQuote(f.path("x")) + " 2>/dev/null").exitCode,
              1);
}

TEST(RsaJudge, OaepBothWays)
{
    const auto &f = pkiFiles();
    ASSERT_TRUE(f.ok);
    RsaKey pub;
    ASSERT_TRUE(loadKey(f.path("pub.pem"), pub));
    std::string msg = "oaep message";
    Logger log;
    DataBuffer enc;
    // The 2 selects OAEP. SHA-1 and the empty label match openssl's defaults, which is why the
    // command below names only the padding mode.
    ASSERT_TRUE(rsaEncrypt(reinterpret_cast<const unsigned char *>(msg.data()), static_cast<uint32_t>(msg.size()),
                           nullptr, 0, kHashSha1, 2, pub, 0, enc, false, log));
    qbtest::writeFile(f.path("oaep.bin"), str(enc));
    auto r = qbtest::run("openssl pkeyutl -decrypt -pkeyopt rsa_padding_mode:oaep -inkey " +
                         shellQuote(f.path("key8.pem")) + " -in " + shellQuote(f.path("oaep.bin")));
    EXPECT_EQ(r.out, msg);

    qbtest::writeFile(f.path("oaep-plain.bin"), msg);
    ASSERT_TRUE(sh("openssl pkeyutl -encrypt -pubin -pkeyopt rsa_padding_mode:oaep -inkey " +
                   shellQuote(f.path("pub.pem")) + " -in " + shellQuote(f.path("oaep-plain.bin")) + " -out " +
                   shellQuote(f.path("oaep2.bin"))));
    DataBuffer out;
    // Here the private key goes in as DER bytes instead of a loaded RsaKey, so key parsing is part
    // of the same call.
    ASSERT_TRUE(rsaDecryptDer(db(qbtest::readFile(f.path("key1.der"))), true, db(qbtest::readFile(f.path("oaep2.bin"))),
                              out, log, false));
    EXPECT_EQ(str(out), msg);
}

TEST(RsaJudge, DgstSignaturesVerifyAndFlippedBitsFail)
{
    const auto &f = pkiFiles();
    ASSERT_TRUE(f.ok);
    // This local hides the quoting helper q() of PkiTestUtil.h, so the test calls shellQuote by
    // its full name.
    std::string q = shellQuote(qbtest::qbtool());
    for (const char *alg : {"sha1", "sha256", "sha384", "sha512", "md5"}) {
        SCOPED_TRACE(alg);
        std::string sig = f.path(std::string("sig-") + alg);
        ASSERT_TRUE(sh(std::string("openssl dgst -") + alg + " -sign " + shellQuote(f.path("key8.pem")) + " -out " +
                       shellQuote(sig) + " " + shellQuote(f.path("msg.txt"))));
        // The public key comes out of the certificate here, while openssl signs with the matching
        // key8.pem.
        auto verify = [&](const std::string &s, const char *a) {
            return qbtest::run(q + " rsa verify " + shellQuote(f.path("cert.pem")) + " " + a + " " + shellQuote(s) +
                               " " + shellQuote(f.path("msg.txt")));
        };
        auto ok = verify(sig, alg);
        EXPECT_EQ(ok.exitCode, 0);
        EXPECT_EQ(ok.out, "ok\n");
        std::string bytes = qbtest::readFile(sig);
        for (size_t pos : {size_t(0), bytes.size() / 2, bytes.size() - 1}) {
            std::string flipped = bytes;
            // Flips a single bit at offsets 0, 128 and 255 of the 256-octet signature. A change in
            // the top octet can lift the value above the modulus; the tool must still answer "bad"
            // with exit code 1.
            flipped[pos] = static_cast<char>(flipped[pos] ^ 0x10);
            qbtest::writeFile(sig + ".flip", flipped);
            auto bad = verify(sig + ".flip", alg);
            EXPECT_EQ(bad.exitCode, 1);
            EXPECT_EQ(bad.out, "bad\n");
        }
        // The same signature under another hash name does not verify.
        EXPECT_EQ(verify(sig, std::string(alg) == "sha1" ? "sha256" : "sha1").exitCode, 1);
    }
    // Our signatures verify with openssl.
    RsaKey key;
    ASSERT_TRUE(loadKey(f.path("key8.pem"), key));
    std::string data = qbtest::readFile(f.path("msg.txt"));
    DataBuffer digest, sig;
    // rsaSignDigest takes a finished digest, while openssl dgst hashes the file itself, so both
    // sides must start from the same msg.txt.
    hashBytes(reinterpret_cast<const unsigned char *>(data.data()), static_cast<uint32_t>(data.size()), kHashSha256,
              digest);
    Logger log;
    ASSERT_TRUE(rsaSignDigest(digest.getData(), digest.getSize(), kHashSha256, key, sig, log));
    qbtest::writeFile(f.path("oursig"), str(sig));
    EXPECT_TRUE(sh("openssl dgst -sha256 -verify " + shellQuote(f.path("pub.pem")) + " -signature " +
                   shellQuote(f.path("oursig")) + " " + shellQuote(f.path("msg.txt"))));
}

// With e = 3 a verifier that parses the DigestInfo and ignores what follows
// accepts a cube root of "00 01 FF..FF 00 DigestInfo garbage" made without
// the key. Comparing the whole expected block refuses it.
TEST(RsaJudge, ExponentThreeForgeryIsRefused)
{
    const auto &f = pkiFiles();
    ASSERT_TRUE(f.ok);
    // A key of its own, since the shared key does not have exponent 3. Only with so small an
    // exponent does the cube stay below the modulus, making a plain integer root enough.
    ASSERT_TRUE(sh("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -pkeyopt rsa_keygen_pubexp:3 -out " +
                   shellQuote(f.path("e3.pem"))));
    ASSERT_TRUE(sh("openssl pkey -in " + shellQuote(f.path("e3.pem")) + " -pubout -out " + shellQuote(f.path("e3pub.pem"))));
    auto mod = qbtest::run("openssl rsa -in " + shellQuote(f.path("e3.pem")) + " -noout -modulus");
    ASSERT_EQ(mod.out.rfind("Modulus=", 0), 0u);
    // openssl prints "Modulus=" and the hex digits; skipping 8 characters and cutting at the
    // newline leaves digits that can go unquoted on the command line.
    std::string n = mod.out.substr(8, mod.out.find('\n') - 8);
    // The fixed part is 2 + 8 + 1 + 19 + 32 = 62 octets, so 194 of the 256 are free. The search
    // finds the smallest integer whose cube reaches the block followed by zeros. Neighbouring
    // cubes of this size lie closer together than the free octets span, so the overshoot stays in
    // the tail. The script's assert confirms this and that the cube is below n.
    const char *forge =
        "import sys, hashlib\n"
        "n = int(sys.argv[1], 16); k = (n.bit_length() + 7) // 8\n"
        "d = hashlib.sha256(open(sys.argv[2], 'rb').read()).digest()\n"
        "block = b'\\x00\\x01' + b'\\xff' * 8 + b'\\x00' + bytes.fromhex('3031300d060960864801650304020105000420') + d\n"
        "t = int.from_bytes(block + b'\\x00' * (k - len(block)), 'big')\n"
        "lo, hi = 0, 1 << (t.bit_length() // 3 + 2)\n"
        "while lo < hi:\n"
        "    m = (lo + hi) // 2\n"
        "    if m ** 3 < t: lo = m + 1\n"
        "    else: hi = m\n"
        "assert (lo ** 3).to_bytes(k, 'big')[:len(block)] == block and lo ** 3 < n\n"
        "open(sys.argv[3], 'wb').write(lo.to_bytes(k, 'big'))\n";
    ASSERT_TRUE(sh("python3 -c " + shellQuote(forge) + " " + n + " " + shellQuote(f.path("msg.txt")) + " " +
                   shellQuote(f.path("forged.sig"))));
    auto r = qbtest::run(shellQuote(qbtest::qbtool()) + " rsa verify " + shellQuote(f.path("e3pub.pem")) + " sha256 " +
                         shellQuote(f.path("forged.sig")) + " " + shellQuote(f.path("msg.txt")));
    EXPECT_EQ(r.out, "bad\n");
    EXPECT_EQ(r.exitCode, 1);
    // A real signature under the same key verifies.
    ASSERT_TRUE(sh("openssl dgst -sha256 -sign " + shellQuote(f.path("e3.pem")) + " -out " + shellQuote(f.path("e3.sig")) +
                   " " + shellQuote(f.path("msg.txt"))));
    // Without this check, a verifier that refused every signature under an exponent-3 key would
    // pass the test too.
    r = qbtest::run(shellQuote(qbtest::qbtool()) + " rsa verify " + shellQuote(f.path("e3pub.pem")) + " sha256 " +
                    shellQuote(f.path("e3.sig")) + " " + shellQuote(f.path("msg.txt")));
    EXPECT_EQ(r.out, "ok\n");
    // The SSH check refuses it as well.
    RsaKey key;
    ASSERT_TRUE(loadKey(f.path("e3pub.pem"), key));
    std::string data = qbtest::readFile(f.path("msg.txt")), forged = qbtest::readFile(f.path("forged.sig"));
    DataBuffer digest;
    hashBytes(reinterpret_cast<const unsigned char *>(data.data()), static_cast<uint32_t>(data.size()), kHashSha256,
              digest);
    // Starts as true so that the check below passes only if the call itself sets it to false.
    bool matched = true;
    Logger log;
    RSA_verify_SSH(reinterpret_cast<const unsigned char *>(forged.data()), static_cast<uint32_t>(forged.size()),
                   digest.getData(), digest.getSize(), matched, key, log);
    EXPECT_FALSE(matched);
}

TEST(Rsa, SslSignatureBlockAndFingerprint)
{
    const auto &f = pkiFiles();
    ASSERT_TRUE(f.ok);
    RsaKey key;
    ASSERT_TRUE(loadKey(f.path("key1.der"), key));
    // The 256-octet lengths below depend on this size.
    ASSERT_EQ(key.getModulusBits(), 2048);
    // 36 octets is the length of an MD5 and a SHA-1 digest joined, as older SSL and TLS versions
    // sign them.
    std::string data(36, '\x5A');
    Logger log;
    DataBuffer sig, back;
    ASSERT_TRUE(SignSslSig(reinterpret_cast<const unsigned char *>(data.data()), 36, key, sig, log));
    EXPECT_EQ(sig.getSize(), 256u);
    // Choice 0 is the public operation; it undoes the signature and lays the padded block open.
    ASSERT_TRUE(rsaExptMod(sig.getData(), sig.getSize(), 0, key, true, back, log));
    // Zero-extended to the modulus length, as the input was k octets.
    std::string expect = std::string("\x00\x01", 2) + std::string(256 - 36 - 3, '\xFF') + '\0' + data;
    // 2 + 217 + 1 + 36 = 256 octets. The data follows the zero directly, with no DigestInfo naming
    // a hash.
    EXPECT_EQ(str(back), expect);
    ASSERT_TRUE(UnsignRsa(sig.getData(), sig.getSize(), key, back, log));
    EXPECT_EQ(str(back), data);

    StringBuffer fp;
    sshRsaFingerprint(key, fp);
    std::string s = fp.getString();
    ASSERT_EQ(s.rfind("ssh-rsa 2048 ", 0), 0u);
    // The prefix "ssh-rsa 2048 " has 13 characters; 16 octets in hex with 15 colons make 47.
    EXPECT_EQ(s.size() - 13, 47u);
    // The MD5 of the SSH blob, computed by python from openssl's numbers.
    auto mod = qbtest::run("openssl rsa -in " + shellQuote(f.path("key1.pem")) + " -noout -modulus");
    std::string n = mod.out.substr(8, mod.out.find('\n') - 8);
    // mp() writes an SSH integer: a length, then the value with a zero octet in front when its top
    // bit would otherwise be set. 65537 takes 3 octets, a 2048-bit modulus 257. The exponent is
    // openssl's default, which the fixture does not override.
    const char *py = "import sys, hashlib, struct\n"
                     "def mp(v):\n"
                     "    b = v.to_bytes(v.bit_length() // 8 + 1, 'big')\n"
                     "    return struct.pack('>I', len(b)) + b\n"
                     "blob = struct.pack('>I', 7) + b'ssh-rsa' + mp(65537) + mp(int(sys.argv[1], 16))\n"
                     "print(':'.join('%02x' % c for c in hashlib.md5(blob).digest()))\n";
    auto r = qbtest::run("python3 -c " + shellQuote(py) + " " + n);
    EXPECT_EQ(s.substr(13) + "\n", r.out);
}

TEST(Rsa, InputRules)
{
    const auto &f = pkiFiles();
    ASSERT_TRUE(f.ok);
    RsaKey key;
    ASSERT_TRUE(loadKey(f.path("key1.der"), key));
    Logger log;
    DataBuffer n, out;
    mpIntToBytes(&key.n, n);
    // x = n is let through and gives 0; x > n is refused.
    EXPECT_TRUE(rsaExptMod(n.getData(), n.getSize(), 0, key, false, out, log));
    // A zero result comes back as no octets at all, not as 256 zeros.
    EXPECT_EQ(out.getSize(), 0u);
    // n with its top octet raised is above n and as long.
    ASSERT_LT(n.getData()[0], 0xFF);
    // The check above keeps this addition from wrapping to 0, which would put the value below n.
    n.getData()[0] += 1;
    // Each refusal gets a fresh log, so the text found must come from that call.
    Logger l1;
    EXPECT_FALSE(rsaExptMod(n.getData(), n.getSize(), 0, key, false, out, l1));
    EXPECT_NE(logText(l1).find("Invalid RSA input value"), std::string::npos);
    // Three octets short of the 256 that rsaDecrypt demands.
    std::string in(253, '\x01');
    Logger l2;
    EXPECT_FALSE(rsaDecrypt(reinterpret_cast<const unsigned char *>(in.data()), 253, nullptr, 0, 1, 1, false, key, 1,
                            out, false, l2));
    EXPECT_NE(logText(l2).find("Input length not equal to modulus length"), std::string::npos);
    RsaKey pub;
    ASSERT_TRUE(loadKey(f.path("pub1.der"), pub));
    // pub1.der holds only the modulus and public exponent, so choice 1, the private operation,
    // cannot run. Ten octets are far below n, so the range check is not what refuses them.
    Logger l3;
    EXPECT_FALSE(rsaExptMod(reinterpret_cast<const unsigned char *>(in.data()), 10, 1, pub, false,
                            out, l3));
    EXPECT_NE(logText(l3).find("Private key required"), std::string::npos);
}
