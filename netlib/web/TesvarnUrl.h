// URL text routines of the HTTP client: the lenient splitter (crackUrl), the
// cookie base domain of a host, and the resolution of a redirect's Location
// against the URL that was redirected.
//
// crackUrl never rejects a URL that is not null; it takes apart only the
// forms the HTTP code needs ("http://", "https://", "ftp://", "file:///" or
// no scheme; "\" is read as "/"). Resolution follows RFC 3986 section 5.2,
// so relative Locations, "//host" network paths, "?query" and "#fragment"
// references and dot segments come out as browsers resolve them.
#pragma once
#include "netlib/base/TesvarnObject.h"

class LogBase;
class StringBuffer;

class TesvarnUrl : public TesvarnObject {
public:
    TesvarnUrl() = default;
    ~TesvarnUrl() override = default;

    static bool getUrlHost(const char *url, StringBuffer &host);
    // The name under which cookies of a host are filed (www.shop.co.uk gives
    // shop.co.uk). Only names files; whether a cookie may be set for a domain
    // is decided against the public suffix list (Cookie.h).
    static void getBaseDomain(const char *host, StringBuffer &out);
};

// False only for a null URL. The port is 80, or 443 for https, unless given.
bool crackUrl(const char *url, StringBuffer &host, int &port, StringBuffer &login, StringBuffer &password,
              StringBuffer &path, StringBuffer &query, StringBuffer &fragment, LogBase *log);

// Always true. An empty Location gives the request URL without its fragment.
// A request URL without a scheme is read as http.
bool resolveRedirectUrl(const char *requestUrl, const char *location, StringBuffer &out, LogBase &log);
// RFC 3986 5.2.3: the relative path joined to the directory of the base path
// (hasAuthority: the base has a host, so an empty base path counts as "/").
void joinUrlPath(const char *basePath, const char *relPath, StringBuffer &out, bool hasAuthority = true);
// RFC 3986 5.2.4 on a path (never climbs above its root).
void normalizeUrlPath(StringBuffer &path);
