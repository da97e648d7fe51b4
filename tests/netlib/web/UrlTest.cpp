// URL splitting, cookie base domains and redirect resolution. The RFC 3986
// section 5.4 examples are one table, judged a second time by Python's
// urllib.parse.urljoin.
#include "netlib/base/LogBase.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/web/TesvarnUrl.h"
#include "PythonJudge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs URL splitting, base domain lookup, redirect resolution and path joining through tables of
// inputs with exact expected strings. Two helpers turn calls with output parameters into return
// values, so that a row can be compared field by field or as one string. Both helpers record a
// failed call without stopping, so a table carries on with its next row. The reference table is
// judged twice: against its own column, then against the lines Python prints for the same
// references in the same order.
struct Cracked {
    std::string host;
    int port;
    std::string login, password, path, query, fragment;
};

Cracked crack(const char *url)
{
    StringBuffer h, l, pw, p, q, f;
    // The braces set port to 0, so a call that never writes it gives 0 and not an indeterminate
    // value.
    Cracked c{};
    EXPECT_TRUE(crackUrl(url, h, c.port, l, pw, p, q, f, nullptr));
    // Copies the text out, because the StringBuffers are destroyed when the function returns.
    c.host = h.getString();
    c.login = l.getString();
    c.password = pw.getString();
    c.path = p.getString();
    c.query = q.getString();
    c.fragment = f.getString();
    return c;
}

std::string resolve(const char *base, const char *loc)
{
    LogNull log;
    StringBuffer out;
    EXPECT_TRUE(resolveRedirectUrl(base, loc, out, log));
    return out.getString();
}

} // namespace

TEST(Url, CrackTable)
{
    struct Case {
        const char *url;
        Cracked want;
    };
    // The rows fix several rules: scheme and host ignore case, backslashes count as slashes, and a
    // missing path becomes "/". The last '#' starts the fragment, so "/p#a#b" splits into path
    // "/p#a" and fragment "b". A colon inside the path is not taken for a port. The file row has
    // no host and its path has no leading slash.
    const std::vector<Case> cases = {
        {"HTTPS://WWW.Example.COM", {"www.example.com", 443, "", "", "/", "", ""}},
        {"http://h.example:8080/a/b?x=1#frag", {"h.example", 8080, "", "", "/a/b", "x=1", "frag"}},
        {"http://h.example?q=1", {"h.example", 80, "", "", "/", "q=1", ""}},
        {"http:\\\\h.example\\dir\\f.txt", {"h.example", 80, "", "", "/dir/f.txt", "", ""}},
        {"http://user:pw@h.example/p", {"h.example", 80, "user", "pw", "/p", "", ""}},
        {"http://user:pw@h.example", {"user", 80, "", "", "/", "", ""}},
        {"h.example:81", {"h.example", 81, "", "", "/", "", ""}},
        {"http://h.example/p#a#b", {"h.example", 80, "", "", "/p#a", "", "b"}},
        {"http://h.example/a:b/c", {"h.example", 80, "", "", "/a:b/c", "", ""}},
        {"file:///c:/dir/x", {"", 80, "", "", "c:/dir/x", "", ""}},
    };
    for (const auto &c : cases) {
        // A failure inside crack is reported at the helper's own line; the trace adds the URL that
        // caused it.
        SCOPED_TRACE(c.url);
        Cracked got = crack(c.url);
        EXPECT_EQ(got.host, c.want.host);
        EXPECT_EQ(got.port, c.want.port);
        EXPECT_EQ(got.login, c.want.login);
        EXPECT_EQ(got.password, c.want.password);
        EXPECT_EQ(got.path, c.want.path);
        EXPECT_EQ(got.query, c.want.query);
        EXPECT_EQ(got.fragment, c.want.fragment);
    }
    StringBuffer h, l, pw, p, q, f;
    int port = 0;
    EXPECT_FALSE(crackUrl(nullptr, h, port, l, pw, p, q, f, nullptr));
}

