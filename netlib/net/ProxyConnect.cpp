/*
 * Opens a tunnel to a target host through a SOCKS4, SOCKS5 or HTTP proxy and leaves it on the
 * caller's socket. Each route connects to the proxy first, then writes a request and reads its
 * reply in strict turn over that socket, using the small send and read helpers at the top. Replies
 * must be consumed to their exact end, because the bytes that follow belong to the next reply or
 * to the tunnel itself. The HTTP route may go round again with Basic credentials or hand over to
 * the NTLM exchange, which makes its own connection.
 */
#include "netlib/net/ProxyConnect.h"

#include "netlib/base/AsciiCase.h"
#include "netlib/base/DataBuffer.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/ProgressMonitor.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/base/SystemServices.h"
#include "netlib/base/XString.h"
#include "netlib/net/ClsNtlm.h"
#include "netlib/net/ClsSocksClient.h"
#include "netlib/net/TesvarnSocket.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kSendChunk = 2048;

// Switches the monitor's percentage off while proxy bytes flow, so they do
// not count as transfer progress.
class SuspendProgress {
public:
    // The earlier state is remembered because these objects nest: readChunkedProxyBody holds one
    // while recvExact creates another, and the inner one must not switch progress back on when it
    // ends.
    explicit SuspendProgress(ProgressMonitor *pm) : m_pm(pm), m_was(pm && pm->isSuspended())
    {
        if (m_pm)
            m_pm->setSuspended(true);
    }
    ~SuspendProgress()
    {
        if (m_pm)
            m_pm->setSuspended(m_was);
    }

private:
    // Borrowed, and may be null, in which case construction and destruction do nothing.
    ProgressMonitor *m_pm;
    bool m_was;
};

// The first network step to the proxy for all routes. The bind address and timeout are set before
// connecting, since they apply to the connection about to be made, and a null bindIp is passed on
// as an empty string. failReason is written on success as well as on failure, so a value from an
// earlier attempt does not linger.
bool connectToProxy(TesvarnSocket &sock, const char *proxyHost, int proxyPort, const char *bindIp,
                    uint32_t heartbeatMs, uint32_t timeoutMs, LogBase &log, bool &dnsFailed, ProgressMonitor *pm,
                    int &failReason)
{
    sock.setClientBind("", 0);
    sock.setClientBind(bindIp ? bindIp : "", 0);
    sock.setConnectTimeoutMs(timeoutMs);
    const bool ok = sock.connectSocket(proxyHost, proxyPort, heartbeatMs, log, dnsFailed, pm);
    failReason = sock.getConnectFailReason();
    return ok;
}

bool sendAll(TesvarnSocket &sock, const unsigned char *data, uint32_t n, uint32_t heartbeatMs, LogBase &log,
             ProgressMonitor *pm)
{
    SuspendProgress sp(pm);
    return sock.sendBytes(data, n, kSendChunk, heartbeatMs, log, pm);
}

// Succeeds only when out holds exactly n bytes, so callers can index into the reply without
// checking its length again. The buffer is cleared first, which lets one buffer serve several
// replies in turn. The read flags are local, so the caller learns that the read failed but not
// why.
bool recvExact(TesvarnSocket &sock, uint32_t n, DataBuffer &out, uint32_t heartbeatMs, LogBase &log,
               ProgressMonitor *pm)
{
    SuspendProgress sp(pm);
    out.clear();
    SocketReadParams flags;
    uint32_t got = 0;
    return sock.readNFlags(n, out, heartbeatMs, log, pm, flags, got) && out.getSize() == n;
}

bool readHeader(TesvarnSocket &sock, StringBuffer &header, uint32_t heartbeatMs, LogBase &log, ProgressMonitor *pm)
{
    SuspendProgress sp(pm);
    DataBuffer raw;
    const bool ok = sock.readUntilBlankLine(raw, heartbeatMs, log, pm);
    // The text is handed over even when the read failed, which lets ProxyConnectNtlm log whatever
    // part of the reply arrived.
    header.clear();
    header.appendN(reinterpret_cast<const char *>(raw.getData()), static_cast<int>(raw.getSize()));
    return ok;
}

