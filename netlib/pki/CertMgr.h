// CertMgr: the in-memory certificate repository of a SystemCerts finder.
// Certificates found inside signed messages (and any a caller adds, with or
// without a private key) are kept in an XML document, each in the
// TesvarnX509::toXml description with its DER, and indexed by issuer key
// ("SERIALHEX:issuer CN") and by subject key identifier.
//
// What callers must know:
// - Private keys are kept encrypted (password AES, 128 bits) under a password
//   the caller gives, or else under one drawn from the kernel's random source
//   for this repository alone: there is no built-in word, and the repository
//   is never written out.
// - Nothing is removed; importing a certificate twice adds a second element,
//   the certificate index keeps the first, the key index the last key.
// - No lock of its own: used by its owner's thread.
#pragma once
#include "netlib/base/StringBuffer.h"

#include <map>
#include <memory>
#include <string>

class ClsXml;
class DataBuffer;
class LogBase;
class TesvarnX509;

class CertMgr {
public:
    // password: the caller's (UTF-8); null or empty draws a random one.
    explicit CertMgr(const char *password = nullptr);
    virtual ~CertMgr();
    CertMgr(const CertMgr &) = delete;
    CertMgr &operator=(const CertMgr &) = delete;

    // path: the file the certificate came from, or null ("memory").
    bool importCertificate(const char *path, const DataBuffer &certDer, const DataBuffer *keyDer, LogBase &log,
                           bool verbose);
    bool findCert(const char *serialHex, const char *issuerCn, StringBuffer &out, LogBase &log, bool verbose);
    bool findCertBySubjectKeyId(const char *ski, StringBuffer &out, LogBase &log, bool verbose);
    bool findCertDer(const char *serialHex, const char *issuerCn, DataBuffer &out, LogBase &log, bool verbose);
    bool findCertDerBySubjectKeyId(const char *ski, DataBuffer &out, LogBase &log, bool verbose);
    // True when an entry exists; the output is empty when it could not be
    // decrypted, so callers test it for content.
    bool findPrivateKey(const char *serialHex, const char *issuerCn, DataBuffer &out, LogBase &log, bool verbose);
    bool findPrivateKeyBySubjectId(const char *ski, DataBuffer &out, LogBase &log, bool verbose);

    // The whole document as text (for tests and diagnostics; holds no clear key).
    void getXml(StringBuffer &out);

private:
    bool addCertXml(ClsXml &certFiles, const char *pathText, TesvarnX509 &x509, const DataBuffer *keyDer,
                    LogBase &log, bool verbose);
    bool hashCert(ClsXml &cert, const StringBuffer &certXml, LogBase &log, bool verbose);
    // The index key of a serial (either spelling) under an issuer's common name.
    static std::string issuerKey(const char *serialHex, const char *issuerCn);
    bool lookup(const std::map<std::string, std::string> &index, const std::string &key, std::string &out) const;
    static bool derFromCertXml(const std::string &xml, DataBuffer &out);
    bool decryptKey(const std::string &b64, DataBuffer &out);

    std::unique_ptr<ClsXml> m_document;
    std::map<std::string, std::string> m_certIndex;
    std::map<std::string, std::string> m_keyIndex;
    StringBuffer m_password;
};
