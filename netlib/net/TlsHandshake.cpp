// The client handshake of TlsProtocol (SSL 3.0 and TLS 1.0, RSA key exchange).
#include "netlib/base/LogBase.h"
#include "netlib/base/SystemServices.h"
#include "netlib/base/XString.h"
#include "netlib/net/TlsEndpoint.h"
#include "netlib/net/TlsProtocol.h"
#include "netlib/pki/RsaKey.h"
#include "netlib/pki/RsaKeyFormats.h"
#include "netlib/pki/TesvarnX509.h"
#include "netlib/pki/XCert.h"

#include <cstdio>
#include <cstring>

// Frees the messages of one handshake and nulls the pointers, because the accessors and the code
// that replaces a message test or delete them later. The saved verify data is left alone: a
// renegotiation calls this first and still needs those values.
void TlsProtocol::clearHandshakeMessages()
{
    delete m_serverHello;
    delete m_serverHelloDone;
    delete m_serverCertificates;
    delete m_certificateRequest;
    delete m_serverFinished;
    delete m_clientHello;
    delete m_clientKeyExchange;
    delete m_clientFinished;
    m_serverHello = nullptr;
    m_serverHelloDone = nullptr;
    m_serverCertificates = nullptr;
    m_certificateRequest = nullptr;
    m_serverFinished = nullptr;
    m_clientHello = nullptr;
    m_clientKeyExchange = nullptr;
    m_clientFinished = nullptr;
}

void TlsProtocol::setServerHelloForTest(TlsServerHello *h)
{
    // Ownership of h passes to this object; the next replacement or clearHandshakeMessages()
    // deletes it.
    delete m_serverHello;
    m_serverHello = h;
}

void TlsProtocol::setClientHelloForTest(TlsClientHello *h)
{
    delete m_clientHello;
    m_clientHello = h;
}

// Yields 0, 0 while there is no ServerHello, which is also the state after cacheClientCerts() has
// failed.
void TlsProtocol::negotiatedSuite(unsigned char &hi, unsigned char &lo) const
{
    hi = m_serverHello ? m_serverHello->suite[0] : 0;
    lo = m_serverHello ? m_serverHello->suite[1] : 0;
}

int TlsProtocol::getNumServerCerts() const { return m_serverCertificates ? m_serverCertificates->getNumCerts() : 0; }

bool TlsProtocol::getServerCertDer(int index, DataBuffer &out) const
{
    return m_serverCertificates && m_serverCertificates->getCertDer(index, out);
}

// Feeds the same bytes to both running digests. Messages must come in the order they cross the
// wire, because the peer computes its own digests over that sequence and the Finished check
// compares the results.
void TlsProtocol::hashHandshake(const DataBuffer &msg)
{
    m_handshakeSha1.process(msg.getData(), msg.getSize());
    m_handshakeMd5.update(msg.getData(), msg.getSize());
}

bool TlsProtocol::sendHandshakeMessage(const DataBuffer &msg, TlsEndpoint &ep, SocketReadParams &rp, LogBase &log,
                                       bool verbose)
{
    // Hashing happens here for each outgoing handshake message, so callers must not hash it
    // themselves. Anything that must cover only the earlier messages, such as the
    // CertificateVerify signature or the client's own verify data, has to be computed before this
    // call.
    hashHandshake(msg);
    return sendHandshakeRecords(msg, m_majorVersion, m_minorVersion, ep, rp, log, verbose);
}

