// SystemCerts: finds, for a recipient or signer named by issuer and serial
// number or by subject key identifier, the certificate and often its private
// key. It looks first in its in-memory repository (CertMgr.h: certificates
// handed to it, such as those carried by signed messages), then in the
// stores: MY, AddressBook, CA and ROOT, each of the user and of the machine,
// opened read-only on first need (CertificateStore.h).
//
// What callers must know:
// - Results are new objects or filled buffers the caller owns.
// - A hit whose key is wanted but cannot be read ends the search (later
//   stores are not tried), as does a key the caller asked not to touch.
// - trustInto gives a ChainVerifier the ROOT stores as anchors and the CA
//   stores as intermediates: the trust the finder's callers check against,
//   plus the anchors a caller adds with addTrustAnchor (a command's --ca).
// - One thread at a time.
#pragma once
#include <memory>
#include <string>
#include <vector>

class CertificateStore;
class CertMgr;
class Certificate;
class ChainVerifier;
class DataBuffer;
class LogBase;
class MsCertificate;

class SystemCerts {
public:
    SystemCerts();
    virtual ~SystemCerts();
    SystemCerts(const SystemCerts &) = delete;
    SystemCerts &operator=(const SystemCerts &) = delete;

    bool addCertificate(const char *path, const DataBuffer &certDer, const DataBuffer *keyDer, LogBase &log,
                        bool verbose);
    Certificate *SearchRegistryCertificateStores(const char *serialHex, const char *issuerCn, bool needPrivateKey,
                                                 bool skipPrivateKeyAccess, bool &notExported, LogBase &log,
                                                 bool verbose);
    Certificate *searchBySubjectKeyId(const char *ski, bool needPrivateKey, bool skipPrivateKeyAccess,
                                      bool &notExported, LogBase &log, bool verbose);
    bool findPrivateKeyBySubjectKeyId(const char *ski, DataBuffer &keyDer, DataBuffer *certDer, bool &notExported,
                                      LogBase &log, bool verbose);
    bool findPrivateKey(const char *serialHex, const char *issuerCn, DataBuffer &keyDer, DataBuffer *certDer,
                        bool &notExported, LogBase &log, bool verbose);
    bool findCert(const char *serialHex, const char *issuerCn, DataBuffer &certDer, LogBase &log, bool verbose);
    // There is no "first available" key: always false.
    bool firstAvailablePrivateKey(DataBuffer &keyDer, DataBuffer *certDer, bool &notExported, LogBase &log);
    void trustInto(ChainVerifier &v, LogBase &log);
    // A certificate trusted as an anchor by this finder only (nothing is
    // stored); it is also found by serial and issuer like the repository's.
    // False when the DER is no certificate.
    bool addTrustAnchor(const DataBuffer &certDer, LogBase &log);

    CertMgr *repository() const { return m_repository.get(); }

private:
    Certificate *search(const char *serialHex, const char *issuerCn, const char *ski, bool needPrivateKey,
                        bool skipPrivateKeyAccess, bool &notExported, LogBase &log, bool verbose);
    bool keyFromCertificate(Certificate *cert, DataBuffer &keyDer, DataBuffer *certDer, LogBase &log);
    void openStores(int turn, LogBase &log);

    // In search order: MY user, MY machine, AddressBook user, AddressBook
    // machine, CA user, CA machine, ROOT user, ROOT machine.
    std::unique_ptr<CertificateStore> m_stores[8];
    std::unique_ptr<CertMgr> m_repository;
    std::vector<std::string> m_anchors;
};
