// AsnItem: one node of a decoded BER/DER structure, and the conversion of DER
// into the library's ASN.1-XML form, which the certificate and PKCS#7 code
// load into a ClsXml handle and query with path expressions.
//
// What callers must know:
// - Nodes returned in lists or by DecodeAsn belong to the caller.
// - Decoding never throws; errors go to the log and decoding stops at the
//   first bad item. DecodeAsnConstructed keeps what was decoded before it
//   and sets abort; derToAsnXml then fails, so no caller takes a partial
//   tree for the whole.
// - Nesting deeper than kMaxAsnDepth levels fails decoding with an error, so
//   hostile input cannot exhaust the stack.
// - Text from the DER (strings, times) is written XML-escaped, so a value
//   holding '<' or '&' still loads as XML and reads back unchanged.
#pragma once
#include "netlib/base/TesvarnObject.h"

#include <cstdint>
#include <vector>

class DataBuffer;
class ExtPtrArray;
class LogBase;
class StringBuffer;

constexpr int kMaxAsnDepth = 64;

class AsnItem : public TesvarnObject {
public:
    AsnItem() = default;
    ~AsnItem() override;
    AsnItem(const AsnItem &) = delete;
    AsnItem &operator=(const AsnItem &) = delete;

    bool constructed() const { return m_constructed; }
    int asnClass() const { return m_class; }
    int tag() const { return m_tag; }
    uint32_t count() const { return m_count; }
    const std::vector<unsigned char> &octets() const { return m_octets; }
    const std::vector<uint32_t> &arcs() const { return m_arcs; }
    bool boolValue() const { return m_bool; }
    ExtPtrArray *children() const { return m_children; }
    int numChildren() const;
    AsnItem *childAt(int index) const;

    void toXml(StringBuffer &out, ExtPtrArray *external) const;
    void oidToText(StringBuffer &out) const;

    // Setters: each releases the old content.
    void setBoolean(bool v);
    void setInteger(const unsigned char *octets, uint32_t n);
    void setBitString(const unsigned char *bits, uint32_t nbits); // one byte per bit
    void setPackedBits(const unsigned char *packed, uint32_t nbits); // as DER carries them
    void setOctetString(const unsigned char *octets, uint32_t n);
    void setNull();
    void setOid(const uint32_t *arcs, uint32_t n);
    void setRelativeOid(const uint32_t *subids, uint32_t n);
    void setUtf8String(const unsigned char *utf8, uint32_t n, uint32_t units);
    void setPrintableString(const unsigned char *s, uint32_t n);
    void setT61String(const unsigned char *s, uint32_t n);
    void setIa5String(const unsigned char *s, uint32_t n);
    void setUtcTime(const unsigned char *s, uint32_t n);
    void setSequence(ExtPtrArray *children);
    void setSet(ExtPtrArray *children);
    void setConstructed(int tag, int cls, ExtPtrArray *children);
    void setPrimitive(int tag, int cls, const unsigned char *octets, uint32_t n);

private:
    void release();

    bool m_constructed = false;
    uint8_t m_class = 0;
    int32_t m_tag = 0;
    uint32_t m_count = 0;
    bool m_bool = false;
    std::vector<unsigned char> m_octets; // INTEGER, OCTET STRING, strings, packed bits, generic
    std::vector<uint32_t> m_arcs;         // OID and RELATIVE-OID
    ExtPtrArray *m_children = nullptr;    // owned, with its nodes
};

struct AsnHeader {
    int tag = 0;
    int cls = 0;
    bool constructed = false;
    uint32_t contentLength = 0;
    uint32_t headerLength = 0;
    bool indefinite = false;
    bool endOfContents = false;
};

bool ParseAsnHeader(const unsigned char *data, uint32_t length, AsnHeader &h, LogBase &log, bool verbose);
// The recursive decoder: null only for missing data or length 0. endSeen (may
// be null) is set when the level ended at an end-of-contents marker; an
// indefinite length whose content has none aborts.
ExtPtrArray *DecodeAsnConstructed(const unsigned char *data, uint32_t length, int depth, bool single, bool &abort,
                                  uint32_t &consumed, LogBase &log, bool verbose, bool *endSeen = nullptr);
// The checks both decoders make on universal primitive content: an OID or
// RELATIVE-OID whose subidentifiers each fit 32 bits, are in their shortest
// form (no leading 0x80) and end properly, a NULL without content, and a
// BIT STRING whose unused-bit count is 0 to 7 (0 when empty). False, with the
// reason logged, for content that would otherwise be read as something else.
bool asnPrimitiveContentOk(int tag, const unsigned char *content, uint32_t length, LogBase &log);
// The first top-level node of the data; null when none.
AsnItem *DecodeAsn(const unsigned char *data, uint32_t length, LogBase &log, bool verbose);
// Clears out and writes the ASN.1-XML text of der. External, when given,
// receives OCTET STRINGs longer than 256 octets as DataBuffers.
bool derToAsnXml(const DataBuffer &der, bool single, StringBuffer &out, ExtPtrArray *external, LogBase &log,
                 bool verbose);
// Deletes every node of a list returned by the decoder, then the list.
void deleteAsnList(ExtPtrArray *list);
// The name shown for a PKCS#7/PKCS#12 OID in verbose logs, or null.
const char *oidName(const char *oidText);