bool TlsProtocol::offerCipherSuites(LogBase &log)
{
    delete m_clientHello;
    m_clientHello = new TlsClientHello();
    m_clientHello->majorVersion = m_majorVersion;
    m_clientHello->minorVersion = m_minorVersion;
    char v[32];
    std::snprintf(v, sizeof v, "%d.%d", static_cast<int>(m_majorVersion), static_cast<int>(m_minorVersion));
    log.logData("clientHelloMajorMinorVersion", v);
    generateRandom(m_clientHello->random);
    // The single method offered is 0, the null method, so records travel uncompressed.
    m_clientHello->compressionMethods.appendChar(0);
    static const unsigned char suites[] = {0x00, 0x35, 0x00, 0x2F, 0x00, 0x0A, 0x00, 0x05, 0x00, 0x04};
    m_clientHello->cipherSuites.append(suites, sizeof suites);
    if (!m_renegotiating) {
        // TLS_EMPTY_RENEGOTIATION_INFO_SCSV (RFC 5746): tells the server that
        // this client understands secure renegotiation, in SSL 3.0 too.
        static const unsigned char scsv[] = {0x00, 0xFF};
        m_clientHello->cipherSuites.append(scsv, 2);
    } else {
        // A renegotiation proves the old connection: renegotiation_info
        // carrying the client's last verify data.
        DataBuffer &e = m_clientHello->extensions;
        const uint32_t n = m_clientVerifyData.getSize();
        // Extension type, extension length and the inner length byte. For 12 bytes of verify data
        // this gives FF 01 00 0D 0C: the extension body is 13 bytes, one length byte plus the 12
        // that follow.
        const unsigned char h[5] = {0xFF, 0x01, static_cast<unsigned char>((n + 1) >> 8),
                                    static_cast<unsigned char>(n + 1), static_cast<unsigned char>(n)};
        e.append(h, 5);
        e.appendDb(m_clientVerifyData);
    }
    // The result of generateRandom() is judged here by length: anything but 32 bytes makes the
    // offer fail before a ClientHello is sent.
    return m_clientHello->random.getSize() == 32;
}

bool TlsProtocol::sendClientHello(TlsEndpoint &ep, SocketReadParams &rp, LogBase &log, bool verbose)
{
    if (!m_clientHello) {
        log.logError("No client hello to send!");
        return false;
    }
    DataBuffer msg;
    buildClientHello(*m_clientHello, msg, log);
    return sendHandshakeMessage(msg, ep, rp, log, verbose);
}

bool TlsProtocol::sendClientCertificates(TlsEndpoint &ep, SocketReadParams &rp, LogBase &log, bool verbose)
{
    DataBuffer msg;
    CertificatesMessage(m_clientCertChain, msg, log);
    return sendHandshakeMessage(msg, ep, rp, log, verbose);
}

// Makes a fresh pre-master secret and encrypts it with the RSA key from the server's certificate.
// Both hellos and the server certificate must be present. The old message is dropped first, so
// after a failure sendClientKeyExchange() finds nothing to send. The plain secret stays in
// m_preMasterSecret for the master secret computation.
bool TlsProtocol::buildClientKeyExchange(LogBase &log)
{
    delete m_clientKeyExchange;
    m_clientKeyExchange = nullptr;
    if (!m_serverHello || !m_clientHello) {
        log.logError("Cannot build ClientKeyExchange, missing hello objects.");
        return false;
    }
    m_preMasterSecret.secureClear();
    // The secret is 48 bytes: two version bytes and 46 random ones. The version comes from the
    // ClientHello, not the ServerHello, because RSA key exchange binds the offered version so that
    // the server can notice a rollback.
    m_preMasterSecret.appendChar(static_cast<unsigned char>(m_clientHello->majorVersion));
    m_preMasterSecret.appendChar(static_cast<unsigned char>(m_clientHello->minorVersion));
    unsigned char r[46];
    if (!systemRandomBytes(sizeof r, r)) {
        log.logError("Failed to get random bytes for the pre-master secret.");
        m_preMasterSecret.secureClear();
        return false;
    }
    m_preMasterSecret.append(r, 46);
    std::memset(r, 0, sizeof r);
    if (!m_serverCertificates) {
        log.logError("Cannot build ClientKeyExchange, missing server certificate.");
        return false;
    }
    TesvarnX509 x;
    // Index 0 is the server's own certificate, as TLS puts the sender's certificate first and its
    // issuers after it.
    if (!m_serverCertificates->loadX509(0, x, log)) {
        log.logError("Failed to get server certificate at index 0.");
        log.logDataLong("numServerCertsReceived", m_serverCertificates->getNumCerts());
        return false;
    }
    DataBuffer keyDer;
    if (!x.getPublicKeyBits(keyDer)) {
        log.logError("Failed to get public key from certificate.");
        return false;
    }
    RsaKey key;
    if (!rsaPublicDerToKey(keyDer, key, log)) {
        log.logError("Failed to parse RSA DER key.");
        return false;
    }
    DataBuffer enc;
    if (!rsaEncrypt(m_preMasterSecret.getData(), m_preMasterSecret.getSize(), nullptr, 0, 1, 1, key, 0, enc, false,
                    log)) {
        log.logError("Failed to encrypt with server certificate's public key.");
        return false;
    }
    m_clientKeyExchange = new TlsClientKeyExchange();
    m_clientKeyExchange->exchangeKeys.takeFrom(enc);
    log.logInfo("Encrypted pre-master secret with server certificate RSA public key is OK.");
    return true;
}

