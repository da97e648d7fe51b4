// The SSH data types, the per-direction cipher state, the binary packet
// protocol and the dispatch loop that every waiting operation runs.
#include "netlib/net/SshTransport.h"

#include "netlib/base/LogBase.h"
#include "netlib/base/PrintableText.h"
#include "netlib/base/SystemServices.h"
#include "netlib/base/ProgressMonitor.h"
#include "netlib/crypto/BlockCipher.h"
#include "netlib/crypto/Blowfish2.h"
#include "netlib/crypto/Hmac.h"
#include "netlib/crypto/HashId.h"
#include "netlib/crypto/Rijndael.h"
#include "netlib/crypto/TesvarnArc4.h"
#include "netlib/crypto/TesvarnDes.h"
#include "netlib/crypto/TwoFish.h"
#include "netlib/net/SshChannel.h"
#include "netlib/pki/PkiRandom.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// Turns message payloads into encrypted, authenticated SSH packets and back. Going out,
// sendMessage has appendPacket compress, pad, MAC and encrypt the payload, and sendPackets writes
// the bytes. Coming in, genRead calls readRawPacket, whose decodePacket undoes those steps, then
// acts on the message type until the caller's condition is met. m_out and m_in hold the running
// state of the two directions: cipher chain, MAC key, sequence number and compression. Building or
// decoding a packet advances that state, so packets must go out in the order they were built.
// setDirectionKeys replaces a direction's keys between packets.
void SshReadResult::clear()
{
    eof = close = disconnected = satisfied = false;
    msgType = 0;
    payload.clear();
    status.clear();
}

// ---------------------------------------------------------------- data types

void sshWriteByte(unsigned char b, DataBuffer &out) { out.appendChar(b); }
// Writes exactly 1 for true, while sshReadBoolean takes any nonzero byte as true.
void sshWriteBoolean(bool b, DataBuffer &out) { out.appendChar(b ? 1 : 0); }

