// qbtool asn1 FILE: a DER or PEM file in the library's ASN.1-XML form; a file
// that does not decode fails with the decoder's first reason.
#include "Command.h"
#include "FirstErrorLog.h"
#include "NetPki.h"

#include "netlib/base/Logger.h"
#include "netlib/pki/AsnItem.h"

#include <string>

static QbCommand cmdAsn1("asn1", "asn1 FILE (DER or PEM)", [](const QbArgs &args) {
    if (args.size() != 1)
        return qbUsage("asn1");
    DataBuffer der;
    if (!netPkiReadDer("asn1", args[0], der))
        return 1;
    FirstErrorLog log;
    StringBuffer xml;
    if (!derToAsnXml(der, false, xml, nullptr, log, false)) {
        std::fprintf(stderr, "qbtool asn1: %s does not decode as ASN.1: %s\n", args[0].c_str(), log.reason().c_str());
        return 1;
    }
    std::fwrite(xml.getString(), 1, static_cast<size_t>(xml.getLength()), stdout);
    std::printf("\n");
    return 0;
});
