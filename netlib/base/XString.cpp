/*
 * Keeps one text in up to three forms, UTF-8, ANSI and UTF-16LE, and converts when a form is asked
 * for. Setters and edits write one form and mark it alone as current through onlyCurrent; the
 * getters return a current form or build it from another and mark it too, so reading can change
 * the object. m_ansiState says what is known of the text in ANSI: 0 nothing, 1 it fits, 2
 * something was lost. An edit must fetch its form, change it and then mark it, or the other forms
 * would go on showing old text.
 */
#include "netlib/base/XString.h"

#include "netlib/base/BaseFunctions.h"
#include "netlib/base/EncodingConvert.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/SystemServices.h"
#include "netlib/base/UnicodeForms.h"
#include "netlib/base/vqCharset.h"

#include <cstring>

namespace {

const char kBom[] = "\xEF\xBB\xBF";

const char *skipBom(const char *s)
{
    // Null passes through, and strncmp stops at the terminator, so text shorter than three bytes
    // needs no check of its own.
    return s && std::strncmp(s, kBom, 3) == 0 ? s + 3 : s;
}

bool convert(int from, int to, const void *bytes, uint32_t n, DataBuffer &out)
{
    // The code pages are Windows numbers: 65001 is UTF-8 and 1200 is UTF-16LE. Messages go to a
    // LogNull, so the result is the only sign of trouble.
    LogNull log;
    EncodingConvert conv;
    return conv.EncConvert(from, to, static_cast<const unsigned char *>(bytes), n, out, log);
}

uint32_t unitCount(const uint16_t *p)
{
    uint32_t n = 0;
    while (p[n])
        ++n;
    return n;
}

} // namespace

XString::XString() { clear(); }

XString::XString(const XString &other) : TesvarnObject(other) { copyFrom(other); }

XString &XString::operator=(const XString &other)
{
    copyFrom(other);
    return *this;
}

void XString::onlyCurrent(uint8_t form)
{
    // Changes just the flags; the other buffers keep their old text until a getter rebuilds them.
    m_utf16Current = (form & kUtf16) != 0;
    m_ansiCurrent = (form & kAnsi) != 0;
    m_utf8Current = (form & kUtf8) != 0;
}

void XString::dropLossyAnsi()
{
    // ANSI text that a conversion could not fill completely is thrown away, so that getNumChars
    // does not count from it. m_ansiState stays 2, which lets isAnsiCompatible answer no without
    // converting again.
    if (m_ansiState == 2) {
        m_ansi.clear();
        m_ansiCurrent = false;
    }
}

void XString::setUtf16Units(const uint16_t *units, uint32_t count)
{
    // The buffer is emptied first, so units must not point into it. count is in units, and the two
    // zero bytes added here belong to the buffer's size, which is why readers take 2 off.
    m_utf16.clear();
    m_utf16.append(units, count * 2);
    m_utf16.append("\0\0", 2);
}

// ---- Setting --------------------------------------------------------------

void XString::clear()
{
    // Empty text is the same in the three forms, so all can be marked current. UTF-16 still needs
    // its terminator for readers that look for a zero unit.
    m_utf8.clear();
    m_utf8.shrinkToFit();
    m_ansi.clear();
    m_ansi.shrinkToFit();
    m_utf16.clear();
    m_utf16.append("\0\0", 2);
    m_ansiState = 0;
    onlyCurrent(kUtf16 | kAnsi | kUtf8);
}

void XString::secureClear()
{
    // Wiping comes before clear(), which empties and shrinks the buffers and then restores the
    // terminator, the state and the flags.
    m_ansi.secureClear();
    m_utf8.secureClear();
    m_utf16.secureClear();
    clear();
}

void XString::setFromUtf8(const char *utf8)
{
    utf8 = skipBom(utf8);
    if (!utf8 || !*utf8) {
        clear();
        return;
    }
    m_utf8.setString(utf8);
    m_utf8.shrinkToFit();
    m_ansiState = 0;
    onlyCurrent(kUtf8);
}

