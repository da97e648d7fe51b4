// The record layer of TlsProtocol: reading, checking, protecting and sending
// records, alerts and application data.
#include "netlib/base/LogBase.h"
#include "netlib/base/Md5.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/crypto/Hmac.h"
#include "netlib/crypto/Sha1.h"
#include "netlib/net/TlsEndpoint.h"
#include "netlib/net/TlsProtocol.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Treats the eight bytes as one big-endian counter. A byte that wraps to 0 carries into the byte
// before it, and the loop stops at the first byte that does not wrap: a counter ending 00 FF
// becomes 01 00. A counter of eight FF bytes comes back to zero.
void incrementSequence(unsigned char seq[8])
{
    for (int i = 7; i >= 0; --i)
        if (++seq[i] != 0)
            break;
}

// Returns nullptr for a code without an entry. TlsAlert and processAlert test for that and log the
// number instead, so a new caller must test the result too.
const char *alertText(uint32_t code)
{
    switch (code) {
    case 0: return "close notify";
    case 10: return "unexpected message";
    case 20: return "bad record mac";
    case 21: return "decryption failed";
    case 22: return "record overflow";
    case 30: return "decompression failure";
    case 40: return "handshake failure";
    case 42: return "bad certificate";
    case 43: return "unsupported certificate";
    case 44: return "certificate revoked";
    case 45: return "certificate expired";
    case 46: return "certificate unknown";
    case 47: return "illegal parameter";
    case 48: return "unknown certificate authority";
    case 49: return "access denied";
    case 50: return "decode error";
    case 51: return "decrypt error";
    case 60: return "export restriction";
    case 70: return "protocol version";
    case 71: return "insufficient security";
    case 80: return "internal error";
    case 90: return "user canceled";
    case 100: return "no renegotiation";
    default: return nullptr;
    }
}

// Returns nullptr for a type outside 20 to 23, and the callers then log the number. The names
// serve only the log; ProcessTlsRecord makes its own choice by number.
const char *contentTypeName(uint32_t t)
{
    switch (t) {
    case 20: return "ChangeCipherSpec";
    case 21: return "Alert";
    case 22: return "Handshake";
    case 23: return "Application";
    default: return nullptr;
    }
}

void logContentType(uint32_t t, LogBase &log)
{
    if (const char *n = contentTypeName(t))
        log.logData("ContentType", n);
    else
        log.logDataHex("ContentType", t);
}

} // namespace

// All four sets exist from the start, because TlsRecord and protectFragment dereference the
// current ones without a null test.
TlsProtocol::TlsProtocol()
{
    m_pendingRead = new TlsSecurityParams();
    m_pendingWrite = new TlsSecurityParams();
    m_currentRead = new TlsSecurityParams();
    m_currentWrite = new TlsSecurityParams();
}

TlsProtocol::~TlsProtocol() { reset(false); }

// Frees and wipes the connection's state. With recreate false, as the destructor calls it, the
// four parameter pointers stay null and no record may be read or sent afterwards. The sequence
// numbers are not touched: the null state computes no MAC, and installing a new set zeroes them.
void TlsProtocol::reset(bool recreate)
{
    clearHandshakeMessages();
    m_preMasterSecret.secureClear();
    m_masterSecret.secureClear();
    m_keyBlock.secureClear();
    m_clientVerifyData.secureClear();
    m_serverVerifyData.secureClear();
    m_secureRenegotiation = false;
    m_renegotiating = false;
    delete m_pendingRead;
    delete m_pendingWrite;
    delete m_currentRead;
    delete m_currentWrite;
    m_pendingRead = m_pendingWrite = m_currentRead = m_currentWrite = nullptr;
    m_handshakeQueue.removeAllObjects();
    if (m_clientCertChain) {
        m_clientCertChain->removeAllObjects();
        delete m_clientCertChain;
        m_clientCertChain = nullptr;
    }
    m_closeNotifyReceived = false;
    m_emptyRecordsInRow = 0;
    m_changeCipherSpecReceived = false;
    m_appDataTarget = nullptr;
    if (recreate) {
        m_pendingRead = new TlsSecurityParams();
        m_pendingWrite = new TlsSecurityParams();
        m_currentRead = new TlsSecurityParams();
        m_currentWrite = new TlsSecurityParams();
    }
}

