/*
 * Turns BER and DER bytes into a tree of Asn1 nodes, builds such trees from values or XML, and
 * writes them back as DER. Decoding runs from decodeDer or decodeDerExact through decodeBer into
 * decodeLevel, which calls itself for nested content and shares one fatal flag across the levels.
 * Primitive content of up to 4 bytes sits inside the node and longer content in a buffer;
 * constructed nodes hold child nodes, or raw bytes where the content was not parsed. Decoded nodes
 * also record their offset and size in the input, and the helpers at the end use these to cut the
 * original bytes out of it, so they need the same input string.
 */
#include "netlib/pki/Asn1.h"

#include "netlib/base/ContentCoding.h"
#include "netlib/base/DataBuffer.h"
#include "netlib/base/ExtPtrArray.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/base/SysTime.h"
#include "netlib/pki/AsnItem.h"
#include "netlib/xml/ClsXml.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {
// Does nothing when dump is null, so the encoder and decoder can call it without a test. The
// format must take exactly one unsigned-sized value.
void dumpLine(StringBuffer *dump, const char *fmt, unsigned v)
{
    if (!dump)
        return;
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, v);
    dump->append(buf);
}

void explainLength(LogBase &log)
{
    log.logError("This error typically occurs when trying to decode data that is not ASN.1");
    log.logError("A common cause is when decrypting ASN.1 data with an invalid password,");
    log.logError("which results in garbage data. An attempt is made to decode the garbage bytes");
    log.logError("as ASN.1, and this error occurs...");
}

// Writes 7 bits per octet, highest group first, with the top bit set on all but the last. 840 is
// split into 0x48 and 6 and comes out as 86 48. Five groups cover 32 bits, and the do loop makes 0
// come out as one zero octet.
void appendBase128(uint32_t v, std::vector<unsigned char> &out)
{
    unsigned char tmp[5];
    int n = 0;
    do {
        tmp[n++] = v & 0x7F;
        v >>= 7;
    } while (v);
    while (n--)
        out.push_back(static_cast<unsigned char>(tmp[n] | (n ? 0x80 : 0)));
}
} // namespace

Asn1::~Asn1()
{
    delete m_long;
    if (m_children) {
        m_children->removeAllObjects();
        delete m_children;
    }
    delete m_raw;
    m_long = nullptr, m_children = nullptr, m_raw = nullptr;
    m_class = 0, m_primitive = true, m_tag = 0, m_length = 0;
}

// Picks the storage by length: up to 4 bytes go to m_short, more go to a new m_long. contentPtr,
// appendContent and encodeDer test the same limit, so it has to change in all of them together.
// Call it on a fresh node, since an m_long already set is not released.
void Asn1::setPrimitiveContent(const unsigned char *p, uint32_t n)
{
    m_length = n;
    if (n <= 4) {
        if (n)
            std::memcpy(m_short, p, n);
    } else {
        m_long = new DataBuffer();
        m_long->append(p, n);
    }
}

// Meant for primitive nodes, as constructed content lives in m_children or m_raw. Zero-length
// content gives a non-null pointer to m_short, so callers have to check m_length as well.
const unsigned char *Asn1::contentPtr() const
{
    if (m_length <= 4)
        return m_short;
    return m_long ? m_long->getData() : nullptr;
}

// For a constructed node this yields the raw bytes kept by the decoder. A node whose content was
// parsed into children adds nothing.
void Asn1::appendContent(DataBuffer &out) const
{
    if (!m_primitive) {
        if (m_raw)
            out.appendDb(*m_raw);
        return;
    }
    if (m_length <= 4)
        out.append(m_short, m_length);
    else if (m_long)
        out.appendDb(*m_long);
}

// The node keeps ownership of the child returned. An index out of range, or a node without a child
// list, gives null.
Asn1 *Asn1::childAt(int index) const
{
    if (!m_children || index < 0 || index >= m_children->getCount())
        return nullptr;
    return m_children->at<Asn1>(index);
}

int Asn1::numChildren() const
{
    return m_children ? m_children->getCount() : 0;
}

// Takes children for constructed nodes that have a list. On false the child still belongs to the
// caller, which has to delete it as convertChildren does.
bool Asn1::appendChild(Asn1 *child)
{
    if (m_primitive || !m_children || !child)
        return false;
    return m_children->appendPtr(child);
}

// Reads the content as an unsigned big-endian number, so the sign octet that newInteger puts in
// front does no harm: 00 80 gives 128.
bool Asn1::getMpInt(mp_int *out) const
{
    const unsigned char *p = contentPtr();
    if (!m_length || !p)
        return false;
    return mp_from_ubin(out, p, m_length) == MP_OKAY;
}

