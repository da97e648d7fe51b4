/*
 * Answers what a caller of the Windows CryptoAPI would ask, using fixed tables and a key folder. A
 * provider name is turned into a type and an algorithm list; AcquireCSP hands out a CryptoSP only
 * for names that have such a list, and firstEncryptionAlg reads the list again through the stored
 * name. KeyContainer is opened from a certificate and later finds that certificate's private key
 * in the folder named by the container. exportPrivateKeyBlob stands apart and rewrites a Microsoft
 * RSA key blob as PKCS#1 DER.
 */
#include "netlib/pki/CryptoSP.h"

#include "netlib/base/AsciiCase.h"
#include "netlib/base/DataBuffer.h"
#include "netlib/base/LogBase.h"
#include "netlib/pki/Asn1.h"
#include "netlib/pki/CertStore.h"
#include "netlib/pki/MsCertificate.h"
#include "netlib/pki/RsaKeyFormats.h"

#include <cstring>
#include <memory>
#include <string>

namespace {
struct NamedType {
    const char *name;
    int type;
};
// Having a type does not mean the provider can be acquired: the smart card names have a row here
// but no list in softwareProviderAlgs. Matching is exact, case included.
const NamedType kProviderTypes[] = {
    {"Microsoft Base Cryptographic Provider v1.0", 1},
    {"Microsoft Enhanced Cryptographic Provider v1.0", 1},
    {"Microsoft RSA SChannel Cryptographic Provider", 12},
    {"Microsoft Strong Cryptographic Provider", 1},
    {"Microsoft RSA Signature Cryptographic Provider", 2},
    {"Microsoft Base DSS Cryptographic Provider", 3},
    {"Microsoft Enhanced RSA and AES Cryptographic Provider", 24},
    {"Microsoft DH SChannel Cryptographic Provider", 18},
    {"Microsoft Enhanced DSS and Diffie-Hellman Cryptographic Provider", 13},
    {"Microsoft Base DSS and Diffie-Hellman Cryptographic Provider", 13},
    {"Crypto-Pro GOST R 34.10-2001 Cryptographic Service Provider", 75},
    {"Crypto-Pro Cryptographic Service Provider", 2},
    {"Crypto-Pro GOST R 34.10-94 Cryptographic Service Provider", 71},
    {"Gemplus GemSAFE Card CSP v1.0", 1},
    {"Infineon SICRYPT Base Smart Card CSP", 1},
    {"Schlumberger Cryptographic Service Provider", 1},
    {"Microsoft Enhanced RSA and AES Cryptographic Provider (Prototype)", 24},
    {"Microsoft Exchange Cryptographic Provider v1.0", 5},
};

// Used for a blank name, so it must be one that softwareProviderAlgs knows; otherwise acquiring
// without a name would fail.
const char *const kDefaultProvider = "Microsoft Enhanced Cryptographic Provider v1.0";

// algId is a CryptoAPI algorithm id whose bits under 0xE000 give the class: 0x6602 gives 0x6000,
// data encryption, and 0x8004 gives 0x8000, hash. A row with algId 0 ends a table, and
// firstEncryptionAlg relies on it to stop.
struct AlgRow {
    uint32_t algId;
    int bits;
    const char *name;
};
// What each software provider lists, in its enumeration order.
const AlgRow kBaseAlgs[] = {{0x6602, 40, "RC2"}, {0x6801, 40, "RC4"}, {0x6601, 56, "DES"},
                            {0x8004, 160, "SHA-1"}, {0x8003, 128, "MD5"}, {0, 0, nullptr}};
const AlgRow kEnhancedAlgs[] = {{0x6602, 128, "RC2"},  {0x6801, 128, "RC4"},    {0x6601, 56, "DES"},
                                {0x6609, 112, "3DES TWO KEY"}, {0x6603, 168, "3DES"}, {0x8004, 160, "SHA-1"},
                                {0x8003, 128, "MD5"},  {0, 0, nullptr}};
const AlgRow kAesAlgs[] = {{0x6602, 128, "RC2"},  {0x6801, 128, "RC4"},     {0x6601, 56, "DES"},
                           {0x6609, 112, "3DES TWO KEY"}, {0x6603, 168, "3DES"}, {0x8004, 160, "SHA-1"},
                           {0x800c, 256, "SHA-256"}, {0x660e, 128, "AES 128"}, {0x660f, 192, "AES 192"},
                           {0x6610, 256, "AES 256"}, {0, 0, nullptr}};

// The providers this system offers, all in software.
const AlgRow *softwareProviderAlgs(const std::string &name)
{
    if (name == "Microsoft Base Cryptographic Provider v1.0")
        return kBaseAlgs;
    if (name == "Microsoft Enhanced Cryptographic Provider v1.0" || name == "Microsoft Strong Cryptographic Provider")
        return kEnhancedAlgs;
    if (name == "Microsoft Enhanced RSA and AES Cryptographic Provider")
        return kAesAlgs;
    return nullptr;
}

bool equalsNoCase(const std::string &a, const char *b)
{
    return asciiCaseCompare(a.c_str(), b) == 0;
}

uint32_t le32(const unsigned char *p)
{
    // The cast keeps a top byte of 0x80 or more from being shifted into the sign bit of an int.
    // Bytes 01 00 01 00 give 65537.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Turns n little-endian bytes into an ASN.1 INTEGER, which is big-endian and signed. Bytes 01 00
// 01 00 are reversed to 00 01 00 01 and cut to 01 00 01. A leading byte of 0x80 or more gets a
// zero before it, as the number would otherwise read as negative, and a value of zero keeps one
// octet.
Asn1 *leInteger(const unsigned char *p, uint32_t n)
{
    DataBuffer be;
    for (uint32_t i = n; i > 0; --i)
        be.appendChar(p[i - 1]);
    // Shortest form: drop leading zero octets, then keep the value positive.
    uint32_t skip = 0;
    while (skip + 1 < be.getSize() && be.getData()[skip] == 0)
        ++skip;
    DataBuffer v;
    if (be.getSize() && (be.getData()[skip] & 0x80))
        v.appendChar(0);
    v.append(be.getData() + skip, be.getSize() - skip);
    return Asn1::newInteger(v.getData(), v.getSize());
}
} // namespace

// Tries the table first and then looks for words in the lowercased name, where the order decides:
// a name with both schannel and aes gives 12, not 24. Null, empty and unknown names give 1.
int providerTypeForName(const char *name)
{
    const std::string n = name ? name : "";
    for (const NamedType &t : kProviderTypes)
        if (n == t.name)
            return t.type;
    // The system's provider list holds only the table's names.
    std::string lower = n;
    for (char &c : lower)
        c = asciiLower(c);
    if (lower.find("fortezza") != std::string::npos)
        return 4;
    if (lower.find("schannel") != std::string::npos)
        return 12;
    if (lower.find("aes") != std::string::npos)
        return 24;
    return 1;
}

CryptoAlg::CryptoAlg(uint32_t id, int bits, const char *n) : algId(id), bitLength(bits), name(n ? n : "") {}

// Appends to out and tells by the result whether the algorithm was recognised. In the hash and
// cipher classes an unknown one still appends a default, the SHA-1 or RC2 OID, but returns false;
// in other classes out stays untouched. Callers must check the result before using out.
bool CryptoAlg::getOid(StringBuffer &out) const
{
    const std::string n = name.getString();
    const uint32_t cls = algId & 0xE000;
    if (cls == 0x8000) {
        // Names are tried before the id. SHA-256 from the AES table matches none of the names, so
        // its id decides: 0x800c & 0x1FF is 12.
        const char *oid = nullptr;
        if (equalsNoCase(n, "sha1") || equalsNoCase(n, "sha-1"))
            oid = "1.3.14.3.2.26";
        else if (equalsNoCase(n, "sha"))
            oid = "1.3.14.3.2.18";
        else if (equalsNoCase(n, "md5"))
            oid = "1.2.840.113549.2.5";
        else if (equalsNoCase(n, "md4"))
            oid = "1.2.840.113549.2.4";
        else if (equalsNoCase(n, "md2"))
            oid = "1.2.840.113549.2.2";
        else if (equalsNoCase(n, "GOST R 34.11-94"))
            oid = "1.2.643.2.2.9";
        else if ((algId & 0x1FF) == 12)
            oid = "2.16.840.1.101.3.4.2.1";
        else if ((algId & 0x1FF) == 13)
            oid = "2.16.840.1.101.3.4.2.2";
        else if ((algId & 0x1FF) == 14)
            oid = "2.16.840.1.101.3.4.2.3";
        out.append(oid ? oid : "1.3.14.3.2.26");
        return oid != nullptr;
    }
    if (cls == 0x6000 || cls == 0x4000) {
        // AES takes its OID from bitLength, not from the digits in the name: 128 and 192 have
        // their own, and another length gets the 256-bit one. RC4 is recognised by the last two
        // characters, which is why the length is tested first.
        const char *oid = nullptr;
        const size_t len = n.size();
        if (equalsNoCase(n, "des"))
            oid = "1.3.14.3.2.7";
        else if (equalsNoCase(n, "3des") || equalsNoCase(n, "3DES TWO KEY"))
            oid = "1.2.840.113549.3.7";
        else if (equalsNoCase(n, "rc2"))
            oid = "1.2.840.113549.3.2";
        else if (len >= 2 && (n.compare(len - 2, 2, "c4") == 0 || n.compare(len - 2, 2, "C4") == 0))
            oid = "1.2.840.113549.3.4";
        else if (equalsNoCase(n, "GOST 28147-89"))
            oid = "1.2.643.2.2.21";
        else if (equalsNoCase(n, "aes") || equalsNoCase(n, "aes 128") || equalsNoCase(n, "aes 192") ||
                 equalsNoCase(n, "aes 256"))
            oid = bitLength == 128   ? "2.16.840.1.101.3.4.1.2"
                  : bitLength == 192 ? "2.16.840.1.101.3.4.1.22"
                                     : "2.16.840.1.101.3.4.1.42";
        out.append(oid ? oid : "1.2.840.113549.3.2");
        return oid != nullptr;
    }
    return false;
}

// Has no failure path: the default provider is built in, and neither flag changes the result. The
// caller owns the returned object, here and in AcquireCSP.
CryptoSP *CryptoSP::AcquireDefaultCSP(bool machineKeyset, bool verifyContext, LogBase &log)
{
    LogContextExitor ctx(log, "AcquireDefaultCSP");
    (void)machineKeyset;
    (void)verifyContext;
    auto *sp = new CryptoSP;
    sp->providerName.setString(kDefaultProvider);
    sp->providerType = 1;
    sp->version = 0x200;
    log.logInfo("Success");
    return sp;
}

// Trims both names first, so null, empty and all-blank provider names select the default.
// machineKeyset is only logged.
CryptoSP *CryptoSP::AcquireCSP(const char *providerName, const char *keyContainer, bool verifyContext,
                               bool machineKeyset, LogBase &log)
{
    LogContextExitor ctx(log, "AcquireCSP");
    log.logData("providerName", providerName ? providerName : "");
    log.logData("keyContainer", keyContainer ? keyContainer : "");
    log.logDataLong("verifyContext", verifyContext);
    log.logDataLong("machineKeyset", machineKeyset);
    StringBuffer name(providerName ? providerName : ""), container(keyContainer ? keyContainer : "");
    name.trimWhitespace();
    container.trimWhitespace();
    const int type = name.isEmpty() ? 1 : providerTypeForName(name.getString());
    log.logDataHex("providerType", static_cast<uint32_t>(type));
    const std::string effective = name.isEmpty() ? kDefaultProvider : name.getString();
    if (!softwareProviderAlgs(effective)) {
        // Hardware and foreign providers do not exist on this system: the
        // key set is unknown, and so is a new one.
        log.logError("Keyset does not exist");
        log.logInfo("Retry with new keyset...");
        log.logError("Failed");
        return nullptr;
    }
    auto *sp = new CryptoSP;
    sp->providerName.setString(effective.c_str());
    // A verify context works without a stored key set, so the container name is left unset for it.
    if (!verifyContext)
        sp->containerName.setSb(container);
    sp->providerType = type;
    sp->version = 0x200;
    log.logInfo("Success");
    return sp;
}

CryptoSP *CryptoSP::acquireUserOrMachine(const char *providerName, const char *keyContainer, bool verifyContext,
                                         LogBase &log)
{
    CryptoSP *sp = AcquireCSP(providerName, keyContainer, verifyContext, false, log);
    return sp ? sp : AcquireCSP(providerName, keyContainer, verifyContext, true, log);
}

// Returns a new object for the caller, or null when the provider name has no list. Table order
// decides: for the default provider the result is RC2 with 128 bits, its first row.
CryptoAlg *CryptoSP::firstEncryptionAlg() const
{
    const AlgRow *rows = softwareProviderAlgs(providerName.getString());
    for (; rows && rows->algId; ++rows) {
        const uint32_t cls = rows->algId & 0xE000;
        if (cls == 0x6000 || cls == 0x4000)
            return new CryptoAlg(rows->algId, rows->bits, rows->name);
    }
    return nullptr;
}

KeyContainer::~KeyContainer() = default;

// Keeps the certificate by address, so cert must outlive the container. A certificate without a
// key container name gives null, while the result of the machine key set lookup does not affect
// success.
KeyContainer *KeyContainer::openCertKeyContainer(MsCertificate &cert, LogBase &log)
{
    LogContextExitor ctx(log, "openCertKeyContainer");
    auto *k = new KeyContainer;
    if (!cert.getKeyContainerName(k->keyContainerName, log)) {
        delete k;
        return nullptr;
    }
    cert.getMachineKeyset(k->machineKeyset, log);
    k->m_cert = &cert;
    k->opened = true;
    return k;
}

// Looks up no key; it only records whether the container was opened, as getSignatureKey does. The
// key itself is found in GetPrivateKeyToDER.
bool KeyContainer::getExchangeKey(LogBase &log)
{
    m_haveKey = opened;
    if (!m_haveKey)
        log.logError("CryptGetUserKey(AT_KEYEXCHANGE) failed.");
    return m_haveKey;
}

bool KeyContainer::getSignatureKey(LogBase &log)
{
    m_haveKey = opened;
    if (!m_haveKey)
        log.logError("CryptGetUserKey(AT_SIGNATURE) failed.");
    return m_haveKey;
}

// Finds the key by certificate, not by key kind: forKeyExchange selects the opening check and the
// log text, while the lookup is the same. notExported is false on return, and out is empty on
// failure.
bool KeyContainer::GetPrivateKeyToDER(bool forKeyExchange, DataBuffer &out, bool &notExported, LogBase &log)
{
    LogContextExitor ctx(log, "GetPrivateKeyToDER");
    out.secureClear();
    notExported = false;
    log.logDataLong("bExchangeKey", forKeyExchange);
    if (!(forKeyExchange ? getExchangeKey(log) : getSignatureKey(log))) {
        log.logError(forKeyExchange ? "Failed to access private key (1)" : "Failed to access private key (2)");
        return false;
    }
    DataBuffer der;
    CertStore s;
    std::string key, cert;
    if (m_cert && m_cert->getDer(der, &log))
        cert.assign(reinterpret_cast<const char *>(der.getData()), der.getSize());
    // The order matters: the certificate's DER is what the key is searched by, and the folder must
    // be open before privateKey can look in it.
    if (cert.empty() || !s.openFolder(keyContainerName.getString(), true) || !s.privateKey(cert, key)) {
        log.logError("(warning) Cannot export private key.");
        return false;
    }
    DataBuffer raw, keyDer;
    raw.append(key.data(), static_cast<uint32_t>(key.size()));
    std::fill(key.begin(), key.end(), '\0');
    StringBuffer label;
    pemOrDerToDer(raw, keyDer, label);
    raw.secureClear();
    DataBuffer pkcs1;
    if (pkcs8ToPkcs1(keyDer, pkcs1, log))
        out.appendDb(pkcs1);
    else
        out.appendDb(keyDer);
    pkcs1.secureClear();
    keyDer.secureClear();
    return out.getSize() != 0;
}

bool exportPrivateKeyBlob(const DataBuffer &blob, DataBuffer &out, bool &notExported, LogBase &log)
{
    notExported = false;
    out.clear();
    const unsigned char *p = blob.getData();
    const uint32_t n = blob.getSize();
    // The numbers follow 8 bytes of BLOBHEADER and 12 of RSAPUBKEY, and the header reads below
    // reach p + 19.
    if (n < 20) {
        log.logError("No key");
        return false;
    }
    // BLOBHEADER: type 7 (PRIVATEKEYBLOB); RSAPUBKEY: "RSA2", bits, exponent.
    const uint32_t bits = le32(p + 12);
    // Blob fields have fixed widths, rounded up to whole bytes. For 2048 bits half is 128 and full
    // is 256, so the blob needs 20 + 512 + 640 = 1172 bytes.
    const uint32_t half = (bits + 15) / 16, full = (bits + 7) / 8;
    // The limit on bits is tested before the size sum, so the sum cannot wrap: at 16384 bits it is
    // 9236.
    if (p[0] != 7 || le32(p + 8) != 0x32415352 || bits == 0 || bits > 16384 || n < 20 + 2 * full + 5 * half) {
        log.logError("Failed to access private key blob (7)");
        return false;
    }
    const uint32_t e = le32(p + 16);
    const unsigned char *q = p + 20;
    // The blob stores the private exponent last, while PKCS#1 wants it right after the public one,
    // so the fields are located here and appended in another order below. With 2048 bits prime1
    // starts at byte 276 and d at 916.
    const unsigned char *modulus = q, *prime1 = q + full, *prime2 = prime1 + half, *exp1 = prime2 + half,
                        *exp2 = exp1 + half, *coef = exp2 + half, *d = coef + half;
    unsigned char eLe[4] = {static_cast<unsigned char>(e), static_cast<unsigned char>(e >> 8),
                            static_cast<unsigned char>(e >> 16), static_cast<unsigned char>(e >> 24)};
    std::unique_ptr<Asn1> seq(Asn1::newSequence());
    // Version 0 marks a key with two primes; the order of the children is fixed by the format.
    seq->appendChild(Asn1::newIntegerFromInt(0));
    seq->appendChild(leInteger(modulus, full));
    seq->appendChild(leInteger(eLe, 4));
    seq->appendChild(leInteger(d, full));
    seq->appendChild(leInteger(prime1, half));
    seq->appendChild(leInteger(prime2, half));
    seq->appendChild(leInteger(exp1, half));
    seq->appendChild(leInteger(exp2, half));
    seq->appendChild(leInteger(coef, half));
    return seq->encodeDer(out, false, nullptr, log);
}
