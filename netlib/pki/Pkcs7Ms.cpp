// The message-service route of Pkcs7: enveloping through a provider of the
// CryptoSP layer and opening with keys found in the MY stores.
#include "netlib/pki/Pkcs7.h"

#include "netlib/base/LogBase.h"
#include "netlib/base/XString.h"
#include "netlib/crypto/CryptNames.h"
#include "netlib/pki/Certificate.h"
#include "netlib/pki/CertificateStore.h"
#include "netlib/pki/CryptoSP.h"
#include "netlib/pki/MsCertificate.h"

#include <memory>

bool Pkcs7::msEncrypt(const char *providerName, const char *keyContainer, const unsigned char *data,
                      uint32_t length, DataBuffer &out, ExtPtrArray &certs, LogBase &log)
{
    LogContextExitor ctx(log, "msEncrypt");
    return msEncryptCerts(providerName, keyContainer, data, length, out, certs, log);
}

// The provider only tells which cipher to use: its first encryption algorithm is mapped to an id
// and a key size, and createEnveloped does the enveloping with these. out is written only after
// that has succeeded, so a failure leaves its old content alone.
bool Pkcs7::msEncryptCerts(const char *providerName, const char *keyContainer, const unsigned char *data,
                           uint32_t length, DataBuffer &out, ExtPtrArray &certs, LogBase &log)
{
    if (!data || length == 0) {
        log.logError("Nothing to encrypt, data size is zero");
        return false;
    }
    // The whole array is checked up front, because the logging loop further down calls a method on
    // each certificate without a null test.
    for (int i = 0; i < certs.getCount(); ++i)
        if (!certs.elementAt(i)) {
            log.logError("Internal error with certificate array.");
            return false;
        }
    std::unique_ptr<CryptoSP> sp;
    // A named provider that can't be acquired is not fatal: like a null or empty name, it leads on
    // to the default provider, and the method gives up only when that one is missing too.
    if (providerName && *providerName) {
        log.logData("csp_provider", providerName);
        log.logData("csp_keyContainer", keyContainer ? keyContainer : "");
        sp.reset(CryptoSP::acquireUserOrMachine(providerName, keyContainer, true, log));
        if (!sp)
            log.logError("(warning) Unable to acquire requested CSP.");
    }
    if (!sp)
        sp.reset(CryptoSP::AcquireDefaultCSP(false, true, log));
    if (!sp)
        return false;
    log.logDataLong("numCerts", certs.getCount());
    if (certs.getCount()) {
        LogContextExitor cc(log, "msEncryptCerts");
        for (int i = 0; i < certs.getCount(); ++i) {
            XString subject;
            certs.at<Certificate>(i)->getSubjectDN(subject, log);
            log.logDataX("cert_subject", subject);
        }
    }
    std::unique_ptr<CryptoAlg> alg(sp->firstEncryptionAlg());
    if (!alg) {
        log.logError("No encryption algorithms available.");
        return false;
    }
    StringBuffer oid;
    if (!alg->getOid(oid))
        log.logError("Unsupported encryption algorithm.  Please contact Tesvarn Software for support.");
    log.logData("alg_name", alg->name.getString());
    log.logDataLong("alg_bits", alg->bitLength);
    log.logData("encryptOid", oid.getString());
    // RC2 has no branch of its own; it is the starting value, kept with the provider's bit length
    // when no OID below matches.
    int algId = kCryptRc2;
    int bits = alg->bitLength;
    if (oid.equals("1.2.840.113549.3.4")) {
        algId = kCryptArc4;
    } else if (oid.equals("1.3.14.3.2.7") || oid.equals("1.2.840.113549.3.7")) {
        // Single and triple DES share one id, so bits must tell them apart and replaces the
        // provider's figure. 192 counts three 8-byte keys with their parity bits.
        algId = kCryptDes;
        bits = oid.equals("1.3.14.3.2.7") ? 40 : 192;
    } else if (oid.beginsWith("2.16.840.1.101.3.4.1.")) {
        // The prefix covers the AES OIDs of every key size, so the size comes from the provider:
        // 2.16.840.1.101.3.4.1.42 with a bitLength of 256 gives kCryptAes and 256 bits.
        algId = kCryptAes;
    }
    DataBuffer plain;
    plain.append(data, length);
    DataBuffer der;
    if (!createEnveloped(plain, algId, bits, certs, der, log, false))
        return false;
    log.logDataLong("expectedEncryptedSize", static_cast<int32_t>(der.getSize()));
    out.clear();
    out.appendDb(der);
    return true;
}

