// Asn1: the ASN.1 node used to build and re-encode DER. Primitive content is
// kept as raw octets, so decoding then encoding DER gives the same bytes.
//
// What callers must know:
// - Every node returned (decoders, constructors, asnXmlToAsn1) belongs to
//   the caller; destroying a node destroys its subtree.
// - Nothing throws: failures are log lines and false or null results.
// - Nesting deeper than kMaxAsnDepth levels, an OID arc over 32 bits and a
//   BIT STRING unused-bit count over 7 fail the whole decode; lengths take at
//   most 4 octets and never run past their parent.
// - A decoded node knows where its encoding sits in the input (derOffset,
//   derHeader, derSize), for callers that need the exact encoded bytes of a
//   part (a certificate's signed part, a name) rather than a re-encoding.
// - A constructed node whose content does not parse as elements has no
//   children (numChildren() is 0) and keeps the content as it came.
#pragma once
#include "netlib/base/TesvarnObject.h"

#include <cstdint>
#include <memory>
#include <string>
#include <tommath.h>
#include <vector>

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
    // The one element data holds, in DER's definite-length form: null when
    // it does not decode, when bytes follow it or when any part of it has an
    // indefinite length.
    static Asn1 *decodeDerExact(const unsigned char *data, uint32_t length, LogBase &log);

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
    // The identifier octet (class, constructed bit, tag) for tags up to 30;
    // -1 for the long tag form.
    int identifierOctet() const;
    // Where the node's encoding sits in the decoded input: its first octet,
    // the size of its identifier and length octets, and its whole size (end
    // of contents octets included). Zero for nodes that were built.
    uint32_t derOffset() const { return m_derOffset; }
    uint32_t derHeader() const { return m_derHeader; }
    uint32_t derSize() const { return m_derSize; }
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
                            bool &fatal, uint32_t base, bool *endSeen = nullptr);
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
    uint32_t m_derOffset = 0, m_derHeader = 0, m_derSize = 0;
};

// The ASN.1-XML element the handle stands on, and its subtree, as Asn1 nodes.
Asn1 *asnXmlToAsn1(ClsXml &xml, LogBase &log);

// Views of a tree decoded from a std::string, for code that works on encoded
// spans (signed parts, names, key transport entries). src must be the string
// the tree was decoded from; a span outside it reads as empty.
std::unique_ptr<Asn1> asnDecodeDerExact(const std::string &der);
// The first element of der, BER allowed (indefinite lengths, bytes after it).
std::unique_ptr<Asn1> asnDecodeBer(const std::string &der);
std::string asnWhole(const std::string &src, const Asn1 &node);
// The content octets (without the end of contents octets of an indefinite
// length).
std::string asnContent(const std::string &src, const Asn1 &node);
// Dotted text of an OBJECT IDENTIFIER node; empty for any other node.
std::string asnOidText(const Asn1 &node);
std::vector<Asn1 *> asnChildren(const Asn1 &node);
