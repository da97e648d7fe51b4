#include "netlib/web/HttpClient.h"

#include "netlib/base/AsciiCase.h"
#include "netlib/base/ContentCoding.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/ProgressMonitor.h"
#include "netlib/base/FileReplacer.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/base/SysTime.h"
#include "netlib/base/XString.h"
#include "netlib/base/ZipCRC.h"
#include "netlib/compress/Gzip.h"
#include "netlib/net/ClsSocksClient.h"
#include "netlib/web/HttpBodyCoding.h"
#include "netlib/web/HttpControl.h"
#include "netlib/base/ExtPtrArray.h"
#include "netlib/web/Cookie.h"
#include "netlib/web/HttpDigestAuth.h"
#include "netlib/web/HttpRequest.h"
#include "netlib/web/HttpResponseHeader.h"
#include "netlib/web/TesvarnUrl.h"
#include "netlib/net/ClsNtlm.h"
#include "netlib/net/TesvarnSSPI.h"
#include "netlib/net/Socket2.h"
#include "netlib/net/TesvarnSocket.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

std::string lower(std::string s)
{
    for (char &c : s)
        c = asciiLower(c);
    return s;
}

bool iequals(const std::string &a, const char *b) { return lower(a) == lower(b); }

std::string field(const HttpResult &r, const char *name)
{
    StringBuffer sb;
    if (!r.m_responseHeader.getHeaderField(name, sb))
        return {};
    std::string v = sb.getString();
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t'))
        v.pop_back();
    size_t i = 0;
    while (i < v.size() && (v[i] == ' ' || v[i] == '\t'))
        ++i;
    return v.substr(i);
}

uint32_t idleMs(const HttpControl &s) { return s.ReadTimeoutSec > 0 ? uint32_t(s.ReadTimeoutSec) * 1000u : 30000u; }
uint32_t connectMs(const HttpControl &s)
{
    return s.ConnectTimeoutSec > 0 ? uint32_t(s.ConnectTimeoutSec) * 1000u : 30000u;
}
uint32_t heartbeat(const HttpControl &s) { return s.HeartbeatMs > 0 ? uint32_t(s.HeartbeatMs) : 0u; }

// One request's bound on what comes before its asked-for body, lent to each
// connection while the request uses it.
class BudgetLent {
public:
    BudgetLent(HttpClient &c, AnswerBudget &budget) : m_client(c) { c.setAnswerBudget(&budget); }
    ~BudgetLent() { m_client.setAnswerBudget(nullptr); }
    BudgetLent(const BudgetLent &) = delete;
    BudgetLent &operator=(const BudgetLent &) = delete;

private:
    HttpClient &m_client;
};

// Progress markers around the two halves of an exchange; nothing without a
// monitor. An abort answered at the end of a half closes the connection.
void fireSendBegin(ProgressMonitor *pm)
{
    if (pm && pm->getSink())
        pm->getSink()->SendBegin();
}

void fireReceiveBegin(ProgressMonitor *pm)
{
    if (!pm)
        return;
    pm->consumeRemaining();
    if (pm->getSink())
        pm->getSink()->ReceiveBegin();
}

// Sends SendEnd or ReceiveEnd; true when the caller asked to stop.
bool fireEnd(bool sending, bool ok, ProgressMonitor *pm, LogBase &log)
{
    if (!pm)
        return false;
    const bool aborted = pm->abortCheck(0);
    if (aborted) {
        log.logInfo(sending ? "Application aborted HTTP operation (7)" : "Application aborted HTTP operation (2)");
        log.logInfo(sending ? "Closing connection to HTTP server. (4)" : "Closing connection to HTTP server. (5)");
    }
    pm->consumeRemaining();
    if (ProgressEvent *sink = pm->getSink()) {
        if (sending)
            sink->SendEnd(ok ? 1 : 0);
        else
            sink->ReceiveEnd(ok ? 1 : 0);
    }
    return aborted;
}

// Discards what it is given (bodies of redirects, challenges and repeats).
class NullOutput : public Output {
public:
    uint32_t writeUsingPM(const void *, uint32_t, uint32_t count, ProgressMonitor *, LogBase &) override
    {
        return count;
    }
};

// Counts what passes and stops at a size limit (0 = none).
class LimitOutput : public Output {
public:
    LimitOutput(Output &target, int64_t limit) : m_target(target), m_limit(limit) {}
    uint32_t writeUsingPM(const void *bytes, uint32_t elemSize, uint32_t count, ProgressMonitor *pm,
                          LogBase &log) override
    {
        const uint64_t n = uint64_t(elemSize) * count;
        if (m_limit > 0 && m_total + n > uint64_t(m_limit)) {
            m_exceeded = true;
            return 0;
        }
        m_total += n;
        return m_target.writeUsingPM(bytes, elemSize, count, pm, log);
    }
    uint64_t m_total = 0;
    bool m_exceeded = false;

private:
    Output &m_target;
    int64_t m_limit;
};

// Writes to an open file descriptor.
class FdOutput : public Output {
public:
    explicit FdOutput(int fd) : m_fd(fd) {}
    uint32_t writeUsingPM(const void *bytes, uint32_t elemSize, uint32_t count, ProgressMonitor *, LogBase &log) override
    {
        size_t left = size_t(elemSize) * count;
        const char *p = static_cast<const char *>(bytes);
        while (left) {
            const ssize_t w = ::write(m_fd, p, left);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                log.logError("Failed to write to the local file.");
                return 0;
            }
            p += w;
            left -= size_t(w);
        }
        return count;
    }
    bool keepsInMemory() const override { return false; }

private:
    int m_fd;
};

class ReplacerOutput : public Output {
public:
    explicit ReplacerOutput(FileReplacer &f) : m_f(f) {}
    uint32_t writeUsingPM(const void *bytes, uint32_t elemSize, uint32_t count, ProgressMonitor *, LogBase &log) override
    {
        if (!m_f.write(bytes, size_t(elemSize) * count)) {
            log.logError("Failed to write to the local file.");
            return 0;
        }
        return count;
    }
    bool keepsInMemory() const override { return false; }

private:
    FileReplacer &m_f;
};

// Passes bytes on and keeps a copy up to a limit (for the cache).
class TeeOutput : public Output {
public:
    TeeOutput(Output &target, uint32_t limit) : m_target(target), m_limit(limit) {}
    uint32_t writeUsingPM(const void *bytes, uint32_t elemSize, uint32_t count, ProgressMonitor *pm,
                          LogBase &log) override
    {
        const uint64_t n = uint64_t(elemSize) * count;
        if (!m_over && m_copy.getSize() + n <= m_limit)
            m_copy.append(bytes, uint32_t(n));
        else
            m_over = true;
        return m_target.writeUsingPM(bytes, elemSize, count, pm, log);
    }
    // The copy is bounded; what matters is where the body goes.
    bool keepsInMemory() const override { return m_target.keepsInMemory(); }
    DataBuffer m_copy;
    bool m_over = false;

private:
    Output &m_target;
    uint32_t m_limit;
};

class BufOut : public Output {
public:
    explicit BufOut(DataBuffer &b) : m_b(b) {}
    uint32_t writeUsingPM(const void *p, uint32_t e, uint32_t n, ProgressMonitor *, LogBase &) override
    {
        return m_b.append(p, e * n) ? n : 0;
    }

private:
    DataBuffer &m_b;
};

std::string pathOnly(const std::string &pathQuery)
{
    const size_t q = pathQuery.find('?');
    return q == std::string::npos ? pathQuery : pathQuery.substr(0, q);
}

// "Cookie: ..." for the cookies kept for this host and path (empty when none).
// events: receives the "CookieToSend" notice (sent once the request goes out).
std::string cookieLine(const HttpTarget &t, HttpControl &s, LogBase &log,
                       std::vector<std::pair<std::string, std::string>> *events = nullptr)
{
    if (!s.SendCookies)
        return {};
    LogNull quiet; // an empty jar is no error
    std::unique_ptr<CookieJar> jar(
        CookieMgr::LoadCookieJar(s.CookieDir.getString(), s.cookieJars(), t.host.c_str(), pathOnly(t.pathQuery).c_str(), quiet));
    if (!jar)
        return {};
    StringBuffer value;
    jar->buildCookieHeader(t.host.c_str(), t.tls, pathOnly(t.pathQuery).c_str(), value, log);
    value.trimWhitespace();
    if (value.isEmpty())
        return {};
    if (events)
        events->emplace_back("CookieToSend", value.getString());
    return std::string("Cookie: ") + value.getString() + "\r\n";
}

// Keeps the cookies a response sets, as far as its host may set them. A
// redirect's cookies without a Domain attribute hold for the host and the
// hosts below it, and its fields count from the last to the first (of two
// for one name, the first one stays).
void saveCookies(const HttpTarget &t, HttpControl &s, const HttpResult &r, LogBase &log, ProgressMonitor *pm,
                 bool redirect = false)
{
    if (!s.SaveCookies)
        return;
    ExtPtrArray cookies;
    cookies.setOwnsObjects(true);
    addSetCookies(r.m_responseHeader.fields(), cookies, t.host.c_str());
    const int n = cookies.getCount();
    for (int k = 0; k < n; ++k) {
        Cookie *c = static_cast<Cookie *>(cookies.elementAt(redirect ? n - 1 - k : k));
        if (!c)
            continue;
        if (redirect && !c->hasDomainAttribute())
            c->setDomain(("." + t.host).c_str());
        CookieMgr::SaveCookie(s.CookieDir.getString(), s.cookieJars(), t.host.c_str(), *c, log, pm);
    }
}

bool writeAll(Output &out, const unsigned char *p, uint32_t n, ProgressMonitor *pm, LogBase &log)
{
    return n == 0 || out.writeUsingPM(p, 1, n, pm, log) == n;
}

// The value of the last "WWW-Authenticate: Digest ..." field, or empty.
std::string digestChallenge(const HttpResult &r)
{
    std::string challenge;
    for (int i = 0; i < r.m_responseHeader.fields().getNumFields(); ++i) {
        const MimeField *f = r.m_responseHeader.fields().fieldAt(i);
        if (f->nameEquals("WWW-Authenticate") && lower(f->m_value.getString()).rfind("digest", 0) == 0)
            challenge = f->m_value.getString();
    }
    return challenge;
}

// Which logins a 401 offers, for the log.
void logOfferedSchemes(const HttpResult &r, LogBase &log)
{
    bool digest = false, basic = false;
    for (int i = 0; i < r.m_responseHeader.fields().getNumFields(); ++i) {
        const MimeField *f = r.m_responseHeader.fields().fieldAt(i);
        if (!f->nameEquals("WWW-Authenticate"))
            continue;
        const std::string v = lower(f->m_value.getString());
        digest = digest || v.rfind("digest", 0) == 0;
        basic = basic || v.rfind("basic", 0) == 0;
    }
    if (r.m_responseHeader.isNegotiateChallenge())
        log.logInfo("Accepts Negotiate or NTLM authentication.");
    else if (r.m_responseHeader.isNtlmChallenge())
        log.logInfo("Accepts NTLM authentication.");
    if (digest)
        log.logInfo("Accepts Digest authentication.");
    if (basic)
        log.logInfo("Accepts Basic authentication.");
}

// The token after the scheme word ("NTLM", "Negotiate") in a
// WWW-Authenticate field; empty when no field carries one.
std::string challengeToken(const HttpResult &r, const std::string &scheme)
{
    for (int i = 0; i < r.m_responseHeader.fields().getNumFields(); ++i) {
        const MimeField *f = r.m_responseHeader.fields().fieldAt(i);
        if (!f->nameEquals("WWW-Authenticate"))
            continue;
        std::string v = f->m_value.getString();
        size_t b = 0;
        while (b < v.size() && v[b] == ' ')
            ++b;
        if (lower(v.substr(b, scheme.size() + 1)) != lower(scheme) + " ")
            continue;
        v = v.substr(b + scheme.size() + 1);
        while (!v.empty() && (v.front() == ' ' || v.front() == '\t'))
            v.erase(0, 1);
        while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r'))
            v.pop_back();
        if (!v.empty())
            return v;
    }
    return {};
}