namespace {
// Opens recipient index `only` (or every recipient when -1) with a key from
// the given stores.
bool openFromStores(const DataBuffer &der, CertificateStore **stores, int numStores, int only, DataBuffer &out,
                    Certificate **certOut, LogBase &log)
{
    Pkcs7 msg;
    bool useApi = false;
    // This call loads the message into msg; a non-null envelopedData() afterwards is what shows it
    // to be an enveloped one.
    if (!msg.ExtractCertsFromSignedData1(der, nullptr, useApi, nullptr, log, false) || !msg.envelopedData()) {
        log.logError("Not a PKCS7 enveloped message.");
        return false;
    }
    ExtPtrArray &recipients = msg.envelopedData()->m_recipients;
    // Recipients form the outer loop and stores the inner one, so a recipient is tried in all
    // stores, in array order, before the next recipient gets its turn. The first key that opens
    // the message ends the search.
    for (int i = 0; i < recipients.getCount(); ++i) {
        if (only >= 0 && i != only)
            continue;
        RecipientInfo *ri = recipients.at<RecipientInfo>(i);
        StringBuffer serial, cn;
        ri->getSerialNumber(serial);
        ri->getIssuerCN(cn);
        for (int s = 0; s < numStores; ++s) {
            if (!stores[s])
                continue;
            // A recipient names its certificate either by subject key identifier or by issuer and
            // serial number; an empty identifier means the second form.
            std::unique_ptr<MsCertificate> hit(
                ri->m_subjectKeyId.isEmpty()
                    ? stores[s]->FindCertBySerialAndIssuerCN(serial.getString(), cn.getString(), log, false)
                    : stores[s]->findCertBySubjectKeyId(ri->m_subjectKeyId.getString(), log));
            DataBuffer key;
            bool ne = false;
            // A certificate without an exportable key is passed over, not treated as an error,
            // since another store may hold the same certificate with its key.
            if (!hit || !hit->exportPrivateKeyToDer(false, key, ne, log) || key.getSize() == 0)
                continue;
            DataBuffer plain;
            bool ok = msg.envelopedData()->openWith(*ri, key, "1", plain, log);
            // Wiped before ok is looked at, so the key bytes are cleared whether or not the
            // message opened.
            key.secureClear();
            if (!ok)
                continue;
            // Appends, so callers must pass an empty out if they want the plaintext alone.
            out.appendDb(plain);
            if (certOut) {
                DataBuffer c;
                hit->getDer(c, nullptr);
                LogNull quiet;
                *certOut = Certificate::createFromDer(c.getData(), c.getSize(), quiet, 0);
            }
            return true;
        }
    }
    return false;
}
} // namespace

bool Pkcs7::msDecrypt(const DataBuffer &der, DataBuffer &out, Certificate **certOut, LogBase &log)
{
    {
        // The inner block closes this log context before the second one opens, so the two attempts
        // are logged side by side and not nested.
        LogContextExitor ctx(log, "msDecrypt1");
        if (msDecryptMessage(der, out, certOut, log))
            return true;
    }
    out.clear();
    LogContextExitor ctx(log, "LowLevelMsCryptoAlternative");
    return msDecryptLowLevel(der, out, certOut, log);
}

bool Pkcs7::msDecryptMessage(const DataBuffer &der, DataBuffer &out, Certificate **certOut, LogBase &log)
{
    // der is read after this point, so out and der must be different buffers.
    out.clear();
    if (certOut)
        *certOut = nullptr;
    std::unique_ptr<CertificateStore> user(CertificateStore::openCurrentUserMy(true, log));
    std::unique_ptr<CertificateStore> machine(CertificateStore::openLocalMachineMy(true, log));
    // One open store is enough; openFromStores skips a null entry.
    if (!user && !machine) {
        log.logError("Failed to open Windows certificate stores.");
        return false;
    }
    CertificateStore *stores[2] = {user.get(), machine.get()};
    // -1 tries every recipient; the user store comes first in the array and so wins over the
    // machine store.
    if (!openFromStores(der, stores, 2, -1, out, certOut, log)) {
        log.logError("cryptoAPI decrypt failed (1)");
        return false;
    }
    return true;
}

// The certificate parameter is unnamed because this route never reports one: after msDecrypt's
// first attempt has failed, the caller's pointer stays null. Only recipient 0 and the current
// user's store are tried.
bool Pkcs7::msDecryptLowLevel(const DataBuffer &der, DataBuffer &out, Certificate **, LogBase &log)
{
    std::unique_ptr<CertificateStore> user(CertificateStore::openCurrentUserMy(true, log));
    if (!user) {
        log.logError("Failed to open current-user cert store.");
        return false;
    }
    CertificateStore *stores[1] = {user.get()};
    if (!openFromStores(der, stores, 1, 0, out, nullptr, log)) {
        log.logError("CryptMsgControl failed.");
        return false;
    }
    return true;
}
