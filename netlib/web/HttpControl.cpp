/*
 * Holds the settings that shape HTTP requests, works out which proxy a URL goes through, and keeps
 * the record of an exchange. The proxy choice runs in steps: an explicit ProxyHostname wins,
 * otherwise the registry or the environment supplies a candidate, and the no_proxy list can still
 * veto it. The outcome is reported through the host argument, where empty means a direct
 * connection. Settings and results are duplicated by explicit field-by-field copies, since both
 * classes delete their copy constructors and assignments.
 */
#include "netlib/web/HttpControl.h"

#include "netlib/base/AsciiCase.h"
#include "netlib/base/HashMap.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/SystemServices.h"

#include <cstdlib>
#include <cstring>
#include <string>

// Only the text defaults are set here; numbers and flags take theirs from the initializers in the
// class.
HttpControl::HttpControl()
{
    UserAgent.setString("Tesvarn/1.0.0 (+https://quenbrook.example/netlib)");
    Accept.setString("*/*");
    ConnectionHeader.setString("Keep-Alive");
    AcceptCharset.setString("ISO-8859-1,utf-8;q=0.7,*;q=0.7");
    AcceptLanguage.setString("en-us,en;q=0.5");
    SslProtocol.setString("default");
}

// The object owns the cookie jar map, so it is deleted here; if cookieJars() was never called the
// pointer is null and the delete does nothing.
HttpControl::~HttpControl()
{
    m_password.secureClear();
    m_proxyPassword.secureClear();
    m_socksPassword.secureClear();
    m_authorizationValue.secureClear();
    delete m_cookieJars;
}

// Creates the map on first use and hands out the same one afterwards. The pointer stays owned by
// this object, so callers must not delete it or keep it beyond the object's life.
HashMap *HttpControl::cookieJars()
{
    if (!m_cookieJars)
        m_cookieJars = HashMap::createNew(400);
    return m_cookieJars;
}

void HttpControl::HttpOptions(LogBase &log) const
{
    log.enterContext("HttpOptions", true);
    auto flag = [&](const char *n, bool v) { log.logData(n, v ? "1" : "0"); };
    auto num = [&](const char *n, int64_t v) { log.logDataInt64(n, v); };
    auto text = [&](const char *n, const StringBuffer &v) { log.logData(n, v.getString()); };
    // Works on a local copy so that the conversion to UTF-8 is done there and not on the member of
    // this const object.
    auto xs = [&](const char *n, const XString &v) {
        XString copy;
        copy.copyFrom(v);
        log.logData(n, copy.getUtf8());
    };
    // Gives the size in UTF-8 bytes, which can exceed the number of characters.
    auto len = [&](const char *n, const XString &v) {
        XString copy;
        copy.copyFrom(v);
        num(n, copy.getSizeUtf8());
    };
    text("Accept", Accept);
    text("AcceptCharset", AcceptCharset);
    text("AcceptLanguage", AcceptLanguage);
    flag("AddHostHeader", AddHostHeader);
    flag("AllowCookieResponseCaching", AllowCookieResponseCaching);
    flag("AllowGzip", AllowGzip);
    text("ConnectionHeader", ConnectionHeader);
    num("ConnectTimeoutSec", ConnectTimeoutSec);
    text("CookieDir", CookieDir);
    flag("DigestAuth", DigestAuth);
    flag("FollowRedirects", FollowRedirects);
    num("HeartbeatMs", HeartbeatMs);
    text("HttpMethod", HttpMethod);
    xs("Login", Login);
    xs("LoginDomain", LoginDomain);
    num("MaxDecodedSize", MaxDecodedSize);
    num("MaxResponseSize", MaxResponseSize);
    num("MaxUrlLen", MaxUrlLen);
    flag("MimicFirefox", MimicFirefox);
    flag("MimicIE", MimicIE);
    flag("NegotiateAuth", NegotiateAuth);
    flag("NTLMAuth", NTLMAuth);
    len("PasswordLen", m_password);
    xs("ProxyHostname", ProxyHostname);
    xs("ProxyLogin", ProxyLogin);
    xs("ProxyLogin", ProxyLogin);
    xs("ProxyAuthDomain", ProxyAuthDomain);
    len("ProxyPasswordLen", m_proxyPassword);
    num("ProxyPort", ProxyPort);
    num("ReadTimeoutSec", ReadTimeoutSec);
    text("Referer", Referer);
    text("RequiredContentType", RequiredContentType);
    num("ResumePoint", ResumePoint);
    flag("SaveCookies", SaveCookies);
    num("SendBufferSize", SendBufferSize);
    flag("SendCookies", SendCookies);
    text("SslProtocol", SslProtocol);
    num("UnavailableRetryCount", UnavailableRetryCount);
    num("UnavailableRetryWaitMs", UnavailableRetryWaitMs);
    text("UserAgent", UserAgent);
    log.leaveContext();
}

