/*
 * Writes and opens CMS EnvelopedData messages. For writing, a fresh AES-256 key encrypts the
 * content in CBC mode, and that key is RSA-encrypted once for each recipient. Opening goes the
 * other way: the certificate's issuer and serial pick the recipient entry, the private key
 * recovers the content key, and that key decrypts the content. Both directions share runCbc for
 * the cipher and issuerAndSerial for naming a recipient. A failure returns false with a reason in
 * error and leaves out empty.
 */
#include "netlib/pki/CmsEnveloped.h"

#include "netlib/base/DataBuffer.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/SystemServices.h"
#include "netlib/crypto/ClsCrypt.h"
#include "netlib/crypto/CryptNames.h"
#include "netlib/pki/Asn1.h"
#include "netlib/pki/ChainVerifier.h"
#include "netlib/crypto/HashId.h"
#include "netlib/pki/RsaKey.h"
#include "netlib/pki/RsaKeyFormats.h"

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
    // 3DES counts 192 bits, parity included, since the recovered key is checked for bits / 8
    // octets, here 24.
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

// Encrypts or decrypts one buffer in CBC mode. out receives whatever the cipher produced even when
// the result is false, so callers have to discard it then. The local buffers for key and output
// are wiped; the caller's strings are its own to clear.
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

int id(const Asn1 *n) { return n ? n->identifierOctet() : -1; }

// The issuer Name and serial INTEGER (whole encodings) of a certificate.
bool issuerAndSerial(const std::string &certDer, std::string &issuer, std::string &serial)
{
    // Whole encodings are returned so that they can be put into a message or compared byte for
    // byte. The signature algorithm lies between serial and issuer, hence i + 2.
    std::unique_ptr<Asn1> cert = asnDecodeDerExact(certDer);
    if (!cert || cert->numChildren() == 0)
        return false;
    std::vector<Asn1 *> t = asnChildren(*cert->childAt(0));
    size_t i = !t.empty() && id(t[0]) == 0xA0 ? 1 : 0;
    if (t.size() < i + 3 || id(t[i]) != 0x02)
        return false;
    serial = asnWhole(certDer, *t[i]);
    issuer = asnWhole(certDer, *t[i + 2]);
    return true;
}

Asn1 *octets(const std::string &s)
{
    return Asn1::newOctetString(reinterpret_cast<const unsigned char *>(s.data()), static_cast<uint32_t>(s.size()));
}

// The sequence owns the parts from here on, so a caller must not delete a node it passed in.
Asn1 *sequenceOf(std::initializer_list<Asn1 *> parts)
{
    Asn1 *seq = Asn1::newSequence();
    for (Asn1 *p : parts)
        seq->appendChild(p);
    return seq;
}

// The octets of a primitive OCTET STRING or of the pieces of a constructed
// one (as BER streaming writes them).
void appendOctets(const std::string &src, const Asn1 &node, std::string &out)
{
    if (node.isPrimitive()) {
        out += asnContent(src, node);
        return;
    }
    // Pieces may themselves be constructed, so this recurses; pieces holding ab and cd come out as
    // abcd.
    for (const Asn1 *piece : asnChildren(node))
        appendOctets(src, *piece, out);
}
} // namespace

// Builds one message for all recipients or none: a single unreadable certificate or unusable key
// ends the call. error is written only on failure.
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
    std::unique_ptr<Asn1> infos(Asn1::newSet());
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
        // The certificate's own issuer and serial encodings, read back as nodes.
        Asn1 *issuerNode = Asn1::decodeDerExact(reinterpret_cast<const unsigned char *>(issuer.data()),
                                                static_cast<uint32_t>(issuer.size()), log);
        Asn1 *serialNode = Asn1::decodeDerExact(reinterpret_cast<const unsigned char *>(serial.data()),
                                                static_cast<uint32_t>(serial.size()), log);
        // Both nodes are decoded before the test, so one may exist while the other is null; no
        // tree owns them yet, so they are deleted here.
        if (!issuerNode || !serialNode) {
            delete issuerNode;
            delete serialNode;
            error = "a recipient certificate is unreadable";
            return false;
        }
        // cmsDecryptEnveloped looks for exactly these four fields: version, issuer with serial,
        // algorithm, wrapped key.
        infos->appendChild(sequenceOf({Asn1::newIntegerFromInt(0), sequenceOf({issuerNode, serialNode}),
                                       sequenceOf({Asn1::newOid(kRsaEncryption), Asn1::newNull()}),
                                       Asn1::newOctetString(wrapped.getData(), wrapped.getSize())}));
    }
    std::string encrypted;
    // The cipher gives nothing for empty input, where CMS wants one block of
    // padding: that block is the first output block of a padded full block.
    const bool empty = content.empty();
    // Sixteen octets of 0x10 are the padding block of empty content. The cipher adds a second
    // block after them, 32 octets in all, and the cut to 16 leaves the one wanted.
    bool ok = runCbc(true, "aes", 256, key, iv, empty ? std::string(16, '\x10') : content, encrypted);
    if (ok && empty)
        encrypted.resize(16);
    // Padding adds 1 to 16 octets: content of 16 or 20 octets gives 32, and empty content gives
    // 16.
    if (!ok || encrypted.size() != (content.size() / 16 + 1) * 16) {
        key.assign(key.size(), '\0');
        error = "content encryption failed";
        return false;
    }
    key.assign(key.size(), '\0');
    auto *body = new DataBuffer; // the node takes it over
    body->append(encrypted.data(), static_cast<uint32_t>(encrypted.size()));
    // The IV travels as the algorithm's parameter, and the ciphertext sits directly under a
    // primitive [0] tag, which decryption meets as 0x80.
    Asn1 *eci = sequenceOf({Asn1::newOid(kData), sequenceOf({Asn1::newOid("2.16.840.1.101.3.4.1.42"), octets(iv)}),
                            Asn1::newContextPrimitive(0, body)});
    // release hands the recipient set to the tree, which ci then owns as a whole.
    Asn1 *env = sequenceOf({Asn1::newIntegerFromInt(0), infos.release(), eci});
    Asn1 *explicit0 = Asn1::newContextConstructed(0);
    explicit0->appendChild(env);
    std::unique_ptr<Asn1> ci(sequenceOf({Asn1::newOid(kEnvelopedData), explicit0}));
    DataBuffer der;
    if (!ci->encodeDer(der, false, nullptr, log)) {
        error = "the message could not be encoded";
        return false;
    }
    out = str(der);
    return true;
}

