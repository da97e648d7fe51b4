/*
 * Fills DataBuffers from files, edits the UTF-16 text they hold, and turns their bytes into base64
 * or hexadecimal text and back. Both loaders ask for the file size first, allocate through
 * zeroedBlock and then read, comparing the bytes that arrived with the size. When the content
 * itself comes up short, the call returns false but the buffer keeps what was read. The encoders
 * and the decoder take the encoding as a name, resolved by encodingOf.
 */
#include "netlib/base/ByteBufferIo.h"

#include "netlib/base/BaseFunctions.h"
#include "netlib/base/DataBuffer.h"
#include "netlib/base/FileSys.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/MimeWords.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/base/TesvarnHandle.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

enum class Enc { Base64, Hex, Asc, Other };

// Names are matched without regard to letter case or surrounding white space, so " HEX " gives
// Hex.
Enc encodingOf(const char *name)
{
    StringBuffer n(name ? name : "");
    n.trimWhitespace();
    const char *s = n.getString();
    if (strcasecmp(s, "base64") == 0 || strcasecmp(s, "base-64") == 0)
        return Enc::Base64;
    if (strcasecmp(s, "hex") == 0 || strcasecmp(s, "hexidecimal") == 0)
        return Enc::Hex;
    if (strcasecmp(s, "asc") == 0 || strcasecmp(s, "ansi") == 0)
        return Enc::Asc;
    return Enc::Other;
}

// Replaces the content by a new zeroed block of size + 4 bytes, size in use.
bool zeroedBlock(DataBuffer &db, uint64_t size, LogBase &log, const char *oomText)
{
    // The largest accepted size is 4294967291, so that the four extra bytes still fit a 32-bit
    // capacity of 4294967295.
    if (size > 0xFFFFFFFFu - 4) {
        log.logError(oomText);
        log.logDataInt64("fileSize", static_cast<int64_t>(size));
        return false;
    }
    // calloc leaves four zero bytes past the size in use, so the content can be scanned as 8-bit
    // or 16-bit text and end inside the block.
    auto *block = static_cast<unsigned char *>(std::calloc(static_cast<size_t>(size) + 4, 1));
    if (!block) {
        log.logError(oomText);
        log.logDataInt64("fileSize", static_cast<int64_t>(size));
        return false;
    }
    db.takeOwnership(block, static_cast<uint32_t>(size) + 4);
    db.setSize(static_cast<uint32_t>(size));
    return true;
}

} // namespace

bool dbLoadFile(DataBuffer &db, const char *path, LogBase &log)
{
    LogContextExitor ctx(log, "loadFileAnsi");
    db.takeOwnership(nullptr, 0);
    TesvarnHandle h;
    if (!FileSys::openHandleForRead(path, h, log))
        return false;
    const int64_t size = h.fileSize64(log);
    if (size < 0)
        return false;
    if (size == 0)
        return true;
    if (static_cast<uint64_t>(size) > 0xFFFFFFFFu - 4) {
        log.logError("Out of memory for data buffer");
        log.logDataInt64("fileSize", size);
        return false;
    }
    if (!zeroedBlock(db, static_cast<uint64_t>(size), log, "Out of memory"))
        return false;
    uint32_t got = 0;
    bool eof = false;
    if (!h.readBytesToBuf(db.getData(), static_cast<uint32_t>(size), got, eof, log)) {
        db.setSize(got);
        log.logData("filename", path);
        StringBuffer dir;
        FileSys::getCurrentDir(dir);
        log.logData("current_dir", dir.getString());
        return false;
    }
    // The read can succeed yet deliver less, for instance when another process shortens the file
    // after its size was taken.
    if (got != static_cast<uint64_t>(size)) {
        db.setSize(got);
        log.logDataInt64("fileSize", size);
        log.logDataInt64("numBytesRead", got);
        log.logError("Failed to read the entire file (2)");
        return false;
    }
    return true;
}

bool dbLoadFileWithHeader(DataBuffer &db, const char *path, DataBuffer &header, uint32_t maxHeader, LogBase &log)
{
    db.takeOwnership(nullptr, 0);
    TesvarnHandle h;
    if (!FileSys::openHandleForRead(path, h, log))
        return false;
    const int64_t size = h.fileSize64(log);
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
    // The file starts with a little-endian length that counts its own 4 bytes. A length of 20 in a
    // 100-byte file means 16 header bytes, then 80 bytes of data from offset 20.
    const uint32_t hlen = unpackUInt32(true, lenBytes);
    // The minimum of 5 guarantees one header byte after the length, and the test against size
    // keeps the later size - hlen from wrapping.
    if (hlen < 5 || hlen > maxHeader || static_cast<int64_t>(hlen) > size) {
        log.logError("Invalid header size");
        log.logData("path", path);
        return false;
    }
    DataBuffer hdr;
    if (!zeroedBlock(hdr, hlen - 4, log, "Out of memory for header."))
        return false;
    if (!h.readBytesToBuf(hdr.getData(), hlen - 4, got, eof, log)) {
        log.logData("path", path);
        return false;
    }
    if (got != hlen - 4) {
        log.logError("Failed to read the entire header");
        log.logData("path", path);
        return false;
    }
    // The caller's header is replaced only once the whole header has been read, so the failures
    // above leave it as it was.
    header.clear();
    header.append(hdr.getData(), hdr.getSize());
    const uint64_t dataSize = static_cast<uint64_t>(size) - hlen;
    if (!zeroedBlock(db, dataSize, log, "Out of memory reading file after header"))
        return false;
    if (dataSize == 0)
        return true;
    if (!h.readBytesToBuf(db.getData(), static_cast<uint32_t>(dataSize), got, eof, log)) {
        db.setSize(got);
        log.logData("path", path);
        return false;
    }
    if (got != dataSize) {
        db.setSize(got);
        log.logError("Failed to read the entire file (1)");
        return false;
    }
    return true;
}

