// ClsEncode: bytes to text and back by a numbered encoding mode (1 base64,
// 2 quoted-printable, 3 hex, 4 url, 5 html (nothing), 6 ansi, 7 base32, 8 uu,
// 10 URL-safe base64, 11-14 the URL percent-encodings, 15 and 16 RFC 2047
// encoded words in Q and B form). A base of the encryption facade.
//
// Decoding base64 (modes 1 and 10) or uu (mode 8) fails where the text was
// not read whole, by the rule `qbtool codec` follows: base64 cut inside its
// last group or going on after its padding, uu text with a short line, damage
// or no end line. The other codecs read malformed text as well as they can.
// Numbers outside the table (0, 9, above 16) are named "base64" and produce
// nothing.
#pragma once
#include "netlib/base/StringBuffer.h"
#include "netlib/base/XString.h"

class DataBuffer;

class ClsEncode {
public:
    ClsEncode();
    virtual ~ClsEncode();

    int getEncodingMode() const { return m_encodingMode; }
    void setEncodingMode(int mode) { m_encodingMode = mode; }
    void getEncodingModeName(XString &out) const;
    // The uuencode "begin" line's permission text and file name, and the
    // charset named in encoded words.
    StringBuffer &fileMode() { return m_fileMode; }
    XString &fileName() { return m_fileName; }
    XString &charsetForWords() { return m_charset; }

    // The text replaces text's content, or is appended with append.
    void encodeBinary(const DataBuffer &bytes, XString &text, bool append);
    // Modes 1, 2, 3, 7 and 10 trim the caller's text in place first (mode 10
    // also turns its '-' and '_' into '+' and '/'). The bytes replace out's
    // content, or are appended with append. False when the text loses data
    // (above) or memory is short: nothing of it is kept, out is then empty
    // without append and as it was with append.
    bool decodeBinary(XString &text, DataBuffer &out, bool append);

protected:
    int m_encodingMode = 1;
    StringBuffer m_fileMode;
    XString m_fileName;
    XString m_charset;
};