std::string computerName()
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

// The operating system's security packages (logged-on user, Kerberos
// inside Negotiate) do not exist here: the exchange ends before any traffic.
bool securityPackageMissing(const char *package, LogBase &log)
{
    TesvarnSSPI sspi;
    if (sspi.selectPackage(package) < 0) {
        log.logError(std::strcmp(package, "NTLM") == 0 ? "Failed to load NTLM security package"
                                                       : "Failed to load Negotiate security package");
        return true;
    }
    log.logError("Security package exchanges are not available.");
    return true;
}

// Starts the library's own NTLM exchange: the TYPE1 message as an
// Authorization line. The workstation is this computer's name.
bool startNtlm(std::unique_ptr<ClsNtlm> &ntlm, const std::string &login, const std::string &password,
               HttpControl &s, std::string &line, LogBase &log)
{
    ntlm = std::make_unique<ClsNtlm>();
    ntlm->setUserName(login.c_str());
    ntlm->setPassword(password.c_str());
    ntlm->setDomain(s.LoginDomain.getUtf8());
    const std::string computer = computerName();
    if (!computer.empty())
        ntlm->setWorkstation(computer.c_str());
    StringBuffer type1;
    if (!ntlm->genType1(type1, log)) {
        log.logError("Failed to generate the NTLM TYPE1 message.");
        return false;
    }
    line = std::string("NTLM ") + type1.getString();
    return true;
}

