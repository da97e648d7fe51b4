/*
 * Presents certificate folders as the named current-user and local-machine stores, and searches
 * them for one certificate. The fixed openers and the two registry openers all go through open,
 * which picks the folder and records the location. The searches, by serial and issuer or by
 * subject key identifier, run a cheap test on the parsed or raw bytes first and load a certificate
 * in full only when that passes. A hit is returned as an MsCertificate made with the store's
 * folder and location.
 */
#include "netlib/pki/CertificateStore.h"

#include "netlib/base/LogBase.h"
#include "netlib/base/XString.h"
#include "netlib/pki/Certificate.h"
#include "netlib/pki/MsCertificate.h"
#include "netlib/pki/TesvarnX509.h"

#include <memory>

// The name must not be null, as it is turned into a std::string. On failure the half-made store is
// deleted and null returned; otherwise the caller owns the result.
CertificateStore *CertificateStore::open(const char *name, bool machine, const char *label, bool readOnly, int kind,
                                         LogBase &log)
{
    auto *s = new CertificateStore;
    if (!(machine ? s->m_store.openMachine(name) : s->m_store.openUser(name))) {
        log.logError("Failed to open the certificate store.");
        log.logData("store", name);
        delete s;
        return nullptr;
    }
    // Reopening the same folder is how the flag gets set. It is only ever switched on here:
    // without readOnly, the machine ROOT store keeps the read-only state that openMachine gave it.
    if (readOnly)
        s->m_store.openFolder(s->m_store.folder(), true);
    s->m_machine = machine;
    s->m_label.setString(label);
    s->m_hive.setString(machine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER");
    // Only kind 4 is taken as given; otherwise the location decides, so kind 1 with machine set
    // still becomes 2.
    s->m_spec.storeKind = kind == 4 ? 4 : machine ? 2 : 1;
    s->m_spec.location = machine ? 2 : 1;
    return s;
}

CertificateStore *CertificateStore::openCurrentUserMy(bool ro, LogBase &log)
{
    return open("MY", false, "[Current User Certificate Store]", ro, 1, log);
}
CertificateStore *CertificateStore::openLocalMachineMy(bool ro, LogBase &log)
{
    return open("MY", true, "[Local Machine Certificate Store]", ro, 2, log);
}
CertificateStore *CertificateStore::openCurrentUserCa(bool ro, LogBase &log)
{
    return open("CA", false, "[CA Current User Certificate Store]", ro, 1, log);
}
CertificateStore *CertificateStore::openLocalMachineCa(bool ro, LogBase &log)
{
    return open("CA", true, "[CA Local Machine Certificate Store]", ro, 2, log);
}
CertificateStore *CertificateStore::openCurrentUserRoot(bool ro, LogBase &log)
{
    return open("ROOT", false, "[ROOT Current User Certificate Store]", ro, 1, log);
}
CertificateStore *CertificateStore::openLocalMachineRoot(bool ro, LogBase &log)
{
    return open("ROOT", true, "[ROOT Local Machine Certificate Store]", ro, 2, log);
}

namespace {
// "Software/App/MY" gives "MY", and a path without a slash is used whole. A null path or one
// ending in a slash gives an empty name, which the store refuses.
std::string lastPart(const char *keyPath)
{
    std::string p = keyPath ? keyPath : "";
    size_t slash = p.find_last_of('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}
} // namespace

// The last part of the path alone picks the folder, so paths that end alike open the same one; the
// full path is kept as label and registry path.
CertificateStore *CertificateStore::openCurrentUserRegistry(const char *keyPath, bool ro, LogBase &log)
{
    CertificateStore *s = open(lastPart(keyPath).c_str(), false, keyPath ? keyPath : "", ro, 4, log);
    // A null keyPath does not get this far, because its empty name has already made open fail.
    if (s)
        s->m_spec.registryPath.setString(keyPath);
    return s;
}

CertificateStore *CertificateStore::openLocalMachineRegistry(const char *keyPath, bool ro, LogBase &log)
{
    CertificateStore *s = open(lastPart(keyPath).c_str(), true, keyPath ? keyPath : "", ro, 4, log);
    if (s)
        s->m_spec.registryPath.setString(keyPath);
    return s;
}

// Appends, for example, "(registry) HKEY_CURRENT_USER/[Current User Certificate Store]".
void CertificateStore::getDescription(StringBuffer &out) const
{
    out.append("(registry) ");
    out.appendSb(m_hive);
    out.append("/");
    out.appendSb(m_label);
}

MsCertificate *CertificateStore::FindCertBySerialAndIssuerCN(const char *serialHex, const char *issuerCn,
                                                             LogBase &log, bool verbose)
{
    if (verbose) {
        log.enterContext("FindCertBySerialAndIssuerCN");
        StringBuffer d;
        getDescription(d);
        log.logData("CertStoreLocation", d.getString());
    }
    // The closing comma keeps "CN=Foo," from matching an issuer called "CN=Foobar". The issuer
    // text below gets a comma too, so that a CN standing last can match.
    const std::string wanted = std::string("CN=") + (issuerCn ? issuerCn : "") + ",";
    if (verbose) {
        log.logData("serialNumberToFind", serialHex ? serialHex : "");
        log.logData("stringToFind", wanted.c_str());
        log.logInfo("----");
    }
    const std::string wantedSerial = serialHexKey(serialHex);
    MsCertificate *hit = nullptr;
    for (const std::shared_ptr<const ParsedCert> &pc : m_store.parsedCertificates()) {
        // The serial as the certificate's XML form spells it, read without building that form.
        StringBuffer serial;
        // An empty serial is spelled "00"; the bytes 01 A3 become "01A3".
        if (pc->serial.empty())
            serial.append("00");
        else
            serial.appendHexUpper(reinterpret_cast<const unsigned char *>(pc->serial.data()),
                                  static_cast<int>(pc->serial.size()));
        if (verbose)
            log.logData("serialNumber", serial.getString());
        // Both serials pass through serialHexKey, so they are compared in the same form. This test
        // comes first because it spares the full load for nearly every certificate.
        if (serialHexKey(serial.getString()) != wantedSerial)
            continue;
        TesvarnX509 x;
        DataBuffer d;
        d.append(pc->der.data(), static_cast<uint32_t>(pc->der.size()));
        LogNull quiet;
        if (!x.der_to_xml(d, quiet, false))
            continue;
        if (verbose)
            log.logInfo("Found certificate with matching serial number!");
        XString issuer;
        x.dn_getDN(false, true, issuer, quiet);
        const std::string x500 = std::string(issuer.getUtf8()) + ",";
        if (verbose)
            log.logData("IssuerX500", x500.c_str());
        // A serial number is unique only within one issuer, so equal serials still need the
        // issuer's name to agree.
        if (x500.find(wanted) == std::string::npos)
            continue;
        // When no context can be made for a match, the search goes on with the next certificate.
        hit = MsCertificate::createInStore(pc->der, m_store.folder(), m_machine, log);
        if (hit)
            break;
    }
    // Closes the context entered at the top, which is why the loop ends with break: a return from
    // inside it would leave the log nested.
    if (verbose) {
        log.logInfo(hit ? "Found matching certificate." : "Did not find matching certificate.");
        log.leaveContext();
    }
    return hit;
}

MsCertificate *CertificateStore::findCertBySubjectKeyId(const char *ski, LogBase &log)
{
    DataBuffer want;
    // The identifier comes as base64: "AQID" stands for the bytes 01 02 03. Null or empty text
    // decodes to nothing and ends the search here.
    want.appendEncoded(ski ? ski : "", "base64");
    if (want.getSize() == 0)
        return nullptr;
    const std::string wanted(reinterpret_cast<const char *>(want.getData()), want.getSize());
    for (const std::string &der : m_store.certificates()) {
        // A certificate that carries the identifier holds its bytes somewhere;
        // only those are worth reading in full.
        if (der.find(wanted) == std::string::npos)
            continue;
        LogNull quiet;
        std::unique_ptr<Certificate> c(Certificate::createFromDer(
            reinterpret_cast<const unsigned char *>(der.data()), static_cast<uint32_t>(der.size()), quiet, 0));
        DataBuffer id;
        // The byte search alone is not enough: a certificate issued by the wanted one can carry
        // the same bytes as its authority key identifier. The first true match ends the search,
        // even if createInStore returns null.
        if (c && c->getSubjectKeyId(id, quiet) && id.equals(want))
            return MsCertificate::createInStore(der, m_store.folder(), m_machine, log);
    }
    return nullptr;
}
