// Fuzz target for PKCS#7/CMS: the message loader (signed, enveloped,
// password-encrypted data, DER and BER), the certificate and signed-attribute
// extraction, the signed-data verification against an empty finder, the
// enveloped-data opening with a fixed key.
// Build with -DQB_FUZZ=ON and clang; run e.g.
//   build-fuzz/tests/fuzz/fuzz_pkcs7 -max_len=16384 -max_total_time=600 CORPUS/
// The user's stores are pointed at an empty folder so that no run depends on
// the machine's certificates.
#include "netlib/base/DataBuffer.h"
#include "netlib/base/LogBase.h"
#include "netlib/pki/Pkcs7.h"
#include "netlib/pki/SystemCerts.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    ::setenv("XDG_DATA_HOME", "/nonexistent-quenbrook-fuzz", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    LogNull log;
    DataBuffer der;
    der.append(data, static_cast<uint32_t>(size));
    SystemCerts finder;
    Pkcs7 p;
    bool api = false;
    if (p.ExtractCertsFromSignedData1(der, "password", api, &finder, log, false)) {
        DataBuffer out, certDer;
        bool notExportable = false, wasSigned = false;
        if (p.contentType() == Pkcs7::kSignedData) {
            p.verifyOpaqueSignature(out, finder, log, false);
            for (int i = 0; i < p.authAttrDers().getCount(); ++i) {
                StringBuffer when;
                extractSigningTime(*p.authAttrDers().at<DataBuffer>(i), when);
            }
        }
        DataBuffer key;
        key.append("\x30\x03\x02\x01\x01", 5);
        // The first recipient's own names, so that a match is reached.
        DataBuffer issuer;
        StringBuffer serial("01");
        if (p.envelopedData() && p.envelopedData()->m_recipients.getCount()) {
            RecipientInfo *ri = p.envelopedData()->m_recipients.at<RecipientInfo>(0);
            issuer.appendDb(ri->m_issuerSerial.m_issuerDer);
            serial.clear();
            ri->getSerialNumber(serial);
        }
        p.unenvelope2(serial.getString(), issuer, key, out, log, false);
        p.unenvelope3(finder, out, certDer, notExportable, wasSigned, log, false);
    }
    return 0;
}
