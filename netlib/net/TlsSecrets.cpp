// Secrets and keys of TlsProtocol: hello randoms, the TLS 1.0 PRF, the master
// secret, the key block with the per-suite set-up of the pending parameters,
// the Finished verify data and the CertificateVerify hash, each in its
// TLS 1.0 and SSL 3.0 form.
#include "netlib/base/LogBase.h"
#include "netlib/base/Md5.h"
#include "netlib/base/SystemServices.h"
#include "netlib/crypto/Hmac.h"
#include "netlib/crypto/Sha1.h"
#include "netlib/net/TlsProtocol.h"

#include <cstring>
#include <ctime>

void tlsPrf(const unsigned char *secret, uint32_t secretLength, const char *label, const unsigned char *seed,
            uint32_t seedLength, unsigned char *out, uint32_t outLength)
{
    const uint32_t labelLength = static_cast<uint32_t>(std::strlen(label));
    // The array a holds 128 bytes and buf puts a 20-byte ai in front of it, so label and seed may
    // take 108 bytes together; beyond that, out is left untouched. The longest input passed in
    // here is 77 bytes, a 13-character label with a 64-byte seed.
    if (labelLength + seedLength + 20 > 128)
        return;
    // Rounding up makes the halves share the middle byte of an odd-length secret: 48 bytes give
    // two separate halves of 24, while 5 bytes give half = 3, with S1 at bytes 0 to 2 and S2 at
    // bytes 2 to 4.
    const uint32_t half = (secretLength + 1) / 2;
    const unsigned char *s1 = secret;
    const unsigned char *s2 = secret + (secretLength - half);
    unsigned char a[128];
    std::memcpy(a, label, labelLength);
    std::memcpy(a + labelLength, seed, seedLength);
    const uint32_t aLen = labelLength + seedLength;
    unsigned char buf[20 + 128];
    unsigned char ai[20], block[20];

    // P_MD5 with S1, written.
    Hmac::hmacMd5(s1, half, a, aLen, ai);
    for (uint32_t off = 0; off < outLength; off += 16) {
        std::memcpy(buf, ai, 16);
        std::memcpy(buf + 16, a, aLen);
        Hmac::hmacMd5(s1, half, buf, 16 + aLen, block);
        // The last block is cut to what is still wanted: 12 bytes take one round with n = 12, 48
        // bytes take three full rounds.
        const uint32_t n = outLength - off < 16 ? outLength - off : 16;
        std::memcpy(out + off, block, n);
        Hmac::hmacMd5(s1, half, ai, 16, ai);
    }
    // P_SHA1 with S2, XORed in.
    Hmac::hmacSha1(s2, half, a, aLen, ai);
    for (uint32_t off = 0; off < outLength; off += 20) {
        std::memcpy(buf, ai, 20);
        std::memcpy(buf + 20, a, aLen);
        Hmac::hmacSha1(s2, half, buf, 20 + aLen, block);
        const uint32_t n = outLength - off < 20 ? outLength - off : 20;
        // XOR needs the MD5 stream already in out, so this pass has to come second. For 48 bytes
        // it runs with n = 20, 20 and 8, so its block edges do not line up with those of the first
        // pass.
        for (uint32_t i = 0; i < n; ++i)
            out[off + i] ^= block[i];
        Hmac::hmacSha1(s2, half, ai, 20, ai);
    }
    std::memset(buf, 0, sizeof buf);
    std::memset(ai, 0, sizeof ai);
    std::memset(block, 0, sizeof block);
    std::memset(a, 0, sizeof a);
}

