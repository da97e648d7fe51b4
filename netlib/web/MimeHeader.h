// MimeHeader: the ordered header fields of a request, a response or a MIME
// part; MimeField: one field. Names compare ignoring ASCII case; values are
// held as UTF-8 with encoded words decoded and folds removed. Parsing raw
// header text guesses the charset of 8-bit bytes (declared charsets, then
// UTF-8, then the ANSI code page) and unfolds continuation lines.
//
// A header owns its fields. Nothing here locks: one thread at a time.
#pragma once
#include "netlib/base/StringBuffer.h"
#include "netlib/base/TesvarnObject.h"

#include <cstdint>
#include <memory>
#include <vector>

class LogBase;
class _vqCharset;

class MimeField : public TesvarnObject {
public:
    MimeField() = default;
    ~MimeField() override = default;

    void setNameValue(const char *name, const char *value, LogBase &log);
    // False when the line holds no ':'.
    bool parseHeaderLine(const StringBuffer &line, LogBase &log, bool verbose);
    bool nameEquals(const char *text) const { return m_name.equalsIgnoreCase(text); }
    void getValueUtf8(StringBuffer &out) const { out.appendSb(m_value); }
    void getNameAnsi(StringBuffer &out) const;
    void getValueAnsi(StringBuffer &out) const;
    MimeField *clone() const;

    // Header output (MimeHeaderOut.cpp): "Name: " and the value converted to
    // the charset, RFC 2047-encoded where needed and folded, without CR LF.
    void emitHeaderLine(StringBuffer &out, const _vqCharset &charset, LogBase &log, bool verbose) const;
    void encodeValue(StringBuffer &out, const _vqCharset &charset, LogBase &log, bool verbose) const;

    bool m_noFold = false;
    StringBuffer m_name;
    StringBuffer m_value;
};

class MimeHeader {
public:
    MimeHeader() = default;
    virtual ~MimeHeader() = default;
    MimeHeader(const MimeHeader &) = delete;
    MimeHeader &operator=(const MimeHeader &) = delete;

    void ParseMimeHeader(const char *text, int defaultCodePage, LogBase &log, bool verbose);
    void clear();
    void addField(MimeField *f);
    void insertFieldFirst(MimeField *f);
    void copyFrom(const MimeHeader &other);
    int getNumFields() const { return static_cast<int>(m_fields.size()); }
    const MimeField *fieldAt(int i) const;
    bool hasField(const char *name) const;
    bool getFieldValue(const char *name, StringBuffer &out) const;
    bool getFieldNameAnsi(int index, StringBuffer &out) const;
    bool getFieldValueAnsi(int index, StringBuffer &out) const;
    bool fieldValueMatches(const char *name, const char *pattern, bool caseInsensitive) const;
    bool fieldValueEquals(const char *name, const char *text) const;
    bool getSubFieldValue(const char *fieldName, const char *paramName, StringBuffer &out) const;
    void removeField(const char *name, bool all);
    void replaceFieldEx(const char *name, const char *value, bool insertFirst, bool allowEmpty, LogBase &log);
    void replaceField(const char *name, const char *value, LogBase &log)
    {
        replaceFieldEx(name, value, false, false, log);
    }
    // "Name: value" CR LF per field, in order (the plain HTTP form).
    void getMimeHeaderHttp(StringBuffer &out) const;
    // Header output (MimeHeaderOut.cpp). Lines end in CR LF except the last.
    // The HTTP form never folds (RFC 7230 forbids folded request fields) and
    // writes 7-bit values as they stand; the
    // MIME form encodes 8-bit values in the charset (the header's own code
    // page when the charset has none, UTF-8 when neither) and folds at 78.
    void getMimeHeaderHttp(StringBuffer &out, const _vqCharset &charset, bool skipContentType,
                           bool skipContentLength, LogBase &log, bool verbose) const;
    void AssembleMimeHeader(StringBuffer &out, const char *excludePrefix, const _vqCharset &charset,
                            bool contentFieldsOnly, LogBase &log, bool verbose) const;
    uint32_t getCodePage() const { return m_codePage; }

private:
    void detectCodePage(StringBuffer &headerText, const StringBuffer &input, int defaultCodePage, LogBase &log);
    void buildField(StringBuffer &text, bool last, LogBase &log, bool verbose);

    uint32_t m_codePage = 0;
    std::vector<std::unique_ptr<MimeField>> m_fields;
};
