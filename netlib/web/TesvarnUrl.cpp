/*
 * Splits URLs into parts, names the base domain of a host and resolves redirect targets. crackUrl
 * is the lenient splitter: it fills the caller's buffers with a lowercased, trimmed host and a
 * path that is at least "/". resolveRedirectUrl uses parseReference instead, which records which
 * parts were present so that the URL can be put together again. It parses both texts, takes each
 * part from the reference or the base, runs merged and new paths through removeDotSegments and
 * joins the result. The functions share no changing state.
 */
#include "netlib/web/TesvarnUrl.h"

#include "netlib/base/AsciiCase.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/StringBuffer.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool startsNoCase(const std::string &s, const char *prefix)
{
    size_t n = std::strlen(prefix);
    if (s.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (asciiLower(s[i]) != asciiLower(prefix[i]))
            return false;
    return true;
}

std::string trimWs(const std::string &s)
{
    size_t b = 0, e = s.size();
    while (b < e && std::strchr(" \t\r\n", s[b]))
        ++b;
    while (e > b && std::strchr(" \t\r\n", s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

// Host text as the splitter and the base-domain rule leave it: trimmed, cut
// at the first of ':', '%', '&', '?', '=', ' ' and trimmed again.
std::string cleanHost(std::string h)
{
    h = trimWs(h);
    // Each pass shortens what the last one left, so the cut ends up at the earliest of these
    // characters whatever their order here.
    for (char c : {':', '%', '&', '?', '=', ' '}) {
        size_t p = h.find(c);
        if (p != std::string::npos)
            h.erase(p);
    }
    return trimWs(h);
}

void setSb(StringBuffer &sb, const std::string &s)
{
    sb.clear();
    sb.appendN(s.data(), static_cast<int>(s.size()));
}

} // namespace

bool crackUrl(const char *url, StringBuffer &host, int &port, StringBuffer &login, StringBuffer &password,
              StringBuffer &path, StringBuffer &query, StringBuffer &fragment, LogBase *log)
{
    host.clear();
    login.clear();
    password.clear();
    path.clear();
    query.clear();
    fragment.clear();
    port = 80;
    if (!url)
        return false;
    if (log)
        log->enterContext("crackUrl", true);

    std::string rest(url);
    for (char &c : rest)
        if (c == '\\')
            c = '/';
    // Only https moves the port off its preset 80; file and ftp URLs keep 80 as well.
    if (startsNoCase(rest, "http://")) {
        rest.erase(0, 7);
    } else if (startsNoCase(rest, "https://")) {
        rest.erase(0, 8);
        port = 443;
    } else if (startsNoCase(rest, "file:///")) {
        rest.erase(0, 8);
    } else if (startsNoCase(rest, "ftp://")) {
        rest.erase(0, 6);
    }
    if (log)
        log->logData("url", rest.c_str());

    size_t at = rest.find('@');
    if (at != std::string::npos) {
        size_t slash = rest.find('/');
        // An '@' ends a login only when it stands before the first '/' and a '/' follows it, so
        // the one in "host/a@b" stays part of the path.
        if ((slash == std::string::npos || slash > at) && rest.find('/', at) != std::string::npos) {
            std::string user = rest.substr(0, at);
            rest.erase(0, at + 1);
            // The first ':' separates the two, so a password may itself contain colons.
            size_t colon = user.find(':');
            if (colon != std::string::npos) {
                setSb(login, user.substr(0, colon));
                setSb(password, user.substr(colon + 1));
            }
        }
    }

    size_t slash = rest.find('/');
    size_t qmark = rest.find('?');
    // The authority ends at the first '/' or '?'; a ':' inside it separates
    // the port (also when no path follows: "host:8080").
    size_t authEnd = std::min(slash, qmark);
    if (authEnd == std::string::npos)
        authEnd = rest.size();
    std::string authority = rest.substr(0, authEnd);
    size_t colon = authority.find(':');
    std::string hostText = authority;
    if (colon != std::string::npos) {
        if (colon == 1 && slash != std::string::npos) {
            // A drive letter, as in file:///c:/dir.
            hostText.clear();
            // With the end back at 0, the whole of "c:/dir" goes into the path.
            authEnd = 0;
        } else {
            hostText = authority.substr(0, colon);
            const char *p = authority.c_str() + colon + 1;
            if (std::isdigit(static_cast<unsigned char>(*p))) {
                // strtol stops at the first character that is not a digit. A value outside 1 to
                // 65535 leaves the port chosen by the scheme.
                long v = std::strtol(p, nullptr, 10);
                if (v > 0 && v <= 65535)
                    port = static_cast<int>(v);
            }
        }
    }
    std::string remainder = rest.substr(authEnd);
    std::string pathText;
    qmark = remainder.find('?');
    // The query is cut off before the fragment is looked for, and the last '#' starts the
    // fragment: "/p?x=1#top" gives path "/p", query "x=1" and fragment "top".
    if (qmark != std::string::npos) {
        pathText = remainder.substr(0, qmark);
        std::string q = remainder.substr(qmark + 1);
        size_t hash = q.rfind('#');
        if (hash != std::string::npos) {
            setSb(fragment, q.substr(hash + 1));
            q.erase(hash);
        }
        setSb(query, q);
    } else {
        pathText = remainder;
        size_t hash = pathText.rfind('#');
        if (hash != std::string::npos) {
            setSb(fragment, pathText.substr(hash + 1));
            pathText.erase(hash);
        }
    }
    pathText = trimWs(pathText);
    // A URL without a path still needs one to request, so "h?x" gives path "/" and query "x".
    if (pathText.empty())
        pathText = "/";
    setSb(path, pathText);
    // Host names ignore case, and getBaseDomain compares labels exactly, so the host is stored in
    // lowercase.
    for (char &c : hostText)
        c = asciiLower(c);
    setSb(host, cleanHost(hostText));
    if (log)
        log->leaveContext();
    return true;
}

bool TesvarnUrl::getUrlHost(const char *url, StringBuffer &host)
{
    StringBuffer login, password, path, query, fragment;
    int port = 0;
    return crackUrl(url, host, port, login, password, path, query, fragment, nullptr);
}

// Splits the host into labels and decides by the last two or three. The comparisons are
// case-sensitive, so the rules for endings match only lowercase labels. A host without a dot comes
// back whole.
void TesvarnUrl::getBaseDomain(const char *hostIn, StringBuffer &out)
{
    out.clear();
    if (!hostIn)
        return;
    std::string host = cleanHost(hostIn);
    std::vector<std::string> labels;
    size_t start = 0;
    for (;;) {
        size_t dot = host.find('.', start);
        labels.push_back(host.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    if (host.find('.') == std::string::npos || labels.size() < 2) {
        setSb(out, host);
        return;
    }
    const size_t n = labels.size();
    const std::string &last = labels[n - 1];
    const std::string &second = labels[n - 2];
    const std::string third = n >= 3 ? labels[n - 3] : std::string();
    static const char *const kGeneric[] = {"com", "org", "edu", "net", "mil", "biz",
                                           "info", "coop", "name", "aero", "museum"};
    // Services that give each user a name of its own one level down.
    static const char *const kHosting[] = {"blogspot", "wordpress", "tumblr", "livejournal", "typepad",
                                           "weebly", "wix", "blogger", "tripod"};
    bool generic = false;
    for (const char *g : kGeneric)
        generic = generic || last == g;
    std::string result;
    // Two labels are already the base domain. Under a generic ending the last two suffice however
    // deep the host is: "a.b.shop.com" gives "shop.com".
    if (n == 2 || generic) {
        result = second + "." + last;
        // A host of exactly three labels under a hosting service keeps the user's label, so
        // "joe.blogspot.com" stays whole and two users do not share one name.
        if (n == 3 && (last == "com" || last == "net"))
            for (const char *h : kHosting)
                if (second == h)
                    result = third + "." + second + "." + last;
    } else if (last == "us") {
        if (second.size() == 2 || second == "dni" || second == "fed") {
            result = host;
            if (startsNoCase(result, "www."))
                result.erase(0, 4);
        } else {
            result = second + "." + last;
        }
    } else if (second == "co" || second == "com" || second == "edu" || second == "org" || second == "net" ||
               (second == "gov" && last.size() == 2 && !third.empty())) {
        result = third + "." + second + "." + last;
    } else {
        result = second + "." + last;
    }
    setSb(out, result);
}

// ---- RFC 3986 reference resolution ----

namespace {

struct UriParts {
    std::string scheme; // without ':'
    bool hasAuthority = false;
    std::string authority;
    std::string path;
    bool hasQuery = false;
    std::string query;
    bool hasFragment = false;
    std::string fragment;
};

// RFC 3986 appendix B, by hand.
UriParts parseReference(const std::string &s)
{
    UriParts u;
    size_t i = 0;
    // scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":"
    if (!s.empty() && asciiIsAlpha(s[0])) {
        size_t j = 1;
        while (j < s.size() && (asciiIsAlnum(s[j]) || s[j] == '+' || s[j] == '-' ||
                                s[j] == '.'))
            ++j;
        // Without the ':' the scanned letters were no scheme, and i stays 0 so that they are read
        // again as path.
        if (j < s.size() && s[j] == ':') {
            u.scheme = s.substr(0, j);
            i = j + 1;
        }
    }
    // i is at most s.size() here, which compare requires; a larger position would throw.
    if (s.compare(i, 2, "//") == 0) {
        u.hasAuthority = true;
        size_t end = s.find_first_of("/?#", i + 2);
        if (end == std::string::npos)
            end = s.size();
        u.authority = s.substr(i + 2, end - i - 2);
        i = end;
    }
    size_t end = s.find_first_of("?#", i);
    if (end == std::string::npos)
        end = s.size();
    u.path = s.substr(i, end - i);
    i = end;
    if (i < s.size() && s[i] == '?') {
        // Only '#' ends the query, so further '?' characters belong to it.
        end = s.find('#', i);
        if (end == std::string::npos)
            end = s.size();
        u.hasQuery = true;
        u.query = s.substr(i + 1, end - i - 1);
        i = end;
    }
    if (i < s.size() && s[i] == '#') {
        u.hasFragment = true;
        u.fragment = s.substr(i + 1);
    }
    return u;
}

// Moves the path from in to out one segment at a time, and each pass shortens in, so the loop
// ends. For "/a/b/../c", out grows to "/a/b", falls back to "/a" at the "/../" and ends as "/a/c".
std::string removeDotSegments(std::string in)
{
    std::string out;
    while (!in.empty()) {
        if (in.compare(0, 3, "../") == 0) {
            in.erase(0, 3);
        } else if (in.compare(0, 2, "./") == 0) {
            in.erase(0, 2);
        } else if (in.compare(0, 3, "/./") == 0) {
            // Two of the three characters go; the second slash stays to open the next segment.
            in.erase(0, 2);
        } else if (in == "/.") {
            in = "/";
        } else if (in.compare(0, 4, "/../") == 0 || in == "/..") {
            in = in.size() == 3 ? std::string("/") : in.substr(3);
            // Drops the last segment written, with its slash. If out has no slash it is emptied:
            // "a/../b" gives "/b".
            size_t p = out.rfind('/');
            out.erase(p == std::string::npos ? 0 : p);
        } else if (in == "." || in == "..") {
            in.clear();
        } else {
            // The search skips a leading '/', so "/seg" moves as one piece. Starting at 0 would
            // find that same slash, move nothing and loop forever.
            size_t p = in.find('/', in[0] == '/' ? 1 : 0);
            if (p == std::string::npos)
                p = in.size();
            out += in.substr(0, p);
            in.erase(0, p);
        }
    }
    return out;
}

std::string mergePaths(const std::string &base, const std::string &rel, bool baseHasAuthority)
{
    if (baseHasAuthority && base.empty())
        return "/" + rel;
    size_t p = base.rfind('/');
    if (p == std::string::npos)
        return rel;
    // The base loses its last segment but keeps the slash: "/a/b" and "c" give "/a/c".
    return base.substr(0, p + 1) + rel;
}

std::string lower(std::string s)
{
    for (char &c : s)
        c = asciiLower(c);
    return s;
}

} // namespace

void joinUrlPath(const char *basePath, const char *relPath, StringBuffer &out, bool hasAuthority)
{
    std::string base = basePath ? basePath : "";
    // A null relative path returns the base whole, whereas an empty one leaves only its directory:
    // "/a/b" becomes "/a/".
    if (!relPath) {
        setSb(out, base);
        return;
    }
    setSb(out, mergePaths(base, relPath, hasAuthority));
}

void normalizeUrlPath(StringBuffer &path)
{
    std::string p = path.getString() ? path.getString() : "";
    setSb(path, removeDotSegments(p));
}

bool resolveRedirectUrl(const char *requestUrl, const char *location, StringBuffer &out, LogBase &log)
{
    out.clear();
    std::string ref = trimWs(location ? location : "");
    std::string baseText = trimWs(requestUrl ? requestUrl : "");
    for (char &c : baseText)
        if (c == '\\')
            c = '/';
    // With nothing to resolve against, the trimmed Location is passed on as it is.
    if (baseText.empty()) {
        setSb(out, ref);
        return true;
    }
    UriParts base = parseReference(baseText);
    // "host:8080/a" first parses as scheme "host" with path "8080/a", so a missing authority is
    // tested as well as a missing scheme.
    if (base.scheme.empty() || !base.hasAuthority) {
        // The library's own URLs may come without a scheme ("host/path").
        base = parseReference("http://" + baseText);
    }
    base.scheme = lower(base.scheme);
    UriParts r = parseReference(ref);
    UriParts t;
    // A reference with its own scheme is complete and takes nothing from the base.
    if (!r.scheme.empty()) {
        t = r;
        t.path = removeDotSegments(r.path);
    } else {
        // A "//host/path" reference borrows only the scheme.
        if (r.hasAuthority) {
            t.hasAuthority = true;
            t.authority = r.authority;
            t.path = removeDotSegments(r.path);
            t.hasQuery = r.hasQuery;
            t.query = r.query;
        } else {
            if (r.path.empty()) {
                t.path = base.path;
                t.hasQuery = r.hasQuery || base.hasQuery;
                t.query = r.hasQuery ? r.query : base.query;
            } else {
                if (r.path[0] == '/')
                    t.path = removeDotSegments(r.path);
                else
                    t.path = removeDotSegments(mergePaths(base.path, r.path, base.hasAuthority));
                // A new path drops the base query, even when the reference has none.
                t.hasQuery = r.hasQuery;
                t.query = r.query;
            }
            t.hasAuthority = base.hasAuthority;
            t.authority = base.authority;
        }
        t.scheme = base.scheme;
    }
    // The fragment comes from the reference alone, whichever branch was taken.
    t.hasFragment = r.hasFragment;
    t.fragment = r.fragment;

    // A default port says nothing: http://h:80/ and http://h/ are one resource.
    std::string ls = lower(t.scheme);
    if (t.hasAuthority) {
        const char *dflt = ls == "https" ? ":443" : ls == "http" ? ":80" : nullptr;
        size_t n = dflt ? std::strlen(dflt) : 0;
        // The size test keeps the subtraction from wrapping and leaves a bare ":80" alone. The
        // colon is part of the match, so "h:8080" keeps its port.
        if (dflt && t.authority.size() > n && t.authority.compare(t.authority.size() - n, n, dflt) == 0)
            t.authority.erase(t.authority.size() - n);
    }

    std::string result;
    if (!t.scheme.empty())
        result += t.scheme + ":";
    if (t.hasAuthority)
        result += "//" + t.authority;
    result += t.path;
    // The flag decides, not the text, so an empty query keeps its '?'.
    if (t.hasQuery)
        result += "?" + t.query;
    if (t.hasFragment)
        result += "#" + t.fragment;
    log.logData("redirectUrl", result.c_str());
    setSb(out, result);
    return true;
}
