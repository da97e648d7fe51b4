// The charset a document declares: meta elements, the XML declaration, and
// the tag cleaner that makes attributes readable.
#include "netlib/base/StringBuffer.h"
#include "netlib/web/HtmlHelp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(HtmlHelp, CharsetFromDocument)
{
    // The first Content-Type meta settles the answer: without a charset it gives an empty result
    // even though an XML declaration follows. A charset attribute counts inside such a meta but
    // not in a meta of its own, and a declared UTF-16 is reported as empty. A > inside quotes does
    // not end a tag.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"<meta http-equiv=\"Content-Type\" content=\"text/html\"><?xml version=\"1.0\" encoding=\"koi8-r\"?>", ""},
        {"<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=ISO-8859-1\"></head>",
         "ISO-8859-1"},
        {"<META HTTP-EQUIV=content-type CONTENT='text/html;charset=windows-1252'>", "windows-1252"},
        {"<meta http-equiv=\"content-type\" content=\"text/html\" charset=\"koi8-r\">", "koi8-r"},
        {"<meta charset=\"utf-8\"><p>no decision</p>", ""},
        {"<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><meta charset=\"utf-8\">", "Shift_JIS"},
        {"<?xml version=\"1.0\" encoding=\"UTF-16\"?><a/>", ""},
        {"<meta name=\"x\" content=\"a>b\" http-equiv=\"refresh\"><meta http-equiv=\"Content-Type\" "
         "content=\"text/html; charset=euc-jp\">",
         "euc-jp"},
        {"<meta http-equiv=\"Content-Type\" content=\"a > b; charset=big5\">", "big5"},
        {"no markup at all", ""},
    };
    for (const auto &[doc, want] : cases) {
        // The old content shows that a document without a usable charset clears the output instead
        // of leaving it alone. A null document, tested below, does leave it alone.
        StringBuffer out("stale");
        HtmlHelp::getCharsetFromMeta(doc.c_str(), out);
        EXPECT_EQ(out.getString(), want) << doc;
    }
    StringBuffer untouched("kept");
    HtmlHelp::getCharsetFromMeta(nullptr, untouched);
    EXPECT_STREQ(untouched.getString(), "kept");
}

TEST(HtmlHelp, CleanTag)
{
    // Bare values gain double quotes, values already quoted keep their own, and a line break
    // between attributes becomes a single space.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"<meta http-equiv=Content-Type content=text/html>", "<meta http-equiv=\"Content-Type\" content=\"text/html\">"},
        {"<br>", "<br>"},
        {"<input\n disabled name='x'>", "<input disabled name='x'>"},
        {"<a href=\"x>y\">", "<a href=\"x>y\">"},
        {"no tag", ""},
    };
    for (const auto &[tag, want] : cases) {
        StringBuffer out;
        HtmlHelp::cleanTag(tag.c_str(), out, nullptr);
        EXPECT_EQ(out.getString(), want) << tag;
    }
    std::string many = "<x";
    for (int i = 0; i < 150; ++i)
        many += " a" + std::to_string(i) + "=v";
    many += ">";
    StringBuffer out;
    HtmlHelp::cleanTag(many.c_str(), out, nullptr);
    std::string s = out.getString();
    // Of a0 to a149 the attributes up to a100 survive, which makes 101. The rest is cut together
    // with the closing bracket, so a caller cannot count on finding one.
    EXPECT_NE(s.find("a100=\"v\""), std::string::npos);
    EXPECT_EQ(s.find("a101="), std::string::npos);
    EXPECT_NE(s.back(), '>');
}
