// Key exchange (RFC 4253 sections 7 to 9, RFC 4419), host-key signatures and
// the decision whether the host key is the one we expect.
#include "netlib/base/LogBase.h"
#include "netlib/base/AsciiCase.h"
#include "netlib/crypto/HashId.h"
#include "netlib/crypto/Hmac.h"
#include "netlib/net/SshTransport.h"
#include "netlib/pki/PkiRandom.h"
#include "netlib/pki/RsaKey.h"

#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// The order is our preference: buildKexInit sends the names in it and chooseCipher walks it from
// the front. kCipherIds must match entry by entry, and the loops in chooseCipher have the count 8
// written out, so a new cipher means changing all three.
const char *const kCipherNames[] = {"aes256-cbc",   "aes128-cbc",  "twofish256-cbc", "twofish128-cbc",
                                    "blowfish-cbc", "3des-cbc",    "arcfour128",     "arcfour256"};
const int kCipherIds[] = {kSshAes256Cbc,   kSshAes128Cbc, kSshTwofish256Cbc, kSshTwofish128Cbc,
                          kSshBlowfishCbc, kSsh3desCbc,   kSshArcfour128,    kSshArcfour256};
// Paired with kKexIds in the same way. negotiateAlgorithms loops over exactly 4 entries and takes
// the first that the server also lists, so group exchange wins over the fixed groups.
const char *const kKexNames[] = {"diffie-hellman-group-exchange-sha256", "diffie-hellman-group-exchange-sha1",
                                 "diffie-hellman-group1-sha1", "diffie-hellman-group14-sha1"};
const int kKexIds[] = {kSshKexGexSha256, kSshKexGexSha1, kSshKexGroup1, kSshKexGroup14};

std::string lower(const std::string &s)
{
    std::string r = s;
    for (char &c : r)
        c = asciiLower(c);
    return r;
}

// The exchange hash and deriveKey must use the same function, so both ask here. Host-key
// signatures do not: they hash with SHA-1 whatever the exchange method.
int exchangeHashId(int kex) { return kex == kSshKexGexSha256 ? kHashSha256 : kHashSha1; }

// Packs up to three bytes into 24 bits and writes them as four 6-bit digits. The single byte 0x4D
// gives "TQ==" with pad and "TQ" without. The text is appended to out, which is not cleared.
void base64Encode(const unsigned char *d, uint32_t n, std::string &out, bool pad)
{
    static const char a[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (uint32_t i = 0; i < n; i += 3) {
        uint32_t v = uint32_t(d[i]) << 16;
        if (i + 1 < n)
            v |= uint32_t(d[i + 1]) << 8;
        if (i + 2 < n)
            v |= d[i + 2];
        out += a[(v >> 18) & 63];
        out += a[(v >> 12) & 63];
        if (i + 1 < n)
            out += a[(v >> 6) & 63];
        else if (pad)
            out += '=';
        if (i + 2 < n)
            out += a[v & 63];
        else if (pad)
            out += '=';
    }
}

// Decoding ends at the first '=', and what follows is ignored. A character outside the alphabet
// fails the call but leaves the bytes decoded so far in out.
bool base64Decode(const std::string &s, DataBuffer &out)
{
    uint32_t acc = 0;
    int bits = 0;
    for (char c : s) {
        int v;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '+')
            v = 62;
        else if (c == '/')
            v = 63;
        else if (c == '=')
            break;
        else
            return false;
        // Old bits may run off the top of acc, since only the newest 13 or fewer are still needed.
        // For "TQ" the values 19 and 16 give 1232 with 12 bits held; shifting right by 4 yields 77
        // (0x4D), and the 4 spare bits are dropped.
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.appendChar(static_cast<unsigned char>(acc >> bits));
        }
    }
    return true;
}

// The pattern must cover the whole of s, ignoring ASCII case. Only '*' and '?' are special, so the
// brackets in "[host]:2222" are compared literally.
bool wildcardMatch(const char *pat, const char *s)
{
    if (!*pat)
        return !*s;
    // The star either stands for nothing or swallows one character and stays in place: "a*"
    // against "abc" takes b, then c, then matches the empty rest.
    if (*pat == '*')
        return wildcardMatch(pat + 1, s) || (*s && wildcardMatch(pat, s + 1));
    if (!*s)
        return false;
    if (*pat == '?' || asciiLower(*pat) == asciiLower(*s))
        return wildcardMatch(pat + 1, s + 1);
    return false;
}

