/*
 * Reads PKCS#7 messages and opens, verifies or creates them. Pkcs7 has the DER turned into an XML
 * tree, picks the content type by its OID and hands the tree to one matching object, which pulls
 * out its fields; octet strings may sit in a side array that the XML refers to by index. For
 * signed messages the DER is then decoded a second time to recover certificates and signed
 * attributes. Loading has to succeed before the unenvelope and verify calls, which test m_type.
 * Creating a message does not use the loaded state: it builds an ASN.1 tree and encodes it.
 */
#include "netlib/pki/Pkcs7.h"

#include "netlib/base/BaseFunctions.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/MemoryDataSource.h"
#include "netlib/base/OutputDataBuffer.h"
#include "netlib/base/SystemServices.h"
#include "netlib/base/XString.h"
#include "netlib/crypto/ClsCrypt.h"
#include "netlib/crypto/CryptNames.h"
#include "netlib/crypto/DigestStream.h"
#include "netlib/crypto/HashId.h"
#include "netlib/pki/Asn1.h"
#include "netlib/pki/AsnItem.h"
#include "netlib/pki/Certificate.h"
#include "netlib/pki/ChainVerifier.h"
#include "netlib/pki/Pkcs12Kdf.h"
#include "netlib/pki/RsaKey.h"
#include "netlib/pki/RsaKeyFormats.h"
#include "netlib/pki/SystemCerts.h"
#include "netlib/pki/TesvarnX509.h"
#include "netlib/xml/ClsXml.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {
using Xml = std::unique_ptr<ClsXml>;

const char *const kOidData = "1.2.840.113549.1.7.1";
const char *const kOidEncryptedData = "1.2.840.113549.1.7.6";
const char *const kOidRsa = "1.2.840.113549.1.1.1";
const char *const kOidRsaOaep = "1.2.840.113549.1.1.7";
const char *const kOidRc2 = "1.2.840.113549.3.2";
const char *const kOidRc4 = "1.2.840.113549.3.4";
// Matched with beginsWith, so it covers the whole PKCS#12 password-based family. The last number
// of the full OID then selects cipher and key length in pkcs12PbeDecrypt.
const char *const kPbePrefix = "1.2.840.113549.1.12.1";

// Evaluates a path and appends the result to out. A miss is not logged, because callers also use
// this to probe for optional parts. Paths that end in $ are used for their effect on xml: the
// caller goes on to work from the node that the handle has reached.
bool path(ClsXml &xml, const char *p, StringBuffer &out)
{
    LogNull quiet;
    XString r;
    if (!xml.evalPath(p, r, quiet))
        return false;
    out.append(r.getUtf8());
    return true;
}

// Null counts as a mismatch, so callers can pass on a child lookup without testing it first.
bool tagIs(ClsXml *x, const char *tag) { return x && x->tagEquals(tag); }

// Reads leading hex digits and stops at the first other character; an empty string gives 0. The
// loop also stops once v reaches 2^24, so the largest possible result is 0xFFFFFFF and the int
// cannot overflow. That suits comparisons with small known values; boundedHexValue is the one to
// use where the exact number matters.
int hexValue(const StringBuffer &hex)
{
    int v = 0;
    for (int i = 0; i < hex.getLength() && v < (1 << 24); ++i) {
        char c = hex.charAt(i);
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0)
            break;
        v = v * 16 + d;
    }
    return v;
}

// The exact value of an INTEGER's upper-case hex, or -1 when it is negative,
// empty or above limit.
int64_t boundedHexValue(const StringBuffer &hex, int64_t limit)
{
    // DER integers are two's complement, so a first hex digit of 8 or more marks a negative
    // number: 80 is -128, while 0080 is 128.
    if (hex.isEmpty() || std::strchr("89ABCDEFabcdef", hex.charAt(0)))
        return -1;
    int64_t v = 0;
    for (int i = 0; i < hex.getLength(); ++i) {
        const char c = hex.charAt(i);
        const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0)
            return -1;
        v = v * 16 + d;
        // Testing after each digit keeps v small enough that the next multiplication by 16 cannot
        // overflow, provided the limit is below 2^59.
        if (v > limit)
            return -1;
    }
    return v;
}

std::string pkcsBytes(const DataBuffer &b) { return std::string(reinterpret_cast<const char *>(b.getData()), b.getSize()); }

// Appends n random octets, drawn in chunks of up to 64; 100 octets come as 64 and 36. After a
// failure out may already hold earlier chunks, so callers must go by the result and not by the
// size of out.
bool randomBytes(uint32_t n, DataBuffer &out)
{
    unsigned char b[64];
    while (n) {
        uint32_t k = n > sizeof b ? sizeof b : n;
        if (!systemRandomBytes(k, b))
            return false;
        out.append(b, k);
        n -= k;
    }
    secureZero(b, sizeof b);
    return true;
}
} // namespace

// ---------------------------------------------------------------- helpers

bool asnXmlOctets(ClsXml &node, ExtPtrArray *external, DataBuffer &out)
{
    // The octets are appended to out, not put in place of its content. Callers rely on that to
    // join the parts of a split octet string, one call per part.
    StringBuffer content;
    node.getContentSb(content);
    // A node marked src="ext" holds an index into external instead of base64: content 12 means
    // entry 12. Content longer than five characters is treated as inline data without looking at
    // the attribute. With external null, nodes are read as inline base64, and an index without an
    // entry fails the call.
    if (external && content.getLength() <= 5 && node.hasAttrWithValue("src", "ext")) {
        DataBuffer *d = external->at<DataBuffer>(content.intValue());
        if (!d || content.isEmpty())
            return false;
        out.appendDb(*d);
        return true;
    }
    out.appendEncoded(content.getString(), "base64");
    return true;
}

// Fills alg from an AlgorithmIdentifier sequence: first the OID, then the parameters that its
// cipher family needs. An OID that fits no branch still succeeds with just m_oid set, which is how
// digest and RSA algorithms pass through here. Once the OID has been read, xml ends up back at the
// root, so a caller must not count on its position afterwards.
bool loadAlgorithmIdentifierXml(AlgorithmIdentifier &alg, ClsXml &xml, LogBase &log, bool verbose)
{
    if (!xml.tagEquals("sequence") || xml.getNumChildren() < 1) {
        log.logError("Invalid XML for AlgorithmIdentifier");
        return false;
    }
    {
        Xml first(xml.getChild(0));
        if (!tagIs(first.get(), "oid")) {
            log.logError("Invalid XML(2) for AlgorithmIdentifier");
            return false;
        }
        alg.m_oid.clear();
        first->getContentSb(alg.m_oid);
    }
    if (verbose) {
        log.enterContext("AlgorithmIdentifier");
        log.logData("oid", alg.m_oid.getString());
    }
    bool ok = true;
    const StringBuffer &oid = alg.m_oid;
    if (oid.equals(kOidRc2)) {
        log.logInfo("RC2_CBC");
        StringBuffer iv, version;
        path(xml, "sequence|octets|*", iv);
        alg.m_iv.clear();
        alg.m_iv.appendEncoded(iv.getString(), "base64");
        log.logDataLong("IV", static_cast<int32_t>(alg.m_iv.getSize()));
        ok = path(xml, "sequence|int|*", version);
        // RC2 parameters carry a version number in place of the key length. The text is hex, so A0
        // is 160 and selects 40 bits. A missing version, or one outside these four cases, makes
        // the load fail.
        switch (ok ? hexValue(version) : -1) {
        case 160: alg.m_keyLength = 40; break;
        case 52: alg.m_keyLength = 56; break;
        case 120: alg.m_keyLength = 64; break;
        case 58: alg.m_keyLength = 128; break;
        default: ok = false; break;
        }
        log.logDataLong("KeyLength", alg.m_keyLength);
    } else if (oid.equals("2.16.840.1.101.3.4.1.2") || oid.equals("2.16.840.1.101.3.4.1.22") ||
               oid.equals("2.16.840.1.101.3.4.1.42") || oid.equals("1.3.14.3.2.7") ||
               oid.equals("1.2.840.113549.3.7")) {
        // These OIDs are AES-CBC with its three key sizes, single DES-CBC and triple DES-CBC.
        // Their parameter is the bare IV, an octet string directly under the sequence, whereas RC2
        // and PBE wrap theirs in an inner sequence.
        alg.m_iv.clear();
        Xml octets(xml.findChild("octets"));
        if (octets)
            asnXmlOctets(*octets, nullptr, alg.m_iv);
        log.logData("encryptionAlgorithmOid", oid.getString());
        log.logDataLong("IV", static_cast<int32_t>(alg.m_iv.getSize()));
    } else if (oid.equals(kOidRc4)) {
        log.logData("encryptionAlgorithmOid", oid.getString());
    } else if (oid.beginsWith(kPbePrefix)) {
        log.logInfo("PBE encryption.");
        StringBuffer salt, iterations;
        path(xml, "sequence|octets|*", salt);
        alg.m_salt.clear();
        alg.m_salt.appendEncoded(salt.getString(), "base64");
        log.logDataHexDump("Salt", alg.m_salt.getData(), alg.m_salt.getSize());
        // Without an iteration count in the message, m_iterations keeps the value it had and the
        // load still succeeds. pkcs12DeriveKeyAndIv later raises a count below 1 to 1.
        if (path(xml, "sequence|int|*", iterations)) {
            // Every iteration costs the reader, and the count comes from the
            // message: a count beyond what any real file uses is refused
            // rather than letting a small message hold the caller for minutes.
            const int64_t n = boundedHexValue(iterations, kMaxPbeIterations);
            if (n < 1) {
                log.logError("PBE iteration count is not between 1 and the limit.");
                log.logData("iterationsHex", iterations.getString());
                log.logDataLong("maxIterations", kMaxPbeIterations);
                ok = false;
            } else {
                alg.m_iterations = static_cast<int>(n);
            }
        }
        log.logDataLong("Iterations", alg.m_iterations);
    }
    xml.moveToRoot();
    if (verbose)
        log.leaveContext();
    return ok;
}

// Builds the AlgorithmIdentifier for writing; the caller owns the returned tree, and an OID
// without a branch here gives null. alg is not const because an RC2 IV that does not have 8 octets
// is replaced by a random one. It stays in alg, where createEnveloped picks it up for the
// encryption.
Asn1 *algorithmIdentifierToAsn(AlgorithmIdentifier &alg, LogBase &log)
{
    const StringBuffer &oid = alg.m_oid;
    Asn1 *params = nullptr;
    if (oid.equals(kOidRsa) || oid.equals(kOidRc4)) {
        params = Asn1::newNull();
    } else if (oid.equals(kOidRc2)) {
        int k = alg.m_keyLength;
        // The inverse of the version table used in loading: 40 bits give 160, 56 give 52, 64 give
        // 120, and 128 takes the final value, 58. From 256 bits up the version is the key length
        // itself.
        int version = k >= 256 ? k : k == 40 ? 160 : k == 56 ? 52 : k == 64 ? 120 : 58;
        if (alg.m_iv.getSize() != 8) {
            alg.m_iv.clear();
            if (!randomBytes(8, alg.m_iv)) {
                log.logError("No random bytes for the IV.");
                return nullptr;
            }
        }
        params = Asn1::newSequence();
        params->appendChild(Asn1::newIntegerFromInt(version));
        params->appendChild(Asn1::newOctetString(alg.m_iv.getData(), alg.m_iv.getSize()));
    } else if (oid.equals("2.16.840.1.101.3.4.1.2") || oid.equals("2.16.840.1.101.3.4.1.22") ||
               oid.equals("2.16.840.1.101.3.4.1.42") || oid.equals("1.3.14.3.2.7") ||
               oid.equals("1.2.840.113549.3.7")) {
        // The IV is written as it stands. Unlike in the RC2 branch nothing is generated here, so
        // alg must already carry it.
        params = Asn1::newOctetString(alg.m_iv.getData(), alg.m_iv.getSize());
    } else if (oid.beginsWith(kPbePrefix)) {
        params = Asn1::newSequence();
        params->appendChild(Asn1::newOctetString(alg.m_salt.getData(), alg.m_salt.getSize()));
        params->appendChild(Asn1::newIntegerFromInt(alg.m_iterations));
    } else {
        log.logError("Unrecognized encryption algorithm OID");
        log.logData("oid", oid.getString());
        return nullptr;
    }
    Asn1 *seq = Asn1::newSequence();
    seq->appendChild(Asn1::newOid(oid.getString()));
    seq->appendChild(params);
    return seq;
}

