/*
 * Wraps one parsed X.509 certificate and answers questions about its names, serial, extensions and
 * keys. Plain queries go to the parsed form in m_x509. Chain verdicts and keys kept by a store
 * need the system context, which getMsCertificate builds from the DER on first need and keeps. A
 * private key, whether set by the caller or exported from that context, is cached in
 * m_privateKeyDer and answers before the context is asked.
 */
#include "netlib/pki/Certificate.h"

#include "netlib/base/ContentCoding.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/base/XString.h"
#include "netlib/pki/Asn1.h"
#include "netlib/pki/MsCertificate.h"

#include <cstring>
#include <memory>

// The string returned is static, so the caller neither frees nor copies it.
const char *certPartOid(const char *name)
{
    static const struct {
        const char *name, *oid;
    } parts[] = {{"CN", "2.5.4.3"},  {"C", "2.5.4.6"},  {"L", "2.5.4.7"}, {"O", "2.5.4.10"},
                 {"OU", "2.5.4.11"}, {"S", "2.5.4.8"},  {"ST", "2.5.4.8"}, {"E", "1.2.840.113549.1.9.1"}};
    if (!name)
        return nullptr;
    for (auto &p : parts)
        if (!std::strcmp(p.name, name))
            return p.oid;
    return nullptr;
}

Certificate::~Certificate()
{
    // The context belongs to this object alone, and the key bytes are wiped before their memory is
    // given back.
    delete m_msCertificate;
    m_privateKeyDer.secureClear();
}

Certificate *Certificate::createFromDer(const unsigned char *bytes, uint32_t count, LogBase &log, int option)
{
    if (!bytes || !count)
        return nullptr;
    Certificate *c = new Certificate();
    if (!c->m_x509.loadAny(bytes, count, log, option != 0)) {
        delete c;
        return nullptr;
    }
    return c;
}

Certificate *Certificate::clone()
{
    Certificate *c = new Certificate();
    // The copy needs a context of its own: each destructor deletes the one it points to, so
    // sharing the pointer would free it twice.
    if (m_msCertificate)
        c->m_msCertificate = m_msCertificate->clone();
    c->m_privateKeyDer.appendDb(m_privateKeyDer);
    DataBuffer der;
    m_x509.getDEREncodedCert(der);
    LogNull quiet;
    c->m_x509.der_to_xml(der, quiet, false);
    return c;
}

bool Certificate::getDer(DataBuffer &out, LogBase &log)
{
    m_x509.getDEREncodedCert(out);
    return out.getSize() != 0;
}

bool Certificate::getSubjectDN(XString &out, LogBase &log)
{
    out.clear();
    return m_x509.dn_getDN(true, false, out, log);
}

bool Certificate::part(bool subject, const char *partName, XString &out, LogBase &log)
{
    out.clear();
    if (!partName)
        return false;
    const char *oid = certPartOid(partName);
    if (!oid) {
        log.logError(subject ? "Unrecognized certificate subect part" : "Unrecognized certificate issuer part");
        log.logData("part", partName);
        return false;
    }
    return subject ? m_x509.getSubjectPart(oid, out, log) : m_x509.getIssuerPart(oid, out, log);
}

bool Certificate::getSubjectPart(const char *partName, XString &out, LogBase &log)
{
    return part(true, partName, out, log);
}

bool Certificate::getIssuerPart(const char *partName, XString &out, LogBase &log)
{
    return part(false, partName, out, log);
}

bool Certificate::getSerialNumber(XString &out, LogBase &log)
{
    StringBuffer hex;
    if (!m_x509.getSerialHex(hex))
        return false;
    return out.appendUtf8(hex.getString());
}

bool Certificate::getSubjectKeyId(DataBuffer &out, LogBase &log)
{
    out.clear();
    // Read the extension value directly: an OCTET STRING holding the key id.
    DataBuffer der;
    if (!m_x509.getExtensionDer("2.5.29.14", der, log))
        return false;
    std::unique_ptr<Asn1> a(Asn1::decodeDer(der.getData(), der.getSize(), nullptr, log));
    // Tag 4 is OCTET STRING. From the bytes 04 14 and twenty more, out receives just the twenty.
    if (!a || !a->isPrimitive() || a->tag() != 4)
        return false;
    a->appendContent(out);
    return out.getSize() != 0;
}

Asn1 *Certificate::getIssuerAsn(LogBase &log)
{
    return m_x509.getDnAsn1(false, log);
}

