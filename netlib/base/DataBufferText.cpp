// The DataBuffer operations that give its bytes a meaning: encodings chosen by
// name, UTF-16 content, text in a named charset and whole-file loading.
#include "netlib/base/DataBuffer.h"
#include "netlib/base/AsciiCase.h"

#include "netlib/base/BaseFunctions.h"
#include "netlib/base/ContentCoding.h"
#include "netlib/base/EncodingConvert.h"
#include "netlib/base/FileSys.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/base/TesvarnHandle.h"
#include "netlib/base/UnicodeForms.h"
#include "netlib/base/XString.h"
#include "netlib/base/vqCharset.h"

#include <cstdlib>
#include <cstring>

namespace {

enum class Enc { Base64, QuotedPrintable, Hex, Asc, Url, Other };

// Trims a copy of the name and compares without regard to case, so " Base64 " gives Base64 and the
// caller's string is left as it was. A name that matches none of the spellings gives Other, and
// encodeBytes and appendEncoded each decide for themselves what that means.
Enc encodingOf(const char *name)
{
    StringBuffer n(name ? name : "");
    n.trimWhitespace();
    const char *s = n.getString();
    if (asciiCaseCompare(s, "base64") == 0 || asciiCaseCompare(s, "base-64") == 0)
        return Enc::Base64;
    if (asciiCaseCompare(s, "qp") == 0 || asciiCaseCompare(s, "quoted-printable") == 0)
        return Enc::QuotedPrintable;
    if (asciiCaseCompare(s, "hex") == 0 || asciiCaseCompare(s, "hexidecimal") == 0)
        return Enc::Hex;
    if (asciiCaseCompare(s, "asc") == 0 || asciiCaseCompare(s, "ansi") == 0)
        return Enc::Asc;
    if (asciiCaseCompare(s, "url") == 0)
        return Enc::Url;
    return Enc::Other;
}

// Builds the unit from two bytes, low byte first, so it needs neither an aligned pointer nor a
// particular host byte order: AC 20 reads as 0x20AC. The index counts units, not bytes, and must
// stay below size / 2.
uint16_t unitAt(const unsigned char *p, uint32_t i) { return static_cast<uint16_t>(p[2 * i] | (p[2 * i + 1] << 8)); }

// The inverse of unitAt, with the same index rule: 0x20AC is stored as AC 20.
void setUnitAt(unsigned char *p, uint32_t i, uint16_t u)
{
    p[2 * i] = static_cast<unsigned char>(u);
    p[2 * i + 1] = static_cast<unsigned char>(u >> 8);
}

} // namespace

// ---- Encodings ----

bool bytesToHexUpper(const unsigned char *bytes, uint32_t n, StringBuffer &out)
{
    // For n = 600 the loop below passes on pieces of 250, 250 and 100 bytes. The piece length also
    // stays well inside the int that appendHexUpper takes.
    if (!bytes || n == 0)
        return true;
    // Pieces of 250 bytes (500 characters) keep the growth steps small.
    for (uint32_t i = 0; i < n; i += 250)
        if (!out.appendHexUpper(bytes + i, static_cast<int>(n - i < 250 ? n - i : 250)))
            return false;
    return true;
}

bool DataBuffer::appendHexTo(StringBuffer &out) const
{
    return bytesToHexUpper(m_data, m_size, out);
}

bool DataBuffer::appendEncoded(const char *text, const char *encoding)
{
    // Decoding goes into a separate buffer, so hex or URL text that fails half way has not touched
    // this buffer's content; the one change is the appendDb at the end.
    DataBuffer decoded;
    StringBuffer t(text ? text : "");
    const Enc enc = encodingOf(encoding);
    // URL text keeps its surrounding white space and hands it to the decoder; the other encodings
    // are trimmed first. The length must be taken after this step, because the decoders are given
    // it.
    if (enc != Enc::Url)
        t.trimWhitespace();
    const auto len = static_cast<uint32_t>(t.getLength());
    switch (enc) {
    case Enc::Base64:
        ContentCoding::decodeBase64ToDb(t.getString(), len, decoded);
        break;
    case Enc::QuotedPrintable:
        ContentCoding::decodeQuotedPrintable(t.getString(), len, decoded);
        break;
    case Enc::Hex:
        // Text that is not hex or URL encoding is reported, not passed off as data.
        if (!t.hexDecodeInto(decoded))
            return false;
        break;
    case Enc::Url:
        if (!urlDecodeToDb(t, decoded))
            return false;
        break;
    default:
        break;
    }
    return appendDb(decoded);
}

