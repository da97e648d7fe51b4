/*
 * Checks a signed message in one pass: cmsVerifySigned unwraps the nested DER by tag, fills body,
 * collects the embedded certificates and then takes the signers one at a time. For each signer it
 * finds the certificate through issuerAndSerial, picks the digest through digestAlg, checks the
 * signature and lastly asks the store for a chain. The first signer that fails ends the call with
 * its reason in error. The embedded certificates go to the store before the signer loop, because
 * chain building may need them.
 */
#include "netlib/pki/CmsSigned.h"

#include "netlib/base/DataBuffer.h"
#include "netlib/crypto/HashId.h"
#include "netlib/pki/ChainVerifier.h"
#include "netlib/pki/DerWalk.h"

using namespace derwalk;

namespace {
const char *const kSignedData = "1.2.840.113549.1.7.2";
const char *const kMessageDigest = "1.2.840.113549.1.9.4";
const char *const kContentType = "1.2.840.113549.1.9.3";

// One row ties a digest OID to the hash that computes it and to the one RSA signature OID accepted
// with it, so a new digest needs all three.
struct DigestAlg {
    const char *oid;
    int hashId;
    const char *rsaSigOid;
};
const DigestAlg kDigests[] = {
    {"1.2.840.113549.2.5", kHashMd5, "1.2.840.113549.1.1.4"},
    {"1.3.14.3.2.26", kHashSha1, "1.2.840.113549.1.1.5"},
    {"2.16.840.1.101.3.4.2.1", kHashSha256, "1.2.840.113549.1.1.11"},
    {"2.16.840.1.101.3.4.2.2", kHashSha384, "1.2.840.113549.1.1.12"},
    {"2.16.840.1.101.3.4.2.3", kHashSha512, "1.2.840.113549.1.1.13"},
};

const DigestAlg *digestAlg(const std::string &oid)
{
    for (const DigestAlg &d : kDigests)
        if (oid == d.oid)
            return &d;
    return nullptr;
}

// Issuer and serial come back as whole TLVs, tag and length included, so the caller can compare
// them byte for byte with the signer's fields.
bool issuerAndSerial(const std::string &certDer, std::string &issuer, std::string &serial)
{
    Tlv cert;
    if (!readTlv(certDer, 0, certDer.size(), cert))
        return false;
    auto top = children(certDer, cert);
    if (top.empty())
        return false;
    auto t = children(certDer, top[0]);
    // The version field [0] is optional and shifts the rest by one: with it the serial is t[1] and
    // the issuer t[3], without it they are t[0] and t[2].
    size_t i = !t.empty() && t[0].tag == 0xA0 ? 1 : 0;
    if (t.size() < i + 3 || t[i].tag != 0x02)
        return false;
    serial = whole(certDer, t[i]);
    issuer = whole(certDer, t[i + 2]);
    return true;
}
} // namespace