// 1 the pattern list names the host, -1 a negated pattern excludes it, 0 neither.
int hostListMatches(const std::string &list, const std::string &name)
{
    // A hashed entry has the form |1|salt|hash, both parts in base64. The name matches if its
    // HMAC-SHA1 keyed with the salt equals the hash, so it is compared byte for byte, without
    // wildcards or case folding. An entry that cannot be decoded counts as naming nobody.
    if (list.rfind("|1|", 0) == 0) {
        size_t bar = list.find('|', 3);
        if (bar == std::string::npos)
            return 0;
        DataBuffer salt, hash, mine;
        if (!base64Decode(list.substr(3, bar - 3), salt) || !base64Decode(list.substr(bar + 1), hash))
            return 0;
        Hmac::doHmac(reinterpret_cast<const unsigned char *>(name.data()), static_cast<uint32_t>(name.size()),
                     salt.getData(), salt.getSize(), kHashSha1, mine);
        return mine.equals(hash) ? 1 : 0;
    }
    int result = 0;
    std::stringstream ss(list);
    std::string pat;
    while (std::getline(ss, pat, ',')) {
        bool neg = !pat.empty() && pat[0] == '!';
        if (neg)
            pat.erase(0, 1);
        if (wildcardMatch(pat.c_str(), name.c_str())) {
            // A negated pattern decides at once, whatever matched before it: with
            // "*.example.org,!old.example.org" the name old.example.org first sets result to 1 and
            // then returns -1.
            if (neg)
                return -1;
            result = 1;
        }
    }
    return result;
}

} // namespace

// ---------------------------------------------------------------- host keys

void sshKeyFingerprint(const DataBuffer &blob, StringBuffer &out)
{
    DataBuffer h;
    hashBytes(blob.getData(), blob.getSize(), kHashSha256, h);
    std::string b64;
    // Without padding, the 32 digest bytes become 43 characters.
    base64Encode(h.getData(), h.getSize(), b64, false);
    out.setString("SHA256:");
    out.append(b64.c_str());
}

// Looks for a line that carries exactly this key blob, names the host and states the same key
// type. A line with another key for the host is passed over, not reported as a conflict. host must
// not be null, as it is turned into a std::string.
bool sshKnownHostsMatch(const char *path, const char *host, int port, const char *keyType, const DataBuffer &blob,
                        LogBase &log)
{
    std::ifstream in(path ? path : "");
    if (!in) {
        log.logError("Cannot read the known-hosts file.");
        return false;
    }
    // On port 22 the bare name is looked up, otherwise the bracketed form: example.org on port
    // 2222 becomes "[example.org]:2222", which an entry for plain example.org does not match.
    std::string name = port == 22 ? std::string(host) : "[" + std::string(host) + "]:" + std::to_string(port);
    std::string line;
    bool found = false;
    while (std::getline(in, line)) {
        std::stringstream ss(line);
        std::string first, hosts, type, key;
        if (!(ss >> first) || first[0] == '#')
            continue;
        bool revoked = false;
        // A marker shifts the columns by one, so the host list has to be read separately.
        if (first[0] == '@') {
            if (first == "@revoked")
                revoked = true;
            else
                continue; // certificate authorities: we do not accept host certificates
            if (!(ss >> hosts))
                continue;
        } else {
            hosts = first;
        }
        if (!(ss >> type >> key))
            continue;
        DataBuffer stored;
        if (!base64Decode(key, stored) || !stored.equals(blob))
            continue;
        // The host column of a revoked line is not consulted: the key is refused whichever host
        // the line names.
        int m = revoked ? 1 : hostListMatches(hosts, name);
        if (revoked) {
            log.logError("The host key is marked as revoked.");
            return false;
        }
        // An exclusion only discards its own line; another line may still name the host.
        if (m < 0)
            continue;
        // The loop goes on after a match, because a revoked line further down must still be able
        // to refuse the key.
        if (m > 0 && type == keyType)
            found = true;
    }
    return found;
}

// The blob holds the type name, then e, then n. An mpint is signed, so a set top bit in the first
// byte would make the number negative and is refused. The type text is only read past; the caller
// picks the parser by the negotiated algorithm.
bool parseSshRsaKey(const DataBuffer &blob, RsaKey &key, LogBase &log)
{
    uint32_t pos = 0;
    StringBuffer type;
    DataBuffer e, n;
    if (!sshReadText(blob, pos, type) || !sshReadString(blob, pos, e) || !sshReadString(blob, pos, n) ||
        !e.getSize() || !n.getSize() || (e.getData()[0] & 0x80) || (n.getData()[0] & 0x80)) {
        log.logError("Failed to parse RSA host key");
        return false;
    }
    uint32_t nLen = n.getSize();
    const unsigned char *np = n.getData();
    // A positive mpint whose top bit would be set gets one zero byte in front. Dropping it keeps
    // the size right: a 2048-bit modulus arrives as 257 bytes, leaves nLen at 256 and gives an
    // override of 2048.
    if (nLen > 1 && np[0] == 0) {
        ++np;
        --nLen;
    }
    if (mp_from_ubin(&key.e, e.getData(), e.getSize()) != MP_OKAY || mp_from_ubin(&key.n, np, nLen) != MP_OKAY) {
        log.logError("Failed to parse RSA host key");
        return false;
    }
    key.bitLengthOverride = static_cast<int32_t>(nLen * 8);
    key.keyType = 0;
    return true;
}

