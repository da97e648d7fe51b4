// Pkcs7: the library's in-memory PKCS#7 message (RFC 2315 ContentInfo),
// filled only by reading: the DER becomes ASN.1-XML (AsnItem.h), is parsed
// into a ClsXml tree and walked with path expressions. It holds the content
// type and one content object: Data, SignedData, EnvelopedData or
// EncryptedData (password-based, PKCS#12 PBE). Signed-and-enveloped and
// digested data are recognised and refused.
//
// What callers must know:
// - Every load starts with clear(); a failed load leaves type 0, no content.
// - Long OCTET STRINGs (over 256 bytes) stay outside the XML text in an
//   external list, so large contents are never base64-encoded into the tree.
// - createEnveloped is the only PKCS#7 DER written here. Its content key and
//   IV come from the kernel's random source, and a failure of any recipient
//   or of the content encryption fails the whole call.
// - A SignedData (DER or indefinite-length BER, as streaming signers write
//   it) is verified over its content: every message digest attribute must
//   match the content; a signer passes when its signature verifies and its
//   certificate (from the message, else the finder's repository and stores)
//   chains to a ROOT certificate of the stores or to an extra anchor of the
//   finder. One passing signer is enough; the others only log why they fail.
//   A signer named twice is looked up once, and at most 32 signers of one
//   message are looked up at all (a lookup may read every store).
// - One thread at a time; nothing is shared between messages.
#pragma once
#include "netlib/base/DataBuffer.h"
#include "netlib/base/ExtPtrArray.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/base/TesvarnObject.h"
#include "netlib/crypto/AlgorithmIdentifier.h"

class Asn1;
class Certificate;
class DataSource;
class TesvarnX509;
class ClsXml;
class LogBase;
class SystemCerts;

// The largest PBE iteration count a loaded message may ask for: well above
// what PKCS#12 writers use (2048 to a few hundred thousand), and still a
// fraction of a second per derivation.
constexpr int kMaxPbeIterations = 1000000;

// Appends the bytes of an "octets" element or of a primitive
// "contextSpecific" element; a src="ext" element names an external entry
// by index. False only for an index without an entry.
bool asnXmlOctets(ClsXml &node, ExtPtrArray *external, DataBuffer &out);

// The AlgorithmIdentifier "sequence" the handle stands on, with the
// parameters its OID defines (RC2 version and IV, CBC IVs, PKCS#12 PBE salt
// and iterations). False for a malformed element or an unknown RC2 version.
bool loadAlgorithmIdentifierXml(AlgorithmIdentifier &alg, ClsXml &xml, LogBase &log, bool verbose);
// SEQUENCE { OID, parameters } for the OIDs the library writes; null (with an
// error) for others. An RC2 IV that is not 8 bytes is replaced by 8 random
// bytes, kept in alg.
Asn1 *algorithmIdentifierToAsn(AlgorithmIdentifier &alg, LogBase &log);

class IssuerAndSerialNumber {
public:
    virtual ~IssuerAndSerialNumber() = default;
    bool loadXml(ClsXml *xml, LogBase &log);

    StringBuffer m_xml;
    StringBuffer m_serial; // upper-case hex, even number of digits
    StringBuffer m_commonName, m_organization, m_country, m_state, m_locality;
    // The whole issuer Name as DER: what names the recipient, with the serial.
    // Parts such as the CN alone are shared by certificates of other issuers.
    DataBuffer m_issuerDer;
};

// The issuer Name of a certificate as DER, encoded as a message's issuer is
// (so that equal names compare equal); false when there is none.
bool certificateIssuerDer(Certificate &cert, DataBuffer &out, LogBase &log);

class RecipientInfo : public TesvarnObject {
public:
    RecipientInfo(ClsXml &xml, ExtPtrArray *external, LogBase &log, bool verbose, bool &ok);
    void getSerialNumber(StringBuffer &out) const;
    void getIssuerCN(StringBuffer &out) const;

    IssuerAndSerialNumber m_issuerSerial;
    StringBuffer m_subjectKeyId; // base64; empty when named by issuer and serial
    AlgorithmIdentifier m_keyAlg;
    DataBuffer m_encryptedKey;
};

class Pkcs7_Data {
public:
    virtual ~Pkcs7_Data() = default;
    bool loadXml(ClsXml &root, ExtPtrArray *external, LogBase &log);
    DataBuffer m_content;
};

class Pkcs7_DigestedData {
public:
    virtual ~Pkcs7_DigestedData() = default;
};

class Pkcs7_SeData {
public:
    virtual ~Pkcs7_SeData() = default;
};

class Pkcs7_EncryptedData {
public:
    virtual ~Pkcs7_EncryptedData() { m_decrypted.secureClear(); }
    bool loadXml(ClsXml &root, ExtPtrArray *external, const char *password, LogBase &log, bool verbose);
    bool decryptXml(ClsXml &root, ExtPtrArray *external, const char *password, LogBase &log, bool verbose);
    DataBuffer m_decrypted;
};