bool Asn1::getKeyPartBase64(StringBuffer &out, LogBase &log) const
{
    if (!m_length) {
        log.logError("key part length is zero.");
        return false;
    }
    const unsigned char *p = contentPtr();
    if (!p) {
        log.logError("Content is missing for key part.");
        return false;
    }
    // The content is encoded as stored, including a leading 00 sign octet if the integer has one.
    return ContentCoding::encodeBase64NoCrlf(p, m_length, out);
}

// Rebuilds the dotted form from base-128 groups. The octets 2A 86 48 give 42, printed as "1.2",
// and then 6 * 128 + 72 = 840, so the text is "1.2.840". Just the tag number is checked here, not
// the class; asnOidText adds that check.
bool Asn1::oidToText(StringBuffer &out) const
{
    out.clear();
    if (m_tag != 6)
        return false;
    const unsigned char *p = contentPtr();
    if (!p)
        return false;
    LogNull quiet;
    if (!asnPrimitiveContentOk(6, p, m_length, quiet))
        return false;
    uint32_t v = 0;
    bool first = true;
    for (uint32_t i = 0; i < m_length; ++i) {
        v = (v << 7) | (p[i] & 0x7F);
        // A set top bit means the arc goes on in the next octet, so v is kept and extended.
        if (p[i] & 0x80)
            continue;
        if (first) {
            // The first number packs two arcs as 40 * first + second. The first arc is at most 2,
            // and under 0 and 1 the second stays below 40, so values from 80 up belong to 2: 85
            // becomes "2.5".
            out.append(v < 40 ? "0." : v < 80 ? "1." : "2.");
            out.appendUInt(v < 40 ? v : v < 80 ? v - 40 : v - 80);
            first = false;
        } else {
            out.appendChar('.');
            out.appendUInt(v);
        }
        v = 0;
    }
    return !out.isEmpty();
}

// Decodes one element and hands it to the caller, who must delete it. Bytes after the element and
// indefinite lengths are accepted here; decodeDerExact is the strict form. Input that starts with
// an end-of-contents marker yields no node and so returns null.
Asn1 *Asn1::decodeDer(const unsigned char *data, uint32_t length, StringBuffer *dump, LogBase &log)
{
    ExtPtrArray list;
    uint32_t consumed = 0;
    bool ok = decodeBer(data, length, list, 1, true, consumed, dump, log);
    Asn1 *first = nullptr;
    // The node is taken out of the list before the list is emptied, so that it outlives the list.
    // A failed decode can also leave a partly read node in it, which is why first is deleted when
    // ok is false.
    if (list.getCount())
        first = static_cast<Asn1 *>(list.removeAt(0));
    list.removeAllObjects();
    if (!ok) {
        delete first;
        return nullptr;
    }
    return first;
}

// Starts decodeLevel at depth 1 and offset 0. consumed is added to and not reset, so the caller
// sets it to 0 first. A maxItems of 0 means no limit.
bool Asn1::decodeBer(const unsigned char *data, uint32_t length, ExtPtrArray &out, int maxItems, bool decodeNested,
                     uint32_t &consumed, StringBuffer *dump, LogBase &log)
{
    bool fatal = false;
    return decodeLevel(data, length, out, maxItems, decodeNested, consumed, dump, log, 1, fatal, 0) && !fatal;
}

namespace {
bool anyIndefinite(const Asn1 &n, int depth)
{
    if (n.indefinite())
        return true;
    // The decoder already bounds the depth; this walk only follows it.
    for (int i = 0; depth < kMaxAsnDepth && i < n.numChildren(); ++i)
        if (anyIndefinite(*n.childAt(i), depth + 1))
            return true;
    return false;
}
} // namespace

// Accepts a single element that fills the input exactly and has no indefinite length in its parsed
// tree. The caller owns the result. For 05 00 00 the decoder consumes 2 of 3 bytes, and the call
// returns null.
Asn1 *Asn1::decodeDerExact(const unsigned char *data, uint32_t length, LogBase &log)
{
    ExtPtrArray list;
    uint32_t consumed = 0;
    bool ok = data && length >= 2 && decodeBer(data, length, list, 1, true, consumed, nullptr, log);
    Asn1 *first = list.getCount() ? static_cast<Asn1 *>(list.removeAt(0)) : nullptr;
    list.removeAllObjects();
    if (ok && first && consumed != length) {
        log.logError("Bytes follow the DER element.");
        ok = false;
    }
    if (ok && first && anyIndefinite(*first, 1)) {
        log.logError("Indefinite length where DER is required.");
        ok = false;
    }
    if (!ok || !first) {
        delete first;
        return nullptr;
    }
    return first;
}

