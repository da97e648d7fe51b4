// Handshake-message reassembly, the parsers and the queue of TlsProtocol.
#include "netlib/base/LogBase.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/base/XString.h"
#include "netlib/net/TlsEndpoint.h"
#include "netlib/net/TlsProtocol.h"
#include "netlib/pki/TesvarnX509.h"
#include "netlib/pki/XCert.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

// A type without a name is only logged here. Refusing the message is left to the default case of
// dispatchHandshakeMessage.
void TlsProtocol::logHandshakeType(const char *key, uint32_t type, LogBase &log)
{
    if (const char *n = handshakeTypeName(type)) {
        log.logData(key, n);
        return;
    }
    log.logError("Invalid code for handshake message.");
    log.logDataHex("code", type);
}

// Joins the bytes left over from the previous record with the new fragment and handles each
// complete message in turn. Returns how many messages were handled, which is 0 when the record
// only added to an unfinished one, or -1 on a bad message. Messages queued before the bad one stay
// in the queue.
int TlsProtocol::processHandshakeMessage(TlsEndpoint &ep, SocketReadParams &rp, TlsRawRecord &rec,
                                         TlsProtocolCb *cb, LogBase &log, bool verbose)
{
    DataBuffer work;
    work.appendDb(m_handshakeFragment);
    work.appendDb(rec.fragment);
    // p walks through work, which has its own copy of the bytes. The member can therefore be
    // emptied here and refilled with a new remainder further down.
    m_handshakeFragment.clear();
    const unsigned char *p = work.getData();
    uint32_t left = work.getSize();
    int count = 0;
    // Four bytes are the type and the three-byte length; with fewer, the length cannot be read
    // yet.
    while (left >= 4) {
        const uint32_t type = p[0];
        const uint32_t len = (p[1] << 16) | (p[2] << 8) | p[3];
        logHandshakeType("handshakeMessageType", type, log);
        log.logDataHex("handshakeMessageLen", len);
        if (verbose) {
            log.logDataLong("handshakeMessageLen", static_cast<int32_t>(len));
            log.logDataLong("nBytesLeft", static_cast<int32_t>(left - 4));
        }
        // The fragment buffer would otherwise grow with whatever length a
        // peer announces.
        if (len > kMaxHandshakeMessage) {
            log.logError("Handshake message length exceeds the limit.");
            return -1;
        }
        // The remainder is kept from its header on, so the next call reads type and length again.
        // With 10 bytes left and an announced length of 20, 6 < 20 holds and all 10 bytes are
        // stored.
        if (left - 4 < len) {
            m_handshakeFragment.append(p, left);
            log.logInfo("Partial message. (2)");
            return count;
        }
        // The transcript takes the header as well as the body, hence len + 4. A message spread
        // over several records goes in once, when it is whole. HelloRequest is left out, as TLS
        // does not count it in the handshake hashes.
        if (!rec.fromSsl2Hello && type != 0)
            m_handshakeTranscript.append(p, len + 4);
        bool ok;
        {
            LogContextExitor ctx(log, "processHandshakeMessage");
            // The message is already in the transcript when its parser runs, a Finished message
            // included.
            ok = dispatchHandshakeMessage(type, p + 4, len, cb, log);
        }
        if (!ok)
            return -1;
        ++count;
        p += 4 + len;
        left -= 4 + len;
    }
    // One to three bytes remain, less than a header, and they wait for the next record.
    if (left > 0) {
        m_handshakeFragment.append(p, left);
        log.logInfo("Partial handshake message. (1)");
    }
    return count;
}

