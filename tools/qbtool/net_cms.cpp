// qbtool cms encrypt CERT IN OUT | cms decrypt [KEY CERT] IN OUT: CMS
// enveloped data (DER) to one recipient with RSA key transport, made and
// opened by the library's public-key facade (without KEY and CERT it finds
// the recipient's key in the certificate stores); cms verify [--ca FILE]
// [--certs FILE] IN [OUT]: signed data (DER or streamed BER) checked as the
// library checks it: the signer's certificate from the message, from
// --certs or from the user's and the machine's certificate stores, chained
// to --ca or to the ROOT stores. Keys, certificates and messages in PEM or DER.
#include "Command.h"
#include "FirstErrorLog.h"
#include "NetPki.h"

#include "netlib/base/LogBase.h"
#include "netlib/crypto/ClsCrypt.h"
#include "netlib/crypto/CryptNames.h"
#include "netlib/pki/ChainVerifier.h"
#include "netlib/pki/Certificate.h"
#include "netlib/pki/ClsCert.h"
#include "netlib/pki/CryptPkiRoute.h"
#include "netlib/pki/Pkcs7.h"
#include "netlib/pki/SystemCerts.h"

#include <cstring>
#include <memory>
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

bool readBytes(const std::string &path, DataBuffer &out)
{
    std::string bytes;
    if (!readPlain(path, bytes))
        return false;
    if (bytes.size() > 0x7FFFFFFFu) {
        std::fprintf(stderr, "qbtool cms: %s is too large\n", path.c_str());
        return false;
    }
    return out.append(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

int writeOut(const std::string &path, const std::string &bytes)
{
    if (qbWriteFile(path, bytes))
        return 0;
    std::fprintf(stderr, "qbtool cms: cannot write %s\n", path.c_str());
    return 2;
}

// The library's public-key facade with the content cipher qbtool writes:
// AES-256-CBC, which every openssl opens without its legacy provider.
void pkiFacade(ClsCrypt &crypt)
{
    crypt.setCryptAlgorithmId(kCryptPki);
    crypt.setKeyLength(256);
    CryptPkiRoute::of(crypt).setContentAlgorithm(kCryptAes);
}

int encrypt(const QbArgs &args)
{
    if (args.size() != 4)
        return qbUsage("cms");
    DataBuffer certDer, in;
    if (!netPkiReadDer("cms", args[1], certDer) || !readBytes(args[2], in))
        return 2;
    LogNull quiet;
    Certificate *cert = Certificate::createFromDer(certDer.getData(), certDer.getSize(), quiet, 0);
    if (!cert) {
        std::fprintf(stderr, "qbtool cms: %s holds no readable certificate\n", args[1].c_str());
        return 2;
    }
    ClsCrypt crypt;
    pkiFacade(crypt);
    CryptPkiRoute::of(crypt).addEncryptCert(cert);
    FirstErrorLog log;
    std::unique_ptr<DataBuffer> out(crypt.encryptWhole(in, nullptr, log));
    if (!out) {
        std::fprintf(stderr, "qbtool cms: %s\n", log.reason().c_str());
        return 1;
    }
    return writeOut(args[3], str(*out));
}

// decrypt KEY CERT IN OUT opens with the key given; decrypt IN OUT searches
// the user's and the machine's certificate stores for the recipient's key.
int decrypt(const QbArgs &args)
{
    if (args.size() != 5 && args.size() != 3)
        return qbUsage("cms");
    const bool chosen = args.size() == 5;
    DataBuffer key, certDer, in;
    if (chosen && (!netPkiReadDer("cms", args[1], key) || !netPkiReadDer("cms", args[2], certDer)))
        return 2;
    if (!netPkiReadDer("cms", args[chosen ? 3 : 1], in))
        return 2;
    ClsCrypt crypt;
    pkiFacade(crypt);
    if (chosen) {
        LogNull quiet;
        Certificate *cert = Certificate::createFromDer(certDer.getData(), certDer.getSize(), quiet, 0);
        if (!cert) {
            key.secureClear();
            std::fprintf(stderr, "qbtool cms: %s holds no readable certificate\n", args[2].c_str());
            return 2;
        }
        CryptPkiRoute &route = CryptPkiRoute::of(crypt);
        route.setDecryptCert(new ClsCert(cert, nullptr, false));
        route.setPrivateKey(key);
        key.secureClear();
    }
    FirstErrorLog log;
    std::unique_ptr<DataBuffer> out(crypt.decryptWhole(in, log));
    if (!out) {
        std::fprintf(stderr, "qbtool cms: %s\n", log.reason().c_str());
        return 1;
    }
    return writeOut(args[chosen ? 4 : 2], str(*out));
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

static QbCommand cmdCms("cms", "cms encrypt CERT IN OUT | cms decrypt [KEY CERT] IN OUT | cms verify [--ca FILE] [--certs FILE] IN [OUT]",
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
