// CertStore: a named certificate store as a folder of DER or PEM files.
// User stores live under $XDG_DATA_HOME/quenbrook/certs/NAME (default
// ~/.local/share), machine stores under /var/lib/quenbrook/certs/NAME; the
// machine "ROOT" store is the system CA folder /etc/ssl/certs, read-only.
//
// What callers must know:
// - Certificates are added as NAME/<sha1 of DER>.der; a private key as
//   <sha1 of the certificate DER>.key beside it, created with mode 0600 and
//   kept only as the caller gives it (no built-in scrambling word: a caller
//   wanting more protection encrypts it under its own password first).
// - Files that hold no certificate are skipped when listing.
// - Listing reads a file only when it is new or changed on disk since it was
//   last read (in this process, by any store); otherwise its certificates as
//   parsed then are answered. Safe to list from several threads.
#pragma once
#include "netlib/pki/ChainVerifier.h"

#include <memory>
#include <string>
#include <vector>

class CertStore {
public:
    // false when the name is empty or holds a path separator or "..".
    bool openUser(const std::string &name);
    bool openMachine(const std::string &name);
    bool openFolder(const std::string &folder, bool readOnly);

    const std::string &folder() const { return m_folder; }
    bool readOnly() const { return m_readOnly; }
    // Each certificate once (the first file holding it counts), in file-name order.
    std::vector<std::string> certificates() const;
    std::vector<std::shared_ptr<const ParsedCert>> parsedCertificates() const;
    bool addCertificate(const std::string &der);
    bool addPrivateKey(const std::string &certDer, const std::string &keyDer);
    // The key stored for a certificate; false when there is none.
    bool privateKey(const std::string &certDer, std::string &keyDer) const;
    // Every certificate whose subject CN contains text (case-sensitive).
    std::vector<std::string> findBySubjectCn(const std::string &text) const;
    // Adds every certificate of the store as trusted.
    void trustAll(ChainVerifier &v) const;

private:
    static bool goodName(const std::string &name);
    std::string fileBase(const std::string &der) const;
    std::string m_folder;
    bool m_readOnly = false;
};