// Chooses the parser by type. A true result lets processHandshakeMessage go on to the next
// message, and false makes it give up with -1. An unknown type ends in the default case and is
// refused.
bool TlsProtocol::dispatchHandshakeMessage(uint32_t type, const unsigned char *body, uint32_t length,
                                           TlsProtocolCb *cb, LogBase &log)
{
    // The callback sees the message before any check of its content, so it may be called for one
    // that is then refused.
    if (cb)
        cb->handshakeMessageReceived(type, body, length);
    // HelloRequest and ServerHelloDone have no body by definition. For the other types an empty
    // body is an error, so the parsers called below get at least one byte.
    if (type != 0 && type != 14 && length == 0) {
        logHandshakeType("EmptyMessageType", type, log);
        log.logError("Empty handshake message.");
        return false;
    }
    logHandshakeType("MessageType", type, log);
    switch (type) {
    case 0:
        queue(new TlsHandshakeMessage(0));
        log.logInfo("Queueing HelloRequest message.");
        return true;
    case 1: return ClientHello(body, length, log);
    case 2: return ServerHello(body, length, log);
    case 11: return ProcessCertificates(body, length, log);
    case 12: return true;
    case 13: return CertificateRequest(body, length, log);
    case 14:
        queue(new TlsHandshakeMessage(14));
        log.logInfo("Queueing HelloDone message.");
        return true;
    case 15: return parseCertificateVerify(body, length, log);
    case 16:
        // SSL 3.0 sends the key exchange data without the inner length that TLS puts in front, so
        // the version in m_majorVersion and m_minorVersion must be set before this message
        // arrives.
        return m_majorVersion == 3 && m_minorVersion == 0 ? parseClientKeyExchangeSsl3(body, length, log)
                                                           : parseClientKeyExchange(body, length, log);
    case 20: return parseFinished(body, length, log);
    default: return false;
    }
}

namespace {
// What both hellos start with: the version, 32 random bytes and the session
// id. pos is left after the session id; false after logging why, in the
// hello's own words ("ServerHello too short (2).").
template <class Hello>
bool readHelloStart(const char *name, const unsigned char *body, uint32_t length, LogBase &log, Hello &m,
                    uint32_t &pos)
{
    auto tooShort = [&](int step) {
        log.logError((std::string(name) + " too short (" + std::to_string(step) + ").").c_str());
        return false;
    };
    // Read before any length check, so callers must have ruled out an empty body.
    log.logDataLong("MajorVersion", body[0]);
    if (length > 1)
        log.logDataLong("MinorVersion", body[1]);
    // 2 version bytes and 32 random bytes. A body of exactly 34 passes this test but has no
    // session id length, which the next check catches.
    if (length < 34)
        return tooShort(1);
    m.majorVersion = body[0];
    m.minorVersion = body[1];
    m.random.append(body + 2, 32);
    if (length == 34)
        return tooShort(2);
    const uint32_t sidLen = body[34];
    log.logDataLong("SessionIdLen", static_cast<int32_t>(sidLen));
    pos = 35;
    // length is at least 35 here, so the subtraction cannot wrap. Comparing with what is left also
    // avoids a sum that could overflow.
    if (sidLen > length - pos)
        return tooShort(3);
    m.sessionId.append(body + pos, sidLen);
    pos += sidLen;
    return true;
}
} // namespace

// Reads the common start, then suite and compression method, then an optional extension block. The
// message is queued only after the last byte has been accounted for.
bool TlsProtocol::ServerHello(const unsigned char *body, uint32_t length, LogBase &log)
{
    log.logInfo("Processing ServerHello...");
    if (length == 0) {
        log.logError("Zero-length ServerHello");
        return false;
    }
    LogContextExitor ctx(log, "ServerHello");
    // The unique_ptr frees the message on every early return, and release() hands it over at the
    // queue call.
    auto owned = std::make_unique<TlsServerHello>();
    uint32_t pos = 0;
    if (!readHelloStart("ServerHello", body, length, log, *owned, pos))
        return false;
    TlsServerHello *m = owned.get();
    auto fail = [&](const char *text) {
        log.logError(text);
        return false;
    };
    if (length - pos < 3)
        return fail("ServerHello too short (4).");
    m->suite[0] = body[pos];
    m->suite[1] = body[pos + 1];
    m->compressionMethod = body[pos + 2];
    pos += 3;
    StringBuffer name;
    cipherSuiteName(m->suite[0], m->suite[1], name);
    name.trimWhitespace();
    log.logData("CipherSuite", name.getString());
    char hex[16];
    std::snprintf(hex, sizeof hex, "%02x,%02x", m->suite[0], m->suite[1]);
    log.logData("CipherSuite", hex);
    log.logDataLong("CompressionMethod", m->compressionMethod);
    if (pos != length) {
        // The only extension this client asks for is renegotiation_info
        // (RFC 5746); a well-formed block holding only that one is accepted.
        if (length - pos < 2)
            return fail("ServerHello too long.");
        const uint32_t extLen = (body[pos] << 8) | body[pos + 1];
        pos += 2;
        // The block must fill the rest of the message exactly, with nothing after it.
        if (extLen != length - pos)
            return fail("ServerHello too long.");
        while (pos < length) {
            if (length - pos < 4)
                return fail("ServerHello too long.");
            const uint32_t t = (body[pos] << 8) | body[pos + 1], n = (body[pos + 2] << 8) | body[pos + 3];
            pos += 4;
            if (n > length - pos)
                return fail("ServerHello too long.");
            // The second half of the test refuses a repeated renegotiation_info, so the stored
            // data comes from a single extension.
            if (t != 0xFF01 || m->hasRenegotiationInfo)
                return fail("ServerHello holds an extension the client did not offer.");
            // The data starts with its own one-byte length, which must cover the rest. For ff 01
            // 00 01 00, n is 1 and the inner byte is 0, so the extension is valid and its data is
            // empty. Testing n first keeps body[pos] from being read when the extension is empty
            // and ends the message.
            if (n < 1 || body[pos] != n - 1)
                return fail("Invalid renegotiation_info extension.");
            m->hasRenegotiationInfo = true;
            m->renegotiationInfo.append(body + pos + 1, n - 1);
            pos += n;
        }
    }
    log.logInfo("Queueing ServerHello message.");
    queue(owned.release());
    log.logInfo("ServerHello is OK.");
    return true;
}

