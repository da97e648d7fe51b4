// MIME header fields and the HTTP response header, from tables of raw header text.
#include "PythonJudge.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/vqCharset.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/web/HttpResponseHeader.h"
#include "netlib/base/ExtPtrArray.h"
#include "netlib/web/MimeHeader.h"
#include "netlib/web/Rfc822Address.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string field(const MimeHeader &h, const char *name)
{
    StringBuffer v;
    if (!h.getFieldValue(name, v))
        return "<none>";
    return v.getString();
}

// Keeps the stored order, so a comparison also shows where a field was put and whether a duplicate
// is left.
std::vector<std::string> names(const MimeHeader &h)
{
    std::vector<std::string> out;
    for (int i = 0; i < h.getNumFields(); ++i)
        out.push_back(h.fieldAt(i)->m_name.getString());
    return out;
}

} // namespace

TEST(MimeHeader, ParsesUnfoldsAndNormalises)
{
    LogNull log;
    struct Case {
        const char *text;
        std::vector<std::string> names;
        // The name to look up, which may differ in case from the stored one, as in the first row.
        const char *name;
        const char *value;
    };
    // The header ends at the first blank line, with either kind of line end, and a line without a
    // colon is skipped. Subject loses just one blank after the colon, other fields are trimmed on
    // both sides. A blank or quote within a name becomes a hyphen. Unfolding drops the line end
    // but keeps the tab, while the blank between two encoded words vanishes. Of two Content-Type
    // fields the later one stays, in its later place. A semicolon between addresses becomes a
    // comma, and the byte E9, not valid UTF-8 there, is read as é.
    const std::vector<Case> cases = {
        {"A: 1\r\nB: 2\r\n\r\nbody: no", {"A", "B"}, "b", "2"},
        {"A: 1\nB: 2\n\nBody: x", {"A", "B"}, "A", "1"},
        {"A: 1\r\nNoColonHere\r\nB: 2", {"A", "B"}, "B", "2"},
        {"Subject:  two blanks \r\n\r\n", {"Subject"}, "subject", " two blanks "},
        {"Other:  two blanks \r\n\r\n", {"Other"}, "Other", "two blanks"},
        {"Bad Name\"x: v\r\n\r\n", {"Bad-Name-x"}, "Bad-Name-x", "v"},
        {"Long: part one\r\n\tpart two\r\n\r\n", {"Long"}, "Long", "part one\tpart two"},
        {"Subject: =?utf-8?Q?Gr=C3=BC?=\r\n =?utf-8?Q?=C3=9Fe?=\r\n\r\n", {"Subject"}, "Subject",
         "Gr\xC3\xBC\xC3\x9F" "e"},
        {"Content-Type: text/plain\r\nX: 1\r\nContent-Type: text/html\r\n\r\n", {"X", "Content-Type"},
         "content-type", "text/html"},
        {"To: a@b.example; c@d.example\r\n\r\n", {"To"}, "To", "a@b.example, c@d.example"},
        {"From x@y Mon Jan 1\r\nA: 1\r\n\r\n", {"A"}, "A", "1"},
        {"Latin: caf\xE9\r\n\r\n", {"Latin"}, "Latin", "caf\xC3\xA9"},
        {"Utf: caf\xC3\xA9\r\n\r\n", {"Utf"}, "Utf", "caf\xC3\xA9"},
    };
    for (const auto &c : cases) {
        // Adds the row's text to a failure message, as the checks in the loop look alike for all
        // rows.
        SCOPED_TRACE(c.text);
        MimeHeader h;
        h.ParseMimeHeader(c.text, 0, log, false);
        EXPECT_EQ(names(h), c.names);
        EXPECT_EQ(field(h, c.name), c.value);
    }
}