// An '=' anywhere marks the text as a per-scheme list. Since out is cleared before textIn is read,
// textIn must not point into out.
void proxyFromSettingText(const char *textIn, const char *scheme, StringBuffer &out)
{
    out.clear();
    StringBuffer text(textIn ? textIn : "");
    if (text.containsChar('='))
        text.getParamValue(scheme, out);
    else
        out.setSb(text);
}

// The registry takes precedence: once ProxyServer is read, the environment is not consulted, even
// if ProxyEnable is missing or off. True therefore means a setting was found, not that it is in
// use; the caller must check enabled as well.
bool getIeProxySettings(const char *scheme, StringBuffer &proxy, bool &enabled, LogBase &log)
{
    proxy.clear();
    enabled = false;
    const char *key = "/Software/Microsoft/Windows/CurrentVersion/Internet Settings";
    StringBuffer server, enable;
    // Failed registry reads go to this silent log, because a missing ProxyServer merely leads on
    // to the environment.
    LogNull quiet;
    if (regGetCurrentUserString(key, "ProxyServer", server, &quiet)) {
        if (!regGetCurrentUserString(key, "ProxyEnable", enable, &quiet)) {
            log.logError("Failed to read registry: CURRENT_USER/Software/Microsoft/Windows/CurrentVersion/"
                         "Internet Settings/ProxyEnable");
            return false;
        }
        enabled = enable.equals("1");
        proxyFromSettingText(server.getString(), scheme, proxy);
        return true;
    }
    // Without a registry the system's setting is the environment's.
    std::string name = std::string(scheme && std::strcmp(scheme, "https") == 0 ? "https" : "http") + "_proxy";
    const char *v = std::getenv(name.c_str());
    // As curl reads them: http_proxy only in lower case (a CGI program's
    // HTTP_PROXY is a request header's doing), the others in either.
    if ((!v || !*v) && name != "http_proxy") {
        // Only https_proxy gets here, so the second lookup is for HTTPS_PROXY.
        for (char &c : name)
            c = asciiUpper(c);
        v = std::getenv(name.c_str());
    }
    if (!v || !*v) {
        log.logError("Failed to read registry: CURRENT_USER/Software/Microsoft/Windows/CurrentVersion/"
                     "Internet Settings/ProxyServer");
        return false;
    }
    std::string s = v;
    size_t sep = s.find("://");
    if (sep != std::string::npos)
        s.erase(0, sep + 3);
    size_t at = s.rfind('@');
    if (at != std::string::npos)
        s.erase(0, at + 1); // a login in the variable is not ours to send
    size_t slash = s.find('/');
    if (slash != std::string::npos)
        s.erase(slash);
    proxy.setString(s.c_str());
    enabled = true;
    return true;
}

