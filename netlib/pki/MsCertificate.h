// MsCertificate: one certificate as the system's certificate services see
// it. On this system those services are our own: the "context" is the DER
// with the store folder it was found in (CertStore.h), chain verdicts come
// from ChainVerifier over the ROOT stores (anchors) and CA stores
// (intermediates) of the user and the machine, and the private key is the
// key file the store keeps beside the certificate.
//
// What callers must know:
// - Chain verdicts are evaluated once, on first question, at the current
//   time; an unreadable date counts as outside the validity period.
// - Keys are never exported when skipPrivateKeyAccess is asked: notExported
//   is set and the output stays empty.
// - One thread at a time; the object owns its copies of everything.
#pragma once
#include "netlib/base/DataBuffer.h"
#include "netlib/base/StringBuffer.h"

#include <string>
#include <utility>
#include <vector>

class LogBase;

class MsCertificate {
public:
    virtual ~MsCertificate();
    MsCertificate(const MsCertificate &) = delete;
    MsCertificate &operator=(const MsCertificate &) = delete;

    // Null (with "Microsoft CertCreateCertificateContext function failed.")
    // for DER that is not one certificate.
    static MsCertificate *createFromDer(const unsigned char *bytes, uint32_t count, LogBase &log);
    // As createFromDer, remembering the store folder whose key files hold
    // the certificate's private key.
    static MsCertificate *createInStore(const std::string &der, const std::string &storeFolder,
                                        bool machineKeyset, LogBase &log);
    MsCertificate *clone();

    bool getDer(DataBuffer &out, LogBase *log) const;
    void setPrivateKeyDer(const unsigned char *bytes, uint32_t count);
    bool isSignatureValid(LogBase &log);
    bool hasTrustedRoot(LogBase &log);
    bool isExpired(LogBase &log);
    bool getKeyContainerName(StringBuffer &out, LogBase &log);
    bool getMachineKeyset(bool &out, LogBase &log);
    void CertKeyProvider(LogBase &log);
    bool hasPrivateKey(LogBase &log);
    // True when the private key can be reached (its key container exists).
    bool checkPrivateKey(LogBase &log);
    // Names the key container (a store folder holding the key file) for this
    // certificate's private key.
    bool linkPrivateKey(const std::string &container, bool machineKeyset, bool forSignature, LogBase &log);
    bool exportPrivateKeyToDer(bool skipPrivateKeyAccess, DataBuffer &out, bool &notExported, LogBase &log);
    // The X.500 text of the issuer ("C=DE, O=..., CN=...", values holding a
    // comma in quotes).
    std::string issuerName() const { return m_issuerName; }
    std::string subjectName() const { return m_subjectName; }

    // Name attributes (upper-case name, value) from the X.500 text: split at
    // ',' and '=' outside quotes and backslash escapes; a subject piece with
    // more halves keeps its first value ("CN=A + OID.1.2.3.4=7" gives CN, A).
    static std::vector<std::pair<std::string, std::string>> splitName(const std::string &x500, bool subject);
    std::vector<std::pair<std::string, std::string>> issuerParts, subjectParts;
    std::string rfc822Name; // the last e-mail address of the subject alternative name
    bool hasExtendedKeyUsage = false, emailProtection = false, serverAuth = false, clientAuth = false,
         codeSigning = false, timeStamping = false;

    // Key usage bits as recorded from the certificate.
    bool digitalSignature = false, nonRepudiation = false, keyEncipherment = false, dataEncipherment = false,
         keyCertSign = false, cRLSign = false;
    bool keySpecExchange = true;

private:
    MsCertificate() = default;
    bool record(const std::string &der, LogBase &log);
    void evaluateChain(LogBase &log);
    bool keyProviderInfo(int calledFrom, LogBase &log);

    std::string m_der;
    std::string m_storeFolder; // empty: not from a store
    bool m_machineKeyset = false;
    DataBuffer m_privateKeyDer;
    std::string m_issuerName, m_subjectName;
    bool m_chainEvaluated = false, m_signatureValid = false, m_trustedRoot = false, m_timeInvalid = false;
    bool m_keyProvInfoLoaded = false, m_keyProvInfoFailed = false;
    StringBuffer m_keyContainerName;
};
