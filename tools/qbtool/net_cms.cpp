// qbtool cms encrypt CERT IN OUT | cms decrypt KEY CERT IN OUT: CMS enveloped
// data (DER) to one recipient with RSA key transport; cms verify --ca FILE IN
// [OUT]: signed data checked against the trusted certificates. Keys,
// certificates and messages in PEM or DER.
#include "Command.h"
#include "NetPki.h"

#include "netlib/pki/ChainVerifier.h"
#include "netlib/pki/CmsEnveloped.h"
#include "netlib/pki/CmsSigned.h"

#include <string>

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

// cms verify --ca FILE IN [OUT]: "ok" (exit 0) or the reason (1); OUT gets
// the signed content.
int cmsVerifyCommand(const QbArgs &args)
{
    if ((args.size() != 4 && args.size() != 5) || args[1] != "--ca")
        return qbUsage("cms");
    std::string caBytes;
    if (!readPlain(args[2], caBytes))
        return 2;
    ChainVerifier store;
    auto cas = ChainVerifier::splitCertificates(caBytes);
    if (cas.empty()) {
        std::fprintf(stderr, "qbtool cms: %s holds no certificate\n", args[2].c_str());
        return 2;
    }
    for (auto &c : cas)
        store.addTrusted(c);
    DataBuffer in;
    if (!netPkiReadDer("cms", args[3], in))
        return 2;
    std::string body, error;
    if (!cmsVerifySigned(str(in), nullptr, store, body, error)) {
        std::printf("%s\n", error.c_str());
        return 1;
    }
    std::printf("ok\n");
    return args.size() == 5 ? writeOut(args[4], body) : 0;
}
} // namespace

static QbCommand cmdCms("cms", "cms encrypt CERT IN OUT | cms decrypt KEY CERT IN OUT | cms verify --ca FILE IN [OUT]",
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