bool TlsProtocol::sendClientKeyExchange(TlsEndpoint &ep, SocketReadParams &rp, LogBase &log, bool verbose)
{
    if (!m_clientKeyExchange) {
        log.logError("No ClientKeyExchange to send!");
        return false;
    }
    DataBuffer msg;
    m_clientKeyExchange->serialize(m_minorVersion, msg, log);
    return sendHandshakeMessage(msg, ep, rp, log, verbose);
}

// Takes the first non-empty key found in chain order. buildClientCertChain() appends the leaf
// first, so that is normally the leaf's key. When the result is false, out is empty.
bool TlsProtocol::getClientCertPrivateKey(DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "getClientCertPrivateKey");
    out.secureClear();
    if (!m_clientCertChain) {
        log.logInfo("There are no client-side certs available.");
        return false;
    }
    log.logDataLong("numClientCerts", m_clientCertChain->getCount());
    for (int i = 0; i < m_clientCertChain->getCount(); ++i) {
        XCert *c = m_clientCertChain->at<XCert>(i);
        if (!c)
            continue;
        c->getPrivateKeyDer(out);
        if (out.getSize()) {
            log.logInfo("Found private key for client-side SSL/TLS cert.");
            return true;
        }
    }
    return false;
}

bool TlsProtocol::signCertificateVerify(const DataBuffer &keyDer, TlsEndpoint &ep, SocketReadParams &rp,
                                        LogBase &log, bool verbose)
{
    // Also catches a failed key lookup in clientHandshake(), which only logs it and passes the
    // empty buffer on.
    if (keyDer.getSize() == 0) {
        log.logError("No private key was provided for the client certificate.");
        return false;
    }
    if (!m_serverHello) {
        log.logError("No ServerHello available for sending ClientCertVerify");
        return false;
    }
    // Room for an MD5 digest of 16 bytes followed by a SHA-1 digest of 20.
    unsigned char hash[36];
    // Must run before sendHandshakeMessage() below adds this message to the digests: the signature
    // covers the handshake up to, but not including, CertificateVerify.
    computeCertVerifyHash(hash, log);
    RsaKey key;
    if (!rsaPrivateDerToKey(keyDer, key, log, false)) {
        log.logError("Invalid RSA DER private key.");
        return false;
    }
    DataBuffer sig;
    if (!SignSslSig(hash, 36, key, sig, log)) {
        log.logError("Failed to RSA sign.");
        return false;
    }
    log.logDataLong("signatureSize", static_cast<int32_t>(sig.getSize()));
    DataBuffer msg;
    // The body is a two-byte big-endian length and the signature. A 256-byte signature gives a
    // body length of 258 and the prefix 01 00.
    appendHandshakeHeader(15, sig.getSize() + 2, msg);
    msg.appendChar(static_cast<unsigned char>(sig.getSize() >> 8));
    msg.appendChar(static_cast<unsigned char>(sig.getSize()));
    msg.appendDb(sig);
    return sendHandshakeMessage(msg, ep, rp, log, verbose);
}

