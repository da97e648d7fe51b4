/*
 * Turns bytes into text and text back into bytes, in the form that the current encoding mode
 * number selects. Both directions switch on that same number, so text decodes correctly only under
 * the mode that wrote it or one sharing its decoder. Each builds its result in a local buffer and
 * hands it over at the end. The uuencode file mode and name are shared state: encoding writes them
 * out and a successful decode replaces them.
 */
#include "netlib/crypto/ClsEncode.h"

#include "netlib/base/ContentCoding.h"
#include "netlib/base/DataBuffer.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/Uu.h"

#include <cstring>

namespace {
const char *modeName(int mode)
{
    // 1 has no case of its own and shares the default with the unlisted numbers, so a "base64"
    // answer does not prove that the mode is 1.
    switch (mode) {
    case 2: return "qp";
    case 3: return "hex";
    case 4: return "url";
    case 5: return "html";
    case 6: return "ansi";
    case 7: return "base32";
    case 8: return "uu";
    case 10: return "modBase64";
    case 11: return "url_rfc1738";
    case 12: return "url_rfc2396";
    case 13: return "url_rfc3986";
    case 14: return "url_oauth";
    case 15: return "q";
    case 16: return "b";
    default: return "base64";
    }
}

const char kUrlSafeAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

void hexDecode(const char *t, uint32_t n, DataBuffer &out)
{
    auto val = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    // Takes two digits at a time and stops at the first pair holding a non-hex character, keeping
    // the bytes before it and reporting nothing. "4A6" gives the single byte 4 * 16 + 10 = 74; the
    // odd last digit is dropped.
    for (uint32_t i = 0; i + 1 < n; i += 2) {
        const int hi = val(t[i]), lo = val(t[i + 1]);
        if (hi < 0 || lo < 0)
            break;
        out.appendChar(static_cast<unsigned char>(hi * 16 + lo));
    }
}
} // namespace

ClsEncode::ClsEncode() : m_fileMode("644")
{
    // Used by uuencoding until a uudecode supplies another name; the "644" file mode is replaced
    // along with it.
    m_fileName.setFromUtf8("file.dat");
    m_charset.setFromUtf8("utf-8");
}

ClsEncode::~ClsEncode() = default;

void ClsEncode::getEncodingModeName(XString &out) const { out.setFromUtf8(modeName(m_encodingMode)); }

void ClsEncode::encodeBinary(const DataBuffer &bytes, XString &text, bool append)
{
    const unsigned char *p = bytes.getData();
    const uint32_t n = bytes.getSize();
    StringBuffer sb;
    switch (m_encodingMode) {
    case 1: ContentCoding::encodeBase64NoCrlf(p, n, sb); break;
    case 2: {
        ContentCoding qp;
        qp.encodeQuotedPrintable(p, n, sb);
        break;
    }
    case 3: bytesToHexUpper(p, n, sb); break;
    case 4: urlEncodeBytes(p, n, sb); break;
    case 6: sb.appendN(reinterpret_cast<const char *>(p), static_cast<int>(n)); break;
    case 7: ContentCoding::encodeBase32(p, n, sb); break;
    case 8: Uu::uuencode(bytes, m_fileMode.getString(), m_fileName.getUtf8(), sb); break;
    case 10: ContentCoding::encodeBase64WithAlphabet(p, n, kUrlSafeAlphabet, sb); break;
    case 11: urlEncodeRfc1738(p, n, sb); break;
    case 12: urlEncodeRfc2396(p, n, sb); break;
    case 13:
    case 14: urlEncodeRfc3986(p, n, sb); break;
    case 15: {
        ContentCoding cc;
        cc.setProtectCommas(1);
        cc.qEncodeWord(p, n, m_charset.getUtf8(), sb);
        break;
    }
    case 16: ContentCoding::encodeBEncodedWord(p, n, m_charset.getUtf8(), sb); break;
    default:
        // "html" and the numbers outside the table write nothing, not even an empty text.
        return;
    }
    if (append)
        text.appendUtf8(sb.getString());
    else
        text.setFromUtf8(sb.getString());
}

bool ClsEncode::decodeBinary(XString &text, DataBuffer &out, bool append)
{
    const int mode = m_encodingMode;
    if (mode == 5 || mode == 9 || mode < 1 || mode > 16)
        return true;
    // This trims the caller's own text, not a copy. Modes where outer blanks may be data, such as
    // 6, are left alone.
    if (mode == 1 || mode == 2 || mode == 3 || mode == 7 || mode == 10)
        text.trim();
    // Maps the two characters that differ from standard base64 back, so that mode 10 can share the
    // decoder of mode 1: "-_" becomes "+/". The caller's text keeps the change.
    if (mode == 10) {
        text.replaceCharUtf16('-', '+');
        text.replaceCharUtf16('_', '/');
    }
    // Without append the old bytes go whatever the outcome: a caller that
    // misses the failure must not take the previous result for this one.
    if (!append)
        out.clear();
    // Decoding goes here first, so with append a failed decode leaves the earlier contents of out
    // intact.
    DataBuffer bytes;
    const char *t = (mode == 6 || mode == 8) ? text.getAnsi() : text.getUtf8();
    // The length runs to the first zero byte, and null text counts as empty.
    const uint32_t n = t ? static_cast<uint32_t>(std::strlen(t)) : 0;
    switch (mode) {
    case 1:
    case 10: {
        uint32_t unread = 0;
        if (!ContentCoding::decodeBase64Whole(t, n, bytes, unread))
            return false;
        break;
    }
    case 2: ContentCoding::decodeQuotedPrintable(t, n, bytes); break;
    case 3: hexDecode(t, n, bytes); break;
    // The URL modes differ only in how they encode; one decoder serves them all.
    case 4:
    case 11:
    case 12:
    case 13:
    case 14: {
        StringBuffer sb(t);
        urlDecodeToDb(sb, bytes);
        break;
    }
    case 6: bytes.append(t, n); break;
    case 7: ContentCoding::decodeBase32(t, n, bytes); break;
    case 8: {
        StringBuffer mode8, name;
        if (!Uu::uudecode(t, bytes, mode8, name))
            return false;
        // Reached only after a successful decode, so a failure keeps the earlier mode and name.
        m_fileMode.setSb(mode8);
        m_fileName.setFromAnsi(name.getString());
        break;
    }
    // An encoded word names its own charset and its Q or B form, so both modes share this path and
    // m_charset is not consulted.
    case 15:
    case 16: {
        StringBuffer sb(t);
        LogNull quiet;
        ContentCoding::decodeMimeHeaderToUtf8(sb, quiet);
        bytes.append(sb.getString(), static_cast<uint32_t>(sb.getLength()));
        break;
    }
    default: break;
    }
    return out.appendDb(bytes);
}
