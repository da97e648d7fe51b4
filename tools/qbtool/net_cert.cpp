// qbtool cert FILE: serial, validity, subject and issuer CN and the DNS names
// of a certificate (DER or PEM), one "name<TAB>value" line each.
#include "Command.h"
#include "NetPki.h"

#include "netlib/base/LogBase.h"
#include "netlib/base/PrintableText.h"
#include "netlib/base/SysTime.h"
#include "netlib/base/XString.h"
#include "netlib/pki/TesvarnX509.h"

#include <string>
#include <vector>

namespace {
std::string certTime(const SysTime &t)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04u%02u%02u%02u%02u%02uZ", t.m_year, t.m_month, t.m_day, t.m_hour, t.m_minute,
                  t.m_second);
    return buf;
}
} // namespace

static QbCommand cmdCert("cert", "cert FILE (DER or PEM)", [](const QbArgs &args) {
    if (args.size() != 1)
        return qbUsage("cert");
    DataBuffer der;
    if (!netPkiReadDer("cert", args[0], der))
        return 1;
    LogNull log;
    TesvarnX509 x;
    if (!x.loadAny(der.getData(), der.getSize(), log, false)) {
        std::fprintf(stderr, "qbtool cert: %s is not a certificate\n", args[0].c_str());
        return 1;
    }
    StringBuffer serial;
    SysTime from, to;
    from.clear();
    to.clear();
    if (!x.getSerialNumber(serial) || !x.getValidFrom(from, log) || !x.getValidTo(to, log)) {
        std::fprintf(stderr, "qbtool cert: %s is not a certificate\n", args[0].c_str());
        return 1;
    }
    // The serial as a number: no leading zero octets.
    std::string s = serial.getString();
    while (s.size() > 2 && s.compare(0, 2, "00") == 0)
        s.erase(0, 2);
    XString subjectCn, issuerCn;
    x.getSubjectCN(subjectCn, log);
    x.getIssuerCN(issuerCn, log);
    std::printf("serial\t%s\n", s.c_str());
    std::printf("notBefore\t%s\n", certTime(from).c_str());
    std::printf("notAfter\t%s\n", certTime(to).c_str());
    // The names are the certificate maker's: escaped as every name from outside.
    std::printf("subjectCN\t%s\n", printableText(subjectCn.getUtf8()).c_str());
    std::printf("issuerCN\t%s\n", printableText(issuerCn.getUtf8()).c_str());
    std::vector<std::string> names;
    x.getSubjectAltDnsNames(names, log);
    for (auto &n : names)
        std::printf("san\tDNS:%s\n", printableText(n).c_str());
    return 0;
});
