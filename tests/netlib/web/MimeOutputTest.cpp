// Writing MIME header fields: values encoded in the chosen charset and folded,
// read back by Python's email package; the HTTP form stays on one line.
#include "netlib/base/LogBase.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/base/vqCharset.h"
#include "netlib/web/MimeHeader.h"
#include "PythonJudge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One line per field: its name, a tab, and what the email package reads:
// addresses as [name, address] pairs, parameters as [type, {name: value}],
// anything else as text.
const char *kHeaderJudge = R"PY(
import sys, json, email, email.policy
raw = open(sys.argv[1], 'rb').read()
msg = email.message_from_bytes(raw + b'\r\n\r\nbody\r\n', policy=email.policy.default)
for name, value in msg.items():
    if hasattr(value, 'addresses'):
        v = [[a.display_name, a.addr_spec] for a in value.addresses]
    elif hasattr(value, 'params'):
        v = [getattr(value, 'content_type', value.split(';')[0].strip()), dict(value.params)]
    else:
        v = str(value)
    print(name + '\t' + json.dumps(v, ensure_ascii=False, sort_keys=True))
longest = max(len(l) for l in raw.split(b'\r\n'))
print('longest\t' + str(longest))
)PY";

// Writes header fields from name and value pairs and checks the result in two ways: against exact
// text for short cases, and by letting Python's email package decode it for long ones. This helper
// builds the header field by field and assembles it in the given charset, the form used for mail.
// The last test builds its header itself, because it needs the HTTP form, which encodes values but
// does not fold them. In both forms the header takes over the fields made with new, and the text
// ends without a line end.
std::string assemble(const std::vector<std::pair<std::string, std::string>> &fields, const char *charset)
{
    LogNull log;
    MimeHeader h;
    for (const auto &[n, v] : fields) {
        auto *f = new MimeField();
        f->setNameValue(n.c_str(), v.c_str(), log);
        h.addField(f);
    }
    _vqCharset cs;
    cs.setByName(charset);
    StringBuffer out;
    h.AssembleMimeHeader(out, nullptr, cs, false, log, false);
    return out.getString();
}

} // namespace

TEST(MimeOutput, EncodedAndFoldedHeadersDecodeWithPythonEmail)
{
    // Too long for one line and not plain ASCII, so it has to be split into several encoded words.
    // The ASCII text below tests folding without any encoding.
    const std::string longSubject =
        "Bestellung f\xC3\xBCr Fotob\xC3\xBC" "cher und Kalender mit gr\xC3\xB6\xC3\x9F" "eren Seiten und vielen "
        "Bildern aus dem Urlaub am Meer";
    const std::string asciiSubject(
        "one two three four five six seven eight nine ten eleven twelve thirteen fourteen fifteen sixteen");
    // The comma in the second name means its quotes must survive the encoding, or the judge would
    // see one more address. The two file names put non-ASCII text into parameters, which the judge
    // reads differently from free text.
    const std::vector<std::pair<std::string, std::string>> fields = {
        {"Subject", longSubject},
        {"To", "J\xC3\xB6rg M\xC3\xBCller <joerg@example.com>, \"Ren\xC3\xA9, Jr.\" <rene@example.com>, "
               "plain@example.com"},
        {"Content-Type", "text/plain; charset=utf-8; name=\"Gr\xC3\xBC\xC3\x9F" "e.txt\""},
        {"Content-Disposition", "attachment; filename=\"\xC3\x9C" "bersicht M\xC3\xA4rz 2026.pdf\""},
        {"X-Note", asciiSubject + " " + asciiSubject},
        {"Comments", asciiSubject},
    };
    // Written in the judge's own form: a name, a tab and JSON with sorted keys and unescaped
    // UTF-8. An address without a name gives an empty string.
    const std::string want =
        "Subject\t\"" + longSubject + "\"\n"
        "To\t[[\"J\xC3\xB6rg M\xC3\xBCller\", \"joerg@example.com\"], [\"Ren\xC3\xA9, Jr.\", \"rene@example.com\"], "
        "[\"\", \"plain@example.com\"]]\n"
        "Content-Type\t[\"text/plain\", {\"charset\": \"utf-8\", \"name\": \"Gr\xC3\xBC\xC3\x9F" "e.txt\"}]\n"
        "Content-Disposition\t[\"attachment\", {\"filename\": \"\xC3\x9C" "bersicht M\xC3\xA4rz 2026.pdf\"}]\n"
        "X-Note\t\"" + asciiSubject + " " + asciiSubject + "\"\n"
        "Comments\t\"" + asciiSubject + "\"\n";
    // One expected result serves all four charsets. us-ascii cannot hold the umlauts, yet the text
    // must still decode without loss.
    for (const char *charset : {"utf-8", "windows-1252", "iso-8859-1", "us-ascii"}) {
        SCOPED_TRACE(charset);
        std::string text = assemble(fields, charset);
        EXPECT_NE(text.substr(text.size() - 2), "\r\n");
        std::string judged = runPythonJudge(kHeaderJudge, text);
        // The judge's last line gives the longest raw line and is cut off before the fields are
        // compared.
        size_t cut = judged.find("longest\t");
        ASSERT_NE(cut, std::string::npos) << judged;
        EXPECT_EQ(judged.substr(0, cut), want) << text;
        // The offset 8 skips "longest" and the tab. The number counts bytes without the line end,
        // so this is the folding limit.
        EXPECT_LE(std::stoi(judged.substr(cut + 8)), 78) << text;
    }
}