// Appends the text plus a two-byte zero terminator that counts in the buffer's size; null text
// adds the terminator alone. Units go in as they lie in memory, in host byte order.
bool dbAppendUtf16Str(DataBuffer &db, const uint16_t *text)
{
    uint32_t n = 0;
    if (text)
        while (text[n])
            ++n;
    const uint16_t zero = 0;
    if (n && !db.append(text, n * 2))
        return false;
    return db.append(&zero, 2);
}

// Cuts the text at the first such unit, which itself becomes the terminator and stays in the size:
// 41 00 3B 00 42 00 cut at 0x003B leaves 41 00 00 00 with size 4. Without a hit only an odd last
// byte is dropped.
void dbChopAtUtf16Char(DataBuffer &db, uint16_t unit)
{
    if (unit == 0 || !db.getData() || db.getSize() < 2)
        return;
    const uint32_t units = db.getSize() / 2;
    unsigned char *p = db.getData();
    for (uint32_t i = 0; i < units; ++i) {
        const uint16_t u = static_cast<uint16_t>(p[2 * i] | (p[2 * i + 1] << 8));
        if (u == unit) {
            p[2 * i] = 0;
            p[2 * i + 1] = 0;
            db.setSize(2 * i + 2);
            return;
        }
    }
    db.setSize(units * 2);
}

// A zero on either side is refused, since it would overwrite terminators or create one in
// mid-text. The bound i + 1 leaves an odd last byte alone.
void dbReplaceUtf16Char(DataBuffer &db, uint16_t from, uint16_t to)
{
    if (!db.getData() || from == 0 || to == 0)
        return;
    unsigned char *p = db.getData();
    for (uint32_t i = 0; i + 1 < db.getSize(); i += 2) {
        if (static_cast<uint16_t>(p[i] | (p[i + 1] << 8)) == from) {
            p[i] = static_cast<unsigned char>(to);
            p[i + 1] = static_cast<unsigned char>(to >> 8);
        }
    }
}

void bytesToHexUpper(const unsigned char *bytes, uint32_t n, StringBuffer &out)
{
    if (!bytes || n == 0)
        return;
    // Pieces of 250 bytes (500 characters) keep the growth steps small.
    for (uint32_t i = 0; i < n; i += 250)
        out.appendHexUpper(bytes + i, static_cast<int>(n - i < 250 ? n - i : 250));
}

bool dbAppendHexTo(const DataBuffer &db, StringBuffer &out)
{
    bytesToHexUpper(db.getData(), db.getSize(), out);
    return true;
}

bool dbAppendEncoded(DataBuffer &db, const char *text, const char *encoding)
{
    // Decoding goes to a temporary buffer, so db keeps its present content and the result is added
    // after it.
    DataBuffer tmp;
    StringBuffer t(text ? text : "");
    t.trimWhitespace();
    switch (encodingOf(encoding)) {
    case Enc::Base64:
        MimeWords::decodeBase64(t.getString(), static_cast<uint32_t>(t.getLength()), tmp);
        break;
    case Enc::Hex:
        t.hexDecodeInto(tmp);
        break;
    default:
        break;
    }
    return db.appendDb(tmp);
}

// Known encodings add to what out holds, while an unrecognized name empties it.
void encodeBytes(const char *encoding, const unsigned char *bytes, uint32_t n, StringBuffer &out)
{
    switch (encodingOf(encoding)) {
    case Enc::Base64: {
        if (!bytes || n == 0)
            return;
        uint32_t len = 0;
        char *b = MimeWords::encodeBase64Alloc(bytes, n, len);
        if (b) {
            out.appendN(b, static_cast<int>(len));
            std::free(b);
        }
        return;
    }
    case Enc::Hex:
        bytesToHexUpper(bytes, n, out);
        return;
    case Enc::Asc:
        if (bytes && n)
            out.appendN(reinterpret_cast<const char *>(bytes), static_cast<int>(n));
        return;
    default:
        out.clear();
        return;
    }
}

void dbEncodeDb(const DataBuffer &db, const char *encoding, StringBuffer &out)
{
    encodeBytes(encoding, db.getData(), db.getSize(), out);
}

// Finds the quoted value after the first "encoding" and the next equals sign: encoding="utf-8"
// gives utf-8. out is emptied first, so a null text or an absent declaration leaves it empty.
bool getXmlDeclEncoding(const char *text, StringBuffer &out)
{
    out.clear();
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
    // A value without a closing quote is rejected, as the text may have been cut off inside it.
    if (!*end)
        return false;
    out.appendN(p, static_cast<int>(end - p));
    return out.getLength() > 0;
}
