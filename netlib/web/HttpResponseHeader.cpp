#include "netlib/web/HttpResponseHeader.h"

#include "netlib/base/BaseFunctions.h"
#include "netlib/base/DataBuffer.h"
#include "netlib/base/LogBase.h"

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
}

void HttpResponseHeader::resetTo200()
{
    m_statusCode = 200;
    m_statusText.clear();
    m_fields.clear();
    m_contentLength = 0;
    m_hasContentLength = false;
}

void HttpResponseHeader::copyFrom(const HttpResponseHeader &other)
{
    m_statusCode = other.m_statusCode;
    m_contentLength = other.m_contentLength;
    m_hasContentLength = other.m_hasContentLength;
    m_statusText.setSb(other.m_statusText);
    m_fields.copyFrom(other.m_fields);
}

void HttpResponseHeader::parseBytes(const DataBuffer &bytes, LogBase &log)
{
    StringBuffer text;
    text.appendN(reinterpret_cast<const char *>(bytes.getData()), static_cast<int>(bytes.getSize()));
    parse(text.getString(), log);
}

void HttpResponseHeader::parse(const char *text, LogBase &log)
{
    clear();
    if (!text)
        return;
    const char *cr = std::strchr(text, '\r');
    if (cr)
        m_statusLine.appendN(text, static_cast<int>(cr - text));
    if (std::strncmp(text, "HTTP", 4) != 0)
        return;
    const char *sp1 = std::strchr(text, ' ');
    if (!sp1)
        return;
    char *endNum = nullptr;
    const long code = std::strtol(sp1 + 1, &endNum, 10);
    if (endNum == sp1 + 1)
        return;
    m_statusCode = static_cast<int>(code);
    const char *sp2 = std::strchr(sp1 + 1, ' ');
    if (!sp2 || !cr || sp2 > cr) {
        // A status line without a reason phrase: no fields are read, as before.
        return;
    }
    m_statusText.appendN(sp2, static_cast<int>(cr - sp2));
    m_statusText.trimWhitespace();

    const char *cl = strcasestr(text, "\r\nContent-Length:");
    if (cl) {
        m_hasContentLength = true;
        const char *v = cl + std::strlen("\r\nContent-Length:");
        const char *eol = std::strpbrk(v, "\r\n");
        StringBuffer num;
        num.appendN(v, eol ? static_cast<int>(eol - v) : static_cast<int>(std::strlen(v)));
        num.trimWhitespace();
        m_contentLength = atoi64(num.getString());
    }
    const char *rest = cr;
    while (*rest == '\r' || *rest == '\n' || *rest == ' ' || *rest == '\t')
        ++rest;
    m_fields.ParseMimeHeader(rest, 0, log, false);
}

void HttpResponseHeader::getFullHeader(StringBuffer &out) const
{
    out.setSb(m_statusLine);
    out.append("\r\n");
    m_fields.getMimeHeaderHttp(out);
}

bool HttpResponseHeader::getCharset(StringBuffer &out) const
{
    out.clear();
    return m_fields.getSubFieldValue("Content-Type", "charset", out);
}

bool HttpResponseHeader::challengeIs(const char *scheme) const
{
    for (int i = 0; i < m_fields.getNumFields(); ++i) {
        const MimeField *f = m_fields.fieldAt(i);
        if (f->nameEquals("WWW-Authenticate") && f->m_value.equalsIgnoreCase(scheme))
            return true;
    }
    return false;
}
