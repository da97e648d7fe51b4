/*
 * Takes over a Certificate and its XCert list, or copies them, and frees what it holds on
 * destruction.
 */
#include "netlib/pki/ClsCert.h"

#include "netlib/base/ExtPtrArray.h"
#include "netlib/pki/Certificate.h"
#include "netlib/pki/XCert.h"

ClsCert::ClsCert(Certificate *cert, ExtPtrArray *certs, bool copy)
{
    if (!copy) {
        m_certificate = cert;
        m_certs = certs;
        return;
    }
    m_certificate = cert ? cert->clone() : nullptr;
    if (certs) {
        m_certs = new ExtPtrArray();
        copyXCertArray(certs, m_certs);
    }
}

ClsCert::~ClsCert()
{
    delete m_certificate;
    if (m_certs) {
        // The list is emptied before the array itself is deleted.
        m_certs->removeAllObjects();
        delete m_certs;
    }
}