// Gives the one-octet identifier for quick comparison: a SEQUENCE is 0x20 | 16 = 0x30, a
// constructed context tag 0 is 0x80 | 0x20 = 0xA0. Tags above 30 need several octets and return
// -1, which matches no octet.
int Asn1::identifierOctet() const
{
    if (m_tag > 30)
        return -1;
    return (m_class << 6) | (m_primitive ? 0 : 0x20) | static_cast<int>(m_tag);
}

// Reads sibling elements from data into out until the data, maxItems or an end-of-contents marker
// stops it. There are two kinds of failure: a plain false lets a definite-length parent keep its
// content as raw bytes, while fatal makes the whole decode fail. base is the offset of data in the
// outermost input, so recorded offsets are absolute. endSeen, where given, tells an
// indefinite-length parent that its marker was found.
bool Asn1::decodeLevel(const unsigned char *data, uint32_t length, ExtPtrArray &out, int maxItems, bool decodeNested,
                       uint32_t &consumed, StringBuffer *dump, LogBase &log, int depth, bool &fatal, uint32_t base,
                       bool *endSeen)
{
    if (!data) {
        log.logError("null reference passed to BER decoder");
        return false;
    }
    if (length < 2) {
        log.logError("invalid length passed to BER decoder");
        return false;
    }
    if (depth > kMaxAsnDepth) {
        log.logError("ASN.1 nesting too deep.");
        fatal = true;
        return false;
    }
    uint32_t pos = 0;
    int appended = 0;
    // An element needs at least two octets. A single byte left over ends the loop without an
    // error, and the caller notices it because consumed is smaller than length.
    while (length - pos > 1) {
        const unsigned char *p = data + pos;
        uint32_t left = length - pos;
        dumpLine(dump, "id[%x]\n", p[0]);
        if (p[0] == 0) {
            if (p[1] == 0) {
                // The marker counts as consumed, so the size of an indefinite-length parent
                // includes these two bytes. asnContent takes them off again.
                consumed += 2;
                if (endSeen)
                    *endSeen = true;
                return true;
            }
            log.logError("error in BER encoding: tag is zero but length is not.");
            return false;
        }
        uint32_t h = 1;
        int cls = p[0] >> 6;
        bool constructed = (p[0] & 0x20) != 0;
        uint32_t tag = p[0] & 0x1F;
        if (tag == 0x1F) {
            if (h >= left) {
                log.logError("premature end of BER encoding (A)");
                return false;
            }
            tag = 0;
            int octets = 0;
            for (;;) {
                if (h >= left) {
                    log.logError("premature end of BER encoding (B)");
                    return false;
                }
                // Four octets of 7 bits keep the tag within 28 bits, so the shift cannot overflow.
                // As an example, 1F 81 00 gives (1 << 7) | 0 = 128.
                if (++octets > 4) {
                    log.logError("cannot parse BER tag > 4 octets");
                    return false;
                }
                unsigned char b = p[h++];
                tag = (tag << 7) | (b & 0x7F);
                if (!(b & 0x80))
                    break;
            }
            // X.690 keeps the long form for numbers from 31 up; a smaller one
            // (tag 0 would re-encode as an end-of-contents marker) is malformed.
            if (tag < 31) {
                log.logError("BER tag number below 31 in the long form");
                return false;
            }
        }
        if (h >= left) {
            log.logError("premature end of BER encoding (C)");
            return false;
        }
        unsigned char lb = p[h++];
        bool indefinite = false;
        uint32_t len = 0;
        if (lb == 0x80) {
            indefinite = true;
        } else if (lb < 0x80) {
            len = lb;
        } else {
            int k = lb & 0x7F;
            // Four length octets fill the 32 bits of len exactly. 82 01 00 has k = 2 and gives
            // 256.
            if (k > 4) {
                log.logError("ASN.1 length cannot be more than 4 bytes in definite long-form.");
                explainLength(log);
                return false;
            }
            for (int i = 0; i < k; ++i) {
                if (h >= left) {
                    log.logError("premature end of BER encoding (D)");
                    return false;
                }
                len = (len << 8) | p[h++];
            }
        }
        dumpLine(dump, constructed ? "totalLen=%d\n" : "len=%d\n", len);
        // The header ends right at the end of the data, so the one definite length that fits is 0.
        // The element is complete, as with a closing 05 00, and nothing can follow it.
        if (h >= left) {
            if (len != 0) {
                log.logError("premature end of BER encoding (E)");
                return false;
            }
            if (indefinite) {
                log.logError("ASN.1 indefinite length without its end-of-contents marker.");
                fatal = true;
                return false;
            }
            Asn1 *node = new Asn1();
            node->m_class = static_cast<uint8_t>(cls), node->m_tag = tag, node->m_primitive = !constructed;
            if (indefinite) {
                node->m_indefinite = true;
                node->m_primitive = false;
                node->m_children = new ExtPtrArray();
            }
            // derSize counts header and content, and the content is empty here.
            node->m_derOffset = base + pos, node->m_derHeader = h, node->m_derSize = h;
            out.appendPtr(node);
            consumed += h;
            return true;
        }
        if (indefinite) {
            Asn1 *node = new Asn1();
            node->m_class = static_cast<uint8_t>(cls), node->m_tag = tag, node->m_primitive = false;
            node->m_indefinite = true;
            node->m_children = new ExtPtrArray();
            uint32_t inner = 0;
            bool ended = false;
            // The length is unknown, so the child level is given the rest of the data and reports
            // through inner how much it used. Unlike the definite form there is no raw fallback:
            // without the marker nobody can tell where the element ends.
            bool ok = decodeLevel(p + h, left - h, *node->m_children, 0, decodeNested, inner, dump, log, depth + 1,
                                  fatal, base + pos + h, &ended);
            node->m_derOffset = base + pos, node->m_derHeader = h, node->m_derSize = h + inner;
            // The node goes into out before the result is checked, so on failure it belongs to the
            // list and must not be deleted here. In the definite branch below the node is not yet
            // in the list, and the error paths delete it themselves.
            out.appendPtr(node);
            consumed += h + inner;
            if (!ok && fatal)
                return false;
            if (!ended) {
                // Without it the element would silently take in whatever
                // follows, up to the end of the data.
                log.logError("ASN.1 indefinite length without its end-of-contents marker.");
                fatal = true;
                return false;
            }
            pos += h + inner;
            if (inner == 0)
                pos = length; // nothing could be read inside: the rest is not BER
        } else {
            // h is smaller than left at this point, so the subtraction cannot wrap, whereas h +
            // len could overflow for a length close to 32 bits.
            if (len > left - h) {
                log.logError("premature end of BER encoding (F2)");
                log.logDataLong("length", static_cast<int32_t>(len));
                log.logDataLong("numBytesLeft", static_cast<int32_t>(left - h));
                return false;
            }
            Asn1 *node = new Asn1();
            node->m_class = static_cast<uint8_t>(cls), node->m_tag = tag, node->m_primitive = !constructed;
            node->m_length = len;
            if (len) {
                if (constructed) {
                    if (decodeNested) {
                        node->m_children = new ExtPtrArray();
                        uint32_t inner = 0;
                        bool ok = decodeLevel(p + h, len, *node->m_children, 0, true, inner, dump, log, depth + 1,
                                              fatal, base + pos + h);
                        if (!ok && fatal) {
                            delete node;
                            return false;
                        }
                        // A failure that is not fatal ends up here too. 30 01 05 has one content
                        // byte, too short for an element, so the node drops its child list and
                        // keeps 05 in m_raw.
                        if (!ok || inner != len) {
                            // The children do not cover the content: keep it
                            // as it came so that re-encoding stays faithful.
                            node->m_children->removeAllObjects();
                            delete node->m_children;
                            node->m_children = nullptr;
                            node->m_raw = new DataBuffer();
                            node->m_raw->append(p + h, len);
                        }
                    } else {
                        node->m_raw = new DataBuffer();
                        node->m_raw->append(p + h, len);
                    }
                } else {
                    // Malformed content fails the whole decode (not kept as
                    // raw bytes of its parent, as unparsed content would be).
                    if (cls == 0 && !asnPrimitiveContentOk(static_cast<int>(tag), p + h, len, log)) {
                        delete node;
                        fatal = true;
                        return false;
                    }
                    node->setPrimitiveContent(p + h, len);
                }
            } else if (constructed) {
                node->m_children = new ExtPtrArray();
            }
            node->m_derOffset = base + pos, node->m_derHeader = h, node->m_derSize = h + len;
            out.appendPtr(node);
            consumed += h + len;
            pos += h + len;
        }
        ++appended;
        if (maxItems && appended >= maxItems)
            return true;
    }
    return true;
}

