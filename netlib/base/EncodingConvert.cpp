/*
 * Converts text between code pages, appending to the caller's buffer and answering false once
 * something was lost. EncConvert settles plain copies, refuses pages without a table and rewrites
 * Mac Arabic input. convertRewritten then turns ISO-2022 input into a table page and builds the
 * targets that need a second encoding step. convertDirect drops a byte-order mark and brings the
 * source to UTF-16LE, UTF-8 or a table page, from where convertNormalized picks the last route.
 * Later steps still run after a loss, so the output holds whatever could be read.
 */
#include "netlib/base/EncodingConvert.h"
#include "netlib/base/AsciiCase.h"

#include "netlib/base/ChunkWriter.h"
#include "netlib/base/CodePageUtf8.h"
#include "netlib/base/DataBuffer.h"
#include "netlib/base/HashConvert.h"
#include "netlib/base/Japanese.h"
#include "netlib/base/Korean.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/SystemServices.h"
#include "netlib/base/UnicodeForms.h"
#include "netlib/base/vqCharset.h"

#include <cstdio>
#include <cstring>

namespace {

using ByteOut = ChunkWriter<DataBuffer, 512>;

// Writes the low byte first, so 0x20AC becomes AC 20. Only the low 16 bits are kept: characters
// from 0x10000 up must be split into surrogates before they get here.
void putUnit(ByteOut &w, unsigned u)
{
    w.put(static_cast<unsigned char>(u));
    w.put(static_cast<unsigned char>(u >> 8));
}

// A copy with the bytes of every complete unit of `size` bytes reversed.
bool swappedCopy(const unsigned char *bytes, uint32_t n, int size, DataBuffer &out)
{
    // An incomplete unit at the end is left out without a report: 7 bytes in units of 2 give 6
    // bytes.
    const uint32_t whole = n - n % static_cast<uint32_t>(size);
    if (!out.ensureCapacity(whole + 4))
        return false;
    for (uint32_t i = 0; i < whole; i += static_cast<uint32_t>(size)) {
        unsigned char unit[4];
        for (int k = 0; k < size; ++k)
            unit[k] = bytes[i + static_cast<uint32_t>(size - 1 - k)];
        out.append(unit, static_cast<uint32_t>(size));
    }
    return true;
}

// The bytes that macArabicRewrite reverses as a run. A5, AC, BB and BF are missing from the upper
// ranges, so each of them ends a run.
bool inMacArabicRunSet(unsigned char b)
{
    return b == 0x81 || b == 0x8C || b == 0x93 || b == 0x98 || b == 0x9B || (b >= 0xA0 && b <= 0xA4) ||
           (b >= 0xA6 && b <= 0xAB) || (b >= 0xAD && b <= 0xBA) || (b >= 0xBC && b <= 0xBE) || b == 0xC0 ||
           (b >= 0xDB && b <= 0xDF) || (b >= 0xFB && b <= 0xFD);
}

// toUnicodeByHash's single-byte rule.
bool singleByteToUnicode(const HashConvert &table, unsigned char b, DataBuffer &out)
{
    // A zero byte is answered without the table, so a table that lacks it does not turn it into a
    // reported loss.
    if (b == 0)
        return out.append("\0\0", 2);
    // With the table's flag set, ASCII bypasses the lookup: 0x41 becomes 41 00. fromUnicodeByHash
    // applies the same flag in the other direction.
    if (b < 0x80 && table.getFlag()) {
        const unsigned char u[2] = {b, 0};
        return out.append(u, 2);
    }
    unsigned char value[256];
    int len = 0;
    table.lookup(&b, 1, value, len);
    if (len == 0)
        return false;
    out.append(value, static_cast<uint32_t>(len));
    return true;
}

bool toUnicodeByHash(const HashConvert *table, const unsigned char *bytes, uint32_t n, DataBuffer &out)
{
    if (!table)
        return false;
    bool ok = true;
    uint32_t p = 0;
    unsigned char value[256];
    while (p < n) {
        // The two-byte code is tried first, so a pair found in the table wins over reading its
        // first byte alone. When neither reading works only one byte is skipped, and the next byte
        // gets its own chance to start a character.
        if (p + 1 < n) {
            int len = 0;
            table->lookup(bytes + p, 2, value, len);
            if (len > 0) {
                out.append(value, static_cast<uint32_t>(len));
                p += 2;
                continue;
            }
        }
        // The stored tables hold only one- and two-byte codes, so a three- or
        // four-byte lookup would find nothing: the single-byte rule follows.
        if (!singleByteToUnicode(*table, bytes[p], out))
            ok = false;
        ++p;
    }
    return ok;
}

bool toUnicodeByLookup(const UnicodeLookup &table, const unsigned char *bytes, uint32_t n, DataBuffer &out)
{
    ByteOut w(out);
    bool ok = true;
    for (uint32_t i = 0; i < n; ++i) {
        const unsigned char b = bytes[i];
        // Entry 0 marks a byte without a mapping, so a real zero byte has to be handled before the
        // table is read or it would count as lost.
        if (b == 0) {
            putUnit(w, 0);
            continue;
        }
        const uint16_t u = table.entries[b];
        if (u == 0) {
            ok = false;
            continue;
        }
        putUnit(w, u);
    }
    // The flush stands first in the condition: with ok first, a loss would skip it and leave the
    // last buffered bytes unwritten.
    return w.flush() && ok;
}

bool fromUnicodeByHash(const HashConvert *table, const unsigned char *utf16, uint32_t n, DataBuffer &out)
{
    if (!table)
        return false;
    if (!utf16 || n == 0)
        return true;
    if (n == 1)
        return false;
    ByteOut w(out);
    bool ok = true;
    unsigned char value[256];
    // The bound i + 1 < n keeps the two-byte read inside the input; an odd last byte is passed
    // over without changing the result.
    for (uint32_t i = 0; i + 1 < n; i += 2) {
        const unsigned u = utf16[i] | (utf16[i + 1] << 8);
        if (table->getFlag() && u < 0x80) {
            w.put(static_cast<unsigned char>(u));
            continue;
        }
        int len = 0;
        // The key is the pair of raw bytes as they lie in the input, which is why the text must
        // already be UTF-16LE. A zero unit that the table lacks is still written as one zero byte;
        // any other missing unit is a loss.
        table->lookup(utf16 + i, 2, value, len);
        if (len > 0)
            w.put(reinterpret_cast<const char *>(value), len);
        else if (u == 0)
            w.put(0);
        else
            ok = false;
    }
    return w.flush() && ok;
}

} // namespace