namespace {

// SSL 3.0's derivation: for each 16-byte block i, MD5(secret || SHA1(letters
// || secret || r1 || r2)) with letters 'A'+i-1 repeated i times.
void ssl3Derive(const DataBuffer &secret, const unsigned char *r1, const unsigned char *r2, unsigned char *out,
                uint32_t blocks)
{
    // Round 1 hashes "A", round 2 "BB", round 3 "CCC". The letters array limits blocks to 26, and
    // out must hold 16 bytes per round; the callers ask for 3 rounds (48 bytes) and 16 rounds (256
    // bytes).
    for (uint32_t i = 1; i <= blocks; ++i) {
        unsigned char letters[26];
        std::memset(letters, 'A' + static_cast<int>(i) - 1, i);
        Sha1 sh;
        unsigned char inner[20];
        sh.initialize();
        sh.process(letters, i);
        sh.process(secret.getData(), secret.getSize());
        sh.process(r1, 32);
        sh.process(r2, 32);
        sh.final(inner);
        Md5 md;
        md.initialize();
        md.update(secret.getData(), secret.getSize());
        md.update(inner, 20);
        md.final(out + 16 * (i - 1));
        std::memset(inner, 0, sizeof inner);
    }
}

// SSL 3.0's Finished and CertificateVerify hashes over copies of the running hashes.
void ssl3HandshakeHash(const Md5 &runMd5, const Sha1 &runSha1, const unsigned char *sender, const DataBuffer &master,
                       unsigned char out[36])
{
    // Two nested hashes are made per algorithm. The inner one continues the transcript with the
    // sender, the master secret and 0x36 bytes; the outer one starts afresh over the master
    // secret, 0x5C bytes and the inner digest. MD5 fills out[0] to out[15], SHA-1 fills out[16] to
    // out[35].
    unsigned char pad1[48], pad2[48], inner[20];
    std::memset(pad1, 0x36, 48);
    std::memset(pad2, 0x5C, 48);
    Md5 md;
    // The work is done on a copy because final closes a digest, while the running hash still has
    // to take in later handshake messages.
    md.copyState(runMd5);
    if (sender)
        md.update(sender, 4);
    md.update(master.getData(), master.getSize());
    md.update(pad1, 48);
    md.final(inner);
    md.initialize();
    md.update(master.getData(), master.getSize());
    md.update(pad2, 48);
    md.update(inner, 16);
    md.final(out);
    Sha1 sh;
    sh.copy(runSha1);
    if (sender)
        sh.process(sender, 4);
    sh.process(master.getData(), master.getSize());
    // SHA-1 takes 40 pad bytes where MD5 takes 48, so both share the arrays and differ in the
    // length passed.
    sh.process(pad1, 40);
    sh.final(inner);
    sh.initialize();
    sh.process(master.getData(), master.getSize());
    sh.process(pad2, 40);
    sh.process(inner, 20);
    sh.final(out + 16);
    std::memset(inner, 0, sizeof inner);
}

} // namespace

// Builds a hello random of 4 bytes of Unix time, high byte first, and 28 system random bytes. If
// the system source fails, out keeps the 4 time bytes alone, a size that getClientRandom turns
// down.
void TlsProtocol::generateRandom(DataBuffer &out)
{
    out.clear();
    const uint32_t now = static_cast<uint32_t>(std::time(nullptr));
    const unsigned char t[4] = {static_cast<unsigned char>(now >> 24), static_cast<unsigned char>(now >> 16),
                                static_cast<unsigned char>(now >> 8), static_cast<unsigned char>(now)};
    out.append(t, 4);
    unsigned char r[28];
    if (!systemRandomBytes(sizeof r, r))
        return; // a short random makes the handshake fail rather than go on with a guessable one
    out.append(r, 28);
    std::memset(r, 0, sizeof r);
}

// The pointer leads into m_clientHello and lasts as long as its random buffer does. Callers copy
// 32 bytes from it without a further length check, so any other size has to give null.
const unsigned char *TlsProtocol::getClientRandom() const
{
    if (!m_clientHello || m_clientHello->random.getSize() != 32)
        return nullptr;
    return m_clientHello->random.getData();
}

const unsigned char *TlsProtocol::getServerRandom(LogBase &log) const
{
    if (!m_serverHello) {
        log.logError("ServerHello is missing.");
        return nullptr;
    }
    if (m_serverHello->random.getSize() != 32) {
        log.logError("Server random is not 32 bytes.");
        log.logDataLong("serverRandomSize", static_cast<int32_t>(m_serverHello->random.getSize()));
        return nullptr;
    }
    return m_serverHello->random.getData();
}