// Takes ownership of p, which must not be the set already installed, since that one is deleted
// first. The sequence number restarts at zero because the peer counts records from zero under each
// new set of keys; a leftover count would make each MAC mismatch.
void TlsProtocol::installWriteParams(TlsSecurityParams *p)
{
    delete m_currentWrite;
    m_currentWrite = p;
    std::memset(m_writeSequence, 0, 8);
}

// The read-side twin of installWriteParams, with the same ownership. It must run between the last
// record under the old keys and the first under the new ones, because TlsRecord uses whichever set
// is current when it is called.
void TlsProtocol::installReadParams(TlsSecurityParams *p)
{
    delete m_currentRead;
    m_currentRead = p;
    std::memset(m_readSequence, 0, 8);
}

// The pending object itself becomes the current one, so the pending pointer needs a new object at
// once; otherwise both would name the same set and reset would delete it twice. A ChangeCipherSpec
// has to be sent before this call, since sendRecord protects with the current set.
void TlsProtocol::activatePendingWrite()
{
    installWriteParams(m_pendingWrite);
    m_pendingWrite = new TlsSecurityParams();
}

void TlsProtocol::activatePendingRead()
{
    installReadParams(m_pendingRead);
    m_pendingRead = new TlsSecurityParams();
}

// Reads the direction's sequence number but does not advance it, so callers compute the MAC first
// and call incrementSequence afterwards. A minor version of 0 selects the SSL 3.0 construction,
// any other the HMAC of TLS. length is that of the data alone, without MAC or padding.
uint32_t TlsProtocol::computeMac(TlsSecurityParams &p, bool outgoing, uint32_t contentType, uint32_t major,
                                 uint32_t minor, const unsigned char *data, uint32_t length, unsigned char mac[20])
{
    const unsigned char *seq = outgoing ? m_writeSequence : m_readSequence;
    if (minor != 0) {
        if (p.macHashId != 1 && p.macHashId != 5)
            return 0;
        // Streamed: the record is hashed where it lies, not copied behind its header.
        HmacStream h(p.macHashId, p.macSecret.getData(), p.macSecret.getSize());
        // The HMAC covers 8 sequence bytes, these 5 header bytes and then the data. The length is
        // big-endian: 300 bytes of data give 01 2C. It differs from the length on the wire, which
        // also counts MAC and padding.
        const unsigned char head[5] = {static_cast<unsigned char>(contentType), static_cast<unsigned char>(major),
                                       static_cast<unsigned char>(minor), static_cast<unsigned char>(length >> 8),
                                       static_cast<unsigned char>(length)};
        h.update(seq, 8);
        h.update(head, 5);
        h.update(data, length);
        h.final(mac);
        return p.macHashId == 1 ? 20 : 16;
    }
    // SSL 3.0: hash(secret || pad2 || hash(secret || pad1 || seq || type || length || data)).
    const unsigned char h[3] = {static_cast<unsigned char>(contentType), static_cast<unsigned char>(length >> 8),
                                static_cast<unsigned char>(length)};
    // The arrays hold the 48 pad bytes that SSL 3.0 uses with MD5; the SHA-1 branch takes only the
    // first 40 of them. The SSL 3.0 header h also leaves out the version bytes that TLS includes.
    unsigned char pad1[48], pad2[48];
    std::memset(pad1, 0x36, 48);
    std::memset(pad2, 0x5C, 48);
    if (p.macHashId == 5) {
        // Uses at most 16 bytes of the secret, the size of an MD5 hash, and fewer if the secret is
        // shorter, so the update never reads past its end. The SHA-1 branch does the same with 20.
        const uint32_t k = p.macSecret.getSize() < 16 ? p.macSecret.getSize() : 16;
        Md5 md;
        unsigned char inner[16];
        md.initialize();
        md.update(p.macSecret.getData(), k);
        md.update(pad1, 48);
        md.update(seq, 8);
        md.update(h, 3);
        md.update(data, length);
        md.final(inner);
        md.initialize();
        md.update(p.macSecret.getData(), k);
        md.update(pad2, 48);
        md.update(inner, 16);
        md.final(mac);
        return 16;
    }
    if (p.macHashId == 1) {
        const uint32_t k = p.macSecret.getSize() < 20 ? p.macSecret.getSize() : 20;
        Sha1 sh;
        unsigned char inner[20];
        sh.initialize();
        sh.process(p.macSecret.getData(), k);
        sh.process(pad1, 40);
        sh.process(seq, 8);
        sh.process(h, 3);
        sh.process(data, length);
        sh.final(inner);
        sh.initialize();
        sh.process(p.macSecret.getData(), k);
        sh.process(pad2, 40);
        sh.process(inner, 20);
        sh.final(mac);
        return 20;
    }
    // An unknown hash id leaves mac unwritten and returns 0. TlsRecord compares the returned count
    // with the length it expects before it looks at the bytes, so such a record fails there.
    return 0;
}

