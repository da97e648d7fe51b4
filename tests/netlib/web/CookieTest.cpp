// Cookies: Set-Cookie parsing, who may set and who gets a cookie, and the
// per-domain XML documents (round trip, xmllint as outside judge, memory mode).
#include "netlib/base/ExtPtrArray.h"
#include "netlib/base/HashMap.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/Logger.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/web/Cookie.h"
#include "netlib/web/MimeHeader.h"

#include "netlib/NetTestUtil.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sys/resource.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Runs response headers through the parser and addSetCookies as if they came from host. It returns
// the accepted cookies in header order, and the caller owns them.
std::vector<std::unique_ptr<Cookie>> setCookies(const std::string &headerText, const char *host)
{
    LogNull log;
    MimeHeader h;
    h.ParseMimeHeader(headerText.c_str(), 0, log, false);
    ExtPtrArray list;
    addSetCookies(h, list, host);
    std::vector<std::unique_ptr<Cookie>> out;
    for (int i = 0; i < list.getCount(); ++i)
        out.emplace_back(static_cast<Cookie *>(list.elementAt(i)));
    // The unique_ptrs now own the cookies, so the list must let go of them without deleting, or
    // each would be freed twice.
    list.clearWithoutDeleting();
    return out;
}

} // namespace

TEST(Cookie, ParsesAttributes)
{
    auto c = setCookies("Set-Cookie: sid=abc; Path=/; HttpOnly\r\n"
                        "Set-Cookie: a=1; b=2; Secure; Max-Age=60; Version=1; Expires=\"Wed, 01 Jan 2031 00:00:00 GMT\"\r\n"
                        "Set-Cookie2: v2=x; Discard\r\n"
                        "Set-Cookie-Other: no=1\r\n\r\n",
                        "www.example.com");
    // Four header lines give three cookies: a name that merely starts with Set-Cookie isn't one of
    // them.
    ASSERT_EQ(c.size(), 3u);
    EXPECT_STREQ(c[0]->getName().getString(), "sid");
    EXPECT_STREQ(c[0]->getValue().getString(), "abc");
    EXPECT_STREQ(c[0]->getPath().getString(), "/");
    EXPECT_TRUE(c[0]->getHttpOnly());
    // Without a Domain attribute the cookie gets the responding host with no leading dot, which
    // later limits it to that exact host.
    EXPECT_STREQ(c[0]->getDomain().getString(), "www.example.com");
    // Of several plain pairs in one header the last one counts, so "a=1; b=2" yields b.
    EXPECT_STREQ(c[1]->getName().getString(), "b");
    EXPECT_STREQ(c[1]->getValue().getString(), "2");
    EXPECT_TRUE(c[1]->getSecure());
    EXPECT_EQ(c[1]->getMaxAge(), 60);
    EXPECT_EQ(c[1]->getVersion(), 1);
    EXPECT_STREQ(c[1]->getExpire().getString(), "Wed, 01 Jan 2031 00:00:00 GMT");
    // This header had no Version attribute. The 1 comes from the Set-Cookie2 header name.
    EXPECT_EQ(c[2]->getVersion(), 1);
    EXPECT_TRUE(c[2]->getDiscard());
    // Without a host there is nothing to bind the cookie to, so it is dropped.
    EXPECT_TRUE(setCookies("Set-Cookie: a=1\r\n\r\n", nullptr).empty());
}

