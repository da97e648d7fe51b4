/*
 * Opens, uses and closes one TLS client session built from a byte transport and a protocol engine.
 * The opening functions differ in where the connection comes from, but each drops the old session
 * with closeChannel, then gives the endpoint a connected transport, then runs handshake. While
 * that runs, the engine calls back into checkServerCertificates to accept or refuse the server.
 * Openings, sends and closes share m_opParams while receives use m_readParams, and a Bracket fills
 * and clears the one in use around a single operation.
 */
#include "netlib/net/SChannelTesvarn.h"

#include "netlib/base/AsciiCase.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/ProgressMonitor.h"
#include "netlib/base/XString.h"
#include "netlib/crypto/Sha2.h"
#include "netlib/net/Socket2.h"
#include "netlib/net/TesvarnSocket.h"
#include "netlib/pki/CertStore.h"
#include "netlib/pki/Certificate.h"
#include "netlib/pki/Asn1.h"
#include "netlib/pki/TesvarnX509.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cstring>
#include <vector>

// Stores heartbeat and monitor, clears the flags and holds the operation's
// idle limit on the socket for the operation's duration.
struct SChannelTesvarn::Bracket {
    // clearClosed is true for openings, where a new connection starts with no close on record.
    // Send, receive and close pass false, so that a close by the peer noted earlier stays known.
    Bracket(SChannelTesvarn &ch, SocketReadParams &rp, uint32_t heartbeatMs, ProgressMonitor *pm, uint32_t idleMs,
            bool clearClosed)
        : m_ch(ch), m_rp(rp)
    {
        rp.heartbeatMs = heartbeatMs;
        rp.monitor = pm;
        rp.timedOut = rp.aborted = rp.fatalError = false;
        if (clearClosed)
            rp.closedByPeer = false;
        // An idleMs of 0 means the endpoint's own limit stands, and the destructor then has
        // nothing to put back.
        if (idleMs) {
            m_savedIdle = ch.m_endpoint.getMaxReadIdleMs();
            ch.m_endpoint.setMaxReadIdleMs(idleMs);
            m_restore = true;
        }
    }
    // The result flags are wiped here, so whoever needs them must copy them while the Bracket
    // still lives. closedByPeer is left as it is. The monitor belongs to the caller, so its
    // pointer must not stay behind after the operation.
    ~Bracket()
    {
        if (m_restore)
            m_ch.m_endpoint.setMaxReadIdleMs(m_savedIdle);
        m_rp.heartbeatMs = 0;
        m_rp.monitor = nullptr;
        m_rp.timedOut = m_rp.aborted = m_rp.fatalError = false;
    }
    SChannelTesvarn &m_ch;
    SocketReadParams &m_rp;
    uint32_t m_savedIdle = 0;
    // Kept apart from m_savedIdle because a saved limit of 0 is a real value that has to be
    // restored too.
    bool m_restore = false;
};

// The engine keeps a way back to this object for the certificate check, so it has to be registered
// before a first handshake can run.
SChannelTesvarn::SChannelTesvarn() { m_protocol.setServerCertCheck(this); }

// m_serverCert is owned here. The socket is closed without a close_notify, and into a null log
// because no caller's log is at hand.
SChannelTesvarn::~SChannelTesvarn()
{
    delete m_serverCert;
    LogNull quiet;
    if (TesvarnSocket *s = m_endpoint.getSocket())
        s->closeSocket(quiet);
}

// Case, spaces and dots do not matter: "SSL 3.0" becomes "ssl30" and gives minor version 0. Any
// other text, null included, gives minor version 1, which is TLS 1.0 as the pair 3,1.
void SChannelTesvarn::setSslProtocol(const char *text)
{
    StringBuffer sb(text ? text : "");
    sb.trimWhitespace();
    sb.toLowerCase();
    sb.replaceAllOccurrences(" ", "");
    sb.replaceAllOccurrences(".", "");
    // Remembered as well as passed on, since handshake sets the version anew from this field each
    // time.
    m_offerMinor = sb.equals("ssl30") ? 0 : 1;
    m_protocol.setVersion(3, m_offerMinor);
}