// The status code of the reply's first line ("HTTP/1.1 200 ..."); 0 when it has none.
int statusCode(const StringBuffer &firstLine)
{
    const char *s = firstLine.getString();
    if (std::strncmp(s, "HTTP/", 5) != 0)
        return 0;
    const char *sp = std::strchr(s, ' ');
    if (!sp)
        return 0;
    int code = 0;
    int digits = 0;
    // Stops at the first non-digit or after three digits. "HTTP/1.1 407 Denied" gives 407, while
    // "HTTP/1.1 20 OK" stops after two digits and gives 0, which callers treat as a refusal since
    // it is neither 2xx nor 407.
    for (const char *p = sp + 1; std::isdigit(static_cast<unsigned char>(*p)) && digits < 3; ++p, ++digits)
        code = code * 10 + (*p - '0');
    return digits == 3 ? code : 0;
}

void firstLineOf(const StringBuffer &header, StringBuffer &out)
{
    out.setSb(header);
    // Cutting at both characters also handles a reply whose lines end in a bare line feed.
    out.chopAtFirstChar('\r');
    out.chopAtFirstChar('\n');
}

// The request as logged: the Basic credentials replaced, since they are the
// password in Base64.
void logRequest(const char *name, const StringBuffer &request, LogBase &log)
{
    // The credentials (Basic) and the NTLM messages answering the proxy's
    // challenge both derive from the password: only the scheme word is shown.
    const char *tag = "Proxy-Authorization: ";
    const char *s = request.getString();
    const char *p = std::strstr(s, tag);
    if (!p) {
        log.logDataSb(name, request);
        return;
    }
    const char *value = p + std::strlen(tag);
    const char *blank = std::strchr(value, ' ');
    const char *end = std::strstr(value, "\r\n");
    // The scheme word is kept only when the blank lies inside this header line, so "Basic abc" is
    // logged as "Basic ****". A blank found beyond the line end belongs to a later header, and
    // then the whole value is masked.
    if (blank && (!end || blank < end))
        value = blank + 1;
    StringBuffer shown;
    shown.appendN(s, static_cast<int>(value - s));
    shown.append("****");
    // Resumes at the line end, so the headers after the masked one still appear in the log.
    if (end)
        shown.append(end);
    log.logDataSb(name, shown);
}

bool parseDottedQuad(const char *text, unsigned char out[4])
{
    int a, b, c, d;
    char extra;
    if (std::sscanf(text, "%d.%d.%d.%d%c", &a, &b, &c, &d, &extra) != 4)
        return false;
    const int v[4] = {a, b, c, d};
    for (int i = 0; i < 4; ++i) {
        if (v[i] < 0 || v[i] > 255)
            return false;
        out[i] = static_cast<unsigned char>(v[i]);
    }
    return true;
}

bool readContentLengthBody(TesvarnSocket &sock, const StringBuffer &header, uint32_t heartbeatMs, LogBase &log,
                           ProgressMonitor *pm)
{
    // A body announced by length on a reply we answer on the same connection
    // must be consumed first, or it would be read as the next reply.
    StringBuffer lower(header);
    lower.toLowerCase();
    // The leading line feed ties the match to the start of a header line, so a longer name that
    // merely ends in these words does not count. The search text is 16 characters long, which is
    // why the number is parsed from p + 16. No such header, or a length of 0, means there is
    // nothing to read and counts as success.
    const char *p = std::strstr(lower.getString(), "\ncontent-length:");
    if (!p)
        return true;
    unsigned long n = std::strtoul(p + 16, nullptr, 10);
    if (n == 0)
        return true;
    // Compared before the length is narrowed to 32 bits. A number too big for strtoul comes back
    // as its largest value and is refused here as well.
    if (n > kMaxProxyBody) {
        log.logError("The proxy's reply body is too large.");
        return false;
    }
    DataBuffer discard;
    return recvExact(sock, static_cast<uint32_t>(n), discard, heartbeatMs, log, pm);
}

} // namespace