TEST(Url, BaseDomains)
{
    const std::vector<std::pair<const char *, const char *>> cases = {
        {"www.shop.co.uk", "shop.co.uk"},
        {"www.shop.com", "shop.com"},
        {"www.city.ca.us", "city.ca.us"},
        {"www.agency.fed.us", "agency.fed.us"},
        {"a.b.example.us", "example.us"},
        {"localhost", "localhost"},
        {"x.y.example.de", "example.de"},
        {"x.dept.gov.au", "dept.gov.au"},
        {"joe.blogspot.com", "joe.blogspot.com"},
        {"www.example.com:8080", "example.com"},
    };
    for (const auto &[host, want] : cases) {
        StringBuffer out;
        TesvarnUrl::getBaseDomain(host, out);
        EXPECT_STREQ(out.getString(), want) << host;
    }
}

// RFC 3986 section 5.4.1 (normal) and 5.4.2 (abnormal) against its base URI.
TEST(Url, Rfc3986ReferenceResolution)
{
    // The base has parameters and a query so that the rows can tell them apart: "?y" keeps "d;p"
    // and replaces "q", "#s" keeps both, and "g" replaces the whole last segment.
    const char *base = "http://a/b/c/d;p?q";
    struct Row {
        const char *ref;
        const char *want;
        bool urljoinAgrees; // Python keeps "http:g" relative for old URLs' sake
    };
    // Surplus ".." steps stop at the root: from /b/c/, "../../../g" still gives "/g". Parameters
    // belong to their segment, so in "g;x=1/../y" the ".." removes "g;x=1" whole. Dots after '?'
    // or '#' are plain text and stay.
    const std::vector<Row> rows = {
        {"g:h", "g:h", true},
        {"g", "http://a/b/c/g", true},
        {"./g", "http://a/b/c/g", true},
        {"g/", "http://a/b/c/g/", true},
        {"/g", "http://a/g", true},
        {"//g", "http://g", true},
        {"?y", "http://a/b/c/d;p?y", true},
        {"g?y", "http://a/b/c/g?y", true},
        {"#s", "http://a/b/c/d;p?q#s", true},
        {"g#s", "http://a/b/c/g#s", true},
        {"g?y#s", "http://a/b/c/g?y#s", true},
        {";x", "http://a/b/c/;x", true},
        {"g;x", "http://a/b/c/g;x", true},
        {"g;x?y#s", "http://a/b/c/g;x?y#s", true},
        {"", "http://a/b/c/d;p?q", true},
        {".", "http://a/b/c/", true},
        {"./", "http://a/b/c/", true},
        {"..", "http://a/b/", true},
        {"../", "http://a/b/", true},
        {"../g", "http://a/b/g", true},
        {"../..", "http://a/", true},
        {"../../", "http://a/", true},
        {"../../g", "http://a/g", true},
        {"../../../g", "http://a/g", true},
        {"../../../../g", "http://a/g", true},
        {"/./g", "http://a/g", true},
        {"/../g", "http://a/g", true},
        {"g.", "http://a/b/c/g.", true},
        {".g", "http://a/b/c/.g", true},
        {"g..", "http://a/b/c/g..", true},
        {"..g", "http://a/b/c/..g", true},
        {"./../g", "http://a/b/g", true},
        {"./g/.", "http://a/b/c/g/", true},
        {"g/./h", "http://a/b/c/g/h", true},
        {"g/../h", "http://a/b/c/h", true},
        {"g;x=1/./y", "http://a/b/c/g;x=1/y", true},
        {"g;x=1/../y", "http://a/b/c/y", true},
        {"g?y/./x", "http://a/b/c/g?y/./x", true},
        {"g?y/../x", "http://a/b/c/g?y/../x", true},
        {"g#s/./x", "http://a/b/c/g#s/./x", true},
        {"g#s/../x", "http://a/b/c/g#s/../x", true},
        {"http:g", "http:g", false},
    };
    std::string input;
    for (const auto &r : rows) {
        EXPECT_EQ(resolve(base, r.ref), r.want) << "reference \"" << r.ref << "\"";
        // Each reference ends with a newline, the empty one too, so line n of the input belongs to
        // row n.
        input += std::string(r.ref) + "\n";
    }
    // The split leaves one empty piece after the final newline, which [:-1] drops; the blank line
    // of the empty reference is kept.
    const std::string script = "import sys\nfrom urllib.parse import urljoin\n"
                               "for line in open(sys.argv[1]).read().split('\\n')[:-1]:\n"
                               "    print(urljoin('http://a/b/c/d;p?q', line))\n";
    std::string judged = runPythonJudge(script, input);
    size_t pos = 0;
    for (const auto &r : rows) {
        size_t nl = judged.find('\n', pos);
        // Must stop the test here: with npos, nl + 1 would wrap to 0 and later rows would be
        // compared with the first lines again.
        ASSERT_NE(nl, std::string::npos) << judged;
        std::string py = judged.substr(pos, nl - pos);
        pos = nl + 1;
        // The exception is asserted as well, so the flag has to be changed if Python starts to
        // resolve "http:g" the same way.
        if (r.urljoinAgrees)
            EXPECT_EQ(resolve(base, r.ref), py) << "urljoin disagrees on \"" << r.ref << "\"";
        else
            EXPECT_NE(resolve(base, r.ref), py) << "urljoin now agrees on \"" << r.ref << "\"";
    }
}

