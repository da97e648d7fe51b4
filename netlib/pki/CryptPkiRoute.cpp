/*
 * Connects the encryption facade to PKCS#7: encrypt wraps data for the stored recipient
 * certificates and decryptPki opens a message. Opening takes one of two paths: with a decrypt
 * certificate set, that certificate's key is used, otherwise m_systemCerts is searched for a
 * match. On either path a key that cannot be exported sends the work to Pkcs7::msDecrypt. The
 * setters' values last between calls, and a successful opening that yields a certificate replaces
 * m_lastDecryptCert.
 */
#include "netlib/pki/CryptPkiRoute.h"

#include "netlib/base/LogBase.h"
#include "netlib/base/XString.h"
#include "netlib/crypto/ClsCrypt.h"
#include "netlib/pki/Certificate.h"
#include "netlib/pki/ClsCert.h"
#include "netlib/pki/Pkcs7.h"
#include "netlib/pki/RsaKeyFormats.h"
#include "netlib/pki/TesvarnX509.h"

#include <memory>

// Every program that links this layer gets the facade's public-key route:
// the link options of qb_netpki name this symbol, so the linker always takes
// this file and its installer runs before main.
extern "C" const int qb_netpki_route_installed = [] {
    // Returns a new route on each call, since a route holds its own recipients and keys.
    PublicKeyRoute::installMaker([]() -> PublicKeyRoute * { return new CryptPkiRoute; });
    return 1;
}();

CryptPkiRoute &CryptPkiRoute::of(ClsCrypt &facade)
{
    // The cast gives null both for no route and for a route of another type. Either way a new
    // CryptPkiRoute is installed, and settings of a former route are not carried over.
    auto *r = dynamic_cast<CryptPkiRoute *>(facade.publicKeyRoute());
    if (!r) {
        r = new CryptPkiRoute;
        facade.setPublicKeyRoute(r);
    }
    return *r;
}

CryptPkiRoute::CryptPkiRoute()
{
    m_encryptCerts.setOwnsObjects(true);
}

CryptPkiRoute::~CryptPkiRoute()
{
    delete m_decryptCert;
    delete m_lastDecryptCert;
    m_privateKey.secureClear();
}

void CryptPkiRoute::addEncryptCert(Certificate *cert)
{
    if (cert)
        m_encryptCerts.appendPtr(cert);
}

void CryptPkiRoute::setDecryptCert(ClsCert *cert)
{
    // Setting the same pointer again must not free it. A null drops the certificate and sends
    // decryptPki back to the store search.
    if (cert != m_decryptCert)
        delete m_decryptCert;
    m_decryptCert = cert;
}

void CryptPkiRoute::setPrivateKey(const DataBuffer &der)
{
    // Keys come as PEM or DER, PKCS#1 or PKCS#8; the opening takes PKCS#1.
    m_privateKey.secureClear();
    // Input that pemOrDerToDer refuses is kept as it came. A key that pkcs8ToPkcs1 does not
    // convert, such as one already in PKCS#1, is no error here, so that log is silenced and
    // plainDer is used.
    DataBuffer plainDer, pkcs1;
    StringBuffer label;
    if (!pemOrDerToDer(der, plainDer, label))
        plainDer.appendDb(der);
    LogNull quiet;
    m_privateKey.appendDb(pkcs8ToPkcs1(plainDer, pkcs1, quiet) ? pkcs1 : plainDer);
    plainDer.secureClear();
    pkcs1.secureClear();
}

void CryptPkiRoute::setProvider(const char *name, const char *keyContainer)
{
    m_providerName.setString(name ? name : "");
    m_keyContainer.setString(keyContainer ? keyContainer : "");
}

DataBuffer *CryptPkiRoute::encrypt(ClsCrypt &facade, DataBuffer &in, ProgressMonitor *, LogBase &log)
{
    log.logData("algorithm", "pki");
    if (m_encryptCerts.getCount() == 0) {
        log.logError("No encryption certificates were specified.");
        return nullptr;
    }
    XString subject;
    // With several recipients, the facade shows the subject of the first one added.
    m_encryptCerts.at<Certificate>(0)->getSubjectDN(subject, log);
    facade.setCertSubject(subject);
    facade.setDisplayName("pki");
    auto *out = new DataBuffer;
    bool ok;
    // These providers encrypt through the platform's message call, which gets the provider and
    // container names but neither m_contentAlgId nor the facade's key length.
    if (m_providerName.beginsWith("Crypto-Pro GOST")) {
        log.logInfo("Must use MS Crypto API for encryption...");
        ok = Pkcs7::msEncrypt(m_providerName.getString(), m_keyContainer.getString(), in.getData(), in.getSize(),
                              *out, m_encryptCerts, log);
    } else {
        ok = Pkcs7::createEnveloped(in, m_contentAlgId, facade.getKeyLength(), m_encryptCerts, *out, log, false);
    }
    if (!ok) {
        delete out;
        return nullptr;
    }
    return out;
}