// Turns m_preMasterSecret into the 48-byte m_masterSecret. Both hellos must be present. Success
// clears the pre-master secret, so a second run needs a new one; a failure leaves both secrets as
// they were.
bool TlsProtocol::computeMasterSecret(LogBase &log)
{
    if (!m_serverHello) {
        log.logError("Cannot compute master secret without ServerHello.");
        return false;
    }
    const unsigned char *cr = getClientRandom();
    if (!cr) {
        log.logError("Failed to get client random data for computing master secret.");
        return false;
    }
    const unsigned char *sr = getServerRandom(log);
    if (!sr) {
        log.logError("Failed to get server random data for computing master secret.");
        return false;
    }
    unsigned char ms[48];
    if (m_minorVersion != 0) {
        unsigned char seed[64];
        // The client random goes first here, while deriveKeys puts the server random first. Both
        // ends must use the same order or their keys will not match.
        std::memcpy(seed, cr, 32);
        std::memcpy(seed + 32, sr, 32);
        tlsPrf(m_preMasterSecret.getData(), m_preMasterSecret.getSize(), "master secret", seed, 64, ms, 48);
    } else {
        ssl3Derive(m_preMasterSecret, cr, sr, ms, 3);
    }
    m_masterSecret.secureClear();
    m_masterSecret.append(ms, 48);
    std::memset(ms, 0, sizeof ms);
    m_preMasterSecret.secureClear();
    return true;
}

namespace {
// One row describes a suite whose high byte is 0 and whose low byte is lo. The byte counts decide
// how deriveKeys cuts the key block, so they must agree with alg and macHashId.
struct SuiteParams {
    unsigned char lo;
    const char *alg;
    int keyBits;
    uint32_t keyBytes;
    int macHashId;
    uint32_t macBytes;
    uint32_t ivLength;
    bool block;
};
const SuiteParams kSuites[] = {
    {0x04, "rc4", 128, 16, 5, 16, 0, false},  {0x05, "rc4", 128, 16, 1, 20, 0, false},
    {0x0A, "3des", 192, 24, 1, 20, 8, true},  {0x2F, "aes", 128, 16, 1, 20, 16, true},
    {0x35, "aes", 256, 32, 1, 20, 16, true},
};
} // namespace