// Keeps the issuer in two forms. The DER of the whole Name is what recipient matching compares;
// the separate text fields serve the log, and the common name also the store lookups. A null xml
// or a Name that cannot be encoded fails the call, while a missing text field merely stays empty.
bool IssuerAndSerialNumber::loadXml(ClsXml *xml, LogBase &log)
{
    if (!xml)
        return false;
    LogContextExitor ctx(log, "IssuerAndSerialNumber");
    m_xml.clear();
    xml->getXmlSb(m_xml);
    m_serial.clear();
    m_commonName.clear();
    m_organization.clear();
    m_country.clear();
    m_state.clear();
    m_locality.clear();
    if (Xml i{xml->findChild("int")}) {
        i->getContentSb(m_serial);
        // An odd number of digits gets a leading 0, so 5A3 becomes 05A3 and each octet has two
        // digits.
        if (m_serial.getLength() % 2)
            m_serial.prepend("0");
    }
    log.logData("serialNumber1", m_serial.getString());
    m_issuerDer.clear();
    if (Xml name{xml->getChild(0)}) {
        std::unique_ptr<Asn1> nameAsn(asnXmlToAsn1(*name, log));
        if (!nameAsn || !nameAsn->encodeDer(m_issuerDer, false, nullptr, log)) {
            log.logError("The recipient's issuer name cannot be read.");
            return false;
        }
        // Looks at the first attribute of each RDN. The field is cleared before it is filled, so
        // when an attribute type occurs twice the later one wins, and a value that is neither utf8
        // nor printable leaves the field empty. None of this affects m_issuerDer, which holds the
        // Name in full.
        for (int r = 0; r < name->getNumChildren(); ++r) {
            Xml rdn(name->getChild(r));
            Xml atv(rdn ? rdn->getChild(0) : nullptr);
            Xml oidNode(atv ? atv->findChild("oid") : nullptr);
            if (!oidNode)
                continue;
            StringBuffer oid;
            oidNode->getContentSb(oid);
            StringBuffer *field = oid.equals("2.5.4.3")    ? &m_commonName
                                  : oid.equals("2.5.4.6")  ? &m_country
                                  : oid.equals("2.5.4.7")  ? &m_locality
                                  : oid.equals("2.5.4.8")  ? &m_state
                                  : oid.equals("2.5.4.10") ? &m_organization
                                                           : nullptr;
            if (!field)
                continue;
            field->clear();
            Xml v(atv->findChild("utf8"));
            if (!v)
                v.reset(atv->findChild("printable"));
            if (v)
                v->getContentSb(*field);
        }
    }
    log.logData("issuerCommonName", m_commonName.getString());
    log.logData("issuerCountry", m_country.getString());
    log.logData("issuerState", m_state.getString());
    log.logData("issuerLocality", m_locality.getString());
    log.logData("issuerOrganization", m_organization.getString());
    return true;
}

// ---------------------------------------------------------------- Data

bool Pkcs7_Data::loadXml(ClsXml &root, ExtPtrArray *external, LogBase &log)
{
    // The accepted shape is strict: a sequence of exactly the data OID and a context-specific
    // wrapper whose first child is the octet string. Each deviation gets its own log line, so the
    // log shows which level did not fit.
    if (!root.tagEquals("sequence")) {
        log.logError("PKCS7 Data root tag must be a sequence.");
        return false;
    }
    if (root.getNumChildren() != 2) {
        log.logError("PKCS7 Data must have 2 top-level children.");
        return false;
    }
    Xml oid(root.getChild(0));
    if (!tagIs(oid.get(), "oid")) {
        log.logError("PKCS7 Data -- 1st child must be oid.");
        return false;
    }
    if (!oid->contentEquals(kOidData)) {
        log.logError("PKCS7 Data -- oid must be 1.2.840.113549.1.7.1");
        return false;
    }
    Xml cs(root.getChild(1));
    if (!tagIs(cs.get(), "contextSpecific")) {
        log.logError("PKCS7 Data -- 2nd child must be contextSpecific.");
        return false;
    }
    Xml octets(cs->getChild(0));
    if (!tagIs(octets.get(), "octets")) {
        log.logError("PKCS7 Data -- contextSpecific child should be octets");
        return false;
    }
    if (!asnXmlOctets(*octets, external, m_content))
        return false;
    log.logInfo("PKCS7 Data");
    log.logDataLong("dataSize", static_cast<int32_t>(m_content.getSize()));
    root.moveToRoot();
    return true;
}

// ---------------------------------------------------------------- EncryptedData

bool pkcs12DeriveKeyAndIv(const char *password, const char *hashName, const char *cipherName, int keyLength,
                          const DataBuffer &salt, int iterations, const DataBuffer &in, DataBuffer &out, LogBase &log)
{
    // This does more than derive: it makes key and IV from the password and then decrypts in to
    // out in CBC mode. A null password is treated as an empty one.
    out.clear();
    // The whole password enters the derivation, however long.
    std::string pw;
    if (!pkcs12Password(password ? password : "", pw)) {
        log.logError("Password is not UTF-8 text.");
        return false;
    }
    const std::string saltBytes = pkcsBytes(salt);
    // The count may come from a caller that did not go through loadAlgorithmIdentifierXml, so the
    // limit is enforced here as well.
    if (iterations > kMaxPbeIterations) {
        log.logError("PBE iteration count is above the limit.");
        return false;
    }
    const int rounds = iterations < 1 ? 1 : iterations;
    const int hashId = hashAlgorithmFromName(hashName);
    ClsCrypt c;
    c.setCryptAlgorithm(cipherName);
    c.setKeyLength(keyLength);
    c.setRc2EffectiveKeyLength(keyLength);
    c.setCipherMode(kCipherModeCbc);
    c.setPaddingScheme(0);
    DataBuffer key, iv;
    // Id 1 gives the key and id 2, further down, the IV, both from the same password and salt.
    // keyLength is in bits, the derivation takes octets: 192 for triple DES becomes 24.
    bool ok = pkcs12Kdf(pw, saltBytes, 1, rounds, hashId, static_cast<unsigned>(keyLength / 8), key);
    if (!ok)
        log.logError("PKCS12 derive key failed.");
    // The IV is as long as one cipher block. With a block size of 1 or less, as for a stream
    // cipher, no IV is derived and iv stays empty.
    const int ivLength = c.getBlockSize();
    if (ok && ivLength > 1 && !pkcs12Kdf(pw, saltBytes, 2, rounds, hashId, static_cast<unsigned>(ivLength), iv)) {
        log.logError("PKCS12 derive IV failed.");
        ok = false;
    }
    // Stands before the early return, so that the formatted password is wiped after a failed
    // derivation as well.
    secureZero(pw.data(), pw.size());
    if (!ok)
        return false;
    c.setSecretKeyDb(key);
    key.secureClear();
    c.setIVDb(iv);
    DataBuffer input;
    input.appendDb(in);
    return c.decryptBytes(input, out, log);
}

// Translates the PBE OID into a cipher and a key length and decrypts with them. The rows all use
// SHA-1, and their order does not matter because OIDs are compared whole. The loader accepts
// anything that begins with kPbePrefix, so an OID of that family can still turn out to be
// unsupported here; out is then empty.
bool pkcs12PbeDecrypt(const AlgorithmIdentifier &alg, const DataBuffer &in, DataBuffer &out, const char *password,
                      LogBase &log)
{
    struct Row {
        const char *oid, *cipher;
        int bits;
        const char *error;
    };
    static const Row rows[] = {
        {"1.2.840.113549.1.12.1.6", "rc2", 40, "PKCS12 decryption failed (SHA1 and 40-bit RC2)"},
        {"1.2.840.113549.1.12.1.1", "rc4", 128, "PKCS12 decryption failed (SHA1 and 128-bit RC4)"},
        {"1.2.840.113549.1.12.1.2", "rc4", 40, "PKCS12 decryption failed (SHA1 and 40-bit RC4)"},
        {"1.2.840.113549.1.12.1.3", "3des", 192, "PKCS12 decryption failed (SHA1 and 3 key triple DES)"},
        {"1.2.840.113549.1.12.1.4", "3des", 128, "PKCS12 decryption failed (SHA1 and 2 key triple DES)"},
        {"1.2.840.113549.1.12.1.5", "rc2", 128, "PKCS12 decryption failed (SHA1 and 128-bit RC2)"},
    };
    out.clear();
    for (const Row &r : rows) {
        if (!alg.m_oid.equals(r.oid))
            continue;
        if (!pkcs12DeriveKeyAndIv(password, "sha1", r.cipher, r.bits, alg.m_salt, alg.m_iterations, in, out, log)) {
            log.logError(r.error);
            return false;
        }
        return true;
    }
    log.logError("Cannot password decrypt using this algorithm");
    log.logData("oid", alg.m_oid.getString());
    return false;
}

// Checks the outer OID and then decrypts at once. The password is therefore needed at load time,
// and a failed decryption is a failed load. The plain content ends up in m_decrypted.
bool Pkcs7_EncryptedData::loadXml(ClsXml &root, ExtPtrArray *external, const char *password, LogBase &log,
                                  bool verbose)
{
    LogContextExitor ctx(log, "Pkcs7_EncryptedData");
    if (!root.tagEquals("sequence")) {
        log.logError("PKCS7 EncryptedData root tag must be a sequence.");
        return false;
    }
    Xml oid(root.getChild(0));
    if (!tagIs(oid.get(), "oid") || !oid->contentEquals(kOidEncryptedData)) {
        log.logError("PKCS7 EncryptedData must begin with the oid 1.2.840.113549.1.7.6");
        return false;
    }
    return decryptXml(root, external, password, log, verbose);
}

