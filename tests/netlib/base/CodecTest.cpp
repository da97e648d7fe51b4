// Byte-to-text codecs: RFC 4648 vectors, line breaking, the readers' tolerance
// of malformed text, quoted-printable, URL encodings and uuencoding.
#include "netlib/base/ContentCoding.h"
#include "netlib/base/DataBuffer.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/base/Uu.h"

#include "netlib/NetTestUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using qbtest::str;

namespace {

// Builds the string from pointer and length, so a zero byte inside the buffer would not cut the
// compared text short.
std::string sbText(const StringBuffer &sb) { return std::string(sb.getString(), static_cast<size_t>(sb.getLength())); }
// EXPECT_TRUE does not stop the test, so a failed encoding is reported here and the caller still
// compares whatever text came out.
std::string b64(const std::string &in)
{
    StringBuffer out;
    EXPECT_TRUE(ContentCoding::encodeBase64NoCrlf(in.data(), static_cast<uint32_t>(in.size()), out));
    return sbText(out);
}

// The decoder hands over a heap block that the caller must release with std::free, and reports its
// length and a success flag through the last two arguments.
std::string unb64(const std::string &in)
{
    uint32_t n = 0;
    bool ok = false;
    unsigned char *block = ContentCoding::decodeBase64Flagged(in.data(), static_cast<uint32_t>(in.size()), n, ok);
    EXPECT_TRUE(ok);
    // Empty input yields a null block, so the length is forced to 0 then and nothing is read
    // through the null pointer. std::free accepts null as well.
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

// Unlike the quoted-printable reader, the base32 reader is expected to succeed on empty input; the
// first vector relies on that.
std::string unb32(const std::string &in)
{
    DataBuffer out;
    EXPECT_TRUE(ContentCoding::decodeBase32(in.data(), static_cast<uint32_t>(in.size()), out));
    return str(out);
}

} // namespace

// The prefixes of "foobar" cover every remainder a base64 group (3 bytes) and a base32 group (5
// bytes) can leave, and so each padding length. For example "f" is 01100110: base64 cuts it into
// 011001 and 100000, which are 25 and 32, "Zg"; base32 cuts it into 01100 and 11000, which are 12
// and 24, "MY".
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
        // The helpers' own expectations fail on lines inside the helpers, so the trace is what
        // names the vector being run.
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

// encodeBase64 works on an instance because it obeys that object's line length, while
// encodeBase64NoCrlf is static and gives the unbroken text to compare with.
TEST(ContentCoding, Base64LineBreaks)
{
    ContentCoding cc;
    // The coder is captured by reference, so the setMaxLineLen call further down changes what this
    // lambda produces.
    auto enc = [&](const std::string &in) {
        StringBuffer out;
        cc.encodeBase64(in.data(), static_cast<uint32_t>(in.size()), out);
        return sbText(out);
    };
    EXPECT_EQ(enc("Man"), "TWFu\r\n");
    EXPECT_EQ(enc("M"), "TQ==\r\n");
    EXPECT_EQ(enc(""), "");
    // 57 bytes make 19 groups of 3 and so exactly 76 characters, one full line at the default
    // length. The 58th byte is the first to need a second line: 'x' is 0x78, which encodes as
    // "eA==".
    const std::string b57(57, 'x'), b58(58, 'x');
    const std::string line = b64(b57);
    ASSERT_EQ(line.size(), 76u);
    EXPECT_EQ(enc(b57), line + "\r\n\r\n");  // a full last line is followed by an empty one
    EXPECT_EQ(enc(b58), line + "\r\neA==\r\n");
    // A length of 5 is raised to 10. The 18 bytes encode to 24 characters, which then break into
    // two lines of 12.
    cc.setMaxLineLen(5);
    EXPECT_EQ(cc.getMaxLineLen(), 10);
    const std::string text = enc(std::string(18, 'a'));
    EXPECT_EQ(text.find("\r\n"), 12u);  // lines of the smallest multiple of 4 not below 10
    StringBuffer url;
    // The three bytes split into the 6-bit values 62, 63, 62, 63. The standard alphabet would
    // write them as "+/+/"; the URL alphabet uses '-' and '_'.
    ContentCoding::encodeBase64Url("\xfb\xff\xbf", 3, url);
    EXPECT_EQ(sbText(url), "-_-_");
}

// Blanks, line breaks and a comma are skipped wherever they stand, whereas the first '=' ends the
// reading, so text after it is ignored without an error.
TEST(ContentCoding, Base64ReaderSkipsAndStops)
{
    EXPECT_EQ(unb64("TW Fu"), "Man");
    EXPECT_EQ(unb64("TW\r\nFu"), "Man");
    EXPECT_EQ(unb64("TWFu=garbage"), "Man");
    EXPECT_EQ(unb64("TW,Fu"), "Man");
    EXPECT_EQ(unb64("TWFuT"), "Man");  // a single leftover character gives nothing
    // Both outputs start with the wrong value, which proves that the decoder sets them even when
    // there is nothing to decode.
    uint32_t n = 7;
    bool ok = false;
    EXPECT_EQ(ContentCoding::decodeBase64Flagged("", 0, n, ok), nullptr);
    EXPECT_TRUE(ok);
    EXPECT_EQ(n, 0u);
    DataBuffer db;
    // The old content must vanish: decodeBase64ToDb replaces what the buffer holds and does not
    // append to it.
    db.append("old", 3);
    EXPECT_TRUE(ContentCoding::decodeBase64ToDb("TWFu", 4, db));
    EXPECT_EQ(str(db), "Man");
}

// Lower case is accepted and line breaks are skipped. Unpadded groups give their whole bytes: five
// characters carry 25 bits, so 3 bytes come out and the spare bit is dropped; two characters carry
// 10 bits and give 1 byte.
TEST(ContentCoding, Base32ReaderCases)
{
    EXPECT_EQ(unb32("my======"), "f");
    EXPECT_EQ(unb32("MZXW6YTB\r\nOI======"), "foobar");
    EXPECT_EQ(unb32("MZXW6"), "foo");  // a short last group counts as padded
    EXPECT_EQ(unb32("MZ"), "f");
}

// Some characters are escaped for their position only: 'F' of "From " and '.' at the start of a
// line, because mailbox files and SMTP give those a meaning, and a blank at the end of a line,
// because transport may strip it. CR LF stays a line break, but a lone LF is data and becomes =0A.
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
    // A fuzz finding: after "=FF" a plain "FFFF.." read back as one
    // sign-extended byte and lost the rest; the 'F' after it is escaped now.
    const std::string ffThenF = qbtest::readFile(QB_SOURCE_DIR "/tests/data/fuzz_qp_ff_before_plain_ffff.bin");
    // The literal is in two parts because a \x escape takes in every hex digit that follows, so
    // the plain F's would otherwise become part of it.
    ASSERT_EQ(ffThenF, "\xff\xff" "FFFFFF");
    // Only the first of the six F's is escaped. That separates the plain ones from "=FF", and the
    // other five can stay as they are.
    EXPECT_EQ(qp(ffThenF), "=FF=FF=46FFFFF");
    DataBuffer back;
    const std::string text0 = qp(ffThenF);
    EXPECT_TRUE(ContentCoding::decodeQuotedPrintable(text0.data(), static_cast<uint32_t>(text0.size()), back));
    EXPECT_EQ(str(back), ffThenF);
    EXPECT_EQ(qp("\xff" "A\xff\r\nFFFF"), "=FFA=FF\r\nFFFF");  // only on the same line
    // Soft line breaks keep every line within 76 characters.
    const std::string text = qp(std::string(200, '\xe4'));
    // The 200 escaped bytes take 600 characters, so the text has to be broken several times. The
    // measured length includes the '=' that marks a soft break.
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        EXPECT_LE(end - start, 76u);
        // After the last line this moves start beyond the end of the text, which ends the loop.
        start = end + 2;
    }
}

