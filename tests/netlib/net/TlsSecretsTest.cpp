// The TLS engine's arithmetic against an independent computation: Python's
// hmac and hashlib compute the PRF, the master secret, the key block, the
// Finished verify data and the CertificateVerify hash of TLS 1.0 and SSL 3.0;
// the records the engine protects are opened by Python (RC4, written out in
// the judge) and by `openssl enc` (AES, 3DES), and their MACs recomputed.
#include "TlsTestSupport.h"
#include "netlib/NetTestUtil.h"
#include "netlib/net/TlsProtocol.h"
#include "netlib/web/PythonJudge.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>

using qbtest::hex;

namespace {

// Reads blank-separated key=value words from the file named in argv, so no value may contain a
// blank. Mode prf prints one bare hex line; another mode prints name and value pairs for parse().
// minor 0 selects the SSL 3.0 formulas, another number the TLS 1.0 ones. The master secret mixes
// the client random first, the key block the server random first. Both versions yield a 256-byte
// key block: 16 MD5 blocks of 16 bytes for SSL 3.0, and a requested length of 256 for TLS.
const char *kJudge = R"PY(
import hashlib, hmac, subprocess, sys
args = dict(l.split('=', 1) for l in open(sys.argv[1]).read().split())
B = lambda k: bytes.fromhex(args[k])
def p_hash(h, secret, seed, n):
    out, a = b'', seed
    while len(out) < n:
        a = hmac.new(secret, a, h).digest()
        out += hmac.new(secret, a + seed, h).digest()
    return out[:n]
def prf(secret, label, seed, n):
    half = (len(secret) + 1) // 2
    a = p_hash(hashlib.md5, secret[:half], label + seed, n)
    b = p_hash(hashlib.sha1, secret[len(secret) - half:], label + seed, n)
    return bytes(x ^ y for x, y in zip(a, b))
def ssl3_derive(secret, r1, r2, blocks):
    return b''.join(hashlib.md5(secret + hashlib.sha1(bytes([64 + i]) * i + secret + r1 + r2).digest()).digest()
                    for i in range(1, blocks + 1))
def ssl3_hash(msgs, sender, ms):
    md = hashlib.md5(ms + b'\x5c' * 48 + hashlib.md5(msgs + sender + ms + b'\x36' * 48).digest()).digest()
    sh = hashlib.sha1(ms + b'\x5c' * 40 + hashlib.sha1(msgs + sender + ms + b'\x36' * 40).digest()).digest()
    return md + sh
mode = args['mode']
if mode == 'prf':
    print(prf(B('secret'), args['label'].encode(), B('seed'), int(args['n'])).hex())
    sys.exit()
pre, cr, sr, msgs, minor = B('pre'), B('cr'), B('sr'), B('msgs'), int(args['minor'])
if minor:
    ms = prf(pre, b'master secret', cr + sr, 48)
    kb = prf(ms, b'key expansion', sr + cr, 256)
    hs = hashlib.md5(msgs).digest() + hashlib.sha1(msgs).digest()
    cfin = prf(ms, b'client finished', hs, 12)
    sfin = prf(ms, b'server finished', hs, 12)
    cv = hs
else:
    ms = ssl3_derive(pre, cr, sr, 3)
    kb = ssl3_derive(ms, sr, cr, 16)
    cfin = ssl3_hash(msgs, b'CLNT', ms)
    sfin = ssl3_hash(msgs, b'SRVR', ms)
    cv = ssl3_hash(msgs, b'', ms)
print('master', ms.hex())
print('keyblock', kb.hex())
print('cfin', cfin.hex())
print('sfin', sfin.hex())
print('certverify', cv.hex())
)PY";

// Opens the records the client wrote and checks MAC, padding and plaintext.
const char *kRecordJudge = R"PY(
import hashlib, hmac, subprocess, sys
args = dict(l.split('=', 1) for l in open(sys.argv[1]).read().split())
kb, minor, suite = bytes.fromhex(args['kb']), int(args['minor']), int(args['suite'], 16)
wire, plain = bytes.fromhex(args['wire']), [bytes.fromhex(p) for p in args['plain'].split(',')]
mac_len, key_len, iv_len, hname = {4: (16, 16, 0, 'md5'), 5: (20, 16, 0, 'sha1'), 0x0a: (20, 24, 8, 'sha1'),
                                  0x2f: (20, 16, 16, 'sha1'), 0x35: (20, 32, 16, 'sha1')}[suite]