TEST(MimeOutput, WordFormsAndParameterQuoting)
{
    const std::string s = "Gr\xC3\xBC\xC3\x9F" "e";
    // With utf-8 chosen the word is in base64, with windows-1252 in the Q form, where ü and ß are
    // the single bytes FC and DF.
    EXPECT_EQ(assemble({{"Subject", s}}, "utf-8"), "Subject: =?utf-8?B?R3LDvMOfZQ==?=");
    EXPECT_EQ(assemble({{"Subject", s}}, "windows-1252"), "Subject: =?windows-1252?Q?Gr=FC=DFe?=");
    // What windows-1252 cannot hold goes to iso-8859-2, then to UTF-8.
    EXPECT_EQ(assemble({{"Subject", "\xC5\x81\xC3\xB3" "d\xC5\xBA"}}, "windows-1252"),
              "Subject: =?iso-8859-2?Q?=A3=F3d=BC?=");
    // The fallback to UTF-8 keeps the Q form, unlike utf-8 chosen by the caller.
    EXPECT_EQ(assemble({{"Subject", "\xE4\xB8\xAD"}}, "windows-1252"), "Subject: =?utf-8?Q?=E4=B8=AD?=");
    EXPECT_EQ(assemble({{"Content-Type", "text/plain; format=flowed"}}, "utf-8"),
              "Content-Type: text/plain; format=flowed");
    // The charset value gains quotes, while format=flowed above stays as it was.
    EXPECT_EQ(assemble({{"Content-Type", "text/plain; charset=utf-8"}}, "utf-8"),
              "Content-Type: text/plain; charset=\"utf-8\"");
    // An empty value leaves no blank after the colon, and a header without fields gives an empty
    // text.
    EXPECT_EQ(assemble({{"X-Empty", ""}}, "utf-8"), "X-Empty:");
    EXPECT_EQ(assemble({}, "utf-8"), "");
    // At 241 characters the value is far over the folding limit and has a blank to break at, yet
    // User-Agent stays on one line.
    const std::string ua(120, 'u');
    EXPECT_EQ(assemble({{"User-Agent", ua + " " + ua}}, "utf-8"), "User-Agent: " + ua + " " + ua);
}

TEST(MimeOutput, HttpFormIsOneLinePerFieldWithoutFinalLineEnd)
{
    LogNull log;
    MimeHeader h;
    std::string longValue;
    // Gives 260 characters with a blank after each token, so folding would show up as extra line
    // ends in the count below.
    for (int i = 0; i < 30; ++i)
        longValue += "token" + std::to_string(i) + "; ";
    const std::vector<std::pair<std::string, std::string>> fields = {
        {"Host", "h.example"}, {"Content-Type", "text/plain"}, {"Content-Length", "5"},
        {"X-Long", longValue}, {"X-Name", "J\xC3\xB6rg"},
        {"Accept-Charset", "ISO-8859-1,utf-8;q=0.7,*;q=0.7"}, {"Cookie", "a=b.c; d=e-f"},
    };
    for (const auto &[n, v] : fields) {
        auto *f = new MimeField();
        f->setNameValue(n.c_str(), v.c_str(), log);
        h.addField(f);
    }
    _vqCharset cs;
    cs.setByName("utf-8");
    StringBuffer out;
    // Called with these flags, the output leaves out the Content-Type and Content-Length fields
    // set above.
    h.getMimeHeaderHttp(out, cs, true, true, log, false);
    std::string text = out.getString();
    // X-Long follows Host directly because the two fields between them were dropped.
    EXPECT_EQ(text.rfind("Host: h.example\r\nX-Long: token0; token1;", 0), 0u) << text;
    EXPECT_EQ(text.find("Content-"), std::string::npos);
    EXPECT_NE(text.find("\r\nX-Name: =?utf-8?B?"), std::string::npos) << text;
    size_t lines = 0;
    for (size_t p = 0; (p = text.find("\r\n", p)) != std::string::npos; p += 2)
        ++lines;
    // Seven fields less two make five lines, joined by four line ends. A folded value or a line
    // end after the last field would raise the count.
    EXPECT_EQ(lines, 4u) << text;
    // Commas, semicolons and equals signs pass through without added quotes or encoding.
    EXPECT_NE(text.find("\r\nAccept-Charset: ISO-8859-1,utf-8;q=0.7,*;q=0.7\r\nCookie: a=b.c; d=e-f"),
              std::string::npos)
        << text;
    EXPECT_NE(text.back(), '\n');
}