// Both sides are normalised before comparing: lower case, no brackets around an IPv6 address, no
// trailing dots. An empty host or an empty list gives false.
bool noProxyFor(const char *hostIn)
{
    const char *v = std::getenv("no_proxy");
    if (!v || !*v)
        v = std::getenv("NO_PROXY");
    if (!v || !*v || !hostIn || !*hostIn)
        return false;
    std::string host = hostIn;
    for (char &c : host)
        c = asciiLower(c);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    while (!host.empty() && host.back() == '.')
        host.pop_back();
    const std::string list = v;
    size_t pos = 0;
    // The last entry has no comma after it, so end becomes the list size and pos moves one past
    // it, which ends the loop.
    while (pos <= list.size()) {
        size_t end = list.find(',', pos);
        if (end == std::string::npos)
            end = list.size();
        std::string entry = list.substr(pos, end - pos);
        pos = end + 1;
        const size_t a = entry.find_first_not_of(" \t");
        if (a == std::string::npos)
            continue;
        entry = entry.substr(a, entry.find_last_not_of(" \t") - a + 1);
        for (char &c : entry)
            c = asciiLower(c);
        if (entry == "*")
            return true;
        if (entry.size() > 2 && entry.front() == '[' && entry.back() == ']')
            entry = entry.substr(1, entry.size() - 2);
        // A port after a name (not after a bare IPv6 address) is not compared.
        const size_t colon = entry.rfind(':');
        // Exactly one colon means name and port, so "example.com:8080" becomes "example.com".
        // "::1" has more than one and is kept whole.
        if (colon != std::string::npos && entry.find(':') == colon)
            entry.erase(colon);
        while (!entry.empty() && entry.front() == '.')
            entry.erase(0, 1);
        while (!entry.empty() && entry.back() == '.')
            entry.pop_back();
        // An entry made only of dots is empty by now; without this skip it would match as a suffix
        // of any host ending in a dot.
        if (entry.empty())
            continue;
        if (host == entry)
            return true;
        if (host.size() > entry.size() && host.compare(host.size() - entry.size(), entry.size(), entry) == 0 &&
            host[host.size() - entry.size() - 1] == '.')
            return true;
    }
    return false;
}

// An empty host on return means no proxy; port is filled even then, so test host first. A
// quietCode of 100 silences the logging of the system lookup.
void HttpControl::getProxyForScheme(const char *url, StringBuffer &host, int &port, LogBase &log,
                                    int quietCode) const
{
    host.clear();
    XString hostName;
    hostName.copyFrom(ProxyHostname);
    host.append(hostName.getUtf8());
    port = ProxyPort;
    if (!host.isEmpty() || !m_useSystemProxy)
        return;
    StringBuffer u(url ? url : "");
    const char *scheme = u.beginsWithNoCase("https") ? "https" : "http";
    StringBuffer proxy;
    bool enabled = false;
    LogNull quiet;
    // The return value can be ignored, as a failed lookup leaves enabled false and the check below
    // returns.
    getIeProxySettings(scheme, proxy, enabled, quietCode == 100 ? static_cast<LogBase &>(quiet) : log);
    if (!proxy.isEmpty() && quietCode != 100) {
        log.logData("IE_Proxy", proxy.getString());
        log.logDataLong("IE_ProxyEnabled", enabled ? 1 : 0);
    }
    if (!enabled || proxy.isEmpty())
        return;
    // The system's list of hosts reached directly.
    std::string h = u.getString();
    const size_t sep = h.find("://");
    h = sep == std::string::npos ? h : h.substr(sep + 3);
    h = h.substr(0, h.find_first_of("/?#"));
    if (h.rfind('@') != std::string::npos)
        h.erase(0, h.rfind('@') + 1);
    // A bracketed IPv6 address is cut after its ']' because it contains colons itself: "[::1]:443"
    // gives "[::1]".
    if (!h.empty() && h[0] == '[')
        h = h.substr(0, h.find(']') + 1);
    else
        h = h.substr(0, h.find(':'));
    if (noProxyFor(h.c_str())) {
        if (quietCode != 100)
            log.logInfo("The host is listed in no_proxy: no proxy.");
        return;
    }
    std::string p = proxy.getString();
    size_t colon = p.rfind(':');
    // ProxyPort does not apply to a system proxy. "proxy:3128" gives port 3128, while a missing or
    // out-of-range port, as in "proxy:99999", leaves 80.
    port = 80;
    if (colon != std::string::npos) {
        int v = std::atoi(p.c_str() + colon + 1);
        if (v > 0 && v <= 65535)
            port = v;
        p.erase(colon);
    }
    host.setString(p.c_str());
}

