/*
 * Finds certificates and private keys by serial number and issuer or by subject key identifier,
 * and supplies a chain verifier with trust. Lookups try the repository of certificates added by
 * the program first, then eight system stores in a fixed order. Stores are opened in pairs when a
 * search reaches them and stay open in m_stores for later calls. Trust anchors are kept as DER in
 * a separate list, so they reach the verifier whether or not the repository accepted them.
 */
#include "netlib/pki/SystemCerts.h"

#include "netlib/base/DataBuffer.h"
#include "netlib/base/LogBase.h"
#include "netlib/pki/CertMgr.h"
#include "netlib/pki/Certificate.h"
#include "netlib/pki/CertificateStore.h"
#include "netlib/pki/ChainVerifier.h"
#include "netlib/pki/MsCertificate.h"

namespace {
const char *const kAddressBook = "Software/Microsoft/SystemCertificates/AddressBook";
// The order is shared knowledge: openStores opens by the same index, search walks it as its
// priority, and trustInto relies on CA being 4 and 5 and ROOT 6 and 7.
const char *const kStoreNames[8] = {"MY current-user",          "MY local-machine", "AddressBook current-user",
                                    "AddressBook local-machine", "CA current-user",  "CA local-machine",
                                    "ROOT current-user",         "ROOT local-machine"};
} // namespace

SystemCerts::SystemCerts() = default;
SystemCerts::~SystemCerts() = default;

bool SystemCerts::addCertificate(const char *path, const DataBuffer &certDer, const DataBuffer *keyDer, LogBase &log,
                                 bool verbose)
{
    if (certDer.getSize() == 0)
        return false;
    const bool created = !m_repository;
    if (created)
        m_repository.reset(new CertMgr);
    bool ok = m_repository->importCertificate(path, certDer, keyDer, log, verbose);
    // A repository created for this import is dropped again when the import fails, so the finders
    // keep skipping it; one that existed before is kept with its contents.
    if (!ok && created)
        m_repository.reset();
    return ok;
}

// Opens the current-user and local-machine stores of one kind together: turn 5 gives first = 4 and
// so opens 4 and 5. Stores already open are kept, while one that gave null is tried again on the
// next call.
void SystemCerts::openStores(int turn, LogBase &log)
{
    const int first = turn & ~1;
    for (int i = first; i < first + 2; ++i) {
        if (m_stores[i])
            continue;
        LogNull quiet; // a store folder that does not exist is simply empty
        switch (i) {
        case 0: m_stores[i].reset(CertificateStore::openCurrentUserMy(true, quiet)); break;
        case 1: m_stores[i].reset(CertificateStore::openLocalMachineMy(true, quiet)); break;
        case 2: m_stores[i].reset(CertificateStore::openCurrentUserRegistry(kAddressBook, true, quiet)); break;
        case 3: m_stores[i].reset(CertificateStore::openLocalMachineRegistry(kAddressBook, true, quiet)); break;
        case 4: m_stores[i].reset(CertificateStore::openCurrentUserCa(true, quiet)); break;
        case 5: m_stores[i].reset(CertificateStore::openLocalMachineCa(true, quiet)); break;
        case 6: m_stores[i].reset(CertificateStore::openCurrentUserRoot(true, quiet)); break;
        default: m_stores[i].reset(CertificateStore::openLocalMachineRoot(true, quiet)); break;
        }
    }
    (void)log;
}