void SChannelTesvarn::setBindAddress(const char *text, uint32_t port)
{
    StringBuffer sb(text ? text : "");
    sb.trimWhitespace();
    if (sb.beginsWith("http://"))
        sb.setString(sb.getString() + 7);
    sb.replaceAllOccurrences("/", "");
    m_endpoint.getSocket()->setClientBind(sb.getString(), port);
}

// These setters write straight to the socket the endpoint holds now; no copy of the values is kept
// in this object.
void SChannelTesvarn::setMaxReadIdleSec(uint32_t seconds) { m_endpoint.getSocket()->setMaxReadIdleMs(seconds * 1000); }
void SChannelTesvarn::setMaxReadIdleMs(uint32_t ms) { m_endpoint.getSocket()->setMaxReadIdleMs(ms); }
void SChannelTesvarn::setConnectTimeoutSec(uint32_t seconds) { m_endpoint.getSocket()->setConnectTimeoutSec(seconds); }
void SChannelTesvarn::setPerfMonEnabled(bool on) { m_endpoint.getSocket()->setRateMonitorsEnabled(on); }
void SChannelTesvarn::resetPerformanceMonitors() { m_endpoint.getSocket()->resetPerformanceMonitors(); }
void SChannelTesvarn::setSndBuf(uint32_t size) { m_endpoint.getSocket()->setSndBuf(size); }
void SChannelTesvarn::setRcvBuf(uint32_t size) { m_endpoint.getSocket()->setRcvBuf(size); }
void SChannelTesvarn::setTcpNoDelay(bool on) { m_endpoint.getSocket()->setTcpNoDelay(on); }

bool SChannelTesvarn::addTrustedCertificates(const std::string &fileBytes)
{
    bool any = false;
    // addTrusted stands before the || on purpose: the other way round, the first success would
    // short-circuit the call and the remaining certificates would not be added.
    for (const std::string &der : ChainVerifier::splitCertificates(fileBytes))
        any = m_trusted.addTrusted(der) || any;
    // Once set, this stays set, so a later call that finds nothing does not bring the ROOT store
    // back into use.
    m_haveTrusted = m_haveTrusted || any;
    return any;
}

// The flag is set whatever the store held, so after this call an empty store does not fall back to
// the system's ROOT store.
void SChannelTesvarn::trustStore(const CertStore &store)
{
    store.trustAll(m_trusted);
    m_haveTrusted = true;
}

// Only hex digits are kept, in lower case, so "AB:CD" is stored as "abcd" and can be compared
// directly with what hexOf returns. Null or empty text removes the pin.
void SChannelTesvarn::setPinnedCertSha256(const char *hex)
{
    m_pinSha256.clear();
    for (const char *p = hex ? hex : ""; *p; ++p)
        if (std::isxdigit(static_cast<unsigned char>(*p)))
            m_pinSha256 += asciiLower(*p);
}