// Who may set a Domain: the responding host must domain-match it on a label
// boundary, and it must not be a public suffix.
TEST(Cookie, DomainAttributeAcceptance)
{
    struct Case {
        const char *host;
        const char *domain;
        const char *stored; // nullptr: dropped
    };
    // A stored domain with a leading dot also covers subdomains. "evilexample.com" ends in the
    // right text but not at a label boundary. A host that is itself a public suffix may name
    // itself, yet its cookie is stored without the dot and stays host-only. An IP address matches
    // only as a whole, never by its tail.
    const std::vector<Case> cases = {
        {"www.example.com", ".EXAMPLE.com", ".example.com"},
        {"www.example.com", "example.com", ".example.com"},
        {"example.com", ".example.com", ".example.com"},
        {"www.example.com", "other.com", nullptr},
        {"evilexample.com", "example.com", nullptr},
        {"www.example.com", "com", nullptr},
        {"www.example.co.uk", "co.uk", nullptr},
        {"www.example.co.uk", "example.co.uk", ".example.co.uk"},
        {"foo.github.io", "github.io", nullptr},
        {"co.uk", "co.uk", "co.uk"},
        {"www.example.com", "www.example.com", ".www.example.com"},
        {"10.0.0.1", "0.0.1", nullptr},
        {"10.0.0.1", "10.0.0.1", ".10.0.0.1"},
    };
    for (const auto &c : cases) {
        auto got = setCookies(std::string("Set-Cookie: n=v; Domain=") + c.domain + "\r\n\r\n", c.host);
        SCOPED_TRACE(std::string(c.host) + " sets " + c.domain);
        if (!c.stored) {
            EXPECT_TRUE(got.empty());
        } else {
            // This must be an ASSERT because the next line reads got[0].
            ASSERT_EQ(got.size(), 1u);
            EXPECT_STREQ(got[0]->getDomain().getString(), c.stored);
        }
    }
}

TEST(Cookie, PublicSuffixListAndFallback)
{
    // The kawasaki.jp names test the list's special rules. A wildcard makes each name directly
    // below it a suffix, so foo.kawasaki.jp is one. An exception takes city.kawasaki.jp out again,
    // and kawasaki.jp itself has no label for the wildcard to match.
    for (const char *s : {"com", "co.uk", "github.io", "uk", "foo.kawasaki.jp"})
        EXPECT_TRUE(isPublicSuffix(s)) << s;
    for (const char *s : {"example.com", "example.co.uk", "city.kawasaki.jp", "kawasaki.jp"})
        EXPECT_FALSE(isPublicSuffix(s)) << s;
    // A failed load leaves a simpler built-in rule in force. It still knows co.uk and treats a
    // single label such as "anything" as a suffix.
    EXPECT_FALSE(loadPublicSuffixList("/nonexistent/list.dat"));
    EXPECT_TRUE(isPublicSuffix("co.uk"));
    EXPECT_TRUE(isPublicSuffix("anything"));
    EXPECT_FALSE(isPublicSuffix("example.com"));
    // A null path loads the default list. The list is shared by the whole process, so it has to be
    // restored here for the tests that follow.
    EXPECT_TRUE(loadPublicSuffixList(nullptr));
    EXPECT_TRUE(isPublicSuffix("foo.kawasaki.jp"));
}

TEST(Cookie, SendingMatchesHostsAndPaths)
{
    LogNull log;
    struct Case {
        const char *domain;
        const char *path;
        const char *host;
        const char *reqPath;
        bool sent;
    };
    // A leading dot admits the domain and its subdomains, and no dot means that host alone. A path
    // matches up to a slash: /a covers /a and /a/b but not /ab, and an empty path covers
    // everything. The request host may carry a scheme, a port and capitals, which don't count.
    const std::vector<Case> cases = {
        {".example.com", "", "example.com", "/", true},
        {".example.com", "", "a.b.example.com", "/", true},
        {".example.com", "", "evilexample.com", "/", false},
        {"example.com", "", "example.com", "/x", true},
        {"example.com", "", "www.example.com", "/x", false},
        {".example.com", "/a", "example.com", "/b", false},
        {".example.com", "/a", "example.com", "/a", true},
        {".example.com", "/a", "example.com", "/a/b", true},
        {".example.com", "/a", "example.com", "/ab", false},
        {".example.com", "/a/", "example.com", "/a/b", true},
        {".example.com", "/", "example.com", "/anything", true},
        {".example.com", "", "HTTPS://Example.COM:443", "/", true},
        {".0.0.1", "", "10.0.0.1", "/", false},
    };
    for (const auto &c : cases) {
        Cookie k;
        k.setNameValue("n", "v");
        k.setDomain(c.domain);
        k.setPath(c.path);
        EXPECT_EQ(k.matches(c.host, c.reqPath, log), c.sent)
            << c.domain << c.path << " for " << c.host << c.reqPath;
    }
}