class Pkcs7_EnvelopedData {
public:
    Pkcs7_EnvelopedData();
    virtual ~Pkcs7_EnvelopedData();
    bool loadXml(ClsXml &root, ExtPtrArray *external, LogBase &log, bool verbose);
    // The recipient named by the serial and the whole issuer Name (DER), as
    // the certificate has them; null when none is.
    RecipientInfo *FindMatchingRecipientInfo(const char *serialHex, const DataBuffer &issuerDer, LogBase &log);
    RecipientInfo *FindPrivateKeyFromSystemCerts(SystemCerts &finder, DataBuffer &keyDer, DataBuffer &certDer,
                                                 bool &notExportable, LogBase &log, bool verbose);
    bool UnEnvelope2(const char *serialHex, const DataBuffer &issuerDer, const DataBuffer &privateKeyDer,
                     DataBuffer &out, LogBase &log, bool verbose);
    bool UnEnvelope3(SystemCerts &finder, DataBuffer &out, DataBuffer &certDer, bool &notExportable, LogBase &log,
                     bool verbose);
    bool symmetricDecrypt(const DataBuffer &contentKey, DataBuffer &out, LogBase &log);
    void logRecipientInfos(LogBase &log);
    // Decrypts the content key of ri with privateKeyDer and the content with
    // it; tag is the number the log lines carry.
    bool openWith(RecipientInfo &ri, const DataBuffer &privateKeyDer, const char *tag, DataBuffer &out,
                  LogBase &log);

    ExtPtrArray m_recipients; // RecipientInfo, owned
    AlgorithmIdentifier m_contentAlg;
    DataBuffer m_encryptedContent;
};

// One signer of a SignedData as the message names it.
class SignerInfo : public TesvarnObject {
public:
    bool loadXml(ClsXml &xml, ExtPtrArray *external, LogBase &log, bool verbose);
    // RSA public-key removal of the signature: the DigestInfo's algorithm OID
    // and digest. The DigestInfo must be the whole unsigned block, so that
    // bytes hidden after it cannot make a forged signature pass.
    bool unsignDigest(const DataBuffer &rsaPublicKeyDer, StringBuffer &digestOid, DataBuffer &digest, LogBase &log);

    int m_index = 0;       // the SignerInfo's position in the message
    StringBuffer m_serial; // upper-case hex as the message carries it
    StringBuffer m_issuerCN;
    StringBuffer m_digestAlgOid;
    StringBuffer m_contentType;  // the contentType attribute, when signed
    StringBuffer m_signingTime;  // the signingTime attribute (UTCTime text), when signed
    DataBuffer m_messageDigest;  // empty without signed attributes
    StringBuffer m_digestEncryptionAlgOid;
    DataBuffer m_encryptedDigest;
};

class Pkcs7_SignedData {
public:
    Pkcs7_SignedData();
    virtual ~Pkcs7_SignedData();
    bool loadXml(ClsXml &root, ExtPtrArray *external, bool &useCryptoApi, LogBase &log, bool verbose);
    // out receives the content whatever the result.
    bool verifyOpaque(DataBuffer &out, ExtPtrArray &certs, ExtPtrArray &authAttrs, SystemCerts &finder, LogBase &log,
                      bool verbose);
    // certs: DERs carried by the message; authAttrs: the signed attributes of
    // each SignerInfo re-tagged as a SET (empty when it has none).
    bool verifySignature(DataSource &content, ExtPtrArray &certs, ExtPtrArray &authAttrs, SystemCerts &finder,
                         LogBase &log, bool verbose);
    // A new certificate (caller's) whose serial and issuer CN match, from
    // certs first, then from the finder; null when none.
    TesvarnX509 *findSignerCert(const char *issuerCn, const char *serialHex, ExtPtrArray &certs, SystemCerts &finder,
                                LogBase &log, bool verbose);

    DataBuffer m_content;    // the content of an opaque signature
    bool m_detached = false; // the contentInfo carries no content
    ExtPtrArray m_digestAlgs; // AlgorithmIdentifier, owned
    ExtPtrArray m_signers;    // SignerInfo, owned
    // Filled by a verification that passed, one entry per signer in order:
    // the signer's certificate (TesvarnX509) and signing time (StringBuffer).
    ExtPtrArray m_signerCerts;
    ExtPtrArray m_signingTimes;
};

class Pkcs7 : public TesvarnObject {
public:
    enum ContentType { kNone = 0, kData, kSignedData, kEnvelopedData, kSignedAndEnveloped, kDigestedData, kEncryptedData };

    Pkcs7();
    ~Pkcs7() override;
    Pkcs7(const Pkcs7 &) = delete;
    Pkcs7 &operator=(const Pkcs7 &) = delete;