void macArabicRewrite(unsigned char *bytes, uint32_t n)
{
    // Runs are judged on the bytes as given, before any is reversed or mapped.
    uint32_t i = 0;
    while (i < n) {
        if (!inMacArabicRunSet(bytes[i])) {
            ++i;
            continue;
        }
        uint32_t end = i;
        while (end < n && inMacArabicRunSet(bytes[end]))
            ++end;
        // The byte at i belongs to the set, so end is at least i + 1 and end - 1 cannot fall below
        // i. A run of one byte stays as it is.
        for (uint32_t a = i, b = end - 1; a < b; ++a, --b) {
            const unsigned char t = bytes[a];
            bytes[a] = bytes[b];
            bytes[b] = t;
        }
        i = end;
    }
    // This pass must follow the reversal, because mapped bytes leave the run set: 0xB1 becomes
    // 0x31. Some reversed bytes, such as 0x8C and 0xC0, keep their value. A 0x81 turned into 0xA0
    // is not visited again, so it is not lowered further to 0x20.
    for (uint32_t k = 0; k < n; ++k) {
        unsigned char &b = bytes[k];
        if (b >= 0xB0 && b <= 0xB9)
            b = static_cast<unsigned char>(b - 0x80);
        else if ((b >= 0xA0 && b <= 0xAF && b != 0xA5 && b != 0xAC) || b == 0xBA || (b >= 0xBC && b <= 0xBE) ||
                 (b >= 0xDB && b <= 0xDF) || (b >= 0xFB && b <= 0xFD))
            b = static_cast<unsigned char>(b - 0x80);
        else if (b == 0x81)
            b = 0xA0;
    }
}