// Reads one record and undoes its protection in the reverse order of protectFragment: decrypt,
// strip the padding, check and strip the MAC. On success rec.fragment holds only the data,
// possibly none; what it means is left to ProcessTlsRecord. On false the contents of rec are not
// to be used.
bool TlsProtocol::TlsRecord(TlsEndpoint &ep, SocketReadParams &rp, TlsRawRecord &rec, LogBase &log, bool verbose)
{
    rec.clear();
    DataBuffer hdr;
    uint32_t got = 0;
    if (!ep.readN(5, hdr, rp, log, got) || got < 5 || hdr.getSize() < 5) {
        log.logError("Failed to read beginning of SSL/TLS record.");
        return false;
    }
    const unsigned char *h = hdr.getData();
    // An SSL 2.0 record starts with a 2-byte header whose top bit is set, followed by the message
    // type, 1 for a ClientHello. The record types 20 to 23 have that bit clear, so the two formats
    // cannot be confused.
    if ((h[0] & 0x80) && h[2] == 1) {
        if (!readSsl2ClientHello(ep, rp, rec, h, log))
            return false;
    } else {
        rec.contentType = h[0];
        rec.majorVersion = h[1];
        rec.minorVersion = h[2];
        // Big-endian length: header bytes 01 2C give 300.
        const uint32_t len = ((h[3] & 0x7F) << 8) | h[4];
        if (verbose) {
            log.logInfo("Received SSL 3.0 or TLS record...");
            log.logDataLong("m_contentType", static_cast<int32_t>(rec.contentType));
            log.logDataLong("m_majorVersion", static_cast<int32_t>(rec.majorVersion));
            log.logDataLong("m_minorVersion", static_cast<int32_t>(rec.minorVersion));
            log.logDataLong("msgLen", static_cast<int32_t>(len));
        }
        // A peer may not send more than a protected fragment can hold; a
        // larger length is garbage or an attempt to make us buffer it.
        if (len > kMaxRecordFragment) {
            log.logError("TLS record length exceeds the protocol's limit.");
            log.logDataLong("msgLen", static_cast<int32_t>(len));
            return false;
        }
        if (!ep.readN(len, rec.fragment, rp, log, got) || rec.fragment.getSize() != len) {
            log.logError("Failed to read TLS record (2)");
            log.logDataLong("tlsRec_msg", static_cast<int32_t>(rec.fragment.getSize()));
            log.logDataLong("msgLen", static_cast<int32_t>(len));
            return false;
        }
    }
    // Decryption.
    if (m_currentRead->cipherActive) {
        if (verbose)
            log.logInfo("Decrypting incoming message...");
        TlsSecurityParams &p = *m_currentRead;
        // Here ivLength serves as the block size. A block cipher's output is a whole number of
        // blocks, so with ivLength 16 a fragment of 50 bytes is refused before it reaches the
        // cipher.
        if (p.blockCipher && p.ivLength && rec.fragment.getSize() % p.ivLength != 0) {
            log.logError("Failed to decrypt SSL/TLS record.");
            return false;
        }
        DataBuffer plain;
        if (rec.fragment.getSize() && !p.cipher.decryptBytes(rec.fragment, plain, log)) {
            log.logError("Failed to decrypt SSL/TLS record.");
            return false;
        }
        // SSL 3.0 and TLS 1.0 treat the records of one direction as a single cipher stream, so
        // after the first record the cipher must carry on from where it stopped. Starting afresh
        // for each record would garble what follows.
        p.cipher.setFirstChunk(false);
        if (rec.fragment.getSize())
            rec.fragment.takeFrom(plain);
        if (p.blockCipher) {
            // The last plaintext byte gives the number of padding bytes before it and does not
            // count itself, hence pad + 1 below: a last byte of 7 removes 8 bytes.
            const uint32_t pad = rec.fragment.lastByte();
            if (verbose)
                log.logDataLong("paddingLen", static_cast<int32_t>(pad));
            rec.fragment.shorten(pad + 1);
        }
        if (verbose)
            log.logDataHexDump("decryptedMsg", rec.fragment.getData(),
                               rec.fragment.getSize() < 32 ? rec.fragment.getSize() : 32);
    }
    // MAC check.
    if (m_currentRead->macHashId != 0) {
        const uint32_t macLen = m_currentRead->macHashId == 1 ? 20 : 16;
        if (verbose)
            log.logDataLong("macLen", static_cast<int32_t>(macLen));
        // Without this test the unsigned subtraction for dataLen would wrap to a huge length, and
        // the MAC would be computed far past the end of the fragment.
        if (rec.fragment.getSize() < macLen) {
            log.logError("SSL/TLS record shorter than MAC length!");
            return false;
        }
        const uint32_t dataLen = rec.fragment.getSize() - macLen;
        unsigned char mac[20];
        // The MAC covers the data with its own length, dataLen, which is known only once the
        // padding is gone. It must also run before the read sequence number moves on, because the
        // peer used the number of this very record.
        const uint32_t n = computeMac(*m_currentRead, false, rec.contentType, rec.majorVersion, rec.minorVersion,
                                      rec.fragment.getData(), dataLen, mac);
        if (n != macLen || std::memcmp(mac, rec.fragment.getData() + dataLen, macLen) != 0) {
            log.logError("Invalid MAC");
            return false;
        }
        rec.fragment.shorten(macLen);
    }
    // Counts each record that passed the checks, empty ones and those of the null state included,
    // to stay in step with the sender's count.
    incrementSequence(m_readSequence);
    // An empty record carries nothing (OpenSSL sends one before data in
    // CBC mode), but a peer sending nothing else would keep the reader
    // going round for ever; the failure then says so.
    if (rec.fragment.getSize() == 0) {
        // The counter is a member, so a run of empty records is followed across calls. With the
        // limit at 32, the 32nd in a row is still returned as a normal, empty record and the 33rd
        // fails; a record with data sets the count back to 0.
        if (++m_emptyRecordsInRow > kMaxEmptyRecords) {
            const char *type = contentTypeName(rec.contentType);
            log.logError(("The peer sent more than " + std::to_string(kMaxEmptyRecords) +
                          " empty TLS records in a row (the last of type " +
                          (type ? std::string(type) : std::to_string(rec.contentType)) + ").")
                             .c_str());
            return false;
        }
    } else {
        m_emptyRecordsInRow = 0;
    }
    if (verbose) {
        LogContextExitor ctx(log, "TlsRecord");
        logContentType(rec.contentType, log);
        if (rec.majorVersion == 3 && rec.minorVersion <= 2) {
            log.logData("Protocol", rec.minorVersion == 0 ? "SSL 3.0" : rec.minorVersion == 1 ? "TLS 1.0" : "TLS 1.1");
        } else {
            log.logDataLong("MajorVersion", static_cast<int32_t>(rec.majorVersion));
            log.logDataLong("MinorVersion", static_cast<int32_t>(rec.minorVersion));
        }
        log.logDataLong("PacketLen", static_cast<int32_t>(256 * h[3] + h[4]));
        log.logDataHex("LengthMsb", h[3]);
        log.logDataHex("LengthLsb", h[4]);
    }
    return true;
}