namespace {

// Both arguments are copies that get normalised here: case is ignored, and one trailing dot is
// dropped so that "example.com." equals "example.com". An empty side never matches.
bool wildcardMatch(std::string pattern, std::string name)
{
    for (auto &c : pattern)
        c = asciiLower(c);
    for (auto &c : name)
        c = asciiLower(c);
    if (!pattern.empty() && pattern.back() == '.')
        pattern.pop_back();
    if (!name.empty() && name.back() == '.')
        name.pop_back();
    if (pattern.empty() || name.empty())
        return false;
    // RFC 6125 6.4.3: only a whole leftmost label "*", never across a dot,
    // and never for a pattern with fewer than three labels.
    if (pattern.size() > 2 && pattern[0] == '*' && pattern[1] == '.') {
        const std::string rest = pattern.substr(1);
        if (std::count(rest.begin(), rest.end(), '.') < 2)
            return false;
        // A dot at position 0 would mean an empty first label, which the star must not stand for.
        const size_t dot = name.find('.');
        return dot != std::string::npos && dot > 0 && name.substr(dot) == rest;
    }
    // A star anywhere else, as in "w*.example.com", ends up here and is compared as an ordinary
    // character.
    return pattern == name;
}

// The iPAddress entries of the subject alternative name.
std::vector<std::string> sanIpAddresses(TesvarnX509 &x, LogBase &log)
{
    // The entries are returned as raw address bytes, not text. A missing or undecodable extension
    // gives an empty list, which the caller treats as no match.
    std::vector<std::string> out;
    DataBuffer ext;
    if (!x.getExtensionDer("2.5.29.17", ext, log) || ext.getSize() == 0)
        return out;
    const std::string s(reinterpret_cast<const char *>(ext.getData()), ext.getSize());
    // The extension value may come wrapped in its OCTET STRING.
    std::unique_ptr<Asn1> seq = asnDecodeDerExact(s);
    std::string inner;
    // 0x04 is the DER tag of an OCTET STRING; its content is decoded again to reach the list of
    // names.
    if (seq && seq->identifierOctet() == 0x04) {
        inner = asnContent(s, *seq);
        seq = asnDecodeDerExact(inner);
    }
    // asnContent needs the very bytes its node was decoded from, so src has to follow seq: inner
    // when a wrapper was removed, otherwise s.
    const std::string &src = inner.empty() ? s : inner;
    if (!seq || seq->identifierOctet() != 0x30)
        return out;
    // 0x87 is the context tag 7 that marks an iPAddress in a GeneralName; DNS names and other
    // kinds carry other tags and are skipped.
    for (const Asn1 *c : asnChildren(*seq))
        if (c->identifierOctet() == 0x87)
            out.push_back(asnContent(src, *c));
    return out;
}

// Writes two lower-case digits per byte, leading zero included (0x0F gives "0f"), so a SHA-256
// digest always has 64 characters.
std::string hexOf(const DataBuffer &db)
{
    static const char *digits = "0123456789abcdef";
    std::string out;
    for (uint32_t i = 0; i < db.getSize(); ++i) {
        out += digits[db.getData()[i] >> 4];
        out += digits[db.getData()[i] & 15];
    }
    return out;
}

} // namespace

// Decides between two separate rules: a name that parses as an IP address is compared with IP
// entries only, and any other name with DNS names or the CN. A certificate that cannot be parsed
// matches nothing.
bool SChannelTesvarn::nameMatches(const std::string &leafDer, const std::string &name, LogBase &log)
{
    TesvarnX509 x;
    DataBuffer der;
    der.append(leafDer.data(), static_cast<uint32_t>(leafDer.size()));
    if (!x.der_to_xml(der, log, false))
        return false;
    unsigned char ip[16];
    const bool isV4 = inet_pton(AF_INET, name.c_str(), ip) == 1;
    const bool isV6 = !isV4 && inet_pton(AF_INET6, name.c_str(), ip) == 1;
    if (isV4 || isV6) {
        // Comparing binary forms makes different spellings equal, such as "::1" and
        // "0:0:0:0:0:0:0:1". The length of 4 or 16 bytes keeps an IPv4 address from equalling an
        // IPv6 entry.
        const std::string want(reinterpret_cast<const char *>(ip), isV4 ? 4 : 16);
        for (const std::string &a : sanIpAddresses(x, log))
            if (a == want)
                return true;
        return false;
    }
    std::vector<std::string> dns;
    x.getSubjectAltDnsNames(dns, log);
    // As soon as the certificate lists one DNS name, the list alone decides, and a matching CN
    // cannot rescue a name that is not in it.
    if (!dns.empty()) {
        for (const std::string &d : dns)
            if (wildcardMatch(d, name))
                return true;
        return false;
    }
    XString cn;
    if (!x.getSubjectCN(cn, log))
        return false;
    return wildcardMatch(cn.getUtf8(), name);
}

