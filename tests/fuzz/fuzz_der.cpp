// Fuzz target for the DER readers: the ASN.1-XML decoder (single and not,
// with an external list), the XML form read back into Asn1 nodes, the Asn1
// BER decoder and DER encoder, the certificate object and the RSA key reader.
// Build with -DQB_FUZZ=ON and clang; run e.g.
//   build-fuzz/tests/fuzz/fuzz_der -max_len=8192 -max_total_time=600 CORPUS/
// Aborts when DER written by the encoder does not decode and re-encode to
// itself.
#include "netlib/base/DataBuffer.h"
#include "netlib/base/ExtPtrArray.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/base/SysTime.h"
#include "netlib/base/XString.h"
#include "netlib/pki/Asn1.h"
#include "netlib/pki/AsnItem.h"
#include "netlib/pki/RsaKey.h"
#include "netlib/pki/RsaKeyFormats.h"
#include "netlib/pki/TesvarnX509.h"
#include "netlib/xml/ClsXml.h"

#include <cstdint>
#include <cstdlib>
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

    for (bool single : {true, false}) {
        StringBuffer xml;
        ExtPtrArray ext;
        if (derToAsnXml(der, single, xml, single ? nullptr : &ext, log, false)) {
            ClsXml x;
            if (x.LoadXml(xml.getString(), false)) {
                std::unique_ptr<Asn1> a(asnXmlToAsn1(x, log));
                DataBuffer out;
                if (a)
                    a->encodeDer(out, false, nullptr, log);
            }
        }
        ext.removeAllObjects();
    }

    std::unique_ptr<Asn1> a(Asn1::decodeDer(data, static_cast<uint32_t>(size), nullptr, log));
    if (a) {
        DataBuffer once;
        if (a->encodeDer(once, false, nullptr, log)) {
            std::unique_ptr<Asn1> b(Asn1::decodeDer(once.getData(), once.getSize(), nullptr, log));
            if (!b)
                std::abort();
            DataBuffer twice;
            if (!b->encodeDer(twice, false, nullptr, log) || !twice.equals(once))
                std::abort();
        }
    }
    ExtPtrArray flat;
    uint32_t consumed = 0;
    Asn1::decodeBer(data, static_cast<uint32_t>(size), flat, 0, false, consumed, nullptr, log);
    if (consumed > size)
        std::abort();
    flat.removeAllObjects();

    TesvarnX509 cert;
    if (cert.loadAny(data, static_cast<uint32_t>(size), log, false)) {
        StringBuffer s;
        XString x;
        SysTime t;
        t.clear();
        cert.getSerialNumber(s);
        cert.getSubjectCN(x, log);
        cert.getIssuerCN(x, log);
        cert.dn_getDN(true, true, x, log);
        cert.getValidFrom(t, log);
        cert.getValidTo(t, log);
        std::vector<std::string> names;
        cert.getSubjectAltDnsNames(names, log);
        cert.getSubjectAltName(s, log);
        std::unique_ptr<Asn1> dn(cert.getDnAsn1(false, log));
    }
    RsaKey key;
    rsaAnyDerToKey(der, key, log);
    return 0;
}