bool Pkcs7_EncryptedData::decryptXml(ClsXml &root, ExtPtrArray *external, const char *password, LogBase &log,
                                     bool verbose)
{
    m_decrypted.secureClear();
    // Two separate handles are used: h goes to the AlgorithmIdentifier and c, below, to the
    // encrypted content. Each path starts from the position of root, so root itself must be at the
    // top when this is called.
    Xml h(root.newHandle());
    StringBuffer dummy;
    if (!path(*h, "contextSpecific|sequence|sequence|sequence|$", dummy)) {
        log.logError("Failed to navigate to AlgorithmIdentifier in PKCS7 EncryptedData.");
        return false;
    }
    AlgorithmIdentifier alg;
    if (!loadAlgorithmIdentifierXml(alg, *h, log, verbose))
        return false;
    DataBuffer encrypted;
    Xml c(root.newHandle());
    // The ciphertext may be split into several octet strings under the context tag. The path stops
    // at one of them, so the handle goes back up to the parent and the children are joined in
    // order. If there is no octet string below the tag, the tag holds the bytes itself, as base64.
    if (path(*c, "contextSpecific|sequence|sequence|contextSpecific|octets|$", dummy)) {
        c->moveToParent();
        for (int i = 0; i < c->getNumChildren(); ++i) {
            Xml part(c->getChild(i));
            if (part && !asnXmlOctets(*part, external, encrypted))
                return false;
        }
    } else {
        StringBuffer b64;
        if (!path(*c, "contextSpecific|sequence|sequence|contextSpecific|*", b64)) {
            log.logError("Failed to get encrypted data from PKCS7 EncryptedData");
            return false;
        }
        encrypted.appendEncoded(b64.getString(), "base64");
    }
    log.logDataLong("numEncryptedBytes", static_cast<int32_t>(encrypted.getSize()));
    bool ok = pkcs12PbeDecrypt(alg, encrypted, m_decrypted, password ? password : "", log);
    root.moveToRoot();
    return ok;
}

// ---------------------------------------------------------------- EnvelopedData

RecipientInfo::RecipientInfo(ClsXml &xml, ExtPtrArray *external, LogBase &log, bool verbose, bool &ok)
{
    // A constructor has no result, so ok reports whether the object can be used. It stays false on
    // each early return, and Pkcs7_EnvelopedData::loadXml then deletes the object instead of
    // listing it.
    ok = false;
    if (xml.getNumChildren() != 4) {
        log.logError("Expected 4 parts in RecipientInfo");
        return;
    }
    Xml version(xml.getChild(0)), id(xml.getChild(1)), alg(xml.getChild(2)), key(xml.getChild(3));
    StringBuffer v;
    version->getContentSb(v);
    // Version 2 with a context tag names the recipient by subject key identifier; otherwise the
    // second part has to be issuer and serial number. Just one of m_subjectKeyId and
    // m_issuerSerial gets filled, and FindPrivateKeyFromSystemCerts chooses its lookups by which
    // of them is empty.
    if (hexValue(v) == 2 && id->tagEquals("contextSpecific")) {
        id->getContentSb(m_subjectKeyId);
        log.logData("subjectKeyIdentifier", m_subjectKeyId.getString());
    } else if (!m_issuerSerial.loadXml(id.get(), log)) {
        return;
    }
    if (!loadAlgorithmIdentifierXml(m_keyAlg, *alg, log, verbose))
        return;
    // An encrypted key of length zero is refused along with an unreadable one, as there would be
    // nothing to unwrap.
    if (!asnXmlOctets(*key, external, m_encryptedKey) || m_encryptedKey.getSize() == 0)
        return;
    log.logDataLong("encryptedKeyNumBytes", static_cast<int32_t>(m_encryptedKey.getSize()));
    ok = true;
}

void RecipientInfo::getSerialNumber(StringBuffer &out) const
{
    out.appendSb(m_issuerSerial.m_serial);
}

void RecipientInfo::getIssuerCN(StringBuffer &out) const
{
    out.appendSb(m_issuerSerial.m_commonName);
}

Pkcs7_EnvelopedData::Pkcs7_EnvelopedData()
{
    // The list deletes its recipients. Pointers that the Find methods return are therefore
    // borrowed and live no longer than this object.
    m_recipients.setOwnsObjects(true);
}

Pkcs7_EnvelopedData::~Pkcs7_EnvelopedData() = default;

// Reads the content algorithm and the ciphertext first, then the recipients. Nothing is decrypted
// here; that waits until a private key is at hand. Recipients are appended to m_recipients without
// clearing it, so the method expects a fresh object, which is what Pkcs7_loadXml gives it.
bool Pkcs7_EnvelopedData::loadXml(ClsXml &root, ExtPtrArray *external, LogBase &log, bool verbose)
{
    LogContextExitor ctx(log, "Pkcs7_EnvelopedData");
    Xml env(root.newHandle());
    StringBuffer dummy;
    if (!path(*env, "contextSpecific|sequence|$", dummy)) {
        log.logError("Failed to find XML path to EncryptedContentInfo");
        return false;
    }
    // The envelope's children are read by position: version, recipients, encrypted content. The
    // recipients are looked up separately further down, through their set tag.
    Xml eci(env->getChild(2));
    if (!eci) {
        log.logError("No EncryptedContentInfo found.");
        return false;
    }
    if (eci->getNumChildren() != 3) {
        log.logError("EncryptedContentInfo not complete.");
        return false;
    }
    Xml alg(eci->getChild(1));
    if (!loadAlgorithmIdentifierXml(m_contentAlg, *alg, log, verbose)) {
        log.logError("Invalid or unsupported AlgorithmIdentifier");
        return false;
    }
    Xml content(eci->getChild(2));
    m_encryptedContent.clear();
    // The ciphertext comes in two forms: held directly by the node, or spread over octet strings
    // below a context tag, which are joined in order. In the second form children of another kind
    // are skipped.
    if (content->tagEquals("octets") || (content->tagEquals("contextSpecific") && content->getNumChildren() == 0)) {
        if (!asnXmlOctets(*content, external, m_encryptedContent))
            return false;
    } else if (content->tagEquals("contextSpecific")) {
        for (int i = 0; i < content->getNumChildren(); ++i) {
            Xml part(content->getChild(i));
            if (part->tagEquals("octets") && !asnXmlOctets(*part, external, m_encryptedContent))
                return false;
        }
    } else {
        log.logError("Unrecognized encrypted content ASN.1");
        return false;
    }
    Xml set(root.newHandle());
    if (!path(*set, "contextSpecific|sequence|set|$", dummy)) {
        log.logError("Failed to find XML path to RecipientInfos");
        return false;
    }
    const int n = set->getNumChildren();
    log.logDataLong("numRecipients", n);
    // One unreadable recipient is enough to fail the load. The loop still goes on, so the log
    // covers the remaining recipients too.
    bool all = true;
    for (int i = 0; i < n; ++i) {
        LogContextExitor rc(log, "RecipientInfo");
        Xml child(set->getChild(i));
        bool ok = false;
        auto *ri = new RecipientInfo(*child, external, log, verbose, ok);
        if (ok) {
            m_recipients.appendPtr(ri);
        } else {
            delete ri;
            all = false;
        }
    }
    return all;
}

// Gives the issuer Name re-encoded in the same way as IssuerAndSerialNumber keeps it in
// m_issuerDer, so that the two can be compared byte for byte. An empty encoding counts as failure,
// because an empty issuer must not take part in a match.
bool certificateIssuerDer(Certificate &cert, DataBuffer &out, LogBase &log)
{
    out.clear();
    std::unique_ptr<Asn1> issuer(cert.getIssuerAsn(log));
    return issuer && issuer->encodeDer(out, false, nullptr, log) && out.getSize();
}

namespace {
bool certDerIssuer(const DataBuffer &certDer, DataBuffer &out, LogBase &log)
{
    std::unique_ptr<Certificate> c(Certificate::createFromDer(certDer.getData(), certDer.getSize(), log, 0));
    return c && certificateIssuerDer(*c, out, log);
}
} // namespace

// Returns a borrowed pointer to the first recipient that matches, or null. Both serials go through
// serialHexKey, so they are compared in one common form and not as they happen to be written. An
// empty issuerDer matches nothing.
RecipientInfo *Pkcs7_EnvelopedData::FindMatchingRecipientInfo(const char *serialHex, const DataBuffer &issuerDer,
                                                              LogBase &log)
{
    LogContextExitor ctx(log, "FindMatchingRecipientInfo");
    const std::string want = serialHexKey(serialHex);
    log.logData("NeedSerial", want.c_str());
    log.logDataLong("NumRecipientInfos", m_recipients.getCount());
    // Serial and the whole issuer Name, as openssl matches: two issuers may
    // share a CN and hand out the same serial.
    for (int i = 0; i < m_recipients.getCount(); ++i) {
        RecipientInfo *ri = m_recipients.at<RecipientInfo>(i);
        StringBuffer s;
        ri->getSerialNumber(s);
        if (serialHexKey(s.getString()) != want)
            continue;
        if (!issuerDer.getSize() || !ri->m_issuerSerial.m_issuerDer.equals(issuerDer))
            continue;
        log.logInfo("Found matching RecipientInfo");
        return ri;
    }
    log.logError("No matching RecipientInfo found.");
    return nullptr;
}

// The part that both ways of opening share: RSA unwraps the content key, then the content is
// decrypted with it. The recipient's key algorithm decides between OAEP and v1.5, and another OID
// is refused. n affects the log alone; it is "3" when called from UnEnvelope2 and "1" from
// UnEnvelope3.
bool Pkcs7_EnvelopedData::openWith(RecipientInfo &ri, const DataBuffer &privateKeyDer, const char *n,
                                   DataBuffer &out, LogBase &log)
{
    const std::string tag(n);
    ri.m_keyAlg.logParams(log);
    const bool oaep = ri.m_keyAlg.m_oid.equals(kOidRsaOaep);
    if (!oaep && !ri.m_keyAlg.m_oid.equals(kOidRsa)) {
        log.logError(("Unsupported public key algorithm (" + tag + ")").c_str());
        return false;
    }
    log.logInfo(("Decrypting symmetric key...(" + tag + ")").c_str());
    DataBuffer contentKey;
    if (!rsaDecryptDer(privateKeyDer, oaep, ri.m_encryptedKey, contentKey, log, false)) {
        if (tag == "3")
            log.logError("Failed to decrypt symmetric key.");
        return false;
    }
    log.logInfo(("Decrypting data using symmetric key (" + tag + ")").c_str());
    log.logDataLong(("decryptedSymmetricKeyLen" + tag).c_str(), static_cast<int32_t>(contentKey.getSize()));
    LogContextExitor ctx(log, ("symmetricDecrypt_" + tag).c_str());
    bool ok = symmetricDecrypt(contentKey, out, log);
    contentKey.secureClear();
    if (!ok)
        out.secureClear(); // whatever a failed decryption left is no content
    return ok;
}

// For a caller that already holds the private key and knows the serial and issuer of its
// certificate. These two select the recipient; the private key itself is first put to the test in
// openWith.
bool Pkcs7_EnvelopedData::UnEnvelope2(const char *serialHex, const DataBuffer &issuerDer,
                                      const DataBuffer &privateKeyDer, DataBuffer &out, LogBase &log, bool)
{
    LogContextExitor ctx(log, "UnEnvelope2");
    RecipientInfo *ri = FindMatchingRecipientInfo(serialHex, issuerDer, log);
    return ri && openWith(*ri, privateKeyDer, "3", out, log);
}

