// HTTP Digest authentication: RFC 2617's worked example, and fields built for
// challenges judged by an independent MD5 computation in Python.
#include "netlib/base/LogBase.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/web/HttpDigestAuth.h"
#include "PythonJudge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// RFC 2617 section 3.5.
TEST(Digest, Rfc2617ExampleResponse)
{
    std::string realm, nonce, algorithm, qop, opaque;
    ASSERT_TRUE(parseDigestChallenge("Digest realm=\"testrealm@host.com\", qop=\"auth,auth-int\", "
                                     "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
                                     "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"",
                                     realm, nonce, algorithm, qop, opaque));
    // The parser strips the quotes but hands over the qop list as sent, comma included. Choosing
    // one entry is a later step, done here by hand when auth is passed below.
    EXPECT_EQ(realm, "testrealm@host.com");
    EXPECT_EQ(nonce, "dcd98b7102dd2f0e8b11d0f600bfb0c093");
    EXPECT_EQ(qop, "auth,auth-int");
    EXPECT_EQ(opaque, "5ccc069c403ebaf9f0171e9517f40e41");
    std::string ha1, response;
    // The challenge names no algorithm, so MD5 is passed directly. Plain MD5 hashes login, realm
    // and password; the two nonces enter HA1 under MD5-sess, as in the judge's md5-sess branch.
    digestHa1("MD5", "Mufasa", realm.c_str(), "Circle Of Life", nonce.c_str(), "0a4f113b", ha1);
    digestResponse(ha1.c_str(), nonce.c_str(), "00000001", "0a4f113b", "auth", "GET", "/dir/index.html", "",
                   response);
    EXPECT_EQ(response, "6629fae49393a05397450978507c4ef1");
}

namespace {

// Recomputes the response of an Authorization line from its own fields with
// hashlib and says "ok" or what differs.
const char *kDigestJudge = R"PY(
import sys, hashlib, urllib.request
lines = open(sys.argv[1]).read().split('\n')
password, method = lines[0], lines[1]
for line in lines[2:]:
    if not line:
        continue
    assert line.startswith('Authorization: Digest '), line
    f = urllib.request.parse_keqv_list(urllib.request.parse_http_list(line[len('Authorization: Digest '):]))
    md5 = lambda s: hashlib.md5(s.encode('latin-1') if isinstance(s, str) else s).hexdigest()
    ha1 = md5('%s:%s:%s' % (f['username'], f['realm'], password))
    if f['algorithm'].lower() == 'md5-sess':
        ha1 = hashlib.md5(bytes.fromhex(ha1) + (':%s:%s' % (f['nonce'], f['cnonce'])).encode()).hexdigest()
    ha2 = md5('%s:%s' % (method, f['uri']))
    if 'qop' in f:
        want = md5('%s:%s:%s:%s:%s:%s' % (ha1, f['nonce'], f['nc'], f['cnonce'], f['qop'], ha2))
    else:
        assert 'cnonce' not in f and 'nc' not in f, line
        want = md5('%s:%s:%s' % (ha1, f['nonce'], ha2))
    print('ok' if want == f['response'] else 'bad ' + line, f['realm'], f.get('qop', '-'), f['algorithm'])
)PY";

} // namespace

TEST(Digest, FieldsJudgedByPython)
{
    LogNull log;
    struct Case {
        const char *challenge;
        const char *judged; // realm, qop, algorithm as the judge reads them
    };
    // The cases fix what is chosen from a challenge: auth out of a list, AUTH written back in
    // lower case, and MD5 named in the field even if the server named no algorithm, since the
    // judge looks that key up unconditionally. Without a qop the judge prints a dash and insists
    // that cnonce and nc are absent. Commas, semicolons and escaped quotes inside a realm must not
    // split it.
    const std::vector<Case> cases = {
        {"Digest realm=\"testrealm@host.com\", qop=\"auth,auth-int\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
         "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"",
         "ok testrealm@host.com auth MD5"},
        {"Digest realm=\"a, b; c\", nonce=\"n1\", qop=\"AUTH\"", "ok a, b; c auth MD5"},
        {"Digest realm=\"r\", nonce=\"n2\"", "ok r - MD5"},
        {"Digest realm=\"r\", nonce=\"n3\", algorithm=MD5-sess, qop=auth", "ok r auth MD5-sess"},
        {"WWW-Authenticate: Digest nonce=\"n4\",realm=\"q\\\"uote\",qop=auth", "ok q\"uote auth MD5"},
    };
    // The judge takes its first two lines as password and method, so they must equal the arguments
    // passed in the loop.
    std::string input = "Circle Of Life\nGET\n";
    std::string want;
    for (const auto &c : cases) {
        StringBuffer field;
        ASSERT_TRUE(HttpDigestAuth("Mufasa", "Circle Of Life", "GET", "/dir/index.html", c.challenge, field, log))
            << c.challenge;
        // The judge reads one field per line, so a line break inside a field would split it into
        // two records. The loop adds the line end itself.
        EXPECT_EQ(std::string(field.getString()).find_first_of("\r\n"), std::string::npos);
        input += std::string(field.getString()) + "\n";
        want += std::string(c.judged) + "\n";
    }
    // The output is compared as one text, so the expected lines must stand in the order of the
    // cases.
    EXPECT_EQ(runPythonJudge(kDigestJudge, input), want);
}

TEST(Digest, RefusalsAndFreshClientNonces)
{
    LogNull log;
    StringBuffer a, b;
    // A list holding both names is answered with auth, but auth-int alone is refused.
    EXPECT_FALSE(HttpDigestAuth("u", "p", "GET", "/", "Digest realm=\"r\", nonce=\"n\", qop=\"auth-int\"", a, log));
    EXPECT_FALSE(HttpDigestAuth("u", "p", "GET", "/", "Basic realm=\"r\"", a, log));
    EXPECT_FALSE(HttpDigestAuth("u", "p", "GET", "/", "Digest realm=\"r\", nonce=\"n\", algorithm=SHA-512", a, log));
    const char *ch = "Digest realm=\"r\", nonce=\"n\", qop=auth";
    ASSERT_TRUE(HttpDigestAuth("u", "p", "GET", "/", ch, a, log));
    ASSERT_TRUE(HttpDigestAuth("u", "p", "GET", "/", ch, b, log));
    // Both calls have the same arguments, so the difference has to come from a client nonce made
    // afresh for each call.
    EXPECT_NE(std::string(a.getString()), std::string(b.getString()));
    // A login cannot end the header line or the quoted value.
    ASSERT_TRUE(HttpDigestAuth("evil\"\r\nX-Injected: 1", "p", "GET", "/", ch, a, log));
    EXPECT_EQ(std::string(a.getString()).find('\n'), std::string::npos);
    // The CR and LF are dropped and the quote is escaped, so the rest of the login stays inside
    // the quoted value as plain text.
    EXPECT_NE(std::string(a.getString()).find("username=\"evil\\\"X-Injected: 1\""), std::string::npos) << a.getString();
}