bool TlsProtocol::sendFinished(bool client, TlsEndpoint &ep, SocketReadParams &rp, LogBase &log, bool verbose)
{
    // The message must have been built already; sending does not build it. A missing one returns
    // false without a log entry of its own.
    TlsFinished *f = client ? m_clientFinished : m_serverFinished;
    if (!f)
        return false;
    DataBuffer msg;
    f->serialize(msg);
    return sendHandshakeMessage(msg, ep, rp, log, verbose);
}

// Replaces the cached chain with clones taken from list: first the certificate that has a private
// key, then its issuers as far as list holds them. The caller's certificates are not put into the
// chain themselves. A null or empty list, or one without a private key, leaves no chain, and a
// server that asks for a certificate then gets an empty message.
void TlsProtocol::buildClientCertChain(ExtPtrArray *list, LogBase &log)
{
    if (!list) {
        if (m_clientCertChain) {
            m_clientCertChain->removeAllObjects();
            delete m_clientCertChain;
            m_clientCertChain = nullptr;
        }
        return;
    }
    // When the cached chain itself is passed in, it must stay as it is; the code below would
    // delete the list before reading from it.
    if (list == m_clientCertChain)
        return;
    if (m_clientCertChain) {
        m_clientCertChain->removeAllObjects();
        delete m_clientCertChain;
        m_clientCertChain = nullptr;
    }
    if (list->getCount() == 0)
        return;
    m_clientCertChain = new ExtPtrArray();
    XCert *leaf = nullptr;
    for (int i = 0; i < list->getCount() && !leaf; ++i) {
        XCert *c = list->at<XCert>(i);
        if (c && c->hasPrivateKey())
            leaf = c;
    }
    if (!leaf) {
        log.logError("No client certificate with private key found.");
        return;
    }
    // Holds the caller's originals rather than the clones, because the cycle test compares
    // pointers with entries of list and a clone would not match.
    std::vector<XCert *> used{leaf};
    if (XCert *copy = leaf->clone())
        m_clientCertChain->appendPtr(copy);
    XCert *last = leaf;
    while (true) {
        TesvarnX509 *x = last->getX509();
        if (!x)
            return;
        XString issuer;
        x->getIssuerCN(issuer, log);
        // A certificate whose issuer CN equals its own subject CN ends the walk as the root; it is
        // in the chain by now. With leaf A issued by B, B by C and C by C, the chain becomes A, B,
        // C.
        if (last->subjectPartEquals("CN", issuer)) {
            log.logInfo("Reached the root cert..");
            log.logInfo("Finished caching client certs.");
            return;
        }
        XCert *next = nullptr;
        for (int i = 0; i < list->getCount() && !next; ++i) {
            XCert *c = list->at<XCert>(i);
            if (c && c->subjectPartEquals("CN", issuer))
                next = c;
        }
        // The issuer is not in list. The chain stays valid as a partial one, ending at the last
        // certificate found.
        if (!next)
            return;
        // Issuer names can form a cycle (two certificates naming each other);
        // a certificate already in the chain ends the walk.
        for (XCert *u : used)
            if (u == next) {
                log.logInfo("Certificate repeats in the client chain; chain ends here.");
                return;
            }
        used.push_back(next);
        if (XCert *copy = next->clone())
            m_clientCertChain->appendPtr(copy);
        last = next;
    }
}

bool TlsProtocol::cacheClientCerts(TlsEndpoint &ep, SocketReadParams &rp, ExtPtrArray *clientCerts, LogBase &log,
                                   bool verbose)
{
    {
        LogContextExitor ctx(log, "cacheClientCerts");
        buildClientCertChain(clientCerts, log);
    }
    const bool ok = clientHandshake(ep, rp, log, verbose);
    // Only the messages are dropped on failure; the cached client chain stays. After success they
    // are kept, so negotiatedSuite() and the server certificate accessors can still answer.
    if (!ok)
        clearHandshakeMessages();
    return ok;
}