// Needs the master secret from computeMasterSecret and both hellos. It expands the secret into the
// key block, finds the row of the chosen suite and loads both pending parameter sets; the active
// ones are not touched here.
bool TlsProtocol::deriveKeys(LogBase &log)
{
    const unsigned char *cr = getClientRandom();
    if (!cr) {
        log.logError("Failed to get client random data for deriving keys.");
        return false;
    }
    const unsigned char *sr = getServerRandom(log);
    if (!sr) {
        log.logError("Failed to get server random data for deriving keys.");
        return false;
    }
    unsigned char kb[256];
    if (m_minorVersion != 0) {
        unsigned char seed[64];
        std::memcpy(seed, sr, 32);
        std::memcpy(seed + 32, cr, 32);
        // The block is 256 bytes for any suite. The largest row uses 136 of them: two MAC secrets
        // of 20, two keys of 32 and two IVs of 16.
        tlsPrf(m_masterSecret.getData(), m_masterSecret.getSize(), "key expansion", seed, 64, kb, 256);
    } else {
        ssl3Derive(m_masterSecret, sr, cr, kb, 16);
    }
    m_keyBlock.secureClear();
    m_keyBlock.append(kb, 256);
    for (TlsSecurityParams *p : {m_pendingRead, m_pendingWrite}) {
        p->cipher.setCipherMode(0);
        p->cipher.setFirstChunk(true);
        p->cipher.setLastChunk(false);
    }
    m_pendingRead->cipher.setPaddingScheme(0);
    m_pendingWrite->cipher.setPaddingScheme(3);
    const SuiteParams *s = nullptr;
    // The loop has no break, so the last matching row would win. A missing ServerHello leaves s
    // null and ends in the same error as an unknown suite.
    for (const SuiteParams &c : kSuites)
        if (m_serverHello && m_serverHello->hasCipherSuite(0, c.lo))
            s = &c;
    if (!s) {
        log.logError("Unsupported cipher suite.");
        std::memset(kb, 0, sizeof kb);
        return false;
    }
    const unsigned char *p = kb;
    // The slices follow in a fixed order, client before server: MAC secrets, keys, IVs. For 0x2F
    // the MAC secrets are at 0 and 20, the keys at 40 and 56, the IVs at 72 and 88. With RC4 the
    // IV length is 0 and setUp skips the IV.
    const unsigned char *clientMac = p, *serverMac = p + s->macBytes;
    p += 2 * s->macBytes;
    const unsigned char *clientKey = p, *serverKey = p + s->keyBytes;
    p += 2 * s->keyBytes;
    const unsigned char *clientIv = p, *serverIv = p + s->ivLength;
    auto setUp = [&](TlsSecurityParams &sp, const unsigned char *mac, const unsigned char *key,
                     const unsigned char *iv) {
        sp.cipher.setKeyLength(s->keyBits);
        sp.cipher.setCryptAlgorithm(s->alg);
        sp.cipher.setSecretKeyBytes(key, s->keyBytes);
        if (s->block)
            sp.cipher.setIVBytes(iv, s->ivLength);
        sp.macSecret.secureClear();
        sp.macSecret.append(mac, s->macBytes);
        sp.macHashId = s->macHashId;
        sp.ivLength = s->ivLength;
        sp.blockCipher = s->block;
        sp.cipherActive = true;
    };
    // This end is the client, so it writes with the client's secrets and reads with the server's.
    setUp(*m_pendingWrite, clientMac, clientKey, clientIv);
    setUp(*m_pendingRead, serverMac, serverKey, serverIv);
    std::memset(kb, 0, sizeof kb);
    return true;
}

// Hashes the handshake so far, so the moment of the call matters: a message added to the running
// hashes before or after it changes the result. TLS yields 12 bytes and SSL 3.0 yields 36; on
// failure length is 0.
bool TlsProtocol::computeFinishedVerifyData(bool client, LogBase &log, unsigned char out[36], uint32_t &length)
{
    length = 0;
    if (m_masterSecret.getSize() != 48) {
        log.logError("Master secret is not ready.");
        return false;
    }
    if (m_minorVersion != 0) {
        unsigned char hashes[36];
        Md5 md;
        md.copyState(m_handshakeMd5);
        md.final(hashes);
        Sha1 sh;
        sh.copy(m_handshakeSha1);
        sh.final(hashes + 16);
        tlsPrf(m_masterSecret.getData(), 48, client ? "client finished" : "server finished", hashes, 36, out, 12);
        length = 12;
        return true;
    }
    const unsigned char *sender = reinterpret_cast<const unsigned char *>(client ? "CLNT" : "SRVR");
    ssl3HandshakeHash(m_handshakeMd5, m_handshakeSha1, sender, m_masterSecret, out);
    length = 36;
    return true;
}

// Replaces an earlier message in the chosen slot. On failure the slot still holds a new object
// with length 0, so callers have to look at the result and not just at the pointer.
bool TlsProtocol::buildFinished(bool client, LogBase &log)
{
    TlsFinished *&slot = client ? m_clientFinished : m_serverFinished;
    delete slot;
    slot = new TlsFinished();
    return computeFinishedVerifyData(client, log, slot->verifyData, slot->length);
}

void TlsProtocol::computeCertVerifyHash(unsigned char out[36], LogBase &log)
{
    if (m_minorVersion != 0) {
        log.logInfo("Calculating cert verify MAC for TLS 1.*");
        Md5 md;
        md.copyState(m_handshakeMd5);
        md.final(out);
        Sha1 sh;
        sh.copy(m_handshakeSha1);
        sh.final(out + 16);
        return;
    }
    log.logInfo("Calculating cert verify MAC for SSL v3.0");
    ssl3HandshakeHash(m_handshakeMd5, m_handshakeSha1, nullptr, m_masterSecret, out);
}
