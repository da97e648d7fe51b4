// qbtool http get URL [--ca FILE] [--user U [--digest]] [--out FILE] [--proxy URL | --system-proxy]
//                     [--session-log FILE] [--rate]
// qbtool http post URL FILE [--type MIME] [same options]
// One request through the library's HTTP engine (redirects, Basic and
// Digest logins, gzip, chunked, HTTPS). The status code comes first on a
// line of its own, then the body (or the body goes to --out). The password
// of --user comes from QB_HTTP_PASSWORD only, never from the command line
// where any user could read it; --user sends it as Basic, with --digest it
// answers a Digest challenge instead. --out is replaced only by a complete
// body of a successful request; a failed one leaves an existing file as it
// was. Exit 1 with the reason when no response was obtained or the status
// is 400 or more.
//
// Proxies: --proxy http://HOST[:PORT] (port 80 when none), or --system-proxy
// for the environment's http_proxy, https_proxy and no_proxy as curl reads
// them. Plain http goes to the proxy in absolute form, https through a
// CONNECT tunnel. The proxy login comes from QB_HTTP_PROXY_USER and
// QB_HTTP_PROXY_PASSWORD, or (with --system-proxy, when those are unset)
// from the login written in the proxy variable; never from the command line.
// --session-log FILE appends every byte sent and received, logins and
// cookies masked. --rate writes the transfer rate of the last response to
// standard error: "received N bytes, R bytes/s" (bytes on the wire, header
// and, over TLS, the records' framing included).
#include "Command.h"

#include "netlib/base/AsciiCase.h"
#include "netlib/base/DataBuffer.h"
#include "netlib/base/FileReplacer.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/Output.h"
#include "netlib/base/PrintableText.h"
#include "netlib/base/ProgressMonitor.h"
#include "netlib/web/HttpClient.h"
#include "netlib/web/HttpControl.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

class ErrorCollector : public LogBase {
public:
    bool logError(const char *text) override
    {
        errors.emplace_back(text ? text : "");
        return true;
    }
    std::string last() const { return errors.empty() ? "request failed" : errors.back(); }
    std::vector<std::string> errors;
};

class ReplacerSink : public Output {
public:
    explicit ReplacerSink(FileReplacer &file) : m_file(file) {}
    uint32_t writeUsingPM(const void *bytes, uint32_t elemSize, uint32_t count, ProgressMonitor *, LogBase &log) override
    {
        if (m_file.write(bytes, size_t(elemSize) * count))
            return count;
        log.logError(m_file.error().c_str());
        return 0;
    }
    bool keepsInMemory() const override { return false; }

private:
    FileReplacer &m_file;
};

// Keeps the last receive-rate report of the engine.
class RateSink : public ProgressEvent {
public:
    void ReceiveRate(uint32_t total, uint32_t rate) override
    {
        m_seen = true;
        m_total = total;
        m_rate = rate;
    }
    void print() const
    {
        if (m_seen)
            std::fprintf(stderr, "received %u bytes, %u bytes/s\n", m_total, m_rate);
    }

private:
    bool m_seen = false;
    uint32_t m_total = 0, m_rate = 0;
};

// The body as it arrives, after the status line: held in memory it cost
// its size twice over and a copy at the end.
class StdoutSink : public Output {
public:
    explicit StdoutSink(const HttpResult &result) : m_result(result) {}
    uint32_t writeUsingPM(const void *bytes, uint32_t elemSize, uint32_t count, ProgressMonitor *, LogBase &log) override
    {
        startBody();
        if (std::fwrite(bytes, elemSize, count, stdout) == count)
            return count;
        log.logError((std::string("cannot write to standard output: ") + std::strerror(errno)).c_str());
        return 0;
    }
    bool keepsInMemory() const override { return false; }
    // The status line, once; true once it was written.
    void startBody()
    {
        if (!m_started)
            std::printf("%d\n", m_result.m_responseHeader.getStatusCode());
        m_started = true;
    }

private:
    const HttpResult &m_result;
    bool m_started = false;
};