void XString::setFromUtf8N(const char *utf8, int n)
{
    if (!utf8 || n <= 0 || utf8[0] == '\0') {
        clear();
        return;
    }
    if (n >= 3 && std::memcmp(utf8, kBom, 3) == 0) {
        utf8 += 3;
        n -= 3;
    }
    // The BOM was the whole text, so this is empty text like the case above.
    if (n == 0) {
        clear();
        return;
    }
    m_utf8.clear();
    m_utf8.appendN(utf8, n);
    m_ansiState = 0;
    onlyCurrent(kUtf8);
}

void XString::setFromAnsi(const char *ansi)
{
    if (!ansi || !*ansi) {
        clear();
        return;
    }
    m_ansi.setString(ansi);
    m_ansiState = 1;
    onlyCurrent(kAnsi);
}

void XString::setString(const char *text, bool isUtf8)
{
    if (isUtf8)
        setFromUtf8(text);
    else
        setFromAnsi(text);
}

void XString::setFromUtf16(const uint16_t *utf16)
{
    if (!utf16 || utf16[0] == 0) {
        clear();
        return;
    }
    setFromUtf16N(utf16, static_cast<int>(unitCount(utf16)));
}

void XString::setFromUtf16N(const uint16_t *utf16, int count)
{
    if (!utf16 || count <= 0 || utf16[0] == 0) {
        clear();
        return;
    }
    // A leading U+FEFF is stored as it stands, whereas the UTF-8 setters strip a BOM.
    setUtf16Units(utf16, static_cast<uint32_t>(count));
    m_ansiState = 0;
    onlyCurrent(kUtf16);
}

void XString::copyFrom(const XString &other)
{
    if (this == &other)
        return;
    // Stale buffers are copied along with the flags, so the copy knows as much as the original and
    // need not convert again.
    m_ansiState = other.m_ansiState;
    m_utf16Current = other.m_utf16Current;
    m_ansiCurrent = other.m_ansiCurrent;
    m_utf8Current = other.m_utf8Current;
    m_utf16 = other.m_utf16;
    m_ansi.setSb(other.m_ansi);
    m_utf8.setSb(other.m_utf8);
}

// ---- Reading --------------------------------------------------------------

const char *XString::getUtf8()
{
    // The pointer leads into m_utf8 and holds only until the text is next changed.
    if (m_utf8Current)
        return m_utf8.getString();
    if (m_ansiCurrent) {
        const uint32_t n = static_cast<uint32_t>(m_ansi.getLength());
        DataBuffer work;
        work.ensureCapacity(n + n / 16 + 4);
        convert(ansiCodePage(), 65001, m_ansi.getString(), n, work);
        work.appendChar(0);
        m_utf8.takeFromDb(work);
    } else if (m_utf16Current) {
        m_utf8.clear();
        // More than 3 bytes means at least one unit besides the terminator, which the - 2 keeps
        // out of the conversion.
        if (m_utf16.getSize() > 3) {
            DataBuffer work;
            convert(1200, 65001, m_utf16.getData(), m_utf16.getSize() - 2, work);
            m_utf8.appendN(reinterpret_cast<const char *>(work.getData()), static_cast<int>(work.getSize()));
        }
        m_utf8.shrinkToFit();
    } else {
        clear();
    }
    m_utf8Current = true;
    return m_utf8.getString();
}

StringBuffer &XString::getUtf8Sb()
{
    // A change made through the returned reference does not touch the flags, so another form
    // marked current would no longer match. The callers in this class use it to read.
    getUtf8();
    return m_utf8;
}

const uint16_t *XString::getUtf16()
{
    if (!m_utf16Current) {
        if (!m_utf8Current && !m_ansiCurrent) {
            clear();
        } else {
            m_utf16.clear();
            if (m_utf8Current)
                convert(65001, 1200, m_utf8.getString(), static_cast<uint32_t>(m_utf8.getLength()), m_utf16);
            else
                convert(ansiCodePage(), 1200, m_ansi.getString(), static_cast<uint32_t>(m_ansi.getLength()), m_utf16);
            m_utf16.append("\0\0", 2);
            m_utf16Current = true;
        }
    }
    return reinterpret_cast<const uint16_t *>(m_utf16.getData());
}