// Goes through the recipients in message order until the certificate stores have a private key for
// one, and returns that recipient with keyDer and certDer filled. For each it tries the subject
// key identifier, then the serial without a leading 00, then the serial as written. notExportable
// collects the finder's flag over the failed tries and is reset when a match is found.
RecipientInfo *Pkcs7_EnvelopedData::FindPrivateKeyFromSystemCerts(SystemCerts &finder, DataBuffer &keyDer,
                                                                  DataBuffer &certDer, bool &notExportable,
                                                                  LogBase &log, bool verbose)
{
    RecipientInfo *found = nullptr;
    // Notes that some recipient was named by key identifier alone. The fallback at the end is open
    // only in that case.
    bool remembered = false;
    {
        LogContextExitor ctx(log, "FindPrivateKeyFromSystemCerts");
        notExportable = false;
        keyDer.secureClear();
        log.logDataLong("NumRecipientInfos", m_recipients.getCount());
        for (int i = 0; i < m_recipients.getCount() && !found; ++i) {
            RecipientInfo *ri = m_recipients.at<RecipientInfo>(i);
            StringBuffer serial, cn;
            ri->getSerialNumber(serial);
            ri->getIssuerCN(cn);
            log.logData("certSerialNumber", serial.getString());
            log.logData("certIssuerCN", cn.getString());
            log.logData("subjectKeyIdentifier", ri->m_subjectKeyId.getString());
            bool ne = false;
            if (!ri->m_subjectKeyId.isEmpty()) {
                if (finder.findPrivateKeyBySubjectKeyId(ri->m_subjectKeyId.getString(), keyDer, &certDer, ne, log,
                                                        verbose))
                    found = ri;
                notExportable = notExportable || ne;
                if (serial.isEmpty() && cn.isEmpty())
                    remembered = true;
            }
            // The stores are searched by serial and CN; what they find must
            // also have the recipient's whole issuer Name, or its key belongs
            // to someone else.
            auto byIssuerAndSerial = [&](const char *serialHex) {
                DataBuffer issuer;
                if (!finder.findPrivateKey(serialHex, cn.getString(), keyDer, &certDer, ne, log, verbose))
                    return false;
                if (certDerIssuer(certDer, issuer, log) && issuer.equals(ri->m_issuerSerial.m_issuerDer))
                    return true;
                log.logInfo("The certificate of that serial and issuer CN has another issuer name.");
                // The lookup may have put the key and certificate of the other issuer into the
                // output buffers. They are emptied here, so that a rejected key cannot be taken
                // for a result.
                keyDer.secureClear();
                certDer.clear();
                return false;
            };
            // DER puts 00 in front of a serial whose top bit is set, and a store may list the
            // number without it. So 00F1A2 is looked up as F1A2 first, and as 00F1A2 if that finds
            // nothing.
            if (!found && serial.beginsWith("00")) {
                StringBuffer shortSerial(serial.getString() + 2);
                if (byIssuerAndSerial(shortSerial.getString()))
                    found = ri;
                notExportable = notExportable || ne;
            }
            if (!found && !serial.isEmpty()) {
                if (byIssuerAndSerial(serial.getString()))
                    found = ri;
                notExportable = notExportable || ne;
            }
        }
    }
    if (found) {
        notExportable = false;
        return found;
    }
    // No recipient matched, but one gave nothing except a key identifier: take the first private
    // key the stores offer and pair it with recipient 0. The key has not been matched to that
    // recipient, so whether it fits shows when openWith tries to unwrap the content key.
    if (remembered && m_recipients.getCount()) {
        bool ne = false;
        if (finder.firstAvailablePrivateKey(keyDer, &certDer, ne, log)) {
            log.logInfo("No match was found for the SubjectKeyIdentifier.");
            log.logInfo("Using the first available cert...");
            return m_recipients.at<RecipientInfo>(0);
        }
    }
    return nullptr;
}

// Finds the private key itself through the certificate stores and passes back the certificate that
// went with it in certDer. When no key is found and verbose is set, the recipients are logged, to
// show which certificates the message was meant for. The key buffer is wiped after use, whether or
// not opening worked.
bool Pkcs7_EnvelopedData::UnEnvelope3(SystemCerts &finder, DataBuffer &out, DataBuffer &certDer,
                                      bool &notExportable, LogBase &log, bool verbose)
{
    LogContextExitor ctx(log, "UnEnvelope3");
    DataBuffer key;
    RecipientInfo *ri = FindPrivateKeyFromSystemCerts(finder, key, certDer, notExportable, log, verbose);
    if (!ri) {
        log.logError("No certificate with private key found.");
        if (verbose)
            logRecipientInfos(log);
        return false;
    }
    bool ok = openWith(*ri, key, "1", out, log);
    key.secureClear();
    return ok;
}

namespace {
// The content key bytes a content algorithm takes; 0 when it takes any
// length (RC2 and RC4 carry theirs in the key).
uint32_t fixedContentKeyBytes(const StringBuffer &oid)
{
    static const struct {
        const char *oid;
        uint32_t bytes;
    } rows[] = {
        {"2.16.840.1.101.3.4.1.2", 16}, {"2.16.840.1.101.3.4.1.22", 24}, {"2.16.840.1.101.3.4.1.42", 32},
        {"1.2.840.113549.3.7", 24},     {"1.3.14.3.2.7", 8},
    };
    for (const auto &r : rows)
        if (oid.equals(r.oid))
            return r.bytes;
    return 0;
}
} // namespace

// Decrypts m_encryptedContent with the unwrapped key. The length of that key sets the cipher's key
// length, 16 octets giving 128 bits. On failure out may hold partial data, which openWith wipes.
bool Pkcs7_EnvelopedData::symmetricDecrypt(const DataBuffer &contentKey, DataBuffer &out, LogBase &log)
{
    // A content key of another length cannot be the sender's: it comes from a
    // wrong private key, and decrypting with it would only give noise.
    const uint32_t keyBytes = fixedContentKeyBytes(m_contentAlg.m_oid);
    if (keyBytes && contentKey.getSize() != keyBytes) {
        log.logError("The decrypted content key does not fit the content algorithm (wrong private key?).");
        log.logDataLong("contentKeyBytes", static_cast<int32_t>(contentKey.getSize()));
        log.logDataLong("algorithmKeyBytes", static_cast<int32_t>(keyBytes));
        return false;
    }
    ClsCrypt c;
    // The RC4 identifier carries no key length, so it is taken from the key itself before the
    // identifier is applied to the cipher.
    if (m_contentAlg.m_oid.equals(kOidRc4))
        m_contentAlg.m_keyLength = static_cast<int>(contentKey.getSize() * 8);
    const bool accepted = c.setByAlgorithmIdentifier(m_contentAlg, log);
    log.logDataLong("symmetricKeySizeInBytes", static_cast<int32_t>(contentKey.getSize()));
    // Comes after setByAlgorithmIdentifier, so that the length of the actual key is the one in
    // force.
    c.setKeyLength(static_cast<int>(contentKey.getSize() * 8));
    c.setSecretKeyDb(contentKey);
    if (!accepted)
        return false;
    log.logDataLong("numBytesToDecrypt", static_cast<int32_t>(m_encryptedContent.getSize()));
    c.setCipherMode(kCipherModeCbc);
    c.setPaddingScheme(0);
    out.clear();
    if (!c.decryptBytes(m_encryptedContent, out, log)) {
        log.logError("Symmetric decryption failed.");
        return false;
    }
    log.logDataLong("symmetricDecryptOutputSize", static_cast<int32_t>(out.getSize()));
    return true;
}

// Diagnostics for a failed key search; it changes nothing. A recipient named by subject key
// identifier shows up with both values empty.
void Pkcs7_EnvelopedData::logRecipientInfos(LogBase &log)
{
    LogContextExitor ctx(log, "RecipientInfos");
    for (int i = 0; i < m_recipients.getCount(); ++i) {
        LogContextExitor r(log, "recipient");
        StringBuffer serial, cn;
        m_recipients.at<RecipientInfo>(i)->getSerialNumber(serial);
        m_recipients.at<RecipientInfo>(i)->getIssuerCN(cn);
        log.logData("certSerialNum", serial.getString());
        log.logData("certIssuerCN", cn.getString());
    }
}

// ---------------------------------------------------------------- SignedData

