#include "netlib/pki/CmsEnveloped.h"

#include "netlib/base/DataBuffer.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/SystemServices.h"
#include "netlib/crypto/ClsCrypt.h"
#include "netlib/crypto/CryptNames.h"
#include "netlib/pki/ChainVerifier.h"
#include "netlib/pki/DerWalk.h"
#include "netlib/crypto/HashId.h"
#include "netlib/pki/RsaKey.h"
#include "netlib/pki/RsaKeyFormats.h"

using namespace derwalk;

namespace {
const char *const kEnvelopedData = "1.2.840.113549.1.7.3";
const char *const kData = "1.2.840.113549.1.7.1";
const char *const kRsaEncryption = "1.2.840.113549.1.1.1";

DataBuffer buf(const std::string &s)
{
    DataBuffer b;
    b.append(s.data(), static_cast<uint32_t>(s.size()));
    return b;
}

std::string str(const DataBuffer &b) { return std::string(reinterpret_cast<const char *>(b.getData()), b.getSize()); }

// Cipher name and key bits of a content-encryption algorithm.
bool contentCipher(const std::string &oid, const char *&name, int &bits)
{
    if (oid == "2.16.840.1.101.3.4.1.2")
        name = "aes", bits = 128;
    else if (oid == "2.16.840.1.101.3.4.1.22")
        name = "aes", bits = 192;
    else if (oid == "2.16.840.1.101.3.4.1.42")
        name = "aes", bits = 256;
    else if (oid == "1.2.840.113549.3.7")
        name = "3des", bits = 192;
    else
        return false;
    return true;
}

bool runCbc(bool encrypt, const char *name, int bits, const std::string &key, const std::string &iv,
            const std::string &in, std::string &out)
{
    ClsCrypt c;
    c.setCryptAlgorithm(name);
    c.setKeyLength(bits);
    c.setCipherMode(kCipherModeCbc);
    c.setPaddingScheme(0);
    DataBuffer k = buf(key);
    c.setSecretKeyDb(k);
    k.secureClear();
    c.setIVDb(buf(iv));
    DataBuffer input = buf(in), output;
    LogNull log;
    bool ok = encrypt ? c.encryptBytes(input, output, nullptr, log, false) : c.decryptBytes(input, output, log);
    out = str(output);
    output.secureClear();
    return ok;
}

// The issuer Name and serial INTEGER (whole encodings) of a certificate.
bool issuerAndSerial(const std::string &certDer, std::string &issuer, std::string &serial)
{
    Tlv cert;
    if (!readTlv(certDer, 0, certDer.size(), cert))
        return false;
    auto top = children(certDer, cert);
    if (top.empty())
        return false;
    auto t = children(certDer, top[0]);
    size_t i = !t.empty() && t[0].tag == 0xA0 ? 1 : 0;
    if (t.size() < i + 3 || t[i].tag != 0x02)
        return false;
    serial = whole(certDer, t[i]);
    issuer = whole(certDer, t[i + 2]);
    return true;
}
} // namespace

bool cmsEnvelope(const std::vector<std::string> &recipients, const std::string &content, std::string &out,
                 std::string &error)
{
    out.clear();
    if (recipients.empty()) {
        error = "no recipient certificates";
        return false;
    }
    std::string key(32, '\0'), iv(16, '\0');
    if (!systemRandomBytes(key.size(), key.data()) || !systemRandomBytes(iv.size(), iv.data())) {
        error = "no random bytes";
        return false;
    }
    std::string infos;
    LogNull log;
    for (const std::string &r : recipients) {
        ParsedCert pc;
        std::string issuer, serial;
        if (!parseCertDer(r, pc) || !issuerAndSerial(r, issuer, serial)) {
            error = "a recipient certificate is unreadable";
            return false;
        }
        DataBuffer wrapped;
        RsaKey rk;
        if (!rsaAnyDerToKey(buf(pc.spki), rk, log) ||
            !rsaEncrypt(reinterpret_cast<const unsigned char *>(key.data()), static_cast<uint32_t>(key.size()),
                        nullptr, 0, kHashSha1, 1, rk, 0, wrapped, false, log) ||
            wrapped.getSize() == 0) {
            error = "a recipient certificate holds no usable RSA key";
            return false;
        }
        infos += tlv(0x30, tlv(0x02, std::string(1, '\0')) + tlv(0x30, issuer + serial) +
                               tlv(0x30, oid(kRsaEncryption) + tlv(0x05, "")) + tlv(0x04, str(wrapped)));
    }
    std::string encrypted;
    // The cipher gives nothing for empty input, where CMS wants one block of
    // padding: that block is the first output block of a padded full block.
    const bool empty = content.empty();
    bool ok = runCbc(true, "aes", 256, key, iv, empty ? std::string(16, '\x10') : content, encrypted);
    if (ok && empty)
        encrypted.resize(16);
    if (!ok || encrypted.size() != (content.size() / 16 + 1) * 16) {
        key.assign(key.size(), '\0');
        error = "content encryption failed";
        return false;
    }
    key.assign(key.size(), '\0');
    std::string eci =
        tlv(0x30, oid(kData) + tlv(0x30, oid("2.16.840.1.101.3.4.1.42") + tlv(0x04, iv)) + tlv(0x80, encrypted));
    std::string env = tlv(0x30, tlv(0x02, std::string(1, '\0')) + tlv(0x31, infos) + eci);
    out = tlv(0x30, oid(kEnvelopedData) + tlv(0xA0, env));
    return true;
}