bool parseSshDssKey(const DataBuffer &blob, DsaKey &key, LogBase &log)
{
    if (!blob.getSize()) {
        log.logError("DSS key is 0-length");
        return false;
    }
    uint32_t pos = 0;
    StringBuffer type;
    if (!sshReadText(blob, pos, type)) {
        log.logError("Failed to decode DSS key from binary string.");
        return false;
    }
    // The array follows the order on the wire, which pos steps through. On failure the components
    // already read stay in key, so the caller must not use it.
    mp_int *parts[] = {&key.p, &key.q, &key.g, &key.y};
    for (mp_int *m : parts) {
        DataBuffer v;
        if (!sshReadString(blob, pos, v) || !v.getSize() || (v.getData()[0] & 0x80) ||
            mp_from_ubin(m, v.getData(), v.getSize()) != MP_OKAY) {
            log.logError("Failed to get DSS key component values.");
            return false;
        }
    }
    return true;
}

// sig holds two strings, the algorithm name and the raw signature. HostKeyFailCode tells the
// failures apart: 10 to 12 concern the name, 2 the signature field, 3 an error while verifying and
// 4 a signature that does not match.
bool sshVerifyRsaSignature(RsaKey &key, const DataBuffer &sig, const DataBuffer &data, LogBase &log)
{
    uint32_t pos = 0;
    DataBuffer type, s;
    if (!sshReadString(sig, pos, type)) {
        log.logDataLong("HostKeyFailCode", 10);
        return false;
    }
    if (type.getSize() != 7) {
        log.logDataLong("HostKeyFailCode", 11);
        return false;
    }
    if (!type.equalsBytes("ssh-rsa", 7)) {
        log.logDataLong("HostKeyFailCode", 12);
        return false;
    }
    if (!sshReadString(sig, pos, s) || !s.getSize()) {
        log.logDataLong("HostKeyFailCode", 2);
        return false;
    }
    DataBuffer digest;
    // verifyHostKey passes the exchange hash as data. The signature scheme hashes what it signs,
    // so that digest is hashed once more here.
    hashBytes(data.getData(), data.getSize(), kHashSha1, digest);
    log.logDataLong("HostKeyNumBits", key.getModulusBits());
    // The signature is left-padded to the modulus length; some signers drop leading zeros.
    DataBuffer padded;
    uint32_t k = key.modulusBytes();
    // With a 256-byte modulus and 255 signature bytes, one zero goes in front. A signature longer
    // than the modulus is passed on as it is.
    if (s.getSize() < k)
        padded.appendCharN(0, k - s.getSize());
    padded.appendDb(s);
    bool matched = false;
    if (!rsaVerifyDigest(padded.getData(), padded.getSize(), digest.getData(), digest.getSize(), kHashSha1, matched,
                         key, log)) {
        log.logDataLong("HostKeyFailCode", 3);
        return false;
    }
    if (!matched) {
        log.logDataLong("HostKeyFailCode", 4);
        return false;
    }
    return true;
}

bool sshVerifyDssSignature(const DsaKey &key, const DataBuffer &sig, const DataBuffer &data, LogBase &log)
{
    DataBuffer rs;
    // Exactly 40 bytes are taken as bare r and s without the usual wrapping. The wrapped form
    // takes 4 + 7 + 4 + 40 = 55 bytes, so the two cannot be confused.
    if (sig.getSize() == 40) {
        rs.appendDb(sig);
    } else {
        uint32_t pos = 0;
        DataBuffer type;
        if (!sshReadString(sig, pos, type) || !type.equalsBytes("ssh-dss", 7) || type.getSize() != 7) {
            log.logError("Expected ssh-dss");
            return false;
        }
        if (!sshReadString(sig, pos, rs) || rs.getSize() != 40) {
            log.logError("Failed to get r");
            return false;
        }
    }
    DataBuffer digest;
    hashBytes(data.getData(), data.getSize(), kHashSha1, digest);
    mp_int r, s;
    if (mp_init_multi(&r, &s, nullptr) != MP_OKAY)
        return false;
    unsigned char valid = 0;
    // r is the first 20 bytes and s the next 20, both big-endian. If a conversion fails, dsaVerify
    // is not reached and valid stays 0; the result needs both ok and valid.
    bool ok = mp_from_ubin(&r, rs.getData(), 20) == MP_OKAY && mp_from_ubin(&s, rs.getData() + 20, 20) == MP_OKAY &&
              dsaVerify(&r, &s, digest.getData(), digest.getSize(), key, valid, log);
    mp_clear_multi(&r, &s, nullptr);
    log.logDataLong("dsaSigValid", valid);
    return ok && valid == 1;
}

// ---------------------------------------------------------------- negotiation