// Answers the server's TYPE2 challenge with the TYPE3 message.
bool answerNtlm(ClsNtlm &ntlm, const HttpResult &r, std::string &line, const char *failText, LogBase &log)
{
    const std::string challenge = challengeToken(r, "NTLM");
    if (challenge.empty()) {
        log.logError(failText);
        return false;
    }
    log.logData("NtlmChallenge2", challenge.c_str());
    StringBuffer type3;
    if (!ntlm.genType3(challenge.c_str(), type3, log)) {
        log.logError("Failed to generate TYPE3 message in NTLM POST.");
        return false;
    }
    line = std::string("NTLM ") + type3.getString();
    type3.secureClear();
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// URLs and request headers

bool HttpTarget::parse(const std::string &urlIn, std::string &why)
{
    std::string url = urlIn;
    while (!url.empty() && asciiIsSpace(url.back()))
        url.pop_back();
    while (!url.empty() && asciiIsSpace(url.front()))
        url.erase(0, 1);
    const std::string l = lower(url.substr(0, 8));
    if (l.rfind("https://", 0) == 0)
        tls = true;
    else if (l.rfind("http://", 0) == 0)
        tls = false;
    else {
        why = "Only http:// and https:// URLs are supported";
        return false;
    }
    std::string rest = url.substr(tls ? 8 : 7);
    const size_t slash = rest.find_first_of("/?#");
    std::string authority = rest.substr(0, slash);
    std::string path = slash == std::string::npos ? "" : rest.substr(slash);
    const size_t hash = path.find('#');
    if (hash != std::string::npos)
        path.erase(hash);
    if (path.empty() || path[0] != '/')
        path = "/" + path;
    // Blanks are not allowed in a request target.
    std::string target;
    for (char c : path) {
        if (c == ' ')
            target += "%20";
        else if (static_cast<unsigned char>(c) < 0x21 || c == 0x7F) {
            why = "URL contains control characters";
            return false;
        } else
            target += c;
    }
    pathQuery = target;
    login.clear();
    password.clear();
    const size_t at = authority.rfind('@');
    if (at != std::string::npos) {
        const std::string cred = authority.substr(0, at);
        authority.erase(0, at + 1);
        // The userinfo is percent-encoded (RFC 3986 3.2.1).
        const size_t colon = cred.find(':');
        login = percentDecoded(cred.substr(0, colon));
        password = colon == std::string::npos ? "" : percentDecoded(cred.substr(colon + 1));
    }
    port = tls ? 443 : 80;
    std::string h = authority;
    if (!h.empty() && h[0] == '[') {
        const size_t close = h.find(']');
        if (close == std::string::npos) {
            why = "Bad IPv6 address in URL";
            return false;
        }
        const std::string after = h.substr(close + 1);
        h = h.substr(1, close - 1);
        if (!after.empty()) {
            if (after[0] != ':') {
                why = "Bad port in URL";
                return false;
            }
            authority = after.substr(1);
        } else
            authority.clear();
    } else {
        const size_t colon = h.find(':');
        authority = colon == std::string::npos ? "" : h.substr(colon + 1);
        h = h.substr(0, colon);
        if (colon != std::string::npos && authority.empty()) {
            why = "Bad port in URL";
            return false;
        }
    }
    if (!authority.empty()) {
        char *end = nullptr;
        const long p = std::strtol(authority.c_str(), &end, 10);
        if (!end || *end || p <= 0 || p > 65535) {
            why = "Bad port in URL";
            return false;
        }
        port = int(p);
    }
    if (h.empty()) {
        why = "URL has no host";
        return false;
    }
    host = lower(h);
    return true;
}

std::string HttpTarget::origin() const
{
    return std::string(tls ? "https://" : "http://") + host + ":" + std::to_string(port);
}

std::string HttpTarget::url() const
{
    std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    const bool defPort = port == (tls ? 443 : 80);
    return std::string(tls ? "https://" : "http://") + h + (defPort ? "" : ":" + std::to_string(port)) + pathQuery;
}

std::string percentDecoded(const std::string &in)
{
    std::string out;
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '%' && i + 2 < in.size() && std::isxdigit(static_cast<unsigned char>(in[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(in[i + 2]))) {
            out += static_cast<char>(std::stoi(in.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += in[i];
        }
    }
    return out;
}

std::string basicAuthLine(const std::string &login, const std::string &password)
{
    const std::string cred = login + ":" + password;
    StringBuffer b64;
    ContentCoding::encodeBase64NoCrlf(cred.data(), uint32_t(cred.size()), b64);
    std::string line = std::string("Authorization: Basic ") + b64.getString() + "\r\n";
    b64.secureClear();
    return line;
}

bool parseChunkSize(const std::string &line, uint64_t &size)
{
    size = 0;
    size_t n = line.size();
    if (n && line[n - 1] == '\n')
        --n;
    if (n && line[n - 1] == '\r')
        --n;
    size_t i = 0;
    while (i < n && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    const size_t start = i;
    for (; i < n && std::isxdigit(static_cast<unsigned char>(line[i])); ++i) {
        if (i - start >= 15)
            return false; // over 60 bits: no body is that large
        const char c = line[i];
        size = size * 16 + uint64_t(asciiIsDigit(c) ? c - '0' : asciiLower(c) - 'a' + 10);
    }
    if (i == start)
        return false;
    // chunk-size [BWS ";" chunk-ext] (RFC 9112 7.1): nothing else may follow the digits.
    while (i < n && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    return i == n || line[i] == ';';
}

std::string buildRequestHeader(const std::string &verb, const HttpTarget &t, HttpControl &s,
                               const std::string &conditional, const std::string &authLine,
                               const std::string &cookies, const std::string &extra, uint64_t bodyLen, bool hasBody,
                               const std::string &contentType)
{
    // A login's line goes where its kind has always gone: a Digest answer
    // right after the conditional lines, an NTLM or Negotiate token after
    // Accept, Basic after the cookies.
    const std::string authKind = lower(authLine.substr(0, 22));
    const bool digest = authKind.rfind("authorization: digest", 0) == 0;
    const bool basic = authKind.rfind("authorization: basic", 0) == 0;
    auto line = [](std::string &h, const char *name, const StringBuffer &value) {
        if (value.getLength())
            h += std::string(name) + ": " + value.getString() + "\r\n";
    };
    std::string h = verb + " " + t.pathQuery + " HTTP/1.1\r\n";
    h += conditional;
    if (digest)
        h += authLine;
    const std::string fields = HttpClient::extraHeaderFields(s) + extra;
    h += fields;
    if (s.ResumePoint > 0)
        h += "Range: bytes=" + std::to_string(s.ResumePoint) + "-\r\n";
    line(h, "Accept", s.Accept);
    if (!digest && !basic)
        h += authLine;
    // A resumed range must be the file's own bytes, so it is asked for
    // uncoded; an empty Accept-Encoding asks for the bytes as they are. An
    // Accept-Encoding among the extra fields is the one sent.
    const std::string lowerFields = "\n" + lower(fields);
    if (lowerFields.find("\naccept-encoding:") == std::string::npos)
        h += s.AllowGzip && s.ResumePoint <= 0 ? "Accept-Encoding: gzip\r\n" : "Accept-Encoding: \r\n";
    line(h, "Accept-Charset", s.AcceptCharset);
    line(h, "Accept-Language", s.AcceptLanguage);
    line(h, "Referer", s.Referer);
    line(h, "User-Agent", s.UserAgent);
    h += cookies;
    if (basic)
        h += authLine;
    // Off when the caller writes its own Host among the extra fields. The
    // port is left out only where it is the scheme's own (RFC 9110 7.2):
    // port 443 of plain http is not port 80.
    if (s.AddHostHeader) {
        const bool defPort = t.port == (t.tls ? 443 : 80);
        const std::string hostName = t.host.find(':') != std::string::npos ? "[" + t.host + "]" : t.host;
        h += "Host: " + hostName + (defPort ? "" : ":" + std::to_string(t.port)) + "\r\n";
    }
    line(h, "Connection", s.ConnectionHeader);
    if (hasBody) {
        if (!contentType.empty())
            h += "Content-Type: " + contentType + "\r\n";
        h += "Content-Length: " + std::to_string(bodyLen) + "\r\n";
    }
    h += "\r\n";
    return h;
}

// ---------------------------------------------------------------------------
// One connection

HttpClient::~HttpClient()
{
    LogNull quiet;
    closeConnection(quiet);
}

void HttpClient::finishReceiveRate()
{
    if (m_conn && m_ratePm) {
        LogNull quiet;
        m_conn->finishRateMonitors(m_ratePm, quiet);
    }
    m_ratePm = nullptr;
}

void HttpClient::closeConnection(LogBase &log)
{
    finishReceiveRate();
    if (m_conn) {
        if (m_tls)
            m_conn->tlsChannel().closeTls(true, false, 0, 1000, log, nullptr);
        m_conn.reset();
    }
    m_open = false;
    m_in.clear();
    m_inPos = 0;
}

bool HttpClient::isIdle()
{
    if (!m_conn || m_inPos < m_in.getSize())
        return false;
    // Bytes (or the end of the stream) waiting on the socket mean the same.
    LogNull quiet;
    bool fatal = false, aborted = false, timedOut = false;
    return !m_conn->waitReadable(0, 1, nullptr, fatal, aborted, timedOut, quiet) && timedOut;
}

bool HttpClient::checkDnsCache(const HttpControl &s, const std::string &host, bool &invalid, LogBase &log)
{
    invalid = false;
    if (!s.m_useAltCache || s.m_altCache.getRootCount() == 0)
        return false;
    return s.m_altCache.dnsCacheLookup(host.c_str(), invalid, log);
}

void HttpClient::noteConnectFailure(bool lookupFailed, const std::string &host, const HttpControl &s, LogBase &log)
{
    if (lookupFailed && s.m_useAltCache && s.m_altCache.getRootCount() > 0 && s.m_cacheControl.updateCacheFlag)
        s.m_altCache.dnsMarkInvalid(host.c_str(), log);
}

namespace {

// Passes every line on and keeps the first error: of a failed connection
// it is the most specific (the system's reason, the server's alert).
class FirstErrorKept : public LogBase {
public:
    explicit FirstErrorKept(LogBase &to) : m_to(to) {}
    void getXml(StringBuffer &sb) override { m_to.getXml(sb); }
    void getHtml(StringBuffer &sb) override { m_to.getHtml(sb); }
    void getText(StringBuffer &sb) override { m_to.getText(sb); }
    bool logError(const char *text) override
    {
        if (m_first.empty() && text)
            m_first = text;
        return m_to.logError(text);
    }
    bool logInfo(const char *text) override { return m_to.logInfo(text); }
    bool logRaw(const char *text) override { return m_to.logRaw(text); }
    bool enterContext(const char *name, bool b) override { return m_to.enterContext(name, b); }
    bool leaveContext() override { return m_to.leaveContext(); }
    bool logData(const char *name, const char *value) override { return m_to.logData(name, value); }
    const std::string &first() const { return m_first; }

private:
    LogBase &m_to;
    std::string m_first;
};

} // namespace

bool HttpClient::open(const HttpTarget &t, HttpControl &s, LogBase &log, ProgressMonitor *pm)
{
    closeConnection(log);
    bool markedInvalid = false;
    if (checkDnsCache(s, t.host, markedInvalid, log) && markedInvalid) {
        log.logError("Domain name is marked as invalid in the cache.");
        log.logData("domain", t.host.c_str());
        return false;
    }
    m_conn = std::make_unique<Socket2>();
    m_host = t.host;
    m_port = t.port;
    m_tls = t.tls;
    if (s.m_clientBindAddress.getLength())
        m_conn->setClientBind(s.m_clientBindAddress.getString(), 0);
    if (s.SslProtocol.getLength())
        m_conn->setSslProtocol(s.SslProtocol.getString());
    if (!m_trusted.empty() && !m_conn->tlsChannel().addTrustedCertificates(m_trusted)) {
        log.logError("No certificate found among the trusted certificates.");
        return false;
    }
    m_conn->setTcpNoDelay(true);
    ClsSocksClient socks;
    ClsHttpProxyClient proxy;
    m_proxyLine.clear();
    m_viaPlainProxy = false;
    std::string connectHost = t.host;
    int connectPort = t.port;
    StringBuffer tunnelProxy; // "host:port" of the proxy a CONNECT goes to
    if (s.m_socksVersion == 4 || s.m_socksVersion == 5) {
        socks.put_SocksVersion(s.m_socksVersion);
        socks.put_SocksHostname(s.m_socksHost.getString());
        socks.put_SocksPort(s.m_socksPort);
        socks.put_SocksUsername(s.m_socksLogin.getUtf8());
        socks.put_SocksPassword(s.m_socksPassword.getUtf8());
    } else {
        StringBuffer proxyHost;
        int proxyPort = 80;
        s.getProxyForScheme(t.url().c_str(), proxyHost, proxyPort, log, 0);
        const bool ntlmProxy = s.m_proxyAuthMethod.equalsIgnoreCaseUtf8("NTLM");
        if (proxyHost.getLength() && !t.tls && !ntlmProxy) {
            // Plain http goes to the proxy itself, which takes the request in
            // absolute form (RFC 9112 3.2.2); a tunnel is for TLS only, and
            // proxies commonly allow CONNECT to port 443 alone. An NTLM proxy
            // login is bound to a connection, which the tunnel's handshake
            // establishes, so such a proxy keeps the tunnel.
            m_viaPlainProxy = true;
            connectHost = proxyHost.getString();
            connectPort = proxyPort;
            if (!s.ProxyLogin.isEmpty() && !s.m_proxyPassword.isEmpty() &&
                (s.m_proxyAuthMethod.isEmpty() || s.m_proxyAuthMethod.equalsIgnoreCaseUtf8("basic"))) {
                std::string line = basicAuthLine(s.ProxyLogin.getUtf8(), s.m_proxyPassword.getUtf8());
                m_proxyLine = "Proxy-" + line;
                std::fill(line.begin(), line.end(), '\0');
            }
            log.logData("httpProxy", (connectHost + ":" + std::to_string(connectPort)).c_str());
        } else if (proxyHost.getLength()) {
            tunnelProxy.setString((std::string(proxyHost.getString()) + ":" + std::to_string(proxyPort)).c_str());
            proxy.put_HttpProxyHostname(proxyHost.getString());
            proxy.put_HttpProxyPort(proxyPort);
            proxy.put_HttpProxyUsername(s.ProxyLogin.getUtf8());
            proxy.put_HttpProxyPassword(s.m_proxyPassword.getUtf8());
            proxy.put_HttpProxyDomain(s.ProxyAuthDomain.getUtf8());
            // A login with a password goes with the first CONNECT as Basic
            // unless the settings name another method.
            const bool basic = !s.ProxyLogin.isEmpty() && !s.m_proxyPassword.isEmpty() && s.m_proxyAuthMethod.isEmpty();
            proxy.put_HttpProxyAuthMethod(basic ? "Basic" : s.m_proxyAuthMethod.getUtf8());
            proxy.setOneBasicAttempt(true);
        }
    }
    bool lookupFailed = false;
    int failReason = 0;
    const uint32_t openMs = connectMs(s);
    // The connect time-out bounds the whole opening (a proxy's answer and
    // the TLS handshake included), not each wait within it; the request's
    // answer budget, when it runs out first, bounds it instead.
    const std::string seconds = std::to_string((openMs + 999) / 1000) + " s.";
    const uint64_t openUntil = TesvarnSocket::steadyNowMs() + openMs;
    if (AnswerBudget::tighter(m_budget, openUntil))
        m_conn->setDeadline(m_budget->deadlineMs(), m_budget->why());
    else
        m_conn->setDeadline(openUntil, t.tls ? "The server did not complete the TLS handshake within " + seconds
                                             : "The connection was not made within " + seconds);
    FirstErrorKept connectLog(log);
    const bool connected = m_conn->ConvertToTls_12(connectHost.c_str(), connectPort, t.tls, heartbeat(s), openMs,
                                                   connectLog, lookupFailed, pm, failReason, socks, proxy, false);
    m_conn->setDeadline(0, std::string());
    if (!connected) {
        if (lookupFailed)
            log.logError("Domain name lookup failed.");
        noteConnectFailure(lookupFailed, t.host, s, log);
        const std::string certError = t.tls ? m_conn->tlsChannel().lastCertError() : std::string();
        if (!certError.empty())
            log.logError(("Server certificate rejected: " + certError).c_str());
        // The last line says why, for a caller that shows only that line.
        std::string why = "Failed to connect to " + connectHost + ":" + std::to_string(connectPort);
        if (tunnelProxy.getLength())
            why += std::string(" through the proxy server ") + tunnelProxy.getString();
        if (tunnelProxy.getLength() && proxy.lastStatus() == 407)
            why += s.ProxyLogin.isEmpty() ? ": the proxy asks for a login" : ": the proxy refused the login";
        else if (!certError.empty())
            why += ": the server's certificate is not trusted (" + certError + ")";
        else if (lookupFailed)
            why += ": the host name is not known";
        else if (!connectLog.first().empty())
            why += ": " + connectLog.first();
        log.logError(why.c_str());
        m_conn.reset();
        return false;
    }
    m_conn->setMaxReadIdleMs(idleMs(s));
    m_open = true;
    return true;
}

uint32_t HttpClient::writeUsingPM(const void *bytes, uint32_t elemSize, uint32_t count, ProgressMonitor *pm,
                                  LogBase &log)
{
    const uint64_t n = uint64_t(elemSize) * count;
    if (n == 0)
        return count;
    if (!m_conn || !m_open || n > 0xFFFFFFFFu)
        return 0;
    return sendOnConnection(static_cast<const unsigned char *>(bytes), uint32_t(n), m_sendChunkSize, m_heartbeatMs,
                            m_readIdleMs, log, pm)
               ? count
               : 0;
}

bool HttpClient::sendOnConnection(const unsigned char *bytes, uint32_t n, uint32_t chunk, uint32_t heartbeatMs,
                                  uint32_t idle, LogBase &log, ProgressMonitor *pm)
{
    if (!m_conn->sendBytes2(bytes, n, chunk, heartbeatMs, idle, log, pm)) {
        LogNull quiet;
        if (!m_conn->isConnected(quiet, false))
            m_session.logNotConnected();
        return false;
    }
    m_session.logSent(bytes, n);
    return true;
}

void HttpClient::typeName(StringBuffer &out) { out.setString("HTTP"); }

bool HttpClient::sendAll(const std::string &header, const DataBuffer *body, HttpControl &s, LogBase &log,
                         ProgressMonitor *pm, const char *bodyFile, const std::function<bool(Output &)> *writeRequest)
{
    const uint32_t chunk = s.SendBufferSize > 0 ? std::min(uint32_t(s.SendBufferSize), 1024u * 1024u) : 65535u;
    m_sendChunkSize = chunk;
    m_heartbeatMs = heartbeat(s);
    m_readIdleMs = idleMs(s);
    if (writeRequest)
        return (*writeRequest)(*this);
    int fd = -1;
    if (bodyFile) {
        // Opened before anything is sent, so a missing file sends nothing.
        log.logInfo("Streaming request body from file...");
        log.logData("requestBodyFilePath", bodyFile);
        fd = ::open(bodyFile, O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            log.logError("Failed to open file containing the HTTP request body.");
            return false;
        }
    }
    struct Closer {
        int fd;
        ~Closer()
        {
            if (fd >= 0)
                ::close(fd);
        }
    } closer{fd};
    if (!sendOnConnection(reinterpret_cast<const unsigned char *>(header.data()), uint32_t(header.size()), chunk,
                          heartbeat(s), idleMs(s), log, pm))
        return false;
    if (body && body->getSize() &&
        !sendOnConnection(body->getData(), body->getSize(), chunk, heartbeat(s), idleMs(s), log, pm))
        return false;
    if (fd >= 0) {
        // Exactly the announced length goes out: a file that changed size
        // meanwhile must not run into the next request on the connection.
        const std::string lowerHeader = lower(header);
        const size_t at = lowerHeader.find("\r\ncontent-length:");
        uint64_t left = at == std::string::npos ? 0 : std::strtoull(header.c_str() + at + 17, nullptr, 10);
        std::vector<unsigned char> block(chunk);
        while (left) {
            const ssize_t n = ::read(fd, block.data(), size_t(std::min<uint64_t>(left, block.size())));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                log.logError(n == 0 ? "The request body file became shorter while it was sent."
                                    : "Failed to read the file containing the HTTP request body.");
                return false;
            }
            if (!sendOnConnection(block.data(), uint32_t(n), chunk, heartbeat(s), idleMs(s), log, pm))
                return false;
            left -= uint64_t(n);
        }
    }
    return true;
}

bool HttpClient::fill(HttpControl &s, LogBase &log, ProgressMonitor *pm, bool &closed, uint32_t idleLimitMs)
{
    closed = false;
    if (m_inPos) {
        m_in.removeFront(m_inPos);
        m_inPos = 0;
    }
    for (int empty = 0; empty < 100; ++empty) {
        const uint32_t before = m_in.getSize();
        ReceiveStatus st;
        LogNull quiet; // the end of a connection is not an error in itself
        const bool ok =
            m_conn->receiveBytes(m_in, kBlock, heartbeat(s), idleLimitMs ? idleLimitMs : idleMs(s), pm, st, quiet);
        if (m_in.getSize() > before) {
            m_session.logReceived(m_in.getData() + before, m_in.getSize() - before);
            return true;
        }
        if (!ok) {
            if (!m_conn->isConnected(quiet, false))
                m_session.logNotConnected();
            if (st.flag1) {
                const std::string why = m_conn->deadlinePassed();
                log.logError(why.empty() ? "Timed out waiting for the server." : why.c_str());
            }
            else if (pm && pm->abortCheck(0))
                log.logError("Aborted by the application.");
            closed = !st.flag1;
            return false;
        }
    }
    closed = true;
    return false;
}

namespace {
// Where a field section at the start of data ends: just past its first empty
// line, or npos. Lines may end in a bare line feed (old servers and scripts
// write them; curl reads them). A response header begins with its status
// line; the trailers of a chunked body may be the empty line alone.
size_t fieldSectionEnd(const char *data, size_t avail, bool mayBeEmpty)
{
    if (mayBeEmpty) {
        if (avail >= 1 && data[0] == '\n')
            return 1;
        if (avail >= 2 && data[0] == '\r' && data[1] == '\n')
            return 2;
    }
    // An empty buffer may have no storage at all: memchr is not asked then.
    for (const char *nl = avail ? static_cast<const char *>(std::memchr(data, '\n', avail)) : nullptr; nl;
         nl = static_cast<const char *>(std::memchr(nl + 1, '\n', avail - size_t(nl + 1 - data)))) {
        const size_t at = size_t(nl - data) + 1;
        if (at < avail && data[at] == '\n')
            return at + 1;
        if (at + 1 < avail && data[at] == '\r' && data[at + 1] == '\n')
            return at + 2;
        if (at >= avail)
            break;
    }
    return std::string_view::npos;
}
} // namespace

bool HttpClient::readHeader(std::string &header, HttpControl &s, LogBase &log, ProgressMonitor *pm, bool &gotAny)
{
    // The read time-out bounds each wait; a server sending its header a
    // byte at a time would reach none, so it bounds the whole header too.
    const ReadBound bound(m_conn.get(), idleMs(s), kWholeResponseHeader, m_budget);
    m_headerless = false;
    return readFieldSection(header, false, s, log, pm, gotAny);
}

bool HttpClient::readFieldSection(std::string &section, bool trailers, HttpControl &s, LogBase &log,
                                  ProgressMonitor *pm, bool &gotAny)
{
    gotAny = false;
    for (;;) {
        const char *data = reinterpret_cast<const char *>(m_in.getData()) + m_inPos;
        const uint32_t avail = m_in.getSize() - m_inPos;
        if (avail)
            gotAny = true;
        // A reply without a status line is told apart at once, so that
        // no error about a header is logged for it.
        if (!trailers && avail >= 5 && std::memcmp(data, "HTTP/", 5) != 0) {
            m_headerless = true;
            return false;
        }
        // The bound holds however the bytes arrived: a section that came in
        // one read is measured as one that came a byte at a time.
        const size_t end = fieldSectionEnd(data, std::min<size_t>(avail, kMaxHeaderBytes), trailers);
        if (end != std::string_view::npos) {
            // Handed on with CR LF line ends whatever the server used.
            section.clear();
            section.reserve(end + 16);
            for (size_t i = 0; i < end; ++i) {
                if (data[i] == '\n' && (i == 0 || data[i - 1] != '\r'))
                    section += '\r';
                section += data[i];
            }
            m_inPos += uint32_t(end);
            return true;
        }
        if (avail >= kMaxHeaderBytes) {
            log.logError(trailers ? "The chunked response's trailer fields are larger than a header may be."
                                  : "Response header is too large.");
            log.logDataInt64("maxBytes", kMaxHeaderBytes);
            return false;
        }
        bool closed = false;
        if (!fill(s, log, pm, closed)) {
            if (closed && trailers)
                log.logError("Connection closed in the middle of the chunked response's trailer fields.");
            else if (closed && gotAny)
                log.logError("Connection closed in the middle of the response header.");
            return false;
        }
    }
}

bool HttpClient::readLine(std::string &line, HttpControl &s, LogBase &log, ProgressMonitor *pm)
{
    for (;;) {
        const char *data = reinterpret_cast<const char *>(m_in.getData()) + m_inPos;
        const uint32_t avail = m_in.getSize() - m_inPos;
        const void *nl = avail ? std::memchr(data, '\n', avail) : nullptr;
        if (nl) {
            const size_t n = static_cast<const char *>(nl) - data;
            line.assign(data, n);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            m_inPos += uint32_t(n + 1);
            return true;
        }
        if (avail > kMaxChunkLine) {
            log.logError("Chunk line is too long.");
            return false;
        }
        bool closed = false;
        if (!fill(s, log, pm, closed))
            return false;
    }
}

bool HttpClient::readCount(uint64_t n, Output &out, HttpControl &s, LogBase &log, ProgressMonitor *pm,
                           uint64_t &total)
{
    while (n) {
        uint32_t avail = m_in.getSize() - m_inPos;
        if (avail == 0) {
            bool closed = false;
            if (!fill(s, log, pm, closed)) {
                if (closed)
                    log.logError("Connection closed before the whole response body arrived.");
                return false;
            }
            avail = m_in.getSize() - m_inPos;
        }
        const uint32_t take = uint32_t(std::min<uint64_t>(n, avail));
        if (!writeAll(out, m_in.getData() + m_inPos, take, pm, log))
            return false;
        m_inPos += take;
        n -= take;
        total += take;
    }
    return true;
}

bool HttpClient::readBody(const std::string &verb, HttpControl &s, Output &outIn, HttpResult &result, LogBase &log,
                          ProgressMonitor *pm, bool &keep)
{
    const HttpResponseHeader &h = result.m_responseHeader;
    const int status = h.getStatusCode();
    const std::string conn = lower(field(result, "Connection"));
    keep = conn.find("close") == std::string::npos;
    if (std::strncmp(h.getStatusLine().getString(), "HTTP/1.0", 8) == 0 && conn.find("keep-alive") == std::string::npos)
        keep = false;
    if (status == 101)
        keep = false; // what follows is another protocol's
    if (verb == "HEAD" || status == 204 || status == 304 || (status >= 100 && status < 200))
        return true;
    if (pm)
        pm->progressInfo("HttpInfo", "Begin reading response body...");

    const std::string te = lower(h.headerFieldList("Transfer-Encoding"));
    LimitOutput limited(outIn, s.MaxResponseSize);
    // Every coding the server applied is undone, or the request fails: coded
    // bytes never pass for the body. The decoded-size bound protects memory,
    // so a body streamed into a file or a stream is bounded by the disk only.
    // A body nobody reads (a redirect's, a challenge's) is framed, not decoded.
    BodyDecoding decoding;
    const int64_t maxDecoded = outIn.keepsInMemory() ? s.MaxDecodedSize : 0;
    const bool discarded = dynamic_cast<NullOutput *>(&outIn) != nullptr;
    if (!decoding.setUp(discarded ? std::string() : te, discarded ? std::string() : h.headerFieldList("Content-Encoding"),
                        m_keepGzip, limited, maxDecoded, pm, log)) {
        keep = false;
        return false;
    }
    Output *out = &decoding.input();
    const bool decoder = !decoding.empty();
    if (decoding.keptGzip())
        log.logInfo("Downloaded gzip compressed data.");
    auto tooLarge = [&]() {
        if (limited.m_exceeded) {
            log.logError("Response is larger than the maximum allowed.");
            log.logData("maxResponseSize", std::to_string(s.MaxResponseSize).c_str());
        } else {
            decoding.reportExceeded(maxDecoded, log);
        }
        return false;
    };

    // A body that is only shown (an error page) or thrown away (a
    // redirect's, a challenge's) is bounded as a whole by the read time-out:
    // the time-out bounds each wait only, and a server trickling such a body
    // would hold the request for as long as it trickles. One thrown away is
    // on the way to the answer, within the request's budget too. What came
    // by then stands for the body; the connection, holding the rest, is closed.
    const ReadBound bodyBound(discarded || status >= 400 ? m_conn.get() : nullptr, idleMs(s), kWholeResponseBody,
                              discarded ? m_budget : nullptr);
    auto cutShort = [&]() {
        if (!bodyBound.passed())
            return false;
        keep = false;
        log.logInfo("The body is cut where the bound ran out; the connection is closed.");
        return true;
    };
    uint64_t total = 0;
    const bool chunked = BodyDecoding::framedByChunks(te);
    // Both framings at once (RFC 9112 6.3): the chunks count, and where the
    // body really ends is in doubt, so the connection goes afterwards.
    if (!te.empty() && h.hasContentLength())
        keep = false;
    if (chunked) {
        log.logInfo("Reading chunked response");
        if (pm) {
            pm->progressInfo("HttpInfo", "Reading chunked response.");
            if (pm->getSink())
                pm->getSink()->ReadingChunked();
        }
        for (;;) {
            std::string line;
            if (!readLine(line, s, log, pm)) {
                if (cutShort())
                    return true;
                log.logError("Failed to get response data (a)");
                keep = false;
                return false;
            }
            uint64_t size = 0;
            // A line that is no chunk size cuts the body short: an error, not its end.
            if (!parseChunkSize(line, size)) {
                log.logError("Invalid chunk size line.");
                keep = false;
                return false;
            }
            if (pm)
                pm->progressInfo("ChunkSize", std::to_string(size).c_str());
            if (size == 0)
                break;
            if (!readCount(size, *out, s, log, pm, total)) {
                keep = false;
                if (cutShort())
                    return true;
                if (limited.m_exceeded) {
                    log.logError("Chunked response is too large.");
                    log.logDataInt64("maxContentLength", s.MaxResponseSize);
                    log.logDataInt64("receivedSoFar", int64_t(limited.m_total));
                    return false;
                }
                // A damaged coding has named itself; this line would bury it.
                if (!decoding.exceeded() && !decoding.failed())
                    log.logError("Failed to get response data (b)");
                return tooLarge(), false;
            }
            std::string crlf;
            if (!readLine(crlf, s, log, pm) || !crlf.empty()) {
                if (cutShort())
                    return true;
                log.logError("Failed to get response data (c)");
                keep = false;
                return false;
            }
        }
        // Trailer fields up to the empty line, held to the bound of a
        // response header; their values are not used.
        std::string trailers;
        bool gotAny = false;
        if (!readFieldSection(trailers, true, s, log, pm, gotAny)) {
            keep = false;
            return cutShort();
        }
    } else if (te.empty() && h.hasContentLength()) {
        const int64_t len = h.getContentLength();
        if (pm && len > 0)
            pm->progressInfoInt64("ResponseContentLength", len);
        if (s.MaxResponseSize > 0 && len > s.MaxResponseSize && !decoder) {
            log.logError("Content length more than the maximum allowed.");
            keep = false;
            return false;
        }
        if (len > 0 && !readCount(uint64_t(len), *out, s, log, pm, total)) {
            keep = false;
            if (cutShort())
                return true;
            return tooLarge(), false;
        }
    } else {
        // No length: the body ends when the server closes the connection.
        keep = false;
        // A redirect's or other 3xx body is never shown, and a server that
        // keeps the connection would hold the redirect for the read
        // time-out: it is left unread, and the connection with it.
        if (status >= 300 && status < 400) {
            log.logInfo("Skipping response body because Content-Length header is missing and response code >= 300");
            return true;
        }
        // A server failing (4xx, 5xx) may never close a kept connection: its
        // error page is read while bytes keep coming, with pauses of 3 s at
        // most, and what came is the answer.
        const bool errorPage = status >= 400;
        const uint32_t idle = errorPage ? std::min<uint32_t>(idleMs(s), 3000) : 0;
        if (errorPage)
            log.logInfo("Read max non-chunked response.");
        for (;;) {
            const uint32_t avail = m_in.getSize() - m_inPos;
            if (avail) {
                if (!writeAll(*out, m_in.getData() + m_inPos, avail, pm, log))
                    return tooLarge(), false;
                m_inPos += avail;
            }
            bool closed = false;
            LogNull quietWait;
            if (!fill(s, errorPage ? static_cast<LogBase &>(quietWait) : log, pm, closed, idle)) {
                if (!closed && !errorPage && !cutShort())
                    return false;
                break;
            }
        }
    }
    if (pm)
        pm->progressInfo("HttpInfo", "Finished reading response");
    if (!decoder)
        return true;
    const bool gzip = decoding.hasGzip();
    if (pm && gzip)
        pm->progressInfo("HttpInfo", "UnGzipping response data");
    if (!decoding.finish()) {
        keep = false;
        if (gzip)
            log.logError("Failed to ungzip response data.");
        return tooLarge(), false;
    }
    if (pm && gzip)
        pm->progressInfoInt64("UnGzippedLength", int64_t(decoding.decodedSize()));
    return true;
}

bool HttpClient::exchange(const HttpTarget &t, const std::string &verb, const std::string &header,
                          const DataBuffer *body, HttpControl &s,
                          const std::function<Output &(const HttpResult &)> &pick, HttpResult &result, LogBase &log,
                          ProgressMonitor *pm, const char *bodyFile, const std::function<bool(Output &)> *writeRequest)
{
    int notHttp = 0;
    m_retryNotHttp = false;
    // Only a request that asked to change protocols may be answered by 101.
    m_askedUpgrade = lower(header).find("\r\nupgrade:") != std::string::npos;
    m_headerReadFailed = false;
    struct ClearEvents {
        std::vector<std::pair<std::string, std::string>> &events;
        ~ClearEvents() { events.clear(); }
    } clearEvents{m_headerEvents};
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (pm && attempt == 0)
            pm->progressInfo("HttpRequestBegin", (verb + "," + t.url()).c_str());
        bool reused = m_open && m_conn && m_host == t.host && m_port == t.port && m_tls == t.tls;
        if (reused && !isIdle()) {
            // Whatever the server sent beyond its last reply would be read as
            // the answer to this request: the connection is not to be trusted.
            log.logInfo("The kept connection holds bytes no request asked for, or was closed: opening a new one.");
            if (pm)
                pm->progressInfo("HttpInfo",
                                 "Existing connection with HTTP server no longer open, restarting with new connection.");
            closeConnection(log);
            reused = false;
        }
        if (!reused && !open(t, s, log, pm))
            return false;
        result.m_sendFailed = false;
        // The request's own notices first, then the proxy's login.
        if (pm)
            for (const auto &e : m_headerEvents)
                pm->progressInfo(e.first.c_str(), e.second.c_str());
        const std::string wire = m_viaPlainProxy ? forPlainProxy(header, t, s, log, pm) : header;
        if (pm) {
            // The header alone (a built request carries its body behind it),
            // logins cut after their scheme word.
            const size_t end = wire.find("\r\n\r\n");
            if (end != std::string::npos)
                pm->progressInfo("RequestHeader", maskCredentials(wire.substr(0, end + 2)).c_str());
        }
        fireSendBegin(pm);
        bool sent;
        {
            // However long a large request body takes to go out, it is no
            // time the server takes to answer.
            const AnswerBudget::Paused sending(m_budget);
            sent = sendAll(wire, body, s, log, pm, bodyFile, writeRequest);
        }
        if (fireEnd(true, sent, pm, log)) {
            closeConnection(log);
            return false;
        }
        if (!sent) {
            result.m_sendFailed = true;
            closeConnection(log);
            if (reused) {
                // The server had dropped the kept connection.
                if (pm)
                    pm->progressInfo(
                        "HttpInfo", "Existing connection with HTTP server no longer open, restarting with new connection.");
                continue;
            }
            log.logError("Failed to send the request.");
            return false;
        }
        fireReceiveBegin(pm);
        if (pm)
            pm->progressInfo("HttpInfo", "Begin reading response");
        // The response's transfer rate, measured from here.
        m_conn->startRateMonitors();
        m_ratePm = pm;
        bool received = false;
        const bool stopped = receiveResponse(verb, s, pick, result, log, pm, reused, received);
        finishReceiveRate();
        if (fireEnd(false, received, pm, log)) {
            closeConnection(log);
            return false;
        }
        if (stopped && !m_retryNotHttp)
            return received;
        if (m_retryNotHttp) {
            // Something that is neither HTTP nor HTML: asked again on a new
            // connection, a few times at most.
            m_retryNotHttp = false;
            if (++notHttp > kMaxNotHttpRetries)
                return false;
            --attempt;
        }
    }
    log.logError("The server closed the connection without answering.");
    return false;
}

std::string HttpClient::forPlainProxy(const std::string &header, const HttpTarget &t, HttpControl &s, LogBase &log,
                                      ProgressMonitor *pm) const
{
    // "GET /p HTTP/1.1" becomes "GET http://host:port/p HTTP/1.1", followed
    // by the proxy's own login line unless the request already has one.
    const size_t sp = header.find(' ');
    const size_t eol = header.find("\r\n");
    if (sp == std::string::npos || eol == std::string::npos || sp + 1 >= header.size() || header[sp + 1] != '/')
        return header;
    const std::string host = t.host.find(':') != std::string::npos ? "[" + t.host + "]" : t.host;
    const std::string authority = host + (t.port == 80 ? std::string() : ":" + std::to_string(t.port));
    std::string out = header.substr(0, sp + 1) + "http://" + authority + header.substr(sp + 1, eol + 2 - (sp + 1));
    const std::string rest = header.substr(eol + 2);
    if (!m_proxyLine.empty() && lower(rest).find("\r\nproxy-authorization:") == std::string::npos &&
        lower(rest).rfind("proxy-authorization:", 0) != 0) {
        log.logInfo("Adding Basic Proxy Authentication Header");
        log.logData("login", s.ProxyLogin.getUtf8());
        if (pm)
            pm->progressInfo("HttpAuth", "Adding Proxy Authentication Header");
        // After the request's own login, before Host and Connection.
        size_t at = rest.find("\r\nHost: ");
        if (at == std::string::npos)
            at = rest.find("\r\nConnection: ");
        at = at == std::string::npos ? rest.size() - 2 : at + 2;
        return out + rest.substr(0, at) + m_proxyLine + rest.substr(at);
    }
    return out + rest;
}

bool HttpClient::headerlessReply(const std::string &verb, HttpControl &s,
                                 const std::function<Output &(const HttpResult &)> &pick, HttpResult &result,
                                 LogBase &log, ProgressMonitor *pm, bool &received)
{
    const uint32_t avail = m_in.getSize() - m_inPos;
    const std::string start(reinterpret_cast<const char *>(m_in.getData()) + m_inPos, std::min<uint32_t>(avail, 500));
    if (start.rfind("<!---", 0) == 0 || lower(start).find("<html") != std::string::npos) {
        // An old server's bare HTML page: delivered as the body of a 200.
        log.logInfo("Response without a status line: taken as an HTML page.");
        result.m_responseHeader.resetTo200();
        bool keep = false;
        received = readBody(verb, s, pick(result), result, log, pm, keep);
        closeConnection(log);
        return true;
    }
    log.logError("Invalid response header received");
    std::string shown = start;
    for (char &c : shown)
        if (static_cast<unsigned char>(c) < 0x20 && c != '\r' && c != '\n')
            c = '.';
    log.logData("received", shown.c_str());
    closeConnection(log);
    m_retryNotHttp = true;
    return true;
}

// Reads the response to a request just sent. False (stopped clear) when a
// reused connection turned out dropped and the request is to be repeated;
// otherwise stopped is set and received says whether a response was read.
bool HttpClient::receiveResponse(const std::string &verb, HttpControl &s,
                                 const std::function<Output &(const HttpResult &)> &pick, HttpResult &result,
                                 LogBase &log, ProgressMonitor *pm, bool reused, bool &received)
{
    received = false;
    {
        std::string text;
        bool gotAny = false;
        FirstErrorKept headerLog(log);
        for (int interim = 0;; ++interim) {
            if (!readHeader(text, s, headerLog, pm, gotAny)) {
                if (m_headerless)
                    return headerlessReply(verb, s, pick, result, log, pm, received);
                closeConnection(log);
                break;
            }
            // A NUL would cut every value it stands in (a Location among
            // them) at a place of the server's choosing (RFC 9110 5.5).
            if (text.find('\0') != std::string::npos) {
                log.logError("The response header contains a NUL byte.");
                closeConnection(log);
                return true;
            }
            LogNull quiet;
            result.m_responseHeader.parse(text.c_str(), quiet);
            const int status = result.m_responseHeader.getStatusCode();
            if (status >= 100 && status < 200 && status != 101) {
                if (interim < kMaxInterimAnswers)
                    continue; // interim answer (100 Continue): the real one follows
                // No final answer in sight: taking an interim one for it
                // would hand over an empty body as the resource.
                log.logError("Too many interim (1xx) responses without a final one.");
                closeConnection(log);
                return true;
            }
            if (status == 101 && !m_askedUpgrade) {
                log.logError("The server switched protocols, which the request did not ask for.");
                closeConnection(log);
                return true;
            }
            break;
        }
        if (!m_open) {
            if (reused && !gotAny)
                return false;
            m_headerReadFailed = true;
            // With why, for a caller that shows the last line only.
            log.logError(headerLog.first().empty()
                             ? "Failed to read the response header."
                             : ("Failed to read the response header: " + headerLog.first()).c_str());
            return true;
        }
        if (const char *problem = result.m_responseHeader.problem()) {
            log.logError(problem);
            log.logData("statusLine", result.m_responseHeader.getStatusLine().getString());
            closeConnection(log);
            return true;
        }
        if (result.m_responseHeader.getStatusCode() == 0) {
            log.logError("The server's answer is not an HTTP response.");
            closeConnection(log);
            return true;
        }
        const int status = result.m_responseHeader.getStatusCode();
        log.logData("responseStatus", std::to_string(status).c_str());
        if (pm)
            pm->progressInfo("ResponseHeader", ("\r\n" + text.substr(0, text.size() - 4)).c_str());
        if (status == 401)
            logOfferedSchemes(result, log);
        // The sink is chosen (and the response's cookies kept) before the status is told.
        Output &out = pick(result);
        if (pm)
            pm->progressInfoInt("HttpStatusCode", status);
        bool keep = false;
        received = readBody(verb, s, out, result, log, pm, keep);
        const std::string connField = lower(field(result, "Connection").empty() ? field(result, "Proxy-Connection")
                                                                                 : field(result, "Connection"));
        if (received && pm && connField == "close")
            pm->progressInfo("HttpInfo", "Connection:close header is present (or proxy-connection:close header)");
        if (received && keep && m_inPos < m_in.getSize()) {
            // More bytes than the reply announced: they answer nothing.
            log.logInfo("The server sent more than its reply announced: closing the connection.");
            log.logDataInt64("surplusBytes", int64_t(m_in.getSize() - m_inPos));
            keep = false;
        }
        if (!received || !keep)
            closeConnection(log);
        return true;
    }
}

// ---------------------------------------------------------------------------
// Token exchanges on this connection

void HttpClient::beginExchange(const std::string &url, const std::string &scheme, HttpControl &settings,
                               DataBuffer &body, HttpResult &result)
{
    m_exchangePath = url;
    m_authScheme = scheme;
    m_exchangeSettings = &settings;
    m_exchangeBody = &body;
    m_exchangeResult = &result;
}

void HttpClient::endExchange()
{
    m_exchangePath.clear();
    m_exchangeSettings = nullptr;
    m_exchangeBody = nullptr;
    m_exchangeResult = nullptr;
}

bool HttpClient::tokenRequest(const DataBuffer &clientToken, DataBuffer &response, LogBase &log, ProgressMonitor *pm)
{
    if (!m_exchangeSettings || !m_exchangeBody || !m_exchangeResult)
        return false;
    HttpTarget t;
    std::string why;
    if (!t.parse(m_exchangePath, why)) {
        log.logError(why.c_str());
        return false;
    }
    StringBuffer b64;
    ContentCoding::encodeBase64NoCrlf(clientToken.getData(), clientToken.getSize(), b64);
    const std::string authLine = "Authorization: " + m_authScheme + " " + b64.getString() + "\r\n";
    b64.secureClear();
    HttpControl &s = *m_exchangeSettings;
    const std::string header = buildRequestHeader("GET", t, s, "", authLine, cookieLine(t, s, log), "", 0, false, "");
    response.clear();
    BufOut out(response);
    auto pick = [&](const HttpResult &) -> Output & { return out; };
    return exchange(t, "GET", header, nullptr, s, pick, *m_exchangeResult, log, pm);
}

bool HttpClient::exchangePackage(DataBuffer &serverToken, const DataBuffer &clientToken, LogBase &log,
                                 ProgressMonitor *pm)
{
    log.logInfo("--- exchangePacketGet ---");
    serverToken.clear();
    DataBuffer response;
    if (!tokenRequest(clientToken, response, log, pm))
        return false;
    m_exchangeBody->append(response.getData(), response.getSize());
    const int status = m_exchangeResult->m_responseHeader.getStatusCode();
    if (status != 401 && status != 403) {
        log.logData("exchangePackageGetResponseStatus", std::to_string(status).c_str());
        return false;
    }
    log.logInfo("OK, received 401/403 GET response as expected...");
    const std::string token = challengeToken(*m_exchangeResult, m_authScheme);
    return !token.empty() && ContentCoding::decodeBase64ToDb(token.data(), uint32_t(token.size()), serverToken);
}

bool HttpClient::finalPackage(const DataBuffer &clientToken, LogBase &log, ProgressMonitor *pm)
{
    log.logInfo("--- sendFinalGet ---");
    DataBuffer response;
    if (!tokenRequest(clientToken, response, log, pm))
        return false;
    m_exchangeBody->append(response.getData(), response.getSize());
    const int status = m_exchangeResult->m_responseHeader.getStatusCode();
    if (status != 200) {
        log.logData("SendFinalResponseStatus", std::to_string(status).c_str());
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// The pool and whole requests

HttpConnPool::~HttpConnPool() = default;

bool HttpConnPool::addTrustedCertificates(const std::string &bytes)
{
    SChannelTesvarn probe;
    if (!probe.addTrustedCertificates(bytes))
        return false;
    m_trusted += bytes;
    if (!m_trusted.empty() && m_trusted.back() != '\n')
        m_trusted += '\n';
    for (auto &c : m_conns)
        c->setTrusted(m_trusted);
    return true;
}

HttpClient *HttpConnPool::findOrCreateConnection(const HttpTarget &t)
{
    for (size_t i = 0; i < m_conns.size(); ++i) {
        HttpClient *c = m_conns[i].get();
        if (c->getPort() == t.port && c->isTls() == t.tls && iequals(c->getNameText(), t.host.c_str())) {
            auto keep = std::move(m_conns[i]);
            m_conns.erase(m_conns.begin() + long(i));
            m_conns.push_back(std::move(keep));
            return c;
        }
    }
    if (m_maxConnections > 0 && int(m_conns.size()) >= m_maxConnections)
        m_conns.erase(m_conns.begin());
    m_conns.push_back(std::make_unique<HttpClient>());
    m_conns.back()->setTrusted(m_trusted);
    m_conns.back()->setSessionLogFilename(m_sessionLog);
    return m_conns.back().get();
}

void HttpConnPool::setSessionLogFilename(const std::string &path)
{
    m_sessionLog = path;
    for (auto &c : m_conns)
        c->setSessionLogFilename(path);
}

bool HttpConnPool::request(const std::string &verbIn, const std::string &urlIn, const DataBuffer *bodyIn,
                           const std::string &contentType, HttpControl &s, Output &out, HttpResult &result,
                           LogBase &log, ProgressMonitor *pm, const std::string &extraFields)
{
    std::string verb = verbIn.empty() ? "GET" : verbIn;
    std::string url = urlIn;
    const DataBuffer *body = bodyIn;
    if (lower(url).find("about:blank") != std::string::npos) {
        log.logInfo("Skipping about:blank");
        log.logData("url", url.c_str());
        result.m_responseHeader.clear();
        return true;
    }
    HttpTarget t;
    std::string why;
    if (!t.parse(url, why)) {
        log.logError(why.c_str());
        log.logError("Failed to parse URL");
        return false;
    }
    if (s.MaxUrlLen > 0 && url.size() > size_t(s.MaxUrlLen)) {
        log.logError("URL is longer than the maximum allowed length.");
        return false;
    }
    // Credentials: those of the URL for this request only, else the settings'.
    // Either kind goes only to the scheme, host and port first asked for.
    std::string login = t.login.empty() ? s.Login.getUtf8() : t.login;
    std::string password = t.login.empty() ? s.m_password.getUtf8() : t.password;
    const std::string credOrigin = t.origin();
    result.m_redirected = 0;
    result.m_finalUrl.clear();
    result.m_fromCache = false;
    result.m_cacheStatus = 0;

    NullOutput discard;
    std::string digestLine;
    bool triedDigest = false;
    int unavailable = 0;
    // NTLM authenticates the connection in three steps: TYPE1 sent
    // (ntlmStage 1), TYPE3 sent with the request (2).
    std::unique_ptr<ClsNtlm> ntlm;
    std::string ntlmLine;
    int ntlmStage = 0;
    bool ntlmTried = false;
    // What a 401 leads to. The settings choose the scheme: Digest is
    // answered only with DigestAuth, NTLM only with NTLMAuth; a server's
    // Negotiate offer is taken up always. A Basic login already went with
    // the request, so a 401 to it is a refused login.
    enum { kNone, kNtlmAnswer, kNtlmStart, kDigest, kNegotiate, kRefused };
    int action = kNone;
    auto authAction = [&](const HttpResult &r) {
        if (r.m_responseHeader.getStatusCode() != 401 || ntlmStage == 2)
            return int(kNone);
        if (ntlmStage == 1)
            return int(kNtlmAnswer);
        if (s.NTLMAuth && r.m_responseHeader.isNtlmChallenge() && !ntlmTried)
            return int(kNtlmStart);
        if (r.m_responseHeader.isNegotiateChallenge())
            return int(kNegotiate);
        const bool here = !login.empty() && t.origin() == credOrigin;
        if (here && s.DigestAuth && triedDigest)
            return int(kNone); // the answer to our Digest login: the caller's
        if (here && s.DigestAuth)
            return int(kDigest);
        return int(kRefused);
    };
    AnswerBudget budget(connectMs(s) + idleMs(s));
    for (int redirects = 0;;) {
        const bool credsHere = !login.empty() && t.origin() == credOrigin;
        // Notices that go out with the request, after its connection is open.
        std::vector<std::pair<std::string, std::string>> headerEvents;
        std::string authLine;
        if (ntlmStage)
            authLine = "Authorization: " + ntlmLine + "\r\n";
        else if (credsHere) {
            if (!digestLine.empty())
                authLine = digestLine;
            else if (!s.DigestAuth && !s.NTLMAuth && !s.NegotiateAuth) {
                log.logInfo("Adding Basic Authentication Header");
                log.logData("login", login.c_str());
                if (password.empty())
                    log.logInfo("Warning: password is empty.");
                authLine = basicAuthLine(login, password);
            }
        }
        // Cache: a fresh page answers at once; an expired one is revalidated.
        const std::string cacheKey = t.url();
        const bool altStore = HttpClient::altStoreInUse(s);
        const bool useCache = verb == "GET" && s.ResumePoint == 0 && (altStore || s.m_fileCache.getNumRoots() > 0);
        HttpClient::CachedPage cached;
        std::string extra;
        bool haveCached = false;
        bool hit = false;
        if (useCache && altStore)
            hit = HttpClient::altCacheLookup(s, cacheKey, cached, result.m_cacheStatus, log);
        else if (useCache && HttpClient::cacheLookup(s, cacheKey, cached, log)) {
            hit = true;
            result.m_cacheStatus = 1;
        }
        if (hit) {
            if (!cached.expired) {
                LogNull quiet;
                result.m_responseHeader.parse(cached.header.c_str(), quiet);
                if (pm) {
                    pm->progressInfo("HttpRequestBegin", (verb + "," + t.url()).c_str());
                    pm->progressInfo("HttpCacheHit", "Returning page from cache.");
                }
                if (!writeAll(out, cached.body.getData(), cached.body.getSize(), pm, log))
                    return false;
                result.m_fromCache = true;
                log.logInfo("Returning page from cache.");
                result.m_finalUrl.setString(t.url().c_str());
                return true;
            }
            if (!cached.etag.empty())
                extra = "If-None-Match: " + cached.etag + "\r\n";
            else if (!cached.lastModified.empty())
                extra = "If-Modified-Since: " + cached.lastModified + "\r\n";
            haveCached = !extra.empty();
        }
        const std::string cookies = cookieLine(t, s, log, &headerEvents);
        if (!authLine.empty() && ntlmStage == 0 && digestLine.empty())
            headerEvents.emplace_back("HttpAuth", "Adding Basic Authentication Header");
        std::string header;
        if (!body && (s.MimicIE || s.MimicFirefox)) {
            header = s.MimicIE ? HttpClient::buildIeGetRequest(verb, t, s, authLine, cookies, result, log)
                               : HttpClient::buildFireFoxGetRequest(verb, t, s, authLine, cookies, result, log);
        } else {
            header = buildRequestHeader(verb, t, s, extra, authLine, cookies, extraFields, body ? body->getSize() : 0,
                                        body != nullptr, contentType);
            result.m_verb.setString(verb.c_str());
            result.m_requestHeader.setString(
                HttpClient::maskCredentials(header.substr(0, header.size() - 2)).c_str());
        }
        TeeOutput tee(out, 32u * 1024 * 1024);
        bool toCaller = false;
        bool missingLocation = false;
        action = kNone;
        auto pick = [&](const HttpResult &r) -> Output & {
            const int st = r.m_responseHeader.getStatusCode();
            const bool redirectStatus = st == 301 || st == 302 || st == 303 || st == 307 || st == 308;
            const bool hasLocation = !field(r, "Location").empty();
            // 301, 302 and 303 mean "look elsewhere": without a place to look, the answer is unusable.
            missingLocation = (st == 301 || st == 302 || st == 303) && !hasLocation;
            const bool redirect = redirectStatus && s.FollowRedirects && hasLocation;
            saveCookies(t, s, r, log, pm, redirect);
            action = authAction(r);
            const bool challenge = action != kNone;
            const bool repeat = st == 503 && unavailable < s.UnavailableRetryCount;
            if (redirect || challenge || repeat || missingLocation || (st == 304 && haveCached))
                return discard;
            toCaller = true;
            if (s.RequiredContentType.getLength()) {
                std::string got = field(r, "Content-Type");
                got = got.substr(0, got.find(';'));
                while (!got.empty() && (got.back() == ' ' || got.back() == '\t'))
                    got.pop_back();
                if (!iequals(got, s.RequiredContentType.getString()))
                    return discard;
            }
            if (useCache && st == 200)
                return tee;
            return out;
        };
        HttpClient *c = findOrCreateConnection(t);
        c->setKeepGzip(m_keepGzip);
        c->setHeaderEvents(headerEvents);
        const BudgetLent lent(*c, budget);
        if (!c->exchange(t, verb, header, body, s, pick, result, log, pm)) {
            if (useCache && altStore && c->headerReadFailed())
                HttpClient::noteFailedResponse(s, cacheKey, log);
            return false;
        }
        const int st = result.m_responseHeader.getStatusCode();
        if (missingLocation) {
            log.logError("Got 301/302/303 redirect, but no new location.");
            return false;
        }
        if (ntlmStage == 2) {
            // The request that carried TYPE3: the exchange is over.
            ntlmStage = 0;
            ntlmLine.clear();
            if (st != 200) {
                StringBuffer h;
                result.m_responseHeader.getFullHeader(h);
                log.logData("SendFinalResponseStatus", std::to_string(st).c_str());
                log.logDataSb("SendFinalResponseHeader", h);
                log.logError("NTLM authentication failed.");
                return false;
            }
        }
        if (toCaller && s.RequiredContentType.getLength()) {
            std::string got = field(result, "Content-Type");
            got = got.substr(0, got.find(';'));
            while (!got.empty() && (got.back() == ' ' || got.back() == '\t'))
                got.pop_back();
            if (!iequals(got, s.RequiredContentType.getString())) {
                // The body went nowhere; the connection may still hold part of it.
                log.logError("Content-Type does not match the required content type");
                log.logData("requiredContentType", s.RequiredContentType.getString());
                log.logData("receivedContentType", got.c_str());
                c->closeConnection(log);
                return false;
            }
        }
        if (toCaller) {
            const bool redirectStatus = st == 301 || st == 302 || st == 303 || st == 307 || st == 308;
            if (redirectStatus && !s.FollowRedirects && result.m_responseHeader.hasHeaderField("Location")) {
                // Not followed: the caller learns where it would have led.
                StringBuffer next;
                resolveRedirectUrl(t.url().c_str(), field(result, "Location").c_str(), next, log);
                result.m_redirected = 1;
                result.m_finalUrl.setSb(next);
                return true;
            }
            if (useCache && st == 200 && s.m_cacheControl.updateCacheFlag && !tee.m_over) {
                const bool cookiesSet = s.CookieDir.getLength() && s.SaveCookies &&
                                        result.m_responseHeader.hasHeaderField("Set-Cookie");
                if (cookiesSet && !s.AllowCookieResponseCaching)
                    log.logInfo("Not updating cache because cookies were set.  Set the AllowCookieResponseCaching "
                                "property to update the cache for responses that set cookies.");
                else if (altStore)
                    HttpClient::updateAltCache(s, result.m_responseHeader, tee.m_copy, cacheKey, log);
                else
                    HttpClient::updateCache(s, result, tee.m_copy, cacheKey, log);
            }
            result.m_finalUrl.setString(t.url().c_str());
            return true;
        }
        if (st == 304 && haveCached) {
            // The stored page is still right: it gets a new lease, from the
            // 304's own freshness fields when it has any.
            log.logInfo("Updating cache entry with new expiration.");
            LogNull quiet;
            HttpResponseHeader stored;
            stored.parse(cached.header.c_str(), quiet);
            const HttpResponseHeader &rules = result.m_responseHeader.hasHeaderField("Expires") ||
                                                      result.m_responseHeader.hasHeaderField("Cache-Control")
                                                  ? result.m_responseHeader
                                                  : stored;
            UnixTime when;
            when.m_seconds = HttpClient::cacheExpiry(s, rules, int64_t(std::time(nullptr)));
            SysTime expiry;
            when.toSysTime(expiry);
            expiry.m_isLocal = 0;
            if (altStore) {
                // Written anew with the 304's freshness fields: a new lease.
                HttpResponseHeader renewed;
                renewed.parse(HttpClient::refreshedHeader(cached.header, result.m_responseHeader).c_str(), quiet);
                HttpClient::updateAltCache(s, renewed, cached.body, cacheKey, log);
            }
            else if (s.m_cacheControl.updateCacheFlag)
                s.m_fileCache.updateExpiration(cacheKey.c_str(), expiry, log);
            result.m_responseHeader.copyFrom(stored);
            if (!writeAll(out, cached.body.getData(), cached.body.getSize(), pm, log))
                return false;
            result.m_fromCache = true;
            result.m_cacheStatus = 1;
            log.logInfo("Returning page from cache.");
            result.m_finalUrl.setString(t.url().c_str());
            return true;
        }
        if (st == 503) {
            ++unavailable;
            int waitMs = s.UnavailableRetryWaitMs;
            const std::string retryAfter = field(result, "Retry-After");
            if (!retryAfter.empty() && std::isdigit(static_cast<unsigned char>(retryAfter[0])))
                waitMs = std::min(std::atoi(retryAfter.c_str()), 60) * 1000;
            log.logInfo("Service unavailable, repeating the request.");
            const AnswerBudget::Paused waiting(&budget);
            for (int waited = 0; waited < waitMs; waited += 50) {
                if (pm && pm->abortCheck(0)) {
                    log.logError("Aborted by the application.");
                    return false;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(std::min(50, waitMs - waited)));
            }
            continue;
        }
        if (st == 401) {
            log.logInfo("Received 401 response.");
            if (action == kNtlmAnswer) {
                ntlmLine.clear();
                const bool ok = answerNtlm(*ntlm, result, ntlmLine, "Failed at TYPE1 message in NTLM GET.", log);
                ntlm.reset();
                if (!ok)
                    return false;
                ntlmStage = 2;
                continue;
            }
            if (action == kNtlmStart) {
                log.logInfo("Using NTLM Authentication...");
                ntlmTried = true;
                if (!credsHere || login == "default") {
                    if (login.empty())
                        log.logInfo("Using logged-on user defaults for login/password.");
                    log.logInfo("Using Microsoft SSPI for NTLM...");
                    if (pm)
                        pm->progressInfo("HttpAuth", "Starting NTLM Authentication");
                    securityPackageMissing("NTLM", log);
                    return false;
                }
                if (!startNtlm(ntlm, login, password, s, ntlmLine, log))
                    return false;
                ntlmStage = 1;
                continue;
            }
            if (action == kNegotiate) {
                // The server asks for Negotiate: it stays chosen for later requests.
                s.NegotiateAuth = true;
                log.logInfo("Using Microsoft SSPI for Negotiate/NTLM...");
                log.logInfo("Doing Negotiate Authentication for GET...");
                if (pm)
                    pm->progressInfo("HttpAuth", "Starting Negotiate Authentication");
                securityPackageMissing("Negotiate", log);
                return false;
            }
            if (action == kDigest) {
                triedDigest = true;
                log.logInfo("Calculating digest authorization...");
                const std::string challenge = digestChallenge(result);
                if (challenge.empty()) {
                    log.logError("401 authentication challenge for non-digest authentication.");
                    return false;
                }
                if (pm)
                    pm->progressInfo("HttpAuth", "Starting Digest Authentication");
                StringBuffer line;
                if (!HttpDigestAuth(login.c_str(), password.c_str(), verb.c_str(), t.pathQuery.c_str(),
                                    challenge.c_str(), line, log)) {
                    log.logError("Failed to answer the Digest challenge.");
                    return false;
                }
                digestLine = std::string(line.getString()) + "\r\n";
                line.secureClear();
                log.logInfo("Re-sending request with Authorization header.");
                continue;
            }
            // kRefused: a Basic login went with the request and was refused,
            // or there is no login for this server at all.
            if (credsHere)
                log.logError("Try Basic authentication?");
            else
                log.logError("Cannot authenticate.  Login and/or password not provided.");
            return false;
        }
        // A redirect.
        const std::string location = field(result, "Location");
        if (redirects >= kMaxRedirects) {
            log.logError("Aborted to avoid infinite redirects.");
            log.logData("maxRedirects", std::to_string(kMaxRedirects).c_str());
            return false;
        }
        ++redirects;
        log.logData("redirectUrl", location.c_str());
        if (lower(location).find("pagenotfound") != std::string::npos) {
            log.logError("This is actually a page-not-found error.");
            return false;
        }
        StringBuffer next;
        resolveRedirectUrl(t.url().c_str(), location.c_str(), next, log);
        HttpTarget nt;
        if (next.isEmpty() || !nt.parse(next.getString(), why)) {
            log.logError("Failed to construct new URL");
            log.logData("location", location.c_str());
            log.logData("url", t.url().c_str());
            if (!why.empty())
                log.logError(("Redirect refused: " + why).c_str());
            return false;
        }
        // The caller sees each redirect and may refuse it.
        if (pm) {
            pm->progressInfo("HttpRedirect", location.c_str());
            bool abort = false;
            if (pm->getSink())
                pm->getSink()->Redirect(t.url().c_str(), nt.url().c_str(), &abort);
            if (abort) {
                log.logError("Aborted by application.");
                log.logData("refusedRedirect", nt.url().c_str());
                return false;
            }
        }
        if (st == 303 || ((st == 301 || st == 302) && verb == "POST")) {
            if (verb != "HEAD")
                verb = "GET";
            body = nullptr;
        }
        // A Digest answer is bound to one target; a new one is earned by the next challenge.
        if (nt.origin() != t.origin()) {
            digestLine.clear();
            triedDigest = false;
        } else {
            log.logInfo("Using existing connection for redirect...");
        }
        log.logData("newUrl", nt.url().c_str());
        t = nt;
        result.m_redirected = 1;
        result.m_finalUrl.setString(t.url().c_str());
    }
}

bool HttpConnPool::quickRequest(const std::string &url, HttpControl &s, DataBuffer &body, HttpResult &result,
                                LogBase &log, ProgressMonitor *pm)
{
    body.clear();
    BufOut out(body);
    return request("GET", url, nullptr, {}, s, out, result, log, pm);
}

bool HttpConnPool::postBody(const std::string &url, HttpControl &s, const DataBuffer &body,
                            const std::string &contentType, DataBuffer &response, HttpResult &result, LogBase &log,
                            ProgressMonitor *pm)
{
    response.clear();
    BufOut out(response);
    return request("POST", url, &body, contentType.empty() ? "application/octet-stream" : contentType, s, out,
                   result, log, pm);
}

bool HttpConnPool::postMime(const std::string &url, HttpControl &s, const std::string &mimeText, DataBuffer &response,
                            HttpResult &result, LogBase &log, ProgressMonitor *pm)
{
    response.clear();
    size_t end = mimeText.find("\r\n\r\n");
    size_t bodyAt = end == std::string::npos ? std::string::npos : end + 4;
    const size_t endLf = mimeText.find("\n\n");
    if (endLf != std::string::npos && (end == std::string::npos || endLf < end)) {
        end = endLf;
        bodyAt = endLf + 2;
    }
    if (end == std::string::npos) {
        log.logError("The MIME text has no empty line after its header.");
        return false;
    }
    // Header lines, folded ones joined to the line they continue.
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < end) {
        size_t nl = mimeText.find('\n', pos);
        if (nl == std::string::npos || nl > end)
            nl = end;
        std::string line = mimeText.substr(pos, nl - pos);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        pos = nl + 1;
        if (!line.empty() && (line[0] == ' ' || line[0] == '\t') && !lines.empty())
            lines.back() += " " + line.substr(line.find_first_not_of(" \t"));
        else if (!line.empty())
            lines.push_back(line);
    }
    std::string contentType, fields;
    for (const std::string &line : lines) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0 || line.find_first_of(" \t") < colon ||
            line.find('\r') != std::string::npos) {
            log.logError("The MIME text's header holds a line that is no field.");
            log.logData("line", line.c_str());
            return false;
        }
        const std::string name = lower(line.substr(0, colon));
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(" \t") == std::string::npos ? value.size()
                                                                            : value.find_first_not_of(" \t"));
        if (name == "content-type")
            contentType = value;
        else if (name != "content-length" && name != "host" && name != "connection" && name != "transfer-encoding")
            fields += line.substr(0, colon) + ": " + value + "\r\n";
    }
    DataBuffer body;
    body.append(mimeText.data() + bodyAt, uint32_t(mimeText.size() - bodyAt));
    BufOut out(response);
    return request("POST", url, &body, contentType.empty() ? "application/octet-stream" : contentType, s, out, result,
                   log, pm, fields);
}

bool HttpConnPool::download(const std::string &url, HttpControl &s, const std::string &path, bool append,
                            bool resume, HttpResult &result, LogBase &log, ProgressMonitor *pm)
{
    // A .gz or .tgz file is the compressed file itself, even when the server
    // labels it with Content-Encoding: gzip.
    const std::string lowerPath = lower(path);
    const auto endsWith = [&](const char *tail) {
        const size_t n = std::strlen(tail);
        return lowerPath.size() >= n && lowerPath.compare(lowerPath.size() - n, n, tail) == 0;
    };
    struct KeepGzip {
        bool &flag;
        ~KeepGzip() { flag = false; }
    } keepGzip{m_keepGzip};
    m_keepGzip = endsWith(".gz") || endsWith(".tgz");
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    if ((append || resume) && exists) {
        // Extend the existing file; on failure cut it back to where it was.
        const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd < 0) {
            log.logError("Failed to open the local file for appending.");
            return false;
        }
        const off_t start = st.st_size;
        log.logData("initialLocalFileSize", std::to_string(start).c_str());
        const int64_t savedResume = s.ResumePoint;
        if (resume)
            s.ResumePoint = start;
        FdOutput out(fd);
        bool ok = request("GET", url, nullptr, {}, s, out, result, log, pm);
        s.ResumePoint = savedResume;
        const int status = result.m_responseHeader.getStatusCode();
        if (ok && resume && status == 200 && start > 0) {
            // The server ignored the range and sent the whole resource: it
            // replaces the old content (the new bytes follow the old ones).
            ok = false;
            log.logError("The server does not support resuming; the download was not applied.");
        }
        // 416 with "bytes */N" where N is what we have: the file is already complete.
        const bool complete = ok && resume && status == 416 &&
                              field(result, "Content-Range") == "bytes */" + std::to_string(start);
        if (ok && status >= 400 && !complete) {
            log.logError(("HTTP status " + std::to_string(status)).c_str());
            ok = false;
        }
        // The 416 page itself is no part of the file either.
        if ((!ok || complete) && ::ftruncate(fd, start) != 0)
            log.logError("Failed to restore the local file's size.");
        ::close(fd);
        return ok;
    }
    FileReplacer file;
    if (!file.open(path)) {
        log.logError(("Failed to create the local file: " + file.error()).c_str());
        return false;
    }
    ReplacerOutput out(file);
    bool ok = request("GET", url, nullptr, {}, s, out, result, log, pm);
    const int status = result.m_responseHeader.getStatusCode();
    if (ok && status >= 400) {
        log.logError(("HTTP status " + std::to_string(status)).c_str());
        ok = false;
    }
    if (ok && !file.commit()) {
        log.logError(("Failed to write the local file: " + file.error()).c_str());
        ok = false;
    }
    if (!ok)
        file.discard();
    return ok;
}