// Decodes a chunked body: each round reads a size line, that many data bytes and the line end
// behind them. Data is appended to body without clearing it first, so after a failure body may
// hold the chunks that had already arrived.
bool readChunkedProxyBody(TesvarnSocket &sock, uint32_t heartbeatMs, ProgressMonitor *pm, LogBase &log,
                          DataBuffer &body)
{
    SuspendProgress sp(pm);
    uint32_t total = 0;
    while (true) {
        DataBuffer line;
        if (!sock.readLineCrlf(line, heartbeatMs, log, pm)) {
            sock.closeSocket(log);
            log.logError("Failed to get chunked HTTP proxy response (1)");
            return false;
        }
        // The size in hexadecimal; an empty or unparsable line ends the body.
        uint64_t size = 0;
        uint32_t digits = 0;
        // Reads hex digits up to the first other character, so a chunk extension after a semicolon
        // is ignored. The line "1a;x" gives 1 * 16 + 10 = 26.
        for (uint32_t i = 0; i < line.getSize(); ++i) {
            const int c = line.getData()[i];
            if (!std::isxdigit(c))
                break;
            size = size * 16 + static_cast<uint64_t>(std::isdigit(c) ? c - '0' : asciiLower(char(c)) - 'a' + 10);
            // Eight hex digits always fit in 32 bits. A ninth stops the loop, and the check below
            // then refuses the line whatever its value.
            if (++digits > 8)
                break;
        }
        if (digits == 0)
            return true;
        // total never exceeds kMaxProxyBody, because each size was checked against the room left
        // before being added, so the subtraction cannot go below zero.
        if (digits > 8 || size > kMaxProxyBody - total) {
            sock.closeSocket(log);
            log.logError("Chunk size in the HTTP proxy response is too large.");
            log.logDataInt64("maxBodySize", kMaxProxyBody);
            return false;
        }
        // A zero size marks the last chunk. The line that follows must also be taken off the
        // socket, or it would be read as the start of whatever the proxy sends next.
        if (size == 0) {
            DataBuffer last;
            return sock.readLineCrlf(last, heartbeatMs, log, pm);
        }
        DataBuffer chunk;
        if (!recvExact(sock, static_cast<uint32_t>(size), chunk, heartbeatMs, log, pm)) {
            sock.closeSocket(log);
            log.logError("Failed to get chunked HTTP proxy response (2)");
            return false;
        }
        body.appendDb(chunk);
        total += static_cast<uint32_t>(size);
        DataBuffer crlf;
        // Removes the line end behind the chunk data. Left in place, it would be read as an empty
        // size line and end the body early.
        if (!recvExact(sock, 2, crlf, heartbeatMs, log, pm)) {
            sock.closeSocket(log);
            log.logError("Failed to get chunked HTTP proxy response (3)");
            return false;
        }
    }
}

// The SOCKS4 request carries the target as an IPv4 address, so the name is resolved here before
// the proxy is contacted. Missing settings and unusable targets are therefore reported without
// opening a proxy connection.
bool Socks4Connect(TesvarnSocket &sock, const char *host, int port, const char *bindIp, uint32_t heartbeatMs,
                   uint32_t timeoutMs, LogBase &log, bool &dnsFailed, ProgressMonitor *pm, int &failReason,
                   ClsSocksClient &socks)
{
    StringBuffer socksHost, login;
    socks.getSocksHostname(socksHost);
    socks.getSocksUsername(login);
    const int socksPort = socks.get_SocksPort();
    {
        LogContextExitor ctx(log, "SOCKS4");
        log.logDataSb("socksHostname", socksHost);
        log.logDataLong("socksPort", socksPort);
        log.logDataSb("socksUsername", login);
    }
    if (pm) {
        StringBuffer info(socksHost);
        info.appendChar(':');
        info.appendInt(port);
        pm->progressInfo("Socks4Connect", info.getString());
    }
    if (socksPort == 0 || socksHost.isEmpty()) {
        log.logError("No SOCKS4 hostname and/or port");
        return false;
    }
    StringBuffer ipText;
    bool aborted = false, timedOut = false;
    if (!sock.dnsLookupOrNumeric(host, heartbeatMs, timeoutMs, log, pm, ipText, aborted, timedOut)) {
        log.logError("DNS lookup of target hostname failed. (for SOCKS4)");
        log.logData("hostname", host ? host : "");
        return false;
    }
    unsigned char addr[4];
    // The request has room for four address bytes, so a lookup result in any form other than a
    // dotted quad, such as an IPv6 address, ends the attempt.
    if (!parseDottedQuad(ipText.getString(), addr)) {
        log.logError("Invalid SOCKS4 destination IP address");
        log.logDataSb("ipAddr", ipText);
        return false;
    }
    if (!connectToProxy(sock, socksHost.getString(), socksPort, bindIp, heartbeatMs, timeoutMs, log, dnsFailed, pm,
                        failReason)) {
        log.logError("Failed to connect to SOCKS4 server.");
        log.logDataSb("socksHostname", socksHost);
        log.logDataLong("socksPort", socksPort);
        return false;
    }
    // A proxy connection that did not become a tunnel is closed, so the
    // caller never sees a connected socket after a failed handshake.
    auto fail = [&](const char *msg) {
        log.logError(msg);
        sock.closeSocket(log);
        return false;
    };
    // The connect timeout also serves as the limit for the handshake reads. Nothing here puts an
    // earlier value back, so the caller inherits this one.
    sock.setMaxReadIdleMs(timeoutMs);
    DataBuffer req;
    // Protocol version 4 and command 1 (connect), then the port with its high byte first: 443 is 1
    // * 256 + 187 and goes out as 1, 187.
    const unsigned char head[4] = {4, 1, static_cast<unsigned char>(port >> 8), static_cast<unsigned char>(port)};
    req.append(head, 4);
    req.append(addr, 4);
    req.append(login.getString(), static_cast<uint32_t>(login.getLength()));
    // The zero byte ends the user name. It is needed even for an empty login, since the server
    // finds the end of the request by it.
    req.appendChar(0);
    if (!sendAll(sock, req.getData(), req.getSize(), heartbeatMs, log, pm))
        return fail("Failed to send connect request to SOCKS4 server.");
    DataBuffer reply;
    // The reply is always eight bytes long. Reading exactly that many leaves the first tunnelled
    // bytes on the socket for the caller.
    if (!recvExact(sock, 8, reply, heartbeatMs, log, pm))
        return fail("Failed to receive reply to SOCKS4 connect request.");
    // The second byte carries the verdict, and 0x5A means granted. The port and address bytes
    // behind it are not used.
    if (reply.getData()[1] != 0x5A) {
        log.logDataLong("resultCode", reply.getData()[1]);
        return fail("SOCKS4 connect request denied.");
    }
    return true;
}