bool SshTransport::nameListContains(const char *name, const std::vector<std::string> &list)
{
    std::string n = lower(name);
    for (const std::string &s : list)
        if (lower(s) == n)
            return true;
    return false;
}

// Builds the payload that sendKexInit keeps in m_clientKexInit. The exchange hash covers these
// very bytes, so the buffer must not change between sending and the server's reply.
void SshTransport::buildKexInit(DataBuffer &out)
{
    out.clear();
    sshWriteByte(20, out);
    DataBuffer cookie;
    pkiRandomBytes(16, cookie);
    out.appendDb(cookie);
    std::string kex;
    // A forced method replaces the whole list, so the server sees no alternative. The text goes
    // out as given, while negotiateAlgorithms compares it in lower case.
    if (!ForceKex.empty()) {
        kex = ForceKex;
    } else {
        for (const char *k : kKexNames)
            kex += (kex.empty() ? "" : ",") + std::string(k);
    }
    sshWriteCString(kex.c_str(), out);
    sshWriteCString(PreferRsaHostKey ? "ssh-rsa,ssh-dss" : "ssh-dss,ssh-rsa", out);
    std::string ciphers;
    if (!ForceCipher.empty()) {
        ciphers = ForceCipher;
    } else {
        for (const char *c : kCipherNames)
            ciphers += (ciphers.empty() ? "" : ",") + std::string(c);
    }
    sshWriteCString(ciphers.c_str(), out);
    // Ciphers, MACs, compression and languages each have two lists, client to server first, then
    // the way back.
    sshWriteCString(ciphers.c_str(), out);
    // "none" is never offered: a packet without a MAC could be changed unnoticed.
    sshWriteCString("hmac-sha1,hmac-md5", out);
    sshWriteCString("hmac-sha1,hmac-md5", out);
    sshWriteCString(EnableCompression ? "zlib,none" : "none", out);
    sshWriteCString(EnableCompression ? "zlib,none" : "none", out);
    // Both language lists stay empty. The false after them says that no guessed key exchange
    // packet follows, and the last word is reserved as zero.
    sshWriteCString("", out);
    sshWriteCString("", out);
    sshWriteBoolean(false, out);
    sshWriteUint32(0, out);
}

bool SshTransport::sendKexInit(ProgressMonitor *pm, LogBase &log)
{
    buildKexInit(m_clientKexInit);
    if (!sendMessage("KEXINIT", m_clientKexInit, pm, log)) {
        log.logError("Error sending KEXINIT message to server");
        return false;
    }
    // Keeps runKexMessage from answering the server's KEXINIT with a second one when ours went out
    // first, as it does in connect. The flag is cleared at NEWKEYS, so a re-key started by the
    // server gets a fresh reply.
    m_kexInitSent = true;
    return true;
}

namespace {
// Our order decides, not the server's: if it lists "3des-cbc,aes128-cbc", aes128-cbc is chosen. A
// forced cipher allows no fallback; a name that is unknown or missing from the server's list
// fails. On failure out is left unchanged.
bool chooseCipher(const std::string &force, const std::vector<std::string> &server, int &out, LogBase &log)
{
    if (!force.empty()) {
        std::string f = lower(force);
        log.logData("ForceCipher", f.c_str());
        for (size_t i = 0; i < 8; ++i)
            if (f == kCipherNames[i]) {
                if (!SshTransport::nameListContains(kCipherNames[i], server)) {
                    log.logData("ServerDoesNotSupport", f.c_str());
                    return false;
                }
                out = kCipherIds[i];
                return true;
            }
        return false;
    }
    for (size_t i = 0; i < 8; ++i)
        if (SshTransport::nameListContains(kCipherNames[i], server)) {
            out = kCipherIds[i];
            return true;
        }
    return false;
}

bool chooseMac(const std::vector<std::string> &server, int &out)
{
    if (SshTransport::nameListContains("hmac-sha1", server))
        out = kSshHmacSha1;
    else if (SshTransport::nameListContains("hmac-md5", server))
        out = kSshHmacMd5;
    else
        return false;
    return true;
}

// Falls back to "none" when zlib is enabled but not offered. With compression disabled, a server
// that lists only zlib gives no agreement.
bool chooseCompression(bool enable, const std::vector<std::string> &server, int &out)
{
    if (enable && SshTransport::nameListContains("zlib", server)) {
        out = 1;
        return true;
    }
    out = 0;
    return SshTransport::nameListContains("none", server);
}
} // namespace