bool EncodingConvert::EncConvert(int from, int to, const unsigned char *bytes, uint32_t n, DataBuffer &out,
                                 LogBase &log)
{
    if (to == 0)
        to = from;
    // Tested before the same-page copy below, which would let malformed sequences through.
    if (from == 65001 && to == 65001)
        return utf8Clean(bytes, n, out);
    // Source page 0 copies the bytes whatever the target is. Empty or null input counts as
    // success.
    if (from == 0 || from == to)
        return n == 0 || !bytes || out.append(bytes, n);
    // Same-page requests have already returned, so an unavailable page is refused only when its
    // mapping would really be needed.
    for (const int page : {from, to}) {
        if (isUnavailableCodePage(page)) {
            char text[96];
            std::snprintf(text, sizeof text, "Code page %d is not available: there is no mapping table for it.",
                          page);
            log.logError(text);
            return false;
        }
    }

    // The rewrite works in place and the caller's bytes are const, so it is done on a copy. Mac
    // Arabic to Mac Arabic was copied above and is not rewritten.
    if (from == 10004 && bytes && n) {
        DataBuffer rewritten;
        if (!rewritten.append(bytes, n))
            return false;
        macArabicRewrite(rewritten.getData(), rewritten.getSize());
        return convertRewritten(from, to, rewritten.getData(), rewritten.getSize(), out, log);
    }
    return convertRewritten(from, to, bytes, n, out, log);
}

uint32_t EncodingConvert::independentPrefix(int from, int to, const unsigned char *bytes, uint32_t n, LogBase &log)
{
    if (to == 0)
        to = from;
    if (!bytes || n == 0)
        return 0;
    // UTF-8 to UTF-8 is excepted because it is cleaned, not copied: a cut inside a sequence would
    // make both halves malformed and drop them.
    if (from == 0 || (from == to && from != 65001))
        return n; // copied as they are
    const bool statefulTarget = to == 65000 || (to >= 50220 && to <= 50222) || to == 50225;
    // Mac Arabic reverses runs of bytes, which a cut could split.
    if (statefulTarget || from == 10004 || !isTableCodePage(from))
        return 0;
    // Each byte is a character of its own here, so the text may be cut anywhere. For the remaining
    // table pages the table has to find the cut.
    if (isSingleByteTableCodePage(from))
        return n;
    const CodePageUtf8 *table = CodePageUtf8::forCodePage(from, log);
    return table ? table->independentPrefix(bytes, n) : 0;
}

bool EncodingConvert::convertRewritten(int from, int to, const unsigned char *bytes, uint32_t n, DataBuffer &out,
                                       LogBase &log)
{
    DataBuffer work;
    // The decoded text goes back through EncConvert as page 932, so the target gets its full
    // routing; a target of 932 is then a plain copy. The recursion ends there, since 932 matches
    // neither ISO-2022 test. Korean works the same way through 949.
    if (from >= 50220 && from <= 50222) {
        Japanese::fromIso2022Jp(bytes, n, work);
        return work.getSize() == 0 || EncConvert(932, to, work.getData(), work.getSize(), out, log);
    }
    if (from == 50225) {
        Korean::iso2022KrToEucKr(bytes, n, work);
        return work.getSize() == 0 || EncConvert(949, to, work.getData(), work.getSize(), out, log);
    }
    switch (to) {
    case 65000: {
        // What the first step could read is written; what it dropped is reported.
        const bool ok = convertDirect(from, 1200, bytes, n, work, log);
        return utf16ToUtf7(work, out) && ok;
    }
    case 65005:
    case 65006: {
        const bool ok = convertDirect(from, 65001, bytes, n, work, log);
        return (to == 65005 ? utf8ToUtf32LE(work, out) : utf8ToUtf32BE(work, out)) && ok;
    }
    // The conversions below produce little-endian units only, so the big-endian target is made by
    // swapping the finished text: 41 00 becomes 00 41.
    case 1201: {
        const bool ok = convertDirect(from, 1200, bytes, n, work, log);
        DataBuffer swapped;
        if (!swappedCopy(work.getData(), work.getSize(), 2, swapped))
            return false;
        return out.appendDb(swapped) && ok;
    }
    case 50220:
    case 50221:
    case 50222: {
        // The Japanese encoder takes page 932 as its input, so each source is brought there first;
        // a source that is 932 already is just copied by convertDirect.
        const bool ok = convertDirect(from, 932, bytes, n, work, log);
        if (work.getSize())
            Japanese::toIso2022Jp(work.getData(), work.getSize(), out);
        return ok;
    }
    case 50225: {
        const bool ok = convertDirect(from, 949, bytes, n, work, log);
        if (work.getSize())
            Korean::eucKrToIso2022Kr(work.getData(), work.getSize(), out);
        return ok;
    }
    default:
        return convertDirect(from, to, bytes, n, out, log);
    }
}