// Goes through greeting, optional login, connect request and reply, each answer being read before
// the next message is sent. Unlike Socks4Connect it does no lookup of the target: a host name is
// passed to the proxy as text and resolved there.
bool Socks5Connect(TesvarnSocket &sock, const char *host, int port, const char *bindIp, uint32_t heartbeatMs,
                   uint32_t timeoutMs, LogBase &log, bool &dnsFailed, ProgressMonitor *pm, int &failReason,
                   ClsSocksClient &socks)
{
    StringBuffer socksHost, login, password;
    socks.getSocksHostname(socksHost);
    socks.getSocksUsername(login);
    socks.getSocksPassword(password);
    const int socksPort = socks.get_SocksPort();
    // Clears the password copy on every way out of the function. It is declared after password, so
    // it is destroyed first, while the string it refers to still exists.
    struct Wipe {
        StringBuffer &p;
        ~Wipe() { p.secureClear(); }
    } wipe{password};
    if (socksPort == 0 || socksHost.isEmpty()) {
        log.logError("No SOCKS5 hostname and/or port");
        return false;
    }
    if (pm) {
        StringBuffer info(socksHost);
        info.appendChar(':');
        info.appendInt(port);
        pm->progressInfo("Socks5Connect", info.getString());
    }
    {
        LogContextExitor ctx(log, "SOCKS5");
        log.logDataSb("socksHostname", socksHost);
        log.logDataLong("socksPort", socksPort);
        log.logDataSb("socksUsername", login);
    }
    StringBuffer target(host ? host : "");
    target.trimWhitespace();
    if (target.isEmpty()) {
        log.logError("No target hostname for SOCKS5 connection.");
        return false;
    }
    bool numeric = true;
    for (int i = 0; i < target.getLength(); ++i) {
        const char c = target.charAt(i);
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.'))
            numeric = false;
    }
    unsigned char addr[4];
    if (numeric && !parseDottedQuad(target.getString(), addr)) {
        log.logError("Invalid SOCKS5 destination IP address");
        log.logDataSb("ipAddress3", target);
        return false;
    }
    if (!connectToProxy(sock, socksHost.getString(), socksPort, bindIp, heartbeatMs, timeoutMs, log, dnsFailed, pm,
                        failReason)) {
        log.logError("Failed to connect to SOCKS5 server.");
        log.logDataSb("socksHostname", socksHost);
        log.logDataLong("socksPort", socksPort);
        return false;
    }
    // From here on every failure closes the socket.
    auto fail = [&](const char *msg) {
        log.logError(msg);
        sock.closeSocket(log);
        return false;
    };
    sock.setMaxReadIdleMs(timeoutMs);
    const bool withLogin = !login.isEmpty() && !password.isEmpty();
    DataBuffer greeting;
    // The greeting is version 5, the number of methods offered, then the methods: 0 for no
    // authentication, 2 for user name and password. The login method is offered only when both
    // parts are present.
    if (withLogin) {
        const unsigned char g[4] = {5, 2, 0, 2};
        greeting.append(g, 4);
    } else {
        log.logInfo("No SOCKS5 username and/or password, requesting No-Authentication...");
        const unsigned char g[3] = {5, 1, 0};
        greeting.append(g, 3);
    }
    if (!sendAll(sock, greeting.getData(), greeting.getSize(), heartbeatMs, log, pm))
        return fail("Failed to send version identifier to SOCKS5 server.");
    DataBuffer reply;
    if (!recvExact(sock, 2, reply, heartbeatMs, log, pm))
        return fail("Failed to receive method-select reply from SOCKS5 server.");
    const unsigned method = reply.getData()[1];
    if (method == 0) {
        log.logInfo("SOCKS5 server is allowing no authentication.");
    } else if (method == 2) {
        log.logInfo("SOCKS5 server selected username/password authentication.");
        // The server can name method 2 even when the greeting offered only method 0, so the
        // credentials are checked again before being sent.
        if (login.isEmpty())
            return fail("SOCKS5 username is empty.");
        if (password.isEmpty())
            return fail("SOCKS5 password is empty.");
        DataBuffer up;
        // The login message has its own version number, 1, followed by the user name and the
        // password, each behind one length byte.
        up.appendChar(1);
        up.appendChar(static_cast<unsigned char>(login.getLength()));
        up.append(login.getString(), static_cast<uint32_t>(login.getLength()));
        up.appendChar(static_cast<unsigned char>(password.getLength()));
        up.append(password.getString(), static_cast<uint32_t>(password.getLength()));
        // The result is kept in a variable so that the buffer holding the clear password is wiped
        // before either outcome is acted on.
        const bool sent = sendAll(sock, up.getData(), up.getSize(), heartbeatMs, log, pm);
        up.secureClear();
        if (!sent)
            return fail("Failed to send username/password to SOCKS5 server.");
        if (!recvExact(sock, 2, reply, heartbeatMs, log, pm))
            return fail("Failed to receive username/password reply from SOCKS5 server.");
        // The second byte is the login result, and only 0 means accepted.
        if (reply.getData()[1] != 0) {
            log.logDataSb("username", login);
            return fail("SOCKS5 server rejected username/password");
        }
    } else {
        log.logDataLong("method", static_cast<int32_t>(method));
        return fail("No acceptable SOCKS5 methods");
    }

    DataBuffer req;
    // Version 5, command 1 (connect) and a reserved zero. The address type comes next: 1 is
    // followed by four address bytes, 3 by a length byte and the host name.
    const unsigned char head[3] = {5, 1, 0};
    req.append(head, 3);
    if (numeric) {
        req.appendChar(1);
        req.append(addr, 4);
    } else {
        req.appendChar(3);
        req.appendChar(static_cast<unsigned char>(target.getLength()));
        req.append(target.getString(), static_cast<uint32_t>(target.getLength()));
    }
    req.appendChar(static_cast<unsigned char>(port >> 8));
    req.appendChar(static_cast<unsigned char>(port));
    if (!sendAll(sock, req.getData(), req.getSize(), heartbeatMs, log, pm))
        return fail("Failed to send connection request to SOCKS5 server.");
    // Only four bytes can be read at this point, because the fourth gives the address type, and
    // the length of the rest depends on it.
    if (!recvExact(sock, 4, reply, heartbeatMs, log, pm))
        return fail("Failed to receive response from SOCKS5 server..");
    const unsigned status = reply.getData()[1];
    const unsigned atyp = reply.getData()[3];
    if (status != 0) {
        log.logDataLong("status", static_cast<int32_t>(status));
        return fail("SOCKS5 server rejected connection request");
    }
    // The address and port the server reports are read and then dropped, since otherwise they
    // would reach the caller as the first bytes from the target. After the four bytes above, an
    // IPv4 reply has 4 + 2 = 6 more, and one with a nine-character name has 1 + 9 + 2 = 12.
    DataBuffer bound;
    if (atyp == 3) {
        if (!recvExact(sock, 1, bound, heartbeatMs, log, pm))
            return fail("Failed to receive domain name length from SOCKS5 server.");
        const uint32_t len = bound.getData()[0];
        log.logDataLong("domainNameLen", static_cast<int32_t>(len));
        if (len && !recvExact(sock, len, bound, heartbeatMs, log, pm))
            return fail("Failed to receive domain name from SOCKS5 server.");
    } else if (atyp == 1) {
        if (!recvExact(sock, 4, bound, heartbeatMs, log, pm))
            return fail("Failed to receive IPv4 address from SOCKS5 server.");
    } else if (atyp == 4) {
        return fail("IPv6 addresses not yet supported.");
    } else {
        return fail("Invalid response from SOCKS5 server");
    }
    if (!recvExact(sock, 2, bound, heartbeatMs, log, pm))
        return fail("Failed to receive port reply from SOCKS5 server.");
    return true;
}