// A non-null ski selects the lookup by key identifier; otherwise serial and issuer are used. The
// first store with a match decides: if a key is needed and that match has none to give, the search
// ends with null instead of trying later stores. The caller owns the returned certificate.
Certificate *SystemCerts::search(const char *serialHex, const char *issuerCn, const char *ski, bool needPrivateKey,
                                 bool skipPrivateKeyAccess, bool &notExported, LogBase &log, bool verbose)
{
    notExported = false;
    // The context opened here must be left on each return path below, under the same verbose test,
    // or later log entries would nest wrongly.
    if (verbose) {
        log.enterContext("SearchRegistryCertificateStores");
        if (ski) {
            log.logData("subjectKeyId", ski);
        } else {
            log.logData("certSerialNumber", serialHex ? serialHex : "");
            log.logData("certIssuerCN", issuerCn ? issuerCn : "");
        }
        log.logDataLong("needPrivateKey", needPrivateKey);
    }
    for (int turn = 0; turn < 8; ++turn) {
        openStores(turn, log);
        if (!m_stores[turn])
            continue;
        MsCertificate *hit = ski ? m_stores[turn]->findCertBySubjectKeyId(ski, log)
                                 : m_stores[turn]->FindCertBySerialAndIssuerCN(serialHex, issuerCn, log, verbose);
        if (!hit) {
            if (verbose)
                log.logInfo((std::string("No match found in ") + kStoreNames[turn] + " certificate store.").c_str());
            continue;
        }
        // Takes ownership at once, so the early returns below free the match; the success path
        // releases it to the new Certificate.
        std::unique_ptr<MsCertificate> owned(hit);
        DataBuffer key;
        if (needPrivateKey) {
            if (!hit->hasPrivateKey(log)) {
                log.logError("Found matching certificate, but no private key is available.");
                if (verbose)
                    log.leaveContext();
                return nullptr;
            }
            hit->CertKeyProvider(log);
            // The export is a trial that shows the key can really be read. An empty result counts
            // as failure, even when the call succeeds.
            if (!hit->exportPrivateKeyToDer(skipPrivateKeyAccess, key, notExported, log) || key.getSize() == 0) {
                log.logInfo("Found matching certificate, but no private key accessible.");
                if (verbose)
                    log.leaveContext();
                return nullptr;
            }
        }
        if (verbose) {
            log.logInfo((std::string("Found match in ") + kStoreNames[turn] + " certificate store.").c_str());
            log.leaveContext();
        }
        // The exported copy has served its purpose and is wiped. Callers that want the key fetch
        // it from the returned certificate, as keyFromCertificate does.
        key.secureClear();
        return Certificate::loadFromMsCertificate(owned.release(), skipPrivateKeyAccess, log);
    }
    if (verbose)
        log.leaveContext();
    return nullptr;
}

Certificate *SystemCerts::SearchRegistryCertificateStores(const char *serialHex, const char *issuerCn,
                                                          bool needPrivateKey, bool skipPrivateKeyAccess,
                                                          bool &notExported, LogBase &log, bool verbose)
{
    return search(serialHex, issuerCn, nullptr, needPrivateKey, skipPrivateKeyAccess, notExported, log, verbose);
}

Certificate *SystemCerts::searchBySubjectKeyId(const char *ski, bool needPrivateKey, bool skipPrivateKeyAccess,
                                               bool &notExported, LogBase &log, bool verbose)
{
    // search picks the kind of lookup by whether ski is null, so a null is replaced here to keep
    // this call from falling into the serial and issuer lookup.
    return search(nullptr, nullptr, ski ? ski : "", needPrivateKey, skipPrivateKeyAccess, notExported, log,
                  verbose);
}

// Takes ownership of cert and frees it on return, so a search result can be passed straight in;
// null, meaning no match, gives false. Success needs a non-empty key and, when certDer is given,
// the certificate's DER as well.
bool SystemCerts::keyFromCertificate(Certificate *cert, DataBuffer &keyDer, DataBuffer *certDer, LogBase &log)
{
    if (!cert)
        return false;
    std::unique_ptr<Certificate> owned(cert);
    bool ne = false;
    bool ok = cert->getPrivateKey(keyDer, ne, false, log) && keyDer.getSize();
    if (!ok)
        log.logError("No private key available");
    if (certDer) {
        certDer->clear();
        // getDer stands first so that it runs even after the key failed: certDer can be filled
        // although the answer is false.
        ok = cert->getDer(*certDer, log) && ok;
    }
    return ok;
}

