// The request model: paths, parameters, whole request texts, and streamed
// multipart requests whose declared length and parts are judged by Python's
// email parser.
#include "netlib/base/DataBuffer.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/Logger.h"
#include "netlib/base/OutputDataBuffer.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/web/HttpControl.h"
#include "netlib/web/ContentType.h"
#include "netlib/web/HttpRequest.h"
#include "netlib/web/MimeMessage2.h"
#include "netlib/web/UserAgent.h"
#include "netlib/xml/ClsXml.h"
#include "PythonJudge.h"

#include "netlib/NetTestUtil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cctype>
#include <strings.h>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Builds requests, MIME parts and a default user agent in memory and checks what they hold or
// write, down to the exact bytes. The request tests set fields on an HttpRequest and then turn it
// into text through this helper, which uses fresh buffers on each call, so one request can be
// changed and generated again without old output mixing in. The multipart test streams into a
// buffer, checks the declared length itself and leaves the parts to Python's parser. The XML test
// saves one request, loads it into another and expects both to generate the same text.
std::string generate(HttpRequest &r)
{
    LogNull log;
    DataBuffer out;
    StringBuffer hdr;
    EXPECT_TRUE(r.generateRequestText(out, hdr, nullptr, nullptr, nullptr, log));
    return qbtest::str(out);
}

} // namespace

TEST(HttpRequest, Paths)
{
    // A leading backslash turns the backslashes of the path into slashes, while a path without one
    // just gets a slash in front: dir\file becomes /dir\file. Outer blanks go, inner ones stay,
    // and an empty path becomes the root.
    const std::vector<std::pair<const char *, const char *>> cases = {
        {"\\dir\\file", "/dir/file"}, {"dir\\file", "/dir\\file"}, {"", "/"}, {"  /a b  ", "/a b"}, {"x", "/x"},
    };
    for (const auto &[in, want] : cases) {
        HttpRequest r;
        r.setPath(in);
        EXPECT_STREQ(r.Path.getString(), want) << in;
    }
}

TEST(HttpRequest, ParametersFromUrlAndRequestTexts)
{
    HttpRequest r;
    // The query is taken apart into decoded parameters: b has no equals sign and becomes a
    // parameter with an empty value, and x+y%21 becomes "x y!".
    r.setFromUrl("http://h.example/p/q?a=1&b&c=x+y%21", true);
    EXPECT_STREQ(r.Path.getString(), "/p/q");
    ASSERT_EQ(r.params.getCount(), 3);
    EXPECT_EQ(qbtest::str(r.params.itemAt(1)->data), "");
    EXPECT_EQ(qbtest::str(r.params.itemAt(2)->data), "x y!");
    r.setHeaderField("Host", "h.example", false);
    // Writing encodes again from the decoded values, so b comes back as b= and not as it stood in
    // the URL.
    EXPECT_EQ(generate(r), "GET /p/q?a=1&b=&c=x+y%21 HTTP/1.1\r\nHost: h.example\r\n\r\n");

    // The same parameters leave the request line for the body once the verb is PUT. The length 15
    // counts a=1&b=&c=x+y%21, that is 3 + 1 + 2 + 1 + 8 bytes.
    r.Verb.setString("PUT");
    EXPECT_EQ(generate(r), "PUT /p/q HTTP/1.1\r\nHost: h.example\r\nContent-Length: 15\r\n\r\na=1&b=&c=x+y%21");

    HttpRequest post;
    post.Verb.setString("POST");
    post.setPath("/form");
    // A POST without parameters still declares a body length of zero.
    EXPECT_EQ(generate(post), "POST /form HTTP/1.1\r\nContent-Length: 0\r\n\r\n");

    // Values set by callers cannot start header lines of their own.
    HttpRequest evil;
    evil.setHeaderField("X-A", "1\r\nX-Injected: 2", false);
    // Both line end characters are dropped and the rest is joined on, so the value stays within
    // one header line. The request also shows the defaults: GET and the root path.
    EXPECT_EQ(generate(evil), "GET / HTTP/1.1\r\nX-A: 1X-Injected: 2\r\n\r\n");
}

TEST(HttpRequest, LoggedRequestDataMasksCredentials)
{
    for (const char *field : {"Authorization", "Proxy-Authorization"}) {
        HttpRequest r;
        r.setHeaderField(field, "Basic dXNlcjpzZWNyZXQ=", false);
        r.setHeaderField("X-Other", "visible", false);
        Logger log;
        r.RequestData(log);
        const std::string logged = qbtest::logText(log);
        // The credentials must be gone while the scheme word stays readable. Finding the unrelated
        // field's value proves that the headers were logged at all, since an empty log would pass
        // the first check.
        EXPECT_EQ(logged.find("dXNlcjpzZWNyZXQ="), std::string::npos) << logged;
        EXPECT_NE(logged.find("Basic"), std::string::npos) << logged;
        EXPECT_NE(logged.find("visible"), std::string::npos) << logged;
    }
}