DataBuffer *CryptPkiRoute::decrypt(ClsCrypt &facade, DataBuffer &in, LogBase &log, bool verbose)
{
    return decryptPki(facade, in, log, verbose);
}

DataBuffer *CryptPkiRoute::decryptPki(ClsCrypt &facade, DataBuffer &in, LogBase &log, bool verbose)
{
    log.logData("algorithm", "pki");
    // Cleared first so that a failed opening does not leave the subject of an earlier one.
    facade.setCertSubject(XString());
    facade.setDisplayName("pki");
    DataBuffer key;
    bool notExported = false;
    StringBuffer serial;
    XString issuerCn;
    DataBuffer issuerDer;
    Certificate *decryptCert = nullptr;
    if (m_decryptCert) {
        log.logInfo("Using specific decrypt certificate.");
        decryptCert = m_decryptCert->getCertificate();
        if (!decryptCert) {
            log.logError("Decrypt certificate is null");
            return nullptr;
        }
        XString s;
        decryptCert->getSerialNumber(s, log);
        serial.append(s.getUtf8());
        decryptCert->getIssuerPart("CN", issuerCn, log);
        log.logData("certSerialNumber", serial.getString());
        log.logDataX("certIssuerCN", issuerCn);
        if (!certificateIssuerDer(*decryptCert, issuerDer, log)) {
            log.logError("The decrypt certificate has no readable issuer name.");
            return nullptr;
        }
        // A key from setPrivateKey is looked at only here, so it has an effect only together with
        // a decrypt certificate.
        if (m_privateKey.getSize()) {
            log.logInfo("Using pre-specified private key.");
            key.appendDb(m_privateKey);
        } else {
            log.logInfo("Getting pre-installed private key.");
            // A false result with notExported set is not a failure: the key has to stay where it
            // is, and msDecrypt below does the work instead.
            if (!decryptCert->getPrivateKey(key, notExported, true, log) && !notExported) {
                log.logError("Certificate does not have a private key installed.");
                return nullptr;
            }
        }
    }
    Pkcs7 msg;
    // Fills msg for the unenvelope calls below. msDecrypt reads the raw input itself, so the parse
    // is skipped when the key is already known not to be exportable.
    if (!notExported) {
        bool useApi = false;
        if (!msg.ExtractCertsFromSignedData1(in, nullptr, useApi, &m_systemCerts, log, verbose)) {
            log.logError("Not PKCS7 DER");
            return nullptr;
        }
    }
    auto *out = new DataBuffer;
    std::unique_ptr<Certificate> used;
    bool ok;
    if (decryptCert) {
        log.logInfo("Using pre-specified certificate for PKCS7 unenvelope.");
        if (notExported) {
            log.logInfo("Decrypting using CryptoAPI to avoid private key export");
            Certificate *c = nullptr;
            ok = Pkcs7::msDecrypt(in, *out, &c, log);
            used.reset(c);
        } else {
            ok = msg.unenvelope2(serial.getString(), issuerDer, key, *out, log, verbose);
        }
        // used must own its certificate, because it passes into m_lastDecryptCert later;
        // decryptCert still belongs to m_decryptCert, hence the clone.
        if (ok && !used)
            used.reset(decryptCert->clone());
    } else {
        log.logInfo("Will search for matching PFX and pre-installed certificates for PKCS7 unenvelope.");
        DataBuffer certDer;
        bool wasSigned = false;
        ok = msg.unenvelope3(m_systemCerts, *out, certDer, notExported, wasSigned, log, verbose);
        if (!ok && notExported) {
            log.logInfo("Decrypting using CryptoAPI to avoid private key export");
            Certificate *c = nullptr;
            // Drops what the first attempt may have written before msDecrypt starts over.
            out->clear();
            ok = Pkcs7::msDecrypt(in, *out, &c, log);
            used.reset(c);
        }
        if (ok && wasSigned && msg.signedData() && msg.signedData()->m_signerCerts.getCount()) {
            // The first signer stands as the certificate of the operation.
            msg.signedData()->m_signerCerts.at<TesvarnX509>(0)->getDEREncodedCert(certDer);
        }
        if (ok && !used && certDer.getSize())
            used.reset(Certificate::createFromDer(certDer.getData(), certDer.getSize(), log, 0));
    }
    key.secureClear();
    if (!ok) {
        log.logError("Failed to unenvelope PKCS7 message");
        delete out;
        return nullptr;
    }
    if (used) {
        XString subject;
        used->getSubjectDN(subject, log);
        facade.setCertSubject(subject);
        // A pointer got earlier from lastDecryptCert dies here. A failed opening leaves the former
        // certificate in place.
        delete m_lastDecryptCert;
        m_lastDecryptCert = new ClsCert(used.release(), nullptr, false);
    }
    return out;
}
