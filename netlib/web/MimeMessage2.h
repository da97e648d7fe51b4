// A MIME message: header, body (as held and as encoded for sending), sub-parts
// and a few text fields. The multipart writers use it for the Content-Type of
// a file part, chosen by the file's extension.
#pragma once
#include "netlib/base/DataBuffer.h"
#include "netlib/base/ExtPtrArray.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/base/TesvarnObject.h"
#include "netlib/web/MimeHeader.h"

class MimeMessage2 : public TesvarnObject {
public:
    MimeMessage2();
    ~MimeMessage2() override;
    MimeMessage2(const MimeMessage2 &) = delete;
    MimeMessage2 &operator=(const MimeMessage2 &) = delete;

    // The type for a file extension (without the dot), ignoring case; the
    // first entry of the extension table wins; "application/octet-stream"
    // when none matches.
    static const char *getMimeTypeForExtension(const char *extension);

    // Empties the header fields, the sub-parts, the texts and the charset.
    void clear();

    // Sub-parts (owned).
    void addPart(MimeMessage2 *part);
    int getNumParts() const { return m_parts.getCount(); }
    MimeMessage2 *getPart(int i) const { return m_parts.at<MimeMessage2>(i); }

    MimeHeader &header() { return m_header; }

    DataBuffer body;
    DataBuffer encodedBody;
    bool isMultipart = false;
    bool bodyIsText = false;
    bool encodedBodyCurrent = false;
    StringBuffer contentType;
    StringBuffer boundary;
    StringBuffer preamble;
    StringBuffer epilogue;
    StringBuffer charset;

private:
    MimeHeader m_header;
    ExtPtrArray m_parts;
};
