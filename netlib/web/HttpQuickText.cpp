// HttpConnPool::quickGetText: a GET whose text/... body comes back as UTF-8.
#include "netlib/web/HttpClient.h"

#include "netlib/base/AsciiCase.h"
#include "netlib/base/EncodingConvert.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/base/vqCharset.h"
#include "netlib/web/HtmlHelp.h"
#include "netlib/web/HttpControl.h"

#include <algorithm>

namespace {

std::string lowerOf(std::string s)
{
    for (char &c : s)
        c = asciiLower(c);
    return s;
}

// Trailing blanks go first, so a value of nothing but blanks is already empty when the leading
// ones are skipped.
std::string trimOf(std::string v)
{
    while (!v.empty() && asciiIsSpace(v.back()))
        v.pop_back();
    size_t i = 0;
    while (i < v.size() && asciiIsSpace(v[i]))
        ++i;
    return v.substr(i);
}

// The charset parameter of a Content-Type value ("" when none).
std::string charsetParam(const std::string &contentType)
{
    size_t pos = 0;
    // What stands before the first ';' is the media type and is passed over. For text/html;
    // Charset="UTF-8" the ';' is at 9, the trimmed piece matches in lower case, and UTF-8 comes
    // back without quotes, in its own case.
    while ((pos = contentType.find(';', pos)) != std::string::npos) {
        ++pos;
        const size_t end = contentType.find(';', pos);
        const std::string param = trimOf(contentType.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
        if (lowerOf(param).rfind("charset=", 0) == 0) {
            std::string v = trimOf(param.substr(8));
            // A lone quote would count as both front and back, and size() - 2 would wrap around.
            if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
                v = v.substr(1, v.size() - 2);
            return v;
        }
    }
    return {};
}

} // namespace

// On success the answer is in one of two places: converted text in text with body emptied, or, for
// an empty or non-text response, the raw bytes in body with text left empty. The charset is taken
// from a UTF-8 preamble first, then the header, then the HTML meta tag, then windows-1252.
bool HttpConnPool::quickGetText(const std::string &url, HttpControl &s, std::string &text, DataBuffer &body,
                                HttpResult &result, LogBase &log, ProgressMonitor *pm)
{
    text.clear();
    body.clear();
    if (!quickRequest(url, s, body, result, log, pm))
        return false;
    if (body.getSize() == 0)
        return true;
    log.logData("responseSize", std::to_string(body.getSize()).c_str());
    StringBuffer ctSb;
    result.m_responseHeader.getHeaderField("Content-Type", ctSb);
    const std::string contentType = ctSb.getLength() ? ctSb.getString() : "";
    log.logData("responseContentType", contentType.c_str());
    if (lowerOf(contentType).rfind("text/", 0) != 0)
        return true;
    log.logInfo("This is a text response...");

    const unsigned char *bytes = body.getData();
    const uint32_t n = body.getSize();
    std::string charset = charsetParam(contentType);
    if (!charset.empty())
        log.logData("ResponseHdrCharset", charset.c_str());
    // The page is searched for a meta charset when the header names none and a byte of 0x80 or
    // more occurs. Pure ASCII reads the same in windows-1252, so the search would gain nothing
    // there.
    if (charset.empty() && std::any_of(bytes, bytes + n, [](unsigned char c) { return c >= 0x80; }) &&
        lowerOf(contentType).find("text/html") != std::string::npos) {
        const std::string html(reinterpret_cast<const char *>(bytes), n);
        StringBuffer found;
        HtmlHelp::getCharsetFromMeta(html.c_str(), found);
        charset = found.getLength() ? found.getString() : "";
        log.logData("HtmlCharset", charset.c_str());
    }
    if (n > 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        log.logInfo("Response begins with utf-8 preamble.");
        charset = "utf-8";
    }
    if (charset.empty()) {
        log.logInfo("No charset specified, assuming Windows-1252");
        charset = "windows-1252";
    }
    int codePage = EncodingConvert::codePageForText(charset.c_str(), bytes, n);
    if (codePage == 0)
        codePage = 1252; // a name we do not know: read as the web's default
    const bool wide = codePage == 1200 || codePage == 1201 || codePage == 65005 || codePage == 65006;
    std::string raw(reinterpret_cast<const char *>(bytes), n);
    // In wide encodings zero bytes belong to ordinary characters ('A' is 41 00 in little-endian
    // UTF-16), so zeros are blanked just for the others.
    if (!wide)
        std::replace(raw.begin(), raw.end(), '\0', ' ');
    // UTF-8 (65001) and US-ASCII (20127) bytes are UTF-8 as they stand and need no conversion.
    if (codePage == 65001 || codePage == 20127) {
        text = raw;
    } else {
        log.logInfo("Converting to utf-8 charset.");
        log.logData("ConvertFromCodePage", std::to_string(codePage).c_str());
        DataBuffer utf8;
        EncodingConvert conv;
        conv.EncConvert(codePage, 65001, reinterpret_cast<const unsigned char *>(raw.data()), uint32_t(raw.size()), utf8,
                        log);
        // An empty conversion result falls back to the unconverted bytes, so the caller still gets
        // the content.
        if (utf8.getSize())
            text.assign(reinterpret_cast<const char *>(utf8.getData()), utf8.getSize());
        else
            text = raw;
    }
    if (!text.empty())
        body.clear();
    return true;
}
