/*
 * Turns the handshake objects into the bytes sent to the server, and codes and names from the wire
 * into text for the log. The outgoing messages built here share one framing: the body length is
 * worked out first, appendHandshakeHeader writes the type and that length, and the body follows.
 * Certificates stay as DER in their message object and are parsed again on each request. A
 * DistinguishedName must pass loadDer before dn_toString has anything to print, because both work
 * from the same stored DER string.
 */
#include "netlib/net/TlsHandshakeMessage.h"

#include "netlib/base/LogBase.h"
#include "netlib/pki/Asn1.h"
#include "netlib/pki/TesvarnX509.h"

#include <cstdio>
#include <cstring>

// Parses the stored DER afresh on each call, so cert is filled from the raw bytes and not from an
// earlier parse. An index out of range and an empty slot both end up as a null der and give the
// same logged error.
bool TlsCertificates::loadX509(int index, TesvarnX509 &cert, LogBase &log)
{
    DataBuffer *der = index >= 0 && index < certificates.getCount() ? certificates.at<DataBuffer>(index) : nullptr;
    if (!der) {
        log.logError("Certificate not available in TlsCertificates object.");
        return false;
    }
    return cert.der_to_xml(*der, log, false);
}

// Gives the caller a copy of the DER. When the index is out of range or the slot is empty, it
// returns false without logging and leaves out as it was, since the clear comes after both checks.
bool TlsCertificates::getCertDer(int index, DataBuffer &out) const
{
    if (index < 0 || index >= certificates.getCount())
        return false;
    DataBuffer *der = certificates.at<DataBuffer>(index);
    if (!der)
        return false;
    out.clear();
    return out.appendDb(*der);
}

// The encoding depends on the protocol version. With 128 bytes of exchangeKeys, TLS writes 10 00
// 00 82 00 80 and then the keys, while SSL 3.0 (minor version 0) has no inner length and writes 10
// 00 00 80 and then the keys.
bool TlsClientKeyExchange::serialize(uint32_t minorVersion, DataBuffer &out, LogBase &) const
{
    const uint32_t n = exchangeKeys.getSize();
    if (minorVersion == 0) {
        appendHandshakeHeader(16, n, out);
    } else {
        // The two bytes of the inner length count towards the body, hence n + 2.
        appendHandshakeHeader(16, n + 2, out);
        out.appendChar(static_cast<unsigned char>(n >> 8));
        out.appendChar(static_cast<unsigned char>(n));
    }
    out.appendDb(exchangeKeys);
    return true;
}

TlsFinished::~TlsFinished() { std::memset(verifyData, 0, sizeof verifyData); }

// Only the first length bytes of verifyData go out. With length 12 the message is 14 00 00 0c plus
// 12 bytes, 16 in all.
void TlsFinished::serialize(DataBuffer &out) const
{
    appendHandshakeHeader(20, length, out);
    out.append(verifyData, length);
}

// The length goes out as three bytes, high byte first, so type 11 with a body of 1006 bytes gives
// 0b 00 03 ee. bodyLength must stay below 2^24, as its top byte is not written. The header is
// added to the end of out, so it has to be appended before the body.
void appendHandshakeHeader(uint32_t type, uint32_t bodyLength, DataBuffer &out)
{
    const unsigned char h[4] = {static_cast<unsigned char>(type), static_cast<unsigned char>(bodyLength >> 16),
                                static_cast<unsigned char>(bodyLength >> 8), static_cast<unsigned char>(bodyLength)};
    out.append(h, 4);
}