bool SignerInfo::loadXml(ClsXml &xml, ExtPtrArray *external, LogBase &log, bool verbose)
{
    // The serial, both algorithm OIDs and the signature are required, and a missing one fails the
    // load. Issuer common name, content type, message digest and signing time are optional. The
    // path helper appends to the fields, so the object has to be a fresh one.
    if (!path(xml, "sequence|int|*", m_serial)) {
        log.logError("Failed to get signing certificate's serial number from SignerInfo.");
        return false;
    }
    if (verbose)
        log.logData("serialNumber2", m_serial.getString());
    // Finds the common name OID, steps up to its parent and down to the value, trying one string
    // type after the other. A BMPString comes last because it needs converting. If none is there,
    // m_issuerCN stays empty and the load goes on with a logged warning.
    if (!path(xml, "sequence|sequence|/C/oid,2.5.4.3|..|printable|*", m_issuerCN) &&
        !path(xml, "sequence|sequence|/C/oid,2.5.4.3|..|utf8|*", m_issuerCN) &&
        !path(xml, "sequence|sequence|/C/oid,2.5.4.3|..|ia5|*", m_issuerCN)) {
        StringBuffer b64;
        if (path(xml, "sequence|sequence|/C/oid,2.5.4.3|..|universal|*", b64)) {
            // A BMPString: UTF-16 big-endian.
            DataBuffer be;
            be.appendEncoded(b64.getString(), "base64");
            // Turns each 16-bit unit into one to three UTF-8 octets: 0041 stays 41, and 00E9
            // becomes C3 A9. An odd last octet is left out.
            for (uint32_t i = 0; i + 1 < be.getSize(); i += 2) {
                const unsigned u = (be.getData()[i] << 8) | be.getData()[i + 1];
                if (u < 0x80) {
                    m_issuerCN.appendChar(static_cast<char>(u));
                } else if (u < 0x800) {
                    m_issuerCN.appendChar(static_cast<char>(0xC0 | (u >> 6)));
                    m_issuerCN.appendChar(static_cast<char>(0x80 | (u & 0x3F)));
                } else {
                    m_issuerCN.appendChar(static_cast<char>(0xE0 | (u >> 12)));
                    m_issuerCN.appendChar(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
                    m_issuerCN.appendChar(static_cast<char>(0x80 | (u & 0x3F)));
                }
            }
            log.logData("bmpStr2", m_issuerCN.getString());
        } else {
            log.logError("Warning: The IssuerCN is not present in the SignerInfo.");
        }
    }
    if (verbose)
        log.logData("issuerCN", m_issuerCN.getString());
    // Indexes count from 0 among the sequence children: issuer and serial are number 0, the digest
    // algorithm is 1, and the signature algorithm, read further down, is 2. The signed attributes
    // have a context tag and so do not shift the count.
    if (!path(xml, "sequence[1]|oid|*", m_digestAlgOid)) {
        log.logError("Failed to get digest algorithm identifier in SignerInfo");
        return false;
    }
    if (verbose)
        log.logData("digestAlgorithmOid", m_digestAlgOid.getString());
    // The signed attributes sit under tag [0]. The OIDs ending in 9.3, 9.4 and 9.5 are content
    // type, message digest and signing time.
    if (path(xml, "/A/contextSpecific,tag,0|/C/oid,1.2.840.113549.1.9.3|..|set|oid|*", m_contentType))
        log.logData("contentType", m_contentType.getString());
    {
        // A missing message digest is logged but not fatal at this point. verifySignature decides
        // what it means, because that depends on whether the signer has signed attributes at all.
        Xml md(xml.newHandle());
        StringBuffer dummy;
        if (path(*md, "/A/contextSpecific,tag,0|/C/oid,1.2.840.113549.1.9.4|..|set|octets|$", dummy)) {
            asnXmlOctets(*md, external, m_messageDigest);
            log.logDataHexDump("messageDigestHex", m_messageDigest.getData(), m_messageDigest.getSize());
        } else {
            log.logError("No SignerInfo message digest found.");
        }
    }
    if (path(xml, "/A/contextSpecific,tag,0|/C/oid,1.2.840.113549.1.9.5|..|set|utctime|*", m_signingTime))
        log.logData("signingTime", m_signingTime.getString());
    if (!path(xml, "sequence[2]|oid|*", m_digestEncryptionAlgOid)) {
        log.logError("Failed to get digest encryption algorithm identifier in SignerInfo");
        return false;
    }
    if (verbose)
        log.logData("digestEncryptionAlgorithmOid", m_digestEncryptionAlgOid.getString());
    Xml sig(xml.findChild("octets"));
    if (!sig || !asnXmlOctets(*sig, external, m_encryptedDigest)) {
        log.logError("Failed to get encrypted digest bytes in SignerInfo");
        return false;
    }
    if (verbose)
        log.logDataLong("encryptedDigestSize", static_cast<int32_t>(m_encryptedDigest.getSize()));
    return true;
}

Pkcs7_SignedData::Pkcs7_SignedData()
{
    // Each list deletes its entries. m_signerCerts and m_signingTimes are filled in step by
    // verifySignature, so the entries at one index belong to the same signer.
    m_digestAlgs.setOwnsObjects(true);
    m_signers.setOwnsObjects(true);
    m_signerCerts.setOwnsObjects(true);
    m_signingTimes.setOwnsObjects(true);
}

Pkcs7_SignedData::~Pkcs7_SignedData() = default;

// Reads the digest algorithms, then the content, then the signer infos. Certificates are not taken
// from the XML; Pkcs7::addCertDer gets them from the DER. An unreadable digest algorithm fails the
// load, whereas an unreadable signer is dropped and the others are kept.
bool Pkcs7_SignedData::loadXml(ClsXml &root, ExtPtrArray *external, bool &useCryptoApi, LogBase &log, bool verbose)
{
    LogContextExitor ctx(log, "Pkcs7_SignedData");
    StringBuffer dummy;
    Xml algs(root.newHandle());
    if (!path(*algs, "contextSpecific|sequence|set|$", dummy)) {
        log.logError("Failed to find XML path to DigestAlgorithmIdentifiers");
        return false;
    }
    log.logDataLong("NumDigestAlgorithmIdentifiers", algs->getNumChildren());
    for (int i = 0; i < algs->getNumChildren(); ++i) {
        Xml a(algs->getChild(i));
        auto *alg = new AlgorithmIdentifier;
        if (!loadAlgorithmIdentifierXml(*alg, *a, log, verbose)) {
            delete alg;
            log.logError("Failed to load AlgorithmIdentifier");
            return false;
        }
        // This digest is not computed here. useCryptoApi tells the caller to turn to the system's
        // own API, and the false result makes Pkcs7_loadXml discard what was loaded so far.
        if (alg->m_oid.equals("1.2.643.2.2.9")) {
            delete alg;
            log.logInfo("Reverting to MS Crypto API for GOST...");
            useCryptoApi = true;
            return false;
        }
        alg->logParams(log);
        m_digestAlgs.appendPtr(alg);
    }
    Xml sd(root.newHandle());
    if (!path(*sd, "contextSpecific|sequence|$", dummy)) {
        log.logError("Failed to find XML path to ContentInfo");
        return false;
    }
    Xml ci(sd->getChild(2));
    if (!ci) {
        log.logError("No ContentInfo found.");
        return false;
    }
    Xml oid(ci->findChild("oid"));
    const bool isData = oid && oid->contentEquals(kOidData);
    // With the OID alone the signed content travels outside the message, and the caller has to
    // supply it to verifySignature. With two children the content is inside and is collected into
    // m_content for verifyOpaque.
    if (ci->getNumChildren() == 1) {
        m_detached = true;
        if (isData)
            log.logInfo("This is a detached signature.");
    } else if (ci->getNumChildren() == 2) {
        if (isData) {
            m_content.clear();
            log.logInfo("This is an opaque signature.");
            Xml body(ci->getChild(1));
            body->accumulateBinaryContent(m_content, external);
            log.logInfo("Recovered original content.");
            log.logDataLong("OriginalContentLen", static_cast<int32_t>(m_content.getSize()));
        }
    } else {
        log.logError("Unexpected ContentInfo..");
        StringBuffer x;
        ci->getXmlSb(x);
        log.logData("ContentInfoXml", x.getString());
        return false;
    }
    // The signer infos are the last element. Optional certificate and CRL sets may stand before
    // them, so the position is counted from the end and not from the start.
    const int n = sd->getNumChildren();
    Xml signers(n ? sd->getChild(n - 1) : nullptr);
    if (!tagIs(signers.get(), "set")) {
        log.logError("Failed to find XML path to SignedData");
        return false;
    }
    log.logDataLong("numSigners", signers->getNumChildren());
    for (int i = 0; i < signers->getNumChildren(); ++i) {
        LogContextExitor sc(log, "SignerInfo");
        Xml one(signers->getChild(i));
        auto *si = new SignerInfo;
        // Records the position in the message, counting signers that get dropped. verifySignature
        // uses it to find the signer's entry in authAttrs, which has one entry per signer info
        // whether or not it could be read here.
        si->m_index = i;
        if (one && si->loadXml(*one, external, log, verbose))
            m_signers.appendPtr(si);
        else
            delete si;
    }
    return true;
}

// ---------------------------------------------------------------- SignedData verification

namespace {
// Ties a digest OID to the hash that computes it and to its log texts. The index of a row is what
// the code passes around: ContentDigests keeps its arrays parallel to kDigestRows, so a new row
// gets its slots without further changes.
struct DigestRow {
    const char *oid;
    int hashId;
    const char *name;    // as the log names a computed content digest
    const char *compute; // the info line when it is first enabled
    const char *mismatch;
};

// Always tested in this order.
const DigestRow kDigestRows[] = {
    {"1.3.14.3.2.26", kHashSha1, "sha1_hash", "Computing SHA1 message digest.", "SHA1 message digest does not match."},
    {"1.2.840.113549.2.5", kHashMd5, "md5_hash", "Computing MD5 message digest.", "MD5 message digest does not match."},
    {"1.2.840.113549.2.2", kHashMd2, "md2_hash", "Computing MD2 message digest.", "MD2 message digest does not match."},
    {"2.16.840.1.101.3.4.2.1", kHashSha256, "sha256_hash", "Computing SHA256 message digest.",
     "SHA256 message digest does not match."},
    {"2.16.840.1.101.3.4.2.2", kHashSha384, "sha384_hash", "Computing SHA384 message digest.",
     "SHA384 message digest does not match."},
    {"2.16.840.1.101.3.4.2.3", kHashSha512, "sha512_hash", "Computing SHA512 message digest.",
     "SHA512 message digest does not match."},
};
constexpr int kNumDigestRows = sizeof kDigestRows / sizeof kDigestRows[0];
// Signers whose certificate is looked for per verification (each lookup may
// read every certificate store); real messages have one or a few.
constexpr int kMaxSignerStoreSearches = 32;

// Gives the index into kDigestRows, or -1 for a null or unknown OID. Callers have to test for -1
// before they use it as an index.
int digestRow(const char *oid)
{
    for (int i = 0; i < kNumDigestRows; ++i)
        if (oid && !std::strcmp(oid, kDigestRows[i].oid))
            return i;
    return -1;
}

// The content digests one pass over the content computes.
struct ContentDigests {
    // A stream stays null for a digest that nobody asked for. value is filled once the content has
    // been read and remains empty for those digests.
    std::unique_ptr<DigestStream> stream[kNumDigestRows];
    DataBuffer value[kNumDigestRows];

    // Asking twice for the same digest is harmless: the running stream is kept. Requests have to
    // come before the content is read, since a stream created later would miss the first octets.
    // The result is false for an OID that is not in the table.
    bool enable(const char *oid, LogBase &log)
    {
        const int r = digestRow(oid);
        if (r < 0)
            return false;
        if (!stream[r]) {
            log.logInfo(kDigestRows[r].compute);
            stream[r].reset(new DigestStream(kDigestRows[r].hashId));
        }
        return true;
    }
};

// Two empty buffers are equal. They are settled before memcmp, which must not be given a null
// pointer even for a length of zero.
bool sameBytes(const DataBuffer &a, const DataBuffer &b)
{
    return a.getSize() == b.getSize() && (a.getSize() == 0 || !std::memcmp(a.getData(), b.getData(), a.getSize()));
}
} // namespace

// Searches the XML text of the attributes for the signing time OID and takes the first utctime
// after it. The result is false only when the DER cannot be converted; attributes without such a
// time return true with out empty, so callers have to look at out as well.
bool extractSigningTime(const DataBuffer &authAttrDer, StringBuffer &out)
{
    out.clear();
    LogNull quiet;
    StringBuffer xml;
    if (!derToAsnXml(authAttrDer, true, xml, nullptr, quiet, false))
        return false;
    const char *text = xml.getString();
    const char *oid = std::strstr(text, "<oid>1.2.840.113549.1.9.5</oid>");
    const char *utc = oid ? std::strstr(oid, "<utctime>") : nullptr;
    if (!utc)
        return true;
    utc += std::strlen("<utctime>");
    const char *end = std::strchr(utc, '<');
    if (end)
        out.appendN(utc, static_cast<int>(end - utc));
    return true;
}

// Undoes the RSA signature with the public key and takes the digest OID and the digest out of the
// DigestInfo inside. Success means just that the block was well formed. Whether the signature is
// right depends on the comparison with a computed digest, which verifySignature makes.
bool SignerInfo::unsignDigest(const DataBuffer &rsaPublicKeyDer, StringBuffer &digestOid, DataBuffer &digest,
                              LogBase &log)
{
    digestOid.clear();
    digest.clear();
    RsaKey key;
    if (!rsaPublicDerToKey(rsaPublicKeyDer, key, log)) {
        log.logError("Invalid RSA DER public key.");
        return false;
    }
    DataBuffer block;
    if (!UnsignRsa(m_encryptedDigest.getData(), m_encryptedDigest.getSize(), key, block, log)) {
        log.logError("Failed to decrypt (unsign) digest.");
        return false;
    }
    std::unique_ptr<Asn1> info(Asn1::decodeDer(block.getData(), block.getSize(), nullptr, log));
    if (!info) {
        log.logError("Failed to decode digest ASN.1.");
        return false;
    }
    Asn1 *alg = info->numChildren() == 2 ? info->childAt(0) : nullptr;
    Asn1 *oid = alg ? alg->childAt(0) : nullptr;
    Asn1 *value = info->numChildren() == 2 ? info->childAt(1) : nullptr;
    StringBuffer dotted;
    DataBuffer again;
    // Encoding the parsed structure again and comparing it with the block demands that the block
    // be exactly one DigestInfo in DER. Without that comparison, additional octets or a looser
    // encoding around the digest would go unnoticed.
    const bool ok = oid && oid->isOid() && oid->oidToText(dotted) && value && value->isPrimitive() &&
                    value->length() > 0 && info->encodeDer(again, false, nullptr, log) && sameBytes(again, block);
    if (!ok) {
        log.logError("Invalid digest ASN.1");
        log.logDataHexDump("ASN1_data", block.getData(), block.getSize());
        return false;
    }
    digestOid.appendSb(dotted);
    value->appendContent(digest);
    return true;
}

// Looks first among the certificates that came with the message and then, through finder, in the
// stores. Serial and issuer common name both have to match. The caller owns the returned object;
// null means that no usable certificate was found.
TesvarnX509 *Pkcs7_SignedData::findSignerCert(const char *issuerCn, const char *serialHex, ExtPtrArray &certs,
                                              SystemCerts &finder, LogBase &log, bool verbose)
{
    LogContextExitor ctx(log, "Pkcs7_SignedData_findSignerCert");
    if (verbose)
        log.logDataLong("numPkcs7Certs", certs.getCount());
    StringBuffer want(serialHex ? serialHex : "");
    // Serials are compared as hex text, so the wanted one is first brought to whole octets: 5A3
    // would not equal 05A3.
    want.padToEvenLength();
    LogNull quiet;
    for (int i = 0; i < certs.getCount(); ++i) {
        DataBuffer *der = certs.at<DataBuffer>(i);
        if (!der || der->getSize() == 0)
            continue;
        // A certificate from the message that cannot be parsed is passed over like one that does
        // not match, and the quiet log keeps such entries from filling the caller's log.
        std::unique_ptr<TesvarnX509> x(new TesvarnX509);
        StringBuffer serial;
        XString cn;
        if (x->der_to_xml(*der, quiet, false) && x->getSerialHex(serial) && serial.equalsIgnoreCaseSb(want) &&
            x->getIssuerCN(cn, quiet) && !std::strcmp(cn.getUtf8(), issuerCn ? issuerCn : "")) {
            if (verbose)
                log.logInfo("Found matching certificate in PKCS7");
            return x.release();
        }
    }
    DataBuffer der;
    if (!finder.findCert(want.getString(), issuerCn ? issuerCn : "", der, log, verbose))
        return nullptr;
    std::unique_ptr<TesvarnX509> x(new TesvarnX509);
    if (!x->der_to_xml(der, log, false)) {
        log.logError("Failed to load certificate DER...");
        return nullptr;
    }
    return x.release();
}

// Works in three stages: hash the content in one pass, check each signer's message digest against
// it, then check signatures and certificates. A wrong message digest ends the whole verification,
// but after that one fully accepted signer is enough. The content source is consumed on the way.
// authAttrs must come from the same message as the signers, because each signer finds its entry
// there by index.
bool Pkcs7_SignedData::verifySignature(DataSource &content, ExtPtrArray &certs, ExtPtrArray &authAttrs,
                                       SystemCerts &finder, LogBase &log, bool verbose)
{
    LogContextExitor ctx(log, "verifySignature");
    m_signerCerts.removeAllObjects();
    m_signingTimes.removeAllObjects();
    const int numSigners = m_signers.getCount();
    log.logDataLong("NumSigners", numSigners);
    log.logDataLong("NumDigestAlgorithms", m_digestAlgs.getCount());

    // Every digest any signer or digest algorithm asks for, in one pass.
    ContentDigests digests;
    // An unknown algorithm in the message's list is logged and passed over. It matters only if a
    // signer depends on it, and the stages below deal with that.
    for (int i = 0; i < m_digestAlgs.getCount(); ++i) {
        AlgorithmIdentifier *a = m_digestAlgs.at<AlgorithmIdentifier>(i);
        if (!digests.enable(a->m_oid.getString(), log)) {
            log.logError("Unsupported PKCS7 digest algorithm.");
            log.logData("digestOid", a->m_oid.getString());
        }
    }
    // Signers without signed attributes are checked against the content
    // digest too, so theirs is computed as well.
    for (int i = 0; i < numSigners; ++i)
        digests.enable(m_signers.at<SignerInfo>(i)->m_digestAlgOid.getString(), log);
    {
        std::vector<unsigned char> chunk(4096);
        int64_t total = 0;
        for (;;) {
            uint32_t n = 0;
            const bool ok = content.getNextChunk(chunk.data(), 4096, n, log);
            // The octets are hashed before the result of the read is looked at, so a last chunk
            // delivered together with the end of the content is still counted.
            for (int r = 0; r < kNumDigestRows && n; ++r)
                if (digests.stream[r])
                    digests.stream[r]->update(chunk.data(), n);
            total += n;
            if (!ok || n == 0 || content.endOfStream())
                break;
        }
        log.logDataInt64("NumBytesDigested", total);
        for (int r = 0; r < kNumDigestRows; ++r) {
            if (!digests.stream[r])
                continue;
            unsigned char out[DigestStream::kMaxDigestLength];
            digests.stream[r]->final(out);
            digests.value[r].append(out, static_cast<uint32_t>(digests.stream[r]->digestLength()));
            if (verbose)
                log.logDataHexDump(kDigestRows[r].name, digests.value[r].getData(), digests.value[r].getSize());
        }
    }

    // An empty entry marks a signer without signed attributes and is treated like an absent one.
    // Both give null, which the code below takes as "the signature covers the content digest
    // directly".
    auto attrsOf = [&](const SignerInfo *si) -> DataBuffer * {
        DataBuffer *d = authAttrs.at<DataBuffer>(si->m_index);
        return d && d->getSize() ? d : nullptr;
    };

    // Message digests: any mismatch ends the verification.
    log.logDataLong("numSigners", numSigners);
    int passedDigests = 0;
    // Indexed by position in m_signers, not by m_index. The two differ as soon as a signer was
    // dropped during loading: if signer 0 was unreadable, the signer with m_index 1 sits at
    // position 0.
    std::vector<bool> digestOk(static_cast<size_t>(numSigners), false);
    for (int i = 0; i < numSigners; ++i) {
        SignerInfo *si = m_signers.at<SignerInfo>(i);
        log.logData("signerDigestAlgOid", si->m_digestAlgOid.getString());
        log.logDataLong("messageDigestSize", static_cast<int32_t>(si->m_messageDigest.getSize()));
        if (si->m_messageDigest.getSize() == 0) {
            log.logError("SignerInfo message digest is empty.");
            // Signed attributes without the content's digest bind nothing to
            // the content: that signer cannot pass. Without attributes the
            // signature itself covers the content digest (checked below).
            if (!attrsOf(si)) {
                digestOk[static_cast<size_t>(i)] = true;
                ++passedDigests;
            }
            continue;
        }
        const int r = digestRow(si->m_digestAlgOid.getString());
        if (r < 0) {
            log.logError("Unrecognized digest algorithm OID in SignerInfo.");
            log.logData("oid", si->m_digestAlgOid.getString());
            return false;
        }
        // Compares what the signer recorded with what was just computed. value[r] has been
        // computed, since the signer's own algorithm was enabled before the content was read.
        if (!sameBytes(si->m_messageDigest, digests.value[r])) {
            log.logError(kDigestRows[r].mismatch);
            if (kDigestRows[r].hashId == kHashSha1)
                log.logDataHexDump("computedHash", digests.value[r].getData(), digests.value[r].getSize());
            return false;
        }
        digestOk[static_cast<size_t>(i)] = true;
        ++passedDigests;
    }
    // Reached when there are no signers, or when each of them was passed over above for having
    // attributes without a message digest. With nobody left to check, the message does not count
    // as verified.
    if (passedDigests == 0) {
        log.logError("Unable to verify hash!");
        return false;
    }

    // Signatures: one signer that passes is enough. A signature proves only
    // as much as its certificate, so the certificate must also chain to the
    // trusted roots (the message's certificates serve as intermediates).
    ChainVerifier trust;
    finder.trustInto(trust, log);
    for (int c = 0; c < certs.getCount(); ++c)
        if (DataBuffer *d = certs.at<DataBuffer>(c))
            trust.addUntrusted(pkcsBytes(*d));
    bool result = false;
    // Issuer and serial pairs that were searched for without success, so that a second signer with
    // the same pair does not start the search again. storeSearches counts each call of
    // findSignerCert, including those that the message's own certificates answer.
    std::set<std::string> missing;
    int storeSearches = 0;
    for (int i = 0; i < numSigners; ++i) {
        SignerInfo *si = m_signers.at<SignerInfo>(i);
        if (!digestOk[static_cast<size_t>(i)])
            continue;
        char name[32];
        std::snprintf(name, sizeof name, "Signer_%d", i);
        LogContextExitor sc(log, name);
        if (!si->m_issuerCN.isEmpty())
            log.logData("issuerCN", si->m_issuerCN.getString());
        else
            log.logInfo("Warning: Issuer CN is emtpy.");
        if (si->m_serial.isEmpty()) {
            log.logInfo("Serial number is emtpy.");
            continue;
        }
        log.logData("serialNum", si->m_serial.getString());
        // A search outside the message reads every store; a message naming
        // many absent signers must not make the caller wait for each.
        const std::string key = std::string(si->m_issuerCN.getString()) + "\n" + si->m_serial.getString();
        if (missing.count(key) || storeSearches >= kMaxSignerStoreSearches) {
            log.logInfo("Cannot find matching certificate.");
            continue;
        }
        ++storeSearches;
        TesvarnX509 *cert = findSignerCert(si->m_issuerCN.getString(), si->m_serial.getString(), certs, finder, log,
                                           verbose);
        if (!cert) {
            missing.insert(key);
            log.logInfo("Cannot find matching certificate.");
            continue;
        }
        // Listed as soon as it is found, so m_signerCerts also names signers whose check fails
        // further down; a certificate in the list does not mean that its signature passed. The
        // signing time entry is added right away, still empty, to keep both lists the same length
        // on each path that follows.
        m_signerCerts.appendPtr(cert);
        auto *when = new StringBuffer;
        m_signingTimes.appendPtr(when);
        DataBuffer keyDer;
        if (!cert->getPublicKeyBits(keyDer)) {
            log.logInfo("Failed to get public key..");
            continue;
        }
        StringBuffer digestOid;
        DataBuffer decrypted;
        if (!si->unsignDigest(keyDer, digestOid, decrypted, log)) {
            log.logInfo("Failed to decrypt digest.");
            continue;
        }
        log.logData("digestOid", digestOid.getString());
        // From here on the digest OID found inside the signature picks the hash, not the one
        // written in the SignerInfo.
        const int r = digestRow(digestOid.getString());
        if (r < 0) {
            log.logError("Unrecognized digest OID");
            log.logData("digestOID", digestOid.getString());
            continue;
        }
        bool passed = false;
        // With signed attributes the signature covers their DER, and the content is bound in
        // through the message digest attribute that was checked above. Without them the signature
        // has to match the content digest itself.
        if (DataBuffer *attrs = attrsOf(si)) {
            extractSigningTime(*attrs, *when);
            DataBuffer aaDigest;
            hashBytes(attrs->getData(), attrs->getSize(), kDigestRows[r].hashId, aaDigest);
            // Allows for a digest that lost its leading zero octet. If the computed digest is one
            // octet longer and starts with 00, that octet is dropped and the rest compared: a
            // 20-octet digest beginning with 00 then matches the 19 octets that follow it.
            if (!sameBytes(aaDigest, decrypted) && aaDigest.getSize() == decrypted.getSize() + 1 &&
                aaDigest.getData()[0] == 0)
                aaDigest.removeChunk(0, 1);
            passed = sameBytes(aaDigest, decrypted);
            if (passed) {
                log.logInfo("Digest of authenticated attributes DER matches.");
            } else {
                log.logError("Authenticated attributes DER digest does not match the decrypted digest.");
                log.logDataHexDump("aaDigest", aaDigest.getData(), aaDigest.getSize());
                log.logDataHexDump("decryptedDigest", decrypted.getData(), decrypted.getSize());
                log.logDataLong("aaDigestSize", static_cast<int32_t>(aaDigest.getSize()));
                log.logDataLong("decryptedDigestSize", static_cast<int32_t>(decrypted.getSize()));
            }
        } else {
            // value[r] is empty when the signature names a known digest that neither the message's
            // list nor a signer info asked for. Nothing was computed to compare with, so such a
            // signer does not pass.
            passed = digests.value[r].getSize() > 0 && sameBytes(digests.value[r], decrypted);
            if (!passed)
                log.logError("Decrypted digest does not match the content digest.");
        }
        if (!passed)
            continue;
        DataBuffer certDer;
        cert->getDEREncodedCert(certDer);
        // verify gives an empty string when the chain is accepted and otherwise the reason, which
        // goes to the log. The step runs only for signers whose signature already matched.
        const std::string chain = trust.verify(pkcsBytes(certDer));
        if (!chain.empty()) {
            log.logError("The signer's certificate is not trusted.");
            log.logData("reason", chain.c_str());
            continue;
        }
        // The loop does not stop at the first success, so the certificate and time lists and the
        // log cover the remaining signers too. A later failure does not take the success back.
        result = true;
    }
    if (result)
        log.logInfo("Signature verified.");
    else
        log.logError("Failed to verify signature.");
    return result;
}

// For content carried inside the message. out is filled before the check and stays filled when
// verification fails, so callers must go by the return value before they use it. For a detached
// signature m_content is empty, and the content has to go through verifySignature instead.
bool Pkcs7_SignedData::verifyOpaque(DataBuffer &out, ExtPtrArray &certs, ExtPtrArray &authAttrs,
                                    SystemCerts &finder, LogBase &log, bool verbose)
{
    out.clear();
    out.appendDb(m_content);
    MemoryDataSource src;
    src.initializeMemSource(m_content.getData(), m_content.getSize(), false);
    return verifySignature(src, certs, authAttrs, finder, log, verbose);
}

// ---------------------------------------------------------------- Pkcs7

Pkcs7::Pkcs7()
{
    m_certs.setOwnsObjects(true);
    m_authAttrs.setOwnsObjects(true);
}

Pkcs7::~Pkcs7()
{
    clear();
}

// Brings the object back to its empty state. At most one of the content objects exists, but
// deleting null does nothing, so all the pointers are handled alike. They are reset afterwards,
// which lets clear run repeatedly, as it does on load, on failure and in the destructor.
void Pkcs7::clear()
{
    delete m_data;
    delete m_digested;
    delete m_encrypted;
    delete m_enveloped;
    delete m_seData;
    delete m_signed;
    m_data = nullptr;
    m_digested = nullptr;
    m_encrypted = nullptr;
    m_enveloped = nullptr;
    m_seData = nullptr;
    m_signed = nullptr;
    m_type = kNone;
    m_certs.removeAllObjects();
    m_authAttrs.removeAllObjects();
    m_der.clear();
}

// The way in for DER: converts it to XML, loads that, and for signed data also collects
// certificates and signed attributes. A problem in the collecting step is logged and does not
// change the result, which is that of the load. With a finder the certificates are offered to it
// as well.
bool Pkcs7::ExtractCertsFromSignedData1(const DataBuffer &der, const char *password, bool &useCryptoApi,
                                        SystemCerts *finder, LogBase &log, bool verbose)
{
    useCryptoApi = false;
    clear();
    ExtPtrArray external;
    external.setOwnsObjects(true);
    StringBuffer xml;
    uint32_t start = LogBase::tickCountMs();
    if (!derToAsnXml(der, true, xml, &external, log, verbose)) {
        log.logError("Failed to decode DER.");
        return false;
    }
    log.logElapsedMs("DerParseTimeMs", start);
    start = LogBase::tickCountMs();
    bool ok = Pkcs7_loadXml(xml, &external, true, password, useCryptoApi, log, verbose);
    log.logElapsedMs("Pkcs7XmlLoadTimeMs", start);
    if (ok && m_type == kSignedData) {
        // Has to come after Pkcs7_loadXml, which begins with clear and would empty m_der again.
        // addCertDer, in turn, reads m_der.
        m_der.appendDb(der);
        LogContextExitor ctx(log, "ExtractCertsFromSignedData1");
        start = LogBase::tickCountMs();
        addCertDer(finder, log, verbose);
        log.logElapsedMs("ExtractCertsTimeMs", start);
    }
    return ok;
}

// Clears the object, reads the content type and passes the tree to the matching class. After true,
// m_type names the one content object that exists; after false the object is empty again.
// useCryptoApi can be true together with a false result, so callers should look at both.
bool Pkcs7::Pkcs7_loadXml(StringBuffer &text, ExtPtrArray *external, bool releaseText, const char *password,
                          bool &useCryptoApi, LogBase &log, bool verbose)
{
    useCryptoApi = false;
    clear();
    ClsXml root;
    bool parsed = root.LoadXml(text.getString(), false);
    // The tree has been built by now, so the text is dropped here if the caller allows it, and the
    // two are not held in memory side by side during the load.
    if (releaseText)
        text.clear();
    LogContextExitor ctx(log, "Pkcs7_loadXml");
    if (!parsed || !root.tagEquals("sequence")) {
        log.logError("Expected PKCS7 to begin with a sequence tag.");
        return false;
    }
    Xml oid(root.getChild(0));
    if (!tagIs(oid.get(), "oid")) {
        log.logError("Expected oid tag for 1st child in PKCS7");
        return false;
    }
    static const char *const oids[] = {"1.2.840.113549.1.7.1", "1.2.840.113549.1.7.2", "1.2.840.113549.1.7.3",
                                       "1.2.840.113549.1.7.4", "1.2.840.113549.1.7.5", "1.2.840.113549.1.7.6"};
    int type = kNone;
    // The position in the table fixes the type: entry i stands for type i + 1, so the OID ending
    // in 7.3 gives 3. The order of the table and the values of the type constants must therefore
    // stay in step.
    for (int i = 0; i < 6 && type == kNone; ++i)
        if (oid->contentEquals(oids[i]))
            type = i + 1;
    if (type == kNone) {
        StringBuffer o;
        oid->getContentSb(o);
        log.logData("UnexpectedOid", o.getString());
        clear();
        return false;
    }
    root.moveToRoot();
    m_type = type;
    bool ok = false;
    switch (type) {
    case kData:
        m_data = new Pkcs7_Data;
        ok = m_data->loadXml(root, external, log);
        break;
    case kSignedData:
        m_signed = new Pkcs7_SignedData;
        ok = m_signed->loadXml(root, external, useCryptoApi, log, verbose);
        break;
    case kEnvelopedData:
        m_enveloped = new Pkcs7_EnvelopedData;
        ok = m_enveloped->loadXml(root, external, log, verbose);
        break;
    case kSignedAndEnveloped:
        m_seData = new Pkcs7_SeData;
        break;
    case kDigestedData:
        m_digested = new Pkcs7_DigestedData;
        break;
    case kEncryptedData:
        m_encrypted = new Pkcs7_EncryptedData;
        ok = m_encrypted->loadXml(root, external, password, log, verbose);
        break;
    }
    // A failed load must not leave a half-filled object behind, since m_type was set before the
    // load and the other methods go by it.
    if (!ok)
        clear();
    return ok;
}

// A placeholder for a signer without signed attributes. It keeps m_authAttrs at one entry per
// signer info, so that an index means the same signer in both.
void Pkcs7::addEmptyAuthAttrs()
{
    m_authAttrs.appendPtr(new DataBuffer);
}

// Adds one entry per signer info, in message order, holding the DER of its signed attributes, the
// octets that the signature was made over. signedData is modified on the way, because the tag of
// the attributes is changed in the tree itself.
void Pkcs7::collectAuthAttrDer(Asn1 &signedData, LogBase &log)
{
    Asn1 *infos = signedData.childAt(signedData.numChildren() - 1);
    for (int i = 0; infos && i < infos->numChildren(); ++i) {
        Asn1 *si = infos->childAt(i);
        Asn1 *attrs = si && si->numChildren() >= 5 ? si->childAt(3) : nullptr;
        // Child 3 holds the attributes only if they are present, after version, signer name and
        // digest algorithm; without them it is the signature algorithm. So the tag decides:
        // context-specific class, which is 2, and number 0.
        if (!attrs || attrs->numChildren() == 0 || attrs->asnClass() != 2 || attrs->tag() != 0) {
            addEmptyAuthAttrs();
            continue;
        }
        // The signer signed the attributes under the SET tag, not under [0].
        attrs->setClassAndTag(0, 17);
        auto *der = new DataBuffer;
        // If encoding fails the entry is still added, but empty, so that the signers after it keep
        // their index.
        if (!attrs->encodeDer(*der, false, nullptr, log))
            der->clear();
        m_authAttrs.appendPtr(der);
    }
}

// Decodes m_der again as ASN.1, since attributes and certificates have to be passed on as DER. It
// fills m_authAttrs and then m_certs, and offers each listed certificate to finder if there is
// one. There is no result: if the structure does not fit, a step number is logged and the lists
// stay as far as they got.
void Pkcs7::addCertDer(SystemCerts *finder, LogBase &log, bool verbose)
{
    m_authAttrs.removeAllObjects();
    // Each check on the way down has a number of its own, so the logged value shows how deep the
    // walk came: 1 means the DER did not decode, 10 that there is no element 3.
    auto fail = [&](int n) { log.logDataLong("extractCertsFromSignedDataAsnError", n); };
    std::unique_ptr<Asn1> root;
    {
        LogContextExitor ctx(log, "DecodeToAsn");
        root.reset(Asn1::decodeDer(m_der.getData(), m_der.getSize(), nullptr, log));
    }
    if (!root)
        return fail(1);
    if (root->numChildren() == 0)
        return fail(2);
    Asn1 *oid = root->childAt(0);
    if (!oid)
        return fail(3);
    StringBuffer dotted;
    if (!oid->isOid())
        return fail(4);
    if (!oid->oidToText(dotted) || !dotted.equals("1.2.840.113549.1.7.2"))
        return fail(5);
    Asn1 *explicit0 = root->childAt(1);
    if (!explicit0)
        return fail(6);
    if (explicit0->numChildren() == 0)
        return fail(7);
    Asn1 *sd = explicit0->childAt(0);
    if (!sd)
        return fail(8);
    if (sd->numChildren() == 0)
        return fail(9);
    // Done before the certificates are looked for, because that part returns early when the
    // message has none, and its signers still need their attributes.
    collectAuthAttrDer(*sd, log);
    Asn1 *set = sd->childAt(3);
    if (!set)
        return fail(10);
    if (set->numChildren() == 0)
        return fail(11);
    // Only the [0] certificate set: without certificates element 3 is the
    // CRL set [1] (whose entries look like certificates) or the signer infos.
    if (set->asnClass() != 2 || set->tag() != 0)
        return;
    LogContextExitor ctx(log, "ExtractCertsFromSignedData2");
    log.logDataLong("numCerts", set->numChildren());
    for (int i = 0; i < set->numChildren(); ++i) {
        Asn1 *c = set->childAt(i);
        // A certificate is a sequence whose first child is a sequence too. Entries of another form
        // are skipped.
        if (!c->isSequence() || !c->childAt(0) || !c->childAt(0)->isSequence())
            continue;
        DataBuffer der;
        if (!c->encodeDer(der, false, nullptr, log))
            continue;
        if (verbose) {
            LogContextExitor cc(log, "certificate");
            TesvarnX509 x;
            XString cn, dn;
            StringBuffer serial;
            if (x.der_to_xml(der, log, false) && x.getIssuerCN(cn, log) && x.getSerialHex(serial) &&
                x.dn_getDN(true, true, dn, log)) {
                log.logDataX("IssuerCN", cn);
                log.logData("SerialNum", serial.getString());
                log.logDataX("SubjectDN", dn);
            }
        }
        if (der.getSize() < 41)
            continue;
        log.logInfo("Adding cert to internal list...");
        // m_certs takes over this copy and deletes it later; der itself ends with the loop pass.
        auto *copy = new DataBuffer;
        copy->appendDb(der);
        m_certs.appendPtr(copy);
        if (finder) {
            LogContextExitor ac(log, "addCertDer");
            finder->addCertificate("memory", der, nullptr, log, verbose);
        }
    }
}

// Opens an enveloped message with a private key that the caller supplies. It works only after a
// successful load of that type, and the error says so when another type is loaded.
bool Pkcs7::unenvelope2(const char *serialHex, const DataBuffer &issuerDer, const DataBuffer &privateKeyDer,
                        DataBuffer &out, LogBase &log, bool verbose)
{
    if (m_type != kEnvelopedData || !m_enveloped) {
        log.logError("Cannot unenvelope (2) -- not a PKCS7 EnvelopedData object.");
        return false;
    }
    return m_enveloped->UnEnvelope2(serialHex, issuerDer, privateKeyDer, out, log, verbose);
}

// Opens an enveloped message with a key from the stores, but takes signed data as well: then the
// signature is verified, the content goes to out and wasSigned is true. certDer is not filled in
// that case. wasSigned says what kind of message it was and not that the signature passed, which
// the return value tells.
bool Pkcs7::unenvelope3(SystemCerts &finder, DataBuffer &out, DataBuffer &certDer, bool &notExportable,
                        bool &wasSigned, LogBase &log, bool verbose)
{
    notExportable = false;
    wasSigned = false;
    if (m_type == kEnvelopedData && m_enveloped)
        return m_enveloped->UnEnvelope3(finder, out, certDer, notExportable, log, verbose);
    if (m_type == kSignedData && m_signed) {
        wasSigned = true;
        return verifyOpaqueSignature(out, finder, log, verbose);
    }
    log.logError("Cannot unenvelope (3) -- not a PKCS7 EnvelopedData object.");
    return false;
}

// Hands on the certificates and attributes that addCertDer collected. They are there after
// ExtractCertsFromSignedData1; Pkcs7_loadXml on its own leaves both lists empty.
bool Pkcs7::verifyOpaqueSignature(DataBuffer &out, SystemCerts &finder, LogBase &log, bool verbose)
{
    if (m_type != kSignedData || !m_signed) {
        log.logError("Cannot verify opaque signature -- not a PKCS7 SignedData object.");
        return false;
    }
    return m_signed->verifyOpaque(out, m_certs, m_authAttrs, finder, log, verbose);
}

// Wraps the buffer as a data source and uses the other overload, so both kinds of input take the
// same path.
bool Pkcs7::createEnveloped(const DataBuffer &plain, int algId, int keyLength, ExtPtrArray &certs, DataBuffer &out,
                            LogBase &log, bool verbose)
{
    MemoryDataSource src;
    src.initializeMemSource(plain.getData(), plain.getSize(), false);
    return createEnveloped(src, algId, keyLength, certs, out, log, verbose);
}

// Encrypts the content once under a fresh random key, and that key once for each certificate. The
// algorithm is turned into ASN.1 first, since that step may create the IV in alg that the cipher
// needs later. The message is encoded to out in the last step, after the recipients and the
// encryption have succeeded.
bool Pkcs7::createEnveloped(DataSource &plain, int algId, int keyLength, ExtPtrArray &certs, DataBuffer &out,
                            LogBase &log, bool verbose)
{
    AlgorithmIdentifier alg;
    if (!ClsCrypt::getAlgorithmOid(algId, keyLength, alg, log)) {
        log.logError("Unsupported PKCS7 encryption algorithm");
        return false;
    }
    std::unique_ptr<Asn1> algAsn(algorithmIdentifierToAsn(alg, log));
    if (!algAsn) {
        log.logError("Unsupported encryption algorithm OID");
        return false;
    }
    // Single DES takes 8 key bytes whatever its nominal 40 bits: a shorter
    // key would give a message no other reader can open.
    const bool singleDes = alg.m_oid.equals("1.3.14.3.2.7");
    const int keyBits = singleDes ? 64 : alg.m_keyLength;
    DataBuffer contentKey;
    if (!randomBytes(static_cast<uint32_t>(keyBits / 8), contentKey)) {
        log.logError("No random bytes for the content key.");
        return false;
    }
    std::unique_ptr<Asn1> recipients(Asn1::newSet());
    // A certificate that cannot be used is noted and the loop goes on, so the log covers the
    // others as well. After the loop a single failure stops the whole message. Null entries in
    // certs are skipped and do not count as failures.
    bool failed = false;
    for (int i = 0; i < certs.getCount(); ++i) {
        Certificate *cert = certs.at<Certificate>(i);
        if (!cert)
            continue;
        LogContextExitor ctx(log, "buildRecipientInfo");
        XString serial;
        cert->getSerialNumber(serial, log);
        log.logDataX("issuerSerialNum", serial);
        std::unique_ptr<Asn1> issuer(cert->getIssuerAsn(log));
        DataBuffer serialBytes, publicKey, encryptedKey;
        StringBuffer serialHex(serial.getUtf8());
        if (serialHex.isEmpty() || !issuer || !serialHex.hexDecodeInto(serialBytes)) {
            log.logError(serialHex.isEmpty() ? "Failed to get certificate's serial number"
                                             : "Failed to create IssuerAndSerial ASN.1");
            log.logError("Failed to build RecipientInfo ASN.1");
            failed = true;
            continue;
        }
        // An INTEGER with its top bit set would read as negative, so the serial 9A01 is written as
        // 009A01.
        if (serialBytes.getSize() && (serialBytes.getData()[0] & 0x80))
            serialBytes.prepend("\0", 1);
        if (!cert->getPublicKeyDer(publicKey, log)) {
            log.logInfo("Failed to get public key.");
            log.logError("Failed to build RecipientInfo ASN.1");
            failed = true;
            continue;
        }
        if (!rsaEncryptDer(publicKey, contentKey, encryptedKey, log, verbose)) {
            log.logInfo("Failed to RSA encrypt symmetric key.");
            log.logError("Failed to build RecipientInfo ASN.1");
            failed = true;
            continue;
        }
        // No early exit follows in this pass, so the nodes are built with plain pointers and each
        // is given to its parent, which ends up in recipients. The order of the children is the
        // one that the RecipientInfo constructor reads: version, name, key algorithm, encrypted
        // key.
        Asn1 *ias = Asn1::newSequence();
        ias->appendChild(issuer.release());
        ias->appendChild(Asn1::newInteger(serialBytes.getData(), serialBytes.getSize()));
        Asn1 *keyAlg = Asn1::newSequence();
        // Names plain RSA with NULL parameters, which openWith reads as v1.5 padding and not OAEP.
        keyAlg->appendChild(Asn1::newOid(kOidRsa));
        keyAlg->appendChild(Asn1::newNull());
        Asn1 *ri = Asn1::newSequence();
        ri->appendChild(Asn1::newIntegerFromInt(0));
        ri->appendChild(ias);
        ri->appendChild(keyAlg);
        ri->appendChild(Asn1::newOctetString(encryptedKey.getData(), encryptedKey.getSize()));
        recipients->appendChild(ri);
    }
    if (failed) {
        log.logError("Failed to build PKCS7 enveloped.");
        contentKey.secureClear();
        return false;
    }
    // The content: a failed encryption fails the whole message, never
    // leaving a message whose content is missing or unencrypted.
    ClsCrypt c;
    c.setCryptAlgorithmId(algId);
    c.setKeyLength(keyBits);
    // The effective length is the nominal one from the algorithm and is kept apart from the number
    // of key bits set above.
    c.setRc2EffectiveKeyLength(alg.m_keyLength);
    c.setSecretKeyDb(contentKey);
    contentKey.secureClear();
    c.setIVDb(alg.m_iv);
    c.setCipherMode(kCipherModeCbc);
    DataBuffer encrypted;
    OutputDataBuffer sink(&encrypted);
    bool ok = c.encryptSourceToOutput(plain, sink, nullptr, log);
    // A cipher without real blocks gives 0 here. Empty content then stays empty, because a stream
    // cipher adds no padding.
    const uint32_t block = c.getBlockSize() > 1 ? static_cast<uint32_t>(c.getBlockSize()) : 0;
    if (ok && encrypted.getSize() == 0 && block) {
        // No content is still one block of padding under CBC: the first
        // block of a padded block of padding bytes is exactly that.
        DataBuffer pad;
        // Traced for a 16-octet block: pad is 16 octets of value 16, its encryption adds a padding
        // block of its own and gives 32 octets, and cutting off the last 16 leaves one block that
        // decrypts to pure padding, which is empty content.
        ok = pad.appendCharN(static_cast<unsigned char>(block), block) &&
             c.encryptBytes(pad, encrypted, nullptr, log, false) && encrypted.getSize() >= block;
        if (ok)
            encrypted.shorten(encrypted.getSize() - block);
    }
    if (!ok) {
        log.logError("Symmetric encryption of data failed.");
        return false;
    }
    log.logDataLong("symmetricEncryptedDataSize", static_cast<int32_t>(encrypted.getSize()));
    Asn1 *eci = Asn1::newSequence();
    eci->appendChild(Asn1::newOid(kOidData));
    eci->appendChild(algAsn.release());
    auto *content = new DataBuffer; // the node takes it over
    content->takeFrom(encrypted);
    // The ciphertext goes into a primitive [0] node in one piece. That is the form which
    // Pkcs7_EnvelopedData::loadXml meets as a context-specific node without children.
    eci->appendChild(Asn1::newContextPrimitive(0, content));
    // Version, recipients and encrypted content, in the order that the loader reads by position.
    Asn1 *env = Asn1::newSequence();
    env->appendChild(Asn1::newIntegerFromInt(0));
    env->appendChild(recipients.release());
    env->appendChild(eci);
    Asn1 *explicit0 = Asn1::newContextConstructed(0);
    explicit0->appendChild(env);
    // The outermost sequence takes in the whole tree, including the parts released from algAsn and
    // recipients, so this one smart pointer frees everything once the message has been encoded.
    std::unique_ptr<Asn1> ci(Asn1::newSequence());
    ci->appendChild(Asn1::newOid("1.2.840.113549.1.7.3"));
    ci->appendChild(explicit0);
    return ci->encodeDer(out, false, nullptr, log);
}