TEST(Url, RedirectsAgainstRequestUrls)
{
    struct Case {
        const char *request;
        const char *location;
        const char *want;
    };
    // A port is dropped only when it is the default of its scheme: 443 goes from the https URL but
    // stays in the http one. An empty location gives the request URL without its fragment, blanks
    // around a location are trimmed, and a request without a scheme counts as http. With an empty
    // request the location comes back unchanged.
    const std::vector<Case> cases = {
        {"http://h.example/dir/page", "other", "http://h.example/dir/other"},
        {"http://h.example/a/b/c", "../x", "http://h.example/a/x"},
        {"http://h.example/a", "../../../../x", "http://h.example/x"},
        {"http://h.example:8080/a/b", "c", "http://h.example:8080/a/c"},
        {"https://h.example:443/a/b", "c", "https://h.example/a/c"},
        {"http://h.example:443/a/b", "c", "http://h.example:443/a/c"},
        {"http://h.example/a?q=1", "b", "http://h.example/b"},
        {"http://h.example/a?q=1#f", "", "http://h.example/a?q=1"},
        {"http://h.example/a/b", "//cdn.example/x", "http://cdn.example/x"},
        {"https://h.example/a/b", "//cdn.example/x", "https://cdn.example/x"},
        {"http://h.example/a/b", "  https://o.example/z  ", "https://o.example/z"},
        {"h.example/a/b", "c", "http://h.example/a/c"},
        {"", "/x", "/x"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(resolve(c.request, c.location), c.want) << c.request << " + " << c.location;
}

TEST(Url, PathHelpers)
{
    StringBuffer out;
    joinUrlPath("/a/b/c", "d", out);
    EXPECT_STREQ(out.getString(), "/a/b/d");
    // The buffer still holds "/a/b/d", so expecting "/d" also shows that joinUrlPath replaces its
    // output.
    joinUrlPath("", "d", out);
    EXPECT_STREQ(out.getString(), "/d");
    // The leading ".." has nothing to remove, "." vanishes, and the second ".." takes "b" away.
    // The final slash must survive, which leaves "/a/c/".
    StringBuffer p("/../a/./b/../c/");
    normalizeUrlPath(p);
    EXPECT_STREQ(p.getString(), "/a/c/");
}