bool SystemCerts::findPrivateKeyBySubjectKeyId(const char *ski, DataBuffer &keyDer, DataBuffer *certDer,
                                               bool &notExported, LogBase &log, bool verbose)
{
    notExported = false;
    // Wiped before the search, so a key left from an earlier call cannot be taken for this one's
    // result.
    keyDer.secureClear();
    if (m_repository && m_repository->findPrivateKeyBySubjectId(ski, keyDer, log, verbose) && keyDer.getSize()) {
        notExported = true;
        // Once the repository has supplied a key, the system stores are no longer consulted: a
        // missing certificate ends the call with false, with keyDer already filled.
        if (certDer && !m_repository->findCertDerBySubjectKeyId(ski, *certDer, log, verbose)) {
            log.logError("Found private key using subject key identifier, but not certificate.");
            return false;
        }
        return true;
    }
    return keyFromCertificate(searchBySubjectKeyId(ski, true, false, notExported, log, verbose), keyDer, certDer,
                              log);
}

// Works like the lookup by subject key identifier: repository first, where an empty key counts as
// not found, then the system stores with the key required. Passing a null certDer asks for the key
// alone.
bool SystemCerts::findPrivateKey(const char *serialHex, const char *issuerCn, DataBuffer &keyDer, DataBuffer *certDer,
                                 bool &notExported, LogBase &log, bool verbose)
{
    notExported = false;
    keyDer.secureClear();
    if (m_repository && m_repository->findPrivateKey(serialHex, issuerCn, keyDer, log, verbose) && keyDer.getSize()) {
        if (certDer && !m_repository->findCertDer(serialHex, issuerCn, *certDer, log, verbose)) {
            log.logError("Found private key, but not certificate.");
            return false;
        }
        return true;
    }
    return keyFromCertificate(
        SearchRegistryCertificateStores(serialHex, issuerCn, true, false, notExported, log, verbose), keyDer, certDer,
        log);
}

bool SystemCerts::findCert(const char *serialHex, const char *issuerCn, DataBuffer &certDer, LogBase &log,
                           bool verbose)
{
    certDer.clear();
    if (m_repository && m_repository->findCertDer(serialHex, issuerCn, certDer, log, verbose))
        return true;
    bool ne = false;
    // No key is requested and key access is skipped, so looking up a certificate does not depend
    // on its private key being readable. The flag about export has no use here and is discarded.
    std::unique_ptr<Certificate> c(SearchRegistryCertificateStores(serialHex, issuerCn, false, true, ne, log, verbose));
    return c && c->getDer(certDer, log);
}

bool SystemCerts::firstAvailablePrivateKey(DataBuffer &keyDer, DataBuffer *, bool &notExported, LogBase &)
{
    notExported = false;
    keyDer.secureClear();
    return false;
}

bool SystemCerts::addTrustAnchor(const DataBuffer &certDer, LogBase &log)
{
    std::string der(reinterpret_cast<const char *>(certDer.getData()), certDer.getSize());
    ParsedCert parsed;
    // Parsing comes first, so bytes that are not a certificate reach neither the repository nor
    // the anchor list.
    if (!parseCertDer(der, parsed)) {
        log.logError("Not a certificate.");
        return false;
    }
    // Found like the repository's certificates when the repository takes it
    // (it keeps those it can index by issuer and serial); trusted either way.
    LogNull quiet;
    // The result is ignored on purpose: a refusal by the repository does not stop the certificate
    // from becoming an anchor, and the quiet log keeps it from showing as an error.
    addCertificate("anchor", certDer, nullptr, quiet, false);
    m_anchors.push_back(std::move(der));
    return true;
}

// Gives the verifier the added anchors and the ROOT stores as trusted, and the CA stores as
// untrusted certificates, which can help build a chain but do not end it. The MY and AddressBook
// stores, 0 to 3, are left out.
void SystemCerts::trustInto(ChainVerifier &v, LogBase &log)
{
    for (const std::string &c : m_anchors)
        v.addTrusted(c);
    for (int turn = 4; turn < 8; ++turn) {
        // Turn 4 already opens store 5, and turn 6 store 7; the odd turns then find them open, or
        // retry one that gave null.
        openStores(turn, log);
        if (!m_stores[turn])
            continue;
        for (const std::shared_ptr<const ParsedCert> &c : m_stores[turn]->getStoreHandle().parsedCertificates())
            turn >= 6 ? v.addTrusted(*c) : v.addUntrusted(*c);
    }
}