// Shares its start with ServerHello, then reads the suites and the compression methods. Bytes
// after these are not read, so extensions stays empty in a received hello.
bool TlsProtocol::ClientHello(const unsigned char *body, uint32_t length, LogBase &log)
{
    if (length == 0) {
        log.logError("Zero-length ClientHello");
        return false;
    }
    LogContextExitor ctx(log, "ClientHello");
    auto owned = std::make_unique<TlsClientHello>();
    uint32_t pos = 0;
    if (!readHelloStart("ClientHello", body, length, log, *owned, pos))
        return false;
    TlsClientHello *m = owned.get();
    auto fail = [&](const char *text) {
        log.logError(text);
        return false;
    };
    if (length - pos < 2)
        return fail("ClientHello too short (4).");
    const uint32_t csLen = (body[pos] << 8) | body[pos + 1];
    pos += 2;
    if (csLen > length - pos)
        return fail("ClientHello too short (5).");
    m->cipherSuites.append(body + pos, csLen);
    // csLen is in bytes and the logger wants pairs. An odd last byte is stored but not logged.
    logCipherSuites(body + pos, static_cast<int>(csLen / 2), log);
    pos += csLen;
    if (pos >= length)
        return fail("ClientHello too short (6).");
    const uint32_t nComp = body[pos++];
    log.logDataLong("numCompressionMethods", static_cast<int32_t>(nComp));
    if (nComp > length - pos)
        return fail("ClientHello too short (6).");
    m->compressionMethods.append(body + pos, nComp);
    log.logInfo("Queueing ClientHello message.");
    queue(owned.release());
    log.logInfo("ClientHello is OK.");
    return true;
}