bool EncodingConvert::convertWithPreamble(int from, int to, const unsigned char *bytes, uint32_t n, DataBuffer &out,
                                          LogBase &log)
{
    if (to == 0)
        to = from;
    // The mark is appended before the conversion starts, so it stands in the output even when the
    // input is empty or the conversion is refused. Other targets get none.
    if (to == 65001)
        out.append("\xEF\xBB\xBF", 3);
    else if (to == 1201)
        out.append("\xFE\xFF", 2);
    else if (to == 1200)
        out.append("\xFF\xFE", 2);
    return EncConvert(from, to, bytes, n, out, log);
}

bool EncodingConvert::convertByNames(const char *fromName, const char *toName, const unsigned char *bytes,
                                     uint32_t n, DataBuffer &out, LogBase &log)
{
    const int from = fromName ? codePageForText(fromName, bytes, n) : 0;
    const int to = codePageFromCharsetName(toName);
    // Page 0 must stop here: EncConvert would take it as "copy unchanged" for the source and as
    // "same as the source" for the target.
    if (from == 0 || to == 0)
        return false;
    return EncConvert(from, to, bytes, n, out, log);
}

int EncodingConvert::codePageForText(const char *name, const unsigned char *bytes, uint32_t n)
{
    const int page = codePageFromCharsetName(name);
    // Only the two names without a byte order are corrected. A text starting FE FF is then page
    // 1201, and convertDirect drops its mark; without this the same bytes would be read as the
    // unit 0xFFFE and all others with their bytes exchanged.
    if (page == 1200 && (asciiCaseCompare(name, "utf-16") == 0 || asciiCaseCompare(name, "utf16") == 0) && bytes &&
        n >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF)
        return 1201;
    return page;
}

bool EncodingConvert::convertFromName(const char *fromName, int to, const unsigned char *bytes, uint32_t n,
                                      DataBuffer &out, LogBase &log)
{
    const int from = fromName ? codePageForText(fromName, bytes, n) : 0;
    return from != 0 && EncConvert(from, to, bytes, n, out, log);
}

bool EncodingConvert::convertToName(int from, const char *toName, const unsigned char *bytes, uint32_t n,
                                    DataBuffer &out, LogBase &log)
{
    const int to = codePageFromCharsetName(toName);
    return to != 0 && EncConvert(from, to, bytes, n, out, log);
}

bool EncodingConvert::ansiToCodePage(int to, const unsigned char *bytes, uint32_t n, DataBuffer &out, LogBase &log)
{
    return EncConvert(ansiCodePage(), to, bytes, n, out, log);
}

bool EncodingConvert::codePageToAnsi(int from, const unsigned char *bytes, uint32_t n, DataBuffer &out, LogBase &log)
{
    return EncConvert(from, ansiCodePage(), bytes, n, out, log);
}