// Every pass of the loop makes a new connection and sends one CONNECT. A 2xx status returns with
// the tunnel open, a 407 leads to the NTLM exchange or to a single retry with Basic, and any other
// status ends the attempt. The latest status read here is stored in the proxy object, where the
// caller can find it.
bool HttpProxyConnect(TesvarnSocket &sock, const char *host, int port, const char *bindIp, uint32_t heartbeatMs,
                      uint32_t timeoutMs, LogBase &log, bool &dnsFailed, ProgressMonitor *pm, int &failReason,
                      ClsHttpProxyClient &proxy)
{
    dnsFailed = false;
    failReason = 0;
    const int proxyPort = proxy.getPort();
    XString proxyHost, method, login, password;
    proxy.getHostname(proxyHost);
    proxy.getAuthMethod(method);
    method.trim();
    proxy.getUsername(login);
    proxy.getPassword(password);
    struct Wipe {
        XString &p;
        ~Wipe() { p.secureClear(); }
    } wipe{password};

    LogContextExitor ctx(log, "HttpProxyConnect");
    log.logDataX("proxyHostname", proxyHost);
    log.logDataLong("proxyPort", proxyPort);
    if (!method.isEmpty())
        log.logDataX("proxyAuthMethod", method);
    if (!login.isEmpty())
        log.logDataX("proxyUsername", login);
    if (proxyPort == 0 || proxyHost.isEmpty()) {
        log.logError("No HTTP proxy hostname and/or port");
        return false;
    }

    // Limits the loop to one retry. Without it, a proxy that keeps refusing the same credentials
    // would be asked again without end.
    bool basicRetried = false;
    // Clears the status of an earlier attempt, so that 0 remains if this one fails before a reply
    // is read.
    proxy.setLastStatus(0);
    while (true) {
        if (!connectToProxy(sock, proxyHost.getUtf8(), proxyPort, bindIp, heartbeatMs, timeoutMs, log, dnsFailed, pm,
                            failReason)) {
            log.logError("Failed to connect to HTTP proxy server.");
            return false;
        }
        StringBuffer req;
        req.append("CONNECT ");
        req.append(host ? host : "");
        req.appendChar(':');
        req.appendInt(port);
        req.append(" HTTP/1.1\r\nConnection: Keep-Alive\r\nProxy-Connection: Keep-Alive\r\n");
        // On the first pass this applies only if the caller chose Basic. On the second, the method
        // has been set to Basic further down, so a login that was held back at first is sent then.
        if (method.equalsIgnoreCaseUtf8("Basic") && !login.isEmpty()) {
            DataBuffer cred;
            cred.appendStr(login.getUtf8());
            cred.appendChar(':');
            cred.appendStr(password.getUtf8());
            log.logInfo("Adding Basic Proxy Authentication Header");
            if (pm)
                pm->progressInfo("HttpAuth", "Adding Proxy Authentication Header");
            req.append("Proxy-Authorization: Basic ");
            // The encoded text is the login, a colon and the password, so "ann" with "pw" encodes
            // "ann:pw". It is appended straight to the request, after which the clear copy can be
            // wiped.
            cred.encodeDb("base64", req);
            cred.secureClear();
            req.append("\r\n");
        }
        req.append("Host: ");
        req.append(host ? host : "");
        req.append("\r\n");
        logRequest("ConnectRequest", req, log);
        // The empty line ends the request header; without it the proxy would go on waiting for
        // more and not answer.
        req.append("\r\n");
        const bool sent = sendAll(sock, reinterpret_cast<const unsigned char *>(req.getString()),
                                  static_cast<uint32_t>(req.getLength()), heartbeatMs, log, pm);
        // The request may contain the password in Base64, so it is wiped before the send result is
        // looked at, which covers the failure path too.
        req.secureClear();
        if (!sent) {
            log.logError("Failed to send CONNECT request.");
            return false;
        }
        StringBuffer header;
        if (!readHeader(sock, header, heartbeatMs, log, pm)) {
            log.logError("Failed to read CONNECT response.");
            return false;
        }
        {
            StringBuffer trimmed(header);
            trimmed.trimWhitespace();
            log.logDataSb("ConnectResponseHeader", trimmed);
        }
        if (header.containsSubstringNoCase("Transfer-Encoding: Chunked")) {
            log.logInfo("Reading chunked HTTP proxy response...");
            DataBuffer body;
            if (!readChunkedProxyBody(sock, heartbeatMs, pm, log, body)) {
                log.logError("Failed to read chunked response.");
                return false;
            }
            // The body is added so that the error log further down can show the proxy's own
            // explanation. The status line is unaffected, as it is cut from the front of the text.
            header.appendDb(body);
            log.logInfo("Finished receiving chunked response.");
        }
        StringBuffer firstLine;
        firstLineOf(header, firstLine);
        log.logDataSb("firstLine", firstLine);
        const int status = statusCode(firstLine);
        proxy.setLastStatus(status);
        if (status >= 200 && status <= 299)
            return true;
        if (status != 407) {
            // Only a 2xx opens the tunnel; anything else would leave the
            // caller talking to the proxy's error page.
            log.logError("HTTP proxy did not open the tunnel.");
            log.logDataLong("statusCode", status);
            sock.closeSocket(log);
            return false;
        }
        StringBuffer authHeader(header);
        // Cuts the text at the blank line, so that words in an error page cannot pass for a
        // header. With 500 characters and the blank line at 180, the last 320 are removed.
        const char *blank = std::strstr(authHeader.getString(), "\r\n\r\n");
        if (blank)
            authHeader.shorten(authHeader.getLength() - static_cast<int>(blank - authHeader.getString()));
        authHeader.collapseWhitespace();
        log.logDataSb("header", authHeader);
        const bool offersBasic = authHeader.containsSubstringNoCase("Proxy-Authenticate: Basic");
        // NTLM is used when the caller asked for it, and also whenever the reply does not offer
        // Basic, even if another method was configured.
        if (method.equalsIgnoreCaseUtf8("NTLM") || !offersBasic) {
            XString domain;
            proxy.getDomain(domain);
            // The password pointer stays usable during this call, because wipe runs only after the
            // return value has been computed.
            return ProxyConnectNtlm(proxyHost.getUtf8(), proxyPort, host, port, bindIp, login.getUtf8(),
                                    password.getUtf8(), domain.getUtf8(), sock, heartbeatMs, timeoutMs, dnsFailed,
                                    failReason, pm, log);
        }
        // With this setting a 407 is final: neither a first try with Basic nor a second one
        // follows.
        if (proxy.oneBasicAttempt()) {
            StringBuffer response(header);
            response.trimWhitespace();
            log.logError("Error response from CONNECT request.");
            log.logDataSb("ConnectResponse", response);
            sock.closeSocket(log);
            return false;
        }
        // Makes the next pass add the credentials whatever method was set before. If the login is
        // empty, that pass sends none, and a second 407 then stops at the check below.
        method.setFromUtf8("Basic");
        if (basicRetried) {
            log.logError("HTTP proxy authentication failed.");
            log.logDataLong("statusCode", status);
            sock.closeSocket(log);
            return false;
        }
        log.logInfo("Re-sending with Basic Authorization header...");
        basicRetried = true;
        // Closing also discards any part of the 407 reply that is still unread, so the next pass
        // starts on a connection with nothing left over.
        sock.closeSocket(log);
    }
}