TEST(Cookie, JarHeaderFirstOfANameWins)
{
    LogNull log;
    CookieJar jar;
    auto add = [&](const char *name, const char *value, const char *path, bool secure) {
        // Allocated for the jar, which keeps the pointer, so it isn't deleted here.
        auto *c = new Cookie();
        c->setNameValue(name, value);
        c->setDomain(".example.com");
        c->setPath(path);
        c->setSecure(secure);
        jar.addCookie(c);
    };
    add("a", "1", "/x", false);
    add("a", "2", "/", false);
    add("b", "3", "/", true);
    add("c", "4", "/y", false);
    StringBuffer out;
    // Both a cookies match /x/1, but the one added first takes the name. b is held back because
    // the connection isn't secure, and c because its path is /y.
    jar.buildCookieHeader("www.example.com", false, "/x/1", out, log);
    EXPECT_STREQ(out.getString(), "a=1");
    // Now a=1 fails on its path, so the second a is sent. The result holds only this header, so
    // the call replaces what was in out.
    jar.buildCookieHeader("www.example.com", true, "/y", out, log);
    EXPECT_STREQ(out.getString(), "a=2; b=3; c=4");
}

TEST(Cookie, FilesRoundTripAndPassXmllint)
{
    LogNull log;
    qbtest::TempDir dir;
    std::string d = dir.path().string();
    struct Stored {
        const char *name;
        const char *value;
        const char *path;
        const char *expire;
    };
    // Several names can't be XML names as they stand, and one value holds XML's special
    // characters, so each has to be escaped on saving and restored on loading. The date for "old"
    // lies ahead, because an expired cookie wouldn't be stored.
    const std::vector<Stored> stored = {
        {"sid", "abc", "/", ""},
        {"pipe|name", "v1", "/", ""},
        {"pct%name", "a&b<c>\"d'", "/shop", ""},
        {"1digit", "x", "/", ""},
        {"odd!#$&'*+^`~", "y", "/", ""},
        {"old", "gone", "/", "Thu, 01 Jan 2099 00:00:00 GMT"},
        {"later", "kept", "/", "Fri, 01 Jan 2100 00:00:00 GMT"},
    };
    for (const auto &s : stored) {
        Cookie c;
        c.setNameValue(s.name, s.value);
        c.setDomain(".example.com");
        c.setPath(s.path);
        c.setExpire(s.expire);
        ASSERT_TRUE(CookieMgr::SaveCookie(d.c_str(), nullptr, "www.example.com", c, log, nullptr)) << s.name;
    }
    // Saving the same cookie again changes its value in place.
    Cookie again;
    again.setNameValue("sid", "new");
    again.setDomain(".example.com");
    again.setPath("/");
    // Domain, path and name identify a cookie. The responding host differs from the first save,
    // but this is still the same sid.
    ASSERT_TRUE(CookieMgr::SaveCookie(d.c_str(), nullptr, "shop.example.com", again, log, nullptr));

    // www and shop share one document, named after the registrable domain with dots turned into
    // underscores.
    std::string file = d + "/example_com.xml";
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(std::system(("xmllint --noout " + file).c_str()), 0);

    // Time passes for "old": its stored date now lies in the past.
    {
        std::ifstream in(file, std::ios::binary);
        std::string doc((std::istreambuf_iterator<char>(in)), {});
        size_t at = doc.find("Thu, 01 Jan 2099");
        ASSERT_NE(at, std::string::npos);
        // The date is edited in the file because SaveCookie would not store a cookie that has
        // already expired. Both dates are 16 characters long, so nothing else in the document
        // moves.
        doc.replace(at, 16, "Sat, 01 Jan 2000");
        std::ofstream(file, std::ios::binary) << doc;
    }
    // An expired cookie is not saved at all.
    Cookie expired;
    expired.setNameValue("dead", "x");
    expired.setDomain(".example.com");
    expired.setExpire("Sat, 01 Jan 2000 00:00:00 GMT");
    // Saving an expired cookie counts as success even though nothing is stored. The search for
    // "dead" below confirms that.
    ASSERT_TRUE(CookieMgr::SaveCookie(d.c_str(), nullptr, "www.example.com", expired, log, nullptr));

    std::unique_ptr<CookieJar> jar(CookieMgr::LoadCookieJar(d.c_str(), nullptr, "example.com", "/", log));
    ASSERT_TRUE(jar);
    std::vector<std::pair<std::string, std::string>> loaded;
    for (int i = 0; i < jar->getCount(); ++i)
        loaded.emplace_back(jar->cookieAt(i)->getName().getString(), jar->cookieAt(i)->getValue().getString());
    // The order is that of the first save, with sid still in front after its update. The cookie
    // for /shop is here although the jar was loaded for "/": the path is applied when the header
    // is built, not on loading.
    const std::vector<std::pair<std::string, std::string>> want = {
        {"sid", "new"}, {"pipe|name", "v1"}, {"pct%name", "a&b<c>\"d'"}, {"1digit", "x"},
        {"odd!#$&'*+^`~", "y"}, {"later", "kept"},
    };
    EXPECT_EQ(loaded, want);
    // The expired cookie stays in the document but is neither loaded nor sent.
    std::string text;
    {
        std::FILE *f = std::fopen(file.c_str(), "rb");
        ASSERT_TRUE(f);
        char buf[8192];
        // One read is enough only while the document is smaller than the buffer. Anything beyond
        // 8192 bytes would escape the checks below.
        size_t n = std::fread(buf, 1, sizeof buf, f);
        text.assign(buf, n);
        std::fclose(f);
    }
    EXPECT_NE(text.find(".example.com,/,old"), std::string::npos);
    EXPECT_EQ(text.find("dead"), std::string::npos);
    // The first and last occurrence are the same, so the update replaced the entry and added no
    // second one.
    EXPECT_EQ(text.find(".example.com,/,sid"), text.rfind(".example.com,/,sid"));
}

