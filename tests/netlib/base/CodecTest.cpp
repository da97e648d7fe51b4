// Byte-to-text codecs: RFC 4648 vectors, line breaking, the readers' tolerance
// of malformed text, quoted-printable, URL encodings and uuencoding.
#include "netlib/base/ContentCoding.h"
#include "netlib/base/DataBuffer.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/base/Uu.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

std::string sbText(const StringBuffer &sb) { return std::string(sb.getString(), static_cast<size_t>(sb.getLength())); }
std::string dbText(const DataBuffer &db) { return std::string(reinterpret_cast<const char *>(db.getData()), db.getSize()); }

std::string b64(const std::string &in)
{
    StringBuffer out;
    EXPECT_TRUE(ContentCoding::encodeBase64NoCrlf(in.data(), static_cast<uint32_t>(in.size()), out));
    return sbText(out);
}

std::string unb64(const std::string &in)
{
    uint32_t n = 0;
    bool ok = false;
    unsigned char *block = ContentCoding::decodeBase64Flagged(in.data(), static_cast<uint32_t>(in.size()), n, ok);
    EXPECT_TRUE(ok);
    std::string s(reinterpret_cast<const char *>(block), block ? n : 0);
    std::free(block);
    return s;
}

std::string b32(const std::string &in)
{
    StringBuffer out;
    EXPECT_TRUE(ContentCoding::encodeBase32(in.data(), static_cast<uint32_t>(in.size()), out));
    return sbText(out);
}

std::string unb32(const std::string &in)
{
    DataBuffer out;
    EXPECT_TRUE(ContentCoding::decodeBase32(in.data(), static_cast<uint32_t>(in.size()), out));
    return dbText(out);
}

} // namespace

TEST(ContentCoding, Rfc4648Vectors)
{
    struct Case {
        const char *plain, *base64, *base32, *base16;
    };
    const Case cases[] = {
        {"", "", "", ""},
        {"f", "Zg==", "MY======", "66"},
        {"fo", "Zm8=", "MZXQ====", "666F"},
        {"foo", "Zm9v", "MZXW6===", "666F6F"},
        {"foob", "Zm9vYg==", "MZXW6YQ=", "666F6F62"},
        {"fooba", "Zm9vYmE=", "MZXW6YTB", "666F6F6261"},
        {"foobar", "Zm9vYmFy", "MZXW6YTBOI======", "666F6F626172"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.plain);
        EXPECT_EQ(b64(c.plain), c.base64);
        EXPECT_EQ(unb64(c.base64), c.plain);
        EXPECT_EQ(b32(c.plain), c.base32);
        EXPECT_EQ(unb32(c.base32), c.plain);
        StringBuffer hex;
        hex.appendHexUpper(reinterpret_cast<const unsigned char *>(c.plain), static_cast<int>(std::string(c.plain).size()));
        EXPECT_EQ(sbText(hex), c.base16);
    }
}

TEST(ContentCoding, Base64LineBreaks)
{
    ContentCoding cc;
    auto enc = [&](const std::string &in) {
        StringBuffer out;
        cc.encodeBase64(in.data(), static_cast<uint32_t>(in.size()), out);
        return sbText(out);
    };
    EXPECT_EQ(enc("Man"), "TWFu\r\n");
    EXPECT_EQ(enc("M"), "TQ==\r\n");
    EXPECT_EQ(enc(""), "");
    const std::string b57(57, 'x'), b58(58, 'x');
    const std::string line = b64(b57);
    ASSERT_EQ(line.size(), 76u);
    EXPECT_EQ(enc(b57), line + "\r\n\r\n");  // a full last line is followed by an empty one
    EXPECT_EQ(enc(b58), line + "\r\neA==\r\n");
    cc.setMaxLineLen(5);
    EXPECT_EQ(cc.getMaxLineLen(), 10);
    const std::string text = enc(std::string(18, 'a'));
    EXPECT_EQ(text.find("\r\n"), 12u);  // lines of the smallest multiple of 4 not below 10
    StringBuffer url;
    ContentCoding::encodeBase64Url("\xfb\xff\xbf", 3, url);
    EXPECT_EQ(sbText(url), "-_-_");
}

TEST(ContentCoding, Base64ReaderSkipsAndStops)
{
    EXPECT_EQ(unb64("TW Fu"), "Man");
    EXPECT_EQ(unb64("TW\r\nFu"), "Man");
    EXPECT_EQ(unb64("TWFu=garbage"), "Man");
    EXPECT_EQ(unb64("TW,Fu"), "Man");
    EXPECT_EQ(unb64("TWFuT"), "Man");  // a single leftover character gives nothing
    uint32_t n = 7;
    bool ok = false;
    EXPECT_EQ(ContentCoding::decodeBase64Flagged("", 0, n, ok), nullptr);
    EXPECT_TRUE(ok);
    EXPECT_EQ(n, 0u);
    DataBuffer db;
    db.append("old", 3);
    EXPECT_TRUE(ContentCoding::decodeBase64ToDb("TWFu", 4, db));
    EXPECT_EQ(dbText(db), "Man");
}