// Lengths below 128 take one octet. Longer ones take a count octet and then the value, high byte
// first: 300 is 0x12C and is written as 82 01 2C.
void Asn1::appendDerLength(uint32_t length, DataBuffer &out)
{
    if (length < 128) {
        out.appendChar(static_cast<unsigned char>(length));
        return;
    }
    unsigned char tmp[4];
    int n = 0;
    while (length) {
        tmp[n++] = length & 0xFF;
        length >>= 8;
    }
    out.appendChar(static_cast<unsigned char>(0x80 | n));
    while (n--)
        out.appendChar(tmp[n]);
}

// Appends this node and its subtree to out. Elements read with indefinite length are written that
// way again only if allowIndefinite is set; otherwise they get a definite length. On failure out
// may already hold part of the element, so the caller should discard it.
bool Asn1::encodeDer(DataBuffer &out, bool allowIndefinite, StringBuffer *dump, LogBase &log)
{
    unsigned char id = static_cast<unsigned char>((m_class << 6) | (m_primitive ? 0 : 0x20));
    if (m_tag <= 30) {
        out.appendChar(static_cast<unsigned char>(id | m_tag));
    } else {
        out.appendChar(static_cast<unsigned char>(id | 0x1F));
        std::vector<unsigned char> t;
        appendBase128(m_tag, t);
        out.append(t.data(), static_cast<uint32_t>(t.size()));
    }
    dumpLine(dump, "id[%x]\n", out.lastByte());
    if (m_primitive) {
        appendDerLength(m_length, out);
        dumpLine(dump, "len=%d\n", m_length);
        if (m_length <= 4)
            return out.append(m_short, m_length);
        if (!m_long) {
            log.logError("No content for primitive!");
            return false;
        }
        // The header with m_length is already written, so a buffer of another size would make the
        // output unreadable.
        if (m_long->getSize() != m_length) {
            log.logError("Length disagreement");
            return false;
        }
        return out.appendDb(*m_long);
    }
    // The content is built in its own buffer because its length has to be written in front of it.
    // The dumps of the children are held back likewise, so that they follow the parent's length
    // line.
    DataBuffer content;
    StringBuffer childDump;
    if (m_raw) {
        content.appendDb(*m_raw);
    } else {
        // A constructed element decoded with zero length at the very end of its data has no child
        // list. It gets an empty one here and is written with length 0.
        if (!m_children)
            m_children = new ExtPtrArray();
        for (int i = 0; i < m_children->getCount(); ++i) {
            DataBuffer one;
            StringBuffer oneDump;
            if (!m_children->at<Asn1>(i)->encodeDer(one, allowIndefinite, dump ? &oneDump : nullptr, log))
                return false;
            content.appendDb(one);
            childDump.appendSb(oneDump);
        }
    }
    if (m_indefinite && allowIndefinite) {
        out.appendChar(0x80);
        if (dump)
            dump->append("indefinite_length\n");
        out.appendDb(content);
        out.appendChar(0);
        out.appendChar(0);
    } else {
        appendDerLength(content.getSize(), out);
        dumpLine(dump, "totalLen=%d\n", content.getSize());
        out.appendDb(content);
    }
    if (dump)
        dump->appendSb(childDump);
    return true;
}

