// HTTP cookies: the record parsed from a Set-Cookie field, the jar of cookies
// loaded for one request, and their XML documents, one per base domain, kept
// as files in a cookie folder or as texts in a hash map ("memory" mode).
//
// Which cookies are accepted and sent (RFC 6265):
// - A Domain attribute must domain-match the responding host and must not be
//   a public suffix (Debian's list in /usr/share/publicsuffix, read once;
//   without it every one-label name and a few well-known suffixes count as
//   public). Such a cookie is stored with a leading '.' and is sent to that
//   domain and the hosts below it, on a label boundary only.
// - A cookie without a Domain attribute belongs to the responding host alone.
// - A path matches itself and the paths below it at a '/' boundary.
//
// Cookie names become element tags in the documents; characters that cannot
// stand in an XML name are escaped, so every document is well-formed XML.
// File names come from the base domain reduced to letters, digits, '-' and
// '_', so no host name can lead a file out of the cookie folder.
//
// Nothing here locks; saves of one domain from two threads race on its file.
#pragma once
#include "netlib/base/StringBuffer.h"
#include "netlib/base/TesvarnObject.h"

class ClsXml;
class ExtPtrArray;
class HashMap;
class LogBase;
class MimeField;
class ProgressMonitor;

class Cookie : public TesvarnObject {
public:
    Cookie() = default;
    ~Cookie() override;

    // Reads a Set-Cookie value; the record is reset first.
    void parseSetCookieAttributes(const MimeField &field);
    void parseSetCookieValue(const char *value);
    bool matches(const char *host, const char *path, LogBase &log) const;
    bool isExpired() const;
    void reset();
    void setDomain(const char *text);
    void setNameValue(const char *name, const char *value);
    void logCookie(LogBase &log) const;

    const StringBuffer &getName() const { return m_name; }
    const StringBuffer &getValue() const { return m_value; }
    const StringBuffer &getDomain() const { return m_domain; }
    const StringBuffer &getPath() const { return m_path; }
    void setPath(const char *p) { m_path.setString(p); }
    const StringBuffer &getExpire() const { return m_expire; }
    void setExpire(const char *e) { m_expire.setString(e); }
    int getMaxAge() const { return m_maxAge; }
    void setMaxAge(int v) { m_maxAge = v; }
    bool getDiscard() const { return m_discard; }
    void setDiscard(bool v) { m_discard = v; }
    bool getSecure() const { return m_secure; }
    void setSecure(bool v) { m_secure = v; }
    bool getHttpOnly() const { return m_httpOnly; }
    int getVersion() const { return m_version; }
    void setVersion(int v) { m_version = v; }
    // Whether the Set-Cookie field named a Domain (else a host-only cookie).
    bool hasDomainAttribute() const { return m_domainAttr; }

private:
    StringBuffer m_name;
    StringBuffer m_value;
    int m_version = 0;
    StringBuffer m_domain;
    StringBuffer m_path;
    StringBuffer m_expire;
    bool m_discard = false;
    int m_maxAge = 0;
    bool m_secure = false;
    bool m_httpOnly = false;
    bool m_domainAttr = false;
};

class CookieJar {
public:
    CookieJar();
    virtual ~CookieJar();
    CookieJar(const CookieJar &) = delete;
    CookieJar &operator=(const CookieJar &) = delete;

    void addCookie(Cookie *cookie);
    int getCount() const;
    Cookie *cookieAt(int i) const;
    // "name=value; name2=value2" of the matching cookies, the first of a name winning.
    void buildCookieHeader(const char *host, bool includeSecure, const char *path, StringBuffer &out,
                           LogBase &log) const;

private:
    ExtPtrArray *m_cookies;
};

class CookieMgr {
public:
    virtual ~CookieMgr() = default;
    static bool GetDomainCookiesXml(const char *cookieDir, HashMap *map, const char *domain, ClsXml &xml,
                                    LogBase &log);
    // A new jar the caller deletes, or null when no live cookie is stored.
    static CookieJar *LoadCookieJar(const char *cookieDir, HashMap *map, const char *domain, const char *path,
                                    LogBase &log);
    static bool SaveCookie(const char *cookieDir, HashMap *map, const char *requestHost, Cookie &cookie,
                           LogBase &log, ProgressMonitor *monitor);
};

// The cookies of every Set-Cookie and Set-Cookie2 field of a response, as
// new records appended to out (owned by out when it owns its objects).
// requestHost is the responding host: cookies it may not set are dropped;
// without it, cookies that name no Domain are dropped.
void addSetCookies(const class MimeHeader &header, ExtPtrArray &out, const char *requestHost);

void normalizeCookieDomain(StringBuffer &domain);
bool cookieFileName(const char *domain, StringBuffer &out);
bool cookieFilePath(const char *dir, const char *domain, StringBuffer &out);

// True when the name (lower case, no leading '.') is a public suffix.
bool isPublicSuffix(const char *domain);
// Replaces the list with the one in the file (the system's list when path is
// null); a missing or unreadable file leaves the small built-in fallback.
// False when the fallback is in use.
bool loadPublicSuffixList(const char *path);
