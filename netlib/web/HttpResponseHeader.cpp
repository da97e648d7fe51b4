/*
 * Turns the raw text of an HTTP response header into a status code, reason phrase, body length and
 * field list, and writes them out again as text. Parsing starts from a cleared object and runs in
 * a fixed order: status line, fields, then the Content-Length check over the parsed fields. A stop
 * on the way keeps the status line and any status code or fields already stored, so a caller has
 * to look at the problem text as well as the status code. The query methods only read the stored
 * fields.
 */
#include "netlib/web/HttpResponseHeader.h"

#include "netlib/base/BaseFunctions.h"
#include "netlib/base/DataBuffer.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/vqCharset.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <strings.h>

void HttpResponseHeader::clear()
{
    m_fields.clear();
    m_statusText.clear();
    m_statusLine.clear();
    m_statusCode = 0;
    m_contentLength = 0;
    m_hasContentLength = false;
    m_problem = nullptr;
}

void HttpResponseHeader::resetTo200()
{
    m_statusCode = 200;
    m_statusText.clear();
    m_fields.clear();
    m_contentLength = 0;
    m_hasContentLength = false;
    m_problem = nullptr;
}

void HttpResponseHeader::copyFrom(const HttpResponseHeader &other)
{
    m_statusCode = other.m_statusCode;
    m_contentLength = other.m_contentLength;
    m_hasContentLength = other.m_hasContentLength;
    // The pointer is null or refers to a string literal, so sharing it between two objects raises
    // no question of ownership.
    m_problem = other.m_problem;
    m_statusText.setSb(other.m_statusText);
    m_statusLine.setSb(other.m_statusLine);
    m_fields.copyFrom(other.m_fields);
}

void HttpResponseHeader::parseBytes(const DataBuffer &bytes, LogBase &log)
{
    // parse searches with C string functions, so the bytes, which carry no terminator of their
    // own, are copied into a string buffer first.
    StringBuffer text;
    text.appendN(reinterpret_cast<const char *>(bytes.getData()), static_cast<int>(bytes.getSize()));
    parse(text.getString(), log);
}

namespace {
// Content-Length = 1*DIGIT (RFC 9110 8.6); a list of equal values counts as
// one. False for anything else: a sign, trailing bytes, more than 2^63-1.
bool parseLengthElement(const char *b, const char *e, int64_t &out)
{
    // Blanks go first so that the second element of "5, 5" reads as 5. An element with nothing
    // else in it is refused, as in "5,".
    while (b < e && (*b == ' ' || *b == '\t'))
        ++b;
    while (e > b && (e[-1] == ' ' || e[-1] == '\t'))
        --e;
    if (b == e)
        return false;
    uint64_t v = 0;
    for (const char *p = b; p < e; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        v = v * 10 + uint64_t(*p - '0');
        if (v > uint64_t(INT64_MAX))
            return false;
    }
    out = int64_t(v);
    return true;
}
} // namespace

