// Fuzz target for the certificate readers: the X.509 object (DER and p7b
// bundles), the chain verifier's parser and a chain check against the input
// as its own anchor, and every question the tools ask of a certificate.
// Build with -DQB_FUZZ=ON and clang; run e.g.
//   build-fuzz/tests/fuzz/fuzz_cert -max_len=16384 -max_total_time=600 CORPUS/
#include "netlib/base/DataBuffer.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/base/SysTime.h"
#include "netlib/base/XString.h"
#include "netlib/pki/Asn1.h"
#include "netlib/pki/ChainVerifier.h"
#include "netlib/pki/TesvarnX509.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    LogNull log;
    DataBuffer der;
    der.append(data, static_cast<uint32_t>(size));
    for (int pass = 0; pass < 2; ++pass) {
        TesvarnX509 cert;
        const bool ok = pass == 0 ? cert.der_to_xml(der, log, false)
                                  : cert.loadAny(data, static_cast<uint32_t>(size), log, false);
        if (!ok)
            continue;
        StringBuffer s;
        XString x;
        SysTime t;
        t.clear();
        DataBuffer b;
        cert.getSerialNumber(s);
        cert.getSerialHex(s);
        cert.getSubjectCN(x, log);
        cert.getIssuerCN(x, log);
        cert.getSubjectE(x, log);
        cert.dn_getDN(true, true, x, log);
        cert.dn_getDN(false, false, x, log);
        cert.getValidFrom(t, log);
        cert.getValidTo(t, log);
        cert.getPublicKeyAlgOid(s);
        cert.getPublicKeyBits(b);
        cert.getRsaModulusBase64(s, log);
        cert.getSignatureAlgOid(s);
        cert.getSignatureBits(b);
        cert.getExtensionDer("2.5.29.17", b, log);
        cert.getExtensionXml("2.5.29.15", s, log, false);
        cert.matchesIssuerCnAndSerial("x", "01", log);
        std::vector<std::string> names;
        cert.getSubjectAltDnsNames(names, log);
        cert.getSubjectAltName(s, log);
        std::unique_ptr<Asn1> dn(cert.getDnAsn1(true, log));
    }
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    ParsedCert pc;
    parseCertDer(bytes, pc);
    ChainVerifier v;
    v.addTrusted(bytes);
    v.verify(bytes);
    ChainVerifier::splitCertificates(bytes);
    return 0;
}