const char *XString::getAnsi()
{
    if (m_ansiCurrent)
        return m_ansi.getString();
    DataBuffer work;
    bool ok = true;
    if (m_utf8Current) {
        ok = convert(65001, ansiCodePage(), m_utf8.getString(), static_cast<uint32_t>(m_utf8.getLength()), work);
        work.appendChar(0);
        m_ansi.takeFromDb(work);
    } else if (m_utf16Current) {
        if (m_utf16.getSize() >= 4)
            ok = convert(1200, ansiCodePage(), m_utf16.getData(), m_utf16.getSize() - 2, work);
        m_ansi.clear();
        m_ansi.appendN(reinterpret_cast<const char *>(work.getData()), static_cast<int>(work.getSize()));
        m_ansi.shrinkToFit();
    } else {
        clear();
        return m_ansi.getString();
    }
    // A lossy result is still handed out, but state 2 records it, so that isAnsiCompatible can
    // answer without converting and dropLossyAnsi knows what to discard.
    m_ansiState = ok ? 1 : 2;
    m_ansiCurrent = true;
    return m_ansi.getString();
}

bool XString::isAnsiCompatible()
{
    if (m_ansiState == 1)
        return true;
    if (m_ansiState == 2)
        return false;
    DataBuffer work;
    bool ok;
    if (m_utf16Current) {
        // The terminator is converted too; sizeWithoutTrailingNuls takes it off again below.
        ok = convert(1200, ansiCodePage(), m_utf16.getData(), m_utf16.getSize(), work);
    } else if (!m_utf8Current) {
        // With neither Unicode form current, the text is held as ANSI and nothing can be lost.
        return true;
    } else {
        ok = convert(65001, ansiCodePage(), m_utf8.getString(), static_cast<uint32_t>(m_utf8.getLength()), work);
    }
    if (ok) {
        m_ansi.clear();
        m_ansi.appendN(reinterpret_cast<const char *>(work.getData()), static_cast<int>(work.sizeWithoutTrailingNuls()));
        m_ansiCurrent = true;
        m_ansiState = 1;
    } else {
        m_ansi.clear();
        m_ansiCurrent = false;
        m_ansiState = 2;
    }
    return ok;
}

int XString::getNumChars()
{
    // ANSI counts bytes and UTF-16 counts units, so a character above U+FFFF is two: "a" with
    // U+1F600 takes 6 bytes of UTF-16 without the terminator and gives 3.
    if (m_ansiCurrent)
        return m_ansi.getLength();
    return getSizeUtf16() / 2;
}

int XString::getSizeAnsi()
{
    getAnsi();
    return m_ansi.getLength();
}

int XString::getSizeUtf8()
{
    getUtf8();
    return m_utf8.getLength();
}

int XString::getSizeUtf16()
{
    getUtf16();
    return m_utf16.getSize() >= 2 ? static_cast<int>(m_utf16.getSize()) - 2 : 0;
}

bool XString::isEmpty() const
{
    // Being const, this cannot convert, so it looks at a form that is already current. In UTF-16
    // the terminator alone takes 2 bytes.
    if (m_utf8Current)
        return m_utf8.getLength() == 0;
    if (m_ansiCurrent)
        return m_ansi.getLength() == 0;
    return m_utf16.getSize() <= 2;
}

int XString::intValue() { return getUtf8Sb().intValue(); }

bool XString::getConverted(const _vqCharset &charset, DataBuffer &out)
{
    if (m_utf16Current) {
        out.clear();
        if (m_utf16.getSize() <= 2)
            return true;
        return convert(1200, charset.getCodePage(), m_utf16.getData(), m_utf16.getSize() - 2, out);
    }
    getUtf8();
    return convert(65001, charset.getCodePage(), m_utf8.getString(), static_cast<uint32_t>(m_utf8.getLength()), out);
}

