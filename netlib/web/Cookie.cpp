/*
 * Turns Set-Cookie fields into cookies, picks those that fit a request, and keeps them as XML, one
 * document per base domain, in a directory or a caller's hash map. addSetCookies parses a reply's
 * fields and checks each domain against the request host and the public suffix rules; SaveCookie
 * merges one cookie into its document. LoadCookieJar rebuilds the cookies, and buildCookieHeader
 * joins the matching ones. A leading dot on a stored domain means subdomains match too, and every
 * step preserves it. The suffix rules are shared by the whole process, guarded by a mutex and read
 * on first use.
 */
#include "netlib/web/Cookie.h"

#include "netlib/base/AsciiCase.h"
#include "netlib/base/DateParser.h"
#include "netlib/base/ExtPtrArray.h"
#include "netlib/base/FileReplacer.h"
#include "netlib/base/FileSys.h"
#include "netlib/base/HashMap.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/ProgressMonitor.h"
#include "netlib/base/SysTime.h"
#include "netlib/web/MimeHeader.h"
#include "netlib/web/TesvarnUrl.h"
#include "netlib/xml/ClsXml.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <string>

// ---- public suffix list ----

namespace {

// The three kinds of rule, all in lower case. A set is filled before it is shared and is const
// from then on, so lookups in it need no lock.
struct SuffixRules {
    std::set<std::string> exact;
    std::set<std::string> wildcard;  // "*.ck" stored as "ck"
    std::set<std::string> exception; // "!www.ck" stored as "www.ck"
    bool fromFile = false;
};

// Guards the pointer below, not the rules it points to.
std::mutex g_suffixMutex;
// Empty until the first lookup or load. Readers take their own shared_ptr, so replacing the rules
// never frees a set that a lookup is still using.
std::shared_ptr<const SuffixRules> g_suffixRules;

// Stands in when no list file can be used. The entries with a dot, such as "co.uk", are the ones
// that decide: isPublicSuffix answers for single labels such as "com" without the rules.
std::shared_ptr<SuffixRules> fallbackRules()
{
    auto r = std::make_shared<SuffixRules>();
    for (const char *s : {"com", "net", "org", "edu", "gov", "mil", "int", "info", "biz", "name", "de", "uk",
                          "co.uk", "org.uk", "ac.uk", "gov.uk", "us", "eu", "fr", "jp", "co.jp", "au", "com.au",
                          "net.au", "org.au", "nz", "co.nz", "br", "com.br", "cn", "com.cn", "github.io",
                          "blogspot.com", "appspot.com", "herokuapp.com"})
        r->exact.insert(s);
    return r;
}

// Returns null both for a file that cannot be opened and for one without a plain rule, so callers
// have one test for choosing the fallback.
std::shared_ptr<SuffixRules> readRules(const char *path)
{
    std::ifstream in(path);
    if (!in)
        return nullptr;
    auto r = std::make_shared<SuffixRules>();
    std::string line;
    while (std::getline(in, line)) {
        // A rule ends at the first blank, which also removes the "\r" of a CRLF file. A comment
        // line such as "// text" is cut to "//" and still recognised below.
        size_t e = line.find_first_of(" \t\r");
        if (e != std::string::npos)
            line.erase(e);
        if (line.empty() || line.compare(0, 2, "//") == 0)
            continue;
        // isPublicSuffix lowers the name it looks up, so the rules must be in lower case as well.
        for (char &c : line)
            c = asciiLower(c);
        if (line[0] == '!')
            r->exception.insert(line.substr(1));
        else if (line.compare(0, 2, "*.") == 0)
            r->wildcard.insert(line.substr(2));
        else
            r->exact.insert(line);
    }
    // An empty file or one of comments only would otherwise replace the fallback with rules that
    // know no suffix.
    if (r->exact.empty())
        return nullptr;
    r->fromFile = true;
    return r;
}

// Never returns null. The first caller reads the file while holding the lock, so others arriving
// meanwhile wait and then share its result; later calls only copy the pointer.
std::shared_ptr<const SuffixRules> currentRules()
{
    std::lock_guard<std::mutex> lock(g_suffixMutex);
    if (!g_suffixRules) {
        std::shared_ptr<SuffixRules> r = readRules("/usr/share/publicsuffix/public_suffix_list.dat");
        if (!r)
            r = readRules("/usr/share/publicsuffix/effective_tld_names.dat");
        g_suffixRules = r ? r : fallbackRules();
    }
    return g_suffixRules;
}

std::string lowerStr(std::string s)
{
    for (char &c : s)
        c = asciiLower(c);
    return s;
}

// Blank text gives an empty string; the early return keeps npos out of the arithmetic below.
std::string trimWs(const std::string &s)
{
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return {};
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// The length test must come first: with a longer tail the unsigned subtraction would wrap and
// compare would throw.
bool endsWith(const std::string &s, const std::string &tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// An address names one machine: a domain cookie never reaches its neighbours.
bool isIpAddress(const std::string &host)
{
    if (host.find(':') != std::string::npos || (!host.empty() && host[0] == '['))
        return true;
    // Digits and dots alone count as an IPv4 address, with no check for four parts, as no
    // top-level name is purely numeric.
    return !host.empty() && host.find_first_not_of("0123456789.") == std::string::npos;
}

// RFC 6265 5.1.3: the host is the domain or ends with "." + domain, and is a name.
bool domainMatches(const std::string &host, const std::string &dottedDomain)
{
    // dottedDomain must begin with its dot, which both callers ensure; on an empty string
    // substr(1) would throw.
    if (host == dottedDomain.substr(1))
        return true;
    return !isIpAddress(host) && endsWith(host, dottedDomain);
}

} // namespace

// Replaces the rules for the whole process; a null path means the system's list. The file is read
// before the lock is taken, so lookups wait only for the swap.
bool loadPublicSuffixList(const char *path)
{
    std::shared_ptr<SuffixRules> r = readRules(path ? path : "/usr/share/publicsuffix/public_suffix_list.dat");
    std::lock_guard<std::mutex> lock(g_suffixMutex);
    // A failed load still takes effect: the fallback replaces whatever rules were there before,
    // and the call returns false.
    g_suffixRules = r ? r : fallbackRules();
    return r != nullptr;
}

// Tells whether a name is one under which unrelated parties register, so that no cookie may span
// it. "co.uk" gives true, "example.co.uk" false. An empty or null name counts as a suffix, which
// makes callers refuse it.
bool isPublicSuffix(const char *domainIn)
{
    std::string d = lowerStr(trimWs(domainIn ? domainIn : ""));
    // Leading dots and one trailing dot go, so ".co.uk", "co.uk." and "co.uk" get the same answer.
    while (!d.empty() && d[0] == '.')
        d.erase(0, 1);
    if (!d.empty() && d.back() == '.')
        d.pop_back();
    if (d.empty())
        return true;
    // Every top-level name is a suffix (the list's implicit "*" rule).
    if (d.find('.') == std::string::npos)
        return true;
    auto rules = currentRules();
    if (rules->exception.count(d))
        return false;
    if (rules->exact.count(d))
        return true;
    // A wildcard covers exactly one more label. "foo.ck" leaves "ck", which is in the set, so it
    // is a suffix; "a.foo.ck" leaves "foo.ck", which is not. The dot exists, since single labels
    // returned above.
    size_t dot = d.find('.');
    return rules->wildcard.count(d.substr(dot + 1)) != 0;
}

// ---- Cookie ----

void normalizeCookieDomain(StringBuffer &domain)
{
    std::string d = lowerStr(trimWs(domain.getString() ? domain.getString() : ""));
    if (d.compare(0, 7, "http://") == 0)
        d.erase(0, 7);
    else if (d.compare(0, 8, "https://") == 0)
        d.erase(0, 8);
    // The scheme has to be gone by now, or this cut at the first colon would leave just "http".
    size_t colon = d.find(':');
    if (colon != std::string::npos)
        d.erase(colon);
    domain.setString(d.c_str());
}

// The value may identify a login session, so it goes through secureClear here, in reset and before
// it is replaced.
Cookie::~Cookie()
{
    m_value.secureClear();
}

// Also sets the version to 0, which is why parseSetCookieValue saves it around the call.
void Cookie::reset()
{
    m_name.clear();
    m_value.secureClear();
    m_version = 0;
    m_domain.clear();
    m_path.clear();
    m_expire.clear();
    m_discard = false;
    m_maxAge = 0;
    m_secure = false;
    m_httpOnly = false;
    m_domainAttr = false;
}

// The caller chooses the kind of cookie by the dot: ".example.com" reaches subdomains,
// "example.com" that host alone. m_domainAttr is left as it is, so it still tells what the parsed
// field contained.
void Cookie::setDomain(const char *text)
{
    m_domain.setString(text);
    normalizeCookieDomain(m_domain);
}

void Cookie::setNameValue(const char *name, const char *value)
{
    m_name.setString(name);
    m_value.secureClear();
    m_value.setString(value);
}

void Cookie::parseSetCookieAttributes(const MimeField &field)
{
    StringBuffer v;
    field.getValueUtf8(v);
    parseSetCookieValue(v.getString());
}

void Cookie::parseSetCookieValue(const char *text)
{
    // addSetCookies sets the version from the field's name before parsing, and reset would lose
    // it. A Version attribute of 0 or 1 can still change it below.
    int version = m_version;
    reset();
    m_version = version;
    StringBuffer value(text ? text : "");
    ExtPtrArray pieces;
    // split fills the array with StringBuffers; owning them lets the array free them on return.
    pieces.setOwnsObjects(true);
    value.split(pieces, ';', true, true);
    for (int i = 0; i < pieces.getCount(); ++i) {
        auto *sb = static_cast<StringBuffer *>(pieces.elementAt(i));
        if (!sb)
            continue;
        sb->trimWhitespace();
        if (sb->isEmpty())
            continue;
        if (!sb->containsChar('=')) {
            if (sb->equalsIgnoreCase("secure"))
                m_secure = true;
            else if (sb->equalsIgnoreCase("discard"))
                m_discard = true;
            else if (sb->equalsIgnoreCase("httponly"))
                m_httpOnly = true;
            else
                setNameValue(sb->getString(), "");
            continue;
        }
        StringBuffer n, val;
        sb->splitNameValue(n, val, false);
        // Quotes are dropped for attributes only: Path="/a" is stored as /a, while the cookie's
        // own value is taken from val, which this leaves alone.
        StringBuffer unq(val);
        unq.removeChar('"');
        if (n.equalsIgnoreCase("domain")) {
            std::string d = unq.getString();
            // A leading dot means nothing to RFC 6265; the stored dot marks a domain cookie.
            while (!d.empty() && d[0] == '.')
                d.erase(0, 1);
            // An empty Domain is passed over as if absent, leaving the cookie to be tied to the
            // request host.
            if (d.empty())
                continue;
            // The dot is put back after stripping, so "example.com" and ".example.com" are both
            // stored as ".example.com".
            setDomain(("." + d).c_str());
            m_domainAttr = true;
        } else if (n.equalsIgnoreCase("path")) {
            m_path.setSb(unq);
        } else if (n.equalsIgnoreCase("expires")) {
            m_expire.setSb(unq);
        } else if (n.equalsIgnoreCase("port") || n.equalsIgnoreCase("comment") || n.equalsIgnoreCase("commentUrl")) {
            // Not used.
        } else if (n.equalsIgnoreCase("version")) {
            // Other numbers are ignored and the version the caller set stays.
            int ver = unq.intValue();
            if (ver == 0 || ver == 1)
                m_version = ver;
        } else if (n.equalsIgnoreCase("max-age")) {
            m_maxAge = unq.intValue();
        } else if (!n.isEmpty()) {
            setNameValue(n.getString(), val.getString());
        }
    }
}

// Decides by host and path only; the secure flag is for buildCookieHeader to check. A cookie
// without a domain, or a request without a host, never matches.
bool Cookie::matches(const char *hostIn, const char *path, LogBase &) const
{
    StringBuffer hostSb(hostIn ? hostIn : "");
    normalizeCookieDomain(hostSb);
    std::string host = hostSb.getString();
    std::string dom = m_domain.getString();
    if (host.empty() || dom.empty())
        return false;
    // With a dot the host itself and its subdomains fit; without one the names must be equal.
    if (dom[0] == '.') {
        if (!domainMatches(host, dom))
            return false;
    } else if (host != dom) {
        return false;
    }
    std::string cp = m_path.getString();
    // A null request path skips this test, and a cookie path that is empty or "/" fits every
    // request.
    if (path && !cp.empty() && cp != "/") {
        std::string rp = path;
        if (rp.compare(0, cp.size(), cp) != 0)
            return false;
        // A prefix must end at a path step: "/docs" fits "/docs" and "/docs/a" but not "/docsold".
        // A cookie path ending in "/" already ends at one.
        if (rp.size() > cp.size() && cp.back() != '/' && rp[cp.size()] != '/')
            return false;
    }
    return true;
}

// A cookie without an expiry date, or with one that cannot be parsed, counts as not expired.
bool Cookie::isExpired() const
{
    if (m_expire.isEmpty())
        return false;
    SysTime exp;
    if (!DateParser::parseRfc822Date(m_expire.getString(), exp))
        return false;
    SysTime now;
    now.getCurrentGmt();
    return now.isAfter(exp);
}

void Cookie::logCookie(LogBase &log) const
{
    log.enterContext("Cookie", true);
    log.logData("Name", m_name.getString());
    log.logData("Value", m_value.getString());
    log.logData("Domain", m_domain.getString());
    log.logData("Path", m_path.getString());
    log.logData("Expire", m_expire.getString());
    log.leaveContext();
}

// ---- Set-Cookie fields ----

void addSetCookies(const MimeHeader &header, ExtPtrArray &out, const char *requestHostIn)
{
    // Normalised the same way as the cookies' domains, so the plain string comparisons below hold.
    // If the host comes out empty, no cookie is accepted.
    StringBuffer hostSb(requestHostIn ? requestHostIn : "");
    normalizeCookieDomain(hostSb);
    std::string host = hostSb.getString();
    for (int i = 0; i < header.getNumFields(); ++i) {
        const MimeField *f = header.fieldAt(i);
        // A quick filter on the start of the name; the full comparisons below settle the version
        // and pass over longer names.
        if (!f || !f->m_name.beginsWithNoCase("Set-Cookie"))
            continue;
        int version;
        if (f->m_name.equalsIgnoreCase("Set-Cookie2"))
            version = 1;
        else if (f->m_name.equalsIgnoreCase("Set-Cookie"))
            version = 0;
        else
            continue;
        // Held by unique_ptr so that each early continue frees the cookie; only one that passes
        // all checks is released to the array.
        auto c = std::make_unique<Cookie>();
        c->setVersion(version);
        c->parseSetCookieAttributes(*f);
        if (c->getName().isEmpty())
            continue;
        if (c->hasDomainAttribute()) {
            std::string dom = c->getDomain().getString(); // ".example.com"
            std::string bare = dom.substr(1);
            if (host.empty())
                continue;
            if (!domainMatches(host, dom))
                continue;
            if (isPublicSuffix(bare.c_str())) {
                // RFC 6265 5.3 step 5: a suffix that is the host itself makes a host-only cookie.
                if (host != bare)
                    continue;
                c->setDomain(host.c_str());
            }
        } else {
            if (host.empty())
                continue;
            // Stored without a dot, so matches() asks for exactly this host.
            c->setDomain(host.c_str());
        }
        out.appendPtr(c.release());
    }
}

// ---- CookieJar ----

CookieJar::CookieJar() : m_cookies(new ExtPtrArray())
{
    // Makes the jar the owner of the cookies passed to addCookie.
    m_cookies->setOwnsObjects(true);
}

CookieJar::~CookieJar()
{
    m_cookies->removeAllObjects();
    delete m_cookies;
}

// Takes ownership: the caller must not delete the cookie afterwards. Null is ignored.
void CookieJar::addCookie(Cookie *cookie)
{
    if (cookie)
        m_cookies->appendPtr(cookie);
}

int CookieJar::getCount() const
{
    return m_cookies->getCount();
}

// The cookie stays the jar's and must not be deleted by the caller. The cast relies on addCookie
// putting nothing but Cookie pointers in the array.
Cookie *CookieJar::cookieAt(int i) const
{
    return static_cast<Cookie *>(m_cookies->elementAt(i));
}

// Produces the header's value without its name, such as "a=1; b=2", in the order the jar holds the
// cookies. The result is empty when none fits.
void CookieJar::buildCookieHeader(const char *host, bool includeSecure, const char *path, StringBuffer &out,
                                  LogBase &log) const
{
    out.clear();
    std::set<std::string> written;
    for (int i = 0; i < getCount(); ++i) {
        const Cookie *c = cookieAt(i);
        if (!c || !c->matches(host, path, log) || (c->getSecure() && !includeSecure))
            continue;
        std::string name = c->getName().getString();
        // The first match of a name wins. Names are recorded only after the match test, so a
        // cookie meant for another path does not hide a later one that fits.
        if (!written.insert(name).second)
            continue;
        if (!out.isEmpty())
            out.append("; ");
        out.appendSb(c->getName());
        out.appendChar('=');
        out.appendSb(c->getValue());
    }
}

// ---- persistence ----

namespace {

// An XML name may not begin with a digit, '-' or '.', hence the stricter rule for the first
// character.
bool isNameChar(char c, bool first)
{
    if (asciiIsAlpha(c) || c == '_')
        return true;
    return !first && (std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '.');
}

// Cookie name to element tag. '|' and '%' keep their long-standing escapes;
// any other byte that cannot stand in an XML name becomes "__xHH__".
std::string escapeName(const std::string &name)
{
    // For example "a b" becomes "a__x20__b", and "1st" becomes "__x31__st" because its digit comes
    // first.
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (c == '|') {
            out += "__VERTBAR__";
        } else if (c == '%') {
            out += "__PCT__";
        } else if (isNameChar(c, out.empty())) {
            out += c;
        } else {
            // Exactly large enough: "__x20__" is seven characters plus the terminating zero.
            char buf[8];
            std::snprintf(buf, sizeof buf, "__x%02X__", static_cast<unsigned char>(c));
            out += buf;
        }
    }
    return out;
}

// Reverses escapeName from left to right; anything that is not a complete escape is copied byte by
// byte.
std::string unescapeName(const std::string &tag)
{
    std::string out;
    for (size_t i = 0; i < tag.size();) {
        if (tag.compare(i, 11, "__VERTBAR__") == 0) {
            out += '|';
            i += 11;
        } else if (tag.compare(i, 7, "__PCT__") == 0) {
            out += '%';
            i += 7;
        } else if (tag.compare(i, 3, "__x") == 0 && i + 7 <= tag.size() && tag.compare(i + 5, 2, "__") == 0 &&
                   std::isxdigit(static_cast<unsigned char>(tag[i + 3])) &&
                   std::isxdigit(static_cast<unsigned char>(tag[i + 4]))) {
            // Both characters were checked to be hex digits, so stoi cannot throw and the result
            // fits one byte.
            out += static_cast<char>(std::stoi(tag.substr(i + 3, 2), nullptr, 16));
            i += 7;
        } else {
            out += tag[i++];
        }
    }
    return out;
}

// Memory mode needs a map, plus a directory that is null, empty or "memory" in any case. Without a
// map the same settings lead to files.
bool memoryMode(const char *dir, HashMap *map)
{
    return map && (!dir || !*dir || StringBuffer(dir).equalsIgnoreCase("memory"));
}

} // namespace

// Gives the file name, which is also the key in memory mode. A base domain of "example.com" yields
// "example_com.xml". Without a usable domain it returns false and leaves out empty.
bool cookieFileName(const char *domainIn, StringBuffer &out)
{
    out.clear();
    StringBuffer d(domainIn ? domainIn : "");
    normalizeCookieDomain(d);
    std::string s = d.getString();
    // A cookie domain such as ".example.com" has to lead to the same file as the host
    // "example.com".
    while (!s.empty() && s[0] == '.')
        s.erase(0, 1);
    if (s.empty())
        return false;
    StringBuffer base;
    TesvarnUrl::getBaseDomain(s.c_str(), base);
    std::string b = base.getString();
    if (b.empty())
        return false;
    // Only letters, digits and hyphens survive, so the name can hold no path separator.
    for (char &c : b)
        if (!asciiIsAlnum(c) && c != '-')
            c = '_';
    b += ".xml";
    out.append(b.c_str());
    return true;
}

bool cookieFilePath(const char *dir, const char *domain, StringBuffer &out)
{
    out.clear();
    StringBuffer name;
    if (!cookieFileName(domain, name))
        return false;
    out.append(dir ? dir : "");
    // With a null or empty directory no slash is added: the bare name then refers to the current
    // directory, not the root.
    if (!out.isEmpty() && out.lastChar() != '/' && out.lastChar() != '\\')
        out.appendChar('/');
    out.appendSb(name);
    return true;
}

// Loads the stored document of the domain's base domain. False covers both a failed load and the
// ordinary case that nothing has been stored yet; the log tells them apart.
bool CookieMgr::GetDomainCookiesXml(const char *cookieDir, HashMap *map, const char *domain, ClsXml &xml,
                                    LogBase &log)
{
    log.enterContext("GetDomainCookiesXml", true);
    log.logData("CookieDir", cookieDir ? cookieDir : "");
    log.logData("Domain", domain ? domain : "");
    StringBuffer base;
    TesvarnUrl::getBaseDomain(domain, base);
    bool ok = false;
    StringBuffer key;
    if (memoryMode(cookieDir, map)) {
        if (!cookieFileName(base.getString(), key)) {
            log.logError("Failed to get cookie filename.");
            log.logData("BaseDomain", base.getString());
        } else {
            log.logData("HashKey", key.getString());
            StringBuffer text;
            // Each map entry holds a whole document as XML text, parsed anew on each load.
            if (!map->hashLookupString(key.getString(), text))
                log.logError("No cookies exist yet.");
            else
                ok = xml.LoadXml(text.getString(), true);
        }
    } else if (!cookieFilePath(cookieDir, base.getString(), key)) {
        log.logError("Failed to get cookie filename.");
        log.logData("BaseDomain", base.getString());
    } else if (!FileSys::fileExistsUtf8(key.getString(), log)) {
        log.logError("Cookie file does not yet exist. (this is not an error)");
        log.logData("CookieFilename", key.getString());
    } else if (!xml.loadXmlFile(key.getString(), true, log)) {
        log.logError("Failed to load cookie jar XML.");
        log.logData("CookieFilename", key.getString());
    } else {
        ok = true;
    }
    log.leaveContext();
    return ok;
}

// Returns a jar the caller must delete, or null when no usable cookie is left. It holds cookies of
// every host under the base domain: path is only logged here, and choosing by host and path is
// left to buildCookieHeader.
CookieJar *CookieMgr::LoadCookieJar(const char *cookieDir, HashMap *map, const char *domain, const char *path,
                                    LogBase &log)
{
    log.enterContext("LoadCookieJar", true);
    log.logData("Path", path ? path : "");
    ClsXml xml;
    if (!GetDomainCookiesXml(cookieDir, map, domain, xml, log)) {
        log.leaveContext();
        return nullptr;
    }
    if (!xml.hasChildWithTag("cookie")) {
        log.logError("Cookie XML is empty");
        log.leaveContext();
        return nullptr;
    }
    auto jar = std::make_unique<CookieJar>();
    int n = xml.getNumChildren();
    for (int i = 0; i < n; ++i) {
        std::unique_ptr<ClsXml> el(xml.getChild(i));
        if (!el || !el->tagEquals("cookie"))
            continue;
        StringBuffer keySb;
        el->getAttrValue("key", keySb);
        std::string key = keySb.getString();
        // The key reads "domain,path,name". For ".example.com,/,sid" the commas are at 12 and 14,
        // giving the domain ".example.com" and the path "/".
        size_t c1 = key.find(',');
        size_t c2 = c1 == std::string::npos ? c1 : key.find(',', c1 + 1);
        // Skips a key with fewer than two commas or with nothing after the second.
        if (c2 == std::string::npos || c2 + 1 >= key.size())
            continue;
        auto c = std::make_unique<Cookie>();
        c->setDomain(key.substr(0, c1).c_str());
        c->setPath(key.substr(c1 + 1, c2 - c1 - 1).c_str());
        StringBuffer attr;
        if (el->getAttrValue("expire", attr))
            c->setExpire(attr.getString());
        int v = el->getAttrValueInt("v");
        if (v != 0)
            c->setVersion(v);
        if (el->hasAttrWithValue("secure", "yes"))
            c->setSecure(true);
        if (c->getVersion() == 1) {
            int ma = el->getAttrValueInt("maxAge");
            if (ma != 0)
                c->setMaxAge(ma);
            if (el->hasAttrWithValue("discard", "yes"))
                c->setDiscard(true);
        }
        // Expired cookies are left out of the jar, but the stored document is not changed.
        if (c->isExpired()) {
            log.enterContext("expiredCookie", true);
            log.logData("key", key.c_str());
            log.logData("path", c->getPath().getString());
            log.logData("expiration", c->getExpire().getString());
            log.leaveContext();
            continue;
        }
        std::unique_ptr<ClsXml> child(el->getFirstChild());
        if (!child)
            continue;
        StringBuffer content;
        child->getContentSb(content);
        // The name comes from the child's tag, where SaveCookie put it in escaped form, and the
        // value from its content.
        c->setNameValue(unescapeName(child->getTagPtr() ? child->getTagPtr() : "").c_str(), content.getString());
        // The temporary copy of the value is cleared once the cookie has been given it.
        content.secureClear();
        jar->addCookie(c.release());
    }
    log.leaveContext();
    // An empty jar is freed and reported as null, so callers need only the one check.
    if (jar->getCount() == 0)
        return nullptr;
    return jar.release();
}

namespace {

// Built as an XML document so that the sink gets all the fields in one string.
void reportSaving(const char *cookieDir, const Cookie &c, ProgressMonitor &monitor)
{
    ClsXml x;
    x.setTag("SavingCookie");
    x.newChild2("CookieDir", cookieDir ? cookieDir : "");
    x.newChild2("Name", c.getName().getString());
    x.newChild2("Value", c.getValue().getString());
    x.newChild2("Domain", c.getDomain().getString());
    x.newChild2("Path", c.getPath().getString());
    x.newChild2("Expire", c.getExpire().getString());
    StringBuffer text;
    x.getXmlSb(text);
    monitor.progressInfo("SavingCookie", text.getString());
}

} // namespace

// Reads the whole document, changes or adds one element and writes everything back. The request
// host, not the cookie's own domain, selects the document, as it does for a load by host.
bool CookieMgr::SaveCookie(const char *cookieDir, HashMap *map, const char *requestHost, Cookie &cookie,
                           LogBase &log, ProgressMonitor *monitor)
{
    log.enterContext("SaveCookie", true);
    log.logData("CookieDir", cookieDir ? cookieDir : "");
    StringBuffer host(requestHost ? requestHost : "");
    normalizeCookieDomain(host);
    log.logData("Domain", host.getString());
    // Sent before the expiry test, so the sink also hears of a cookie that is then not stored.
    if (monitor)
        reportSaving(cookieDir, cookie, *monitor);
    if (cookie.isExpired()) {
        log.logInfo("Cookie is expired.  Not saving...");
        log.logData("expiration", cookie.getExpire().getString());
        SysTime t;
        bool parsed = DateParser::parseRfc822Date(cookie.getExpire().getString(), t);
        log.logDataLong("bDateParsed", parsed ? 1 : 0);
        StringBuffer ds;
        DateParser::formatRfc822(t, ds);
        log.logData("parsedExpDateTime", ds.getString());
        log.leaveContext();
        return true;
    }
    StringBuffer base;
    TesvarnUrl::getBaseDomain(host.getString(), base);
    ClsXml xml;
    bool mem = memoryMode(cookieDir, map);
    StringBuffer key;
    bool loaded = false;
    if (mem) {
        if (!cookieFileName(base.getString(), key)) {
            log.logError("Failed to get cookie hashkey.");
            log.logData("BaseDomain", base.getString());
            log.leaveContext();
            return false;
        }
        log.logData("HashKey", key.getString());
        StringBuffer text;
        if (map->hashLookupString(key.getString(), text))
            loaded = xml.LoadXml(text.getString(), true);
    } else {
        if (!cookieFilePath(cookieDir, base.getString(), key)) {
            log.logError("Failed to get cookie filename.");
            log.logData("CookieDomain", base.getString());
            log.leaveContext();
            return false;
        }
        if (FileSys::fileExistsUtf8(key.getString(), log))
            loaded = xml.loadXmlFile(key.getString(), true, log);
    }
    // Nothing stored, a failed load or a different root element all lead to a new, empty document.
    // clear() removes whatever a load may have left.
    if (!loaded || !xml.tagEquals("cookies")) {
        xml.clear();
        xml.setTag("cookies");
    }
    // Domain, path and name together identify a cookie: the same name under another path gets an
    // element of its own. LoadCookieJar splits this key at its first two commas.
    std::string k = std::string(cookie.getDomain().getString()) + "," + cookie.getPath().getString() + "," +
                    cookie.getName().getString();
    std::unique_ptr<ClsXml> el;
    for (int i = 0; i < xml.getNumChildren() && !el; ++i) {
        std::unique_ptr<ClsXml> ch(xml.getChild(i));
        StringBuffer kv;
        if (ch && ch->tagEquals("cookie") && ch->getAttrValue("key", kv) && kv.equals(k.c_str()))
            el = std::move(ch);
    }
    if (!el) {
        el.reset(xml.newChild("cookie", ""));
        if (!el) {
            log.leaveContext();
            return false;
        }
        el->addAttribute("key", k.c_str());
    }
    el->updateAttributeInt("v", cookie.getVersion());
    // The element may come from an earlier save, so what the new cookie lacks must be removed.
    // Otherwise a session cookie would inherit the old expiry date.
    if (cookie.getExpire().isEmpty())
        el->removeAttribute("expire");
    else
        el->updateAttribute("expire", cookie.getExpire().getString());
    if (cookie.getMaxAge() == 0)
        el->removeAttribute("maxAge");
    else
        el->updateAttributeInt("maxAge", cookie.getMaxAge());
    if (cookie.getSecure())
        el->updateAttribute("secure", "yes");
    else
        el->removeAttribute("secure");
    if (cookie.getDiscard())
        el->updateAttribute("discard", "yes");
    else
        el->removeAttribute("discard");
    std::string tag = escapeName(cookie.getName().getString());
    // The tag follows from the name, which is part of the key, so saving again finds the same
    // child and replaces its value.
    std::unique_ptr<ClsXml> valueEl(el->getChildWithTag(tag.c_str()));
    if (valueEl)
        valueEl->setContent(cookie.getValue().getString());
    else
        el->newChild2(tag.c_str(), cookie.getValue().getString());

    bool ok = true;
    if (mem) {
        StringBuffer text;
        xml.getXmlSb(text);
        map->hashInsertString(key.getString(), text.getString());
    } else {
        StringBuffer scratch;
        // The directory may not exist at the first save. The result is not tested here; a missing
        // directory shows up when the file is written.
        FileSys::ensureParentDirectory(key.getString(), scratch, log);
        // The document is written as UTF-8 and says so, whatever a loaded file declared.
        xml.setEncoding("utf-8");
        StringBuffer text;
        std::string why;
        // The file is touched only if the XML text could be built. When that step fails, why stays
        // empty and no reason is logged.
        if (!xml.getXmlSb(text) ||
            !replaceFileContent(key.getString(), text.getString(), static_cast<size_t>(text.getLength()), &why)) {
            log.logError("Failed to save cookie jar XML");
            log.logData("CookieFilename", key.getString());
            if (!why.empty())
                log.logData("reason", why.c_str());
            ok = false;
        }
    }
    log.leaveContext();
    return ok;
}
