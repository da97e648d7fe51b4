/*
 * Logs an algorithm's parameters in one context and clears the IV on destruction; a zero or empty
 * parameter counts as not given and is left out, while the OID is logged regardless.
 */
#include "netlib/crypto/AlgorithmIdentifier.h"

#include "netlib/base/LogBase.h"

AlgorithmIdentifier::~AlgorithmIdentifier()
{
    m_iv.secureClear();
}

void AlgorithmIdentifier::logParams(LogBase &log) const
{
    LogContextExitor ctx(log, "AlgorithmIdentifier");
    log.logData("oid", m_oid.getString());
    if (m_iterations != 0)
        log.logDataLong("numIterations", m_iterations);
    if (m_salt.getSize() != 0)
        log.logDataHexDump("salt", m_salt.getData(), m_salt.getSize());
    if (m_keyLength != 0)
        log.logDataLong("keyLengthInBits", m_keyLength);
    if (m_iv.getSize() != 0)
        log.logDataHexDump("iv", m_iv.getData(), m_iv.getSize());
}
