/*
 * Finds the charset name written in a document's own markup. getCharsetFromMeta walks the meta
 * tags in order, rewrites each with cleanTag and reads its attributes with getAttributeValue,
 * which depends on that rewriting because it expects name, '=' and quote to stand directly
 * together. The first content-type meta that has content decides; the XML declaration is consulted
 * when there is none. Nothing is kept between calls.
 */
#include "netlib/web/HtmlHelp.h"

#include "netlib/base/AsciiCase.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/StringBuffer.h"

#include <cstring>
#include <string>

namespace {

size_t findNoCase(const std::string &hay, const char *needle, size_t from = 0)
{
    size_t n = std::strlen(needle);
    if (n == 0 || hay.size() < n)
        return std::string::npos;
    for (size_t i = from; i + n <= hay.size(); ++i) {
        size_t k = 0;
        while (k < n && asciiLower(hay[i + k]) == asciiLower(needle[k]))
            ++k;
        if (k == n)
            return i;
    }
    return std::string::npos;
}

bool isWs(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string trimSpaces(const std::string &s)
{
    size_t b = 0, e = s.size();
    while (b < e && isWs(s[b]))
        ++b;
    while (e > b && isWs(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

void setSb(StringBuffer &sb, const std::string &s)
{
    sb.clear();
    sb.appendN(s.data(), static_cast<int>(s.size()));
}

} // namespace

// Tries name="..." over the whole tag before name='...', so a double-quoted match wins even when a
// single-quoted one stands earlier. The result is empty when the attribute or its closing quote is
// missing.
void HtmlHelp::getAttributeValue(const char *tagText, const char *name, StringBuffer &out)
{
    out.clear();
    if (!tagText || !name)
        return;
    std::string tag(tagText);
    char quote = '"';
    size_t p = findNoCase(tag, (std::string(name) + "=\"").c_str());
    if (p == std::string::npos) {
        quote = '\'';
        p = findNoCase(tag, (std::string(name) + "='").c_str());
        if (p == std::string::npos)
            return;
    }
    p += std::strlen(name) + 2;
    size_t e = tag.find(quote, p);
    if (e == std::string::npos)
        return;
    std::string v = trimSpaces(tag.substr(p, e - p));
    for (char &c : v)
        if (c == '\\')
            c = '/';
    setSb(out, v);
}

// One pass with i as the read position and out as the copy: charset = utf-8 comes out as
// charset="utf-8", the blanks around '=' gone and the quotes added. Text before the first '<' is
// skipped; without a '<' the result is empty.
void HtmlHelp::cleanTag(const char *tagText, StringBuffer &outSb, LogBase *log)
{
    if (log)
        log->logData("cleaning_tag", tagText ? tagText : "");
    outSb.clear();
    std::string in = tagText ? tagText : "";
    std::string out;
    const char *label = nullptr;
    size_t i = in.find('<');
    auto skipWs = [&] {
        while (i < in.size() && isWs(in[i]))
            ++i;
    };
    // Carriage returns go and line feeds turn into blanks, so a tag broken over lines ends up on
    // one.
    auto finish = [&](const char *lbl) {
        std::string r;
        for (char c : out)
            if (c != '\r')
                r += c == '\n' ? ' ' : c;
        if (log)
            log->logData(lbl, r.c_str());
        setSb(outSb, r);
    };
    if (i == std::string::npos) {
        if (log)
            log->logInfo("clean_tag_1");
        return;
    }
    out += '<';
    ++i;
    skipWs();
    while (i < in.size() && !isWs(in[i]))
        out += in[i++];
    skipWs();
    if (i < in.size() && in[i] == '>') {
        out += '>';
        finish("clean_tag_2");
        return;
    }
    int count = 0;
    for (;;) {
        std::string attr = " ";
        if (i < in.size() && (in[i] == '"' || in[i] == '\''))
            ++i;
        while (i < in.size() && !isWs(in[i]) && in[i] != '>' && in[i] != '=')
            attr += in[i++];
        skipWs();
        std::string a2;
        // Colons leave the name: xml:lang is written as xmllang.
        for (char c : attr)
            if (c != ':')
                a2 += c;
        attr = a2;
        char c = i < in.size() ? in[i] : 0;
        // A letter after the blanks starts the next attribute, so this one has no value and is
        // copied bare. The next round consumes that letter, so the loop moves on although count is
        // not raised.
        if (asciiIsAlpha(c)) {
            out += attr;
            continue;
        }
        if (c == '>') {
            out += attr + ">";
            finish("clean_tag_6");
            return;
        }
        if (c != '=') {
            out = trimSpaces(out);
            // A tag without blanks had its '>' taken along with the name above and must not get a
            // second one.
            if (out.empty() || out.back() != '>')
                out += '>';
            label = "clean_tag_3";
            break;
        }
        out += attr + "=";
        ++i;
        skipWs();
        if (i < in.size() && in[i] == '\\')
            ++i;
        char quote;
        if (i < in.size() && (in[i] == '"' || in[i] == '\'')) {
            quote = in[i++];
            out += quote;
            std::string v;
            // A quote behind a backslash belongs to the value; without a closing quote the rest of
            // the text is taken.
            while (i < in.size() && !(in[i] == quote && (v.empty() || v.back() != '\\')))
                v += in[i++];
            size_t q;
            // getAttributeValue ends a value at the first matching quote, so a\"b is stored as
            // a&quot;b to be read back whole.
            while ((q = v.find("\\\"")) != std::string::npos)
                v.replace(q, 2, "&quot;");
            out += v;
        } else {
            std::string v;
            while (i < in.size() && !isWs(in[i]) && in[i] != '>')
                v += in[i++];
            // A value holding a double quote is wrapped in single ones, since a double quote
            // around it would end it early.
            quote = v.find('"') != std::string::npos ? '\'' : '"';
            out += quote;
            out += v;
        }
        skipWs();
        if (i < in.size() && (in[i] == '"' || in[i] == '\''))
            ++i;
        if (!out.empty() && out.back() == '\\')
            out.pop_back();
        out += quote;
        skipWs();
        if (i < in.size() && in[i] == '>') {
            out += '>';
            label = "clean_tag_4";
            break;
        }
        // Stops at the 101st attribute with a value; bare ones are not counted.
        if (++count > 100) {
            label = "clean_tag_5";
            break;
        }
        if (i >= in.size()) {
            // Ran out of text inside the tag: close it as the '>' would.
            out += '>';
            label = "clean_tag_4";
            break;
        }
    }
    finish(label);
}

void HtmlHelp::getCharsetFromMeta(const char *textIn, StringBuffer &out)
{
    if (!textIn)
        return;
    out.clear();
    std::string text(textIn);
    size_t pos = 0;
    while ((pos = findNoCase(text, "<meta", pos)) != std::string::npos) {
        // Up to the next '>' outside quotes.
        size_t i = pos;
        // The open quote character, or 0 outside quotes: the '>' in content="a>b" does not end the
        // tag.
        char q = 0;
        while (i < text.size()) {
            char c = text[i];
            if (q) {
                if (c == q)
                    q = 0;
            } else if (c == '"' || c == '\'') {
                q = c;
            } else if (c == '>') {
                break;
            }
            ++i;
        }
        std::string tag = text.substr(pos, i - pos) + ">";
        pos = i;
        StringBuffer cleaned, equiv, content;
        cleanTag(tag.c_str(), cleaned, nullptr);
        getAttributeValue(cleaned.getString(), "HTTP-EQUIV", equiv);
        getAttributeValue(cleaned.getString(), "content", content);
        if (!equiv.equalsIgnoreCase("content-type") || content.isEmpty())
            continue;
        std::string cv = content.getString();
        size_t cs = findNoCase(cv, "CHARSET=");
        if (cs != std::string::npos) {
            std::string v = cv.substr(cs + 8);
            // The first of these that occurs, tried in this order, cuts the name: "utf-8; x" gives
            // "utf-8".
            for (char stop : {'"', ';', ' '}) {
                size_t e = v.find(stop);
                if (e != std::string::npos) {
                    v.erase(e);
                    break;
                }
            }
            setSb(out, v);
        } else {
            getAttributeValue(cleaned.getString(), "CHARSET", out);
        }
        // This tag settles the search even when it named no charset; the XML declaration is then
        // not looked at.
        return;
    }
    if (findNoCase(text, "<?xml ") == std::string::npos)
        return;
    size_t enc = findNoCase(text, "encoding=\"");
    if (enc == std::string::npos)
        return;
    enc += 10;
    size_t e = text.find('"', enc);
    std::string v = text.substr(enc, e == std::string::npos ? std::string::npos : e - enc);
    StringBuffer sb(v.c_str());
    // The declaration was matched as one-byte characters, which UTF-16 text would not contain, so
    // that name is not reported and out stays empty.
    if (!sb.equalsIgnoreCase("utf-16"))
        setSb(out, v);
}

void HtmlHelp::getCharsetFromMetaSb(const StringBuffer &text, StringBuffer &out)
{
    getCharsetFromMeta(text.getString(), out);
}
