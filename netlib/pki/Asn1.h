// Asn1: the ASN.1 node used to build and re-encode DER. Primitive content is
// kept as raw octets, so decoding then encoding DER gives the same bytes.
//
// What callers must know:
// - Every node returned (decoders, constructors, asnXmlToAsn1) belongs to
//   the caller; destroying a node destroys its subtree.
// - Nothing throws: failures are log lines and false or null results.
// - Nesting deeper than kMaxAsnDepth levels, an OID arc over 32 bits and a
//   BIT STRING unused-bit count over 7 fail the whole decode.
#pragma once
#include "netlib/base/TesvarnObject.h"

#include <cstdint>
#include <tommath.h>

class ClsXml;
class DataBuffer;
class ExtPtrArray;
class LogBase;
class StringBuffer;

class Asn1 : public TesvarnObject {
public:
    Asn1() = default;
    ~Asn1() override;
    Asn1(const Asn1 &) = delete;
    Asn1 &operator=(const Asn1 &) = delete;

    static Asn1 *decodeDer(const unsigned char *data, uint32_t length, StringBuffer *dump, LogBase &log);
    static bool decodeBer(const unsigned char *data, uint32_t length, ExtPtrArray &out, int maxItems,
                          bool decodeNested, uint32_t &consumed, StringBuffer *dump, LogBase &log);
    bool encodeDer(DataBuffer &out, bool allowIndefinite, StringBuffer *dump, LogBase &log);

    Asn1 *childAt(int index) const;
    int numChildren() const;
    bool appendChild(Asn1 *child);
    bool isSequence() const { return m_tag == 16; }
    bool isOid() const { return m_tag == 6; }
    bool isPrimitive() const { return m_primitive; }
    int asnClass() const { return m_class; }
    uint32_t tag() const { return m_tag; }
    uint32_t length() const { return m_length; }
    bool indefinite() const { return m_indefinite; }
    void appendContent(DataBuffer &out) const;
    const unsigned char *contentPtr() const;
    bool getMpInt(mp_int *out) const;
    bool getKeyPartBase64(StringBuffer &out, LogBase &log) const;
    // False when an arc does not fit 32 bits or the last one is cut off.
    bool oidToText(StringBuffer &out) const;
    // Re-tags the node (its constructed form and content stay).
    void setClassAndTag(uint8_t cls, uint32_t tag)
    {
        m_class = cls;
        m_tag = tag;
    }

    static Asn1 *newNode();
    static Asn1 *newBoolean(bool value);
    static Asn1 *newIntegerFromInt(int32_t value);
    static Asn1 *newInteger(const unsigned char *octets, uint32_t count);
    static Asn1 *newBitString(const unsigned char *octets, uint32_t count);
    static Asn1 *newOctetString(const unsigned char *octets, uint32_t count);
    static Asn1 *newNull();
    static Asn1 *newOid(const char *dotted);
    static Asn1 *newSequence();
    static Asn1 *newSet();
    static Asn1 *newContextConstructed(uint32_t tag);
    static Asn1 *newContextPrimitive(uint32_t tag, DataBuffer *content);
    static Asn1 *newIa5String(const char *text);
    static Asn1 *newT61String(const char *text);
    static Asn1 *newPrintableString(const char *text);
    static Asn1 *newUtf8String(const char *text);
    static Asn1 *newUtcTime(const char *text);
    static Asn1 *newUtcTimeNow();

    // Appends a DER length.
    static void appendDerLength(uint32_t length, DataBuffer &out);

private:
    static bool decodeLevel(const unsigned char *data, uint32_t length, ExtPtrArray &out, int maxItems,
                            bool decodeNested, uint32_t &consumed, StringBuffer *dump, LogBase &log, int depth,
                            bool &fatal);
    void setPrimitiveContent(const unsigned char *p, uint32_t n);
    static Asn1 *newString(uint32_t tag, const char *text);

    uint8_t m_class = 0;
    bool m_primitive = true;
    bool m_indefinite = false;
    uint32_t m_tag = 0;
    uint32_t m_length = 0;
    unsigned char m_short[4] = {0, 0, 0, 0};
    DataBuffer *m_long = nullptr;
    ExtPtrArray *m_children = nullptr;
    DataBuffer *m_raw = nullptr;
};

// The ASN.1-XML element the handle stands on, and its subtree, as Asn1 nodes.
Asn1 *asnXmlToAsn1(ClsXml &xml, LogBase &log);