bool XString::getConvertedWithPreamble(const _vqCharset &charset, DataBuffer &out)
{
    out.clear();
    LogNull log;
    EncodingConvert conv;
    if (m_utf16Current) {
        // Empty text still goes to the converter, unlike in getConverted, so that a preamble can
        // be written.
        const uint32_t n = m_utf16.getSize() >= 2 ? m_utf16.getSize() - 2 : 0;
        return conv.convertWithPreamble(1200, charset.getCodePage(), m_utf16.getData(), n, out, log);
    }
    getUtf8();
    return conv.convertWithPreamble(65001, charset.getCodePage(), reinterpret_cast<const unsigned char *>(m_utf8.getString()),
                                    static_cast<uint32_t>(m_utf8.getLength()), out, log);
}

bool XString::getConvertedByName(const char *charsetName, DataBuffer &out)
{
    _vqCharset cs;
    cs.setByName(charsetName);
    return getConverted(cs, out);
}

// ---- Appending ------------------------------------------------------------
// Appends of UTF-8 or UTF-16 text may bring characters the ANSI code page
// lacks, so they forget the ANSI answer (state 0) rather than keep a stale yes.

bool XString::appendUtf8(const char *utf8)
{
    if (!utf8)
        return true;
    getUtf8();
    const bool ok = m_utf8.append(skipBom(utf8));
    onlyCurrent(kUtf8);
    m_ansiState = 0;
    return ok;
}

bool XString::appendUtf8N(const char *utf8, int n)
{
    if (!utf8 || n <= 0)
        return true;
    if (n >= 3 && std::memcmp(utf8, kBom, 3) == 0) {
        utf8 += 3;
        n -= 3;
    }
    getUtf8();
    const bool ok = n == 0 || m_utf8.appendN(utf8, n);
    onlyCurrent(kUtf8);
    m_ansiState = 0;
    return ok;
}

bool XString::prependUtf8(const char *utf8)
{
    if (!utf8)
        return true;
    getUtf8();
    const bool ok = m_utf8.prepend(skipBom(utf8));
    onlyCurrent(kUtf8);
    m_ansiState = 0;
    return ok;
}

bool XString::appendAnsi(const char *ansi)
{
    if (!ansi)
        return true;
    getAnsi();
    const bool ok = m_ansi.append(ansi);
    onlyCurrent(kAnsi);
    return ok;
}

bool XString::appendAnsiN(const char *ansi, int n)
{
    if (!ansi || n <= 0)
        return true;
    getAnsi();
    const bool ok = m_ansi.appendN(ansi, n);
    onlyCurrent(kAnsi);
    return ok;
}

bool XString::appendUtf16(const uint16_t *utf16)
{
    if (!utf16)
        return true;
    return appendUtf16N(utf16, static_cast<int>(unitCount(utf16)));
}

bool XString::appendUtf16N(const uint16_t *utf16, int count)
{
    if (!utf16 || count <= 0)
        return true;
    getUtf16();
    // The terminator must go before the append and come back after it, or a zero unit would stand
    // in the middle and end the text there for readers such as equalsIgnoreCaseUtf8.
    m_utf16.shorten(2);
    const bool ok = m_utf16.append(utf16, static_cast<uint32_t>(count) * 2);
    m_utf16.append("\0\0", 2);
    onlyCurrent(kUtf16);
    m_ansiState = 0;
    return ok;
}