TEST(MimeHeader, SubFieldsReplaceAndRemove)
{
    LogNull log;
    MimeHeader h;
    // Holds a parameter with a semicolon inside quotes, which must not end it, and two fields
    // whose names differ in case only.
    h.ParseMimeHeader("Content-Type: text/html; charset=\"utf-8\"; q=\"a;b\"\r\nX-A: 1\r\nx-a: 2\r\n\r\n", 0, log,
                      false);
    StringBuffer v;
    // Field and parameter names are both found regardless of case, and the value comes back
    // without its quotes.
    EXPECT_TRUE(h.getSubFieldValue("content-type", "CHARSET", v));
    EXPECT_STREQ(v.getString(), "utf-8");
    EXPECT_TRUE(h.getSubFieldValue("content-type", "q", v));
    EXPECT_STREQ(v.getString(), "a;b");
    EXPECT_FALSE(h.getSubFieldValue("content-type", "missing", v));
    // The first of the two fields holds 1, so a match for 2 shows that the second is looked at as
    // well.
    EXPECT_TRUE(h.fieldValueMatches("X-A", "2", false));
    // Called this way, the removal takes out the field with the value 1 and leaves the one spelled
    // x-a.
    h.removeField("X-A", false);
    EXPECT_EQ(field(h, "x-a"), "2");
    // A value of blanks does not create a field.
    h.replaceField("New", "  ", log);
    EXPECT_FALSE(h.hasField("New"));
    // With these flags the new field goes to the front of the list, ahead of the Content-Type
    // parsed first.
    h.replaceFieldEx("New", "v", true, false, log);
    EXPECT_EQ(names(h).front(), "New");
}

TEST(HttpResponseHeader, StatusLinesAndLengths)
{
    LogNull log;
    struct Case {
        const char *text;
        int status;
        const char *reason;
        // Needed beside the length, because getContentLength gives 0 when the field is absent.
        bool hasLength;
        int64_t length;
        int fields;
    };
    // The reason may hold several words and loses its trailing blank. A length is read with no
    // blank or several after the colon, and 5000000000 does not fit in 32 bits. A line that is not
    // HTTP leaves everything empty, so even its A field is not counted.
    const Case cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 12\r\nServer: x\r\n\r\n", 200, "OK", true, 12, 2},
        {"HTTP/1.0 404 Not Found Here \r\nServer: x\r\n\r\n", 404, "Not Found Here", false, 0, 1},
        // Real servers leave the reason phrase out; the fields still count.
        {"HTTP/1.1 204\r\nServer: x\r\n\r\n", 204, "", false, 0, 1},
        {"HTTP/1.1 200 OK\r\ncontent-length:7\r\n\r\n", 200, "OK", true, 7, 1},
        {"HTTP/1.1 200 OK\r\nContent-Length:    5000000000\r\n\r\n", 200, "OK", true, 5000000000LL, 1},
        {"SIP/2.0 200 OK\r\nA: b\r\n\r\n", 0, "", false, 0, 0},
        {"HTTP/1.1 abc OK\r\n\r\n", 0, "", false, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        HttpResponseHeader h;
        h.parse(c.text, log);
        EXPECT_EQ(h.getStatusCode(), c.status);
        EXPECT_STREQ(h.getStatusText().getString(), c.reason);
        EXPECT_EQ(h.hasContentLength(), c.hasLength);
        EXPECT_EQ(h.getContentLength(), c.length);
        EXPECT_EQ(h.fields().getNumFields(), c.fields);
    }
    HttpResponseHeader h;
    // The negotiate offer stands in the second field of the same name, so looking at the first
    // alone would miss it. The NTLM value has data after the scheme name and does not count as a
    // challenge here.
    h.parse("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: NTLM abc\r\nWWW-Authenticate: Negotiate\r\n"
            "Content-Type: text/plain; charset=ISO-8859-1\r\n\r\n",
            log);
    EXPECT_FALSE(h.isNtlmChallenge());
    EXPECT_TRUE(h.isNegotiateChallenge());
    StringBuffer cs;
    EXPECT_TRUE(h.getCharset(cs));
    EXPECT_STREQ(cs.getString(), "ISO-8859-1");
    StringBuffer full;
    h.getFullHeader(full);
    // The full header starts with the status line and goes on with the fields in the order they
    // came.
    EXPECT_EQ(std::string(full.getString()).rfind("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: NTLM abc\r\n", 0),
              0u);
}