// The choices go into m_newOut and m_newIn, which activateNewKeys reads later for each direction.
bool SshTransport::negotiateAlgorithms(const DataBuffer &serverKexInit, LogBase &log)
{
    m_serverKexInit.clear();
    // The whole payload is kept because computeExchangeHash needs it byte for byte.
    m_serverKexInit.appendDb(serverKexInit);
    if (serverKexInit.firstByte() != 20) {
        log.logError("Unexpected message received.  Expected KEXINIT.");
        return false;
    }
    // Skips the message number (1 byte) and the random cookie (16 bytes), which puts pos at the
    // first name list.
    uint32_t pos = 17;
    std::vector<std::string> lists[10];
    // The order is fixed by the protocol: 0 key exchange, 1 host key, then pairs for cipher, MAC,
    // compression and language, with the outgoing direction first in each pair.
    for (auto &l : lists)
        if (!sshReadNameList(serverKexInit, pos, l)) {
            log.logError("Error in KEXINIT message from server");
            return false;
        }
    static const char *const kListRemarks[8] = {"TRAN* Key Algorithms: ", "TRAN* Host Key Algorithms: ",
                                                "TRAN* Out Encryption: ", "TRAN* In Encryption: ",
                                                "TRAN* Out MAC: ",        "TRAN* In MAC: ",
                                                "TRAN* Out Compress: ",   "TRAN* In Compress: "};
    for (int i = 0; i < 8; ++i) {
        std::string joined;
        for (const std::string &name : lists[i])
            joined += (joined.empty() ? "" : ",") + name;
        transcript(kListRemarks[i], joined.c_str());
    }
    bool follows = false;
    sshReadBoolean(serverKexInit, pos, follows);
    // Failures are collected instead of returned at once, so the log shows each category without
    // agreement.
    bool ok = true;
    if (!chooseCipher(ForceCipher, lists[2], m_newOut.cipherId, log)) {
        log.logError("Unable to agree upon client-to-server encryption algorithm.");
        ok = false;
    }
    if (!chooseCipher(ForceCipher, lists[3], m_newIn.cipherId, log)) {
        log.logError("Unable to agree upon server-to-client encryption algorithm.");
        ok = false;
    }
    if (!chooseMac(lists[4], m_newOut.macId)) {
        log.logError("Unable to agree upon client-to-server MAC algorithm.");
        ok = false;
    }
    if (!chooseMac(lists[5], m_newIn.macId)) {
        log.logError("Unable to agree upon server-to-client MAC algorithm.");
        ok = false;
    }
    if (!chooseCompression(EnableCompression, lists[6], m_newOut.compId)) {
        log.logError("Unable to agree upon client-to-server compression algorithm.");
        ok = false;
    }
    if (!chooseCompression(EnableCompression, lists[7], m_newIn.compId)) {
        log.logError("Unable to agree upon server-to-client compression algorithm.");
        ok = false;
    }
    m_kexAlg = 0;
    // m_kexAlg doubles as the stop condition, which works only while no id in kKexIds is 0.
    for (size_t i = 0; i < 4 && !m_kexAlg; ++i)
        if ((ForceKex.empty() || lower(ForceKex) == kKexNames[i]) && nameListContains(kKexNames[i], lists[0]))
            m_kexAlg = kKexIds[i];
    if (!m_kexAlg) {
        log.logError("Unable to agree upon key exchange algorithm.");
        ok = false;
    }
    // Must keep the same order of preference as the host key list that buildKexInit sends.
    const char *first = PreferRsaHostKey ? "ssh-rsa" : "ssh-dss";
    const char *second = PreferRsaHostKey ? "ssh-dss" : "ssh-rsa";
    m_hostKeyAlg = 0;
    if (nameListContains(first, lists[1]))
        m_hostKeyAlg = PreferRsaHostKey ? kSshHostKeyRsa : kSshHostKeyDss;
    else if (nameListContains(second, lists[1]))
        m_hostKeyAlg = PreferRsaHostKey ? kSshHostKeyDss : kSshHostKeyRsa;
    if (!m_hostKeyAlg) {
        log.logError("Unable to agree upon host key algorithm.");
        ok = false;
    }
    return ok;
}

// Needs the results of negotiateAlgorithms, as both sizes follow from the outgoing cipher and the
// exchange method.
void SshTransport::getDhSizes(int &expBits, int &groupBits) const
{
    int strength = 128;
    if (m_newOut.cipherId == kSshAes256Cbc || m_newOut.cipherId == kSshTwofish256Cbc ||
        m_newOut.cipherId == kSshArcfour256)
        strength = 256;
    else if (m_newOut.cipherId == kSsh3desCbc)
        strength = 192;
    // An exponent stronger than the hash output gains nothing: AES-256 with a SHA-1 exchange gets
    // 160 bits, with SHA-256 the full 256.
    int cap = m_kexAlg == kSshKexGexSha256 ? 256 : 160;
    expBits = strength < cap ? strength : cap;
    // Each further 64 bits of strength double the group: 128 gives 1024 bits, 160 and 192 give
    // 2048, and 256 gives 4096.
    groupBits = 512 << ((expBits - 1) / 64);
}

// ---------------------------------------------------------------- the exchange