// Turns an SSL 2.0 ClientHello into an ordinary handshake record, so that later code sees one
// format only. hdr holds the 2-byte record header and the first 3 bytes of the message, which are
// therefore copied rather than read again. The fields are checked against the message length
// before they are used as offsets.
bool TlsProtocol::readSsl2ClientHello(TlsEndpoint &ep, SocketReadParams &rp, TlsRawRecord &rec,
                                      const unsigned char hdr[5], LogBase &log)
{
    log.logInfo("Received SSL 2.0 ClientHello.");
    log.logInfo("2-byte record header...");
    // The length has 15 bits and counts what follows the 2-byte header: 80 2E means 46 bytes, of
    // which 3 are already in hdr and 43 are still to be read.
    const uint32_t L = ((hdr[0] & 0x7F) << 8) | hdr[1];
    log.logDataLong("recLen", static_cast<int32_t>(L));
    // Keeps L - 3 below from wrapping round to a huge read length.
    if (L < 3) {
        log.logError("Failed to read TLS record (1)");
        return false;
    }
    DataBuffer msg;
    msg.append(hdr + 2, 3);
    uint32_t got = 0;
    log.logDataLong("nToRead", static_cast<int32_t>(L - 3));
    if (L > 3 && (!ep.readN(L - 3, msg, rp, log, got) || msg.getSize() != L)) {
        log.logError("Failed to read TLS record (1)");
        return false;
    }
    // The handshake hashes cover the message as the peer sent it, without the 2-byte record
    // header. That is why the original bytes go into the transcript here, and not the rebuilt
    // ClientHello.
    m_handshakeTranscript.appendDb(msg);
    log.logDataHexDump("fullRecord", msg.getData(), msg.getSize());
    rec.contentType = 22;
    rec.majorVersion = msg.getData()[1];
    rec.minorVersion = msg.getData()[2];
    rec.fromSsl2Hello = true;
    const unsigned char *m = msg.getData();
    // The fixed part takes 9 bytes: the type, two version bytes and three 2-byte lengths. A
    // shorter message would make the reads below run past its end.
    if (L < 9) {
        log.logError("Invalid cipher list length");
        return false;
    }
    const uint32_t cipherLen = (m[3] << 8) | m[4], sidLen = (m[5] << 8) | m[6], chLen = (m[7] << 8) | m[8];
    log.logDataLong("cipherListLen", static_cast<int32_t>(cipherLen));
    log.logDataLong("sessionIdLen", static_cast<int32_t>(sidLen));
    log.logDataLong("challengeLen", static_cast<int32_t>(chLen));
    // Each cipher spec takes 3 bytes, so the list must be a multiple of 3, with 1 to 64 entries.
    if (cipherLen < 3 || cipherLen > 192 || cipherLen % 3) {
        log.logError("Invalid cipher list length");
        return false;
    }
    if (sidLen >= 33) {
        log.logError("Invalid session ID length");
        return false;
    }
    if (chLen < 8 || chLen > 32) {
        log.logError("Invalid challenge length");
        return false;
    }
    // The three lengths are already bounded, so the sum is at most 9 + 192 + 32 + 32 = 265 and
    // cannot overflow. Bytes left over after the challenge are accepted and ignored.
    if (9 + cipherLen + sidLen + chLen > L) {
        log.logError("Failed to read TLS record (1)");
        return false;
    }
    TlsClientHello hello;
    hello.majorVersion = m[1];
    hello.minorVersion = m[2];
    const unsigned char *specs = m + 9;
    for (uint32_t i = 0; i < cipherLen; i += 3) {
        log.logDataLong("cipherKind", specs[i + 2]);
        log.logDataLong("key_len", (specs[i] << 8) | specs[i + 1]);
        const unsigned char k = specs[i + 2];
        // A TLS suite appears in this list as a zero byte followed by its two bytes, so 00 00 2F
        // becomes suite 00 2F. Kinds that start with another byte belong to SSL 2.0 and are
        // dropped, as are suites outside these five. If nothing matches, the rebuilt hello has an
        // empty suite list.
        if (specs[i] == 0 && specs[i + 1] == 0 && (k == 0x04 || k == 0x05 || k == 0x0A || k == 0x2F || k == 0x35)) {
            hello.cipherSuites.appendChar(0);
            hello.cipherSuites.appendChar(k);
        }
    }
    hello.sessionId.append(m + 9 + cipherLen, sidLen);
    // RFC 2246 E.1: the challenge is right-aligned in the 32-byte random;
    // a shorter random would not parse as a ClientHello.
    hello.random.appendCharN(0, 32 - chLen);
    // A 16-byte challenge follows 16 zero bytes, a 32-byte one follows none. The earlier limit of
    // 32 keeps the count of zeros from wrapping.
    hello.random.append(m + 9 + cipherLen + sidLen, chLen);
    // The SSL 2.0 form has no compression field, but a ClientHello must list at least one method;
    // 0 means no compression.
    hello.compressionMethods.appendChar(0);
    rec.fragment.clear();
    buildClientHello(hello, rec.fragment, log);
    return true;
}