// host and port of "http://HOST[:PORT][/]" (the scheme may be left out);
// false with the reason for anything else.
bool parseProxyUrl(const std::string &url, std::string &host, int &port, std::string &why)
{
    std::string rest = url;
    const size_t sep = rest.find("://");
    if (sep != std::string::npos) {
        std::string scheme = rest.substr(0, sep);
        for (char &c : scheme)
            c = asciiLower(c);
        if (scheme != "http") {
            why = "only http:// proxies are supported";
            return false;
        }
        rest.erase(0, sep + 3);
    }
    if (!rest.empty() && rest.back() == '/')
        rest.pop_back();
    if (rest.find('@') != std::string::npos) {
        why = "the proxy login is read from QB_HTTP_PROXY_USER and QB_HTTP_PROXY_PASSWORD, not from the command line";
        return false;
    }
    port = 80;
    const size_t colon = rest.rfind(':');
    if (colon != std::string::npos && rest.find(']', colon) == std::string::npos) {
        const std::string p = rest.substr(colon + 1);
        char *end = nullptr;
        const long v = std::strtol(p.c_str(), &end, 10);
        if (p.empty() || *end || v <= 0 || v > 65535) {
            why = "bad proxy port";
            return false;
        }
        port = int(v);
        rest.erase(colon);
    }
    if (rest.size() > 2 && rest.front() == '[' && rest.back() == ']')
        rest = rest.substr(1, rest.size() - 2);
    if (rest.empty() || rest.find_first_of("/?# ") != std::string::npos) {
        why = "bad proxy address";
        return false;
    }
    host = rest;
    return true;
}

// The login written in the environment's proxy variable for the URL's scheme.
void systemProxyLogin(const std::string &url, std::string &user, std::string &password)
{
    const bool tls = url.size() >= 6 && (url.compare(0, 6, "https:") == 0 || url.compare(0, 6, "HTTPS:") == 0);
    const char *v = std::getenv(tls ? "https_proxy" : "http_proxy");
    if ((!v || !*v) && tls)
        v = std::getenv("HTTPS_PROXY");
    if (!v || !*v)
        return;
    std::string text = v;
    const size_t sep = text.find("://");
    if (sep != std::string::npos)
        text.erase(0, sep + 3);
    text = text.substr(0, text.find('/'));
    const size_t at = text.rfind('@');
    if (at == std::string::npos)
        return;
    const std::string cred = text.substr(0, at);
    const size_t colon = cred.find(':');
    user = percentDecoded(cred.substr(0, colon));
    password = colon == std::string::npos ? std::string() : percentDecoded(cred.substr(colon + 1));
}

} // namespace