// The body is a three-byte list length followed by entries, each with its own three-byte length. A
// single certificate of 1000 bytes makes a list of 1003 and a body of 1006. An empty list is
// accepted and queued as a message with no certificates, so whoever dequeues it must check
// getNumCerts().
bool TlsProtocol::ProcessCertificates(const unsigned char *body, uint32_t length, LogBase &log)
{
    LogContextExitor ctx(log, "ProcessCertificates");
    if (length <= 2) {
        log.logError("Zero-length Certificate message");
        return false;
    }
    const uint32_t listLen = (body[0] << 16) | (body[1] << 8) | body[2];
    if (listLen + 3 != length) {
        log.logError("Total certificate message length is incorrect.");
        return false;
    }
    auto *m = new TlsCertificates();
    if (listLen == 0) {
        log.logDataLong("NumCertificates", 0);
        log.logInfo("Warning, no certificates were received!");
        log.logInfo("Queueing Certificates message...");
        queue(m);
        return true;
    }
    uint32_t pos = 3;
    while (pos < length) {
        if (length - pos < 3) {
            log.logError("Certificate message too short (1)");
            delete m;
            return false;
        }
        const uint32_t n = (body[pos] << 16) | (body[pos + 1] << 8) | body[pos + 2];
        pos += 3;
        // Both sides are unsigned and pos is at most length, so the subtraction cannot wrap and a
        // large n cannot slip through.
        if (n > length - pos) {
            log.logError("Certificate message too short (2)");
            delete m;
            return false;
        }
        auto *der = new DataBuffer();
        der->append(body + pos, n);
        m->certificates.appendPtr(der);
        pos += n;
        TesvarnX509 x;
        bool parsed;
        {
            LogContextExitor px(log, "parseX509_DER");
            // This parse serves the log alone. A certificate that fails it stays in the message,
            // and loadX509 parses the DER again when the certificate is needed.
            parsed = x.der_to_xml(*der, log, false);
        }
        if (parsed) {
            LogContextExitor cc(log, "Certificate");
            log.logDataLong("derSize", static_cast<int32_t>(n));
            XString cn, issuer;
            StringBuffer serial;
            x.getSubjectCN(cn, log);
            x.getSerialHex(serial);
            x.getIssuerCN(issuer, log);
            log.logDataX("certSubjectCN", cn);
            log.logDataSb("certSerial", serial);
            log.logDataX("certIssuerCN", issuer);
        }
    }
    log.logDataLong("NumCertificates", m->getNumCerts());
    log.logInfo("Queueing Certificates message...");
    queue(m);
    return true;
}

// Reads a one-byte count with the certificate types, then a two-byte total with the list of names.
// The smallest useful body, 01 01 00 00, asks for an RSA signing certificate and names no
// authority.
bool TlsProtocol::CertificateRequest(const unsigned char *body, uint32_t length, LogBase &log)
{
    if (length <= 2) {
        log.logError("Invalid CertificateRequest message");
        return false;
    }
    LogContextExitor ctx(log, "CertificateRequest");
    auto *m = new TlsCertificateRequest();
    // Must be used only before queue(m), since it deletes the message. It captures m by reference
    // and returns false, so each check can return its result directly.
    auto fail = [&](const char *text) {
        log.logError(text);
        delete m;
        return false;
    };
    const uint32_t nTypes = body[0];
    log.logDataLong("NumCertificateTypes", static_cast<int32_t>(nTypes));
    uint32_t pos = 1;
    for (uint32_t i = 0; i < nTypes; ++i) {
        // Stops one byte early because the length of the name list still has to follow. It also
        // keeps pos below length, so the subtraction after the loop cannot wrap.
        if (pos >= length - 1)
            return fail("CertificateRequest message too short");
        const uint32_t t = body[pos++];
        switch (t) {
        case 1: log.logInfo("Certificate Type: RSA Sign"); break;
        case 2: log.logInfo("Certificate Type: DSS Sign"); break;
        case 3: log.logInfo("Certificate Type: RSA Fixed DH"); break;
        case 4: log.logInfo("Certificate Type: DSS Fixed DH"); break;
        default: log.logDataLong("OtherCertificateType", static_cast<int32_t>(t)); break;
        }
        // types has room for four entries. Further types are logged but not stored, while numTypes
        // keeps the full count from the message.
        if (i < 4)
            m->types[i] = t;
    }
    m->numTypes = static_cast<int32_t>(nTypes);
    if (length - pos < 2)
        return fail("CertificateRequest message too short");
    const uint32_t total = (body[pos] << 8) | body[pos + 1];
    log.logDataLong("totalLen", static_cast<int32_t>(total));
    pos += 2;
    if (total != length - pos)
        return fail("CertificateRequest message too short");
    int numNames = 0;
    while (pos < length) {
        if (length - pos < 2)
            return fail("CertificateRequest message too short");
        const uint32_t n = (body[pos] << 8) | body[pos + 1];
        pos += 2;
        if (n > length - pos)
            return fail("CertificateRequest message too short");
        DataBuffer der;
        der.append(body + pos, n);
        DistinguishedName dn;
        // One malformed name refuses the whole request, along with the names already read.
        if (!dn.loadDer(der, log))
            return fail("Invalid DistinguishedName DER");
        StringBuffer text;
        dn.dn_toString(text, log);
        // Authorities are kept as text in message order. A name without attributes is valid DER
        // and is added as an empty string.
        m->authorities.appendString(text.getString(), text.getLength());
        log.logData("DistinguishedName", text.getString());
        ++numNames;
        pos += n;
    }
    log.logDataLong("NumDistinguishedNames", numNames);
    log.logInfo("CertificateRequest message is OK.");
    log.logInfo("Queueing CertificateRequest message.");
    queue(m);
    return true;
}