// Builds what goes on the wire after the 5-byte header: payload, MAC, then padding, all encrypted
// with the current write set. In the null state the payload passes unchanged. The MAC uses the
// present write sequence number, so sendRecord must advance it only after this call.
void TlsProtocol::protectFragment(uint32_t contentType, uint32_t major, uint32_t minor, const unsigned char *payload,
                                  uint32_t length, DataBuffer &out, LogBase &log)
{
    TlsSecurityParams &p = *m_currentWrite;
    out.clear();
    if (p.macHashId == 0 && !p.cipherActive) {
        out.append(payload, length);
        return;
    }
    DataBuffer plain;
    // Room for the largest MAC (20 bytes) and for the padding with its length byte, so the appends
    // below need not grow the buffer.
    plain.ensureCapacity(length + 20 + 16 + 1);
    plain.append(payload, length);
    if (p.macHashId != 0) {
        unsigned char mac[20];
        const uint32_t n = computeMac(p, true, contentType, major, minor, payload, length, mac);
        plain.append(mac, n);
    }
    if (!p.cipherActive) {
        out.takeFrom(plain);
        return;
    }
    if (p.ivLength) {
        // Fills up to a whole block, counting the length byte. With a 5-byte payload, a 20-byte
        // MAC and ivLength 16: 26 % 16 is 10, so pad is 6, and seven bytes of value 6 bring 25
        // bytes to 32. At 31 bytes f is 0 and a single zero byte is added, since the length byte
        // is required even without padding.
        const uint32_t f = (plain.getSize() + 1) % p.ivLength;
        const uint32_t pad = f ? p.ivLength - f : 0;
        plain.appendCharN(static_cast<unsigned char>(pad), pad + 1);
    }
    p.cipher.encryptBytes(plain, out, nullptr, log, false);
    p.cipher.setFirstChunk(false);
    plain.secureClear();
}