bool TlsProtocol::checkRenegotiationInfo(LogBase &log)
{
    // In a first handshake a missing renegotiation_info is accepted and merely recorded in
    // m_secureRenegotiation. If present it must be empty, since there is no earlier handshake to
    // refer to.
    if (!m_renegotiating) {
        m_secureRenegotiation = m_serverHello->hasRenegotiationInfo;
        if (m_serverHello->hasRenegotiationInfo && m_serverHello->renegotiationInfo.getSize() != 0) {
            log.logError("Server sent a non-empty renegotiation_info in the first handshake.");
            return false;
        }
        return true;
    }
    // The server must echo the client's verify data followed by its own, in that order. With 12
    // bytes each the expected value is 24 bytes. An absent extension fails here, unlike in the
    // first handshake.
    DataBuffer expected;
    expected.appendDb(m_clientVerifyData);
    expected.appendDb(m_serverVerifyData);
    if (!m_serverHello->hasRenegotiationInfo || !m_serverHello->renegotiationInfo.equals(expected)) {
        log.logError("Server's renegotiation_info does not match the previous handshake.");
        return false;
    }
    return true;
}

// Processes records until a handshake message is queued, the ChangeCipherSpec flag changes,
// close_notify arrives or a record yields zero or less. Negative means an error. Zero does not, so
// callers must check for themselves that what they waited for is there. The cap of 1000 records
// keeps a peer that sends only other records from holding the loop forever, and it too returns 0.
int TlsProtocol::readForHandshake(TlsEndpoint &ep, SocketReadParams &rp, LogBase &log, bool verbose)
{
    // Records that carry no handshake progress (application data during a
    // renegotiation, among them OpenSSL's empty CBC records, and warning
    // alerts) do not end the wait for the next handshake message.
    const bool ccsBefore = m_changeCipherSpecReceived;
    for (int i = 0; i < 1000; ++i) {
        const int n = processTlsRecord(ep, rp, this, log, verbose);
        // The flag is compared with its value on entry because it can already be set: while the
        // server's Finished is awaited, testing the flag alone would end the wait after whatever
        // record came next.
        if (n <= 0 || hasQueuedHandshake() || m_changeCipherSpecReceived != ccsBefore || m_closeNotifyReceived)
            return n;
    }
    return 0;
}

