// CertificateStore: one opened certificate store (a CertStore folder) with a
// text that names it, as the finder (SystemCerts.h) searches them. The
// system's MY, CA and ROOT stores of the user and of the machine, and the
// AddressBook store, map onto CertStore folders: user stores under the XDG
// data folder, machine stores under /var/lib/quenbrook/certs, ROOT of the
// machine the system CA folder /etc/ssl/certs.
//
// What callers must know: openers return a new store or null (the caller
// owns it); hits come back as new MsCertificates the caller owns. One thread
// at a time.
#pragma once
#include "netlib/base/StringBuffer.h"
#include "netlib/base/TesvarnObject.h"
#include "netlib/pki/CertStore.h"

class LogBase;
class MsCertificate;

class CertStoreSpec : public TesvarnObject {
public:
    int storeKind = 0; // 1 user system store, 2 machine system store, 4 registry store
    int location = 0;  // 1 current user, 2 local machine
    StringBuffer registryPath;
};

class CertificateStore : public TesvarnObject {
public:
    static CertificateStore *openCurrentUserMy(bool readOnly, LogBase &log);
    static CertificateStore *openLocalMachineMy(bool readOnly, LogBase &log);
    static CertificateStore *openCurrentUserCa(bool readOnly, LogBase &log);
    static CertificateStore *openLocalMachineCa(bool readOnly, LogBase &log);
    static CertificateStore *openCurrentUserRoot(bool readOnly, LogBase &log);
    static CertificateStore *openLocalMachineRoot(bool readOnly, LogBase &log);
    // The store named by the last part of the key path ("AddressBook").
    static CertificateStore *openCurrentUserRegistry(const char *keyPath, bool readOnly, LogBase &log);
    static CertificateStore *openLocalMachineRegistry(const char *keyPath, bool readOnly, LogBase &log);

    CertStore &getStoreHandle() { return m_store; }
    // Appends "(registry) ", the hive, "/" and the label.
    void getDescription(StringBuffer &out) const;
    // Serial as hex (compared ignoring case, leading zero bytes included);
    // the issuer's X.500 text must contain "CN=" + issuerCn + ",".
    MsCertificate *FindCertBySerialAndIssuerCN(const char *serialHex, const char *issuerCn, LogBase &log,
                                               bool verbose);
    // The subject key identifier as base64 text.
    MsCertificate *findCertBySubjectKeyId(const char *ski, LogBase &log);

private:
    static CertificateStore *open(const char *name, bool machine, const char *label, bool readOnly, int kind,
                                  LogBase &log);
    CertStore m_store;
    bool m_machine = false;
    StringBuffer m_label;
    StringBuffer m_hive;
    CertStoreSpec m_spec;
};
