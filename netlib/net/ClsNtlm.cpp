/*
 * Produces the client side of an NTLM handshake: genType1 builds the opening message, parseType2
 * decodes the server's challenge, and genType3 answers it with responses derived from the
 * password. Both outgoing messages are a fixed header followed by a payload; the header's length
 * and offset fields start as zeros and are patched as each payload item is appended. The flags in
 * m_clientFlags, adjusted by genType1, are combined in genType3 with those of the server. The hash
 * helpers feed computeV1Responses or computeV2Responses, chosen by m_ntlmVersion.
 */
#include "netlib/net/ClsNtlm.h"

#include "netlib/base/LogBase.h"
#include "netlib/base/SystemServices.h"
#include "netlib/base/vqCharset.h"
#include "netlib/crypto/Hmac.h"
#include "netlib/crypto/Md4.h"
#include "netlib/base/Md5.h"
#include "netlib/crypto/TesvarnDes.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <sys/utsname.h>
#include <vector>

namespace {

constexpr uint32_t kFlagUnicode = 0x00000001; // A
constexpr uint32_t kFlagReservedI = 0x00000400;
constexpr uint32_t kFlagDomainSupplied = 0x00001000;
constexpr uint32_t kFlagWorkstationSupplied = 0x00002000;
constexpr uint32_t kFlagExtendedSessionSecurity = 0x00080000;
constexpr uint32_t kFlagVersion = 0x02000000;

// Seconds from 1601-01-01 to 1970-01-01.
constexpr uint64_t kEpochDelta = 11644473600ull;

// All integers in the messages are little-endian; writing them byte by byte keeps that true on any
// host.
void putLe16(DataBuffer &b, uint16_t v)
{
    const unsigned char x[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
    b.append(x, 2);
}

void putLe32(DataBuffer &b, uint32_t v)
{
    const unsigned char x[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    b.append(x, 4);
}

uint16_t le16(const unsigned char *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t le32(const unsigned char *p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// Overwrites four bytes that must already exist. The data pointer is fetched anew on each call,
// since an append may have moved the buffer.
void writeLe32At(DataBuffer &b, uint32_t at, uint32_t v)
{
    unsigned char *p = b.getData() + at;
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

// The UTF-16LE units of a text, without terminator.
void utf16le(XString &text, DataBuffer &out)
{
    const uint16_t *u = text.getUtf16();
    // The size is in bytes, two per unit. A character outside the basic plane contributes two
    // units.
    const int n = text.getSizeUtf16() / 2;
    for (int i = 0; i < n; ++i)
        putLe16(out, u[i]);
}

void hexDump(LogBase &log, const char *name, const DataBuffer &b)
{
    log.logDataHexDump(name, b.getData(), b.getSize());
}

// A letter's position here is its index into kLetterBits, which skips some bits: D is the fourth
// letter and stands for bit 4, not bit 3.
const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWX";
const int kLetterBits[24] = {0, 1, 2, 4, 5, 6, 7, 9, 10, 11, 12, 13, 15, 16, 17, 18, 19, 20, 22, 23, 25, 29, 30, 31};

} // namespace

// The code page is taken once, at construction, and later used for the LM hash and for names sent
// without Unicode.
ClsNtlm::ClsNtlm() : m_oemCodePage(oemCodePage()) {}

ClsNtlm::~ClsNtlm()
{
    CritSecExitor lock(*this);
    m_password.secureClear();
    m_clientChallenge.secureClear();
}

bool ClsNtlm::flagByLetter(uint32_t flags, char letter)
{
    // strchr also finds the terminating zero, so a letter of 0 must be excluded first; it would
    // give index 24, one past the end of kLetterBits.
    const char *p = letter ? std::strchr(kLetters, letter) : nullptr;
    if (!p)
        return false;
    return (flags >> kLetterBits[p - kLetters]) & 1u;
}

// The NT hash is the MD4 digest of the password's UTF-16 form, without a salt or change of case,
// so the password must match exactly.
void ClsNtlm::computeNtHash(XString &password, DataBuffer &out)
{
    out.clear();
    Md4 md4;
    md4.digestUtf16(password, out);
}

// Builds the 16-byte LM hash from the uppercased password in the OEM code page, cut or zero-filled
// to 14 bytes. Each 7-byte half is a DES key that encrypts the same constant. A 10-byte password
// puts seven bytes in the first key and three bytes plus four zeros in the second.
void ClsNtlm::computeLmHash(XString &password, int oemCodePage, DataBuffer &out)
{
    out.clear();
    XString upper;
    upper.copyFrom(password);
    upper.toUpperCase();
    _vqCharset cs;
    cs.setByCodePage(oemCodePage);
    DataBuffer oem;
    upper.getConverted(cs, oem);
    unsigned char key[14] = {};
    std::memcpy(key, oem.getData(), oem.getSize() < 14 ? oem.getSize() : 14);
    oem.secureClear();
    static const unsigned char kMagic[8] = {'K', 'G', 'S', '!', '@', '#', '$', '%'};
    unsigned char half[8];
    desEncryptBlock(key, kMagic, half);
    out.append(half, 8);
    desEncryptBlock(key + 7, kMagic, half);
    out.append(half, 8);
    std::memset(key, 0, sizeof key);
    upper.secureClear();
}

// HMAC-MD5 keyed with the NT hash, over the uppercased user name followed directly by the domain.
// The domain keeps its case, so a different spelling gives a different hash.
void ClsNtlm::computeNtlmV2Hash(XString &password, XString &user, XString &domain, DataBuffer &out)
{
    DataBuffer ntHash;
    computeNtHash(password, ntHash);
    XString upperUser;
    upperUser.copyFrom(user);
    upperUser.toUpperCase();
    DataBuffer data;
    utf16le(upperUser, data);
    utf16le(domain, data);
    unsigned char mac[16];
    Hmac::hmacMd5(ntHash.getData(), ntHash.getSize(), data.getData(), data.getSize(), mac);
    out.clear();
    out.append(mac, 16);
    ntHash.secureClear();
}

void ClsNtlm::desEncryptBlock(const unsigned char k[7], const unsigned char in[8], unsigned char out[8])
{
    // Seven key bytes spread over eight, seven bits each; DES ignores the
    // low (parity) bit of every byte.
    unsigned char key8[8];
    // The top seven bits of each output byte carry key bits, and the shifts pass the leftover low
    // bits to the next byte. Key bytes FF 00 begin the result with FF 80: the lowest bit of FF
    // becomes the top bit of the second byte.
    key8[0] = k[0];
    key8[1] = static_cast<unsigned char>((k[0] << 7) | (k[1] >> 1));
    key8[2] = static_cast<unsigned char>((k[1] << 6) | (k[2] >> 2));
    key8[3] = static_cast<unsigned char>((k[2] << 5) | (k[3] >> 3));
    key8[4] = static_cast<unsigned char>((k[3] << 4) | (k[4] >> 4));
    key8[5] = static_cast<unsigned char>((k[4] << 3) | (k[5] >> 5));
    key8[6] = static_cast<unsigned char>((k[5] << 2) | (k[6] >> 6));
    key8[7] = static_cast<unsigned char>(k[6] << 1);
    DataBuffer key;
    key.append(key8, 8);
    LogNull quiet;
    TesvarnDes des;
    // 56 is below the 112-bit limit of setKey, so this is single DES. encryptBlock handles one
    // block directly, without mode or IV.
    des.setKey(key, 56, quiet);
    des.encryptBlock(in, out);
    key.secureClear();
    std::memset(key8, 0, sizeof key8);
}

// Extends the 16-byte hash with five zeros to 21 bytes and uses each 7-byte third as a DES key on
// the same challenge. The third key thus holds hash bytes 14 and 15 and five zeros. The 24-byte
// result is appended to out; with wrong input sizes out stays untouched.
bool ClsNtlm::deslResponse(const DataBuffer &hash16, const DataBuffer &challenge8, DataBuffer &out)
{
    if (hash16.getSize() != 16 || challenge8.getSize() != 8)
        return false;
    unsigned char k[21] = {};
    std::memcpy(k, hash16.getData(), 16);
    unsigned char block[8];
    for (int i = 0; i < 3; ++i) {
        desEncryptBlock(k + 7 * i, challenge8.getData(), block);
        out.append(block, 8);
    }
    std::memset(k, 0, sizeof k);
    return true;
}

void ClsNtlm::appendVersion(DataBuffer &msg)
{
    // The running kernel's version stands where Windows puts its own.
    unsigned major = 0, minor = 0, build = 0;
    utsname u{};
    // If uname fails or the release text has fewer numbers, the remaining values stay 0. A release
    // of 5.15.300 gives the bytes 5, 15, 0x2C, 0x01, the build being split low byte first.
    if (uname(&u) == 0)
        std::sscanf(u.release, "%u.%u.%u", &major, &minor, &build);
    const unsigned char v[8] = {static_cast<unsigned char>(major),
                                static_cast<unsigned char>(minor),
                                static_cast<unsigned char>(build),
                                static_cast<unsigned char>(build >> 8),
                                0,
                                0,
                                0,
                                15};
    msg.append(v, 8);
}

// Appends a name in the agreed encoding: two letters take four bytes in Unicode and two in a
// single-byte code page. Callers therefore measure the length from the growth of the buffer.
void ClsNtlm::appendText(XString &text, bool unicode, DataBuffer &out)
{
    if (unicode) {
        utf16le(text, out);
        return;
    }
    _vqCharset cs;
    cs.setByCodePage(m_oemCodePage);
    DataBuffer b;
    text.getConverted(cs, b);
    out.appendDb(b);
}

// Fills an 8-byte descriptor: the length, the same length again as allocated size, then the
// payload offset from the start of the message. Length 5 at offset 40 becomes 05 00 05 00 28 00 00
// 00. The length must fit in 16 bits and the descriptor must already exist in msg.
void ClsNtlm::setSecurityBuffer(DataBuffer &msg, uint32_t at, uint32_t length, uint32_t dataOffset)
{
    unsigned char *p = msg.getData() + at;
    p[0] = static_cast<unsigned char>(length);
    p[1] = static_cast<unsigned char>(length >> 8);
    p[2] = p[0];
    p[3] = p[1];
    writeLe32At(msg, at + 4, dataOffset);
}

// Reads such a descriptor and copies its payload. The caller must ensure that the eight bytes at
// the given position exist; the allocated size is not looked at.
bool ClsNtlm::getSecurityBufferBytes(const DataBuffer &msg, uint32_t at, DataBuffer &out)
{
    out.clear();
    const unsigned char *p = msg.getData() + at;
    const uint32_t len = le16(p);
    const uint32_t off = le32(p + 4);
    // An empty item succeeds whatever its offset says.
    if (len == 0)
        return true;
    // Testing the offset first keeps the subtraction from wrapping. In a 60-byte message, offset
    // 50 with length 20 fails because only 10 bytes remain.
    if (off > msg.getSize() || len > msg.getSize() - off)
        return false;
    return out.append(msg.getData() + off, len);
}

// Returns 100-nanosecond ticks since 1601, the Windows file time scale. The Unix epoch itself maps
// to 116444736000000000. A fixed time, when set, is returned as it is and must already be in this
// unit.
uint64_t ClsNtlm::timestamp() const
{
    if (m_useFixedTime)
        return m_fixedTime;
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const uint64_t ticks = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() / 100);
    return ticks + kEpochDelta * 10000000ull;
}

bool ClsNtlm::genType1(StringBuffer &out, LogBase &log)
{
    // The supplied flags must agree with the payload, so they are set or cleared on each call.
    // This changes the member, and genType3 later sees the result.
    if (m_domain.isEmpty())
        m_clientFlags &= ~kFlagDomainSupplied;
    else
        m_clientFlags |= kFlagDomainSupplied;
    if (m_workstation.isEmpty())
        m_clientFlags &= ~kFlagWorkstationSupplied;
    else
        m_clientFlags |= kFlagWorkstationSupplied;
    log.logDataHex("t1_flags", m_clientFlags);

    DataBuffer msg;
    // Length 8 includes the terminating zero, which is part of the signature.
    msg.append("NTLMSSP", 8);
    putLe32(msg, 1);
    putLe32(msg, m_clientFlags);
    // Room for the domain descriptor at 16 and the workstation descriptor at 24. One that is not
    // filled in stays zero, meaning an empty item.
    msg.appendCharN(0, 16);
    if (m_clientFlags & kFlagVersion)
        appendVersion(msg);
    if (!m_domain.isEmpty()) {
        const char *d = m_domain.getAnsi();
        const uint32_t n = static_cast<uint32_t>(std::strlen(d));
        // The descriptor is set before the append because the current size is where the text will
        // start: 32 without the version structure, 40 with it.
        setSecurityBuffer(msg, 16, n, msg.getSize());
        msg.append(d, n);
    }
    if (!m_workstation.isEmpty()) {
        const char *w = m_workstation.getAnsi();
        const uint32_t n = static_cast<uint32_t>(std::strlen(w));
        setSecurityBuffer(msg, 24, n, msg.getSize());
        msg.append(w, n);
    }
    out.clear();
    msg.encodeDb("base64", out);
    return true;
}

bool ClsNtlm::parseType2(const char *base64, Type2 &t2, LogBase &log)
{
    DataBuffer msg;
    msg.appendEncoded(base64 ? base64 : "", "base64");
    // The target info descriptor occupies bytes 40 to 47, so 48 bytes cover each fixed-position
    // read below.
    if (msg.getSize() < 48) {
        log.logError("TYPE2 message is not long enough.");
        log.logDataLong("msgLen", static_cast<int32_t>(msg.getSize()));
        return false;
    }
    const unsigned char *p = msg.getData();
    if (std::memcmp(p, "NTLMSSP", 7) != 0) {
        log.logError("Expected TYPE2 message to begin with NTLMSSP.");
        return false;
    }
    if (le32(p + 8) != 2) {
        log.logError("TYPE2 message type not equal to 2");
        return false;
    }
    DataBuffer name;
    if (!getSecurityBufferBytes(msg, 12, name)) {
        log.logError("Failed to get target name from TYPE2 message.");
        return false;
    }
    t2.targetName.clear();
    t2.targetName.appendN(reinterpret_cast<const char *>(name.getData()), static_cast<int>(name.getSize()));
    t2.flags = le32(p + 20);
    t2.serverChallenge.clear();
    t2.serverChallenge.append(p + 24, 8);
    // The raw bytes are kept besides the decoded names, because computeV2Responses must send them
    // back unchanged.
    if (!getSecurityBufferBytes(msg, 40, t2.targetInfo)) {
        log.logError("Failed to get target info data from TYPE2 message.");
        return false;
    }
    const unsigned char *q = t2.targetInfo.getData();
    uint32_t left = t2.targetInfo.getSize();
    // Walks a list of entries, each a 2-byte id, a 2-byte length and a value. Id 0 ends the list,
    // and so does a length beyond the remaining bytes. With 12 bytes left, a length of 8 just fits
    // and leaves 0. Unknown ids are skipped.
    while (left >= 4) {
        const uint16_t id = le16(q);
        const uint16_t len = le16(q + 2);
        if (id == 0 || len > left - 4)
            break;
        XString *dest = id == 1 ? &t2.nbComputer : id == 2 ? &t2.nbDomain : id == 3 ? &t2.dnsComputer
                      : id == 4 ? &t2.dnsDomain : nullptr;
        if (dest) {
            std::vector<uint16_t> units(len / 2);
            // The units are assembled from bytes because the value may start at an odd address and
            // is little-endian on the wire.
            for (size_t i = 0; i < units.size(); ++i)
                units[i] = le16(q + 4 + 2 * i);
            dest->setFromUtf16N(units.data(), static_cast<int>(units.size()));
        }
        q += 4 + len;
        left -= 4 + len;
    }
    return true;
}

void ClsNtlm::computeV1Responses(const Type2 &t2, const DataBuffer &cc, DataBuffer &lm, DataBuffer &nt)
{
    DataBuffer ntHash;
    computeNtHash(m_password, ntHash);
    // With extended session security the DES input is not the server challenge but the first eight
    // bytes of MD5 over server and client challenge. The client challenge travels in the LM field,
    // filled with zeros to 24 bytes, so that the server can repeat the digest.
    if (t2.flags & kFlagExtendedSessionSecurity) {
        DataBuffer both;
        both.appendDb(t2.serverChallenge);
        both.appendDb(cc);
        unsigned char digest[16];
        Md5 md5;
        md5.digestDb(both, digest);
        DataBuffer sessionChallenge;
        sessionChallenge.append(digest, 8);
        deslResponse(ntHash, sessionChallenge, nt);
        lm.appendDb(cc);
        lm.appendCharN(0, 16);
    } else {
        deslResponse(ntHash, t2.serverChallenge, nt);
        // With this flag the LM field repeats the NT response, and the LM hash is not computed at
        // all.
        if (t2.flags & kFlagReservedI) {
            lm.appendDb(nt);
        } else {
            DataBuffer lmHash;
            computeLmHash(m_password, m_oemCodePage, lmHash);
            deslResponse(lmHash, t2.serverChallenge, lm);
            lmHash.secureClear();
        }
    }
    ntHash.secureClear();
}

// Both responses are an HMAC-MD5 under the NTLMv2 hash, followed by the client data it covers. The
// NT response covers a blob with time, client challenge and target info; the LM response covers
// the client challenge alone and is 24 bytes long.
void ClsNtlm::computeV2Responses(const Type2 &t2, const DataBuffer &cc, DataBuffer &lm, DataBuffer &nt)
{
    DataBuffer v2Hash;
    computeNtlmV2Hash(m_password, m_userName, m_domain, v2Hash);
    DataBuffer blob;
    const unsigned char head[8] = {1, 1, 0, 0, 0, 0, 0, 0};
    blob.append(head, 8);
    const uint64_t t = timestamp();
    // The time goes out low byte first, like the other integers.
    for (int i = 0; i < 8; ++i)
        blob.appendChar(static_cast<unsigned char>(t >> (8 * i)));
    blob.appendDb(cc);
    blob.appendCharN(0, 4);
    blob.appendDb(t2.targetInfo);
    blob.appendCharN(0, 4);

    DataBuffer data;
    data.appendDb(t2.serverChallenge);
    data.appendDb(blob);
    unsigned char proof[16];
    Hmac::hmacMd5(v2Hash.getData(), v2Hash.getSize(), data.getData(), data.getSize(), proof);
    nt.append(proof, 16);
    // The blob follows the proof because the server needs the same bytes to recompute it. With 100
    // bytes of target info the blob is 132 bytes and the NT response 148.
    nt.appendDb(blob);

    data.clear();
    data.appendDb(t2.serverChallenge);
    data.appendDb(cc);
    Hmac::hmacMd5(v2Hash.getData(), v2Hash.getSize(), data.getData(), data.getSize(), proof);
    lm.append(proof, 16);
    lm.appendDb(cc);
    v2Hash.secureClear();
}

bool ClsNtlm::genType3(const char *type2Base64, StringBuffer &out, LogBase &log)
{
    // Clearing first means a failed call leaves no earlier message behind.
    out.clear();
    Type2 t2;
    if (!parseType2(type2Base64, t2, log)) {
        log.logError("Failed to decode TYPE2 input message.");
        return false;
    }
    log.logDataSb("TargetName", t2.targetName);
    log.logDataX("nbComputer", t2.nbComputer);
    log.logDataX("nbDomain", t2.nbDomain);
    log.logDataX("dnsComputer", t2.dnsComputer);
    log.logDataX("dnsDomain", t2.dnsDomain);
    log.logDataHex("t2_flags", t2.flags);

    // Only features that both sides announced remain; this decides the text encoding and whether
    // the version is added.
    const uint32_t flags = m_clientFlags & t2.flags;
    log.logDataHex("t3_flags", flags);
    DataBuffer msg;
    msg.append("NTLMSSP", 8);
    putLe32(msg, 3);
    // Six empty descriptors from 12 to 59, which puts the flags at 60 and the payload at 64, or 72
    // with the version. The sixth, at 52, is not filled in and stays empty.
    msg.appendCharN(0, 48);
    putLe32(msg, flags);
    if (flags & kFlagVersion) {
        log.logInfo("Adding version structure to TYPE3 message.");
        appendVersion(msg);
    }
    const bool unicode = (flags & kFlagUnicode) != 0;
    struct Field {
        XString *text;
        uint32_t at;
    };
    const Field fields[3] = {{&m_domain, 28}, {&m_userName, 36}, {&m_workstation, 44}};
    // Each name is appended first and its descriptor patched afterwards, once the encoded length
    // is known. With Unicode and a version, a three-letter domain occupies 72 to 77 and the user
    // name starts at 78. Empty names keep a zero descriptor.
    for (const auto &f : fields) {
        const uint32_t start = msg.getSize();
        appendText(*f.text, unicode, msg);
        if (msg.getSize() > start)
            setSecurityBuffer(msg, f.at, msg.getSize() - start, start);
    }
    log.logDataX("ntlmDomain", m_domain);
    log.logDataX("ntlmUsername", m_userName);
    log.logDataX("workstation", m_workstation);

    DataBuffer cc;
    // A preset challenge counts only if it is exactly eight bytes; otherwise a random one is
    // drawn, and the call fails if that is impossible.
    if (m_clientChallenge.getSize() == 8) {
        log.logInfo("Using pre-set client challenge.");
        cc.appendDb(m_clientChallenge);
    } else {
        log.logInfo("Generating random client challenge.");
        unsigned char r[8];
        if (!systemRandomBytes(8, r)) {
            log.logError("No random bytes for the client challenge.");
            return false;
        }
        cc.append(r, 8);
    }
    hexDump(log, "ClientChallenge", cc);
    log.logDataLong("NtlmVersion", m_ntlmVersion);

    DataBuffer lm, nt;
    // Any version number other than 1 selects the NTLMv2 responses.
    if (m_ntlmVersion == 1)
        computeV1Responses(t2, cc, lm, nt);
    else
        computeV2Responses(t2, cc, lm, nt);
    hexDump(log, "LmResponse", lm);
    hexDump(log, "NtResponse", nt);

    // The offset argument is the size before the append, so each descriptor must be set before its
    // data is added. The responses may follow the names although their descriptors come first,
    // because each descriptor carries its own offset.
    setSecurityBuffer(msg, 12, lm.getSize(), msg.getSize());
    msg.appendDb(lm);
    setSecurityBuffer(msg, 20, nt.getSize(), msg.getSize());
    msg.appendDb(nt);
    msg.encodeDb("base64", out);
    return true;
}