// Checks run in a fixed order: a leaf must exist, then a pin decides alone, then the chain, then
// the name. The last error is cleared first, so that it describes this handshake and not an
// earlier one.
bool SChannelTesvarn::checkServerCertificates(TlsCertificates *certs, LogBase &log)
{
    LogContextExitor ctx(log, "checkServerCertificates");
    m_lastCertError.clear();
    DataBuffer leaf;
    if (!certs || !certs->getCertDer(0, leaf) || leaf.getSize() == 0) {
        m_lastCertError = "the server sent no certificate";
        log.logError(("Server certificate rejected: " + m_lastCertError).c_str());
        return false;
    }
    // A pin returns in both branches, so verify is not reached and the validity period is not
    // looked at either. A self-signed certificate passes if its digest matches.
    if (!m_pinSha256.empty()) {
        DataBuffer digest;
        sha256Db(leaf, digest);
        if (hexOf(digest) == m_pinSha256) {
            log.logInfo("Server certificate matches the pinned certificate.");
            return true;
        }
        m_lastCertError = "the certificate does not match the pinned certificate";
        log.logError(("Server certificate rejected: " + m_lastCertError).c_str());
        return false;
    }
    // Works on a copy: the ROOT entries and this server's intermediates go into v and vanish with
    // it, so m_trusted does not grow from one handshake to the next.
    ChainVerifier v = m_trusted;
    if (!m_haveTrusted) {
        CertStore root;
        // If the store cannot be opened, v simply gains no anchors from it, and verify still has
        // to give the verdict.
        if (root.openMachine("ROOT"))
            root.trustAll(v);
    }
    // Starts at 1 because index 0 is the leaf. What the server sends is added as untrusted: it may
    // help to build the path but does not count as an anchor.
    for (int i = 1; i < certs->getNumCerts(); ++i) {
        DataBuffer der;
        if (certs->getCertDer(i, der))
            v.addUntrusted(std::string(reinterpret_cast<const char *>(der.getData()), der.getSize()));
    }
    const std::string leafDer(reinterpret_cast<const char *>(leaf.getData()), leaf.getSize());
    // An empty string means the chain is good; any other text is the reason for the refusal.
    const std::string reason = v.verify(leafDer, m_verifyTime);
    if (!reason.empty()) {
        m_lastCertError = reason;
        log.logError(("Server certificate rejected: " + reason).c_str());
        return false;
    }
    const std::string name = m_serverName.empty() ? std::string(m_host.getString()) : m_serverName;
    // Without a name the certificate is refused, not waved through, so a caller who hands in a
    // connected socket must have called setHost or setServerName before.
    if (name.empty()) {
        m_lastCertError = "no host name to check the certificate against";
        log.logError(("Server certificate rejected: " + m_lastCertError).c_str());
        return false;
    }
    if (!nameMatches(leafDer, name, log)) {
        m_lastCertError = "the certificate is not valid for the host name " + name;
        log.logError(("Server certificate rejected: " + m_lastCertError).c_str());
        return false;
    }
    log.logInfo("Server certificate chain and host name verified.");
    return true;
}

// The old object is deleted, so a pointer obtained from getServerCert is valid only until the next
// opening. If the engine has no certificate, the field stays null.
void SChannelTesvarn::keepServerCert(LogBase &log)
{
    delete m_serverCert;
    m_serverCert = nullptr;
    DataBuffer der;
    if (m_protocol.getNumServerCerts() > 0 && m_protocol.getServerCertDer(0, der))
        m_serverCert = Certificate::createFromDer(der.getData(), der.getSize(), log, 0);
}

bool SChannelTesvarn::handshake(SocketReadParams &rp, LogBase &log, ProgressMonitor *pm, ExtPtrArray *clientCerts)
{
    if (pm)
        pm->progressInfo("SslHandshake", "Starting");
    // Set for each handshake, so the offer does not depend on what a reset or an earlier session
    // left in the engine.
    m_protocol.setVersion(3, m_offerMinor);
    // Despite its name, this call carries the handshake itself: nothing else drives the engine
    // between the two progress messages.
    if (!m_protocol.cacheClientCerts(m_endpoint, rp, clientCerts, log, m_logContexts))
        return false;
    if (pm)
        pm->progressInfo("SslHandshake", "Finished");
    // Taken only after success. The openings clear m_serverCert beforehand, so a failed handshake
    // leaves no certificate from an earlier session.
    keepServerCert(log);
    return true;
}