bool TlsProtocol::parseCertificateVerify(const unsigned char *body, uint32_t length, LogBase &log)
{
    if (length == 0) {
        log.logError("Zero-length CertificateVerify message");
        return false;
    }
    log.logDataLong("CertificateVerifyMsgLen", static_cast<int32_t>(length));
    // A one-byte body has no full length field, so 0 is logged for it and the check below refuses
    // it.
    const uint32_t sigLen = length >= 2 ? (body[0] << 8) | body[1] : 0;
    log.logDataLong("signatureLen", static_cast<int32_t>(sigLen));
    // The signature must fill the body exactly: a signature of 128 bytes needs a body of 130.
    if (length < 2 || sigLen + 2 != length) {
        log.logError("Invalid signature length -- does not match message length + 2.");
        return false;
    }
    auto *m = new TlsCertificateVerify();
    m->signature.append(body + 2, sigLen);
    log.logInfo("Queueing CertificateVerify message.");
    queue(m);
    return true;
}

bool TlsProtocol::parseClientKeyExchange(const unsigned char *body, uint32_t length, LogBase &log)
{
    if (length <= 1) {
        log.logError("Zero-length ClientKeyExchange message");
        return false;
    }
    log.logDataLong("ClientKeyExchangeMsgLen", static_cast<int32_t>(length));
    auto *m = new TlsClientKeyExchange();
    // Leaves out the two-byte length that serialize() writes for TLS, so exchangeKeys holds the
    // same bytes on both sides. A body of 130 bytes yields 128.
    m->exchangeKeys.append(body + 2, length - 2);
    log.logInfo("Queueing ClientKeyExchange message.");
    log.logDataLong("exchangeKeysLen", static_cast<int32_t>(m->exchangeKeys.getSize()));
    queue(m);
    return true;
}

bool TlsProtocol::parseClientKeyExchangeSsl3(const unsigned char *body, uint32_t length, LogBase &log)
{
    if (length <= 1) {
        log.logError("Zero-length ClientKeyExchange message");
        return false;
    }
    log.logDataLong("ClientKeyExchangeMsgLen", static_cast<int32_t>(length));
    auto *m = new TlsClientKeyExchange();
    // SSL 3.0 has no inner length, so the whole body is the key data, matching the minor version 0
    // branch of serialize().
    m->exchangeKeys.append(body, length);
    log.logInfo("Queueing ClientKeyExchange message.");
    log.logDataLong("exchangeKeysLen", static_cast<int32_t>(length));
    queue(m);
    return true;
}

bool TlsProtocol::parseFinished(const unsigned char *body, uint32_t length, LogBase &log)
{
    if (length == 0) {
        log.logError("Zero-length Finished message");
        return false;
    }
    log.logDataLong("FinishedMsgLen", static_cast<int32_t>(length));
    // 36 is the size of verifyData, so this limit protects the memcpy below. Shorter data is
    // accepted, and length records how many bytes are valid.
    if (length > 36) {
        log.logError("Finished message is too long");
        return false;
    }
    auto *m = new TlsFinished();
    std::memcpy(m->verifyData, body, length);
    m->length = length;
    log.logInfo("Queueing Finished message.");
    queue(m);
    return true;
}

// Looks at the oldest message without removing it. The parsed types come from a single byte, so -1
// for an empty queue cannot be mistaken for one of them.
int TlsProtocol::peekHandshakeType() const
{
    if (m_handshakeQueue.getCount() == 0)
        return -1;
    return static_cast<int>(m_handshakeQueue.at<TlsHandshakeMessage>(0)->type);
}

// Logs the types waiting in the queue, oldest first, and removes nothing.
void TlsProtocol::HandshakeQueue(LogBase &log)
{
    LogContextExitor ctx(log, "HandshakeQueue");
    for (int i = 0; i < m_handshakeQueue.getCount(); ++i)
        logHandshakeType("MessageType", m_handshakeQueue.at<TlsHandshakeMessage>(i)->type, log);
}