mac_key = kb[:mac_len]
key = kb[2 * mac_len:2 * mac_len + key_len]
iv = kb[2 * mac_len + 2 * key_len:2 * mac_len + 2 * key_len + iv_len]
recs, p = [], 0
while p < len(wire):
    n = int.from_bytes(wire[p + 3:p + 5], 'big')
    recs.append((wire[p], wire[p + 1], wire[p + 2], wire[p + 5:p + 5 + n]))
    p += 5 + n
cipher_text = b''.join(r[3] for r in recs)
if iv_len == 0:
    S, j = list(range(256)), 0
    for i in range(256):
        j = (j + S[i] + key[i % len(key)]) % 256
        S[i], S[j] = S[j], S[i]
    i = j = 0
    out = bytearray()
    for c in cipher_text:
        i = (i + 1) % 256; j = (j + S[i]) % 256; S[i], S[j] = S[j], S[i]
        out.append(c ^ S[(S[i] + S[j]) % 256])
    clear = bytes(out)
else:
    alg = {16: 'aes-128-cbc', 32: 'aes-256-cbc', 24: 'des-ede3-cbc'}[key_len]
    clear = subprocess.run(['openssl', 'enc', '-d', '-' + alg, '-K', key.hex(), '-iv', iv.hex(), '-nopad'],
                           input=cipher_text, capture_output=True, check=True).stdout
q = 0
for seq, (ct, ma, mi, frag) in enumerate(recs):
    body = clear[q:q + len(frag)]
    q += len(frag)
    if iv_len:
        pad = body[-1]
        assert body[-pad - 1:] == bytes([pad]) * (pad + 1), 'bad padding'
        body = body[:-pad - 1]
    data, mac = body[:-mac_len], body[-mac_len:]
    s = seq.to_bytes(8, 'big')
    if minor:
        want = hmac.new(mac_key, s + bytes([ct, ma, mi]) + len(data).to_bytes(2, 'big') + data, hname).digest()
    else:
        h = lambda b: hashlib.new(hname, b).digest()
        npad = 48 if hname == 'md5' else 40
        want = h(mac_key + b'\x5c' * npad + h(mac_key + b'\x36' * npad + s + bytes([ct]) + len(data).to_bytes(2, 'big') + data))
    assert mac == want, 'bad MAC in record %d' % seq
    assert data == plain[seq], 'plaintext differs in record %d' % seq
print('OK', len(recs))
)PY";

// Takes the words two at a time, so a name with no value after it is dropped and a repeated name
// keeps its last value. A name the judge did not print later reads as an empty string through
// operator[], which makes the comparison fail instead of crashing.
std::map<std::string, std::string> parse(const std::string &out)
{
    std::map<std::string, std::string> m;
    std::istringstream in(out);
    std::string k, v;
    while (in >> k >> v)
        m[k] = v;
    return m;
}

// A protocol with fixed randoms and pre-master secret, as after a ServerHello.
struct Engine {
    TlsProtocol p;
    std::string pre, cr, sr, msgs;
    Engine(int minor, int suiteLo)
    {
        // A fixed pattern keeps runs repeatable. The values wrap at 256: the last byte is 47 * 7 +
        // 3 = 332, stored as 76.
        for (int i = 0; i < 48; ++i)
            pre += static_cast<char>(i * 7 + 3);
        for (int i = 0; i < 32; ++i) {
            // The two randoms must differ, or swapping them in a derivation would go unnoticed.
            // The client's runs from 0xC0 to 0xDF; the server's reaches 0xEE + 14 = 252 at i = 14
            // and falls back to 15 at i = 15.
            cr += static_cast<char>(0xC0 + i);
            sr += static_cast<char>(0x11 * (i % 15) + i);
        }
        msgs = "\x01\x00\x00\x05hello" + std::string(300, 'h');
        auto *ch = new TlsClientHello();
        ch->random.append(cr.data(), 32);
        p.setClientHelloForTest(ch);
        auto *shello = new TlsServerHello();
        shello->majorVersion = 3;
        shello->minorVersion = static_cast<uint32_t>(minor);
        shello->random.append(sr.data(), 32);
        // Only the low byte of the suite number is set, which is enough because the suites tested
        // here all have a high byte of zero.
        shello->suite[1] = static_cast<unsigned char>(suiteLo);
        p.setServerHelloForTest(shello);
        p.setVersion(3, static_cast<uint32_t>(minor));
        p.preMasterSecret().append(pre.data(), 48);
        // Both running hashes are started before they are fed, and both get the bytes that the
        // judge later receives as msgs. The Finished data and the CertificateVerify hash depend on
        // MD5 and SHA-1 together, so feeding only one of them would break both.
        p.handshakeSha1().initialize();
        p.handshakeMd5().initialize();
        p.handshakeSha1().process(reinterpret_cast<const unsigned char *>(msgs.data()), msgs.size());
        p.handshakeMd5().update(reinterpret_cast<const unsigned char *>(msgs.data()), msgs.size());
    }
};