bool XString::appendX(XString &other)
{
    // Appending reads from other while this string's buffers change, so a self-append works on a
    // copy.
    if (&other == this) {
        XString copy(other);
        return appendX(copy);
    }
    // Takes a form that other already has, so other is not converted. ANSI comes last, so a lossy
    // copy is not used while a Unicode form is current.
    if (other.m_utf8Current)
        return appendUtf8N(other.m_utf8.getString(), other.m_utf8.getLength());
    // The terminator is not a character: "ab" is 6 bytes, and 6 / 2 - 1 gives 2 units.
    if (other.m_utf16Current)
        return appendUtf16N(reinterpret_cast<const uint16_t *>(other.m_utf16.getData()),
                            static_cast<int>(other.m_utf16.getSize() / 2) - 1);
    return appendAnsiN(other.m_ansi.getString(), other.m_ansi.getLength());
}

bool XString::appendInt(int value)
{
    getUtf8();
    // m_ansiState stays as it is, since digits and a minus sign exist in ANSI and cannot change
    // the answer.
    const bool ok = m_utf8.appendInt(value);
    onlyCurrent(kUtf8);
    return ok;
}

bool XString::appendFromCharset(const char *text, const char *charsetName)
{
    if (!text)
        return true;
    StringBuffer name(charsetName ? charsetName : "");
    name.trimWhitespace();
    if (name.isEmpty() || name.equalsIgnoreCase("utf-8"))
        return appendUtf8(text);
    if (name.equalsIgnoreCase("ansi"))
        return appendAnsi(text);
    DataBuffer utf8;
    LogNull log;
    EncodingConvert conv;
    conv.convertFromName(name.getString(), 65001, reinterpret_cast<const unsigned char *>(text),
                         static_cast<uint32_t>(std::strlen(text)), utf8, log);
    return appendUtf8N(reinterpret_cast<const char *>(utf8.getData()), static_cast<int>(utf8.getSize()));
}

// ---- Comparing and searching ----------------------------------------------

bool XString::equalsX(XString &other)
{
    // The comparison uses a form that other already has, so only this string may need converting.
    if (other.m_utf8Current)
        return getUtf8Sb().equalsSb(other.m_utf8);
    if (other.m_utf16Current) {
        getUtf16();
        return m_utf16.getSize() == other.m_utf16.getSize() &&
               std::memcmp(m_utf16.getData(), other.m_utf16.getData(), m_utf16.getSize()) == 0;
    }
    getAnsi();
    return m_ansi.equalsSb(other.m_ansi);
}

bool XString::equalsUtf8(const char *utf8)
{
    utf8 = skipBom(utf8);
    if (!utf8)
        return isEmpty();
    return getUtf8Sb().equals(utf8);
}

bool XString::equalsIgnoreCaseUtf8(const char *utf8)
{
    XString other;
    other.setFromUtf8(utf8);
    const uint16_t *a = getUtf16();
    const uint16_t *b = other.getUtf16();
    for (;; ++a, ++b) {
        // The units are compared before the end is tested, so "ab" against "abc" fails on 0
        // against 'c' and neither pointer runs past its terminator.
        if (unicodeToLower(*a) != unicodeToLower(*b))
            return false;
        if (*a == 0)
            return true;
    }
}

bool XString::equalsIgnoreCaseAnsi(const char *ansi)
{
    getAnsi();
    // Null counts as empty text here, whereas beginsWithAnsi and containsSubstringNoCaseAnsi
    // answer no to it.
    const bool eq = m_ansi.equalsIgnoreCase(ansi ? ansi : "");
    dropLossyAnsi();
    return eq;
}

bool XString::beginsWithUtf8(const char *utf8)
{
    if (!utf8)
        return false;
    return getUtf8Sb().beginsWith(skipBom(utf8));
}

bool XString::beginsWithAnsi(const char *ansi)
{
    getAnsi();
    const bool yes = ansi && m_ansi.beginsWith(ansi);
    dropLossyAnsi();
    return yes;
}

bool XString::containsSubstringUtf8(const char *utf8)
{
    if (!utf8)
        return false;
    return getUtf8Sb().containsSubstring(skipBom(utf8));
}

bool XString::containsSubstringNoCaseAnsi(const char *ansi)
{
    getAnsi();
    const bool yes = ansi && m_ansi.containsSubstringNoCase(ansi);
    dropLossyAnsi();
    return yes;
}

