/*
 * Answers the caller's questions about a finished exchange from the header and body that the
 * facade has filled in. Header lookups read the stored result directly, while the body text is
 * decoded again on each call: a charset is chosen first, mapped to a code page, and the bytes are
 * then converted to UTF-8 for the output string.
 */
#include "netlib/web/ClsHttpResponse.h"

#include "netlib/base/EncodingConvert.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/XString.h"
#include "netlib/base/vqCharset.h"
#include "netlib/web/HtmlHelp.h"

bool ClsHttpResponse::GetHeaderField(const char *name, XString &out) const
{
    out.clear();
    StringBuffer v;
    if (!m_result.m_responseHeader.getHeaderField(name, v))
        return false;
    out.setFromUtf8(v.getString());
    return true;
}

void ClsHttpResponse::BodyStr(XString &out)
{
    m_log.clear();
    m_log.enterContext("BodyStr", true);
    out.clear();
    const HttpResponseHeader &h = m_result.m_responseHeader;
    StringBuffer charset;
    h.getHeaderFieldAttr("content-type", "charset", charset);
    charset.trimWhitespace();
    if (charset.isEmpty() && !m_body.is7bit() && h.fieldMatches("content-type", "*text/html*")) {
        StringBuffer page;
        page.appendN(reinterpret_cast<const char *>(m_body.getData()), m_body.getSize());
        HtmlHelp::getCharsetFromMetaSb(page, charset);
        if (!charset.isEmpty())
            m_log.logData("HtmlCharset", charset.getString());
    }
    const unsigned char *p = m_body.getData();
    const bool bom = m_body.getSize() > 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF;
    if (bom) {
        m_log.logInfo("Response begins with utf-8 preamble.");
        charset.setString("utf-8");
    }
    if (charset.isEmpty())
        charset.setString("windows-1252");
    m_log.logData("charset", charset.getString());
    // A code page of 0 means that no usable one was found for the name; decoding then goes on with
    // a single-byte fallback instead of failing.
    int cp = EncodingConvert::codePageForText(charset.getString(), p, m_body.getSize());
    if (cp == 0)
        cp = 28591;
    if (m_body.getSize() == 0) {
        m_log.leaveContext();
        return;
    }
    if (cp == 65001) {
        // The mark is not part of the text: a marked body of 10 bytes yields the 7 bytes from
        // offset 3.
        const uint32_t skip = bom ? 3 : 0;
        out.setFromUtf8N(reinterpret_cast<const char *>(p + skip), static_cast<int>(m_body.getSize() - skip));
    } else {
        DataBuffer utf8;
        EncodingConvert conv;
        conv.EncConvert(cp, 65001, p, m_body.getSize(), utf8, m_log);
        out.setFromUtf8N(reinterpret_cast<const char *>(utf8.getData()), static_cast<int>(utf8.getSize()));
    }
    m_log.leaveContext();
}