static QbCommand cmdHttp(
    "http",
    "http get URL [--ca FILE] [--user U [--digest]] [--out FILE] [--proxy URL | --system-proxy] "
    "[--session-log FILE] [--rate] | http post URL FILE [--type MIME] [same options] (password in QB_HTTP_PASSWORD, "
    "proxy login in QB_HTTP_PROXY_USER and QB_HTTP_PROXY_PASSWORD)",
    [](const QbArgs &args) {
        std::vector<std::string> pos;
        std::string ca, user, password, out, type, proxy, sessionLog;
        bool digest = false, systemProxy = false, showRate = false;
        for (size_t i = 0; i < args.size(); ++i) {
            const std::string &a = args[i];
            if (a == "--password" || a == "--proxy-password" || a == "--proxy-user")
                return qbRefuse("http", "passwords are read from QB_HTTP_PASSWORD and QB_HTTP_PROXY_PASSWORD, the "
                                        "proxy login from QB_HTTP_PROXY_USER, not from the command line");
            if (a == "--digest") {
                digest = true;
            } else if (a == "--rate") {
                showRate = true;
            } else if (a == "--system-proxy") {
                systemProxy = true;
            } else if ((a == "--ca" || a == "--user" || a == "--out" || a == "--type" || a == "--proxy" ||
                        a == "--session-log") &&
                       i + 1 < args.size()) {
                const std::string &v = args[++i];
                if (a == "--ca")
                    ca = v;
                else if (a == "--user")
                    user = v;
                else if (a == "--out")
                    out = v;
                else if (a == "--proxy")
                    proxy = v;
                else if (a == "--session-log")
                    sessionLog = v;
                else
                    type = v;
            } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
                return qbUsage("http");
            } else {
                pos.push_back(a);
            }
        }
        if (pos.empty() || (pos[0] == "get" && pos.size() != 2) || (pos[0] == "post" && pos.size() != 3))
            return qbUsage("http");
        if (pos[0] != "get" && pos[0] != "post")
            return qbRefuse("http", "unknown action: %s (get or post)", pos[0].c_str());
        if (const char *env = std::getenv("QB_HTTP_PASSWORD"))
            password = env;
        if (!proxy.empty() && systemProxy)
            return qbRefuse("http", "--proxy and --system-proxy exclude each other");
        if (digest && user.empty())
            return qbRefuse("http", "--digest needs --user");

        HttpConnPool pool;
        if (!ca.empty()) {
            std::string bytes;
            if (!qbReadFile(ca, bytes))
                return qbFail("http", "cannot read %s", ca.c_str());
            if (!pool.addTrustedCertificates(bytes))
                return qbFail("http", "no certificate found in %s", ca.c_str());
        }
        if (!sessionLog.empty())
            pool.setSessionLogFilename(sessionLog);
        HttpControl settings;
        if (!user.empty()) {
            settings.Login.setFromUtf8(user.c_str());
            settings.m_password.setFromUtf8(password.c_str());
            settings.DigestAuth = digest;
        }
        if (!proxy.empty() || systemProxy) {
            std::string proxyUser, proxyPassword;
            if (const char *env = std::getenv("QB_HTTP_PROXY_USER"))
                proxyUser = env;
            if (const char *env = std::getenv("QB_HTTP_PROXY_PASSWORD"))
                proxyPassword = env;
            if (proxyUser.empty() && systemProxy)
                systemProxyLogin(pos[1], proxyUser, proxyPassword);
            if (!proxy.empty()) {
                std::string host, why;
                int port = 80;
                if (!parseProxyUrl(proxy, host, port, why))
                    return qbRefuse("http", "--proxy: %s", why.c_str());
                settings.ProxyHostname.setFromUtf8(host.c_str());
                settings.ProxyPort = port;
            }
            settings.m_useSystemProxy = systemProxy;
            settings.ProxyLogin.setFromUtf8(proxyUser.c_str());
            settings.m_proxyPassword.setFromUtf8(proxyPassword.c_str());
            std::fill(proxyPassword.begin(), proxyPassword.end(), '\0');
        }
        ErrorCollector log;
        HttpResult result;
        RateSink rates;
        ProgressMonitor rateMonitor(&rates, 0);
        ProgressMonitor *pm = showRate ? &rateMonitor : nullptr;

        if (pos[0] == "get" && !out.empty()) {
            FileReplacer file;
            if (!file.open(out))
                return qbFail("http", "%s", file.error().c_str());
            ReplacerSink sink(file);
            const bool ok = pool.request("GET", pos[1], nullptr, std::string(), settings, sink, result, log, pm);
            rates.print();
            const int status = result.m_responseHeader.getStatusCode();
            if (ok && status)
                std::printf("%d\n", status);
            if (!ok)
                return qbFail("http", "%s", printableText(log.last()).c_str());
            if (status >= 400)
                return qbFail("http", "HTTP status %d", status);
            if (!file.commit())
                return qbFail("http", "%s", file.error().c_str());
            return 0;
        }
        if (pos[0] == "get") {
            StdoutSink sink(result);
            const bool ok = pool.request("GET", pos[1], nullptr, std::string(), settings, sink, result, log, pm);
            const int status = result.m_responseHeader.getStatusCode();
            if (ok && status)
                sink.startBody(); // a response without a body
            if (std::fflush(stdout) != 0)
                return qbFail("http", "cannot write to standard output: %s", std::strerror(errno));
            rates.print();
            if (!ok)
                return qbFail("http", "%s", printableText(log.last()).c_str());
            if (status >= 400)
                return qbFail("http", "HTTP status %d", status);
            return 0;
        }
        DataBuffer body;
        bool ok;
        {
            std::string bytes;
            if (!qbReadFile(pos[2], bytes))
                return qbFail("http", "cannot read %s", pos[2].c_str());
            DataBuffer send;
            send.append(bytes.data(), uint32_t(bytes.size()));
            ok = pool.postBody(pos[1], settings, send, type, body, result, log, pm);
            rates.print();
        }
        if (!ok)
            return qbFail("http", "%s", printableText(log.last()).c_str());
        const int status = result.m_responseHeader.getStatusCode();
        std::printf("%d\n", status);
        if (!out.empty()) {
            std::string err;
            if (!qbWriteFile(out, std::string(reinterpret_cast<const char *>(body.getData()), body.getSize()), &err))
                return qbFail("http", "%s", err.c_str());
        } else if (body.getSize()) {
            std::fwrite(body.getData(), 1, body.getSize(), stdout);
        }
        std::fflush(stdout);
        if (status >= 400)
            return qbFail("http", "HTTP status %d", status);
        return 0;
    });