// Connects the endpoint's own socket to m_host and m_port, which must be set beforehand, and then
// runs the handshake on it.
bool SChannelTesvarn::EstablishChannel(LogBase &log, bool &lookupFailed, uint32_t heartbeatMs, ProgressMonitor *pm,
                                       ExtPtrArray *clientCerts)
{
    if (m_logContexts)
        log.enterContext("EstablishChannel", true);
    Bracket b(*this, m_opParams, heartbeatMs, pm, 0, true);
    delete m_serverCert;
    m_serverCert = nullptr;
    m_connectFailReason = 0;
    lookupFailed = false;
    closeChannel(1, log);
    bool ok = false;
    TesvarnSocket *s = m_endpoint.getSocket();
    // Only a failed connect stores a reason; a failed handshake leaves m_connectFailReason at 0.
    if (!s->connectSocket(m_host.getString(), static_cast<int>(m_port), heartbeatMs, log, lookupFailed, pm)) {
        m_connectFailReason = static_cast<uint32_t>(s->getConnectFailReason());
    } else if (!handshake(m_opParams, log, pm, clientCerts)) {
        log.logError("Client handshake failed. (3)");
    } else {
        log.logInfo("Secure Channel Established.");
        ok = true;
    }
    if (m_logContexts)
        log.leaveContext();
    return ok;
}

// Wraps EstablishChannel with one time-out that serves as connect limit, idle limit and overall
// deadline, and puts the socket's idle limit and deadline back afterwards.
bool SChannelTesvarn::connectTls(const char *host, uint32_t port, uint32_t timeoutMs, uint32_t heartbeatMs,
                                 LogBase &log, bool &lookupFailed, ProgressMonitor *pm, ExtPtrArray *clientCerts,
                                 bool verbose)
{
    setHost(host);
    setPort(port);
    m_logContexts = verbose;
    TesvarnSocket *s = m_endpoint.getSocket();
    s->setConnectTimeoutMs(timeoutMs);
    const uint32_t saved = s->getMaxReadIdleMs();
    s->setMaxReadIdleMs(timeoutMs);
    // The time-out bounds connecting and the handshake together: each wait
    // within it is bounded by the idle limit only, which a server sending
    // its handshake a byte at a time never reaches. 0 waits without limit.
    const uint64_t outer = s->deadlineMs();
    const std::string outerWhy = s->deadlineWhy();
    // The earlier deadline wins. If the caller's ends in 5 s and timeoutMs is 20000, the caller's
    // stays in force along with its own message.
    const uint64_t mine = TesvarnSocket::steadyNowMs() + timeoutMs;
    // Seconds in the message are rounded up, so 1500 ms reads as 2 s and a short limit never reads
    // as 0 s.
    if (timeoutMs && (!outer || mine < outer))
        s->setDeadline(mine, "The server did not complete the TLS handshake within " +
                                 std::to_string((timeoutMs + 999) / 1000) + " s.");
    const bool ok = EstablishChannel(log, lookupFailed, heartbeatMs, pm, clientCerts);
    s = m_endpoint.getSocket();
    s->setMaxReadIdleMs(saved);
    // Without this the opening's deadline would go on to cut off later reads on the healthy
    // connection.
    s->setDeadline(outer, outerWhy);
    return ok;
}

bool SChannelTesvarn::EstablishChannel2(TesvarnSocket &connected, LogBase &log, uint32_t heartbeatMs,
                                        ProgressMonitor *pm, ExtPtrArray *clientCerts)
{
    bool closed = false;
    if (m_logContexts)
        log.enterContext("EstablishChannel2", true);
    // An idle limit of 0 leaves the endpoint's limit unchanged; whether the peer closed is not
    // passed on to this caller.
    const bool ok = establishChannel2_1(connected, 0, heartbeatMs, log, pm, clientCerts, closed, m_logContexts);
    if (m_logContexts)
        log.leaveContext();
    return ok;
}