    void clear();
    // Loads a DER message; password (UTF-8, may be null) opens an
    // EncryptedData. Certificates carried by a SignedData are kept
    // (extractedCerts) and handed to finder's repository when one is given.
    bool ExtractCertsFromSignedData1(const DataBuffer &der, const char *password, bool &useCryptoApi,
                                     SystemCerts *finder, LogBase &log, bool verbose);
    bool Pkcs7_loadXml(StringBuffer &xml, ExtPtrArray *external, bool releaseText, const char *password,
                       bool &useCryptoApi, LogBase &log, bool verbose);

    int contentType() const { return m_type; }
    Pkcs7_Data *data() const { return m_data; }
    Pkcs7_EncryptedData *encryptedData() const { return m_encrypted; }
    Pkcs7_EnvelopedData *envelopedData() const { return m_enveloped; }
    Pkcs7_SignedData *signedData() const { return m_signed; }
    const ExtPtrArray &extractedCerts() const { return m_certs; }
    const ExtPtrArray &authAttrDers() const { return m_authAttrs; }

    // Opens an EnvelopedData for the recipient named by serial and issuer
    // Name (DER, see certificateIssuerDer). A key that does not open the
    // content key, or a content key or padding that does not fit the content
    // algorithm, is a failure: wrong keys never give content.
    bool unenvelope2(const char *serialHex, const DataBuffer &issuerDer, const DataBuffer &privateKeyDer,
                     DataBuffer &out, LogBase &log, bool verbose);
    // Opens an EnvelopedData with a key the finder holds, or verifies a
    // SignedData (wasSigned) and returns its content.
    bool unenvelope3(SystemCerts &finder, DataBuffer &out, DataBuffer &certDer, bool &notExportable, bool &wasSigned,
                     LogBase &log, bool verbose);
    bool verifyOpaqueSignature(DataBuffer &out, SystemCerts &finder, LogBase &log, bool verbose);

    // DER of a ContentInfo/EnvelopedData for every certificate in certs
    // (Certificate objects), content encrypted with the facade's algorithm id
    // and key length, read from plain piece by piece. Appends to out.
    static bool createEnveloped(DataSource &plain, int algId, int keyLength, ExtPtrArray &certs, DataBuffer &out,
                                LogBase &log, bool verbose);
    static bool createEnveloped(const DataBuffer &plain, int algId, int keyLength, ExtPtrArray &certs,
                                DataBuffer &out, LogBase &log, bool verbose);

    // Enveloping and opening through the system's message services (the
    // CryptoSP layer): a named provider that is not available falls back to
    // the default one, whose first content algorithm is used; opening
    // searches the MY stores of the user and the machine for a recipient key.
    static bool msEncrypt(const char *providerName, const char *keyContainer, const unsigned char *data,
                          uint32_t length, DataBuffer &out, ExtPtrArray &certs, LogBase &log);
    static bool msEncryptCerts(const char *providerName, const char *keyContainer, const unsigned char *data,
                               uint32_t length, DataBuffer &out, ExtPtrArray &certs, LogBase &log);
    // certOut (may be null) receives a new Certificate of the recipient.
    static bool msDecrypt(const DataBuffer &der, DataBuffer &out, Certificate **certOut, LogBase &log);
    static bool msDecryptMessage(const DataBuffer &der, DataBuffer &out, Certificate **certOut, LogBase &log);
    static bool msDecryptLowLevel(const DataBuffer &der, DataBuffer &out, Certificate **certOut, LogBase &log);

private:
    void addCertDer(SystemCerts *finder, LogBase &log, bool verbose);
    void collectAuthAttrDer(Asn1 &signedData, LogBase &log);
    void addEmptyAuthAttrs();

    int m_type = kNone;
    Pkcs7_Data *m_data = nullptr;
    Pkcs7_DigestedData *m_digested = nullptr;
    Pkcs7_EncryptedData *m_encrypted = nullptr;
    Pkcs7_EnvelopedData *m_enveloped = nullptr;
    Pkcs7_SeData *m_seData = nullptr;
    Pkcs7_SignedData *m_signed = nullptr;
    ExtPtrArray m_certs;     // DataBuffer DERs, owned
    ExtPtrArray m_authAttrs; // DataBuffer DERs, one per SignerInfo, owned
    DataBuffer m_der;    // the message as loaded, for signature verification
};

// The signingTime attribute (UTCTime text) of a signed-attributes DER; an
// absent time leaves out empty. False only when the DER does not decode.
bool extractSigningTime(const DataBuffer &authAttrDer, StringBuffer &out);

// Key (id 1) and IV (id 2) by the PKCS#12 derivation from the whole UTF-8
// password, then CBC decryption of in with the named cipher.
bool pkcs12DeriveKeyAndIv(const char *password, const char *hashName, const char *cipherName, int keyLength,
                          const DataBuffer &salt, int iterations, const DataBuffer &in, DataBuffer &out, LogBase &log);
// The PKCS#12 password-based decryption of an EncryptedData's content
// (pbeWithSHAAnd... OIDs 1.2.840.113549.1.12.1.1 to .6).
bool pkcs12PbeDecrypt(const AlgorithmIdentifier &alg, const DataBuffer &in, DataBuffer &out, const char *password,
                      LogBase &log);