bool cmsDecryptEnveloped(const std::string &der, const std::string &certDer, const std::string &privateKeyDer,
                         std::string &out, std::string &error)
{
    out.clear();
    // Set in advance for the structural checks that return without a message of their own; cleared
    // at the end on success.
    error = "not enveloped data";
    // BER as well as DER: streaming writers use indefinite lengths.
    std::unique_ptr<Asn1> ci = asnDecodeBer(der);
    if (!ci || id(ci.get()) != 0x30)
        return false;
    std::vector<Asn1 *> top = asnChildren(*ci);
    if (top.size() != 2 || asnOidText(*top[0]) != kEnvelopedData || id(top[1]) != 0xA0 ||
        top[1]->numChildren() == 0)
        return false;
    const Asn1 *env = top[1]->childAt(0);
    if (id(env) != 0x30)
        return false;
    std::vector<Asn1 *> e = asnChildren(*env);
    // Index 0 is the version, which is not examined.
    size_t i = 1;
    if (i < e.size() && id(e[i]) == 0xA0) // originatorInfo
        ++i;
    if (e.size() < i + 2 || id(e[i]) != 0x31 || id(e[i + 1]) != 0x30)
        return false;
    std::string issuer, serial;
    if (!issuerAndSerial(certDer, issuer, serial)) {
        error = "the certificate is unreadable";
        return false;
    }
    std::string wrapped;
    bool found = false;
    // An entry must name certDer by issuer and serial in identical bytes. Entries of another shape
    // or for someone else are skipped, but a matching entry with another key algorithm ends the
    // call without trying later ones.
    for (const Asn1 *ri : asnChildren(*e[i])) {
        if (id(ri) != 0x30)
            continue; // other recipient kinds
        std::vector<Asn1 *> f = asnChildren(*ri);
        if (f.size() != 4 || id(f[1]) != 0x30 || id(f[3]) != 0x04)
            continue;
        std::vector<Asn1 *> ias = asnChildren(*f[1]);
        if (ias.size() != 2 || asnWhole(der, *ias[0]) != issuer || asnWhole(der, *ias[1]) != serial)
            continue;
        std::vector<Asn1 *> alg = asnChildren(*f[2]);
        if (alg.empty() || asnOidText(*alg[0]) != kRsaEncryption) {
            error = "unsupported key transport";
            return false;
        }
        wrapped = asnContent(der, *f[3]);
        found = true;
        break;
    }
    if (!found) {
        error = "no recipient entry for the certificate";
        return false;
    }
    std::vector<Asn1 *> eci = asnChildren(*e[i + 1]);
    if (eci.size() < 3 || id(eci[1]) != 0x30) {
        error = "no encrypted content";
        return false;
    }
    std::vector<Asn1 *> calg = asnChildren(*eci[1]);
    const char *name = nullptr;
    int bits = 0;
    // The parameter has to be an OCTET STRING because it is used as the IV.
    if (calg.size() != 2 || id(calg[1]) != 0x04 || !contentCipher(asnOidText(*calg[0]), name, bits)) {
        error = "unsupported content cipher";
        return false;
    }
    std::string iv = asnContent(der, *calg[1]);
    std::string encrypted;
    // 0x80 is content in one piece, 0xA0 content split into OCTET STRINGs; appendOctets handles
    // both.
    if (id(eci[2]) == 0x80 || id(eci[2]) == 0xA0) {
        appendOctets(der, *eci[2], encrypted);
    } else {
        error = "no encrypted content";
        return false;
    }
    LogNull log;
    DataBuffer key;
    RsaKey rk;
    // The recovered key must have the length the content cipher needs, such as 16 octets for 128
    // bits, before it is used.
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
    // runCbc fills out even on failure, so partial plaintext is dropped here.
    if (!ok) {
        out.clear();
        error = "content decryption failed";
        return false;
    }
    error.clear();
    return true;
}