bool SshTransport::runKexMessage(int msgType, const DataBuffer &payload, bool waitingForKex, ProgressMonitor *pm,
                                 LogBase &log)
{
    (void)waitingForKex;
    // The steps of an exchange run KEXINIT (20), for group exchange the server's group (31), the
    // reply (31 or 33) and NEWKEYS (21). The member flags carry the state between calls, so a
    // message out of turn can be refused.
    switch (msgType) {
    case 20: {
        log.logInfo("--rekey-- Received SSH2_MSG_KEXINIT");
        m_gexRequested = false;
        m_kexInProgress = true;
        if (!m_kexInitSent && !sendKexInit(pm, log))
            return false;
        if (!negotiateAlgorithms(payload, log)) {
            log.logError("Failed to parse KEX_INIT");
            return false;
        }
        getDhSizes(m_expBits, m_groupBits);
        if (m_kexAlg == kSshKexGexSha1 || m_kexAlg == kSshKexGexSha256) {
            log.logInfo("Using GEX Group");
            DataBuffer req;
            // The old request names only the wanted size, the newer one a minimum and a maximum as
            // well. computeExchangeHash must hash the same form, or the server's signature will
            // not verify.
            if (GexOldRequest) {
                sshWriteByte(30, req);
                sshWriteUint32(static_cast<uint32_t>(m_groupBits), req);
            } else {
                sshWriteByte(34, req);
                sshWriteUint32(kGexMin, req);
                sshWriteUint32(static_cast<uint32_t>(m_groupBits), req);
                sshWriteUint32(kGexMax, req);
            }
            if (!sendMessage("KEX_DH_GEX_REQUEST", req, pm, log)) {
                log.logError("Error sending KEX_DH_GEX_REQUEST message to server");
                return false;
            }
            // Message 31 will now be read as the group and not as a reply.
            m_gexRequested = true;
            return true;
        }
        // The method called group1 in SSH uses the 1024-bit Oakley group 2, hence the 2.
        m_dh.setGroup(m_kexAlg == kSshKexGroup14 ? 14 : 2);
        return sendE(30, pm, log);
    }
    case 31:
        // Number 31 is shared: it carries the group after a group exchange request and the final
        // reply for a fixed group.
        if (m_gexRequested) {
            log.logInfo("--rekey-- Received KEX_DH_GEX_GROUP");
            uint32_t pos = 1;
            WordArrayInt p = nullptr, g = nullptr;
            if (!sshReadMpint(payload, pos, &p) || !sshReadMpint(payload, pos, &g)) {
                freeWords(p);
                log.logError("Failed to parse KEX_DH_GEX_GROUP.");
                return false;
            }
            // The limits are checked even when the old request did not send them, since the server
            // alone picks the group.
            uint32_t pbits = wordsBitLength(p);
            if (pbits < kGexMin || pbits > kGexMax) {
                freeWords(p);
                freeWords(g);
                log.logError("The server's group is outside the size asked for.");
                log.logDataLong("pbits", static_cast<int32_t>(pbits));
                return false;
            }
            // An even modulus is no safe prime, and a generator of 0, 1 or p-1
            // confines the shared secret to at most two values (RFC 8270).
            const char *badGroup = nullptr;
            if (!(wordsByteAt(p, 0) & 1)) {
                badGroup = "The server's group-exchange modulus is even.";
            } else if (wordsBitLength(g) <= 1) {
                badGroup = "The server's group-exchange generator is 0 or 1.";
            } else {
                WordArrayInt pMinus1 = copyWords(p);
                // p is known to be odd here, so clearing bit 0 subtracts one: 23 (10111) becomes
                // 22 (10110). g must then lie between 2 and p-2.
                setWordsBit(pMinus1, 0, 0);
                if (compareWords(g, pMinus1) >= 0)
                    badGroup = "The server's group-exchange generator is not below p-1.";
                freeWords(pMinus1);
            }
            if (badGroup) {
                freeWords(p);
                freeWords(g);
                log.logError(badGroup);
                return false;
            }
            m_dh.clear();
            m_dh.setPrime(p);
            m_dh.setGenerator(g);
            m_gexRequested = false;
            // Makes computeExchangeHash include the request sizes, p and g.
            m_gexGroupReceived = true;
            return sendE(32, pm, log);
        }
        return handleKexReply(payload, pm, log);
    case 33:
        return handleKexReply(payload, pm, log);
    case 21:
        // m_newKeysSent is set only after a reply with an accepted host key, so the server cannot
        // switch to new keys earlier.
        if (!m_newKeysSent) {
            log.logError("NEWKEYS before the key exchange was complete.");
            return false;
        }
        log.logInfo("[SSH] Received newkeys message");
        // Incoming packets change keys only now, because the server's own NEWKEYS still came under
        // the old ones.
        if (!activateNewKeys(false, log))
            return false;
        m_newKeysSent = false;
        m_kexInProgress = false;
        m_kexInitSent = false;
        m_gexGroupReceived = false;
        log.logInfo("SSH Key Exchange Success.");
        return true;
    default:
        log.logError("Unexpected key exchange message.");
        log.logDataLong("msgType", msgType);
        return false;
    }
}