void encodeBytes(const char *encoding, const unsigned char *bytes, uint32_t n, StringBuffer &out)
{
    switch (encodingOf(encoding)) {
    case Enc::Base64:
        ContentCoding::encodeBase64NoCrlf(bytes, n, out);
        return;
    case Enc::QuotedPrintable: {
        ContentCoding qp;
        qp.encodeQuotedPrintable(bytes, n, out);
        return;
    }
    case Enc::Hex:
        bytesToHexUpper(bytes, n, out);
        return;
    case Enc::Asc:
        // appendN counts in int, so a block above 0x7FFFFFFF bytes would turn negative in the
        // cast; it appends nothing instead.
        if (bytes && n && n <= 0x7FFFFFFFu)
            out.appendN(reinterpret_cast<const char *>(bytes), static_cast<int>(n));
        return;
    case Enc::Url:
        urlEncodeBytes(bytes, n, out);
        return;
    default:
        out.clear();
        return;
    }
}

void DataBuffer::encodeDb(const char *encoding, StringBuffer &out) const
{
    encodeBytes(encoding, m_data, m_size, out);
}

bool getXmlDeclEncoding(const char *text, StringBuffer &out)
{
    // Cleared before the search, so out is empty on each path that answers false, including the
    // one for an empty value.
    out.clear();
    // From <?xml version="1.0" encoding="utf-8"?> this gives utf-8: the search starts at the word,
    // in either case, moves to the next '=', skips white space and the opening quote, and copies
    // up to the closing one.
    const char *p = findSubstringNoCase(text, "encoding");
    if (!p)
        return false;
    p = std::strchr(p, '=');
    if (!p)
        return false;
    ++p;
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
        ++p;
    if (!*p)
        return false;
    if (*p == '"')
        ++p;
    if (*p == '\'')
        ++p;
    const char *end = p;
    while (*end && *end != '"' && *end != '\'')
        ++end;
    // The text ended before a closing quote, so the value may be cut short and is refused.
    if (!*end)
        return false;
    out.appendN(p, static_cast<int>(end - p));
    return out.getLength() > 0;
}

// ---- Text ----

bool DataBuffer::toXString(const char *charset, XString &out) const
{
    out.clear();
    _vqCharset cs;
    // An unknown name would mean "no conversion", and the bytes would be
    // read as UTF-16: refuse it instead.
    if (!cs.setByName(charset) || cs.getCodePage() == 0)
        return false;
    DataBuffer utf16;
    // The method has no log to write to, so a conversion problem shows in the return value alone.
    LogNull quiet;
    EncodingConvert conv;
    // The page codePageForText finds by looking at the bytes wins over the page of the charset
    // name; 0 means it has none to offer. The target, 1200, is the code page number of UTF-16LE.
    const int page = EncodingConvert::codePageForText(charset, m_data, m_size);
    const bool ok = conv.EncConvert(page ? page : cs.getCodePage(), 1200, m_data, m_size, utf16, quiet);
    // Runs even when the conversion reported a failure, so out can hold partial text beside a
    // false answer. The division drops an odd last byte.
    if (utf16.getSize() >= 2)
        out.setFromUtf16N(reinterpret_cast<const uint16_t *>(utf16.getData()), static_cast<int>(utf16.getSize() / 2));
    return ok;
}

// ---- UTF-16 content ----

bool DataBuffer::appendUtf16Str(const uint16_t *text)
{
    uint32_t n = 0;
    if (text)
        while (text[n])
            ++n;
    const uint16_t zero = 0;
    // Computed in 64 bits because n * 2 would wrap in 32: n = 0x80000000 would give 0 bytes. The
    // largest n that passes is 0x7FFFFFFE, which needs 0xFFFFFFFE bytes with the terminator.
    if (n && static_cast<uint64_t>(n) * 2 + 2 > 0xFFFFFFFFu)
        return false;
    if (n && !append(text, n * 2))
        return false;
    // The terminator counts in the size: a text of two units adds 6 bytes. Strings appended one
    // after another are therefore separated by a zero unit.
    return append(&zero, 2);
}