Asn1 *Asn1::newNode()
{
    return new Asn1();
}

// TRUE is written as FF, the one value DER allows for it.
Asn1 *Asn1::newBoolean(bool value)
{
    Asn1 *a = new Asn1();
    a->m_tag = 1;
    unsigned char v = value ? 0xFF : 0x00;
    a->setPrimitiveContent(&v, 1);
    return a;
}

Asn1 *Asn1::newIntegerFromInt(int32_t value)
{
    unsigned char b[5];
    int n = 0;
    int64_t v = value;
    // Fewest two's-complement octets that keep the sign.
    for (n = 1; n < 5; ++n) {
        int64_t lo = -(int64_t(1) << (8 * n - 1)), hi = (int64_t(1) << (8 * n - 1)) - 1;
        if (v >= lo && v <= hi)
            break;
    }
    for (int i = 0; i < n; ++i)
        b[n - 1 - i] = static_cast<unsigned char>((static_cast<uint64_t>(v) >> (8 * i)) & 0xFF);
    Asn1 *a = new Asn1();
    a->m_tag = 2;
    a->setPrimitiveContent(b, static_cast<uint32_t>(n));
    return a;
}

// Takes an unsigned big-endian number. A set top bit would make it negative, so a zero octet goes
// in front: 80 becomes 00 80. Null or empty input returns null rather than a node.
Asn1 *Asn1::newInteger(const unsigned char *octets, uint32_t count)
{
    if (!octets || !count)
        return nullptr;
    std::vector<unsigned char> v;
    if (octets[0] & 0x80)
        v.push_back(0);
    v.insert(v.end(), octets, octets + count);
    Asn1 *a = new Asn1();
    a->m_tag = 2;
    a->setPrimitiveContent(v.data(), static_cast<uint32_t>(v.size()));
    return a;
}

Asn1 *Asn1::newBitString(const unsigned char *octets, uint32_t count)
{
    Asn1 *a = new Asn1();
    a->m_tag = 3;
    if (!count || !octets)
        return a;
    std::vector<unsigned char> v;
    // The first content octet of a BIT STRING counts the unused bits at the end. Whole octets are
    // passed in, so it is 0.
    v.push_back(0);
    v.insert(v.end(), octets, octets + count);
    a->setPrimitiveContent(v.data(), static_cast<uint32_t>(v.size()));
    return a;
}