bool HttpConnPool::sendRequest(const std::string &host, int port, bool tls, HttpRequest &req, HttpControl &s,
                               DataBuffer &response, HttpResult &result, LogBase &log, ProgressMonitor *pm)
{
    response.clear();
    const std::string bodyFile = req.isMultipartFormData() ? std::string() : std::string(req.bodyFilePath.getUtf8());
    HttpTarget t;
    t.tls = tls;
    t.host = lower(host);
    t.port = port > 0 ? port : (tls ? 443 : 80);
    StringBuffer path;
    req.getPathWithQuery(path);
    t.pathQuery = path.getLength() ? path.getString() : "/";
    if (t.pathQuery.find_first_of("\r\n") != std::string::npos || t.host.empty()) {
        log.logError("Invalid host or path in the request.");
        return false;
    }
    {
        // The host is given apart: a whole URL as the path would name a
        // second host in the request line (a proxy would follow that one).
        std::string p = lower(t.pathQuery);
        p.erase(0, std::min(p.size(), p.find_first_not_of(" \t")));
        if (p.rfind("http:/", 0) == 0 || p.rfind("https:/", 0) == 0) {
            log.logError("Path should not contain http://domain");
            return false;
        }
    }
    const bool defPort = t.port == (tls ? 443 : 80);
    const std::string hostField = t.host + (defPort ? "" : ":" + std::to_string(t.port));
    StringBuffer verbSb;
    req.getVerb(verbSb);
    const std::string verb = verbSb.getLength() ? verbSb.getString() : "GET";
    const std::string login = s.Login.getUtf8(), password = s.m_password.getUtf8();
    // An Authorization field the caller signed itself (S3, a token) is this
    // request's own login: the settings' Basic login must not replace it, and
    // the request object keeps it for the caller afterwards.
    StringBuffer ownAuthSb;
    const bool ownAuth = req.getHeaderField("Authorization", ownAuthSb);
    const std::string ownAuthValue = ownAuth ? ownAuthSb.getString() : "";
    ownAuthSb.secureClear();
    struct RestoreOwnAuthorization {
        HttpRequest &req;
        bool own;
        const std::string &value;
        ~RestoreOwnAuthorization()
        {
            if (own)
                req.setHeaderField("Authorization", value.c_str(), false);
        }
    } restoreOwnAuthorization{req, ownAuth, ownAuthValue};

    BufOut out(response);
    NullOutput discard;
    std::string digest;
    bool digestTried = false;
    // A request object under NTLM runs the exchange first: TYPE1 goes with
    // the request (ntlmStage 1), and the request is sent again with TYPE3 (2).
    std::unique_ptr<ClsNtlm> ntlm;
    std::string ntlmValue;
    int ntlmStage = 0;
    bool ntlmSwitched = false;
    AnswerBudget budget(connectMs(s) + idleMs(s));
    for (int round = 0; round < 5; ++round) {
        LogNull quiet;
        if (ntlmStage == 0 && (s.NTLMAuth || s.NegotiateAuth)) {
            if (s.NTLMAuth && !login.empty() && login != "default") {
                if (!startNtlm(ntlm, login, s.m_password.getUtf8(), s, ntlmValue, log))
                    return false;
                ntlmStage = 1;
            } else {
                log.logInfo(s.NTLMAuth ? "Using Microsoft SSPI for NTLM POST..."
                                       : "Using Microsoft SSPI for Negotiate/NTLM POST...");
                securityPackageMissing(s.NTLMAuth ? "NTLM" : "Negotiate", log);
                return false;
            }
        }
        req.setHeaderField("Host", hostField.c_str(), false);
        if (ntlmStage)
            req.setHeaderField("Authorization", ntlmValue.c_str(), false);
        else if (!digest.empty())
            req.setHeaderField("Authorization", digest.c_str(), false);
        else if (ownAuth)
            req.setHeaderField("Authorization", ownAuthValue.c_str(), false);
        else if (!login.empty() && !s.DigestAuth) {
            if (pm)
                pm->progressInfo("HttpAuth", "Adding Basic Authentication Header");
            std::string line = basicAuthLine(login, password); // "Authorization: Basic x\r\n"
            req.setHeaderField("Authorization", line.substr(15, line.size() - 17).c_str(), false);
        }
        const std::string cookies = cookieLine(t, s, log);
        if (!cookies.empty())
            req.setHeaderField("Cookie", cookies.substr(8, cookies.size() - 10).c_str(), false);
        DataBuffer text;
        StringBuffer headerText;
        // A multipart form streams its items (files from disk) straight onto
        // the connection when it is sent; any other request is built here.
        const bool multipart = req.isMultipartFormData();
        struct DropAuthorization {
            HttpRequest &req;
            ~DropAuthorization() { req.removeHeaderField("Authorization"); }
        } dropAuthorization{req};
        const bool built = multipart || req.generateRequestText(text, headerText, nullptr, nullptr, nullptr, log);
        if (!multipart)
            req.removeHeaderField("Authorization");
        const std::function<bool(Output &)> writer = [&](Output &o) {
            StringBuffer streamedHeader;
            const bool ok = req.streamMultipartRequest(hostField.c_str(), true, s, nullptr, nullptr, nullptr, o,
                                                       streamedHeader, log, pm, false);
            streamedHeader.secureClear();
            if (!ok)
                log.logError("Failed to send upload to output");
            return ok;
        };
        if (!built) {
            log.logError("Failed to build the request.");
            return false;
        }
        const std::string whole(reinterpret_cast<const char *>(text.getData()), text.getSize());
        headerText.secureClear();
        text.secureClear();
        bool challenged = false;
        bool switchToNtlm = false;
        auto pick = [&](const HttpResult &r) -> Output & {
            const int st = r.m_responseHeader.getStatusCode();
            switchToNtlm = st == 401 && ntlmStage == 0 && !s.NTLMAuth && !ntlmSwitched &&
                           r.m_responseHeader.isNtlmChallenge();
            challenged = (ntlmStage == 1 && (st == 401 || st == 403)) || switchToNtlm ||
                         (ntlmStage == 0 && st == 401 && !login.empty() && s.DigestAuth && digest.empty() &&
                          !digestTried);
            return challenged ? static_cast<Output &>(discard) : static_cast<Output &>(out);
        };
        HttpClient *c = findOrCreateConnection(t);
        const BudgetLent lent(*c, budget);
        if (!c->exchange(t, verb, whole, nullptr, s, pick, result, log, pm,
                         bodyFile.empty() ? nullptr : bodyFile.c_str(), multipart ? &writer : nullptr))
            return false;
        saveCookies(t, s, result, log, pm);
        const int status = result.m_responseHeader.getStatusCode();
        if (ntlmStage == 1) {
            if (status == 200) {
                // The server did not ask for a login: its answer to the
                // request (which went out with TYPE1) is the answer.
                log.logInfo("Client initiated NTLM authentication, but it is not required by the server.");
                return true;
            }
            if (status != 401 && status != 403) {
                log.logInfo("Did not receive expected 401/403 POST response.");
                log.logData("exchangePackagePostResponseStatus", std::to_string(status).c_str());
                return false;
            }
            log.logInfo("OK, received 401/403 POST response as expected...");
            const bool ok = answerNtlm(*ntlm, result, ntlmValue, "Failed at TYPE1 message in NTLM POST.", log);
            ntlm.reset();
            if (!ok)
                return false;
            ntlmStage = 2;
            continue;
        }
        if (ntlmStage == 2) {
            ntlmValue.clear();
            return true;
        }
        if (switchToNtlm) {
            log.logInfo("Re-trying with NTLM authentication...");
            s.NTLMAuth = true; // the server wants NTLM: later requests start with it
            ntlmSwitched = true;
            continue;
        }
        if (!challenged)
            return true;
        digestTried = true;
        const std::string challenge = digestChallenge(result);
        StringBuffer line;
        if (!challenge.empty() && pm)
            pm->progressInfo("HttpAuth", "Starting Digest Authentication");
        if (!challenge.empty() &&
            HttpDigestAuth(login.c_str(), password.c_str(), verb.c_str(), t.pathQuery.c_str(), challenge.c_str(), line,
                           log)) {
            digest = line.getString();
            if (digest.rfind("Authorization: ", 0) == 0)
                digest.erase(0, 15);
            line.secureClear();
            continue;
        }
        // Basic was already offered (or no Digest challenge): a rejected
        // login, reported by the 401 itself.
        return true;
    }
    return true;
}