// Sends exactly one record and does not split, so callers keep length within 16384. The header
// carries the protected size, which is why it is built after protectFragment.
bool TlsProtocol::sendRecord(const unsigned char *payload, uint32_t length, uint32_t contentType, uint32_t major,
                             uint32_t minor, TlsEndpoint &ep, SocketReadParams &rp, LogBase &log, bool verbose)
{
    DataBuffer frag;
    protectFragment(contentType, major, minor, payload, length, frag, log);
    DataBuffer rec;
    rec.ensureCapacity(frag.getSize() + 5);
    const unsigned char h[5] = {static_cast<unsigned char>(contentType), static_cast<unsigned char>(major),
                                static_cast<unsigned char>(minor), static_cast<unsigned char>(frag.getSize() >> 8),
                                static_cast<unsigned char>(frag.getSize())};
    rec.append(h, 5);
    rec.appendDb(frag);
    const bool ok = ep.sendBytes(rec, 4096, rp.heartbeatMs, log, rp.monitor);
    if (!ok)
        log.logError("Failed to send TLS message.");
    // Advances even when sending failed, because protectFragment has already used this number and
    // moved the cipher on.
    incrementSequence(m_writeSequence);
    return ok;
}

// Cuts a message into records of at most 16384 bytes, the plaintext limit of the protocol: 20000
// bytes go out as 16384 and 3616. A failure stops at once, though earlier pieces may already have
// been sent. Empty input counts as failure.
bool TlsProtocol::sendHandshakeRecords(const DataBuffer &db, uint32_t major, uint32_t minor, TlsEndpoint &ep,
                                       SocketReadParams &rp, LogBase &log, bool verbose)
{
    if (db.getSize() == 0)
        return false;
    for (uint32_t off = 0; off < db.getSize(); off += 16384) {
        const uint32_t n = db.getSize() - off < 16384 ? db.getSize() - off : 16384;
        if (!sendRecord(db.getData() + off, n, 22, major, minor, ep, rp, log, verbose))
            return false;
    }
    return true;
}

// Splits like sendHandshakeRecords, so 40000 bytes become 16384, 16384 and 7232. False can
// therefore also mean that part of the data went out. A null pointer or zero length returns false
// without sending an empty record.
bool TlsProtocol::sendApplicationData(const unsigned char *bytes, uint32_t length, TlsEndpoint &ep,
                                      SocketReadParams &rp, LogBase &log, bool verbose)
{
    if (length == 0 || !bytes)
        return false;
    for (uint32_t off = 0; off < length; off += 16384) {
        const uint32_t n = length - off < 16384 ? length - off : 16384;
        if (!sendRecord(bytes + off, n, 23, m_majorVersion, m_minorVersion, ep, rp, log, verbose))
            return false;
    }
    return true;
}

bool TlsProtocol::sendChangeCipherSpec(TlsEndpoint &ep, SocketReadParams &rp, LogBase &log, bool verbose)
{
    const unsigned char one = 1;
    return sendRecord(&one, 1, 20, m_majorVersion, m_minorVersion, ep, rp, log, verbose);
}

