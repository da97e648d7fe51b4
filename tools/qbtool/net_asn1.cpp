// qbtool asn1 FILE: a DER or PEM file in the library's ASN.1-XML form; a file
// that does not decode fails with the decoder's first reason.
#include "Command.h"
#include "NetPki.h"

#include "netlib/base/Logger.h"
#include "netlib/pki/AsnItem.h"

#include <string>

namespace {
// The decoder's error lines, for the user: why the file does not decode.
class ReasonLog : public LogBase {
public:
    std::string first;
    bool logError(const char *text) override
    {
        if (first.empty() && text)
            first = text;
        return true;
    }
};
} // namespace

static QbCommand cmdAsn1("asn1", "asn1 FILE (DER or PEM)", [](const QbArgs &args) {
    if (args.size() != 1)
        return qbUsage("asn1");
    DataBuffer der;
    if (!netPkiReadDer("asn1", args[0], der))
        return 1;
    ReasonLog log;
    StringBuffer xml;
    if (!derToAsnXml(der, false, xml, nullptr, log, false)) {
        std::fprintf(stderr, "qbtool asn1: %s does not decode as ASN.1: %s\n", args[0].c_str(), log.first.c_str());
        return 1;
    }
    std::fwrite(xml.getString(), 1, static_cast<size_t>(xml.getLength()), stdout);
    std::printf("\n");
    return 0;
});
