// TesvarnX509: one X.509 certificate. It keeps the DER and its ASN.1-XML form
// in an XML handle and answers each question by a path over that XML.
//
// What callers must know:
// - Every load and query except getDEREncodedCert holds the object's own
//   lock, so one object may be shared between threads.
// - A failed der_to_xml leaves the object empty; queries then answer false.
// - The handle is back on the root after every query.
#pragma once
#include "netlib/base/TesvarnObject.h"
#include "netlib/base/DataBuffer.h"

#include <string>
#include <vector>

class Asn1;
class ClsXml;
class LogBase;
class StringBuffer;
class SysTime;
class XString;

class TesvarnX509 : public TesvarnObject, public TesvarnCritSec {
public:
    TesvarnX509();
    ~TesvarnX509() override;

    bool der_to_xml(const DataBuffer &der, LogBase &log, bool verbose);
    bool loadAny(const unsigned char *bytes, uint32_t count, LogBase &log, bool verbose);
    void getDEREncodedCert(DataBuffer &out);

    bool getSerialNumber(StringBuffer &out);
    bool getSerialHex(StringBuffer &out);
    bool matchesIssuerCnAndSerial(const char *issuerCn, const char *serialHex, LogBase &log);
    bool getCertVersion(StringBuffer &out);
    bool getIssuerPart(const char *oid, XString &out, LogBase &log);
    bool getSubjectPart(const char *oid, XString &out, LogBase &log);
    bool getIssuerC(XString &out, LogBase &log) { return getIssuerPart("2.5.4.6", out, log); }
    bool getIssuerST(XString &out, LogBase &log) { return getIssuerPart("2.5.4.8", out, log); }
    bool getIssuerL(XString &out, LogBase &log) { return getIssuerPart("2.5.4.7", out, log); }
    bool getIssuerO(XString &out, LogBase &log) { return getIssuerPart("2.5.4.10", out, log); }
    bool getIssuerOU(XString &out, LogBase &log) { return getIssuerPart("2.5.4.11", out, log); }
    bool getIssuerCN(XString &out, LogBase &log) { return getIssuerPart("2.5.4.3", out, log); }
    bool getIssuerE(XString &out, LogBase &log) { return getIssuerPart("1.2.840.113549.1.9.1", out, log); }
    bool getIssuerSN(XString &out, LogBase &log) { return getIssuerPart("2.5.4.5", out, log); }
    bool getSubjectC(XString &out, LogBase &log) { return getSubjectPart("2.5.4.6", out, log); }
    bool getSubjectST(XString &out, LogBase &log) { return getSubjectPart("2.5.4.8", out, log); }
    bool getSubjectL(XString &out, LogBase &log) { return getSubjectPart("2.5.4.7", out, log); }
    bool getSubjectO(XString &out, LogBase &log) { return getSubjectPart("2.5.4.10", out, log); }
    bool getSubjectOU(XString &out, LogBase &log) { return getSubjectPart("2.5.4.11", out, log); }
    bool getSubjectCN(XString &out, LogBase &log) { return getSubjectPart("2.5.4.3", out, log); }
    bool getSubjectE(XString &out, LogBase &log) { return getSubjectPart("1.2.840.113549.1.9.1", out, log); }
    bool dn_getDN(bool subject, bool withNames, XString &out, LogBase &log);
    Asn1 *getDnAsn1(bool subject, LogBase &log);
    bool getValidFrom(SysTime &out, LogBase &log);
    bool getValidTo(SysTime &out, LogBase &log);
    bool getPublicKeyAlgOid(StringBuffer &out);
    bool getPublicKeyBits(DataBuffer &out);
    bool getRsaModulusBase64(StringBuffer &out, LogBase &log);
    bool getSignatureAlgOid(StringBuffer &out);
    bool getSignatureBits(DataBuffer &out);
    bool getExtensionDer(const char *oid, DataBuffer &out, LogBase &log);
    bool getExtensionXml(const char *oid, StringBuffer &out, LogBase &log, bool verbose);
    bool getSubjectAltName(StringBuffer &out, LogBase &log);
    // Every dNSName of the subject alternative name extension, in order.
    bool getSubjectAltDnsNames(std::vector<std::string> &out, LogBase &log);
    bool toXml(ClsXml &xml, LogBase &log);

private:
    bool loadText(const StringBuffer &text);
    bool valuePath(const char *path, StringBuffer &out);
    bool namePart(bool subject, const char *oid, XString &out, LogBase &log);
    bool validity(bool from, SysTime &out, LogBase &log);

    DataBuffer m_der;
    ClsXml *m_xml;
};

// Two-digit-year UTCTime (generalized false) or GeneralizedTime text into
// year..second of out; other fields unchanged.
bool parseCertTime(const char *text, bool generalized, SysTime &out, LogBase &log);

// A serial number in hex as serials are compared: upper case, without the
// 00 octets that lead it. DER puts a 00 before a serial whose first bit is
// set, while openssl and the system tools print the octets of the number
// alone, so both spellings of one serial give one key.
std::string serialHexKey(const char *hex);