// Malformed escapes are kept as text and still count as success; among these cases only empty
// input returns false. Blanks before a line end are dropped and a lone LF is read as CR LF.
// "=FFFFFFE4" is a byte printed after sign extension, and it is taken as the single byte E4.
TEST(ContentCoding, QuotedPrintableReading)
{
    auto unqp = [](const std::string &in) {
        DataBuffer out;
        EXPECT_TRUE(ContentCoding::decodeQuotedPrintable(in.data(), static_cast<uint32_t>(in.size()), out));
        return str(out);
    };
    EXPECT_EQ(unqp("a=3Db=\r\nc"), "a=bc");
    EXPECT_EQ(unqp("=FFFFFFE4"), "\xe4");
    EXPECT_EQ(unqp("=G1"), "=G1");
    EXPECT_EQ(unqp("x=e4"), "x\xe4");
    EXPECT_EQ(unqp("line  \nnext"), "line\r\nnext");
    DataBuffer out;
    EXPECT_FALSE(ContentCoding::decodeQuotedPrintable("", 0, out));
}

// Each row pins which characters a variant leaves alone. urlEncodeBytes is the one that writes a
// blank as '+' and escapes '-', while the RFC variants write %20 and differ over '~' and the
// punctuation marks.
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
    // Decoding carries on past the damage: the result is false because of the cut "%4", yet
    // everything before it is decoded, including lower-case %2d.
    EXPECT_FALSE(urlDecodeToDb(StringBuffer("a+b%2dc%E4%4"), db));
    EXPECT_EQ(str(db), "a b-c\xe4%4");  // a '%' without two hex digits stays as it is
}