// Most significant byte first, as SSH orders its integers: 258 goes out as 00 00 01 02.
void sshWriteUint32(uint32_t v, DataBuffer &out)
{
    unsigned char b[4] = {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
                          static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
    out.append(b, 4);
}

// Expects words in the layout wordsToSshMpint understands; that helper produces the number's bytes
// and only the length prefix is added here. Magnitudes held as big-endian bytes go through
// sshWriteMpintBytes instead.
void sshWriteMpint(const uint32_t *words, DataBuffer &out)
{
    DataBuffer body;
    wordsToSshMpint(words, body);
    sshWriteDataBuffer(body, out);
}

void sshWriteMpintBytes(const unsigned char *mag, uint32_t n, DataBuffer &out)
{
    // An mpint must be in its shortest form, so leading zero bytes go first. A value of zero
    // shrinks to n = 0 and is written as a bare length of 0.
    while (n && *mag == 0) {
        ++mag;
        --n;
    }
    // The top bit of an mpint is its sign, so a positive number that starts with a high bit needs
    // a zero byte in front. The input 00 80 is stripped to 80, padded, and written as 00 00 00 02
    // 00 80.
    bool pad = n && (mag[0] & 0x80);
    sshWriteUint32(n + (pad ? 1 : 0), out);
    if (pad)
        out.appendChar(0);
    if (n)
        out.append(mag, n);
}

void sshWriteCString(const char *s, DataBuffer &out)
{
    // A null pointer is written as an empty string: a length of 0 and no bytes.
    uint32_t n = s ? static_cast<uint32_t>(std::strlen(s)) : 0;
    sshWriteBytes(reinterpret_cast<const unsigned char *>(s), n, out);
}

void sshWriteStringBuffer(const StringBuffer &s, DataBuffer &out)
{
    sshWriteBytes(reinterpret_cast<const unsigned char *>(s.getString()), static_cast<uint32_t>(s.getLength()),
                  out);
}

void sshWriteDataBuffer(const DataBuffer &s, DataBuffer &out) { sshWriteBytes(s.getData(), s.getSize(), out); }

// The length prefix is written even when n is 0, and in that case data is never touched and may be
// null. The other string writers here rely on that.
void sshWriteBytes(const unsigned char *data, uint32_t n, DataBuffer &out)
{
    sshWriteUint32(n, out);
    if (n)
        out.append(data, n);
}

// This and the other readers advance pos only on success, so a failed read leaves the caller's
// position where it was. Reading at or past the end gives false.
bool sshReadByte(const DataBuffer &in, uint32_t &pos, unsigned char &out)
{
    if (pos >= in.getSize())
        return false;
    out = in.getData()[pos++];
    return true;
}

bool sshReadBoolean(const DataBuffer &in, uint32_t &pos, bool &out)
{
    unsigned char b;
    if (!sshReadByte(in, pos, b))
        return false;
    out = b != 0;
    return true;
}

bool sshReadUint32(const DataBuffer &in, uint32_t &pos, uint32_t &out)
{
    // Compares by subtraction after checking pos, because pos + 4 could wrap around for a position
    // near the top of the 32-bit range.
    if (pos > in.getSize() || in.getSize() - pos < 4)
        return false;
    const unsigned char *p = in.getData() + pos;
    out = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    pos += 4;
    return true;
}

// Appends to out without clearing it first, unlike the string readers, and expects no length
// prefix in the input.
bool sshReadBytes(const DataBuffer &in, uint32_t &pos, uint32_t n, DataBuffer &out)
{
    if (pos > in.getSize() || in.getSize() - pos < n)
        return false;
    out.append(in.getData() + pos, n);
    pos += n;
    return true;
}

namespace {
// Common core of the string readers. It works on a copy of the position and commits it only when
// the length and the bytes are both good. With pos 1 and a length field of 3, the bytes start at 5
// and pos ends at 8.
bool readLimitedString(const DataBuffer &in, uint32_t &pos, uint32_t limit, DataBuffer &out)
{
    uint32_t p = pos, n = 0;
    // The order of the tests matters: n is meaningful only after sshReadUint32 succeeds, and p is
    // then within the buffer, so the subtraction cannot wrap. A length above the limit fails even
    // if the bytes are present.
    if (!sshReadUint32(in, p, n) || n > limit || in.getSize() - p < n)
        return false;
    out.clear();
    out.append(in.getData() + p, n);
    pos = p + n;
    return true;
}
} // namespace

bool sshReadString(const DataBuffer &in, uint32_t &pos, DataBuffer &out)
{
    return readLimitedString(in, pos, kSshMaxBinaryLength, out);
}

bool sshReadBinaryString(const DataBuffer &in, uint32_t &pos, DataBuffer &out) { return sshReadString(in, pos, out); }

// Takes the smaller kSshMaxTextLength limit, not the one for binary strings. The bytes are copied
// by count and their character encoding is not checked.
bool sshReadText(const DataBuffer &in, uint32_t &pos, StringBuffer &out)
{
    DataBuffer b;
    if (!readLimitedString(in, pos, kSshMaxTextLength, b))
        return false;
    out.clear();
    out.appendN(reinterpret_cast<const char *>(b.getData()), static_cast<int>(b.getSize()));
    return true;
}

// On success with a non-null out, the caller owns the returned array; whatever *out pointed to
// before is overwritten, not freed. With a null out the number is checked and skipped.
bool sshReadMpint(const DataBuffer &in, uint32_t &pos, WordArrayInt *out)
{
    uint32_t p = pos;
    DataBuffer b;
    if (!readLimitedString(in, p, kSshMaxTextLength, b))
        return false;
    // A set top bit marks a negative number in SSH's encoding. Only non-negative values are
    // accepted.
    if (b.getSize() && (b.getData()[0] & 0x80))
        return false;
    WordArrayInt w = wordsFromBytes(b.getData(), b.getSize());
    if (!w)
        return false;
    if (out)
        *out = w;
    else
        freeWords(w);
    pos = p;
    return true;
}

// Splits a comma-separated list and drops empty names, so "a,,b" gives a and b. An empty string is
// a valid list with no names, and out is replaced only when the text could be read.
bool sshReadNameList(const DataBuffer &in, uint32_t &pos, std::vector<std::string> &out)
{
    StringBuffer s;
    uint32_t p = pos;
    if (!sshReadText(in, p, s))
        return false;
    out.clear();
    std::string all(s.getString(), static_cast<size_t>(s.getLength()));
    size_t start = 0;
    // start may equal the size after a trailing comma: for "a," the second pass begins at 2, finds
    // nothing to add, and moves start to 3, which ends the loop.
    while (start <= all.size() && !all.empty()) {
        size_t comma = all.find(',', start);
        if (comma == std::string::npos)
            comma = all.size();
        if (comma > start)
            out.push_back(all.substr(start, comma - start));
        start = comma + 1;
    }
    pos = p;
    return true;
}

// The result is either a string literal or buf itself, so for an unlisted number it lives only as
// long as the caller's buffer. The overload without a buffer is the one genRead uses for the
// transcript.
const char *sshMessageName(int msgType, char *buf, uint32_t bufSize)
{
    static const struct {
        int n;
        const char *name;
    } names[] = {{1, "DISCONNECT"},
                 {2, "IGNORE"},
                 {3, "UNIMPLEMENTED"},
                 {4, "DEBUG"},
                 {5, "SERVICE_REQUEST"},
                 {6, "SERVICE_ACCEPT"},
                 {20, "KEXINIT"},
                 {21, "NEWKEYS"},
                 {30, "KEXDH_INIT"},
                 {31, "KEX_DH_GEX_GROUP/KEXDH_REPLY"},
                 {32, "KEX_DH_GEX_INIT"},
                 {33, "KEX_DH_GEX_REPLY"},
                 {50, "USERAUTH_REQUEST"},
                 {51, "USERAUTH_FAILURE"},
                 {52, "USERAUTH_SUCCESS"},
                 {53, "USERAUTH_BANNER"},
                 {60, "USERAUTH_PK_OK"},
                 {61, "USERAUTH_INFO_RESPONSE"},
                 {80, "GLOBAL_REQUEST"},
                 {81, "REQUEST_SUCCESS"},
                 {82, "REQUEST_FAILURE"},
                 {90, "CHANNEL_OPEN"},
                 {91, "CHANNEL_OPEN_CONFIRMATION"},
                 {92, "CHANNEL_OPEN_FAILURE"},
                 {93, "CHANNEL_WINDOW_ADJUST"},
                 {94, "CHANNEL_DATA"},
                 {95, "CHANNEL_EXTENDED_DATA"},
                 {96, "CHANNEL_EOF"},
                 {97, "CHANNEL_CLOSE"},
                 {98, "CHANNEL_REQUEST"},
                 {99, "CHANNEL_SUCCESS"},
                 {100, "CHANNEL_FAILURE"}};
    for (const auto &e : names)
        if (e.n == msgType)
            return e.name;
    std::snprintf(buf, bufSize, "Unknown(%d)", msgType);
    return buf;
}

// ---------------------------------------------------------------- ciphers

struct SshCipherState::Impl {
    Rijndael aes;
    TwoFish twofish;
    Blowfish2 blowfish;
    TesvarnDes des;
    TesvarnArc4 rc4;
    // The running CBC chaining block. It starts as the IV and outlives a single call to process,
    // because SSH chains from one packet into the next. Ciphers with 8-byte blocks use only the
    // first half.
    unsigned char chain[16] = {};
};

SshCipherState::SshCipherState() = default;
SshCipherState::~SshCipherState() = default;

// Gives 1 for the stream ciphers and 0 for no cipher. The packet code treats anything under 8 as
// 8, since SSH aligns packets to at least 8 bytes.
int SshCipherState::blockSize() const
{
    switch (m_id) {
    case kSshAes256Cbc:
    case kSshAes128Cbc:
    case kSshTwofish256Cbc:
    case kSshTwofish128Cbc:
        return 16;
    case kSshBlowfishCbc:
    case kSsh3desCbc:
        return 8;
    case kSshArcfour128:
    case kSshArcfour256:
        return 1;
    default:
        return 0;
    }
}

// Keys longer than the cipher needs are accepted and only the leading keyBytes are used; shorter
// ones fail. The direction is fixed here, so one object can encrypt or decrypt but not both.
bool SshCipherState::setup(int cipherId, bool encrypt, const DataBuffer &key, const DataBuffer &iv)
{
    m_impl = std::make_unique<Impl>();
    m_id = kSshCipherNone;
    m_encrypt = encrypt;
    Impl &s = *m_impl;
    LogNull log;
    uint32_t keyBytes = 0;
    switch (cipherId) {
    // No cipher is a valid choice and needs neither key nor IV; process then leaves the data as it
    // is.
    case kSshCipherNone:
        return true;
    case kSshAes256Cbc:
    case kSshAes128Cbc:
        keyBytes = cipherId == kSshAes256Cbc ? 32 : 16;
        if (key.getSize() < keyBytes)
            return false;
        s.aes.setKeyLength(static_cast<int>(keyBytes * 8));
        s.aes.setKeyBytes(key.getData(), keyBytes);
        // The second argument selects the key schedule, 0 for encryption and 1 for decryption.
        // Twofish below follows the same convention.
        if (!s.aes.makeKey(Rijndael::kModeCbc, encrypt ? 0 : 1))
            return false;
        break;
    case kSshTwofish256Cbc:
    case kSshTwofish128Cbc: {
        keyBytes = cipherId == kSshTwofish256Cbc ? 32 : 16;
        if (key.getSize() < keyBytes)
            return false;
        DataBuffer k;
        k.append(key.getData(), keyBytes);
        s.twofish.setKeyLength(static_cast<int>(keyBytes * 8));
        s.twofish.setKeyBytes(k);
        s.twofish.makeKey(encrypt ? 0 : 1);
        // k is a second copy of the key made only to pass it on, so it is wiped as soon as the
        // schedule exists.
        k.secureClear();
        break;
    }
    case kSshBlowfishCbc: {
        keyBytes = 16;
        if (key.getSize() < keyBytes)
            return false;
        DataBuffer k;
        k.append(key.getData(), keyBytes);
        s.blowfish.setKeyLength(128);
        s.blowfish.setKeyBytes(k);
        // No direction is passed: Blowfish builds one schedule, and process picks encryptBlock or
        // decryptBlock later.
        s.blowfish.makeKey();
        k.secureClear();
        break;
    }
    case kSsh3desCbc: {
        // Three DES keys of 8 bytes each; the 192 bits passed to setKey include the parity bits.
        keyBytes = 24;
        if (key.getSize() < keyBytes)
            return false;
        DataBuffer k;
        k.append(key.getData(), keyBytes);
        s.des.setKey(k, 192, log);
        k.secureClear();
        break;
    }
    case kSshArcfour128:
    case kSshArcfour256: {
        keyBytes = cipherId == kSshArcfour256 ? 32 : 16;
        if (key.getSize() < keyBytes)
            return false;
        DataBuffer k;
        k.append(key.getData(), keyBytes);
        s.rc4.setKey(k, static_cast<int>(keyBytes));
        k.secureClear();
        // RFC 4345: the first 1536 bytes of keystream are weak and thrown away.
        if (!s.rc4.discardKeystream())
            return false;
        // The stream ciphers return here because they have no IV. Their state is the keystream
        // position inside rc4, not the chain.
        m_id = cipherId;
        return true;
    }
    default:
        return false;
    }
    m_id = cipherId;
    // blockSize reads m_id, which is why the id is stored before the IV is checked: 16 bytes are
    // needed for AES and Twofish, 8 for Blowfish and triple DES.
    uint32_t bs = static_cast<uint32_t>(blockSize());
    if (iv.getSize() < bs)
        return false;
    std::memcpy(s.chain, iv.getData(), bs);
    return true;
}

// Transforms the data in place. For the block ciphers n must be a multiple of the block size, as
// leftover bytes would stay untouched; appendPacket and decodePacket both arrange this. Calls must
// follow the order of the stream, since they move the chain or keystream forward.
void SshCipherState::process(unsigned char *data, uint32_t n)
{
    if (!m_impl || m_id == kSshCipherNone || !n)
        return;
    Impl &s = *m_impl;
    if (m_id == kSshArcfour128 || m_id == kSshArcfour256) {
        s.rc4.cryptBytes(data, data, n);
        return;
    }
    uint32_t bs = static_cast<uint32_t>(blockSize());
    size_t blocks = n / bs;
    switch (m_id) {
    case kSshAes256Cbc:
    case kSshAes128Cbc:
        // The whole packet in one call: AES-NI decrypts several blocks at once.
        s.aes.cbcStream(m_encrypt, data, blocks, data, s.chain);
        break;
    case kSshTwofish256Cbc:
    case kSshTwofish128Cbc:
        // Encryption and decryption need different CBC loops: encrypting feeds the ciphertext just
        // produced into the next block, while decrypting feeds in the ciphertext just read. The
        // lambda supplies only the single-block step.
        if (m_encrypt)
            cipher_modes::cbcEncrypt<16>(data, data, blocks, s.chain, [&](const unsigned char *i, unsigned char *o) {
                s.twofish.encryptBlock(i, o);
            });
        else
            cipher_modes::cbcDecrypt<16>(data, data, blocks, s.chain, [&](const unsigned char *i, unsigned char *o) {
                s.twofish.decryptBlock(i, o);
            });
        break;
    case kSshBlowfishCbc:
        if (m_encrypt)
            cipher_modes::cbcEncrypt<8>(data, data, blocks, s.chain, [&](const unsigned char *i, unsigned char *o) {
                s.blowfish.encryptBlock(i, o);
            });
        else
            cipher_modes::cbcDecrypt<8>(data, data, blocks, s.chain, [&](const unsigned char *i, unsigned char *o) {
                s.blowfish.decryptBlock(i, o);
            });
        break;
    case kSsh3desCbc:
        if (m_encrypt)
            cipher_modes::cbcEncrypt<8>(data, data, blocks, s.chain,
                                        [&](const unsigned char *i, unsigned char *o) { s.des.encryptBlock(i, o); });
        else
            cipher_modes::cbcDecrypt<8>(data, data, blocks, s.chain,
                                        [&](const unsigned char *i, unsigned char *o) { s.des.decryptBlock(i, o); });
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------- packets

SshTransport::SshTransport() { m_clientIdent.setString("SSH-2.0-quenbrook_1.0"); }

// Wipes m_K before the memory is released, then closes the socket.
SshTransport::~SshTransport()
{
    m_K.secureClear();
    LogNull log;
    m_socket.closeSocket(log);
}

// Installs new keys for one direction. The sequence number is left alone, because SSH counts
// packets over the whole connection and the count is part of the MAC input; resetting it at a
// re-key would make the next MAC fail.
bool SshTransport::setDirectionKeys(bool outgoing, int cipherId, int macId, int compId, const DataBuffer &key,
                                    const DataBuffer &iv, const DataBuffer &macKey, LogBase &log)
{
    SshDirection &d = outgoing ? m_out : m_in;
    // The cipher goes first so that a failure returns before the ids and the MAC key are replaced.
    if (!d.cipher.setup(cipherId, outgoing, key, iv)) {
        log.logError("Failed to set up the cipher.");
        return false;
    }
    d.cipherId = cipherId;
    d.macId = macId;
    // The old key must be emptied out first because append adds to the existing contents.
    d.macKey.secureClear();
    d.macKey.append(macKey.getData(), macKey.getSize());
    if (compId && !d.compId)
        d.zlibFresh = true;
    d.compId = compId;
    return true;
}

namespace {
// The MAC covers the sequence number as four big-endian bytes followed by the unencrypted packet
// from its length field to the end of the padding. It therefore has to run before encryption and
// after decryption. out receives 20 bytes for SHA-1 and 16 for MD5, which is used for any other
// macId.
void computeMac(const SshDirection &d, const unsigned char *packet, uint32_t n, unsigned char *out)
{
    HmacStream mac(d.macId == kSshHmacSha1 ? kHashSha1 : kHashMd5, d.macKey.getData(), d.macKey.getSize());
    unsigned char seq[4] = {static_cast<unsigned char>(d.seq >> 24), static_cast<unsigned char>(d.seq >> 16),
                            static_cast<unsigned char>(d.seq >> 8), static_cast<unsigned char>(d.seq)};
    mac.update(seq, 4);
    mac.update(packet, n);
    mac.final(out);
}

bool equalConstantTime(const unsigned char *a, const unsigned char *b, uint32_t n)
{
    // Differences are gathered over all n bytes without an early exit, so the time taken does not
    // tell how many leading bytes matched. volatile keeps the compiler from shortening the loop.
    volatile unsigned char diff = 0;
    for (uint32_t i = 0; i < n; ++i)
        diff = diff | static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}
} // namespace

// Replaces the contents of out with a single packet, where appendPacket adds to them. A packet
// built here has already used up a sequence number and moved the cipher on, so it has to be sent
// before any packet built later.
bool SshTransport::buildPacket(const DataBuffer &payload, DataBuffer &out, LogBase &log)
{
    out.clear();
    return appendPacket(payload.getData(), payload.getSize(), nullptr, 0, out, log);
}

// Fills out from m_padPool, where m_padPos marks the first unused byte and a value equal to the
// pool size means empty. With 3 bytes left and 9 wanted, it takes 3, refills, then takes 6.
bool SshTransport::paddingBytes(uint32_t n, unsigned char *out)
{
    // Drawn from the system's generator in blocks: one call per packet would
    // cost a system call for every few kilobytes sent.
    while (n) {
        if (m_padPos == sizeof m_padPool) {
            if (!systemRandomBytes(sizeof m_padPool, m_padPool))
                return false;
            m_padPos = 0;
        }
        uint32_t take = std::min<uint32_t>(n, static_cast<uint32_t>(sizeof m_padPool - m_padPos));
        std::memcpy(out, m_padPool + m_padPos, take);
        // A padding byte is used once: what went out is not kept.
        std::memset(m_padPool + m_padPos, 0, take);
        m_padPos += take;
        out += take;
        n -= take;
    }
    return true;
}

// The payload comes in two pieces so that a short header and a large body need not be joined
// first. Packets already in out are kept, which lets a caller collect several for one sendPackets
// call. head and body must not point into out, since growing it can move its memory.
bool SshTransport::appendPacket(const unsigned char *head, uint32_t headLen, const unsigned char *body,
                                uint32_t bodyLen, DataBuffer &out, LogBase &log)
{
    DataBuffer joined, compressed;
    // The compressor takes one buffer, so the pieces are joined here. Afterwards head refers to
    // the compressed bytes and body is emptied, and the rest of the method runs the same way with
    // or without compression.
    if (m_out.compId) {
        joined.append(head, headLen);
        if (bodyLen)
            joined.append(body, bodyLen);
        // The zlib header opens a stream once. Later packets continue the same stream, so their
        // compressed form depends on those sent before them.
        if (m_out.zlibFresh) {
            if (!m_out.zlib.beginZlib(compressed, log))
                return false;
            m_out.zlibFresh = false;
        }
        if (!m_out.zlib.moreCompress(joined, compressed, log, nullptr)) {
            log.logError("Failed to compress the packet.");
            return false;
        }
        head = compressed.getData();
        headLen = compressed.getSize();
        body = nullptr;
        bodyLen = 0;
    }
    int cbs = m_out.cipher.blockSize();
    uint32_t bs = cbs >= 8 ? static_cast<uint32_t>(cbs) : 8;
    uint32_t len = headLen + bodyLen;
    // Length field, padding count, payload and padding together must fill whole blocks, with at
    // least 4 bytes of padding. For a 10-byte payload and 8-byte blocks, 15 % 8 = 7 leaves 1; that
    // is too few, so padding becomes 9 and the total 24.
    uint32_t padding = bs - (len + 5) % bs;
    if (padding < 4)
        padding += bs;
    uint32_t total = padding + len + 5;
    if (total < 16) {
        padding += bs;
        total += bs;
    }
    uint32_t macLen = static_cast<uint32_t>(m_out.macLength());
    // Kept as an offset and not a pointer, because ensureCapacity may move the buffer. It also
    // marks where to cut back if the padding fails.
    const uint32_t start = out.getSize();
    // The packet is written in place at the end of out: header, payload,
    // padding, then encrypted there and its MAC appended.
    if (!out.ensureCapacity(start + total + macLen)) {
        log.logError("Out of memory.");
        return false;
    }
    out.setSize(start + total);
    unsigned char *p = out.getData() + start;
    // The length field counts neither itself nor the MAC: the 24-byte packet from the example
    // carries 20.
    const uint32_t lenField = total - 4;
    p[0] = static_cast<unsigned char>(lenField >> 24);
    p[1] = static_cast<unsigned char>(lenField >> 16);
    p[2] = static_cast<unsigned char>(lenField >> 8);
    p[3] = static_cast<unsigned char>(lenField);
    p[4] = static_cast<unsigned char>(padding);
    if (headLen)
        std::memcpy(p + 5, head, headLen);
    if (bodyLen)
        std::memcpy(p + 5 + headLen, body, bodyLen);
    if (!paddingBytes(padding, p + 5 + len)) {
        // Removes the half-written packet, so earlier packets in out remain usable.
        out.setSize(start);
        log.logError("No random bytes for the padding.");
        return false;
    }
    // Large enough for SHA-1, the longer of the two MACs. It is computed while the packet is still
    // plaintext, then appended after encryption and sent unencrypted.
    unsigned char mac[20];
    if (macLen)
        computeMac(m_out, p, total, mac);
    m_out.cipher.process(p, total);
    if (macLen)
        out.append(mac, macLen);
    // A one-shot switch that flips the lowest bit of the packet's last byte. With a MAC in use
    // that byte belongs to the MAC, so the receiver's comparison fails.
    if (corruptNextOutgoing && out.getSize() - start > 8) {
        corruptNextOutgoing = false;
        out.getData()[out.getSize() - 1] ^= 0x01;
    }
    // Counted only for a finished packet, as the receiver keeps the same count for its own MAC
    // check.
    ++m_out.seq;
    return true;
}

// Returns only literals, so the result never expires. transcript compares its text with
// "CHANNEL_DATA" to fold runs of data messages, so the string for 94 must stay the same there and
// here.
const char *sshMessageName(int msgType)
{
    switch (msgType) {
    case 1: return "DISCONNECT";
    case 2: return "IGNORE";
    case 3: return "UNIMPLEMENTED";
    case 4: return "DEBUG";
    case 5: return "SERVICE_REQUEST";
    case 6: return "SERVICE_ACCEPT";
    case 20: return "KEXINIT";
    case 21: return "NEWKEYS";
    case 30: return "KEXDH_INIT";
    case 31: return "KEXDH_REPLY";
    case 32: return "KEX_DH_GEX_INIT";
    case 33: return "KEX_DH_GEX_REPLY";
    case 34: return "KEX_DH_GEX_REQUEST";
    case 50: return "USERAUTH_REQUEST";
    case 51: return "USERAUTH_FAILURE";
    case 52: return "USERAUTH_SUCCESS";
    case 53: return "USERAUTH_BANNER";
    case 60: return "USERAUTH_PK_OK";
    case 80: return "GLOBAL_REQUEST";
    case 81: return "REQUEST_SUCCESS";
    case 82: return "REQUEST_FAILURE";
    case 90: return "CHANNEL_OPEN";
    case 91: return "CHANNEL_OPEN_CONFIRMATION";
    case 92: return "CHANNEL_OPEN_FAILURE";
    case 93: return "CHANNEL_WINDOW_ADJUST";
    case 94: return "CHANNEL_DATA";
    case 95: return "CHANNEL_EXTENDED_DATA";
    case 96: return "CHANNEL_EOF";
    case 97: return "CHANNEL_CLOSE";
    case 98: return "CHANNEL_REQUEST";
    case 99: return "CHANNEL_SUCCESS";
    case 100: return "CHANNEL_FAILURE";
    default: return "UNKNOWN";
    }
}

// An index other than 0 or 1 is ignored, which keeps the array access in range; clearTranscript
// does the same.
void SshTransport::setTranscriptOn(int which, bool on)
{
    if (which == 0 || which == 1)
        m_transcriptOn[which] = on;
}

// Needs to return a reference whatever the index, so anything other than 1 gives the first
// transcript.
const StringBuffer &SshTransport::transcriptText(int which) const { return m_transcript[which == 1 ? 1 : 0]; }

void SshTransport::clearTranscript(int which)
{
    if (which == 0 || which == 1)
        m_transcript[which].clear();
}

// Adds a line to whichever of the two transcripts is switched on. They are handled separately
// since one may have been enabled or cleared in the middle of a run.
void SshTransport::transcript(const char *prefix, const char *text)
{
    for (int i = 0; i < 2; ++i) {
        if (!m_transcriptOn[i])
            continue;
        StringBuffer &t = m_transcript[i];
        // A run of data messages is one entry: "CHANNEL_DATA...".
        if (text && std::strcmp(text, "CHANNEL_DATA") == 0) {
            // The first data message writes a normal line. The second finds it, cuts off its two
            // line-end characters and puts "..." in front of new ones. From the third on, this
            // test matches and nothing is added.
            if (t.endsWith("CHANNEL_DATA...\r\n"))
                continue;
            if (t.endsWith("CHANNEL_DATA\r\n")) {
                t.shorten(2);
                t.append("...\r\n");
                continue;
            }
        }
        t.append(prefix);
        t.append(text ? text : "");
        t.append("\r\n");
    }
}

// The transcript entry is made before the packet is built, so a failed send appears as the message
// name followed by "Failed to send."
bool SshTransport::sendMessage(const char *name, const DataBuffer &payload, ProgressMonitor *pm, LogBase &log)
{
    transcript("TRAN> ", name);
    DataBuffer packet;
    if (!appendPacket(payload.getData(), payload.getSize(), nullptr, 0, packet, log)) {
        log.logError("Failed to build the packet.");
        log.logData("message", name);
        return false;
    }
    return sendPackets(packet, name, pm, log);
}

// Takes finished packets and only writes them. name serves the error log and does not affect what
// is sent.
bool SshTransport::sendPackets(const DataBuffer &packets, const char *name, ProgressMonitor *pm, LogBase &log)
{
    // The packets in one send where the socket takes them: no run of small writes.
    if (!m_socket.sendBytes(packets.getData(), packets.getSize(), packets.getSize(), heartbeatMs, log, pm)) {
        transcript("", "Failed to send.");
        log.logError("Failed to send.");
        log.logData("message", name);
        return false;
    }
    return true;
}

// Decodes one packet through readExact, which must deliver exactly the requested bytes or return
// false. payload receives the message starting with its type byte. Except for a read that fails
// before any byte arrives, a false return means the stream can no longer be followed.
bool SshTransport::decodePacket(const ExactReader &readExact, DataBuffer &payload, LogBase &log)
{
    payload.clear();
    // The sequence number advances only once a packet has begun: a read that
    // times out before its first byte leaves the stream where it was.
    const uint32_t seq = m_in.seq;
    int cbs = m_in.cipher.blockSize();
    // Only the first block can be read at first, because the packet's length is encrypted inside
    // it. Without a block cipher, 8 bytes are enough to reach the length and padding fields.
    uint32_t first = cbs >= 8 ? static_cast<uint32_t>(cbs) : 8;
    DataBuffer packet;
    if (!packet.ensureCapacity(first)) {
        log.logError("Out of memory.");
        return false;
    }
    packet.setSize(first);
    if (!readExact(packet.getData(), first)) {
        log.logError("Failed to read data on SSH connection.");
        return false;
    }
    m_in.seq = seq + 1;
    m_in.cipher.process(packet.getData(), first);
    uint32_t pos = 0, packetLen = 0;
    // The result needs no check: at least 8 bytes were read.
    sshReadUint32(packet, pos, packetLen);
    // The length is checked before anything is allocated for it: a forged or
    // garbled length must not make us wait for or buffer gigabytes.
    if (packetLen > MaxIncomingPacket) {
        log.logError("Packet length too large.");
        log.logDataLong("packetLen", static_cast<int32_t>(packetLen));
        return false;
    }
    // packetLen + 4 cannot wrap after the limit above. A length of 20 gives 24, which fits 8-byte
    // blocks and leaves 16 bytes to read; 21 gives 25 and is refused.
    if (packetLen + 4 < first || (packetLen + 4) % first != 0) {
        log.logError("Packet length is not a multiple of the block size.");
        log.logDataLong("packetLen", static_cast<int32_t>(packetLen));
        return false;
    }
    uint32_t rest = packetLen + 4 - first;
    if (rest) {
        if (!packet.ensureCapacity(packetLen + 4)) {
            log.logError("Out of memory.");
            return false;
        }
        packet.setSize(packetLen + 4);
        if (!readExact(packet.getData() + first, rest)) {
            log.logError("Failed to read more data on SSH connection.");
            return false;
        }
        // Continues from where the first block ended. The chain or keystream kept in the cipher
        // makes the two calls equal to one over the whole packet.
        m_in.cipher.process(packet.getData() + first, rest);
    }
    uint32_t macLen = static_cast<uint32_t>(m_in.macLength());
    if (macLen) {
        unsigned char got[20], want[20];
        if (!readExact(got, macLen)) {
            log.logError(m_in.macId == kSshHmacSha1 ? "Failed to read HMAC_SHA1" : "Failed to read HMAC_MD5");
            return false;
        }
        // computeMac takes the number from the direction state, which has already moved on. It is
        // set back to this packet's own number for the calculation and then restored.
        uint32_t saved = m_in.seq;
        m_in.seq = seq;
        computeMac(m_in, packet.getData(), packet.getSize(), want);
        m_in.seq = saved;
        if (!equalConstantTime(got, want, macLen)) {
            log.logError("MAC of the incoming packet does not match.");
            return false;
        }
    }
    uint32_t body = packetLen;
    // The smallest SSH packet is 16 bytes including its 4-byte length field, which leaves 12.
    if (body < 12) {
        log.logError("Packet smaller than minimum size.");
        log.logDataLong("packetLen", static_cast<int32_t>(body));
        return false;
    }
    uint32_t padLen = packet.getData()[4];
    // Requires at least one payload byte and keeps the subtraction below from wrapping. With a
    // length of 20 and 9 bytes of padding, the payload is 20 - 9 - 1 = 10 bytes.
    if (padLen + 1 >= body) {
        log.logError("Payload is empty");
        return false;
    }
    uint32_t payloadLen = body - padLen - 1;
    if (m_in.compId) {
        DataBuffer compressed;
        compressed.append(packet.getData() + 5, payloadLen);
        bool ok;
        // The first compressed packet starts with the zlib header and goes through the call that
        // expects one. Those after it carry on the same stream without a header.
        if (m_in.zlibFresh) {
            ok = m_in.zlib.zlibDecompress(compressed, payload, log);
            m_in.zlibFresh = false;
        } else {
            ok = m_in.zlib.inflateRaw(compressed, payload, log);
        }
        if (!ok) {
            log.logError("Failed to decompress the packet.");
            return false;
        }
        if (payload.getSize() > MaxIncomingPacket) {
            log.logError("Decompressed packet too large.");
            return false;
        }
    } else {
        payload.append(packet.getData() + 5, payloadLen);
    }
    // The buffer holds the decrypted message, so it is wiped once the payload has been copied out.
    packet.secureClear();
    return true;
}

void SshTransport::closeAfterFailure(LogBase &log) { m_socket.closeSocket(log); }

// Supplies decodePacket with socket reads and sorts failures into st. A timeout before any byte
// arrives keeps the connection open, so the caller may simply try again. An idleMs of 0 keeps the
// socket's own idle limit for the first read.
bool SshTransport::readRawPacket(DataBuffer &payload, uint32_t idleMs, ProgressMonitor *pm, LogBase &log,
                                 SshReadStatus &st)
{
    st.clear();
    // The reader changes the socket's idle limit while it runs, so the old value is saved here and
    // put back on success and failure alike.
    uint32_t savedIdle = m_socket.getMaxReadIdleMs();
    bool firstRead = true;
    // idleMs governs only the wait for a packet to begin. Once one has begun, an idle limit under
    // 5000 ms is raised to that, so a short polling interval does not break off a packet that is
    // still arriving.
    auto reader = [&](unsigned char *buf, uint32_t n) -> bool {
        if (firstRead && idleMs)
            m_socket.setMaxReadIdleMs(idleMs);
        else if (!firstRead && m_socket.getMaxReadIdleMs() < 5000)
            m_socket.setMaxReadIdleMs(5000);
        SocketReadParams flags;
        uint32_t got = 0;
        bool ok = m_socket.receiveNBytes(buf, n, heartbeatMs, log, pm, got, flags);
        if (!ok || got != n) {
            st.timedOut = flags.timedOut;
            st.aborted = flags.aborted;
            st.fatal = flags.fatalError;
            st.closed = flags.closedByPeer;
            // A partly read packet cannot be resumed, as the bytes are already gone from the
            // socket. It is therefore marked fatal even when the cause was only a timeout.
            if (!firstRead || got)
                st.fatal = true;
            return false;
        }
        firstRead = false;
        return true;
    };
    bool ok = decodePacket(reader, payload, log);
    m_socket.setMaxReadIdleMs(savedIdle);
    if (!ok) {
        if (st.aborted)
            log.logError("Aborted by application AbortCheck callback.");
        // Whatever went wrong after the first byte, the stream position is lost.
        if (!st.timedOut || !firstRead)
            closeAfterFailure(log);
        return false;
    }
    return true;
}

// Sends data as one SSH string. The receiver of an IGNORE message must discard it, so it has no
// effect on the session's state.
bool SshTransport::sendIgnore(const DataBuffer &data, ProgressMonitor *pm, LogBase &log)
{
    DataBuffer p;
    sshWriteByte(2, p);
    sshWriteDataBuffer(data, p);
    if (!sendMessage("IGNORE", p, pm, log)) {
        log.logError("Error sending IGNORE message");
        return false;
    }
    return true;
}

// Only announces the end of the session; the socket stays open until the caller closes it.
bool SshTransport::sendDisconnect(ProgressMonitor *pm, LogBase &log)
{
    DataBuffer p;
    sshWriteByte(1, p);
    // The SSH reason code for a disconnect by the application, followed by the description and its
    // language tag.
    sshWriteUint32(11, p);
    sshWriteCString("disconnect by application", p);
    sshWriteCString("en", p);
    if (!sendMessage("DISCONNECT", p, pm, log)) {
        log.logError("Error sending disconnect");
        return false;
    }
    log.logInfo("Sent disconnect");
    return true;
}

// ---------------------------------------------------------------- dispatch

namespace {
// Chooses log text only. genRead calls it when a message would have satisfied the caller but key
// exchange is still running.
const char *rekeyWaitText(int msgType)
{
    switch (msgType) {
    case 3:
        return "Received SSH2_MSG_UNIMPLEMENTED, but waiting for rekey to complete.";
    case 6:
        return "Received SSH2_MSG_SERVICE_ACCEPT, but waiting for rekey to complete.";
    case 60:
        return "Received SSH2_MSG_USERAUTH_PK_OK, but waiting for rekey to complete.";
    case 51:
    case 52:
        return "Received USERAUTH response, but waiting for rekey to complete.";
    case 91:
        return "Received SSH_RC_CHANNEL_OPEN_RESPONSE, but waiting for rekey to complete.";
    case 92:
        return "Received SSH2_MSG_CHANNEL_OPEN_FAILURE, but waiting for rekey to complete.";
    case 93:
        return "Received SSH_RC_WINDOW_ADJUST, but waiting for rekey to complete.";
    case 94:
        return "Received SSH2_MSG_CHANNEL_DATA, but waiting for rekey to complete.";
    case 95:
        return "Received SSH2_MSG_CHANNEL_EXTENDED_DATA, but waiting for rekey to complete.";
    case 96:
        return "Received SSH2_MSG_CHANNEL_EOF, but waiting for rekey to complete.";
    case 97:
        return "Received SSH2_MSG_CHANNEL_CLOSE, but waiting for rekey to complete.";
    case 99:
        return "Received SSH2_MSG_CHANNEL_SUCCESS, but waiting for rekey to complete.";
    case 100:
        return "Received SSH2_MSG_CHANNEL_FAILURE, but waiting for rekey to complete.";
    default:
        return "Message received, but waiting for rekey to complete.";
    }
}

// An UNIMPLEMENTED reply ends a wait for a service or for a channel to open: a server that did not
// understand the request sends no other answer, and the caller would otherwise wait for a timeout.
bool satisfies(int condition, int msgType)
{
    switch (condition) {
    case kSshRcServiceAccept:
        return msgType == 6 || msgType == 3;
    case kSshRcOpenReply:
        return msgType == 3;
    case kSshRcUserAuth:
    case kSshRcUserAuth2:
        return msgType == 51 || msgType == 52 || msgType == 60;
    default:
        return false;
    }
}
} // namespace

// Reads and handles messages until one meets condition. Messages that serve the connection itself,
// such as key exchange, banners and global requests, are dealt with on the way, so any wait also
// keeps the session running. A true return alone does not mean success: res.satisfied tells
// whether the condition was met.
bool SshTransport::genRead(int condition, uint32_t idleMs, uint32_t overallMs, SshChannel *channel,
                           SshReadResult &res, ProgressMonitor *pm, LogBase &log)
{
    res.clear();
    uint32_t start = LogBase::tickCountMs();
    DataBuffer heldBack;
    int heldType = 0;
    bool held = false;
    // A message held back for a re-key that never completed stays readable:
    // it goes to the front of the queue when the loop ends without it.
    struct Requeue {
        std::deque<DataBuffer> &queue;
        DataBuffer &message;
        bool &pending;
        ~Requeue()
        {
            // The size test covers a message that was already handed to the caller: takeFrom moved
            // its bytes out, so there is nothing to put back.
            if (pending && message.getSize()) {
                queue.emplace_front();
                queue.front().takeFrom(message);
            }
        }
    } requeue{m_queue, heldBack, held};
    for (;;) {
        // Unsigned subtraction gives the right elapsed time even if the tick counter wraps. The
        // test runs between messages, so a single read is bounded by idleMs instead; an overallMs
        // of 0 means no overall limit.
        if (overallMs && LogBase::tickCountMs() - start > overallMs) {
            log.logError("ReadTimeoutMs exceeded.");
            log.logDataLong("ReadTimeoutMs", static_cast<int32_t>(overallMs));
            res.status.timedOut = true;
            return false;
        }
        DataBuffer payload;
        SshReadStatus st;
        if (!readRawPacket(payload, idleMs, pm, log, st)) {
            res.status = st;
            if (st.timedOut)
                log.logError("SSH readRawPacket: Socket read timed out.");
            else if (!st.aborted)
                log.logError("Failed to read packet from SSH server.");
            return false;
        }
        int msgType = payload.firstByte();
        transcript("TRAN< ", sshMessageName(msgType));
        bool returnIt = false;
        switch (msgType) {
        case 1: {
            log.logInfo("Received DISCONNECT message");
            // Position 1 skips the type byte, here and in the other cases that parse the payload.
            uint32_t pos = 1, reason = 0;
            StringBuffer desc;
            // The stored reason and description change only if both fields parse. A malformed
            // DISCONNECT still ends the session and is logged with "(no description)".
            if (sshReadUint32(payload, pos, reason) && sshReadText(payload, pos, desc)) {
                m_disconnectReason = static_cast<int>(reason);
                m_disconnectDescription.setSb(desc);
                log.logDataLong("DisconnectReason", static_cast<int32_t>(reason));
                log.logDataSb("DisconnectDescription", desc);
                transcript("TRAN* Reason: ", desc.getString());
            }
            {
                StringBuffer why;
                why.append("The server disconnected: ");
                // The description is the server's text: no control bytes pass on to a terminal.
                const std::string d = printableText(desc.getString());
                why.append(d.empty() ? "(no description)" : d.c_str());
                log.logError(why.getString());
            }
            res.disconnected = true;
            m_socket.closeSocket(log);
            return false;
        }
        // IGNORE and DEBUG need no action and do not end a wait, unless the condition is
        // kSshRcAny.
        case 2:
        case 4:
            break;
        case 3:
            log.logInfo("[SSH] Received UNIMPLEMENTED message");
            returnIt = satisfies(condition, 3);
            break;
        case 6:
            if (condition == kSshRcServiceAccept)
                returnIt = true;
            else
                log.logError("Received unexpected SERVICE_ACCEPT message.");
            break;
        case 20:
        case 21:
        case 30:
        case 31:
        case 32:
        case 33:
            // Handled under any condition because the server may start a re-key at any time. The
            // flag tells runKexMessage whether the caller is itself waiting for the exchange to
            // finish.
            if (!runKexMessage(msgType, payload, condition == kSshRcKexDone, pm, log)) {
                // The two sides no longer agree on keys: nothing more can be read.
                m_socket.closeSocket(log);
                res.status.fatal = true;
                return false;
            }
            if (msgType == 21) {
                if (condition == kSshRcKexDone) {
                    res.msgType = 21;
                    res.satisfied = true;
                    return true;
                }
                // The exchange is over, so the message held since the re-key can now be returned.
                // If the caller was waiting for the exchange itself, it gets the NEWKEYS result
                // above and the held message goes back to the queue.
                if (held) {
                    res.payload.takeFrom(heldBack);
                    res.msgType = heldType;
                    res.satisfied = true;
                    return true;
                }
            }
            break;
        case 51:
        case 52:
        case 60:
            // A login result that arrives during some other wait is queued for a later reader.
            // Type 60 is dropped in that situation.
            if (condition == kSshRcUserAuth || condition == kSshRcUserAuth2)
                returnIt = true;
            else if (msgType != 60)
                queuePayload(payload);
            break;
        case 53: {
            uint32_t pos = 1;
            StringBuffer text;
            if (sshReadText(payload, pos, text))
                m_banner.setSb(text);
            log.logInfo("[SSH] Received USERAUTH_BANNER");
            break;
        }
        case 80: {
            uint32_t pos = 1;
            StringBuffer name;
            bool wantReply = false;
            if (!sshReadText(payload, pos, name) || !sshReadBoolean(payload, pos, wantReply)) {
                log.logError("Error parsing global request");
                return false;
            }
            log.logDataSb("GlobalRequestName", name);
            // Global requests are logged and refused. The reply must still be sent when asked for,
            // because the server may be waiting for it, and many servers use such requests to
            // check that the client is alive.
            if (wantReply) {
                DataBuffer reply;
                sshWriteByte(82, reply);
                if (!sendMessage("REQUEST_FAILURE", reply, pm, log)) {
                    log.logError("Error sending SSH2_MSG_REQUEST_FAILURE message to server");
                    return false;
                }
            }
            break;
        }
        default:
            if (msgType >= 91 && msgType <= 100) {
                // The channel code updates the channel's state and decides through returnIt
                // whether the message ends this wait.
                if (!handleChannelMessage(msgType, payload, condition, channel, res, returnIt, pm, log))
                    return false;
            } else {
                log.logError("Received unexpected SSH message");
                log.logDataLong("msgType", msgType);
                // Returns true with res.satisfied still false, so the caller regains control
                // without a result and without the connection being closed.
                return true;
            }
            break;
        }
        if (condition == kSshRcAny)
            returnIt = true;
        if (returnIt) {
            // The check comes after the message was handled, so a message may take effect on its
            // channel at once while its delivery waits for the new keys.
            if (m_kexInProgress) {
                // Held until the peer's NEWKEYS: the caller may not send under the old keys meanwhile.
                // A second data message waits in the queue rather than replacing the first;
                // the others have already had their effect on the channel.
                log.logInfo(rekeyWaitText(msgType));
                if (held) {
                    if (msgType == 94 || msgType == 95)
                        queuePayload(payload);
                } else {
                    heldBack.takeFrom(payload);
                    heldType = msgType;
                    held = true;
                }
                // Back to reading, since the key exchange can only finish through messages handled
                // by this same loop.
                continue;
            }
            res.payload.takeFrom(payload);
            res.msgType = msgType;
            res.satisfied = true;
            return true;
        }
        // Gives the application a chance to stop between messages, when a steady flow of traffic
        // never satisfies the condition. The connection stays open, because no packet is half read
        // at this point.
        if (pm && pm->abortCheckDefault()) {
            res.status.aborted = true;
            return false;
        }
    }
}