TEST(ContentCoding, Base32ReaderCases)
{
    EXPECT_EQ(unb32("my======"), "f");
    EXPECT_EQ(unb32("MZXW6YTB\r\nOI======"), "foobar");
    EXPECT_EQ(unb32("MZXW6"), "foo");  // a short last group counts as padded
    EXPECT_EQ(unb32("MZ"), "f");
}

TEST(ContentCoding, QuotedPrintableWriting)
{
    ContentCoding cc;
    auto qp = [&](const std::string &in) {
        StringBuffer out;
        cc.encodeQuotedPrintable(in.data(), static_cast<uint32_t>(in.size()), out);
        return sbText(out);
    };
    EXPECT_EQ(qp("From me"), "=46rom me");
    EXPECT_EQ(qp("a "), "a=20");
    EXPECT_EQ(qp("a \r\nb"), "a=20\r\nb");
    EXPECT_EQ(qp("a\nb"), "a=0Ab");
    EXPECT_EQ(qp("\xe4"), "=E4");
    EXPECT_EQ(qp(".x"), "=2Ex");
    EXPECT_EQ(qp("a=b"), "a=3Db");
    // Soft line breaks keep every line within 76 characters.
    const std::string text = qp(std::string(200, '\xe4'));
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        EXPECT_LE(end - start, 76u);
        start = end + 2;
    }
}

TEST(ContentCoding, QuotedPrintableReading)
{
    auto unqp = [](const std::string &in) {
        DataBuffer out;
        EXPECT_TRUE(ContentCoding::decodeQuotedPrintable(in.data(), static_cast<uint32_t>(in.size()), out));
        return dbText(out);
    };
    EXPECT_EQ(unqp("a=3Db=\r\nc"), "a=bc");
    EXPECT_EQ(unqp("=FFFFFFE4"), "\xe4");
    EXPECT_EQ(unqp("=G1"), "=G1");
    EXPECT_EQ(unqp("x=e4"), "x\xe4");
    EXPECT_EQ(unqp("line  \nnext"), "line\r\nnext");
    DataBuffer out;
    EXPECT_FALSE(ContentCoding::decodeQuotedPrintable("", 0, out));
}

TEST(ContentCoding, UrlEncodings)
{
    struct Case {
        bool (*fn)(const void *, uint32_t, StringBuffer &);
        const char *in, *out;
    };
    const Case cases[] = {
        {urlEncodeBytes, "a b-c", "a+b%2Dc"},
        {urlEncodeRfc3986, "a b-c", "a%20b-c"},
        {urlEncodeRfc3986, "~_.!*", "~_.%21%2A"},
        {urlEncodeRfc2396, "!'()*~ ", "!'()*~%20"},
        {urlEncodeRfc1738, "$+,~", "$+,%7E"},
        {urlEncodeBytes, "\xe4/", "%E4%2F"},
    };
    for (const Case &c : cases) {
        StringBuffer out;
        c.fn(c.in, static_cast<uint32_t>(std::string(c.in).size()), out);
        EXPECT_EQ(sbText(out), c.out) << c.in;
    }
    DataBuffer db;
    urlDecodeToDb(StringBuffer("a+b%2dc%E4%4"), db);
    EXPECT_EQ(dbText(db), "a b-c\xe4");  // a '%' without two characters ends the text
}

TEST(Uu, EncodeAndDecode)
{
    DataBuffer data;
    data.append("Cat", 3);
    StringBuffer text;
    ASSERT_TRUE(Uu::uuencode(data, " ", "  ", text));
    EXPECT_EQ(sbText(text), "begin 644 file.dat\r\n#0V%T\r\n`\r\nend\r\n");

    DataBuffer back;
    StringBuffer mode, name;
    ASSERT_TRUE(Uu::uudecode("junk\nBEGIN 0755 my file.txt\n#0V%T\n`\nend\n", back, mode, name));
    EXPECT_EQ(dbText(back), "Cat");
    EXPECT_EQ(sbText(mode), "755");
    EXPECT_EQ(sbText(name), "my file.txt");

    StringBuffer empty;
    EXPECT_TRUE(Uu::uuencode(DataBuffer(), "644", "x", empty));
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_FALSE(Uu::uudecode("no header here\n", back, mode, name));
    EXPECT_FALSE(Uu::uudecode("begin 644\n", back, mode, name));  // no file name
}
