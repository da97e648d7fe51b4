// qbtool cms encrypt CERT IN OUT | cms decrypt KEY CERT IN OUT: CMS enveloped
// data (DER) to one recipient with RSA key transport; cms verify [--ca FILE]
// [--certs FILE] IN [OUT]: signed data (DER or streamed BER) checked as the
// library checks it: the signer's certificate from the message, from
// --certs or from the user's and the machine's certificate stores, chained
// to --ca or to the ROOT stores. Keys, certificates and messages in PEM or DER.
#include "Command.h"
#include "NetPki.h"

#include "netlib/base/LogBase.h"
#include "netlib/pki/ChainVerifier.h"
#include "netlib/pki/CmsEnveloped.h"
#include "netlib/pki/Pkcs7.h"
#include "netlib/pki/SystemCerts.h"

#include <cstring>
#include <string>
#include <vector>

namespace {
std::string str(const DataBuffer &b) { return std::string(reinterpret_cast<const char *>(b.getData()), b.getSize()); }

bool readPlain(const std::string &path, std::string &out)
{
    if (qbReadFile(path, out))
        return true;
    std::fprintf(stderr, "qbtool cms: cannot read %s\n", path.c_str());
    return false;
}

int writeOut(const std::string &path, const std::string &bytes)
{
    if (qbWriteFile(path, bytes))
        return 0;
    std::fprintf(stderr, "qbtool cms: cannot write %s\n", path.c_str());
    return 2;
}

int encrypt(const QbArgs &args)
{
    if (args.size() != 4)
        return qbUsage("cms");
    DataBuffer cert;
    std::string in;
    if (!netPkiReadDer("cms", args[1], cert) || !readPlain(args[2], in))
        return 2;
    std::string out, error;
    if (!cmsEnvelope({str(cert)}, in, out, error)) {
        std::fprintf(stderr, "qbtool cms: %s\n", error.c_str());
        return 1;
    }
    return writeOut(args[3], out);
}

int decrypt(const QbArgs &args)
{
    if (args.size() != 5)
        return qbUsage("cms");
    DataBuffer key, cert, in;
    if (!netPkiReadDer("cms", args[1], key) || !netPkiReadDer("cms", args[2], cert) ||
        !netPkiReadDer("cms", args[3], in))
        return 2;
    std::string out, error;
    bool ok = cmsDecryptEnveloped(str(in), str(cert), str(key), out, error);
    key.secureClear();
    if (!ok) {
        std::fprintf(stderr, "qbtool cms: %s\n", error.c_str());
        return 1;
    }
    return writeOut(args[4], out);
}

// Keeps the error lines of a verification for the user, and the notes that
// say why a signer did not count.
class ErrorLines : public LogBase {
public:
    std::vector<std::string> lines;
    bool logError(const char *t) override
    {
        lines.emplace_back(t ? t : "");
        return true;
    }
    bool logInfo(const char *t) override
    {
        if (t && (std::strncmp(t, "Cannot ", 7) == 0 || std::strncmp(t, "Failed ", 7) == 0))
            lines.emplace_back(t);
        return true;
    }
    bool logData(const char *name, const char *value) override
    {
        if (name && !std::strcmp(name, "reason"))
            lines.emplace_back(std::string("reason: ") + (value ? value : ""));
        return true;
    }
};

bool addCertificates(const std::string &path, bool anchors, SystemCerts &finder)
{
    std::string bytes;
    if (!readPlain(path, bytes))
        return false;
    auto certs = ChainVerifier::splitCertificates(bytes);
    if (certs.empty()) {
        std::fprintf(stderr, "qbtool cms: %s holds no certificate\n", path.c_str());
        return false;
    }
    LogNull quiet;
    for (auto &c : certs) {
        DataBuffer der;
        der.append(c.data(), static_cast<uint32_t>(c.size()));
        if (!(anchors ? finder.addTrustAnchor(der, quiet) : finder.addCertificate("certs", der, nullptr, quiet, false))) {
            std::fprintf(stderr, "qbtool cms: %s holds an unreadable certificate\n", path.c_str());
            return false;
        }
    }
    return true;
}

// cms verify [--ca FILE] [--certs FILE] IN [OUT]: "ok" (exit 0) or the
// reasons (1); OUT gets the signed content.
int cmsVerifyCommand(const QbArgs &args)
{
    SystemCerts finder;
    std::vector<std::string> files;
    for (size_t i = 1; i < args.size(); ++i) {
        if ((args[i] == "--ca" || args[i] == "--certs") && i + 1 < args.size()) {
            if (!addCertificates(args[i + 1], args[i] == "--ca", finder))
                return 2;
            ++i;
        } else if (args[i].rfind("--", 0) == 0) {
            return qbUsage("cms");
        } else {
            files.push_back(args[i]);
        }
    }
    if (files.empty() || files.size() > 2)
        return qbUsage("cms");
    DataBuffer in;
    if (!netPkiReadDer("cms", files[0], in))
        return 2;
    Pkcs7 message;
    ErrorLines log;
    bool useCryptoApi = false;
    DataBuffer body;
    const bool loaded = message.ExtractCertsFromSignedData1(in, nullptr, useCryptoApi, &finder, log, false);
    if (!loaded || message.contentType() != Pkcs7::kSignedData) {
        std::printf("not signed data\n");
        return 1;
    }
    if (message.signedData()->m_detached) {
        std::printf("detached signature: the message carries no content to verify\n");
        return 1;
    }
    if (!message.verifyOpaqueSignature(body, finder, log, false)) {
        for (const std::string &l : log.lines)
            std::printf("%s\n", l.c_str());
        return 1;
    }
    std::printf("ok\n");
    return files.size() == 2 ? writeOut(files[1], std::string(reinterpret_cast<const char *>(body.getData()), body.getSize())) : 0;
}
} // namespace

static QbCommand cmdCms("cms", "cms encrypt CERT IN OUT | cms decrypt KEY CERT IN OUT | cms verify [--ca FILE] [--certs FILE] IN [OUT]",
                        [](const QbArgs &args) {
                            if (args.empty())
                                return qbUsage("cms");
                            if (args[0] == "encrypt")
                                return encrypt(args);
                            if (args[0] == "decrypt")
                                return decrypt(args);
                            if (args[0] == "verify")
                                return cmsVerifyCommand(args);
                            return qbUsage("cms");
                        });