TEST(Cookie, FileNamesStayInTheFolder)
{
    StringBuffer out;
    for (const char *evil : {"../../etc/passwd", "a/b/..", "..", "x\\..\\y.com", "%2e%2e"}) {
        // A hostile host may be refused or turned into a harmless name, and both are fine. If a
        // path comes back, its last slash must be the one at index 8, right after /tmp/jar.
        if (cookieFilePath("/tmp/jar", evil, out)) {
            std::string p = out.getString();
            EXPECT_EQ(p.rfind('/'), 8u) << evil << " -> " << p;
            EXPECT_EQ(p.find(".."), std::string::npos) << evil << " -> " << p;
        }
    }
    // A trailing slash on the folder isn't doubled. The name keeps one label above the public
    // suffix co.uk, so www is dropped.
    ASSERT_TRUE(cookieFilePath("/tmp/jar/", "www.shop.co.uk", out));
    EXPECT_STREQ(out.getString(), "/tmp/jar/shop_co_uk.xml");
}

TEST(Cookie, MemoryModeTouchesNoFiles)
{
    LogNull log;
    std::unique_ptr<HashMap> map(HashMap::createNew(400));
    Cookie c;
    c.setNameValue("m", "1");
    c.setDomain("www.example.org");
    // The folder name "memory" selects the map in place of the disk. The map key is the file name
    // that the document would have had.
    ASSERT_TRUE(CookieMgr::SaveCookie("memory", map.get(), "www.example.org", c, log, nullptr));
    EXPECT_FALSE(fs::exists("memory"));
    EXPECT_TRUE(map->hashContains("example_org.xml"));
    std::unique_ptr<CookieJar> jar(CookieMgr::LoadCookieJar("memory", map.get(), "www.example.org", "/", log));
    ASSERT_TRUE(jar);
    StringBuffer hdr;
    jar->buildCookieHeader("www.example.org", false, "/", hdr, log);
    EXPECT_STREQ(hdr.getString(), "m=1");
    // A domain with nothing stored gives a null pointer and not an empty jar, so callers must
    // check before using it.
    EXPECT_EQ(CookieMgr::LoadCookieJar("memory", map.get(), "other.org", "/", log), nullptr);
}