bool XString::containsSubstringNoCaseUtf8(const char *utf8)
{
    if (!utf8)
        return false;
    XString arg;
    arg.setFromUtf8(utf8);
    return containsSubstringNoCaseAnsi(arg.getAnsi());
}

int XString::indexOfUtf8(const char *utf8)
{
    utf8 = skipBom(utf8);
    if (!utf8)
        return -1;
    const char *text = getUtf8();
    const char *found = std::strstr(text, utf8);
    if (!found)
        return -1;
    if (found == text)
        return 0;
    // strstr gives a byte offset but the answer is in characters, so the text before the match is
    // counted as a string of its own. In U+00E9 followed by "=1", the "=" is at byte 2 and the
    // answer is 1.
    XString before;
    before.setFromUtf8N(text, static_cast<int>(found - text));
    return before.getNumChars();
}

// ---- Editing --------------------------------------------------------------

void XString::trim()
{
    getUtf8();
    m_utf8.trimWhitespace();
    onlyCurrent(kUtf8);
    m_ansiState = 0;
}

void XString::chopAtSubstr(const char *utf8, bool keep)
{
    getUtf8();
    m_utf8.chopAtSubstr(utf8, keep);
    onlyCurrent(kUtf8);
    // The cut may have removed the very character that ANSI lacked, so an old no is forgotten as
    // well as an old yes.
    m_ansiState = 0;
}

bool XString::replaceLastOccurrenceUtf8(const char *find, const char *replacement)
{
    getUtf8();
    // Without a match the text is unchanged, so the forms already current stay current.
    if (!m_utf8.replaceLastOccurrence(find, replacement))
        return false;
    onlyCurrent(kUtf8);
    m_ansiState = 0;
    return true;
}

bool XString::replaceFirstOccurrenceAnsi(const char *find, const char *replacement)
{
    getAnsi();
    if (!m_ansi.replaceFirstOccurrence(find, replacement))
        return false;
    onlyCurrent(kAnsi);
    return true;
}

void XString::toLowerCase()
{
    getUtf16();
    m_utf16.toLowerUtf16();
    onlyCurrent(kUtf16);
    m_ansiState = 0;
}

void XString::toUpperCase()
{
    getUtf16();
    m_utf16.toUpperUtf16();
    onlyCurrent(kUtf16);
    // A capital may be missing from a code page that has the small letter: ISO-8859-1 holds U+00FF
    // but not its capital U+0178. The ANSI answer must therefore be found anew.
    m_ansiState = 0;
}

uint16_t XString::ansiCharToUnit(char c)
{
    DataBuffer unit;
    convert(ansiCodePage(), 1200, &c, 1, unit);
    // The unit is joined low byte first, as UTF-16LE has it; 0 means the conversion gave no whole
    // unit.
    return unit.getSize() >= 2 ? static_cast<uint16_t>(unit.getData()[0] | (unit.getData()[1] << 8)) : 0;
}

void XString::replaceCharUtf16(char from, char to)
{
    // Both arguments are ANSI characters and must become units before they can be matched against
    // the UTF-16 text.
    const uint16_t a = ansiCharToUnit(from), b = ansiCharToUnit(to);
    getUtf16();
    m_utf16.replaceUtf16Char(a, b);
    onlyCurrent(kUtf16);
    m_ansiState = 0;
}

void XString::chopAtFirstChar(char c)
{
    const uint16_t a = ansiCharToUnit(c);
    getUtf16();
    m_utf16.chopAtUtf16Char(a);
    onlyCurrent(kUtf16);
    m_ansiState = 0;
}

void XString::padToEvenLength()
{
    if (getNumChars() % 2 == 0)
        return;
    getUtf8();
    // "ABC" becomes "0ABC", while text of even length, empty text included, has already returned.
    // m_ansiState is kept because ANSI has the digit zero.
    m_utf8.prepend("0");
    onlyCurrent(kUtf8);
}