namespace {
// One row of a suite table. The row holds only the second byte of the suite code, because the
// first byte selects the table.
struct SuiteName {
    unsigned char lo;
    const char *name;
};
const SuiteName kSuites00[] = {
    {0x01, "RSA_WITH_NULL_MD5"}, {0x02, "RSA_WITH_NULL_SHA"}, {0x03, "RSA_EXPORT_WITH_RC4_40_MD5"},
    {0x04, "RSA_WITH_RC4_128_MD5"}, {0x05, "RSA_WITH_RC4_128_SHA"}, {0x06, "RSA_EXPORT_WITH_RC2_CBC_40_MD5"},
    {0x07, "RSA_WITH_IDEA_CBC_SHA"}, {0x08, "RSA_EXPORT_WITH_DES40_CBC_SHA"}, {0x09, "RSA_WITH_DES_CBC_SHA"},
    {0x0A, "RSA_WITH_3DES_EDE_CBC_SHA"}, {0x0C, "DH_DSS_WITH_DES_CBC_SHA"}, {0x0D, "DH_DSS_WITH_3DES_EDE_CBC_SHA"},
    {0x0F, "DH_RSA_WITH_DES_CBC_SHA"}, {0x10, "DH_RSA_WITH_3DES_EDE_CBC_SHA"}, {0x12, "EDH_DSS_DES_64_CBC_SHA"},
    {0x13, "EDH_DSS_DES_192_CBC3_SHA"}, {0x16, "EDH_RSA_DES_192_CBC3_SHA"}, {0x2F, "RSA_WITH_AES_128_CBC_SHA"},
    {0x32, "DHE_DSS_WITH_AES_128_SHA"}, {0x33, "DHE_RSA_WITH_AES_128_SHA"}, {0x35, "RSA_WITH_AES_256_CBC_SHA"},
    {0x38, "DHE_DSS_WITH_AES_256_SHA"}, {0x39, "DHE_RSA_WITH_AES_256_SHA"}, {0x41, "RSA_WITH_CAMELLIA_128_CBC_SHA"},
    {0x44, "DHE_DSS_WITH_CAMELLIA_128_CBC_SHA"}, {0x45, "DHE_RSA_WITH_CAMELLIA_128_CBC_SHA"},
    {0x62, "RSA_EXPORT1024_WITH_DES_CBC_SHA"}, {0x63, "DHE_DSS_EXPORT1024_WITH_DES_CBC_SHA"},
    {0x64, "RSA_EXPORT1024_WITH_RC4_56_SHA"}, {0x84, "RSA_WITH_CAMELLIA_256_CBC_SHA"},
    {0x87, "DHE_DSS_WITH_CAMELLIA_256_CBC_SHA"}, {0x88, "DHE_RSA_WITH_CAMELLIA_256_CBC_SHA"},
};
const SuiteName kSuitesC0[] = {
    {0x01, "ECDH_ECDSA_WITH_NULL_SHA"}, {0x02, "ECDH_ECDSA_WITH_RC4_128_SHA"},
    {0x03, "ECDH_ECDSA_WITH_DES_192_CBC3_SHA"}, {0x04, "ECDH_ECDSA_WITH_AES_128_CBC_SHA"},
    {0x05, "ECDH_ECDSA_WITH_AES_256_CBC_SHA"}, {0x06, "ECDHE_ECDSA_WITH_NULL_SHA"},
    {0x07, "ECDHE_ECDSA_WITH_RC4_128_SHA"}, {0x08, "ECDHE_ECDSA_WITH_DES_192_CBC3_SHA"},
    {0x09, "ECDHE_ECDSA_WITH_AES_128_CBC_SHA"}, {0x0A, "ECDHE_ECDSA_WITH_AES_256_CBC_SHA"},
    {0x0C, "ECDH_RSA_WITH_RC4_128_SHA"}, {0x0D, "ECDH_RSA_WITH_DES_192_CBC3_SHA"},
    {0x0E, "ECDH_RSA_WITH_AES_128_CBC_SHA"}, {0x0F, "ECDH_RSA_WITH_AES_256_CBC_SHA"},
    {0x11, "ECDHE_RSA_WITH_RC4_128_SHA "}, {0x12, "ECDHE_RSA_WITH_DES_192_CBC3_SHA"},
    {0x13, "ECDHE_RSA_WITH_AES_128_CBC_SHA"}, {0x14, "ECDHE_RSA_WITH_AES_256_CBC_SHA"},
};
} // namespace

