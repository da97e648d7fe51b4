// ChainVerifier: builds a certificate path from a leaf to a trusted anchor
// and judges it: signatures, validity periods, basic constraints (cA and
// path length) and key usage of every issuer.
//
// What callers must know:
// - Names are matched byte for byte on their DER; no CRLs, policies or name
//   constraints are checked.
// - A trust anchor's own signature is not checked (it is trusted as given);
//   its validity and, when it issues, its constraints are.
// - An unreadable date counts as outside the validity period.
// - verify answers "" when the path is good, otherwise the reason in the
//   words openssl uses.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct ParsedCert {
    std::string der, tbs, sigAlgOid, tbsSigAlg, sig, issuer, subject, spki;
    std::string serial; // the serial number's content octets
    int64_t notBefore = 0, notAfter = 0;
    bool datesOk = false;
    int version = 1;
    bool hasBasicConstraints = false, isCa = false;
    int pathLen = -1; // -1: no limit
    bool hasKeyUsage = false;
    unsigned keyUsage = 0; // bit 0 = digitalSignature ... bit 8 = decipherOnly
    bool badExtension = false;
};

// keyUsage bits as numbered in RFC 5280.
enum : unsigned {
    kKuDigitalSignature = 1u << 0,
    kKuKeyEncipherment = 1u << 2,
    kKuKeyCertSign = 1u << 5,
};

bool parseCertDer(const std::string &der, ParsedCert &out);
// Seconds since 1970 of a UTCTime (generalized false) or GeneralizedTime.
bool certTimeToUnix(const std::string &text, bool generalized, int64_t &out);
// Checks sig over data with the key of a SubjectPublicKeyInfo (RSA or DSA).
// A DSA key without parameters takes them from inherited, the issuer's
// SubjectPublicKeyInfo, when given.
bool verifySignatureWithSpki(const std::string &spki, const std::string &sigAlgOid, const std::string &data,
                             const std::string &sig, const std::string *inherited = nullptr);

class ChainVerifier {
public:
    bool addTrusted(const std::string &der);
    bool addUntrusted(const std::string &der);
    // The same for a certificate parsed already (a store keeps its parsed certificates).
    void addTrusted(ParsedCert cert) { m_trusted.push_back(std::move(cert)); }
    void addUntrusted(ParsedCert cert) { m_untrusted.push_back(std::move(cert)); }
    // DER or PEM file contents holding one or more certificates.
    static std::vector<std::string> splitCertificates(const std::string &fileBytes);
    // now: seconds since 1970; 0 for the current time.
    std::string verify(const std::string &leafDer, int64_t now = 0,
                       std::vector<ParsedCert> *chainOut = nullptr) const;

private:
    bool signedBy(const ParsedCert &child, const ParsedCert &issuer) const;
    std::vector<ParsedCert> m_trusted, m_untrusted;
};
