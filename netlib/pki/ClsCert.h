// ClsCert: the public facade of a Certificate with an optional list of
// XCerts. It owns both (or copies of them, see the constructor).
#pragma once
#include "netlib/base/ClsBase.h"

class Certificate;
class ExtPtrArray;

class ClsCert : public ClsBase {
public:
    // copy false: takes ownership of both; copy true: keeps clones and the
    // caller keeps its objects.
    ClsCert(Certificate *cert, ExtPtrArray *certs, bool copy);
    ~ClsCert() override;

    Certificate *getCertificate() const { return m_certificate; }
    ExtPtrArray *getCerts() const { return m_certs; }

private:
    Certificate *m_certificate = nullptr;
    ExtPtrArray *m_certs = nullptr;
};