void DataBuffer::chopAtUtf16Char(uint16_t unit)
{
    // Leaves the buffer entirely alone, so a content of one byte is not rounded down to 0 here.
    if (unit == 0 || !m_data || m_size < 2)
        return;
    const uint32_t units = m_size / 2;
    for (uint32_t i = 0; i < units; ++i) {
        if (unitAt(m_data, i) == unit) {
            setUnitAt(m_data, i, 0);
            // The size keeps the zeroed unit as a terminator. For the units a ; b cut at ';', i is
            // 1 and the size becomes 4: the letter a and the zero.
            m_size = 2 * i + 2;
            return;
        }
    }
    m_size = units * 2;
}

void DataBuffer::replaceUtf16Char(uint16_t from, uint16_t to)
{
    // Zero is refused on both sides, so a replacement can neither remove a terminator nor create
    // one in the middle of the text.
    if (!m_data || from == 0 || to == 0)
        return;
    for (uint32_t i = 0; i < m_size / 2; ++i)
        if (unitAt(m_data, i) == from)
            setUnitAt(m_data, i, to);
}

void DataBuffer::toUpperUtf16()
{
    // Each unit is mapped by itself and written back in place, so the size never changes. A
    // character stored as a surrogate pair reaches unicodeToUpper as two separate halves, and an
    // odd last byte is left alone.
    for (uint32_t i = 0; m_data && i < m_size / 2; ++i)
        setUnitAt(m_data, i, unicodeToUpper(unitAt(m_data, i)));
}

void DataBuffer::toLowerUtf16()
{
    // Works in place unit by unit like toUpperUtf16, with the same limits.
    for (uint32_t i = 0; m_data && i < m_size / 2; ++i)
        setUnitAt(m_data, i, unicodeToLower(unitAt(m_data, i)));
}

// ---- Whole files ----

// Empties the buffer (freeing its own block), opens the file and answers its
// size, -1 when it cannot be opened or measured. Every loader takes the
// 64-bit size: a 32-bit one would cut a file beyond 4 GB to its low part and
// load that as if it were the whole file.
int64_t DataBuffer::openForLoading(const char *utf8Path, TesvarnHandle &h, LogBase &log)
{
    // Done before the open, so after a failed load the caller finds an empty buffer and not the
    // content of an earlier file.
    takeOwnership(nullptr, 0);
    if (!FileSys::openHandleForRead(utf8Path, h, log))
        return -1;
    return h.fileSize64(log);
}

bool DataBuffer::takeZeroedBlock(uint64_t size, LogBase &log, const char *oomText)
{
    // The limit keeps size + 4 within 32 bits. When it is passed or calloc fails, the error is
    // logged and the current content stays.
    auto *block = size <= 0xFFFFFFFFu - 4 ? static_cast<unsigned char *>(std::calloc(size + 4, 1)) : nullptr;
    if (!block) {
        log.logError(oomText);
        log.logDataInt64("fileSize", static_cast<int64_t>(size));
        return false;
    }
    // Adoption sets size and capacity to the whole block; the next line takes the 4 spare zero
    // bytes out of the size again. A file of 10 bytes ends with capacity 14 and size 10.
    takeOwnership(block, static_cast<uint32_t>(size) + 4);
    m_size = static_cast<uint32_t>(size);
    return true;
}

bool DataBuffer::loadFile(XString &path, LogBase &log)
{
    // Both routes convert the path to UTF-8 and end in loadWholeFile; they differ in the log
    // context and in what a failure logs.
    if (path.isAnsiCompatible()) {
        LogContextExitor ctx(log, "loadFileAnsi");
        return loadFileAnsi(path.getAnsi(), log);
    }
    LogContextExitor ctx(log, "loadFileUnicode");
    return loadFileUnicode(path.getUtf16(), log);
}

bool DataBuffer::loadFile(const char *utf8Path, LogBase &log)
{
    XString path;
    path.setFromUtf8(utf8Path);
    return loadFile(path, log);
}

bool DataBuffer::loadFileAnsi(const char *ansiPath, LogBase &log)
{
    // The file system takes UTF-8 names.
    XString path;
    path.setFromAnsi(ansiPath);
    return loadWholeFile(path.getUtf8(), false, log);
}

bool DataBuffer::loadFileUnicode(const uint16_t *utf16Path, LogBase &log)
{
    XString path;
    path.setFromUtf16(utf16Path);
    return loadWholeFile(path.getUtf8(), true, log);
}

