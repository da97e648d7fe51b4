// HttpResponseHeader: the parsed header of one HTTP response: status line,
// status code, reason phrase, Content-Length when present, and the fields.
// A header that does not parse leaves status 0 and no fields; one that
// breaks the rules of RFC 9110/9112 for its status code or Content-Length
// (a sign, trailing bytes, two different values) also names the fault in
// problem(), and no caller may take its body as a success.
#pragma once
#include "netlib/base/StringBuffer.h"
#include "netlib/web/MimeHeader.h"

#include <cstdint>
#include <string>

class DataBuffer;
class LogBase;
class _vqCharset;

// What the overall bounds on reading a response name (ReadBound): the
// header, and a body that is only shown or thrown away.
inline constexpr char kWholeResponseHeader[] = "the whole response header";
inline constexpr char kWholeResponseBody[] = "the whole response body";

class HttpResponseHeader {
public:
    HttpResponseHeader() = default;
    virtual ~HttpResponseHeader() = default;
    HttpResponseHeader(const HttpResponseHeader &) = delete;
    HttpResponseHeader &operator=(const HttpResponseHeader &) = delete;

    void parse(const char *text, LogBase &log);
    void parseBytes(const DataBuffer &bytes, LogBase &log);
    void clear();
    void resetTo200();
    void copyFrom(const HttpResponseHeader &other);

    int getStatusCode() const { return m_statusCode; }
    const StringBuffer &getStatusText() const { return m_statusText; }
    const StringBuffer &getStatusLine() const { return m_statusLine; }
    bool hasContentLength() const { return m_hasContentLength; }
    int64_t getContentLength() const { return m_contentLength; }
    const MimeHeader &fields() const { return m_fields; }
    // Why the header is unusable, or null when it is sound.
    const char *problem() const { return m_problem; }

    // Status line, CR LF, then the fields in the plain HTTP form.
    void getFullHeader(StringBuffer &out) const;
    // The same with the fields as a MIME header in the charset: 8-bit values
    // converted and RFC 2047-encoded where needed.
    void getFullHeader(StringBuffer &out, const _vqCharset &charset, LogBase &log, bool verbose) const;
    // Appends the fields alone, as a MIME header in the charset, or in UTF-8.
    void getFieldsText(StringBuffer &out, const _vqCharset &charset, LogBase &log, bool verbose) const;
    void getFieldsUtf8(StringBuffer &out, LogBase &log, bool verbose) const;
    bool getHeaderField(const char *name, StringBuffer &out) const { return m_fields.getFieldValue(name, out); }
    bool hasHeaderField(const char *name) const { return m_fields.hasField(name); }
    // The values of every field of that name joined by ", ", as a list
    // field sent in several lines means (RFC 9110 5.3); empty when none.
    std::string headerFieldList(const char *name) const;
    bool getHeaderFieldAttr(const char *field, const char *param, StringBuffer &out) const
    {
        return m_fields.getSubFieldValue(field, param, out);
    }
    bool getCharset(StringBuffer &out) const;
    bool fieldMatches(const char *name, const char *pattern) const
    {
        return m_fields.fieldValueMatches(name, pattern, true);
    }
    bool isNtlmChallenge() const { return challengeIs("NTLM"); }
    bool isNegotiateChallenge() const { return challengeIs("Negotiate"); }

private:
    bool challengeIs(const char *scheme) const;

    int m_statusCode = 0;
    StringBuffer m_statusText;
    StringBuffer m_statusLine;
    int64_t m_contentLength = 0;
    bool m_hasContentLength = false;
    const char *m_problem = nullptr;
    MimeHeader m_fields;
};