bool EncodingConvert::convertDirect(int from, int to, const unsigned char *bytes, uint32_t n, DataBuffer &out,
                                    LogBase &log)
{
    if (!bytes || n == 0)
        return true;
    bool bigEndian16 = false;
    if (from == 1200 || from == 1201) {
        // The caller named the byte order: a leading mark in that order is
        // dropped, one in the other order is the character U+FFFE that the
        // text begins with, not a reason to read the text the other way.
        bigEndian16 = from == 1201;
        const unsigned char mark[2] = {static_cast<unsigned char>(bigEndian16 ? 0xFE : 0xFF),
                                       static_cast<unsigned char>(bigEndian16 ? 0xFF : 0xFE)};
        if (n >= 2 && bytes[0] == mark[0] && bytes[1] == mark[1]) {
            bytes += 2;
            n -= 2;
        }
        // A text consisting of nothing but its mark converts to nothing, successfully.
        if (n == 0)
            return true;
    } else if (from == 65001 && n >= 3 && std::memcmp(bytes, "\xEF\xBB\xBF", 3) == 0) {
        bytes += 3;
        n -= 3;
        if (n == 0)
            return true;
    }
    // Equal pages do arrive here although EncConvert copies them itself: 1200 to 1201 asks for
    // 1200 to 1200 as its first step. The copy is made after the mark has been removed.
    if (from == to)
        return from == 65001 ? utf8Clean(bytes, n, out) : out.append(bytes, n);

    // From here on bytes may point into this buffer, so it has to live until the final conversion
    // has returned.
    DataBuffer source;  // the input brought to UTF-16LE or UTF-8 when it was neither
    bool sourceOk = true;  // false when that step met input it could not read
    if (from == 1200 || from == 1201) {
        if (bigEndian16) {
            if (n < 2)
                return true;
            if (!swappedCopy(bytes, n, 2, source))
                return false;
            bytes = source.getData();
            n = source.getSize();
        }
        // The units are little-endian by now, whichever order came in, so the later steps need to
        // know only page 1200.
        from = 1200;
    } else if (from == 65006) {
        if (n < 4)
            return true;
        // Swapping each 4-byte unit first lets the little-endian UTF-32 reader serve both orders.
        DataBuffer le;
        if (!swappedCopy(bytes, n, 4, le))
            return false;
        sourceOk = utf32ToUtf8(le, source);
        bytes = source.getData();
        n = source.getSize();
        from = 65001;
    } else if (from == 65005) {
        DataBuffer in;
        in.borrowData(bytes, n);
        sourceOk = utf32ToUtf8(in, source);
        bytes = source.getData();
        n = source.getSize();
        from = 65001;
    } else if (from == 65000) {
        DataBuffer in;
        in.borrowData(bytes, n);
        sourceOk = utf7ToUtf16(in, source);
        bytes = source.getData();
        n = source.getSize();
        from = 1200;
    }
    // Nothing is left to convert, so the answer is whether the step above could read its input.
    if (!bytes || n == 0)
        return sourceOk;

    // Reservations to spare regrowth, not limits: 100 bytes of UTF-16 reserve 54 for the target,
    // and the text may need more. Their results are therefore not checked.
    if (from == 1200)
        out.ensureCapacity(out.getSize() + n / 2 + 4);
    if (to == 1200)
        out.ensureCapacity(out.getSize() + 2 * n);
    // The conversion stands before sourceOk so that it runs, and writes what was readable, even
    // after a loss in the first step.
    return convertNormalized(from, to, bytes, n, out, log) && sourceOk;
}

bool EncodingConvert::convertNormalized(int from, int to, const unsigned char *bytes, uint32_t n, DataBuffer &out,
                                        LogBase &log)
{
    if (from == 1200) {
        // Reached when the preparation changed the page, as for 1201 to 1200: the swapped units
        // are already the answer.
        if (to == 1200)
            return out.append(bytes, n);
        if (to == 65001)
            return utf16ToUtf8(bytes, n, out);
        return fromUnicode(to, bytes, n, out, log);
    }
    if (to == 1200)
        return from == 65001 ? utf8ToUtf16(bytes, n, out) : toUnicode(from, bytes, n, out, log);
    if (from == 65001 && to == 65001)
        return out.append(bytes, n);
    // A page with a direct UTF-8 table skips the detour through UTF-16; without one, control falls
    // through to the two steps below.
    if (to == 65001) {
        if (const CodePageUtf8 *direct = CodePageUtf8::forCodePage(from, log))
            return direct->convert(bytes, n, out);
    }

    // Two steps through UTF-16: characters the first step drops (or a source
    // page it cannot read) make the result false as well, so lost text is
    // never reported as a clean conversion.
    DataBuffer work;
    work.ensureCapacity(2 * n + 4);
    const bool first = from == 65001 ? utf8ToUtf16(bytes, n, work) : toUnicode(from, bytes, n, work, log);
    // Held in a variable of its own so that the second step runs even when the first one dropped
    // characters.
    const bool second = to == 65001 ? utf16ToUtf8(work.getData(), work.getSize(), out)
                                    : fromUnicode(to, work.getData(), work.getSize(), out, log);
    return first && second;
}

bool EncodingConvert::toUnicode(int codePage, const unsigned char *bytes, uint32_t n, DataBuffer &out, LogBase &log)
{
    if (!bytes || n == 0)
        return true;
    // The ensure call has to succeed before the tables are fetched below; a page that has no table
    // is refused without output.
    if (!isTableCodePage(codePage) || !ensureHashToUnicode(codePage, log))
        return false;
    if (isSingleByteTableCodePage(codePage)) {
        const UnicodeLookup *lookup = toUnicodeLookup(codePage);
        return lookup && toUnicodeByLookup(*lookup, bytes, n, out);
    }
    return toUnicodeByHash(toUnicodeHash(codePage), bytes, n, out);
}