// Only writes to the log, for alerts in both directions; sending is the work of SendAlert.
void TlsProtocol::TlsAlert(uint32_t level, uint32_t description, LogBase &log)
{
    LogContextExitor ctx(log, "TlsAlert");
    if (level == 1)
        log.logData("level", "warning");
    else if (level == 2)
        log.logData("level", "fatal");
    else
        log.logDataLong("level", static_cast<int32_t>(level));
    if (const char *t = alertText(description))
        log.logData("descrip", t);
    else
        log.logDataLong("descrip", static_cast<int32_t>(description));
}

// The alert passes through sendRecord, so it is encrypted and counted like other records once a
// cipher is active. Even a fatal level leaves the connection open here; closing is up to the
// caller.
bool TlsProtocol::SendAlert(uint32_t level, uint32_t description, uint32_t major, uint32_t minor, TlsEndpoint &ep,
                            SocketReadParams &rp, LogBase &log, bool verbose)
{
    LogContextExitor ctx(log, "SendAlert");
    TlsAlert(level, description, log);
    const unsigned char a[2] = {static_cast<unsigned char>(level), static_cast<unsigned char>(description)};
    return sendRecord(a, 2, 21, major, minor, ep, rp, log, verbose);
}

bool TlsProtocol::sendCloseNotify(TlsEndpoint &ep, SocketReadParams &rp, LogBase &log, bool verbose)
{
    return SendAlert(1, 0, m_majorVersion, m_minorVersion, ep, rp, log, verbose);
}

// Returns 1 when reading may go on and -1 when the connection is finished or the alert is
// malformed. Any level other than 2 is treated as a warning. A close-notify sent as a warning also
// returns 1, so callers have to look at m_closeNotifyReceived to notice the end of the stream.
int TlsProtocol::processAlert(TlsEndpoint &ep, TlsRawRecord &rec, LogBase &log, bool verbose)
{
    if (rec.fragment.getSize() != 2) {
        log.logError("Unexpected messages size when processing Alert.");
        return -1;
    }
    const uint32_t level = rec.fragment.getData()[0], desc = rec.fragment.getData()[1];
    if (verbose)
        TlsAlert(level, desc, log);
    if (desc == 0)
        m_closeNotifyReceived = true;
    if (level != 2)
        return 1;
    if (!verbose)
        TlsAlert(level, desc, log);
    const char *text = alertText(desc);
    log.logError((std::string("Received fatal alert from the server: ") +
                  (text ? text : std::to_string(desc).c_str()))
                     .c_str());
    if (ep.isConnected())
        log.logInfo("Closing connection in response to fatal error.");
    ep.close(log);
    // Both directions fall back to the null state with zeroed sequence numbers; deleting the old
    // sets also wipes their MAC secrets.
    installReadParams(new TlsSecurityParams());
    installWriteParams(new TlsSecurityParams());
    return -1;
}

// Acts on one decrypted record by its type. A negative result means failure; ChangeCipherSpec,
// application data and non-fatal alerts give 1, while handshake records pass on the result of
// processHandshakeMessage.
int TlsProtocol::ProcessTlsRecord(TlsEndpoint &ep, SocketReadParams &rp, TlsRawRecord &rec, TlsProtocolCb *cb,
                                  LogBase &log, bool verbose)
{
    if (verbose)
        log.enterContext("ProcessTlsRecord", true);
    if (verbose)
        logContentType(rec.contentType, log);
    int result = -1;
    switch (rec.contentType) {
    case 20:
        if (rec.fragment.getSize() != 1) {
            log.logError("Unexpected messages size when processing ChangeCipherSpec.");
            break;
        }
        // Only the arrival is noted. The read keys do not change in this function; that takes a
        // call to activatePendingRead.
        m_changeCipherSpecReceived = true;
        log.logDataLong("ccsProtocolType", rec.fragment.getData()[0]);
        result = 1;
        break;
    case 21: result = processAlert(ep, rec, log, verbose); break;
    case 22: result = processHandshakeMessage(ep, rp, rec, cb, log, verbose); break;
    case 23:
        (m_appDataTarget ? *m_appDataTarget : m_pendingAppData).appendDb(rec.fragment);
        result = 1;
        break;
    default: log.logError("Invalid TLS record type."); break;
    }
    if (verbose)
        log.leaveContext();
    return result;
}