// minor is the second version number, 1 for TLS 1.0 and 0 for SSL 3.0; suite is the low byte of
// the cipher suite number.
struct SecretCase {
    int minor;
    int suite;
};

class TlsSecrets : public ::testing::TestWithParam<SecretCase> {};

// Runs the derivation in its required order, master secret first and keys from it, then compares
// the results with the judge's. The same pre-master secret, randoms and messages go to both sides.
TEST_P(TlsSecrets, MasterSecretKeyBlockAndVerifyDataEqualPython)
{
    const SecretCase c = GetParam();
    Engine e(c.minor, c.suite);
    tlstest::CollectLog log;
    ASSERT_TRUE(e.p.computeMasterSecret(log)) << log.allErrors();
    EXPECT_EQ(e.p.preMasterSecret().getSize(), 0u) << "the pre-master secret is wiped once used";
    ASSERT_TRUE(e.p.deriveKeys(log)) << log.allErrors();
    // 36 bytes hold an MD5 digest of 16 followed by a SHA-1 digest of 20, the longest result here.
    // SSL 3.0 Finished data fills it, TLS 1.0 uses only 12 bytes, and the CertificateVerify hash
    // takes all 36 in both versions.
    unsigned char cfin[36], sfin[36], cv[36];
    uint32_t cl = 0, sl = 0;
    ASSERT_TRUE(e.p.computeFinishedVerifyData(true, log, cfin, cl));
    ASSERT_TRUE(e.p.computeFinishedVerifyData(false, log, sfin, sl));
    e.p.computeCertVerifyHash(cv, log);
    EXPECT_EQ(cl, c.minor ? 12u : 36u);

    // The binary values travel as hex, which keeps blanks out of them. The judge looks up mode
    // unconditionally, so it has to be given even though only the value prf is treated specially.
    std::string in = "mode=secrets minor=" + std::to_string(c.minor) + " pre=" + hex(e.pre) + " cr=" + hex(e.cr) +
                     " sr=" + hex(e.sr) + " msgs=" + hex(e.msgs);
    // Starting at -1 makes the assertion fail if the run never stores an exit code.
    int rc = -1;
    auto want = parse(runPythonJudge(kJudge, in, &rc));
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(hex(e.p.masterSecret()), want["master"]);
    // Equality also fixes the length: the engine has to keep 256 bytes of key block, 512 hex
    // digits, although the suites need fewer.
    EXPECT_EQ(hex(e.p.lastKeyBlock()), want["keyblock"]);
    EXPECT_EQ(qbtest::hexLower(cfin, cl), want["cfin"]);
    EXPECT_EQ(qbtest::hexLower(sfin, sl), want["sfin"]);
    EXPECT_EQ(qbtest::hexLower(cv, 36), want["certverify"]);
}

// Checks the write side from the outside: the judge gets only the key block, the version, the
// suite, the wire bytes and the expected plaintexts, cuts the client's MAC key, cipher key and IV
// out of the block itself, and opens the records.
TEST_P(TlsSecrets, ProtectedRecordsOpenWithAnIndependentCipherAndMac)
{
    const SecretCase c = GetParam();
    Engine e(c.minor, c.suite);
    tlstest::CollectLog log;
    ASSERT_TRUE(e.p.computeMasterSecret(log));
    ASSERT_TRUE(e.p.deriveKeys(log)) << log.allErrors();
    const std::string keyBlock = hex(e.p.lastKeyBlock());
    // The derived keys take effect for writing only from here. The first record after it must
    // carry sequence number 0 in its MAC, since the judge counts from 0.
    e.p.activatePendingWrite();
    tlstest::MemoryEndpoint ep;
    SocketReadParams rp;
    // Lengths around the block sizes: the CBC chain and the RC4 stream carry across records.
    const std::vector<std::string> plain = {"GET / HTTP/1.0\r\n\r\n", std::string(15, 'a'), std::string(16, 'b'),
                                            std::string(1000, 'c'), "x"};
    std::string plainHex;
    for (const auto &s : plain) {
        // Each call has to produce exactly one record, because the judge matches record n with
        // plaintext n. With AES, 16 bytes of data and a 20-byte MAC make 36, which needs at least
        // 12 bytes of padding, each holding 11, to reach 48.
        ASSERT_TRUE(e.p.sendApplicationData(reinterpret_cast<const unsigned char *>(s.data()),
                                            static_cast<uint32_t>(s.size()), ep, rp, log, false));
        plainHex += (plainHex.empty() ? "" : ",") + hex(s);
    }
    char suite[8];
    // Written without a 0x prefix; the judge reads it as base 16, so 0x0A goes out as "a" and
    // comes back as 10.
    std::snprintf(suite, sizeof suite, "%x", c.suite);
    int rc = -1;
    const std::string out = runPythonJudge(kRecordJudge,
                                           "kb=" + keyBlock + " minor=" + std::to_string(c.minor) + " suite=" +
                                               suite + " wire=" + hex(ep.output) + " plain=" + plainHex,
                                           &rc);
    EXPECT_EQ(rc, 0) << out;
    // The count covers the five plaintexts, so a split, missing or extra record fails here even if
    // the MACs are right.
    EXPECT_EQ(out, "OK 5\n");
}