// Damaged text for the hex, URL and uu readers, as fixtures: the reader
// reports it (false) and appends its lenient reading; sound text reads clean.
TEST(ContentCoding, DamagedTextIsReported)
{
    enum Codec { Hex, Url, Uu };
    struct Fixture {
        const char *file;
        Codec codec;
        bool ok;
        // A std::string rather than a char pointer, since expected bytes may include zero. Such
        // rows must pass an explicit length, or the literal would end at its first byte.
        std::string bytes;
    };
    const Fixture fixtures[] = {
        {"codec_hex_with_blank.txt", Hex, false, std::string("\x00\x90\x1b", 3)},  // "0A 1B" read leniently
        {"codec_hex_odd_digits.txt", Hex, false, std::string("\x00\xa1", 2)},
        {"codec_hex_sound.txt", Hex, true, "\x0a\x1b\xff"},
        {"codec_url_bad_escape.txt", Url, false, "a%ZZb"},
        {"codec_url_cut_escape.txt", Url, false, "ab%4"},
        {"codec_url_sound.txt", Url, true, "a b-c\xe4"},
        {"codec_uu_without_end_line.uu", Uu, false, "Cat"},
        {"codec_uu_without_end_after_zero_line.uu", Uu, false, "Cat"},
        {"codec_uu_outside_alphabet.uu", Uu, false, "AaT"},
        {"codec_uu_sound.uu", Uu, true, "Cat"},
    };
    for (const Fixture &f : fixtures) {
        SCOPED_TRACE(f.file);
        const std::string text = qbtest::readFile(std::string(QB_SOURCE_DIR "/tests/data/") + f.file);
        // Stops here when the fixture gives no text, so that a missing file is not mistaken for a
        // codec failure.
        ASSERT_FALSE(text.empty());
        DataBuffer out;
        bool ok = false;
        if (f.codec == Hex) {
            StringBuffer sb(text.c_str());
            // Blanks and line ends around the digits are removed first, so only what lies between
            // the digits can count as damage.
            sb.trimWhitespace();
            ok = sb.hexDecodeInto(out);
            // The buffer's decoding by name refuses it outright.
            DataBuffer named;
            EXPECT_EQ(named.appendEncoded(text.c_str(), "hex"), f.ok);
            // A refusal must leave the buffer empty, without the partly decoded bytes that
            // hexDecodeInto keeps.
            EXPECT_EQ(named.getSize(), f.ok ? f.bytes.size() : 0u);
        } else if (f.codec == Url) {
            ok = urlDecodeToDb(StringBuffer(text.c_str()), out);
            DataBuffer named;
            EXPECT_EQ(named.appendEncoded(text.c_str(), "url"), f.ok);
        } else {
            StringBuffer mode, name;
            // The local enumerator Uu does not hide the class here, because name lookup before
            // "::" ignores anything that is not a type or namespace.
            ok = Uu::uudecode(text.c_str(), out, mode, name);
            EXPECT_EQ(sbText(name), "cat.txt");
        }
        EXPECT_EQ(ok, f.ok);
        EXPECT_EQ(str(out), f.bytes);
    }
}

TEST(Uu, EncodeAndDecode)
{
    DataBuffer data;
    data.append("Cat", 3);
    StringBuffer text;
    // A blank mode and a blank name fall back to 644 and file.dat.
    ASSERT_TRUE(Uu::uuencode(data, " ", "  ", text));
    // Each character is a value plus 32: '#' is 35, a line of 3 bytes. "Cat" splits into 16, 54, 5
    // and 52, which gives "0V%T". The backquote line stands for length zero.
    EXPECT_EQ(sbText(text), "begin 644 file.dat\r\n#0V%T\r\n`\r\nend\r\n");

    DataBuffer back;
    StringBuffer mode, name;
    // The reader passes over lines before the header, matches "begin" in either case, drops the
    // mode's leading zero, keeps blanks within the name and accepts bare LF line ends.
    ASSERT_TRUE(Uu::uudecode("junk\nBEGIN 0755 my file.txt\n#0V%T\n`\nend\n", back, mode, name));
    EXPECT_EQ(str(back), "Cat");
    EXPECT_EQ(sbText(mode), "755");
    EXPECT_EQ(sbText(name), "my file.txt");

    // Empty data is a success that writes nothing, not even the begin and end lines.
    StringBuffer empty;
    EXPECT_TRUE(Uu::uuencode(DataBuffer(), "644", "x", empty));
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_FALSE(Uu::uudecode("no header here\n", back, mode, name));
    EXPECT_FALSE(Uu::uudecode("begin 644\n", back, mode, name));  // no file name
}