// Runs the whole exchange on a connected endpoint, for a first handshake or a renegotiation. The
// order of steps is fixed by the running digests and by the moments at which each direction
// changes its keys. On failure the messages stay allocated, and cacheClientCerts() clears them.
bool TlsProtocol::clientHandshake(TlsEndpoint &ep, SocketReadParams &rp, LogBase &log, bool verbose)
{
    clearHandshakeMessages();
    m_handshakeTranscript.clear();
    m_closeNotifyReceived = false;
    // State left by an earlier handshake on this object must go: a ChangeCipherSpec flag still set
    // would be taken for an early one further down, and old digests would spoil both Finished
    // values.
    m_changeCipherSpecReceived = false;
    m_handshakeSha1.initialize();
    m_handshakeMd5.initialize();
    const uint32_t offeredMajor = m_majorVersion, offeredMinor = m_minorVersion;

    if (!offerCipherSuites(log)) {
        log.logError("Failed to build ClientHello");
        return false;
    }
    if (!sendClientHello(ep, rp, log, verbose)) {
        log.logError("Failed to send ClientHello");
        return false;
    }
    // A result of 0 passes on purpose; if no ServerHello came, the dequeue below fails and reports
    // it.
    if (readForHandshake(ep, rp, log, verbose) < 0) {
        log.logError("Failed to read incoming handshake messages. (1)");
        return false;
    }
    HandshakeQueue(log);
    m_serverHello = dequeueServerHello(log);
    if (!m_serverHello) {
        log.logError("Expected ServerHello but did not receive it.");
        return false;
    }
    // Only the version this client offered is accepted: following a server
    // down to another version would let anyone in the path pick the weakest.
    if (m_serverHello->majorVersion != offeredMajor || m_serverHello->minorVersion != offeredMinor) {
        log.logError("Server chose a protocol version that was not offered.");
        log.logDataLong("serverMajorVersion", static_cast<int32_t>(m_serverHello->majorVersion));
        log.logDataLong("serverMinorVersion", static_cast<int32_t>(m_serverHello->minorVersion));
        return false;
    }
    m_majorVersion = m_serverHello->majorVersion;
    m_minorVersion = m_serverHello->minorVersion;
    if (!checkRenegotiationInfo(log))
        return false;

    while (true) {
        // One record can carry several handshake messages, so the network is read only once the
        // queue is empty.
        if (!hasQueuedHandshake()) {
            const int n = readForHandshake(ep, rp, log, verbose);
            if (n < 0) {
                log.logError("Failed to read incoming handshake messages. (2)");
                return false;
            }
            if (!hasQueuedHandshake())
                break;
        }
        const int t = peekHandshakeType();
        // A repeated Certificate message replaces the earlier one, which is freed first, so the
        // last one received is what gets checked and used for the key exchange. CertificateRequest
        // is handled the same way.
        if (t == 11) {
            if (m_serverCertificates) {
                log.logInfo("Server sent more than one Certificate message during handshake.");
                delete m_serverCertificates;
            }
            m_serverCertificates = dequeueCertificates(log);
        } else if (t == 13) {
            if (m_certificateRequest) {
                log.logInfo("Server sent more than one ServerCertificateRequest message during handshake.");
                delete m_certificateRequest;
            }
            m_certificateRequest = dequeueCertificateRequest(log);
        } else if (t == 14) {
            m_serverHelloDone = dequeueAny(log);
            break;
        } else {
            break;
        }
    }
    log.logInfo("OK to ServerHelloDone!");
    // The gathered handshake bytes enter the digests in one go. This has to come after the
    // ClientHello, which was hashed when sent, and before the client's next message, or the
    // digests would not follow wire order. Clearing the buffer keeps the bytes from being counted
    // twice.
    hashHandshake(m_handshakeTranscript);
    m_handshakeTranscript.clear();

    // The server is judged before anything secret is sent to it.
    if (m_certCheck) {
        if (!m_serverCertificates || m_serverCertificates->getNumCerts() == 0) {
            log.logError("Server sent no certificate.");
            return false;
        }
        if (!m_certCheck->checkServerCertificates(m_serverCertificates, log)) {
            log.logError("Server certificate verification failed.");
            return false;
        }
    }

    // Tells a real chain from the empty Certificate message: with an empty one there is no key to
    // prove, and CertificateVerify must be left out.
    bool sentClientChain = false;
    if (!m_certificateRequest) {
        log.logInfo("No client certificate required by the server.");
    } else if (m_clientCertChain && m_clientCertChain->getCount()) {
        log.logInfo("Sending client-side certificate(s)...");
        if (!sendClientCertificates(ep, rp, log, verbose)) {
            log.logError("Failed to send client certificate.");
            return false;
        }
        sentClientChain = true;
    } else {
        log.logInfo("Sending 0-length certificate (this is normal).");
        DataBuffer msg;
        CertificatesMessage(nullptr, msg, log);
        if (!sendHandshakeMessage(msg, ep, rp, log, verbose)) {
            log.logError("Failed to send 0-length certificate.");
            return false;
        }
    }
    if (!buildClientKeyExchange(log)) {
        log.logError("Failed to build ClientKeyExchange");
        return false;
    }
    log.logInfo("Sending ClientKeyExchange...");
    if (!sendClientKeyExchange(ep, rp, log, verbose)) {
        log.logError("Failed to send ClientKeyExchange");
        return false;
    }
    log.logInfo("Sent ClientKeyExchange message.");
    // Comes before CertificateVerify because SSL 3.0 mixes the master secret into the hash that is
    // signed there.
    if (!computeMasterSecret(log))
        return false;
    if (m_certificateRequest && sentClientChain) {
        log.logInfo("Sending CertificateVerify...");
        DataBuffer key;
        if (!getClientCertPrivateKey(key, log))
            log.logInfo("Failed to get certificate's private key for sending the CertificateVerify");
        const bool ok = signCertificateVerify(key, ep, rp, log, verbose);
        // The private key copy is wiped before the result is looked at, so the failure path does
        // not skip it.
        key.secureClear();
        if (!ok) {
            log.logError("Failed to send client certificate verify message.");
            return false;
        }
    }
    log.logInfo("Sending ChangeCipherSpec...");
    // ChangeCipherSpec still goes out under the old parameters; it announces that the next record
    // uses the new ones. Calling activatePendingWrite() earlier would protect this record with
    // keys the server has not yet switched to.
    if (!sendChangeCipherSpec(ep, rp, log, verbose)) {
        log.logError("Failed to send ChangeCipherSpec");
        return false;
    }
    log.logInfo("Sent ChangeCipherSpec message.");
    if (!deriveKeys(log)) {
        log.logError("Failed to derive keys.");
        return false;
    }
    log.logInfo("Derived keys.");
    activatePendingWrite();
    log.logInfo("Installed new outgoing security params.");
    // The verify data covers the messages hashed so far, so it has to be built before
    // sendFinished() adds the Finished message itself to the digests.
    if (!buildFinished(true, log)) {
        log.logError("Failed to build client Finished message");
        return false;
    }
    log.logInfo("Sending FINISHED message..");
    if (!sendFinished(true, ep, rp, log, verbose)) {
        log.logError("Failed to send client Finished message.");
        return false;
    }
    log.logInfo("Sent FINISHED message..");
    // The server may change its cipher only after the client's Finished, so a flag that is already
    // set means a message out of order.
    if (m_changeCipherSpecReceived) {
        log.logError("Should not have received the ChangeCipherSpec yet...");
        return false;
    }
    if (readForHandshake(ep, rp, log, verbose) < 0) {
        log.logError("Failed to read incoming handshake messages. (3)");
        return false;
    }
    if (!m_changeCipherSpecReceived) {
        log.logError("Did not receive the expected ChangeCipherSpec.");
        return false;
    }
    // The switch lies between the two reads: the ChangeCipherSpec arrives under the old read
    // parameters, and the Finished after it needs the new ones to be decrypted.
    activatePendingRead();
    if (!hasQueuedHandshake() && readForHandshake(ep, rp, log, verbose) < 0) {
        log.logError("Failed to read incoming handshake messages. (4)");
        return false;
    }
    if (peekHandshakeType() != 20) {
        log.logError("Expected FINISHED message from server, but received something else.");
        log.logDataLong("handshakeMessageType", peekHandshakeType());
        return false;
    }
    log.logInfo("Dequeue the FINISHED message...");
    m_serverFinished = dequeueFinished(log);
    if (!m_serverFinished) {
        log.logError("Bad FINISHED message from server.");
        return false;
    }
    unsigned char expected[36];
    uint32_t expectedLen = 0;
    // False selects the server's side. The digests now include the client's Finished, added when
    // it was sent, and the server's value must cover that message as well.
    if (!computeFinishedVerifyData(false, log, expected, expectedLen)) {
        log.logError("Failed to calculate expected FINISHED verify data.");
        return false;
    }
    // Lengths are compared first, so memcmp() runs only over a length both sides agree on: 12
    // bytes in TLS 1.0, 36 in SSL 3.0.
    if (expectedLen != m_serverFinished->length ||
        std::memcmp(expected, m_serverFinished->verifyData, expectedLen) != 0) {
        log.logError("Verify data in Server FINISHED message is invalid.");
        return false;
    }
    // Saved only once the server's Finished has matched. The next renegotiation sends the client
    // value in its ClientHello and expects both back, so a handshake that fails earlier leaves the
    // previous pair in place.
    m_clientVerifyData.secureClear();
    m_clientVerifyData.append(m_clientFinished->verifyData, m_clientFinished->length);
    m_serverVerifyData.secureClear();
    m_serverVerifyData.append(expected, expectedLen);
    log.logInfo("Handshake completed successfully.");
    return true;
}