TEST(HttpResponseHeader, RuleBreakingStatusesAndLengthsAreNamed)
{
    LogNull log;
    // Repeated lengths are accepted if they agree, so "5, 5" and a further 5 give 5, while 5 and 6
    // clash. Signs, trailing letters and an empty value are refused, as is 9223372036854775808,
    // one more than a signed 64-bit number holds. A status code needs three digits and must not be
    // below 100, which rules out 2000 and 099.
    struct Case {
        const char *text;
        const char *problem; // a word of it, or null for a sound header
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 5, 5\r\ncontent-length: 5\r\n\r\n", nullptr},
        {"HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", "Content-Length"},
        {"HTTP/1.1 200 OK\r\nContent-Length: +5\r\n\r\n", "Content-Length"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 12abc\r\n\r\n", "Content-Length"},
        {"HTTP/1.1 200 OK\r\nContent-Length: \r\n\r\n", "Content-Length"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 9223372036854775808\r\n\r\n", "Content-Length"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n", "two different"},
        {"HTTP/1.1 99999999999999999999 OK\r\n\r\n", "status code"},
        {"HTTP/1.1 -200 OK\r\n\r\n", "status code"},
        {"HTTP/1.1 2000 OK\r\n\r\n", "status code"},
        {"HTTP/1.1 099 OK\r\n\r\n", "status code"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        HttpResponseHeader h;
        h.parse(c.text, log);
        if (!c.problem) {
            EXPECT_EQ(h.problem(), nullptr);
            EXPECT_EQ(h.getContentLength(), 5);
        } else {
            // Stops the test here on null, since the next line builds a string from the pointer.
            ASSERT_NE(h.problem(), nullptr);
            EXPECT_NE(std::string(h.problem()).find(c.problem), std::string::npos) << h.problem();
            // A refused length must not be reported as present, or a caller could go on to use it.
            EXPECT_FALSE(h.hasContentLength());
        }
    }
}

TEST(HttpResponseHeader, FieldsAsTextInACharsetDecodeWithPythonEmail)
{
    LogNull log;
    HttpResponseHeader h;
    h.parse("HTTP/1.1 200 OK\r\nX-Title: Fotob\xC3\xBC" "cher f\xC3\xBCr Oma\r\nServer: x\r\n\r\n", log);
    // The field text comes without a closing blank line, so the script adds one and a one-letter
    // body. The backslashes are doubled so that Python, not C++, turns them into line ends.
    const std::string judge = "import sys, email, email.policy\n"
                              "m = email.message_from_bytes(open(sys.argv[1], 'rb').read() + b'\\r\\n\\r\\nx', "
                              "policy=email.policy.default)\n"
                              "print(m['X-Title']); print(m['Server'])\n";
    // A null charset selects getFieldsUtf8 in place of getFieldsText.
    struct Case {
        const char *charset;
    } cases[] = {{"iso-8859-1"}, {"utf-8"}, {nullptr}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.charset ? c.charset : "getFieldsUtf8");
        StringBuffer text;
        if (c.charset) {
            _vqCharset cs;
            ASSERT_TRUE(cs.setByName(c.charset));
            h.getFieldsText(text, cs, log, false);
        } else {
            h.getFieldsUtf8(text, log, false);
        }
        // The expected text is the same for each row: the charset changes how the title is
        // encoded, not what a reader gets from it.
        EXPECT_EQ(runPythonJudge(judge, text.getString()), "Fotob\xC3\xBC" "cher f\xC3\xBCr Oma\nx\n") << text.getString();
    }
    StringBuffer full;
    _vqCharset latin1;
    ASSERT_TRUE(latin1.setByName("iso-8859-1"));
    h.getFullHeader(full, latin1, log, false);
    // Checks the start alone, as the title after it is in encoded form. The status line has to
    // stand before the encoded fields.
    EXPECT_EQ(std::string(full.getString()).rfind("HTTP/1.1 200 OK\r\nX-Title: ", 0), 0u) << full.getString();
}

TEST(Rfc822Address, NamesAndAddresses)
{
    LogNull log;
    struct Case {
        const char *text;
        bool valid;
        const char *name;
        const char *address;
    };
    // A bare address has an empty name. The undisclosed-recipients placeholder is invalid in
    // either spelling and case. Text made of parts such as CN=Max counts as an address although it
    // has no @, and its semicolons do not split it.
    const Case cases[] = {
        {"\"Erika Mustermann\" <erika@example.com>", true, "Erika Mustermann", "erika@example.com"},
        {"bare@example.com", true, "", "bare@example.com"},
        {"Max <max@example.com>", true, "Max", "max@example.com"},
        {"undisclosed-recipients:;", false, "", ""},
        {"UNDISCLOSED-RECIPIENT", false, "", ""},
        {"C=DE;O=Firma;CN=Max", true, "", "C=DE;O=Firma;CN=Max"},
        {"Max <CN=Max;O=Firma>", true, "Max", "CN=Max;O=Firma"},
        {"J\xC3\xBCrgen <j@example.com>", true, "J\xC3\xBCrgen", "j@example.com"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        Rfc822Address a(StringBuffer(c.text), log);
        EXPECT_EQ(a.isValid(), c.valid);
        // An invalid address has no name or address to compare.
        if (!c.valid)
            continue;
        StringBuffer name;
        a.getNameDecoded(name);
        EXPECT_STREQ(name.getString(), c.name);
        EXPECT_STREQ(a.getAddressText(), c.address);
    }
    ExtPtrArray list;
    // The list then frees the strings that the parser puts into it.
    list.setOwnsObjects(true);
    EXPECT_EQ(parseAddressList("\"Doe, John\" <john@example.com>, b@example.com,\r\n\tB@EXAMPLE.com", false, list,
                               true, log),
              3);
    ASSERT_EQ(list.getCount(), 2);
    EXPECT_STREQ(static_cast<StringBuffer *>(list.elementAt(0))->getString(), "john@example.com");
}

TEST(Rfc822Address, EncodedDisplayNameWithCommaIsRebuiltInQuotes)
{
    LogNull log;
    MimeHeader h;
    // The encoded word holds its comma as =2C. Once decoded, the name needs quotes, or the comma
    // would read as the end of an address. The rebuilt list is joined by a comma without a blank.
    h.ParseMimeHeader("To: =?utf-8?Q?M=C3=BCller=2C_Hans?= <hans@example.com>, x@example.com\r\n\r\n", 0, log, false);
    EXPECT_EQ(field(h, "To"), "\"M\xC3\xBCller, Hans\" <hans@example.com>,x@example.com");
}

TEST(Rfc822Address, BoundariesAreRandomAndShaped)
{
    StringBuffer a, b;
    ASSERT_TRUE(makeMultipartBoundary(a));
    ASSERT_TRUE(makeMultipartBoundary(b));
    for (const StringBuffer *s : {&a, &b}) {
        const std::string t = s->getString();
        // Must hold before the loop below, which reads up to index 35. The 36 characters are 12
        // hyphens and 12 pairs of a zero and a digit.
        ASSERT_EQ(t.size(), 36u);
        EXPECT_EQ(t.substr(0, 12), std::string(12, '-'));
        for (size_t i = 12; i < 36; i += 2) {
            EXPECT_EQ(t[i], '0');
            EXPECT_TRUE(t[i + 1] >= '0' && t[i + 1] <= '9');
        }
    }
    // Twelve digits vary between boundaries, so two equal ones in a row would point to a broken
    // random source.
    EXPECT_STRNE(a.getString(), b.getString());
}