TEST(HttpRequest, StreamedMultipartJudgedByPythonEmail)
{
    Logger log;
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char dir[] = "/tmp/qb_req_XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    std::string file = std::string(dir) + "/photo 1.jpg";
    std::string fileBytes;
    // The cast keeps the low eight bits of i * 7. As 7 is odd, the sequence runs through all 256
    // byte values, line ends and zero included, and it starts 00 07 0e, which the judge prints.
    for (int i = 0; i < 100000; ++i)
        fileBytes += static_cast<char>(i * 7);
    // The unnamed stream is closed at the end of this statement, so the whole file is on disk
    // before the request reads it.
    std::ofstream(file, std::ios::binary) << fileBytes;

    HttpRequest r;
    r.Verb.setString("POST");
    r.setPath("/upload");
    r.setHeaderField("Content-Type", "multipart/form-data", false);
    // The literal is split because a hex escape takes in as many hex digits as follow, and the e
    // would become part of \x9F. The value is 20 bytes long in UTF-8, the length the judge
    // reports.
    r.addParam("greeting", "Gr\xC3\xBC\xC3\x9F" "e aus M\xC3\xBCnchen");
    auto *item = new HttpRequestItem();
    // A quote or line end in a part name would break the part's header, so they must arrive
    // percent-encoded, as pi%22c%0D%0A.
    item->name.setFromUtf8("pi\"c\r\n");
    item->filename.setFromUtf8(file.c_str());
    // The item gets no data of its own; its content has to come from the file named above.
    item->stream = true;
    // The pointer is kept in use after the request has taken the item: the last step changes the
    // file name through it.
    r.params.appendItem(item);

    HttpControl settings;
    DataBuffer sent;
    OutputDataBuffer out(&sent);
    StringBuffer hdr;
    ASSERT_TRUE(r.streamMultipartRequest("h.example", false, settings, nullptr, nullptr, nullptr, out, hdr, log,
                                         nullptr, false))
        << qbtest::logText(log);
    std::string all = qbtest::str(sent);
    size_t end = all.find("\r\n\r\n");
    ASSERT_NE(end, std::string::npos);
    std::string head = all.substr(0, end);
    size_t cl = head.find("Content-Length: ");
    ASSERT_NE(cl, std::string::npos);
    // The offset 16 skips "Content-Length: " and stoll stops at the line end. The declared number
    // must equal the bytes after the blank line, whose four characters are taken off.
    EXPECT_EQ(std::stoll(head.substr(cl + 16)), static_cast<long long>(all.size() - end - 4));
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The Host line comes from the call's first argument, as no such field was set.
    EXPECT_EQ(head.rfind("POST /upload HTTP/1.1\r\nHost: h.example\r\n", 0), 0u) << head;
    EXPECT_STREQ(settings.m_requestTarget.getString(), "/upload");

    // Python's parser expects a message, not a request line, so just the Content-Type line, which
    // carries the boundary, is put back in front of the body. Parts without a file name print
    // their text, the others their first three bytes in hex.
    const char *judge = R"PY(
import sys, email, email.policy
raw = open(sys.argv[1], 'rb').read()
head, body = raw.split(b'\r\n\r\n', 1)
ctype = [l for l in head.split(b'\r\n') if l.lower().startswith(b'content-type:')][0]
msg = email.message_from_bytes(ctype + b'\r\n\r\n' + body, policy=email.policy.default)
for part in msg.iter_parts():
    data = part.get_payload(decode=True)
    print(part.get_param('name', header='content-disposition'), part.get_filename(), len(data),
          data.decode('utf-8') if part.get_filename() is None else data[:3].hex())
)PY";
    std::string judged = runPythonJudge(judge, all);
    EXPECT_EQ(judged, "greeting None 20 Gr\xC3\xBC\xC3\x9F" "e aus M\xC3\xBCnchen\n"
                      "pi%22c%0D%0A photo 1.jpg 100000 00070e\n");

    // A missing file stops the request before anything is sent.
    item->filename.setFromUtf8((std::string(dir) + "/missing.jpg").c_str());
    DataBuffer none;
    OutputDataBuffer out2(&none);
    EXPECT_FALSE(r.streamMultipartRequest("h.example", false, settings, nullptr, nullptr, nullptr, out2, hdr, log,
                                          nullptr, false));
    // Not even the header may go out, because its length could not be kept once the file turns out
    // to be missing.
    EXPECT_EQ(none.getSize(), 0u);
    // The file goes first, since rmdir removes empty directories only.
    std::remove(file.c_str());
    rmdir(dir);
}