bool EncodingConvert::fromUnicode(int codePage, const unsigned char *utf16, uint32_t n, DataBuffer &out,
                                  LogBase &log)
{
    if (!utf16 || n == 0)
        return true;
    if (!isTableCodePage(codePage) || !ensureHashFromUnicode(codePage, log))
        return false;
    if (codePage == 28596 || codePage == 1256) {
        // Arabic-Indic digits are written as the ASCII digits.
        DataBuffer copy;
        if (!copy.append(utf16, n))
            return false;
        unsigned char *p = copy.getData();
        for (uint32_t i = 0; i + 1 < n; i += 2) {
            const unsigned u = p[i] | (p[i + 1] << 8);
            // The low four bits of both digit ranges are the digit's value: 0x0665 and 0x06F5 both
            // give 5 and are written as '5'. This happens on a copy, as the input is const.
            if ((u >= 0x0660 && u <= 0x0669) || (u >= 0x06F0 && u <= 0x06F9)) {
                p[i] = static_cast<unsigned char>('0' + (u & 0x0F));
                p[i + 1] = 0;
            }
        }
        return fromUnicodeByHash(fromUnicodeTable(codePage), copy.getData(), copy.getSize(), out);
    }
    return fromUnicodeByHash(fromUnicodeTable(codePage), utf16, n, out);
}

bool EncodingConvert::utf8ToUtf16(const unsigned char *bytes, uint32_t n, DataBuffer &out)
{
    if (!bytes || n == 0)
        return true;
    ByteOut w(out);
    bool ok = true;
    uint32_t i = 0;
    while (i < n) {
        uint32_t c = 0;
        const int len = utf8Decode(bytes + i, n - i, c);
        if (len == 0) {
            // Not a character: the byte is dropped, and the loss reported.
            ok = false;
            ++i;
            continue;
        }
        i += static_cast<uint32_t>(len);
        if (c >= 0x10000) {
            // The 20 bits left after the subtraction are split in halves: 0x1F600 gives 0xF600,
            // whose upper part 0x3D makes D83D and whose lower part 0x200 makes DE00.
            c -= 0x10000;
            putUnit(w, 0xD800 | (c >> 10));
            putUnit(w, 0xDC00 | (c & 0x3FF));
        } else {
            putUnit(w, c);
        }
    }
    return w.flush() && ok;
}

bool EncodingConvert::utf16ToUtf8(const unsigned char *bytes, uint32_t n, DataBuffer &out)
{
    if (!bytes || n == 0)
        return true;
    if (n == 1)
        return false;
    ByteOut w(out);
    // An odd length makes the result false, but the complete units before the stray byte are still
    // converted.
    bool ok = n % 2 == 0;
    const uint32_t units = n / 2;
    for (uint32_t k = 0; k < units; ++k) {
        uint32_t u = bytes[2 * k] | (bytes[2 * k + 1] << 8);
        if (u == 0)
            continue;
        if (u >= 0xD800 && u <= 0xDFFF) {
            // At the last unit next becomes 0, which fails the range test below, so a high
            // surrogate that ends the text is dropped without reading past the input.
            const uint32_t next = k + 1 < units ? bytes[2 * k + 2] | (bytes[2 * k + 3] << 8) : 0;
            if (u >= 0xDC00 || next < 0xDC00 || next > 0xDFFF) {
                // A surrogate without its partner is no character: dropped.
                ok = false;
                continue;
            }
            // The reverse of the split in utf8ToUtf16: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // 0x1F600. The extra step of k passes over the low half, which would otherwise be
            // reported as a lone surrogate.
            u = 0x10000 + ((u - 0xD800) << 10) + (next - 0xDC00);
            ++k;
        }
        unsigned char seq[4];
        w.put(reinterpret_cast<const char *>(seq), utf8Encode(u, seq));
    }
    return w.flush() && ok;
}

bool EncodingConvert::utf8Clean(const unsigned char *bytes, uint32_t n, DataBuffer &out)
{
    if (!bytes || n == 0)
        return true;
    ByteOut w(out);
    bool ok = true;
    uint32_t i = 0;
    while (i < n) {
        uint32_t c = 0;
        const int len = utf8Decode(bytes + i, n - i, c);
        if (len == 0) {
            ok = false;
            // Only one byte is dropped, so reading resumes at the next possible start: 41 FF 42
            // comes out as 41 42 with the result false.
            ++i;
            continue;
        }
        w.put(reinterpret_cast<const char *>(bytes + i), len);
        i += static_cast<uint32_t>(len);
    }
    return w.flush() && ok;
}