// The pairs cover block and stream ciphers as well as MD5 and SHA-1 MACs under both versions; 0x2F
// is run with TLS 1.0 only.
INSTANTIATE_TEST_SUITE_P(Suites, TlsSecrets,
                         ::testing::Values(SecretCase{1, 0x35}, SecretCase{1, 0x2F}, SecretCase{1, 0x0A},
                                           SecretCase{1, 0x05}, SecretCase{1, 0x04}, SecretCase{0, 0x35},
                                           SecretCase{0, 0x0A}, SecretCase{0, 0x05}, SecretCase{0, 0x04}),
                         [](const auto &info) {
                             char b[32];
                             // Gives names such as TLS10_0A. GoogleTest accepts only letters,
                             // digits and underscores here and needs each name to be unique, so
                             // the version and the suite both go in.
                             std::snprintf(b, sizeof b, "%s_%02X", info.param.minor ? "TLS10" : "SSL30",
                                           info.param.suite);
                             return std::string(b);
                         });

TEST(TlsPrf, EqualsPythonForOddAndEvenSecretsAndShortAndLongOutputs)
{
    struct Case {
        uint32_t secretLen;
        // An odd secret is split into halves that share the middle byte: 47 bytes give two halves
        // of 24 that overlap at index 23, and a single byte serves as both. An output of 33 needs
        // three MD5 rounds but two SHA-1 rounds, so both streams are cut at different points.
        uint32_t outLen;
    } cases[] = {{48, 12}, {47, 12}, {48, 256}, {47, 256}, {1, 20}, {20, 33}};
    for (const Case &c : cases) {
        std::string secret, seed(64, '\0');
        for (uint32_t i = 0; i < c.secretLen; ++i)
            secret += static_cast<char>(i * 13 + 1);
        for (int i = 0; i < 64; ++i)
            seed[i] = static_cast<char>(255 - i);
        // No exit code is fetched, so a judge that fails shows up as a text mismatch. Its print
        // adds a newline, which is why one is appended to the engine's hex below.
        const std::string want = runPythonJudge(kJudge, "mode=prf secret=" + hex(secret) + " label=key_expansion" +
                                                            " seed=" + hex(seed) + " n=" + std::to_string(c.outLen));
        // The judge's arguments are split on blanks, so the label has none.
        std::vector<unsigned char> out2(c.outLen, 0);
        tlsPrf(reinterpret_cast<const unsigned char *>(secret.data()), c.secretLen, "key_expansion",
               reinterpret_cast<const unsigned char *>(seed.data()), 64, out2.data(), c.outLen);
        EXPECT_EQ(qbtest::hexLower(out2.data(), c.outLen) + "\n", want) << "secret " << c.secretLen << " out " << c.outLen;
    }
}

TEST(TlsPrf, LabelAndSeedBeyondTheLimitWriteNothing)
{
    unsigned char secret[48] = {1}, seed[100] = {}, out[12];
    // The fill pattern is the only evidence: the call's effect is judged by the output buffer
    // alone, so a single byte written would show. The lengths add up to 129, one over the limit.
    std::memset(out, 0xEE, sizeof out);
    tlsPrf(secret, 48, "0123456789", seed, 99, out, 12); // 10 + 99 + 20 > 128
    for (unsigned char b : out)
        EXPECT_EQ(b, 0xEE);
}

} // namespace