void HttpResponseHeader::parse(const char *text, LogBase &log)
{
    clear();
    if (!text)
        return;
    // The status line ends at the first CR, or at the end of the text when there is none; in that
    // case no fields are parsed.
    const char *cr = std::strchr(text, '\r');
    const char *lineEnd = cr ? cr : text + std::strlen(text);
    m_statusLine.appendN(text, static_cast<int>(lineEnd - text));
    if (std::strncmp(text, "HTTP", 4) != 0)
        return;
    const char *sp1 = std::strchr(text, ' ');
    if (!sp1 || sp1 > lineEnd)
        return;
    // status-code = 3DIGIT, followed by SP or the end of the line (RFC 9112 4).
    const char *d = sp1 + 1;
    // The length test comes first and keeps the digit reads inside the line. "HTTP/1.1 404 Not
    // Found" gives 4*100 + 0*10 + 4 = 404, while "2000" is refused because its fourth character is
    // not a space.
    if (lineEnd - d < 3 || d[0] < '1' || d[0] > '5' || d[1] < '0' || d[1] > '9' || d[2] < '0' || d[2] > '9' ||
        (d + 3 < lineEnd && d[3] != ' ')) {
        m_problem = "The response's status code is not three digits from 100 to 599.";
        return;
    }
    m_statusCode = (d[0] - '0') * 100 + (d[1] - '0') * 10 + (d[2] - '0');
    // The reason phrase may be empty or missing altogether ("HTTP/1.1 200"):
    // the fields follow all the same.
    if (d + 3 < lineEnd) {
        m_statusText.appendN(d + 4, static_cast<int>(lineEnd - (d + 4)));
        m_statusText.trimWhitespace();
    }
    if (!cr)
        return;
    const char *rest = cr;
    // Passes over the rest of the line end, so that the field parser starts at the first field
    // name.
    while (*rest == '\r' || *rest == '\n' || *rest == ' ' || *rest == '\t')
        ++rest;
    m_fields.ParseMimeHeader(rest, 0, log, false);

    for (int i = 0; i < m_fields.getNumFields(); ++i) {
        const MimeField *f = m_fields.fieldAt(i);
        if (!f->nameEquals("Content-Length"))
            continue;
        const char *v = f->m_value.getString();
        const char *end = v + std::strlen(v);
        for (const char *b = v;;) {
            const char *comma = std::strchr(b, ',');
            const char *e = comma ? comma : end;
            int64_t n = 0;
            if (!parseLengthElement(b, e, n)) {
                m_problem = "The response's Content-Length is not a number of bytes.";
                m_hasContentLength = false;
                m_contentLength = 0;
                return;
            }
            // Flag and value persist across both loops, so list elements and repeated fields are
            // held to the same rule: "5, 5" gives 5, but a field of 5 followed by one of 6 drops
            // the length.
            if (m_hasContentLength && n != m_contentLength) {
                m_problem = "The response has two different Content-Length values.";
                m_hasContentLength = false;
                m_contentLength = 0;
                return;
            }
            m_hasContentLength = true;
            m_contentLength = n;
            if (!comma)
                break;
            b = comma + 1;
        }
    }
}

void HttpResponseHeader::getFullHeader(StringBuffer &out) const
{
    out.setSb(m_statusLine);
    out.append("\r\n");
    m_fields.getMimeHeaderHttp(out);
}

void HttpResponseHeader::getFullHeader(StringBuffer &out, const _vqCharset &charset, LogBase &log, bool verbose) const
{
    out.setSb(m_statusLine);
    out.append("\r\n");
    getFieldsText(out, charset, log, verbose);
}

void HttpResponseHeader::getFieldsText(StringBuffer &out, const _vqCharset &charset, LogBase &log, bool verbose) const
{
    m_fields.AssembleMimeHeader(out, nullptr, charset, false, log, verbose);
}

void HttpResponseHeader::getFieldsUtf8(StringBuffer &out, LogBase &log, bool verbose) const
{
    _vqCharset utf8;
    utf8.setByCodePage(65001);
    getFieldsText(out, utf8, log, verbose);
}

bool HttpResponseHeader::getCharset(StringBuffer &out) const
{
    out.clear();
    return m_fields.getSubFieldValue("Content-Type", "charset", out);
}

bool HttpResponseHeader::challengeIs(const char *scheme) const
{
    // The whole value has to equal the scheme name, ignoring case; a value with anything after the
    // name does not match.
    for (int i = 0; i < m_fields.getNumFields(); ++i) {
        const MimeField *f = m_fields.fieldAt(i);
        if (f->nameEquals("WWW-Authenticate") && f->m_value.equalsIgnoreCase(scheme))
            return true;
    }
    return false;
}

std::string HttpResponseHeader::headerFieldList(const char *name) const
{
    std::string out;
    for (int i = 0; i < m_fields.getNumFields(); ++i) {
        const MimeField *f = m_fields.fieldAt(i);
        if (!f || !f->nameEquals(name))
            continue;
        StringBuffer v;
        f->getValueUtf8(v);
        v.trimWhitespace();
        // The separator depends on the text so far, not on the number of fields, so an empty first
        // value puts no comma in front.
        if (!out.empty())
            out += ", ";
        out += v.getString();
    }
    return out;
}