Asn1 *Asn1::newOctetString(const unsigned char *octets, uint32_t count)
{
    Asn1 *a = new Asn1();
    a->m_tag = 4;
    if (octets && count)
        a->setPrimitiveContent(octets, count);
    return a;
}

Asn1 *Asn1::newNull()
{
    Asn1 *a = new Asn1();
    a->m_tag = 5;
    return a;
}

// Parses dotted decimal text, with white space allowed around it, and returns null for anything
// malformed. "1.2.840" gives the arcs 1, 2 and 840 and the content 2A 86 48.
Asn1 *Asn1::newOid(const char *dotted)
{
    if (!dotted)
        return nullptr;
    std::string s(dotted);
    size_t b = s.find_first_not_of(" \t\r\n"), e = s.find_last_not_of(" \t\r\n");
    if (b == std::string::npos)
        return nullptr;
    s = s.substr(b, e - b + 1);
    std::vector<uint32_t> arcs;
    size_t i = 0;
    while (i < s.size()) {
        if (!std::isdigit(static_cast<unsigned char>(s[i])))
            return nullptr; // only decimal arcs separated by single dots
        uint64_t v = 0;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
            v = v * 10 + static_cast<unsigned>(s[i] - '0');
            // Testing after each digit keeps v within 32 bits before the next multiplication, so
            // the 64-bit value cannot overflow however long the text is.
            if (v > 0xFFFFFFFFu)
                return nullptr;
            ++i;
        }
        arcs.push_back(static_cast<uint32_t>(v));
        if (i < s.size()) {
            // Rejects a trailing dot. In "1..2" the second dot fails the digit test at the top of
            // the loop.
            if (s[i] != '.' || i + 1 == s.size())
                return nullptr;
            ++i;
        }
    }
    // The first two arcs share one number, which is why the second must stay below 40 under 0 and
    // 1. Under 2 it may be larger, up to 4294967215, where 80 + arc still fits in 32 bits.
    if (arcs.size() < 2 || arcs[0] > 2 || (arcs[0] < 2 && arcs[1] >= 40) ||
        (uint64_t)arcs[0] * 40 + arcs[1] > 0xFFFFFFFFu)
        return nullptr;
    std::vector<unsigned char> content;
    appendBase128(arcs[0] * 40 + arcs[1], content);
    for (size_t k = 2; k < arcs.size(); ++k)
        appendBase128(arcs[k], content);
    if (content.size() > 511)
        return nullptr;
    Asn1 *a = new Asn1();
    a->m_tag = 6;
    a->setPrimitiveContent(content.data(), static_cast<uint32_t>(content.size()));
    return a;
}

Asn1 *Asn1::newSequence()
{
    Asn1 *a = new Asn1();
    a->m_tag = 16, a->m_primitive = false;
    a->m_children = new ExtPtrArray();
    return a;
}

Asn1 *Asn1::newSet()
{
    Asn1 *a = newSequence();
    a->m_tag = 17;
    return a;
}

// Starts from newSequence to get the constructed form and the empty child list, then changes class
// and tag.
Asn1 *Asn1::newContextConstructed(uint32_t tag)
{
    Asn1 *a = newSequence();
    a->m_class = 2, a->m_tag = tag;
    return a;
}

// Takes ownership of content. Short content is copied into the node and the buffer deleted; a
// longer buffer becomes m_long itself without a copy. The caller must not use or free the buffer
// afterwards. Null stands for empty content.
Asn1 *Asn1::newContextPrimitive(uint32_t tag, DataBuffer *content)
{
    Asn1 *a = new Asn1();
    a->m_class = 2, a->m_tag = tag;
    if (!content)
        content = new DataBuffer();
    if (content->getSize() <= 4) {
        a->setPrimitiveContent(content->getData(), content->getSize());
        delete content;
    } else {
        a->m_length = content->getSize();
        a->m_long = content;
    }
    return a;
}

// The length comes from strlen, so the text ends at its first zero byte. Null or empty text gives
// a node with no content. The characters are not checked against the string type.
Asn1 *Asn1::newString(uint32_t tag, const char *text)
{
    Asn1 *a = new Asn1();
    a->m_tag = tag;
    if (text && *text)
        a->setPrimitiveContent(reinterpret_cast<const unsigned char *>(text), static_cast<uint32_t>(std::strlen(text)));
    return a;
}

Asn1 *Asn1::newIa5String(const char *text)
{
    return newString(22, text);
}
Asn1 *Asn1::newT61String(const char *text)
{
    return newString(20, text);
}
Asn1 *Asn1::newPrintableString(const char *text)
{
    return newString(19, text);
}
Asn1 *Asn1::newUtf8String(const char *text)
{
    return newString(12, text);
}