TEST(HttpRequest, XmlRoundTrip)
{
    LogNull log;
    HttpRequest a;
    a.Verb.setString("PUT");
    a.setPath("/x/y");
    a.Charset.setString("windows-1252");
    a.SendCharset = true;
    a.setHeaderField("X-One", "1", false);
    // Commas, semicolons and the non-ASCII name below are there to show that saving and loading
    // leave field values unchanged.
    a.setHeaderField("Accept-Charset", "ISO-8859-1,utf-8;q=0.7,*;q=0.7", false);
    a.setHeaderField("X-Name", "J\xC3\xB6rg", false);
    a.setHeaderField("Content-Type", "text/plain", false);
    a.addParam("k", "v\xC3\xA9");
    DataBuffer alt;
    // The length is given because the first byte is zero and would end a C string at once.
    alt.append("\x00\x01\x02", 3);
    a.setAltBody(alt);
    ClsXml x;
    x.setTag("request");
    a.saveXml(x, log, false);
    StringBuffer xml;
    // Going through text and a second parse puts the XML escaping to the test too, not just the
    // copying between objects.
    x.getXmlSb(xml);
    ClsXml y;
    ASSERT_TRUE(y.LoadXml(xml.getString(), true));
    HttpRequest b;
    b.loadXml(y, log);
    EXPECT_STREQ(b.Verb.getString(), "PUT");
    EXPECT_STREQ(b.Path.getString(), "/x/y");
    EXPECT_STREQ(b.Charset.getString(), "windows-1252");
    EXPECT_TRUE(b.SendCharset);
    StringBuffer v;
    ASSERT_TRUE(b.getHeaderField("X-One", v));
    EXPECT_STREQ(v.getString(), "1");
    StringBuffer ac, xn;
    ASSERT_TRUE(b.getHeaderField("Accept-Charset", ac));
    EXPECT_STREQ(ac.getString(), "ISO-8859-1,utf-8;q=0.7,*;q=0.7");
    ASSERT_TRUE(b.getHeaderField("X-Name", xn));
    EXPECT_STREQ(xn.getString(), "J\xC3\xB6rg");
    ASSERT_EQ(b.params.getCount(), 1);
    EXPECT_EQ(qbtest::str(b.params.itemAt(0)->data), "v\xC3\xA9");
    EXPECT_EQ(qbtest::str(b.altBody), std::string("\x00\x01\x02", 3));
    // Comparing the generated texts also covers what has no check of its own above, such as the
    // Content-Type field.
    EXPECT_EQ(generate(a), generate(b));
}

TEST(MimeMessage2, ExtensionLookupTakesTheFirstMatchIgnoringCase)
{
    // The table is read until the entry call returns false, so n ends up as the number of entries.
    int n = 0;
    const char *ext, *type;
    while (contentTypeTableEntry(n, ext, type)) {
        // The first entry of the same extension (ignoring case) decides.
        const char *firstType = nullptr;
        // The search includes entry n itself, so it finds a match at the latest there and
        // firstType is set when the loop ends.
        for (int j = 0; j <= n && !firstType; ++j) {
            const char *e2, *t2;
            contentTypeTableEntry(j, e2, t2);
            if (strcasecmp(e2, ext) == 0)
                firstType = t2;
        }
        std::string upper(ext);
        // toupper is defined for unsigned char values and EOF, hence the inner cast.
        for (char &c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_STREQ(MimeMessage2::getMimeTypeForExtension(upper.c_str()), firstType) << ext;
        ++n;
    }
    // Pins the table size: adding or removing an entry means changing this number. It also fails
    // if the loop above ended early and checked too little.
    EXPECT_EQ(n, 132);
    // The whole text has to match an extension, so "jpg.x" gets the fallback type just like an
    // empty or unknown one.
    for (const char *none : {"", "nosuchext", "jpg.x"})
        EXPECT_STREQ(MimeMessage2::getMimeTypeForExtension(none), "application/octet-stream") << none;
    EXPECT_STREQ(MimeMessage2::getMimeTypeForExtension(nullptr), "application/octet-stream");
}

TEST(MimeMessage2, ClearEmptiesHeaderPartsTextsAndCharset)
{
    MimeMessage2 m;
    LogNull log;
    m.header().replaceField("Content-Type", "multipart/mixed", log);
    auto *part = new MimeMessage2;
    part->charset.setString("utf-8");
    m.addPart(part);
    m.addPart(&m); // a message is never its own part
    m.contentType.setString("multipart/mixed");
    m.boundary.setString("b");
    m.charset.setString("iso-8859-1");
    // One part, not two: adding the message to itself had no effect.
    EXPECT_EQ(m.getNumParts(), 1);
    m.clear();
    EXPECT_EQ(m.header().getNumFields(), 0);
    EXPECT_EQ(m.getNumParts(), 0);
    EXPECT_TRUE(m.contentType.isEmpty());
    EXPECT_TRUE(m.boundary.isEmpty());
    EXPECT_TRUE(m.charset.isEmpty());
    // A message that still holds parts frees them when it goes (the sanitizer build checks).
    MimeMessage2 holder;
    holder.addPart(new MimeMessage2);
}

TEST(UserAgent, Defaults)
{
    UserAgent ua;
    // Product and version repeat the first word of the full text, split at its slash, so a new
    // default has to change them together.
    EXPECT_STREQ(ua.fullText.getString(), "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)");
    EXPECT_STREQ(ua.product.getString(), "Mozilla");
    EXPECT_STREQ(ua.version.getString(), "4.0");
    EXPECT_TRUE(ua.part1.isEmpty());
    EXPECT_TRUE(ua.part2.isEmpty());
}
