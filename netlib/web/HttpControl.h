// Settings of the HTTP client (HttpControl) and the record of one exchange
// (HttpResult). The HTTP facade owns one HttpControl and passes it to every
// request; authentication exchanges work on fresh copies filled by copyFrom.
// No locks of their own: the owning facade's lock guards them.
//
// Passwords are wiped when replaced or destroyed and never logged (the dump
// writes their lengths). The SOCKS settings that the socket facade's client
// class would supply are plain members here.
#pragma once
#include "netlib/base/StringBuffer.h"
#include "netlib/base/XString.h"
#include "netlib/web/ClsCache2.h"
#include "netlib/web/HttpCache.h"
#include "netlib/web/HttpResponseHeader.h"
#include "netlib/web/MimeHeader.h"

#include <cstdint>

class HashMap;
class LogBase;

class HttpControl {
public:
    HttpControl();
    virtual ~HttpControl();
    HttpControl(const HttpControl &) = delete;
    HttpControl &operator=(const HttpControl &) = delete;

    void HttpOptions(LogBase &log) const;
    // The proxy for a URL: ProxyHostname when set, else (with the
    // use-system-proxy flag) the system's setting for the URL's scheme.
    void getProxyForScheme(const char *url, StringBuffer &host, int &port, LogBase &log, int quietCode) const;
    void copyFrom(const HttpControl &other);
    HashMap *cookieJars();

    // SOCKS settings.
    StringBuffer m_socksHost;
    int m_socksPort = 1080;
    int m_socksVersion = 0;
    XString m_socksLogin;
    XString m_socksPassword;

    CacheControl m_cacheControl;
    bool m_useAltCache = false;
    ClsCache2 m_fileCache;
    HttpCache m_altCache;
    bool m_useSystemProxy = false;
    int ProxyPort = 80;
    XString ProxyHostname;
    XString m_proxyAuthMethod;
    StringBuffer m_clientBindAddress;
    bool AllowCookieResponseCaching = false;
    int UnavailableRetryCount = 0;
    int UnavailableRetryWaitMs = 2000;
    StringBuffer m_unnamedText;
    bool AddHostHeader = true;
    StringBuffer UserAgent;
    StringBuffer Referer;
    StringBuffer Accept;
    StringBuffer ConnectionHeader;
    StringBuffer AcceptCharset;
    StringBuffer AcceptLanguage;
    StringBuffer m_authorizationValue;
    int64_t ResumePoint = 0;
    StringBuffer m_requestTarget;
    StringBuffer m_digestHeader;
    MimeHeader m_extraHeaders;
    LogBase *m_secondaryLog = nullptr;
    bool MimicIE = false;
    bool MimicFirefox = false;
    bool AllowGzip = true;
    bool m_unnamedFlag = false;
    StringBuffer HttpMethod;
    XString Login;
    XString LoginDomain;
    XString m_password;
    XString ProxyLogin;
    XString ProxyAuthDomain;
    XString m_proxyPassword;
    bool NTLMAuth = false;
    bool NegotiateAuth = false;
    bool DigestAuth = false;
    StringBuffer SslProtocol;
    StringBuffer CookieDir;
    bool SendCookies = true;
    bool SaveCookies = true;
    int MaxUrlLen = 2000;
    int64_t MaxResponseSize = 0;
    // What a gzip or deflate coded reply held in memory may expand to once
    // decoded (0: no limit); a few compressed bytes must not fill the
    // memory. A reply streamed into a file or a stream is not bounded by it.
    int64_t MaxDecodedSize = 64 * 1024 * 1024;
    int ConnectTimeoutSec = 10;
    int ReadTimeoutSec = 20;
    int HeartbeatMs = 0;
    int SendBufferSize = 65535;
    bool FollowRedirects = true;
    StringBuffer RequiredContentType;
    bool m_requestOnly = false;
    StringBuffer m_requestOnlyText;

private:
    HashMap *m_cookieJars = nullptr;
};

// The system's proxy for "http" or "https": the registry's Internet Settings
// where a registry exists, else the http_proxy / https_proxy environment
// variables. False when neither can be read.
bool getIeProxySettings(const char *scheme, StringBuffer &proxy, bool &enabled, LogBase &log);
// True when the no_proxy (or NO_PROXY) variable lists the host: "*", the
// host itself, or a domain it lies in (a leading dot optional), as curl
// reads it; a port written in an entry is not compared.
bool noProxyFor(const char *host);
// The entry of a "scheme=host:port;..." list for the scheme, or the whole
// text when it is not such a list.
void proxyFromSettingText(const char *text, const char *scheme, StringBuffer &out);

class HttpResult {
public:
    HttpResult() = default;
    virtual ~HttpResult() = default;
    HttpResult(const HttpResult &) = delete;
    HttpResult &operator=(const HttpResult &) = delete;

    void copy(const HttpResult &other);
    void resetStatus();
    void reset();

    int m_redirected = 0;
    StringBuffer m_finalUrl;
    int m_statusWord = 0;
    int m_cacheStatus = 0;
    int m_statusWord2 = 0;
    bool m_fromCache = false;
    bool m_sendFailed = false;
    HttpResponseHeader m_responseHeader;
    StringBuffer m_verb;
    StringBuffer m_requestHeader;
    bool m_timedOut = false;
    bool m_aborted = false;
    bool m_fatalError = false;
    bool m_connectionClosed = false;
};
