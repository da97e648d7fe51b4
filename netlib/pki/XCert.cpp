/*
 * Holds a certificate in up to three forms, raw DER, parsed object and source Certificate, and
 * converts between them on demand. getX509 fills the DER from the source certificate if necessary,
 * parses it once and keeps the result, while setCertDer discards the other forms so they cannot
 * disagree with the new bytes. Private key bytes are kept separately and wiped before being
 * replaced or destroyed.
 */
#include "netlib/pki/XCert.h"

#include "netlib/base/ExtPtrArray.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/XString.h"
#include "netlib/pki/Certificate.h"
#include "netlib/pki/TesvarnX509.h"

#include <cstring>

XCert::~XCert()
{
    m_privateKeyDer.secureClear();
    delete m_certificate;
    delete m_x509;
}

bool XCert::setCertDer(const unsigned char *bytes, uint32_t count)
{
    delete m_certificate;
    m_certificate = nullptr;
    delete m_x509;
    m_x509 = nullptr;
    m_certDer.clear();
    return m_certDer.append(bytes, count);
}

void XCert::setCertificate(Certificate *cert)
{
    delete m_certificate;
    m_certificate = cert;
}

void XCert::setPrivateKeyDer(const DataBuffer &der)
{
    // Clearing first is required as well as wiping the old key, because appendDb adds to what is
    // there.
    m_privateKeyDer.secureClear();
    m_privateKeyDer.appendDb(der);
}

void XCert::getPrivateKeyDer(DataBuffer &out) const
{
    out.clear();
    out.appendDb(m_privateKeyDer);
}

void XCert::getCertDer(DataBuffer &out)
{
    out.clear();
    LogNull quiet;
    // Stored DER wins, then the parsed form, then the source certificate. With none of them out
    // stays empty.
    if (m_certDer.getSize())
        out.appendDb(m_certDer);
    else if (m_x509)
        m_x509->getDEREncodedCert(out);
    else if (m_certificate)
        m_certificate->getDer(out, quiet);
}

TesvarnX509 *XCert::getX509()
{
    if (m_x509)
        return m_x509;
    LogNull quiet;
    // The DER fetched here is stored, so later getCertDer calls use it directly.
    if (!m_certDer.getSize() && m_certificate)
        m_certificate->getDer(m_certDer, quiet);
    if (!m_certDer.getSize())
        return nullptr;
    m_x509 = new TesvarnX509();
    m_x509->der_to_xml(m_certDer, quiet, false);
    // The holder keeps ownership; the pointer is dead after setCertDer or destruction.
    return m_x509;
}

bool XCert::subjectPartEquals(const char *partName, XString &text)
{
    LogNull quiet;
    XString value;
    // A source certificate takes the part name as is. The parsed form needs an OID instead, and
    // answers false for "E" and for names without one.
    if (m_certificate) {
        m_certificate->getSubjectPart(partName, value, quiet);
        return value.equalsX(text);
    }
    TesvarnX509 *x = getX509();
    if (!x || !partName || !std::strcmp(partName, "E"))
        return false;
    const char *oid = certPartOid(partName);
    if (!oid)
        return false;
    x->getSubjectPart(oid, value, quiet);
    return value.equalsX(text);
}

XCert *XCert::clone()
{
    // The copy carries only DER and key, so it shares no pointers with this object and parses for
    // itself when asked.
    XCert *c = new XCert();
    DataBuffer der;
    getCertDer(der);
    c->m_certDer.appendDb(der);
    c->m_privateKeyDer.appendDb(m_privateKeyDer);
    return c;
}

void copyXCertArray(ExtPtrArray *source, ExtPtrArray *target)
{
    // Copying an array onto itself must stop here, since emptying target would destroy the source
    // elements.
    if (!source || !target || source == target)
        return;
    target->removeAllObjects();
    for (int i = 0; i < source->getCount(); ++i)
        if (XCert *x = source->at<XCert>(i))
            target->appendPtr(x->clone());
}