// Fields are copied one by one, so a new setting reaches the copy only if a line is added here.
// The cookie jar map is not shared; each object keeps its own.
void HttpControl::copyFrom(const HttpControl &o)
{
    // Without this check, copying an object onto itself would wipe its passwords before they are
    // read.
    if (&o == this)
        return;
    m_useSystemProxy = o.m_useSystemProxy;
    ProxyPort = o.ProxyPort;
    ProxyHostname.copyFrom(o.ProxyHostname);
    m_cacheControl.copy(o.m_cacheControl);
    m_fileCache.copySettings(o.m_fileCache);
    UnavailableRetryCount = o.UnavailableRetryCount;
    UnavailableRetryWaitMs = o.UnavailableRetryWaitMs;
    AddHostHeader = o.AddHostHeader;
    UserAgent.setSb(o.UserAgent);
    Referer.setSb(o.Referer);
    Accept.setSb(o.Accept);
    ConnectionHeader.setSb(o.ConnectionHeader);
    AcceptCharset.setSb(o.AcceptCharset);
    AcceptLanguage.setSb(o.AcceptLanguage);
    m_authorizationValue.secureClear();
    m_authorizationValue.setSb(o.m_authorizationValue);
    ResumePoint = o.ResumePoint;
    MimicIE = o.MimicIE;
    MimicFirefox = o.MimicFirefox;
    AllowGzip = o.AllowGzip;
    Login.copyFrom(o.Login);
    m_password.secureClear();
    m_password.copyFrom(o.m_password);
    ProxyAuthDomain.copyFrom(o.ProxyAuthDomain);
    ProxyLogin.copyFrom(o.ProxyLogin);
    m_proxyPassword.secureClear();
    m_proxyPassword.copyFrom(o.m_proxyPassword);
    NTLMAuth = o.NTLMAuth;
    CookieDir.setSb(o.CookieDir);
    SendCookies = o.SendCookies;
    SaveCookies = o.SaveCookies;
    MaxUrlLen = o.MaxUrlLen;
    MaxResponseSize = o.MaxResponseSize;
    MaxDecodedSize = o.MaxDecodedSize;
    ConnectTimeoutSec = o.ConnectTimeoutSec;
    ReadTimeoutSec = o.ReadTimeoutSec;
    HeartbeatMs = o.HeartbeatMs;
    FollowRedirects = o.FollowRedirects;
    // Set to false whatever the source holds, so a copy starts with the alternate cache off.
    m_useAltCache = false;
}

// Leaves m_redirected and m_finalUrl alone, so the status can be cleared without losing the
// redirect record; reset() clears those too.
void HttpResult::resetStatus()
{
    m_statusWord = 0;
    m_cacheStatus = 0;
    m_statusWord2 = 0;
    m_fromCache = false;
    m_sendFailed = false;
    m_responseHeader.clear();
}

// The verb, the request header and the timed-out, aborted, fatal-error and connection-closed flags
// keep their values.
void HttpResult::reset()
{
    resetStatus();
    m_redirected = 0;
    m_finalUrl.clear();
}

// Carries over every field of the record, so a field added to the class needs a line here as well.
void HttpResult::copy(const HttpResult &o)
{
    if (&o == this)
        return;
    m_redirected = o.m_redirected;
    m_finalUrl.setSb(o.m_finalUrl);
    m_statusWord = o.m_statusWord;
    m_cacheStatus = o.m_cacheStatus;
    m_statusWord2 = o.m_statusWord2;
    m_fromCache = o.m_fromCache;
    m_sendFailed = o.m_sendFailed;
    m_responseHeader.copyFrom(o.m_responseHeader);
    m_verb.setSb(o.m_verb);
    m_requestHeader.setSb(o.m_requestHeader);
    m_timedOut = o.m_timedOut;
    m_aborted = o.m_aborted;
    m_fatalError = o.m_fatalError;
    m_connectionClosed = o.m_connectionClosed;
}
