// AlgorithmIdentifier: the content-encryption or password-based encryption
// algorithm of a PKCS#7 message as plain values (OID, salt, iteration count,
// IV, key length). The facade converts its settings to and from it
// (ClsCrypt::getAlgorithmOid, ClsCrypt::setByAlgorithmIdentifier); reading it
// from the ASN.1-XML form of a message and writing it as DER live with the
// message code (netlib/pki/Pkcs7.h), which sits above this layer.
//
// What callers must know: a plain value object, one thread at a time; the IV
// is key-adjacent material and is cleared on destruction.
#pragma once
#include "netlib/base/DataBuffer.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/base/TesvarnObject.h"

class LogBase;

class AlgorithmIdentifier : public TesvarnObject {
public:
    AlgorithmIdentifier() = default;
    ~AlgorithmIdentifier() override;
    AlgorithmIdentifier(const AlgorithmIdentifier &) = delete;
    AlgorithmIdentifier &operator=(const AlgorithmIdentifier &) = delete;

    // Context "AlgorithmIdentifier": oid, then the parameters that are set.
    void logParams(LogBase &log) const;

    StringBuffer m_oid;
    DataBuffer m_salt;       // PKCS#12 password-based encryption only
    int m_iterations = 0;    // 0 when not given
    DataBuffer m_iv;
    int m_keyLength = 0;     // bits; 0 when not given
};