namespace {

// Hidden files are listed too, so a leftover temporary would show up. The order is unspecified,
// which doesn't matter when one name is expected.
std::vector<std::string> folderNames(const fs::path &dir)
{
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    return names;
}

// Makes every file write beyond `limit` bytes fail (EFBIG) for one scope.
struct FileSizeLimit {
    rlimit saved{};
    void (*savedHandler)(int);
    explicit FileSizeLimit(rlim_t limit)
    {
        // By default this signal ends the process. When it is ignored, the write call returns an
        // error that the code can handle.
        savedHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit r = saved;
        // Only the soft limit is lowered. With the hard limit untouched, the destructor can raise
        // it again without special rights.
        r.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &r);
    }
    ~FileSizeLimit()
    {
        // The limit goes back before the signal handler, so no write can meet the low limit while
        // the default action is active.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, savedHandler);
    }
};

} // namespace

TEST(Cookie, AFailedSaveLeavesTheOldFileWhole)
{
    LogNull log;
    qbtest::TempDir dir;
    const std::string d = dir.path().string();
    Cookie first;
    first.setNameValue("sid", "abc");
    first.setDomain(".example.com");
    first.setPath("/");
    ASSERT_TRUE(CookieMgr::SaveCookie(d.c_str(), nullptr, "www.example.com", first, log, nullptr));
    const std::string file = d + "/example_com.xml";
    const std::string before = qbtest::readFile(file);
    ASSERT_FALSE(before.empty());
    // Also after a successful save the document is the only file in the folder.
    EXPECT_EQ(folderNames(dir.path()), std::vector<std::string>{"example_com.xml"});

    // The new document is far larger than the old one; the write fails half-way.
    Cookie big;
    big.setNameValue("big", std::string(64 * 1024, 'x').c_str());
    big.setDomain(".example.com");
    big.setPath("/");
    // A separate log makes sure that the message found below comes from the failing save.
    Logger failLog;
    bool saved;
    {
        // The limit lets through a document of the old size plus 512 bytes, far below the 64 KiB
        // value. It covers the whole process, so the block ends it before the checks write any
        // output.
        FileSizeLimit limit(before.size() + 512);
        saved = CookieMgr::SaveCookie(d.c_str(), nullptr, "www.example.com", big, failLog, nullptr);
    }
    EXPECT_FALSE(saved);
    StringBuffer why;
    failLog.getText(why);
    EXPECT_NE(std::string(why.getString()).find("Failed to save cookie jar XML"), std::string::npos);
    // The old bytes must be unchanged, which rules out writing the new document straight over the
    // old file.
    EXPECT_EQ(qbtest::readFile(file), before);
    EXPECT_EQ(folderNames(dir.path()), std::vector<std::string>{"example_com.xml"}); // no temporary left behind

    // Without the limit the same save goes through and the file stays valid XML.
    ASSERT_TRUE(CookieMgr::SaveCookie(d.c_str(), nullptr, "www.example.com", big, log, nullptr));
    EXPECT_GT(qbtest::readFile(file).size(), 64u * 1024);
    EXPECT_EQ(std::system(("xmllint --noout " + file).c_str()), 0);
    EXPECT_EQ(folderNames(dir.path()), std::vector<std::string>{"example_com.xml"});
}
