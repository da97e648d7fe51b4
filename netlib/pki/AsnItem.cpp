/*
 * Decodes BER or DER octets into a tree of AsnItem nodes and writes such a tree as XML;
 * derToAsnXml() runs both halves, while DecodeAsn() hands back the first node itself.
 * DecodeAsnConstructed() walks one nesting level: it reads a header with ParseAsnHeader(), calls
 * itself for constructed content and fills a node through a setter for primitive content. Its
 * abort flag and consumed count go by reference: abort, once set, ends every level above, and
 * consumed tells a parent how far to step over an element of indefinite length. A node owns its
 * child list, and the setters free the old value before storing the new one.
 */
#include "netlib/pki/AsnItem.h"

#include "netlib/base/ContentCoding.h"
#include "netlib/base/DataBuffer.h"
#include "netlib/base/ExtPtrArray.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/base/XString.h"

#include <cstdio>
#include <cstring>

namespace {
// Accepts null, since release(), the decoder and DecodeAsn() all pass lists that may never have
// been created.
void deleteChildren(ExtPtrArray *list)
{
    if (!list)
        return;
    list->removeAllObjects();
    delete list;
}

void appendBase64(const unsigned char *p, uint32_t n, StringBuffer &out)
{
    ContentCoding cc;
    cc.setMaxLineLen(80);
    cc.encodeBase64(p, n, out);
}

// Text from the DER goes into element content: the three characters that
// could end or open markup are written as entities.
void appendEscaped(const unsigned char *p, uint32_t n, StringBuffer &out)
{
    // start marks the first octet not yet written, so plain text is copied in runs. For "a<b" the
    // loop writes "a" and the entity and moves start to 2; the call after the loop writes "b".
    uint32_t start = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const char *ent = p[i] == '<' ? "&lt;" : p[i] == '>' ? "&gt;" : p[i] == '&' ? "&amp;" : nullptr;
        if (!ent)
            continue;
        out.appendN(reinterpret_cast<const char *>(p + start), static_cast<int>(i - start));
        out.append(ent);
        start = i + 1;
    }
    out.appendN(reinterpret_cast<const char *>(p + start), static_cast<int>(n - start));
}

const char *className(int cls)
{
    switch (cls) {
    case 1:
        return "application";
    case 2:
        return "contextSpecific";
    case 3:
        return "private";
    default:
        return "universal";
    }
}

// Reads base-128 subidentifiers (checked by asnPrimitiveContentOk first).
void readSubids(const unsigned char *p, uint32_t n, std::vector<uint32_t> &out)
{
    // Each octet gives 7 bits, and a clear high bit ends the number: 86 48 gives 6 * 128 + 72 =
    // 840. Nothing here detects a value over 32 bits or a number cut off at the end, so the
    // earlier check must have passed.
    uint32_t v = 0;
    for (uint32_t i = 0; i < n; ++i) {
        v = (v << 7) | (p[i] & 0x7F);
        if (!(p[i] & 0x80)) {
            out.push_back(v);
            v = 0;
        }
    }
}