bool cmsDecryptEnveloped(const std::string &der, const std::string &certDer, const std::string &privateKeyDer,
                         std::string &out, std::string &error)
{
    out.clear();
    error = "not enveloped data";
    Tlv ci;
    if (!readTlv(der, 0, der.size(), ci) || ci.tag != 0x30)
        return false;
    auto top = children(der, ci);
    if (top.size() != 2 || top[0].tag != 0x06 || oidText(content(der, top[0])) != kEnvelopedData ||
        top[1].tag != 0xA0)
        return false;
    Tlv env;
    if (!readTlv(der, top[1].contentStart, top[1].end, env) || env.tag != 0x30)
        return false;
    auto e = children(der, env);
    size_t i = 1;
    if (i < e.size() && e[i].tag == 0xA0) // originatorInfo
        ++i;
    if (e.size() < i + 2 || e[i].tag != 0x31 || e[i + 1].tag != 0x30)
        return false;
    std::string issuer, serial;
    if (!issuerAndSerial(certDer, issuer, serial)) {
        error = "the certificate is unreadable";
        return false;
    }
    std::string wrapped;
    bool found = false;
    for (const Tlv &ri : children(der, e[i])) {
        if (ri.tag != 0x30)
            continue; // other recipient kinds
        auto f = children(der, ri);
        if (f.size() != 4 || f[1].tag != 0x30 || f[3].tag != 0x04)
            continue;
        auto ias = children(der, f[1]);
        if (ias.size() != 2 || whole(der, ias[0]) != issuer || whole(der, ias[1]) != serial)
            continue;
        auto alg = children(der, f[2]);
        if (alg.empty() || oidText(content(der, alg[0])) != kRsaEncryption) {
            error = "unsupported key transport";
            return false;
        }
        wrapped = content(der, f[3]);
        found = true;
        break;
    }
    if (!found) {
        error = "no recipient entry for the certificate";
        return false;
    }
    auto eci = children(der, e[i + 1]);
    if (eci.size() < 3 || eci[1].tag != 0x30) {
        error = "no encrypted content";
        return false;
    }
    auto calg = children(der, eci[1]);
    const char *name = nullptr;
    int bits = 0;
    if (calg.size() != 2 || calg[1].tag != 0x04 || !contentCipher(oidText(content(der, calg[0])), name, bits)) {
        error = "unsupported content cipher";
        return false;
    }
    std::string iv = content(der, calg[1]);
    std::string encrypted;
    if (eci[2].tag == 0x80) {
        encrypted = content(der, eci[2]);
    } else if (eci[2].tag == 0xA0) {
        for (const Tlv &piece : children(der, eci[2]))
            encrypted += content(der, piece);
    } else {
        error = "no encrypted content";
        return false;
    }
    LogNull log;
    DataBuffer key;
    RsaKey rk;
    if (!rsaAnyDerToKey(buf(privateKeyDer), rk, log) || rk.keyType != 1 ||
        !rsaDecrypt(reinterpret_cast<const unsigned char *>(wrapped.data()), static_cast<uint32_t>(wrapped.size()),
                    nullptr, 0, kHashSha1, 1, false, rk, 1, key, false, log) ||
        key.getSize() != static_cast<uint32_t>(bits / 8)) {
        key.secureClear();
        error = "the content key could not be recovered";
        return false;
    }
    std::string k = str(key);
    key.secureClear();
    bool ok = runCbc(false, name, bits, k, iv, encrypted, out);
    k.assign(k.size(), '\0');
    if (!ok) {
        out.clear();
        error = "content decryption failed";
        return false;
    }
    error.clear();
    return true;
}