bool Certificate::getPublicKeyDer(DataBuffer &out, LogBase &log)
{
    return m_x509.getPublicKeyBits(out);
}

void Certificate::setPrivateKeyDer(const unsigned char *bytes, uint32_t count)
{
    // The old key is wiped before the new bytes are copied, so bytes must not point into the key
    // held here.
    m_privateKeyDer.secureClear();
    m_privateKeyDer.append(bytes, count);
}

// With a key in the cache this returns at once, leaves notExported false and ignores
// forKeyExchange. Otherwise the context is built and asked for a key of the wanted usage.
bool Certificate::getPrivateKey(DataBuffer &out, bool &notExported, bool forKeyExchange, LogBase &log)
{
    notExported = false;
    out.clear();
    out.appendDb(m_privateKeyDer);
    if (out.getSize() != 0)
        return true;
    log.logInfo("Getting private key via Crypto API...");
    if (!getMsCertificate(log))
        return false;
    log.logInfo(forKeyExchange ? "Getting private key for key exchange (i.e. encryption)"
                               : "Getting private key for signing");
    m_msCertificate->keySpecExchange = forKeyExchange;
    // The export fills the cache and not out, so the next call finds the key there without asking
    // the store again.
    if (!m_msCertificate->hasPrivateKey(log) ||
        !m_msCertificate->exportPrivateKeyToDer(false, m_privateKeyDer, notExported, log))
        return false;
    out.appendDb(m_privateKeyDer);
    return out.getSize() != 0;
}

// Asks for the signing key first, then the key exchange key. Each attempt resets notExported, so
// it tells about the last one made.
bool Certificate::getPrivateKeyAnyUsage(DataBuffer &out, bool &notExported, LogBase &log)
{
    return getPrivateKey(out, notExported, false, log) || getPrivateKey(out, notExported, true, log);
}

Certificate *Certificate::loadFromMsCertificate(MsCertificate *ms, bool skipPrivateKeyAccess, LogBase &log)
{
    if (!ms)
        return nullptr;
    Certificate *c = new Certificate();
    // From here on the new object owns ms, so deleting c on failure frees ms as well.
    c->m_msCertificate = ms;
    DataBuffer der;
    if (!ms->getDer(der, &log) || !c->m_x509.der_to_xml(der, log, false)) {
        delete c;
        return nullptr;
    }
    DataBuffer key;
    bool notExported = false;
    // A key that cannot be had is no failure: the certificate is returned without one.
    if (ms->exportPrivateKeyToDer(skipPrivateKeyAccess, key, notExported, log) && key.getSize())
        c->setPrivateKeyDer(key.getData(), key.getSize());
    key.secureClear();
    return c;
}

// Repeated calls are cheap once the context exists. A failed attempt leaves the pointer null, so
// the next call tries again.
bool Certificate::getMsCertificate(LogBase &log)
{
    if (m_msCertificate)
        return true;
    DataBuffer der;
    m_x509.getDEREncodedCert(der);
    if (der.getSize() == 0)
        return false;
    m_msCertificate = MsCertificate::createFromDer(der.getData(), der.getSize(), log);
    if (!m_msCertificate)
        return false;
    if (m_privateKeyDer.getSize())
        m_msCertificate->setPrivateKeyDer(m_privateKeyDer.getData(), m_privateKeyDer.getSize());
    return true;
}

// Null when no context can be made; otherwise the pointer stays owned by this certificate and must
// not outlive it.
MsCertificate *Certificate::msCertificate(LogBase &log)
{
    getMsCertificate(log);
    return m_msCertificate;
}

bool Certificate::checkBuildMsCertificate(LogBase &log)
{
    bool made;
    {
        // The inner block closes this log context before the signature check, whose messages
        // therefore land outside it.
        LogContextExitor ctx(log, "checkBuildMsCertificate");
        made = getMsCertificate(log);
    }
    return made && m_msCertificate->isSignatureValid(log);
}

bool Certificate::isVerified(LogBase &log)
{
    // Failing to build the context is not reported to the caller's log; only the verdict itself
    // writes there.
    LogNull quiet;
    return getMsCertificate(quiet) && m_msCertificate->hasTrustedRoot(log);
}

bool Certificate::isExpired(LogBase &log)
{
    LogNull quiet;
    return getMsCertificate(quiet) && m_msCertificate->isExpired(log);
}