bool SshTransport::sendE(int msgType, ProgressMonitor *pm, LogBase &log)
{
    // The private exponent gets twice the wanted strength, for example 256 bits for 128.
    if (m_expBits <= 0 || m_expBits > 10000 || !m_dh.generateE(2 * m_expBits)) {
        log.logError("Invalid number of bits for e.");
        return false;
    }
    DataBuffer p;
    sshWriteByte(static_cast<unsigned char>(msgType), p);
    sshWriteMpint(m_dh.e(), p);
    if (!sendMessage("KEXDH_INIT", p, pm, log)) {
        log.logError("Error sending e to server");
        return false;
    }
    return true;
}

// m_K must already hold the new secret, and it is appended raw because sshWriteMpint has encoded
// it with its length. The order of the fields is fixed by the protocol; a difference in one byte
// gives another hash and the signature check fails.
void SshTransport::computeExchangeHash(const DataBuffer &ks, const uint32_t *f, DataBuffer &H)
{
    DataBuffer in;
    sshWriteStringBuffer(m_clientIdent, in);
    sshWriteStringBuffer(m_serverIdent, in);
    sshWriteDataBuffer(m_clientKexInit, in);
    sshWriteDataBuffer(m_serverKexInit, in);
    sshWriteDataBuffer(ks, in);
    if (m_gexGroupReceived) {
        if (GexOldRequest) {
            sshWriteUint32(static_cast<uint32_t>(m_groupBits), in);
        } else {
            sshWriteUint32(kGexMin, in);
            sshWriteUint32(static_cast<uint32_t>(m_groupBits), in);
            sshWriteUint32(kGexMax, in);
        }
        sshWriteMpint(m_dh.p(), in);
        sshWriteMpint(m_dh.g(), in);
    }
    sshWriteMpint(m_dh.e(), in);
    sshWriteMpint(f, in);
    in.appendDb(m_K);
    H.clear();
    hashBytes(in.getData(), in.getSize(), exchangeHashId(m_kexAlg), H);
    in.secureClear();
}

// Works in two steps: the signature over m_H shows that the peer owns the key, then the key itself
// has to be accepted. m_H must therefore belong to the current exchange.
bool SshTransport::verifyHostKey(const DataBuffer &blob, const DataBuffer &sig, LogBase &log)
{
    if (m_hostKeyAlg == kSshHostKeyDss) {
        DsaKey key;
        if (!parseSshDssKey(blob, key, log)) {
            log.logError("Failed to parse DSS host key");
            return false;
        }
        if (!sshVerifyDssSignature(key, sig, m_H, log)) {
            log.logError("DSS signature verification failure. (2)");
            return false;
        }
        log.logInfo("DSS signature is valid.");
    } else {
        RsaKey key;
        if (!parseSshRsaKey(blob, key, log))
            return false;
        if (!sshVerifyRsaSignature(key, sig, m_H, log)) {
            log.logError("RSA signature verification failure.");
            return false;
        }
        log.logInfo("RSA signature is valid.");
    }
    // A valid signature proves only that the peer holds the key it sent; the
    // key must also be the one we expect for this host.
    if (m_firstHostKey.getSize()) {
        if (!m_firstHostKey.equals(blob)) {
            log.logError("The host key changed during a re-key.");
            return false;
        }
        return true;
    }
    const char *type = m_hostKeyAlg == kSshHostKeyDss ? "ssh-dss" : "ssh-rsa";
    sshKeyFingerprint(blob, m_hostKeyFingerprint);
    log.logDataSb("hostKeyFingerprint", m_hostKeyFingerprint);
    bool trusted = false;
    if (!KnownHostsPath.empty())
        trusted = sshKnownHostsMatch(KnownHostsPath.c_str(), m_host.getString(), m_port, type, blob, log);
    if (!trusted && HostKeyCheck)
        trusted = HostKeyCheck(m_host.getString(), m_port, type, blob, m_hostKeyFingerprint.getString());
    // With neither a known-hosts path nor a HostKeyCheck set, trusted stays false, so an unknown
    // key is never accepted silently.
    if (!trusted) {
        log.logError("The server's host key is not known for this host: refused.");
        return false;
    }
    m_firstHostKey.appendDb(blob);
    return true;
}