// Picks a table by the first byte and searches it for the second: c0,14 gives
// ECDHE_RSA_WITH_AES_256_CBC_SHA, and 00,ff has no row and gives "00,ff". The line end is part of
// the output, so callers that want the bare name trim it.
void cipherSuiteName(unsigned char hi, unsigned char lo, StringBuffer &out)
{
    const SuiteName *table = nullptr;
    // Stays 0 when the first byte has no table, so the loop is skipped and the null table is not
    // read.
    size_t n = 0;
    if (hi == 0x00) {
        table = kSuites00;
        n = sizeof kSuites00 / sizeof kSuites00[0];
    } else if (hi == 0xC0) {
        table = kSuitesC0;
        n = sizeof kSuitesC0 / sizeof kSuitesC0[0];
    }
    for (size_t i = 0; i < n; ++i) {
        if (table[i].lo == lo) {
            out.append(table[i].name);
            out.append("\r\n");
            return;
        }
    }
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02x,%02x\r\n", hi, lo);
    out.append(buf);
}

// count is the number of suites, not bytes, so suites must hold at least 2 * count bytes.
void logCipherSuites(const unsigned char *suites, int count, LogBase &log)
{
    LogContextExitor ctx(log, "CipherSuites");
    for (int i = 0; i < count; ++i) {
        StringBuffer name;
        cipherSuiteName(suites[2 * i], suites[2 * i + 1], name);
        name.trimWhitespace();
        log.logData("CipherSuite", name.getString());
    }
}

// Returns string literals, so the caller frees nothing. An unlisted suite gives an empty string
// and not null, unlike handshakeTypeName.
const char *openSslSuiteName(unsigned char hi, unsigned char lo)
{
    if (hi != 0)
        return "";
    switch (lo) {
    case 0x04: return "RC4-MD5";
    case 0x05: return "RC4-SHA";
    case 0x0A: return "DES-CBC3-SHA";
    case 0x2F: return "AES128-SHA";
    case 0x35: return "AES256-SHA";
    default: return "";
    }
}

const char *handshakeTypeName(uint32_t type)
{
    switch (type) {
    case 0: return "HelloRequest";
    case 1: return "ClientHello";
    case 2: return "ServerHello";
    case 11: return "Certificate";
    case 12: return "ServerKeyExchange";
    case 13: return "CertificateRequest";
    case 14: return "ServerHelloDone";
    case 15: return "CertificateVerify";
    case 16: return "ClientKeyExchange";
    case 20: return "HandshakeFinished";
    default: return nullptr;
    }
}

// The body is assembled in its own buffer because the header in front of it needs the final
// length. With 32 random bytes, no session id, two suites, one compression method and no
// extensions, the body is 2 + 32 + 1 + 2 + 4 + 1 + 1 = 43 bytes and the header is 01 00 00 2b.
void buildClientHello(const TlsClientHello &hello, DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "buildClientHello");
    log.logDataLong("majorVersion", static_cast<int32_t>(hello.majorVersion));
    log.logDataLong("minorVersion", static_cast<int32_t>(hello.minorVersion));
    log.logDataLong("numRandomBytes", static_cast<int32_t>(hello.random.getSize()));
    log.logDataLong("sessionIdSize", static_cast<int32_t>(hello.sessionId.getSize()));
    log.logDataLong("numCipherSuites", static_cast<int32_t>(hello.cipherSuites.getSize()));
    log.logDataLong("numCompressionMethods", static_cast<int32_t>(hello.compressionMethods.getSize()));
    DataBuffer body;
    body.appendChar(static_cast<unsigned char>(hello.majorVersion));
    body.appendChar(static_cast<unsigned char>(hello.minorVersion));
    // No length is written for the random field, and readHelloStart expects exactly 32 bytes here,
    // so the caller must have filled in that many.
    body.appendDb(hello.random);
    body.appendChar(static_cast<unsigned char>(hello.sessionId.getSize()));
    body.appendDb(hello.sessionId);
    // This counts bytes, not suites: two suites are sent with the length 00 04.
    const uint32_t n = hello.cipherSuites.getSize();
    body.appendChar(static_cast<unsigned char>(n >> 8));
    body.appendChar(static_cast<unsigned char>(n));
    body.appendDb(hello.cipherSuites);
    body.appendChar(static_cast<unsigned char>(hello.compressionMethods.getSize()));
    body.appendDb(hello.compressionMethods);
    // Without extensions the whole block is left out, its length field included. With them, the
    // total length is added here, so hello.extensions must not contain it: the five bytes ff 01 00
    // 01 00 go out behind 00 05.
    if (hello.extensions.getSize()) {
        const uint32_t e = hello.extensions.getSize();
        body.appendChar(static_cast<unsigned char>(e >> 8));
        body.appendChar(static_cast<unsigned char>(e));
        body.appendDb(hello.extensions);
    }
    appendHandshakeHeader(1, body.getSize(), out);
    out.appendDb(body);
}