bool cmsVerifySigned(const std::string &der, const std::string *detached, ChainVerifier &store, std::string &body,
                     std::string &error, int64_t now)
{
    body.clear();
    // The early returns below share this reason. body is filled before the signers are checked, so
    // its content counts only after a true result.
    error = "not signed data";
    Tlv ci;
    if (!readTlv(der, 0, der.size(), ci) || ci.tag != 0x30)
        return false;
    auto top = children(der, ci);
    if (top.size() != 2 || top[0].tag != 0x06 || oidText(derwalk::content(der, top[0])) != kSignedData || top[1].tag != 0xA0)
        return false;
    Tlv sd;
    if (!readTlv(der, top[1].contentStart, top[1].end, sd) || sd.tag != 0x30)
        return false;
    auto s = children(der, sd);
    // Version, digest algorithms, content info and the closing SET of signers make four fields at
    // least; certificates and CRLs may stand between the third and the last.
    if (s.size() < 4 || s[2].tag != 0x30 || s.back().tag != 0x31)
        return false;
    auto eci = children(der, s[2]);
    if (eci.empty() || eci[0].tag != 0x06)
        return false;
    const std::string eContentType = whole(der, eci[0]);
    bool haveContent = false;
    // Content carried in the message wins over detached, even when it is an empty octet string,
    // since haveContent and not the size of body decides.
    if (eci.size() > 1 && eci[1].tag == 0xA0) {
        Tlv octets;
        if (!readTlv(der, eci[1].contentStart, eci[1].end, octets))
            return false;
        if (octets.tag == 0x04) {
            body = derwalk::content(der, octets);
        } else if (octets.tag == 0x24) {
            for (const Tlv &p : children(der, octets))
                body += derwalk::content(der, p);
        } else {
            return false;
        }
        haveContent = true;
    }
    if (!haveContent) {
        if (!detached) {
            error = "no content to verify";
            return false;
        }
        body = *detached;
    }
    std::vector<std::string> certs;
    for (size_t i = 3; i + 1 < s.size(); ++i)
        if (s[i].tag == 0xA0)
            for (const Tlv &c : children(der, s[i]))
                if (c.tag == 0x30)
                    certs.push_back(whole(der, c));
    auto signers = children(der, s.back());
    if (signers.empty()) {
        error = "no signers";
        return false;
    }
    for (const std::string &c : certs)
        store.addUntrusted(c);
    for (const Tlv &si : signers) {
        auto f = children(der, si);
        // Version, signer id, digest algorithm, signature algorithm and signature are the five
        // required fields. A signer named by key identifier has another tag in f[1] and is refused
        // here too.
        if (f.size() < 5 || f[1].tag != 0x30 || f[2].tag != 0x30) {
            error = "unreadable signer";
            return false;
        }
        auto ias = children(der, f[1]);
        const std::string *signerCert = nullptr;
        for (const std::string &c : certs) {
            std::string issuer, serial;
            if (ias.size() == 2 && issuerAndSerial(c, issuer, serial) && issuer == whole(der, ias[0]) &&
                serial == whole(der, ias[1]))
                signerCert = &c;
        }
        if (!signerCert) {
            error = "signer certificate not found";
            return false;
        }
        auto dalg = children(der, f[2]);
        const DigestAlg *d = dalg.empty() ? nullptr : digestAlg(oidText(derwalk::content(der, dalg[0])));
        if (!d) {
            error = "unsupported digest algorithm";
            return false;
        }
        // k is the index of the signature algorithm: 3 without signed attributes, 4 after them.
        // The size check after this block therefore asks for five or six fields.
        size_t k = 3;
        std::string signedBytes = body;
        if (f[k].tag == 0xA0) {
            // The attributes are signed as a SET, not under their [0] tag.
            signedBytes = whole(der, f[k]);
            signedBytes[0] = 0x31;
            DataBuffer md;
            if (!hashBytes(reinterpret_cast<const unsigned char *>(body.data()),
                           static_cast<uint32_t>(body.size()), d->hashId, md)) {
                error = "digest failed";
                return false;
            }
            std::string wantDigest(reinterpret_cast<const char *>(md.getData()), md.getSize());
            // Both attributes must be found and match, so a missing one fails like a wrong one.
            // The content type is compared as a whole TLV with the type the message names.
            bool digestOk = false, typeOk = false;
            for (const Tlv &attr : children(der, f[k])) {
                auto a = children(der, attr);
                if (a.size() != 2 || a[1].tag != 0x31)
                    continue;
                std::string type = oidText(derwalk::content(der, a[0]));
                auto vals = children(der, a[1]);
                if (vals.size() != 1)
                    continue;
                if (type == kMessageDigest)
                    digestOk = vals[0].tag == 0x04 && vals[0].end > vals[0].contentStart &&
                               derwalk::content(der, vals[0]) == wantDigest;
                else if (type == kContentType)
                    typeOk = whole(der, vals[0]) == eContentType;
            }
            if (!digestOk || !typeOk) {
                error = "message digest mismatch";
                return false;
            }
            ++k;
        }
        if (f.size() < k + 2 || f[k].tag != 0x30 || f[k + 1].tag != 0x04) {
            error = "unreadable signer";
            return false;
        }
        auto salg = children(der, f[k]);
        std::string sigAlg = salg.empty() ? "" : oidText(derwalk::content(der, salg[0]));
        // rsaEncryption names the key; the digest comes from the signer's digest algorithm.
        if (sigAlg == "1.2.840.113549.1.1.1")
            sigAlg = d->rsaSigOid;
        // Ties the signature's hash to the signer's digest: a SHA-256 signer needs
        // 1.2.840.113549.1.1.11, given directly or through the replacement above, and the SHA-1
        // form is refused for it.
        if (sigAlg != d->rsaSigOid) {
            error = "unsupported signature algorithm";
            return false;
        }
        ParsedCert pc;
        if (!parseCertDer(*signerCert, pc) ||
            !verifySignatureWithSpki(pc.spki, sigAlg, signedBytes, derwalk::content(der, f[k + 1]))) {
            error = "signature failure";
            return false;
        }
        // An empty string means the chain holds; other text is the reason it does not.
        std::string chain = store.verify(*signerCert, now);
        if (!chain.empty()) {
            error = "signer certificate: " + chain;
            return false;
        }
    }
    error.clear();
    return true;
}