// Takes only the head of the queue, so a message that is out of order yields null and stays where
// it is: a Certificate behind a ServerHello cannot be had until the ServerHello is taken. The
// caller owns the returned message.
TlsHandshakeMessage *TlsProtocol::dequeueType(uint32_t type, const char *info, LogBase &log)
{
    if (peekHandshakeType() != static_cast<int>(type))
        return nullptr;
    auto *m = static_cast<TlsHandshakeMessage *>(m_handshakeQueue.removeAt(0));
    log.logInfo(info);
    return m;
}

TlsServerHello *TlsProtocol::dequeueServerHello(LogBase &log)
{
    // The cast relies on the type number alone. It holds because the parser for type 2 queues a
    // TlsServerHello; the other typed dequeue methods depend on the same pairing.
    return static_cast<TlsServerHello *>(dequeueType(2, "Dequeued ServerHello message.", log));
}

TlsCertificates *TlsProtocol::dequeueCertificates(LogBase &log)
{
    return static_cast<TlsCertificates *>(dequeueType(11, "Dequeued Certificate message.", log));
}

TlsHandshakeMessage *TlsProtocol::dequeueServerKeyExchange(LogBase &log)
{
    return dequeueType(12, "Dequeued ServerKeyExchange message.", log);
}

TlsCertificateRequest *TlsProtocol::dequeueCertificateRequest(LogBase &log)
{
    return static_cast<TlsCertificateRequest *>(dequeueType(13, "Dequeued CertificateRequest message.", log));
}

TlsFinished *TlsProtocol::dequeueFinished(LogBase &log)
{
    return static_cast<TlsFinished *>(dequeueType(20, "Dequeued Finished message.", log));
}

// Takes the head whatever its type. The caller owns it and must look at type before casting it to
// a message class.
TlsHandshakeMessage *TlsProtocol::dequeueAny(LogBase &log)
{
    if (m_handshakeQueue.getCount() == 0)
        return nullptr;
    auto *m = static_cast<TlsHandshakeMessage *>(m_handshakeQueue.removeAt(0));
    logHandshakeType("DequeuedMessageType", m->type, log);
    return m;
}

// Writes the certificates in the order of certs. A null or empty array still gives a complete
// message, 0b 00 00 03 00 00 00, which is how a client says it has no certificate to offer.
bool TlsProtocol::CertificatesMessage(ExtPtrArray *certs, DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "CertificatesMessage");
    const int n = certs ? certs->getCount() : 0;
    log.logDataLong("numCerts", n);
    DataBuffer list;
    for (int i = 0; i < n; ++i) {
        XCert *c = certs->at<XCert>(i);
        if (!c)
            continue;
        DataBuffer der;
        c->getCertDer(der);
        // The parsed form is used only for logging. Without it an error is logged, but the
        // certificate is still sent if its DER is there.
        if (TesvarnX509 *x = c->getX509()) {
            LogContextExitor cc(log, "certificate");
            XString cn, issuer;
            StringBuffer serial;
            x->getSubjectCN(cn, log);
            x->getSerialNumber(serial);
            x->getIssuerCN(issuer, log);
            log.logDataX("SubjectCN", cn);
            log.logDataSb("SerialNumber", serial);
            log.logDataX("IssuerCN", issuer);
        } else {
            log.logError("Failed to get cert X.509");
        }
        // An entry without DER is left out altogether, so the list can hold fewer certificates
        // than the logged numCerts.
        if (der.getSize() == 0)
            continue;
        const uint32_t len = der.getSize();
        const unsigned char h[3] = {static_cast<unsigned char>(len >> 16), static_cast<unsigned char>(len >> 8),
                                    static_cast<unsigned char>(len)};
        list.append(h, 3);
        list.appendDb(der);
    }
    // The list length can only be written once the list is complete, hence the second buffer. One
    // certificate of 1000 bytes gives the entry length 00 03 e8, the list length 00 03 eb and the
    // length 00 03 ee in the handshake header.
    DataBuffer body;
    const uint32_t len = list.getSize();
    const unsigned char h[3] = {static_cast<unsigned char>(len >> 16), static_cast<unsigned char>(len >> 8),
                                static_cast<unsigned char>(len)};
    body.append(h, 3);
    body.appendDb(list);
    log.logDataHex("CertificateSize", body.getSize());
    appendHandshakeHeader(11, body.getSize(), out);
    out.appendDb(body);
    return true;
}
