// qbtool verify --ca FILE [--untrusted FILE] CERT: "ok" (exit 0) or the reason
// the chain fails (exit 1). FILEs are PEM bundles or single DER certificates.
#include "Command.h"

#include "netlib/pki/ChainVerifier.h"

#include <cstdio>
#include <string>

static QbCommand cmdVerify("verify", "verify --ca FILE [--untrusted FILE] CERT", [](const QbArgs &args) {
    std::string ca, untrusted, cert;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--ca" && i + 1 < args.size())
            ca = args[++i];
        else if (args[i] == "--untrusted" && i + 1 < args.size())
            untrusted = args[++i];
        else if (cert.empty() && args[i].rfind("--", 0) != 0)
            cert = args[i];
        else
            return qbUsage("verify");
    }
    if (ca.empty() || cert.empty())
        return qbUsage("verify");
    ChainVerifier v;
    auto load = [&](const std::string &path, bool trusted) {
        std::string bytes;
        if (!qbReadFile(path, bytes)) {
            std::fprintf(stderr, "qbtool verify: cannot read %s\n", path.c_str());
            return false;
        }
        auto certs = ChainVerifier::splitCertificates(bytes);
        if (certs.empty()) {
            std::fprintf(stderr, "qbtool verify: %s holds no certificate\n", path.c_str());
            return false;
        }
        for (auto &c : certs)
            if (!(trusted ? v.addTrusted(c) : v.addUntrusted(c))) {
                std::fprintf(stderr, "qbtool verify: %s holds an unreadable certificate\n", path.c_str());
                return false;
            }
        return true;
    };
    if (!load(ca, true) || (!untrusted.empty() && !load(untrusted, false)))
        return 2;
    std::string bytes;
    if (!qbReadFile(cert, bytes)) {
        std::fprintf(stderr, "qbtool verify: cannot read %s\n", cert.c_str());
        return 2;
    }
    auto leaf = ChainVerifier::splitCertificates(bytes);
    if (leaf.empty()) {
        std::fprintf(stderr, "qbtool verify: %s holds no certificate\n", cert.c_str());
        return 2;
    }
    std::string reason = v.verify(leaf[0]);
    std::printf("%s\n", reason.empty() ? "ok" : reason.c_str());
    return reason.empty() ? 0 : 1;
});