bool SChannelTesvarn::establishChannel2_1(TesvarnSocket &connected, uint32_t idleMs, uint32_t heartbeatMs,
                                          LogBase &log, ProgressMonitor *pm, ExtPtrArray *clientCerts,
                                          bool &connectionClosed, bool verbose)
{
    m_logContexts = verbose;
    if (verbose)
        log.enterContext("establishChannel2_1", true);
    delete m_serverCert;
    m_serverCert = nullptr;
    m_connectFailReason = 0;
    // The old session has to be closed before the new socket is taken, or closeChannel would close
    // the connection just handed over.
    closeChannel(2, log);
    m_endpoint.getSocket()->takeSocketFrom(connected);
    bool ok;
    {
        Bracket b(*this, m_opParams, heartbeatMs, pm, idleMs, true);
        ok = handshake(m_opParams, log, pm, clientCerts);
        if (!ok) {
            log.logError("Client handshake failed. (1)");
            log.logDataLong("connectionClosed", m_opParams.closedByPeer);
        } else {
            log.logInfo("Secure Channel Established.");
        }
        // Tells the caller whether the peer hung up during the handshake, as opposed to a failure
        // on an open connection.
        connectionClosed = m_opParams.closedByPeer;
    }
    if (verbose)
        log.leaveContext();
    return ok;
}

bool SChannelTesvarn::CreateTlsChannelInSshTunnel(Socket2 *tunnel, LogBase &log, uint32_t idleMs,
                                                  uint32_t heartbeatMs, ProgressMonitor *pm, ExtPtrArray *clientCerts)
{
    if (m_logContexts) {
        log.enterContext("CreateTlsChannelInSshTunnel", true);
        log.logDataLong("maxWaitMs", static_cast<int32_t>(idleMs));
    }
    delete m_serverCert;
    m_serverCert = nullptr;
    m_connectFailReason = 0;
    closeChannel(3, log);
    m_endpoint.setSocket2(tunnel);
    // Set after the transport was exchanged, so that it applies to the tunnel. The Bracket below
    // gets 0, so this limit stays on after the handshake and is not put back.
    m_endpoint.setMaxReadIdleMs(idleMs);
    Bracket b(*this, m_opParams, heartbeatMs, pm, 0, true);
    const bool ok = handshake(m_opParams, log, pm, clientCerts);
    if (!ok)
        log.logError("Client handshake failed. (2)");
    else
        log.logInfo("Secure Channel through SSH Established.");
    if (m_logContexts)
        log.leaveContext();
    return ok;
}

bool SChannelTesvarn::secureSend(const unsigned char *bytes, uint32_t length, uint32_t heartbeatMs, uint32_t idleMs,
                                 LogBase &log, ProgressMonitor *pm)
{
    // Having nothing to send counts as success, and no record goes out.
    if (!bytes || length == 0)
        return true;
    Bracket b(*this, m_opParams, heartbeatMs, pm, idleMs, false);
    return m_protocol.sendApplicationData(bytes, length, m_endpoint, m_opParams, log, m_logContexts);
}

bool SChannelTesvarn::secureSendDb(const DataBuffer &db, uint32_t heartbeatMs, uint32_t idleMs, LogBase &log,
                                   ProgressMonitor *pm)
{
    return secureSend(db.getData(), db.getSize(), heartbeatMs, idleMs, log, pm);
}