// Waits for input, then handles records until one yields a nonzero result. Returns a positive
// count on progress, 0 when the caller aborted or the wait timed out, and -1 for other failures.
// So 0 never means that nothing has arrived yet.
int TlsProtocol::processTlsRecord(TlsEndpoint &ep, SocketReadParams &rp, TlsProtocolCb *cb, LogBase &log,
                                  bool verbose)
{
    const uint32_t idle = ep.getMaxReadIdleMs();
    if (!ep.waitForData(rp.heartbeatMs, idle, rp.monitor, rp.fatalError, rp.aborted, rp.timedOut, log)) {
        if (rp.aborted) {
            log.logError("Aborted by application callback.");
            return 0;
        }
        if (rp.timedOut) {
            log.logError("Timed out waiting for incoming SSL/TLS messages.");
            log.logDataLong("timeoutMs", static_cast<int32_t>(idle));
            return 0;
        }
        if (rp.fatalError)
            log.logError("Fatal socket error.");
        return -1;
    }
    int total = 0;
    TlsRawRecord rec;
    while (true) {
        if (!TlsRecord(ep, rp, rec, log, verbose))
            return rp.aborted || rp.timedOut ? 0 : -1;
        if (verbose)
            log.enterContext("processTlsRecord", true);
        const int n = ProcessTlsRecord(ep, rp, rec, cb, log, verbose);
        if (verbose)
            log.leaveContext();
        if (n < 0)
            return -1;
        // A handler result of 0 asks for another record, so the loop reads on and returns only
        // once there is something to report.
        total += n;
        if (total != 0)
            return total;
    }
}

// Appends to out and returns true as soon as at least one byte was added; it does not wait for a
// given amount. Handshake messages, alerts and empty records met on the way are dealt with inside
// the loop.
bool TlsProtocol::readApplicationData(TlsEndpoint &ep, SocketReadParams &rp, DataBuffer &out, TlsProtocolCb *cb,
                                      LogBase &log, bool verbose)
{
    if (m_pendingAppData.getSize()) {
        out.appendDb(m_pendingAppData);
        m_pendingAppData.clear();
        return true;
    }
    if (m_closeNotifyReceived)
        log.logError("Reading SSL/TLS application messages, but already received close-notify?");
    const uint32_t start = out.getSize();
    m_appDataTarget = &out;
    bool ok = true;
    while (out.getSize() == start) {
        const int n = processTlsRecord(ep, rp, cb, log, verbose);
        if (n == 1 && hasQueuedHandshake()) {
            // Type 0 is HelloRequest, the one handshake message a server may send between
            // handshakes. For any other type the whole queue is dropped, so that a later handshake
            // does not pick up stale messages.
            if (peekHandshakeType() != 0) {
                log.logError("Received unexpected handshake message when expecting application data..");
                m_handshakeQueue.removeAllObjects();
                ok = false;
                break;
            }
            delete dequeueAny(log);
            log.logInfo("Dequeued HelloRequest message.");
            if (!m_secureRenegotiation) {
                // Without RFC 5746 a renegotiation can be spliced onto
                // another client's connection: refuse it and read on.
                log.logInfo("Server asked to renegotiate, but secure renegotiation was not agreed: refused.");
                if (!SendAlert(1, 100, m_majorVersion, m_minorVersion, ep, rp, log, verbose)) {
                    ok = false;
                    break;
                }
                continue;
            }
            log.logInfo("Need to re-negotiate the security parameters.");
            log.logInfo("Starting the handshake process again...");
            // Set only around this call, so the handshake code can tell a renegotiation from a
            // first handshake; it is cleared on failure as well.
            m_renegotiating = true;
            const bool hs = clientHandshake(ep, rp, log, verbose);
            m_renegotiating = false;
            // Aims incoming data at out again, so the loop does not depend on what the handshake
            // left in the pointer.
            m_appDataTarget = &out;
            if (!hs) {
                ok = false;
                break;
            }
            continue;
        }
        // A close-notify warning comes back as 1 with no data added. Without this test the loop
        // would go on reading from a peer that has finished. It stands before the n <= 0 test so
        // that an orderly end is not logged as a read failure.
        if (m_closeNotifyReceived) {
            if (verbose)
                log.logInfo("Received close-notify while readying SSL/TLS application messages.");
            ok = false;
            break;
        }
        if (n <= 0) {
            log.logError("Failed to read SSL/TLS application messages.");
            ok = false;
            break;
        }
    }
    // The loop is left only by its condition or by break, so this line runs on each way out of it.
    // A pointer left set would send later records into a buffer the caller may have destroyed.
    m_appDataTarget = nullptr;
    return ok && out.getSize() > start;
}