bool DataBuffer::loadWholeFile(const char *utf8Path, bool unicodeForm, LogBase &log)
{
    TesvarnHandle h;
    const int64_t size = openForLoading(utf8Path, h, log);
    if (size < 0)
        return false;
    // An empty file is a success without an allocation; the buffer stays as openForLoading left
    // it.
    if (size == 0)
        return true;
    // The same limit as in takeZeroedBlock, so the largest file that can be loaded has
    // 4,294,967,291 bytes. Past this point the casts of size to 32 bits lose nothing.
    if (static_cast<uint64_t>(size) > 0xFFFFFFFFu - 4) {
        log.logError(unicodeForm ? "Out of memory when loading Unicode file into data buffer."
                                 : "Out of memory for data buffer");
        log.logDataInt64("fileSize", size);
        return false;
    }
    if (!takeZeroedBlock(static_cast<uint64_t>(size),
                         log, unicodeForm ? "Out of memory when loading Unicode file into data buffer." : "Out of memory"))
        return false;
    uint32_t got = 0;
    bool eof = false;
    if (!h.readBytesToBuf(m_data, static_cast<uint32_t>(size), got, eof, log)) {
        // The size was set to the full file length before the read, so it must come down to what
        // arrived; otherwise the zeros of the unread part would pass as file content.
        m_size = got;
        if (unicodeForm) {
            log.logLastWindowsError();
        } else {
            // The current directory is logged with the path because a relative path depends on it.
            log.logData("filename", utf8Path);
            StringBuffer dir;
            FileSys::getCurrentDir(dir);
            log.logData("current_dir", dir.getString());
        }
        return false;
    }
    if (got != static_cast<uint64_t>(size)) {
        m_size = got;
        if (!unicodeForm) {
            log.logDataInt64("fileSize", size);
            log.logDataInt64("numBytesRead", got);
            log.logError("Failed to read the entire file (2)");
        }
        return false;
    }
    return true;
}

bool DataBuffer::loadFileWithHeader(const char *utf8Path, DataBuffer &header, uint32_t maxHeader, LogBase &log)
{
    TesvarnHandle h;
    const int64_t size = openForLoading(utf8Path, h, log);
    if (size < 0)
        return false;
    if (size < 4) {
        log.logError("File is empty or too small");
        return true;
    }
    unsigned char lenBytes[4];
    uint32_t got = 0;
    bool eof = false;
    if (!h.readBytesToBuf(lenBytes, 4, got, eof, log) || got != 4)
        return false;
    const uint32_t hlen = unpackUInt32(true, lenBytes);
    // The upper bound by file size keeps the subtraction for dataSize from going below zero. With
    // H = 20 in a file of 100 bytes, 16 header bytes follow the length and 80 data bytes follow
    // them.
    if (hlen < 5 || hlen > maxHeader || static_cast<int64_t>(hlen) > size) {
        log.logError("Invalid header size");
        log.logData("path", utf8Path);
        return false;
    }
    // The header is read into a local buffer first, so the caller's header stays unchanged if the
    // read fails or falls short.
    DataBuffer hdr;
    if (!hdr.takeZeroedBlock(hlen - 4, log, "Out of memory for header."))
        return false;
    if (!h.readBytesToBuf(hdr.m_data, hlen - 4, got, eof, log)) {
        log.logData("path", utf8Path);
        return false;
    }
    if (got != hlen - 4) {
        log.logError("Failed to read the entire header");
        log.logData("path", utf8Path);
        return false;
    }
    header.clear();
    header.append(hdr.m_data, hdr.m_size);
    const uint64_t dataSize = static_cast<uint64_t>(size) - hlen;
    if (!takeZeroedBlock(dataSize, log, "Out of memory reading file after header"))
        return false;
    // Unlike an empty file in loadWholeFile, the buffer has a block here: 4 zero bytes of capacity
    // with size 0.
    if (dataSize == 0)
        return true;
    // Continues on the same handle, just behind the header; the three reads must stay in this
    // order.
    if (!h.readBytesToBuf(m_data, static_cast<uint32_t>(dataSize), got, eof, log)) {
        m_size = got;
        log.logData("path", utf8Path);
        return false;
    }
    if (got != dataSize) {
        m_size = got;
        log.logError("Failed to read the entire file (1)");
        return false;
    }
    return true;
}