// Strict UTF-8 (no stray continuation octets, no overlong forms); the number
// of UTF-16 units, or -1.
long utf8Units(const unsigned char *p, uint32_t n)
{
    long units = 0;
    uint32_t i = 0;
    while (i < n) {
        unsigned char c = p[i];
        int more;
        uint32_t cp;
        if (c < 0x80) {
            more = 0;
            cp = c;
        } else if ((c & 0xE0) == 0xC0) {
            more = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            more = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            more = 3;
            cp = c & 0x07;
        } else {
            return -1;
        }
        // Refuses a sequence whose continuation octets would run past the end. For E2 82 with n =
        // 2, more is 2 and 0 + 2 >= 2, so the result is -1.
        if (i + more >= n + (more ? 0 : 1) && more)
            return -1;
        for (int k = 1; k <= more; ++k) {
            if (i + k >= n || (p[i + k] & 0xC0) != 0x80)
                return -1;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // Indexed by the number of continuation octets: the smallest code point that needs that
        // length. C0 80 decodes to 0, below 0x80, and is refused as overlong. UTF-16 surrogates
        // and values above 0x10FFFF are refused as well.
        static const uint32_t minimum[4] = {0, 0x80, 0x800, 0x10000};
        if (cp < minimum[more] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return -1;
        // Code points from 0x10000 up take a surrogate pair in UTF-16, so F0 9F 98 80 (U+1F600)
        // counts as 2 units although it is 4 octets.
        units += cp >= 0x10000 ? 2 : 1;
        i += more + 1;
    }
    return units;
}

void logPrimitive(LogBase &log, const char *what, const unsigned char *p, uint32_t n)
{
    log.logInfo(what);
    StringBuffer sb;
    // Caps the logged text at 80 octets so that a large value does not flood the log.
    uint32_t m = n > 80 ? 80 : n;
    sb.appendN(reinterpret_cast<const char *>(p), static_cast<int>(m));
    log.logDataQP("qp_string", sb.getString());
}
} // namespace

AsnItem::~AsnItem()
{
    release();
}

// Frees the children and clears every value field, but leaves class, tag and constructed flag
// alone; each setter that calls it must set those three itself. Pointers got from childAt() are
// dead afterwards.
void AsnItem::release()
{
    deleteChildren(m_children);
    m_children = nullptr;
    m_octets.clear();
    m_arcs.clear();
    m_bool = false;
    m_count = 0;
}

int AsnItem::numChildren() const
{
    return m_children ? m_children->getCount() : 0;
}

// Returns null for a primitive item or an index out of range. The item keeps ownership of the
// child it returns.
AsnItem *AsnItem::childAt(int index) const
{
    if (!m_constructed || !m_children || index < 0 || index >= m_children->getCount())
        return nullptr;
    return m_children->at<AsnItem>(index);
}

void AsnItem::setBoolean(bool v)
{
    release();
    m_class = 0, m_tag = 1, m_constructed = false;
    m_bool = v;
}

// A null pointer with a nonzero count leaves the item as it was. The octets are kept exactly as
// given, leading sign octets included, so 00 80 stays two octets.
void AsnItem::setInteger(const unsigned char *o, uint32_t n)
{
    if (!o && n)
        return;
    release();
    m_class = 0, m_tag = 2, m_constructed = false;
    m_octets.assign(o, o + n);
    m_count = n;
}

// Takes bits already packed with the first bit in the top position; packed must hold (nbits + 7) /
// 8 octets. The unused low bits of the last octet are cleared, so equal bit strings have equal
// octets. For 12 bits, 2 octets are copied and the mask is the low octet of 0xFF00 >> 4, which is
// 0xF0.
void AsnItem::setPackedBits(const unsigned char *packed, uint32_t nbits)
{
    release();
    m_class = 0, m_tag = 3, m_constructed = false;
    m_octets.assign(packed, packed + (nbits + 7) / 8);
    if (nbits % 8)
        m_octets.back() &= static_cast<unsigned char>(0xFF00 >> (nbits % 8));
    m_count = nbits;
}

// Takes one octet per bit, any nonzero value meaning 1, and packs them for setPackedBits(). The
// bits 1, 0, 1 become the single octet 0xA0 with a count of 3.
void AsnItem::setBitString(const unsigned char *bits, uint32_t nbits)
{
    if (!bits && nbits)
        return;
    std::vector<unsigned char> packed((nbits + 7) / 8, 0);
    for (uint32_t i = 0; i < nbits; ++i)
        if (bits[i])
            packed[i / 8] |= static_cast<unsigned char>(0x80 >> (i % 8));
    setPackedBits(packed.data(), nbits);
}

void AsnItem::setOctetString(const unsigned char *o, uint32_t n)
{
    setPrimitive(4, 0, o, n);
}

void AsnItem::setNull()
{
    release();
    m_class = 0, m_tag = 5, m_constructed = false;
}

// Expects the arcs as they appear in dotted text, such as 1, 2, 840; splitting the first encoded
// number into two arcs is done by the decoder before this call.
void AsnItem::setOid(const uint32_t *arcs, uint32_t n)
{
    if (!arcs && n)
        return;
    release();
    m_class = 0, m_tag = 6, m_constructed = false;
    m_arcs.assign(arcs, arcs + n);
    m_count = n;
}

void AsnItem::setRelativeOid(const uint32_t *subids, uint32_t n)
{
    setOid(subids, n);
    // setOid() stores tag 6, so the tag has to be replaced after the call, not before it.
    m_tag = 13;
}

void AsnItem::setUtf8String(const unsigned char *utf8, uint32_t n, uint32_t units)
{
    setPrimitive(12, 0, utf8, n);
    // setPrimitive() has just stored the octet count here; for UTF-8 text the count is in UTF-16
    // units instead, so this must come second.
    m_count = units;
}

void AsnItem::setPrintableString(const unsigned char *s, uint32_t n)
{
    setPrimitive(19, 0, s, n);
}

void AsnItem::setT61String(const unsigned char *s, uint32_t n)
{
    setPrimitive(20, 0, s, n);
}

void AsnItem::setIa5String(const unsigned char *s, uint32_t n)
{
    setPrimitive(22, 0, s, n);
}

void AsnItem::setUtcTime(const unsigned char *s, uint32_t n)
{
    setPrimitive(23, 0, s, n);
}

// Takes ownership of children; null gives an empty sequence.
void AsnItem::setSequence(ExtPtrArray *children)
{
    setConstructed(16, 0, children ? children : new ExtPtrArray());
}

void AsnItem::setSet(ExtPtrArray *children)
{
    setConstructed(17, 0, children ? children : new ExtPtrArray());
}

// Takes ownership of children and turns null into an empty list. The old list is freed first, so
// the item's own current list must not be passed back in. Note the argument order: tag, then
// class.
void AsnItem::setConstructed(int tag, int cls, ExtPtrArray *children)
{
    release();
    m_class = static_cast<uint8_t>(cls), m_tag = tag, m_constructed = true;
    m_children = children ? children : new ExtPtrArray();
}

// Shared by the string and octet string setters. The old octets are cleared before the copy, so o
// must not point into this item's own content. Null is accepted when n is 0, which is what an
// empty vector may hand over.
void AsnItem::setPrimitive(int tag, int cls, const unsigned char *o, uint32_t n)
{
    if (!o && n)
        return;
    release();
    m_class = static_cast<uint8_t>(cls), m_tag = tag, m_constructed = false;
    m_octets.assign(o, o + n);
    m_count = n;
}

// Writes the arcs joined by dots. An item of another type yields a fixed text rather than nothing,
// while a relative OID without arcs yields empty text.
void AsnItem::oidToText(StringBuffer &out) const
{
    if (m_class != 0 || m_constructed || (m_tag != 6 && m_tag != 13)) {
        out.append("NOT AN OID");
        return;
    }
    for (size_t i = 0; i < m_arcs.size(); ++i) {
        if (i)
            out.appendChar('.');
        out.appendUInt(m_arcs[i]);
    }
}

// Appends this item and its subtree to out. When external is given, long octet strings go there as
// separate buffers and the XML holds only their index.
void AsnItem::toXml(StringBuffer &out, ExtPtrArray *external) const
{
    const unsigned char *o = m_octets.data();
    uint32_t n = static_cast<uint32_t>(m_octets.size());
    // Universal primitive types with an element name of their own are handled here and return; an
    // unlisted tag breaks out of the switch to the generic form at the end.
    if (m_class == 0 && !m_constructed) {
        switch (m_tag) {
        case 1:
            out.append(m_bool ? "<bool>1</bool>" : "<bool>0</bool>");
            return;
        case 2:
            out.append("<int>");
            // An integer without octets is written as 00, so the element always has hex digits in
            // it.
            if (n)
                out.appendHexUpper(o, static_cast<int>(n));
            else
                out.append("00");
            out.append("</int>");
            return;
        case 3: {
            if (!m_count) {
                out.append("<bits n=\"0\" />");
                return;
            }
            // The bit count has to be written too: the hex digits alone cannot tell 12 bits from
            // 16, as both fill two octets.
            out.append("<bits n=\"");
            out.appendUInt(m_count);
            out.append("\">");
            out.appendHexUpper(o, static_cast<int>(n));
            out.append("</bits>");
            return;
        }
        case 4:
            if (external && n > 256) {
                DataBuffer *db = DataBuffer::createNewDb();
                if (!db || !db->append(o, n)) {
                    delete db;
                    return;
                }
                // Read before the append, so it is the position the new buffer will take. If
                // external already holds 2 buffers, a 300-octet string becomes the third and the
                // element contains 2. The counting runs on through the whole tree because every
                // child gets the same list.
                int index = external->getCount();
                external->appendPtr(db);
                out.append("<octets src=\"ext\">");
                out.appendInt(index);
                out.append("</octets>");
                return;
            }
            out.append("<octets>");
            appendBase64(o, n, out);
            out.append("</octets>");
            return;
        case 5:
            out.append("<null />");
            return;
        case 6:
        case 13:
            out.append(m_tag == 6 ? "<oid>" : "<relativeOid>");
            oidToText(out);
            out.append(m_tag == 6 ? "</oid>" : "</relativeOid>");
            return;
        case 12:
            out.append("<utf8>");
            appendEscaped(o, n, out);
            out.append("</utf8>");
            return;
        case 19:
            out.append("<printable>");
            appendEscaped(o, n, out);
            out.append("</printable>");
            return;
        case 20: {
            out.append("<t61>");
            // Unlike tags 12, 19, 22 and 23, whose octets are written as they stand, this text is
            // read as ANSI and converted to UTF-8 before escaping. The std::string copy supplies
            // the terminating zero that m_octets does not have.
            XString x;
            std::string s(reinterpret_cast<const char *>(o), n);
            x.setFromAnsi(s.c_str());
            const char *u = x.getUtf8();
            appendEscaped(reinterpret_cast<const unsigned char *>(u), static_cast<uint32_t>(std::strlen(u)), out);
            out.append("</t61>");
            return;
        }
        case 22:
            out.append("<ia5>");
            appendEscaped(o, n, out);
            out.append("</ia5>");
            return;
        case 23:
            out.append("<utctime>");
            appendEscaped(o, n, out);
            out.append("</utctime>");
            return;
        default:
            break;
        }
    }
    if (m_class == 0 && m_constructed && (m_tag == 16 || m_tag == 17)) {
        const char *name = m_tag == 16 ? "sequence" : "set";
        out.appendChar('<');
        out.append(name);
        out.appendChar('>');
        for (int i = 0; i < numChildren(); ++i)
            m_children->at<AsnItem>(i)->toXml(out, external);
        out.append("</");
        out.append(name);
        out.appendChar('>');
        return;
    }
    // Generic form for application, context-specific and private items and for universal tags
    // without a name above. The element is named after the class, and tag and constructed are
    // attributes because the name alone no longer identifies the type.
    const char *name = className(m_class);
    out.appendChar('<');
    out.append(name);
    out.append(" tag=\"");
    out.appendInt(m_tag);
    out.append("\" constructed=\"");
    out.append(m_constructed ? "1\"" : "0\"");
    // setConstructed() always stores a list, so a constructed item with zero children gets an
    // opening and a closing tag; a primitive item with no octets gets the short form.
    bool empty = m_constructed ? m_children == nullptr : n == 0;
    if (empty) {
        out.append(" />");
        return;
    }
    out.appendChar('>');
    if (m_constructed) {
        for (int i = 0; i < numChildren(); ++i)
            m_children->at<AsnItem>(i)->toXml(out, external);
    } else {
        appendBase64(o, n, out);
    }
    out.append("</");
    out.append(name);
    out.appendChar('>');
}

// Reads identifier and length octets only and reports their size in headerLength. It does not
// compare contentLength with the octets available beyond noticing that none are left, so the
// caller must do that before using the content.
bool ParseAsnHeader(const unsigned char *data, uint32_t length, AsnHeader &h, LogBase &log, bool verbose)
{
    h = AsnHeader();
    if (!data || !length) {
        log.logError("nothing to parse.");
        return false;
    }
    uint32_t pos = 0;
    unsigned char first = data[pos++];
    // A zero identifier octet is accepted only as the end-of-contents marker 00 00, which closes
    // an element of indefinite length. It is reported as a header of 2 octets without content.
    if (first == 0) {
        if (length < 2) {
            log.logError("premature end of ASN encoding (A)");
            return false;
        }
        if (data[1] != 0) {
            log.logError("Error in BER encoding: tag is zero but length is not.");
            return false;
        }
        h.endOfContents = true;
        h.headerLength = 2;
        if (verbose)
            log.logInfo("end-of-contents marker.");
        return true;
    }
    // The top two bits are the class, the next is the constructed flag and the low five are the
    // tag: A3 gives class 2, constructed, tag 3.
    h.cls = first >> 6;
    h.constructed = (first & 0x20) != 0;
    h.tag = first & 0x1F;
    // Tag bits all set mean that the number follows in base 128, high bit set on all but its last
    // octet: 1F 81 00 gives 1 * 128 + 0 = 128.
    if (h.tag == 0x1F) {
        if (pos >= length) {
            log.logError("premature end of BER encoding (A)");
            return false;
        }
        uint32_t t = 0;
        int octets = 0;
        for (;;) {
            if (pos >= length) {
                log.logError("premature end of BER encoding (B)");
                return false;
            }
            // Four octets carry at most 28 bits, so t cannot overflow and fits the int it is
            // stored in.
            if (++octets > 4) {
                log.logError("cannot parse BER tag > 4 octets");
                return false;
            }
            unsigned char b = data[pos++];
            t = (t << 7) | (b & 0x7F);
            if (!(b & 0x80))
                break;
        }
        // Numbers up to 30 belong in the identifier octet itself; accepting them here would give
        // one tag two encodings.
        if (t < 31) {
            log.logError("BER tag number below 31 in the long form");
            return false;
        }
        h.tag = static_cast<int>(t);
    }
    if (pos >= length) {
        log.logError("premature end of BER encoding (C)");
        return false;
    }
    // Three forms: 0x80 means indefinite, a smaller value is the length itself, and a larger one
    // says how many length octets follow. 82 01 2C gives 1 * 256 + 44 = 300.
    unsigned char lb = data[pos++];
    if (lb == 0x80) {
        h.indefinite = true;
    } else if (lb < 0x80) {
        h.contentLength = lb;
    } else {
        int k = lb & 0x7F;
        // k is at least 1 here because 0x80 was taken above, and at most 4 octets fit the 32-bit
        // len without losing high bits.
        if (k > 4) {
            log.logError("ASN.1 length should not be more than 4 bytes in definite long-form.");
            log.logError("This error typically occurs when trying to decode data that is not ASN.1");
            log.logError("A common cause is when decrypting ASN.1 data with an invalid password,");
            log.logError("which results in garbage data. An attempt is made to decode the garbage bytes");
            log.logError("as ASN.1, and this error occurs...");
            return false;
        }
        uint32_t len = 0;
        for (int i = 0; i < k; ++i) {
            if (pos >= length) {
                log.logError("premature end of BER encoding (D)");
                return false;
            }
            len = (len << 8) | data[pos++];
        }
        h.contentLength = len;
    }
    h.headerLength = pos;
    // Running out of data directly after the header is fine for an element with no content, such
    // as 05 00 at the very end, but not when content was announced.
    if (pos >= length && h.contentLength != 0) {
        log.logError("premature end of BER encoding (E)");
        return false;
    }
    if (verbose) {
        LogContextExitor ctx(log, "ParseAsnHeader");
        log.logDataHex("id", first);
        log.logDataLong("class", h.cls);
        log.logInfo(h.constructed ? "constructed" : "primitive");
        log.logDataLong("tag", h.tag);
        log.logDataLong("dataLen", static_cast<int32_t>(h.contentLength));
    }
    return true;
}

// Gives code outside this file the same cleanup for lists returned by DecodeAsnConstructed().
void deleteAsnList(ExtPtrArray *list)
{
    deleteChildren(list);
}

// Returns a static name for the log, or null for an unknown OID. oid must not be null, as it goes
// straight to strcmp().
const char *oidName(const char *oid)
{
    static const struct {
        const char *oid, *name;
    } table[] = {
        {"1.2.840.113549.1.7.1", "PKCS7 Data"},
        {"1.2.840.113549.1.7.2", "PKCS7 SignedData"},
        {"1.2.840.113549.1.7.3", "PKCS7 EnvelopedData"},
        {"1.2.840.113549.1.7.4", "PKCS7 SignedAndEnvelopedData"},
        {"1.2.840.113549.1.7.5", "PKCS7 DigestedData"},
        {"1.2.840.113549.1.7.6", "PKCS7 EncryptedData"},
    };
    for (auto &e : table)
        if (!std::strcmp(oid, e.oid))
            return e.name;
    // Compares only the first 18 characters, the length of this prefix, so an OID below it such as
    // 1.2.840.113549.1.9.4 gets the common name.
    if (!std::strncmp(oid, "1.2.840.113549.1.9", 18))
        return "PKCS9 Signature Attribute";
    static const struct {
        const char *oid, *name;
    } bags[] = {
        {"1.2.840.113549.1.12.1.1", "PKCS12 KeyBag"},          {"1.2.840.113549.1.12.1.2", "PKCS12 Pkcs8ShroudedKeyBag"},
        {"1.2.840.113549.1.12.1.3", "PKCS12 CertBag"},         {"1.2.840.113549.1.12.1.4", "PKCS12 SecretBag"},
        {"1.2.840.113549.1.12.1.5", "PKCS12 CrlBag"},          {"1.2.840.113549.1.12.1.6", "PKCS12 SafeContentsBag"},
    };
    for (auto &e : bags)
        if (!std::strcmp(oid, e.oid))
            return e.name;
    return nullptr;
}

// Decodes the elements of one level into a new list that the caller must free. Null comes back
// only for missing or empty data; on failure abort is set and the list still holds what was
// decoded before it. consumed is added to, never reset, so callers start it at 0. endSeen, when
// given, is set if the level ended at an end-of-contents marker.
ExtPtrArray *DecodeAsnConstructed(const unsigned char *data, uint32_t length, int depth, bool single, bool &abort,
                                  uint32_t &consumed, LogBase &log, bool verbose, bool *endSeen)
{
    if (!data || !length)
        return nullptr;
    ExtPtrArray *list = new ExtPtrArray();
    // Bounds the recursion, so deeply nested input cannot use up the stack. It returns before the
    // log context is opened, which keeps enter and leave paired.
    if (depth > kMaxAsnDepth) {
        log.logError("ASN.1 nesting too deep.");
        log.logDataLong("maxDepth", kMaxAsnDepth);
        abort = true;
        return list;
    }
    // From here on, leave the loop with break rather than return: the matching leaveContext()
    // stands after it.
    if (verbose)
        log.enterContext("DecodeAsnConstructed", true);
    const unsigned char *p = data;
    uint32_t remaining = length;
    while (remaining) {
        AsnHeader h;
        if (!ParseAsnHeader(p, remaining, h, log, false)) {
            log.logError("Failed to parse ASN.1 header.");
            abort = true;
            break;
        }
        if (h.endOfContents) {
            // The marker's two octets are counted so that the parent, which steps by this count,
            // lands behind the marker.
            consumed += 2;
            if (endSeen)
                *endSeen = true;
            break;
        }
        consumed += h.headerLength;
        p += h.headerLength;
        remaining -= h.headerLength;
        // SEQUENCE and SET must be constructed. A primitive one is logged and kept as an octet
        // string, so its content survives and decoding goes on.
        if (h.cls == 0 && !h.constructed && (h.tag == 16 || h.tag == 17)) {
            log.logError("Found primitive SEQUENCE or SETOF in ASN.1!");
            h.tag = 4;
        }
        if (h.constructed) {
            // With an indefinite length the end is not known yet, so the nested call gets
            // everything that remains and stops at the marker.
            uint32_t partLen = h.indefinite ? remaining : h.contentLength;
            if (!h.indefinite && h.contentLength > remaining) {
                log.logError("ASN data length exceeds remaining number of bytes available.");
                log.logDataLong("tag", h.tag);
                log.logDataLong("idClass", h.cls);
                log.logDataLong("bConstructed", 1);
                log.logDataLong("headerLen", static_cast<int32_t>(h.headerLength));
                log.logDataLong("dataLen", static_cast<int32_t>(h.contentLength));
                log.logDataLong("inlen", static_cast<int32_t>(remaining));
                abort = true;
                break;
            }
            if (verbose) {
                if (h.cls == 0 && h.tag == 16)
                    log.logInfo("SEQUENCE");
                else if (h.cls == 0 && h.tag == 17)
                    log.logInfo("SET");
                else if (h.cls == 0 && h.tag == 4)
                    log.logInfo("Constructed Octet String");
                else
                    log.logInfo("Tag=Constructed");
                if (h.indefinite)
                    log.logInfo("Indefinite length...");
            }
            uint32_t inner = 0;
            // The pieces of a constructed octet string are not logged one by one, since they are
            // joined into a single value below.
            bool innerVerbose = verbose && !(h.cls == 0 && h.tag == 4);
            bool ended = false;
            // With no content there is no nested call: kids stays null, and for an indefinite
            // length ended stays false, which the next check turns into a failure.
            ExtPtrArray *kids = partLen ? DecodeAsnConstructed(p, partLen, depth + 1, false, abort, inner, log,
                                                               innerVerbose, &ended)
                                        : nullptr;
            if (h.indefinite && !ended && !abort) {
                // Without it the element would silently take in whatever
                // follows, up to the end of the data.
                log.logError("ASN.1 indefinite length without its end-of-contents marker.");
                abort = true;
            }
            if (abort) {
                log.logInfo("Abort ASN.1 processing...");
                log.logDataLong("recursiveDepth", depth);
            }
            consumed += inner;
            AsnItem *node = new AsnItem();
            if (h.cls == 0 && h.tag == 4) {
                // Joins the pieces, so the tree holds one plain octet string: 24 80 04 02 AA BB 04
                // 01 CC 00 00 becomes AA BB CC. Nested constructed octet strings were already
                // flattened by the inner call and count as pieces; children that are still
                // constructed are passed over.
                std::vector<unsigned char> all;
                for (int i = 0; kids && i < kids->getCount(); ++i) {
                    AsnItem *k = kids->at<AsnItem>(i);
                    if (!k->constructed())
                        all.insert(all.end(), k->octets().begin(), k->octets().end());
                }
                // The octets have been copied, so the pieces can go; in the other branch the node
                // takes over kids instead, and they must not be freed here.
                deleteChildren(kids);
                if (verbose)
                    log.logInfo("Constructed Octet String..");
                node->setOctetString(all.data(), static_cast<uint32_t>(all.size()));
            } else {
                node->setConstructed(h.tag, h.cls, kids ? kids : new ExtPtrArray());
            }
            list->appendPtr(node);
            if (single || abort)
                break;
            // A definite length says how far to go. For an indefinite one it is what the nested
            // call counted, marker included: 4 + 3 + 2 = 9 for the pieces AA BB and CC above.
            uint32_t step = h.indefinite ? inner : h.contentLength;
            // Keeps the unsigned remaining from wrapping round to a huge value in the subtraction
            // below.
            if (h.indefinite && step > remaining)
                step = remaining;
            p += step;
            remaining -= step;
            continue;
        }
        if (h.contentLength > remaining) {
            log.logError("Data length exceeds remaining amount of ASN.1 data.");
            abort = true;
            break;
        }
        const unsigned char *c = p;
        uint32_t n = h.contentLength;
        AsnItem *node = new AsnItem();
        bool failed = false;
        // Outside the universal class the tag does not tell the type, so the octets are kept
        // without interpretation.
        if (h.cls != 0) {
            node->setPrimitive(h.tag, h.cls, c, n);
        } else {
            switch (h.tag) {
            case 1:
                if (n != 1) {
                    log.logError("Invalid ASN.1 - cannot decode boolean.");
                    failed = true;
                } else {
                    node->setBoolean(c[0] == 0xFF);
                    if (verbose)
                        log.logInfo("Boolean");
                }
                break;
            case 2:
                if (!n) {
                    log.logError("Invalid ASN.1 - cannot decode integer.");
                    failed = true;
                } else {
                    node->setInteger(c, n);
                    if (verbose) {
                        log.logInfo("Integer");
                        log.logDataHexDump("intBytes", c, n);
                    }
                }
                break;
            case 3: {
                if (n < 2 || !asnPrimitiveContentOk(3, c, n, log)) {
                    if (n < 2)
                        log.logError("Invalid ASN.1 - cannot decode bit string.");
                    failed = true;
                    break;
                }
                // Kept packed as DER carries them: a bit string costs its
                // own size, not eight times it.
                const uint32_t bits = 8 * (n - 1) - c[0];
                node->setPackedBits(c + 1, bits);
                if (verbose)
                    log.logInfo("Bit String");
                break;
            }
            case 4:
                node->setOctetString(c, n);
                if (verbose) {
                    log.logDataLong("OctetString", static_cast<int32_t>(n));
                    logPrimitive(log, "OctetString", c, n);
                }
                break;
            case 5:
                if (!asnPrimitiveContentOk(5, c, n, log)) {
                    failed = true;
                    break;
                }
                node->setNull();
                if (verbose)
                    log.logInfo("Null");
                break;
            case 6:
            case 13: {
                // Must come before readSubids(), which would wrap an oversized arc and drop an
                // unfinished one without notice.
                if (!asnPrimitiveContentOk(h.tag, c, n, log)) {
                    failed = true;
                    break;
                }
                std::vector<uint32_t> sub;
                readSubids(c, n, sub);
                // The first encoded number holds two arcs as 40 * first + second, and only a first
                // arc of 2 may have a second arc above 39. So 2A (42) gives 1.2, and 88 37 (8 *
                // 128 + 55 = 1079) gives 2.999. Relative OIDs have no such pair and are taken as
                // they are.
                if (h.tag == 6 && !sub.empty()) {
                    uint32_t v = sub[0];
                    std::vector<uint32_t> arcs;
                    arcs.push_back(v < 40 ? 0 : v < 80 ? 1 : 2);
                    arcs.push_back(v < 40 ? v : v < 80 ? v - 40 : v - 80);
                    arcs.insert(arcs.end(), sub.begin() + 1, sub.end());
                    sub.swap(arcs);
                }
                if (h.tag == 6)
                    node->setOid(sub.data(), static_cast<uint32_t>(sub.size()));
                else
                    node->setRelativeOid(sub.data(), static_cast<uint32_t>(sub.size()));
                if (verbose) {
                    StringBuffer t;
                    node->oidToText(t);
                    if (h.tag == 6) {
                        if (const char *nm = oidName(t.getString())) {
                            t.append(" (");
                            t.append(nm);
                            t.append(")");
                        }
                        log.logData("Oid", t.getString());
                    } else {
                        log.logData("RelativeOid", t.getString());
                    }
                }
                break;
            }
            case 12: {
                long units = n ? utf8Units(c, n) : -1;
                if (units < 0) {
                    log.logError("Invalid ASN.1 - cannot decode UTF-8 string.");
                    failed = true;
                } else {
                    node->setUtf8String(c, n, static_cast<uint32_t>(units));
                    if (verbose)
                        logPrimitive(log, "UTF-8 String", c, n);
                }
                break;
            }
            case 19:
            case 20:
            case 22:
            case 23:
                // The octets are stored without checking them against the character set of the
                // string type.
                node->setPrimitive(h.tag, 0, c, n);
                if (verbose)
                    logPrimitive(log,
                                 h.tag == 19   ? "Printable String"
                                 : h.tag == 20 ? "T61 String"
                                 : h.tag == 22 ? "IA5 String"
                                               : "UTC String",
                                 c, n);
                break;
            default:
                // Other universal types, such as ENUMERATED (10) or GeneralizedTime (24), keep
                // their raw octets, and toXml() writes them in its generic form.
                node->setPrimitive(h.tag, 0, c, n);
                if (verbose) {
                    log.logInfo("Primitive Universal");
                    log.logDataLong("tag", h.tag);
                    log.logDataLong("numBytes", static_cast<int32_t>(n));
                }
                break;
            }
        }
        // The rejected node is not in the list yet, so it has to be deleted here; the siblings
        // decoded before it stay in the list.
        if (failed) {
            delete node;
            abort = true;
            break;
        }
        list->appendPtr(node);
        consumed += n;
        p += n;
        remaining -= n;
    }
    if (verbose)
        log.leaveContext();
    return list;
}

// Checks the content rules of BIT STRING, NULL, OBJECT IDENTIFIER and relative OID, and logs the
// reason for a refusal. Any other tag passes unchecked.
bool asnPrimitiveContentOk(int tag, const unsigned char *c, uint32_t n, LogBase &log)
{
    if (tag == 3) {
        // The test of n comes first because c[0] exists only when there is content. If the count
        // octet is alone there are no bits to leave unused, so it must be 0.
        if (n && (c[0] > 7 || (n == 1 && c[0] != 0))) {
            log.logError("Invalid ASN.1 - BIT STRING unused-bit count must be 0 to 7 (0 when empty).");
            log.logDataLong("unusedBits", c[0]);
            return false;
        }
        return true;
    }
    if (tag == 5) {
        if (n) {
            log.logError("Invalid ASN.1 - NULL with content.");
            log.logDataLong("length", static_cast<int32_t>(n));
            return false;
        }
        return true;
    }
    if (tag != 6 && tag != 13)
        return true;
    // Only the absolute form needs an arc; an empty relative OID passes and ends up with no arcs.
    if (tag == 6 && n == 0) {
        log.logError("Invalid ASN.1 - empty OBJECT IDENTIFIER.");
        return false;
    }
    // 64 bits wide so that an oversized arc is seen before it wraps: v is at most 32 bits before
    // each shift by 7. 8F FF FF FF 7F gives 4294967295 and passes, while 90 80 80 80 00 gives one
    // more and is refused.
    uint64_t v = 0;
    for (uint32_t i = 0; i < n; ++i) {
        // An arc begins with 0x80 only when written longer than it is: the
        // same OID would then have two encodings, and compare unequal.
        if (v == 0 && c[i] == 0x80 && (i == 0 || !(c[i - 1] & 0x80))) {
            log.logError("Invalid ASN.1 - OBJECT IDENTIFIER arc not in its shortest form (leading 0x80).");
            return false;
        }
        // An 0x80 inside an arc is valid and reaches this point, because v is no longer 0 there:
        // 81 80 00 gives 1, then 128, then 16384.
        v = (v << 7) | (c[i] & 0x7F);
        if (v > 0xFFFFFFFFull) {
            log.logError("Invalid ASN.1 - OBJECT IDENTIFIER arc does not fit 32 bits.");
            return false;
        }
        if (!(c[i] & 0x80))
            v = 0;
    }
    // A high bit on the last octet promises another one that is not there. The test of n protects
    // the index for an empty relative OID.
    if (n && (c[n - 1] & 0x80)) {
        log.logError("Invalid ASN.1 - OBJECT IDENTIFIER ends inside an arc.");
        return false;
    }
    return true;
}

// Returns the first decoded item, which the caller then owns, or null when the list has none, as
// for empty input.
AsnItem *DecodeAsn(const unsigned char *data, uint32_t length, LogBase &log, bool verbose)
{
    if (verbose)
        log.enterContext("DecodeAsn", true);
    bool abort = false;
    uint32_t consumed = 0;
    ExtPtrArray *list = DecodeAsnConstructed(data, length, 1, true, abort, consumed, log, verbose);
    AsnItem *first = nullptr;
    // Taken out of the list before the list is deleted, so that the item outlives it.
    if (list && list->getCount())
        first = static_cast<AsnItem *>(list->removeAt(0));
    deleteChildren(list);
    if (verbose)
        log.leaveContext();
    return first;
}

// Writes the decoded elements as XML into out, which is cleared first and stays empty on failure.
// Decoding is finished and checked before any XML is written, so a failed decode adds nothing to
// external.
bool derToAsnXml(const DataBuffer &der, bool single, StringBuffer &out, ExtPtrArray *external, LogBase &log,
                 bool verbose)
{
    out.clear();
    if (der.getSize() == 0) {
        log.logError("Failed to decode DER -- number of bytes in DER is zero.");
        return false;
    }
    // Reserves twice the input size as a first guess to save regrowth. The limit keeps the doubled
    // size within an int: 0x3FFFFFFE * 2 = 0x7FFFFFFC.
    if (der.getSize() < 0x3FFFFFFF)
        out.ensureSpaceFor(static_cast<int>(der.getSize() * 2));
    bool abort = false;
    uint32_t consumed = 0;
    if (verbose)
        log.enterContext("DecodeAsn", true);
    ExtPtrArray *list = DecodeAsnConstructed(der.getData(), der.getSize(), 1, single, abort, consumed, log, verbose);
    if (verbose)
        log.leaveContext();
    if (!list)
        return false;
    if (abort) {
        log.logError("Failed to decode DER.");
        deleteChildren(list);
        return false;
    }
    // Happens without an abort when the data begins with an end-of-contents marker, 00 00.
    if (list->getCount() == 0) {
        log.logError("DER contains no ASN.1 nodes.");
        deleteChildren(list);
        return false;
    }
    if (list->getCount() == 1) {
        list->at<AsnItem>(0)->toXml(out, external);
        deleteChildren(list);
    } else {
        // Several elements at the top level need one root, so they are written inside a sequence
        // that the input does not contain. top takes ownership of list and frees it in its
        // destructor, which is why this branch must not call deleteChildren().
        AsnItem top;
        top.setSequence(list);
        top.toXml(out, external);
    }
    return true;
}