// Text longer than 4 characters is used as it stands, without a format check. Shorter or null text
// means the current time.
Asn1 *Asn1::newUtcTime(const char *text)
{
    if (text && std::strlen(text) > 4)
        return newString(23, text);
    return newUtcTimeNow();
}

Asn1 *Asn1::newUtcTimeNow()
{
    SysTime t;
    t.getCurrentGmt();
    char buf[40];
    // UTCTime has a two-digit year, so 2031 is written as 31, and the closing Z marks the time as
    // GMT.
    std::snprintf(buf, sizeof buf, "%02u%02u%02u%02u%02u%02uZ", t.m_year % 100u, t.m_month, t.m_day, t.m_hour,
                  t.m_minute, t.m_second);
    return newString(23, buf);
}

namespace {
// Declared ahead because convertXml and convertChildren call each other.
Asn1 *convertXml(ClsXml &xml, LogBase &log, int depth);

void convertChildren(ClsXml &xml, Asn1 *parent, LogBase &log, int depth)
{
    int n = xml.getNumChildren();
    for (int i = 0; i < n; ++i) {
        ClsXml *c = xml.getChild(i);
        if (!c)
            continue;
        // A child that cannot be converted gives null and is left out, while its siblings are
        // still added. The parent then holds fewer elements than the XML, and no error is logged
        // here.
        Asn1 *a = convertXml(*c, log, depth + 1);
        if (a && !parent->appendChild(a))
            delete a;
        // The object from getChild belongs to this loop and is released once its subtree has been
        // converted.
        delete c;
    }
}

// Maps the element name to a node type and returns a node the caller owns, or null for an unknown
// name, unusable content or nesting beyond the limit. Integers and bit strings carry hex text,
// octet strings and primitive context content carry base64.
Asn1 *convertXml(ClsXml &xml, LogBase &log, int depth)
{
    if (depth > kMaxAsnDepth)
        return nullptr;
    const char *tag = xml.getTagPtr();
    if (!tag)
        return nullptr;
    StringBuffer content;
    xml.getContentSb(content);
    std::string t(tag);
    if (t == "sequence" || t == "set") {
        Asn1 *a = t == "sequence" ? Asn1::newSequence() : Asn1::newSet();
        convertChildren(xml, a, log, depth);
        return a;
    }
    if (t == "null")
        return Asn1::newNull();
    // The text is read as a number: 1 gives TRUE, while empty or non-numeric text reads as 0 and
    // gives FALSE.
    if (t == "bool")
        return Asn1::newBoolean(std::atoi(content.getString()) != 0);
    if (t == "int" || t == "bits") {
        DataBuffer b;
        content.hexDecodeInto(b);
        return t == "int" ? Asn1::newInteger(b.getData(), b.getSize()) : Asn1::newBitString(b.getData(), b.getSize());
    }
    if (t == "octets") {
        DataBuffer b;
        ContentCoding::decodeBase64ToDb(content.getString(), static_cast<uint32_t>(content.getLength()), b);
        return Asn1::newOctetString(b.getData(), b.getSize());
    }
    if (t == "oid")
        return Asn1::newOid(content.getString());
    if (t == "ia5")
        return Asn1::newIa5String(content.getString());
    if (t == "t61")
        return Asn1::newT61String(content.getString());
    if (t == "printable")
        return Asn1::newPrintableString(content.getString());
    if (t == "utf8")
        return Asn1::newUtf8String(content.getString());
    if (t == "utctime")
        return Asn1::newUtcTime(content.getString());
    if (t == "contextSpecific") {
        int tagNo = xml.getAttrValueInt("tag");
        StringBuffer cons;
        xml.getAttrValue("constructed", cons);
        if (cons.equals("1")) {
            Asn1 *a = Asn1::newContextConstructed(static_cast<uint32_t>(tagNo));
            convertChildren(xml, a, log, depth);
            return a;
        }
        // Allocated on the heap because newContextPrimitive takes the buffer over, so it is not
        // deleted here.
        DataBuffer *b = new DataBuffer();
        ContentCoding::decodeBase64ToDb(content.getString(), static_cast<uint32_t>(content.getLength()), *b);
        return Asn1::newContextPrimitive(static_cast<uint32_t>(tagNo), b);
    }
    // Universal tag 30 is BMPString, two bytes per character with the high byte first. The text is
    // turned into UTF-8 and returned as a UTF8String, so the node has tag 12 instead of 30. An odd
    // last byte is ignored.
    if (t == "universal" && xml.getAttrValueInt("tag") == 30) {
        DataBuffer b;
        ContentCoding::decodeBase64ToDb(content.getString(), static_cast<uint32_t>(content.getLength()), b);
        std::u16string u;
        for (uint32_t i = 0; i + 1 < b.getSize(); i += 2)
            u.push_back(static_cast<char16_t>((b.getData()[i] << 8) | b.getData()[i + 1]));
        DataBuffer utf8;
        for (size_t i = 0; i < u.size(); ++i) {
            uint32_t cp = u[i];
            if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < u.size() && u[i + 1] >= 0xDC00 && u[i + 1] < 0xE000) {
                // Two surrogate units join into one code point: D83D DE00 gives 0x10000 + (0x3D <<
                // 10) + 0x200 = 0x1F600, which takes four UTF-8 bytes. The extra step of i skips
                // the second unit.
                cp = 0x10000 + ((cp - 0xD800) << 10) + (u[i + 1] - 0xDC00);
                ++i;
            }
            unsigned char e[4];
            int n;
            if (cp < 0x80)
                e[0] = static_cast<unsigned char>(cp), n = 1;
            else if (cp < 0x800)
                e[0] = 0xC0 | (cp >> 6), e[1] = 0x80 | (cp & 0x3F), n = 2;
            else if (cp < 0x10000)
                e[0] = 0xE0 | (cp >> 12), e[1] = 0x80 | ((cp >> 6) & 0x3F), e[2] = 0x80 | (cp & 0x3F), n = 3;
            else
                e[0] = 0xF0 | (cp >> 18), e[1] = 0x80 | ((cp >> 12) & 0x3F), e[2] = 0x80 | ((cp >> 6) & 0x3F),
                e[3] = 0x80 | (cp & 0x3F), n = 4;
            utf8.append(e, static_cast<uint32_t>(n));
        }
        // newUtf8String expects a C string, so the buffer needs a closing zero, which does not
        // become part of the content.
        utf8.appendChar(0);
        return Asn1::newUtf8String(reinterpret_cast<const char *>(utf8.getData()));
    }
    return nullptr;
}
} // namespace