// Replaces the content of out; a caller that wants to append must read into a buffer of its own.
// The result and the flags describe this one read.
bool SChannelTesvarn::secureReceive(DataBuffer &out, uint32_t heartbeatMs, uint32_t idleMs, LogBase &log,
                                    ProgressMonitor *pm, bool &timedOut, bool &aborted, bool &fatalError,
                                    bool &endOfSession, bool &connectionClosed, int callerNumber)
{
    if (m_logContexts) {
        log.logInfo("s2_ReceiveBytes...");
        log.logDataLong("calledFrom", callerNumber);
    }
    Bracket b(*this, m_readParams, heartbeatMs, pm, idleMs, false);
    connectionClosed = endOfSession = false;
    out.clear();
    const bool ok = m_protocol.readApplicationData(m_endpoint, m_readParams, out, nullptr, log, m_logContexts);
    // Asked after the read and independent of ok, since the last data and the close may arrive
    // together.
    connectionClosed = !m_endpoint.isConnected();
    // A close_notify marks an orderly end of the TLS stream; a closed connection without one may
    // have been cut short.
    endOfSession = m_protocol.closeNotifyReceived();
    if (m_logContexts) {
        log.logDataLong("s2_ReceiveBytes.RecvSecure.b", ok);
        log.logDataLong("s2_ReceiveBytes.RecvSecure.bConnectionClosed", connectionClosed);
        log.logDataLong("s2_ReceiveBytes.RecvSecure.bEndOfSession", endOfSession);
        log.logDataLong("receivedNumBytes", static_cast<int32_t>(out.getSize()));
    }
    // Copied out now because the Bracket's destructor resets these three flags on return.
    timedOut = m_readParams.timedOut;
    aborted = m_readParams.aborted;
    fatalError = m_readParams.fatalError;
    return ok;
}

bool SChannelTesvarn::closeTls(bool closeSocket, bool sendCloseNotify, uint32_t heartbeatMs, uint32_t idleMs,
                               LogBase &log, ProgressMonitor *pm)
{
    Bracket b(*this, m_opParams, heartbeatMs, pm, idleMs, false);
    return shutdownChannel(closeSocket, sendCloseNotify, log);
}

// Uses m_opParams as it finds them; closeTls is the way in that fills them with a heartbeat,
// monitor and idle limit. A socket that is already gone counts as success, so closing twice does
// no harm.
bool SChannelTesvarn::shutdownChannel(bool closeSocket, bool sendCloseNotify, LogBase &log)
{
    if (m_endpoint.getSocket()->isInvalidSocket())
        return true;
    bool ok = true;
    if (sendCloseNotify)
        ok = m_protocol.sendCloseNotify(m_endpoint, m_opParams, log, m_logContexts);
    // The alert needs the open socket, so it goes first. If sending it fails, the socket is closed
    // all the same and only the return value shows the failure.
    if (closeSocket) {
        log.logInfo("socket shutdown..");
        closeChannel(4, log);
    }
    return ok;
}

// The number only marks the calling place and is not used. Transport and engine are reset
// together, because the state of the old session must not meet the bytes of a new connection.
void SChannelTesvarn::closeChannel(int, LogBase &log)
{
    m_endpoint.getSocket()->closeSocket(log);
    m_protocol.reset(true);
}

bool SChannelTesvarn::isConnected() { return m_endpoint.getSocket()->isConnected(); }

bool SChannelTesvarn::waitReadable(uint32_t heartbeatMs, uint32_t timeoutMs, ProgressMonitor *pm, bool &fatal,
                                   bool &aborted, bool &timedOut, LogBase &log)
{
    // Data already decrypted sits in the engine, where the socket cannot show it; waiting on the
    // socket could then run into the time-out although there is something to read. The flags stay
    // untouched on this path.
    if (m_protocol.pendingAppData().getSize())
        return true;
    return m_endpoint.waitForData(heartbeatMs, timeoutMs, pm, fatal, aborted, timedOut, log);
}

const char *SChannelTesvarn::protocolName() const
{
    return m_protocol.minorVersion() == 0 ? "SSLv3" : m_protocol.minorVersion() == 1 ? "TLSv1" : "TLS";
}

const char *SChannelTesvarn::suiteName() const
{
    unsigned char hi = 0, lo = 0;
    // The two bytes are the suite number from the TLS registry: 0x00, 0x2F is named "AES128-SHA".
    m_protocol.negotiatedSuite(hi, lo);
    return openSslSuiteName(hi, lo);
}