namespace {
// A constructed element whose content is there but does not parse.
bool unreadable(const Asn1 &n) { return n.numChildren() == 0 && n.derSize() > n.derHeader(); }
} // namespace

// Checks the structure down to each attribute: a SEQUENCE (0x30) of SETs (0x31) of SEQUENCEs that
// hold an OID (0x06) and one value. The type of the value is not checked, and a name with no
// elements is accepted.
bool DistinguishedName::loadDer(const DataBuffer &der, LogBase &log)
{
    m_der.assign(reinterpret_cast<const char *>(der.getData()), der.getSize());
    std::unique_ptr<Asn1> name = asnDecodeDerExact(m_der);
    bool ok = name && name->identifierOctet() == 0x30 && !unreadable(*name);
    if (ok) {
        // Every element must be a SET of SEQUENCEs of an OID and a value.
        for (const Asn1 *rdn : asnChildren(*name)) {
            if (rdn->identifierOctet() != 0x31 || unreadable(*rdn)) {
                ok = false;
                break;
            }
            for (const Asn1 *atv : asnChildren(*rdn)) {
                // The order of the tests matters: childAt(0) is reached only once two children are
                // known to exist. As ok is part of the condition, one bad attribute keeps the
                // result false for the rest of the name.
                ok = ok && atv->identifierOctet() == 0x30 && atv->numChildren() == 2 &&
                     atv->childAt(0)->identifierOctet() == 0x06;
            }
        }
    }
    // dn_toString decodes m_der without repeating these checks, so a refused name must not stay
    // behind.
    if (!ok)
        m_der.clear();
    return ok;
}

// Decodes the stored DER again, since only the bytes are kept. An empty name logs an error and
// leaves out unchanged.
void DistinguishedName::dn_toString(StringBuffer &out, LogBase &log) const
{
    LogContextExitor ctx(log, "dn_toString");
    std::unique_ptr<Asn1> name = m_der.empty() ? nullptr : asnDecodeDerExact(m_der);
    if (!name || name->numChildren() == 0) {
        log.logError("Nothing in DistinguishedName");
        return;
    }
    static const struct {
        const char *oid, *label;
    } kNames[] = {{"2.5.4.6", "C"},   {"2.5.4.8", "ST"}, {"2.5.4.7", "L"},  {"2.5.4.10", "O"},
                  {"2.5.4.11", "OU"}, {"2.5.4.3", "CN"}, {"2.5.4.5", "SERIALNUMBER"},
                  {"1.2.840.113549.1.9.1", "E"}};
    bool first = true;
    for (const Asn1 *rdn : asnChildren(*name)) {
        for (const Asn1 *atv : asnChildren(*rdn)) {
            if (atv->numChildren() != 2)
                continue;
            const std::string oid = asnOidText(*atv->childAt(0));
            // An OID outside the table is printed in its text form. label then points into oid,
            // which lives until the end of this pass.
            const char *label = oid.c_str();
            for (const auto &n : kNames)
                if (oid == n.oid)
                    label = n.label;
            // The flag spans both loops, so attributes that share one SET are separated by a comma
            // just like those in separate SETs.
            if (!first)
                out.append(", ");
            first = false;
            out.append(label);
            out.append("=");
            const std::string value = asnContent(m_der, *atv->childAt(1));
            out.appendN(value.data(), static_cast<int>(value.size()));
        }
    }
}