Asn1 *asnXmlToAsn1(ClsXml &xml, LogBase &log)
{
    return convertXml(xml, log, 1);
}

std::unique_ptr<Asn1> asnDecodeDerExact(const std::string &der)
{
    LogNull quiet;
    // Lengths are 32-bit in the decoder, so a larger string is refused before the cast could cut
    // its size.
    if (der.size() > 0xFFFFFFFFu)
        return nullptr;
    return std::unique_ptr<Asn1>(Asn1::decodeDerExact(reinterpret_cast<const unsigned char *>(der.data()),
                                                      static_cast<uint32_t>(der.size()), quiet));
}

// The lenient counterpart of asnDecodeDerExact: trailing bytes and indefinite lengths pass. Errors
// go to a null log, so the caller learns of a failure from the null result alone.
std::unique_ptr<Asn1> asnDecodeBer(const std::string &der)
{
    LogNull quiet;
    if (der.size() < 2 || der.size() > 0xFFFFFFFFu)
        return nullptr;
    return std::unique_ptr<Asn1>(Asn1::decodeDer(reinterpret_cast<const unsigned char *>(der.data()),
                                                 static_cast<uint32_t>(der.size()), nullptr, quiet));
}

// Returns the original bytes of the element, header included, which matters where a hash or
// signature covers the exact encoding. src must be the string the tree was decoded from. The
// comparison subtracts instead of adding, so it cannot overflow, and a range outside src gives an
// empty string.
std::string asnWhole(const std::string &src, const Asn1 &node)
{
    if (node.derOffset() > src.size() || node.derSize() > src.size() - node.derOffset())
        return {};
    return src.substr(node.derOffset(), node.derSize());
}

std::string asnContent(const std::string &src, const Asn1 &node)
{
    uint32_t size = node.derSize() - node.derHeader();
    // The recorded size of an indefinite-length element includes the end-of-contents marker. For
    // 30 80 05 00 00 00 the size is 6 and the header 2, so 4 - 2 leaves the content 05 00.
    if (node.indefinite())
        size = size >= 2 ? size - 2 : 0;
    if (node.derSize() < node.derHeader() || node.derOffset() > src.size() ||
        node.derSize() > src.size() - node.derOffset())
        return {};
    return src.substr(node.derOffset() + node.derHeader(), size);
}

std::string asnOidText(const Asn1 &node)
{
    StringBuffer text;
    // oidToText looks at the tag number alone. Comparing the whole identifier octet keeps out a
    // context tag 6, which is 0x86.
    if (node.identifierOctet() != 0x06 || !node.oidToText(text))
        return {};
    return text.getString();
}

// The pointers are borrowed: the children still belong to node and are valid as long as it keeps
// them.
std::vector<Asn1 *> asnChildren(const Asn1 &node)
{
    std::vector<Asn1 *> out;
    for (int i = 0; i < node.numChildren(); ++i)
        out.push_back(node.childAt(i));
    return out;
}