bool SshTransport::handleKexReply(const DataBuffer &payload, ProgressMonitor *pm, LogBase &log)
{
    log.logInfo("--rekey-- Received SSH2_MSG_KEX_DH_GEX_REPLY or SSH2_MSG_KEXDH_REPLY");
    // Refuses a reply without a running exchange, a second reply after our NEWKEYS, a reply in
    // place of the requested group, and one that comes before e exists.
    if (!m_kexInProgress || m_newKeysSent || m_gexRequested || !m_dh.e()) {
        log.logError("Key exchange reply out of order.");
        return false;
    }
    uint32_t pos = 1;
    DataBuffer ks, sig;
    WordArrayInt f = nullptr;
    if (!sshReadString(payload, pos, ks) || !sshReadMpint(payload, pos, &f) || !sshReadString(payload, pos, sig)) {
        freeWords(f);
        log.logError("Failed to parse server host key.");
        return false;
    }
    if (!m_dh.computeK(f)) {
        freeWords(f);
        log.logError("The server's Diffie-Hellman value is out of range.");
        return false;
    }
    // K has to be stored first, as computeExchangeHash and deriveKey both read m_K. verifyHostKey
    // in turn needs the finished m_H.
    m_K.secureClear();
    sshWriteMpint(m_dh.K(), m_K);
    computeExchangeHash(ks, f, m_H);
    freeWords(f);
    if (!verifyHostKey(ks, sig, log))
        return false;
    // The session id is the hash of the first exchange and stays the same through later re-keys,
    // although m_H changes.
    if (!m_sessionId.getSize())
        m_sessionId.appendDb(m_H);
    DataBuffer nk;
    sshWriteByte(21, nk);
    log.logInfo("[SSH] Sending newkeys to server...");
    if (!sendMessage("NEWKEYS", nk, pm, log)) {
        log.logError("Error sending newkeys to server");
        return false;
    }
    // NEWKEYS itself still went out under the old keys. This flag lets the server's NEWKEYS
    // through and blocks another reply.
    m_newKeysSent = true;
    // Everything we send from here on travels under the new keys (RFC 4253 7.3).
    return activateNewKeys(true, log);
}

// The first block is the hash of K, H, the letter and the session id. The letter alone makes the
// IV, cipher and MAC keys of the two directions differ.
void SshTransport::deriveKey(uint32_t size, char letter, DataBuffer &out)
{
    int hid = exchangeHashId(m_kexAlg);
    out.secureClear();
    DataBuffer in;
    in.appendDb(m_K);
    in.appendDb(m_H);
    in.appendChar(static_cast<unsigned char>(letter));
    in.appendDb(m_sessionId);
    hashBytes(in.getData(), in.getSize(), hid, out);
    // Later blocks hash K, H and all output so far. A 32-byte key under SHA-1 takes two blocks, 40
    // bytes, of which the first 32 are kept.
    while (out.getSize() < size) {
        DataBuffer more;
        in.secureClear();
        in.appendDb(m_K);
        in.appendDb(m_H);
        in.appendDb(out);
        hashBytes(in.getData(), in.getSize(), hid, more);
        out.appendDb(more);
        more.secureClear();
    }
    in.secureClear();
    out.setSize(size);
}

namespace {
void keySizes(int cipher, uint32_t &iv, uint32_t &key)
{
    switch (cipher) {
    case kSshAes256Cbc:
    case kSshTwofish256Cbc:
        iv = 16, key = 32;
        break;
    case kSshBlowfishCbc:
        iv = 8, key = 16;
        break;
    case kSsh3desCbc:
        iv = 8, key = 24;
        break;
    case kSshArcfour128:
        iv = 0, key = 16;
        break;
    case kSshArcfour256:
        iv = 0, key = 32;
        break;
    // Covers aes128-cbc and twofish128-cbc. An id without a case of its own lands here too, so a
    // cipher with other sizes needs one.
    default:
        iv = 16, key = 16;
        break;
    }
}
} // namespace

// Called once per direction and exchange: outgoing right after our NEWKEYS, incoming when the
// server's arrives. m_K, m_H and m_kexAlg must stay unchanged between the two calls, because each
// derives its own keys from them.
bool SshTransport::activateNewKeys(bool outgoing, LogBase &log)
{
    const Pending &p = outgoing ? m_newOut : m_newIn;
    uint32_t ivLen, keyLen;
    keySizes(p.cipherId, ivLen, keyLen);
    uint32_t macLen = p.macId == kSshHmacSha1 ? 20 : 16;
    DataBuffer iv, key, mac;
    // The arcfour ciphers take no IV, but one byte is derived all the same, so iv is not empty.
    // Letters A, C and E belong to client-to-server, B, D and F to server-to-client.
    deriveKey(ivLen ? ivLen : 1, outgoing ? 'A' : 'B', iv);
    deriveKey(keyLen, outgoing ? 'C' : 'D', key);
    deriveKey(macLen, outgoing ? 'E' : 'F', mac);
    // Done after the derivation, so the shortened key is cut from the usual 20 bytes.
    if (ShortHmacSha1Key && p.macId == kSshHmacSha1)
        mac.shorten(4);
    bool ok = setDirectionKeys(outgoing, p.cipherId, p.macId, p.compId, key, iv, mac, log);
    // The local copies are wiped whether or not the keys were installed.
    key.secureClear();
    mac.secureClear();
    iv.secureClear();
    return ok;
}