// Sends a Type 1 message, reads the proxy's challenge and answers with a Type 3 message. NTLM
// authenticates the connection and not the single request, so both CONNECT requests must use the
// same socket, and the first reply has to be read to its end before the second request goes out.
bool ProxyConnectNtlm(const char *proxyHost, int proxyPort, const char *host, int port, const char *bindIp,
                      const char *login, const char *password, const char *domain, TesvarnSocket &sock,
                      uint32_t heartbeatMs, uint32_t timeoutMs, bool &dnsFailed, int &failReason, ProgressMonitor *pm,
                      LogBase &log)
{
    LogContextExitor ctx(log, "ProxyConnectNtlm");
    if (pm)
        pm->progressInfo("HttpAuth", "Starting Proxy NTLM Authentication");
    ClsNtlm ntlm;
    ntlm.setUserName(login);
    ntlm.setPassword(password);
    ntlm.setDomain(domain);
    StringBuffer computer;
    getComputerName(computer);
    // The workstation name is optional, so when the computer name cannot be obtained the field is
    // simply left unset.
    if (!computer.isEmpty())
        ntlm.setWorkstation(computer.getString());

    // The caller's socket may still hold a refused CONNECT and its unread body, so the exchange
    // begins on a new connection.
    sock.closeSocket(log);
    if (!connectToProxy(sock, proxyHost, proxyPort, bindIp, heartbeatMs, timeoutMs, log, dnsFailed, pm, failReason)) {
        log.logError("Failed to connect to HTTP proxy server.");
        return false;
    }
    // Builds the same CONNECT request for both rounds, differing only in the NTLM message. It is
    // logged before the closing empty line is added, with the message masked by logRequest.
    auto request = [&](const StringBuffer &message, StringBuffer &req) {
        req.append("CONNECT ");
        req.append(host ? host : "");
        req.appendChar(':');
        req.appendInt(port);
        req.append(" HTTP/1.1\r\nConnection: Keep-Alive\r\nProxy-Connection: Keep-Alive\r\nHost: ");
        req.append(host ? host : "");
        req.append("\r\nProxy-Authorization: NTLM ");
        req.appendSb(message);
        req.append("\r\n");
        logRequest("ConnectRequest", req, log);
        req.append("\r\n");
    };
    StringBuffer type1;
    if (!ntlm.genType1(type1, log))
        return false;
    StringBuffer req;
    request(type1, req);
    log.logInfo("Sending CONNECT with NTLM Type1 message to proxy...");
    if (!sendAll(sock, reinterpret_cast<const unsigned char *>(req.getString()),
                 static_cast<uint32_t>(req.getLength()), heartbeatMs, log, pm)) {
        log.logError("Failed to send CONNECT request.");
        return false;
    }
    log.logInfo("Receiving NTLM TYPE2 message from proxy...");
    StringBuffer header;
    if (!readHeader(sock, header, heartbeatMs, log, pm)) {
        log.logError("Failed to read CONNECT NTLM TYPE1 response.");
        log.logDataLong("numBytesReceived", header.getLength());
        log.logDataSb("responseData", header);
        return false;
    }
    if (header.containsSubstringNoCase("Transfer-Encoding: Chunked")) {
        log.logInfo("Reading chunked HTTP proxy response...");
        DataBuffer ignored;
        readChunkedProxyBody(sock, heartbeatMs, pm, log, ignored);
    } else if (!readContentLengthBody(sock, header, heartbeatMs, log, pm)) {
        log.logError("Failed to read CONNECT NTLM TYPE1 response.");
        return false;
    }
    // The blank at the end of the tag matters: a bare "Proxy-Authenticate: NTLM" line only offers
    // the scheme and carries no challenge, so it does not match.
    const char *tag = "Proxy-Authenticate: NTLM ";
    const char *at = std::strstr(header.getString(), tag);
    if (!at) {
        log.logError("Error response from CONNECT request. (2)");
        log.logDataSb("ConnectResponse", header);
        return false;
    }
    // Copies everything behind the tag, including later headers, and then cuts at the line end, so
    // that only the encoded challenge goes to genType3.
    StringBuffer challenge(at + std::strlen(tag));
    challenge.chopAtFirstChar('\r');
    challenge.chopAtFirstChar('\n');
    challenge.trimWhitespace();
    log.logDataSb("NtlmChallenge", challenge);

    StringBuffer type3;
    if (!ntlm.genType3(challenge.getString(), type3, log)) {
        log.logError("Failed to generate NTLM Type 3 message.");
        return false;
    }
    // The request builder appends, so without this the Type 1 request would be sent again in front
    // of the new one.
    req.clear();
    request(type3, req);
    log.logInfo("Sending CONNECT with NTLM Type3 message to proxy...");
    if (!sendAll(sock, reinterpret_cast<const unsigned char *>(req.getString()),
                 static_cast<uint32_t>(req.getLength()), heartbeatMs, log, pm)) {
        log.logError("Failed to send CONNECT request.");
        return false;
    }
    if (!readHeader(sock, header, heartbeatMs, log, pm)) {
        log.logError("Failed to read CONNECT response.");
        return false;
    }
    log.logDataSb("Type3Response", header);
    StringBuffer firstLine;
    firstLineOf(header, firstLine);
    const int status = statusCode(firstLine);
    // The Type 3 message is the last of the exchange, so another 407 is a failure here like any
    // other status. A first line without a readable code gives 0 and fails the same test.
    if (status < 200 || status > 299) {
        log.logError("HTTP proxy did not open the tunnel.");
        log.logDataLong("statusCode", status);
        sock.closeSocket(log);
        return false;
    }
    return true;
}
