/*
 * Parses X.509 certificates into ParsedCert records, then builds and judges paths made of them.
 * The two pools of a ChainVerifier are filled first; verify then starts at the leaf and adds one
 * issuer at a time, matched by name and confirmed by signedBy, until a trusted certificate is
 * reached. Only then are constraints and dates checked over the finished path.
 * verifySignatureWithSpki does the cryptography and needs no ChainVerifier.
 */
#include "netlib/pki/ChainVerifier.h"

#include "netlib/base/DataBuffer.h"
#include "netlib/base/ExtPtrArray.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/crypto/HashId.h"
#include "netlib/pki/Asn1.h"
#include "netlib/pki/DiffieHellman.h"
#include "netlib/pki/RsaKey.h"
#include "netlib/pki/RsaKeyFormats.h"

#include <tommath.h>

#include <ctime>

namespace {

// Counts the days from 1970-01-01 to a Gregorian date. The year is taken to start in March, so the
// leap day is its last day; years are grouped in eras of 400, each 146097 days long. For
// 1970-01-01 the year becomes 1969, era 4, year of era 369 and day of year 306, giving 4 * 146097
// + 135080 - 719468 = 0.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// A missing node gives -1, which no tag equals, so the tag tests need no null check of their own.
int id(const Asn1 *n) { return n ? n->identifierOctet() : -1; }

bool parseExtensions(const std::string &s, const Asn1 &exts, ParsedCert &out)
{
    for (const Asn1 *e : asnChildren(exts)) {
        std::vector<Asn1 *> f = asnChildren(*e);
        // A critical flag may stand between the OID and the value, hence f.back() instead of f[1].
        if (f.size() < 2 || id(f[0]) != 0x06 || id(f.back()) != 0x04)
            return false;
        const std::string oid = asnOidText(*f[0]);
        const std::string value = asnContent(s, *f.back());
        const bool known = oid == "2.5.29.19" || oid == "2.5.29.15";
        if (!known) {
            // Extensions we do not read need only be one well-formed element.
            LogNull quiet;
            ExtPtrArray one;
            uint32_t used = 0;
            bool ok = value.size() >= 2 &&
                      Asn1::decodeBer(reinterpret_cast<const unsigned char *>(value.data()),
                                      static_cast<uint32_t>(value.size()), one, 1, false, used, nullptr, quiet) &&
                      one.getCount() == 1;
            one.removeAllObjects();
            if (!ok)
                return false;
            continue;
        }
        std::unique_ptr<Asn1> val = asnDecodeDerExact(value);
        if (!val)
            return false;
        if (oid == "2.5.29.19") {
            if (id(val.get()) != 0x30)
                return false;
            out.hasBasicConstraints = true;
            for (const Asn1 *c : asnChildren(*val)) {
                if (id(c) == 0x01) {
                    const std::string b = asnContent(value, *c);
                    out.isCa = !b.empty() && b[0] != 0;
                } else if (id(c) == 0x02) {
                    std::string n = asnContent(value, *c);
                    // At most three octets and no sign bit, so the value is not negative and fits
                    // an int: content octets 01 00 give 256, and FF is refused.
                    if (n.empty() || n.size() > 3 || (static_cast<unsigned char>(n[0]) & 0x80))
                        return false;
                    int v = 0;
                    for (unsigned char b : n)
                        v = (v << 8) | b;
                    out.pathLen = v;
                }
            }
        } else {
            std::string bits = asnContent(value, *val);
            if (id(val.get()) != 0x03 || bits.empty())
                return false;
            out.hasKeyUsage = true;
            out.keyUsage = 0;
            // The first content octet counts the unused bits, so flags start at index 1, with bit
            // 0 the highest bit of that octet. Contents 01 06 set bits 5 and 6, keyUsage 0x60,
            // which includes kKuKeyCertSign.
            for (size_t i = 1; i < bits.size() && i < 3; ++i)
                for (int b = 0; b < 8; ++b)
                    if (static_cast<unsigned char>(bits[i]) & (0x80 >> b))
                        out.keyUsage |= 1u << ((i - 1) * 8 + b);
        }
    }
    return true;
}

bool bytesToMp(const std::string &c, mp_int *m)
{
    return mp_from_ubin(m, reinterpret_cast<const unsigned char *>(c.data()), c.size()) == MP_OKAY;
}

// Maps a signature algorithm OID to its hash and tells in dsa whether it is a DSA one. An unknown
// OID gives 0 with dsa left true, so the return value has to be tested first.
int hashOfSigAlg(const std::string &oid, bool &dsa)
{
    dsa = false;
    if (oid == "1.2.840.113549.1.1.4")
        return kHashMd5;
    if (oid == "1.2.840.113549.1.1.5")
        return kHashSha1;
    if (oid == "1.2.840.113549.1.1.11")
        return kHashSha256;
    if (oid == "1.2.840.113549.1.1.12")
        return kHashSha384;
    if (oid == "1.2.840.113549.1.1.13")
        return kHashSha512;
    dsa = true;
    if (oid == "1.2.840.10040.4.3")
        return kHashSha1;
    if (oid == "2.16.840.1.101.3.4.3.2")
        return kHashSha256;
    return 0;
}

} // namespace

// Accepts just the forms with seconds and a final Z: 13 characters for UTCTime, 15 for
// GeneralizedTime. Fractions and zone offsets give false, and out is written only on success. The
// UTCTime 700102000000Z gives 86400.
bool certTimeToUnix(const std::string &text, bool generalized, int64_t &out)
{
    size_t yl = generalized ? 4 : 2;
    if (text.size() != yl + 11 || text.back() != 'Z')
        return false;
    // Checking the digits first keeps std::stoi from throwing or taking a sign or blank.
    for (size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    auto num = [&](size_t at, size_t n) { return std::stoi(text.substr(at, n)); };
    int year = num(0, yl);
    // Two-digit years cover 1950 to 2049: 49 gives 2049 and 50 gives 1950.
    if (!generalized)
        year += year < 50 ? 2000 : 1900;
    int mo = num(yl, 2), d = num(yl + 2, 2), h = num(yl + 4, 2), mi = num(yl + 6, 2), se = num(yl + 8, 2);
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || se > 59)
        return false;
    out = daysFromCivil(year, mo, d) * 86400 + h * 3600 + mi * 60 + se;
    return true;
}

// Returns false when the outer structure or a required field does not fit; out may then be partly
// filled. Unreadable dates or extensions still give true, with datesOk false or badExtension set,
// and verify reports them later.
bool parseCertDer(const std::string &s, ParsedCert &out)
{
    out = ParsedCert();
    std::unique_ptr<Asn1> cert = asnDecodeDerExact(s);
    if (!cert || id(cert.get()) != 0x30)
        return false;
    std::vector<Asn1 *> top = asnChildren(*cert);
    if (top.size() != 3 || id(top[0]) != 0x30 || id(top[1]) != 0x30 || id(top[2]) != 0x03)
        return false;
    out.der = s;
    // The signature covers this element's header as well as its content, so the whole encoding is
    // kept.
    out.tbs = asnWhole(s, *top[0]);
    std::vector<Asn1 *> alg = asnChildren(*top[1]);
    if (alg.empty() || id(alg[0]) != 0x06)
        return false;
    out.sigAlgOid = asnOidText(*alg[0]);
    std::string bits = asnContent(s, *top[2]);
    // A signature with unused bits is no signature: it can never verify.
    if (!bits.empty() && bits[0] == 0)
        out.sig = bits.substr(1);

    std::vector<Asn1 *> t = asnChildren(*top[0]);
    // The version is optional; i moves past it so that the later offsets hold either way. The
    // encoded number is one less than the version: 2 means version 3, and a missing field leaves
    // the default of 1.
    size_t i = 0;
    if (i < t.size() && id(t[i]) == 0xA0) {
        std::vector<Asn1 *> v = asnChildren(*t[i]);
        if (v.empty() || id(v[0]) != 0x02 || asnContent(s, *v[0]).size() != 1)
            return false;
        out.version = static_cast<unsigned char>(asnContent(s, *v[0])[0]) + 1;
        ++i;
    }
    // serial, signature, issuer, validity, subject, subjectPublicKeyInfo
    if (t.size() < i + 6 || id(t[i]) != 0x02 || id(t[i + 1]) != 0x30 || id(t[i + 2]) != 0x30 ||
        id(t[i + 3]) != 0x30 || id(t[i + 4]) != 0x30 || id(t[i + 5]) != 0x30)
        return false;
    std::vector<Asn1 *> inner = asnChildren(*t[i + 1]);
    if (inner.empty() || id(inner[0]) != 0x06)
        return false;
    out.tbsSigAlg = asnOidText(*inner[0]);
    out.serial = asnContent(s, *t[i]);
    out.issuer = asnWhole(s, *t[i + 2]);
    out.subject = asnWhole(s, *t[i + 4]);
    out.spki = asnWhole(s, *t[i + 5]);
    std::vector<Asn1 *> validity = asnChildren(*t[i + 3]);
    out.datesOk = validity.size() == 2;
    for (size_t k = 0; k < validity.size() && out.datesOk; ++k) {
        const Asn1 *v = validity[k];
        if (id(v) != 0x17 && id(v) != 0x18) {
            out.datesOk = false;
            break;
        }
        out.datesOk = certTimeToUnix(asnContent(s, *v), id(v) == 0x18, k == 0 ? out.notBefore : out.notAfter);
    }
    // Extensions sit in the [3] element, and optional elements may come before it, so the rest is
    // searched by tag.
    for (size_t k = i + 6; k < t.size(); ++k) {
        if (id(t[k]) == 0xA3) {
            std::vector<Asn1 *> exts = asnChildren(*t[k]);
            if (exts.empty() || id(exts[0]) != 0x30 || !parseExtensions(s, *exts[0], out))
                out.badExtension = true;
        }
    }
    return true;
}

bool verifySignatureWithSpki(const std::string &spki, const std::string &sigAlgOid, const std::string &data,
                             const std::string &sig, const std::string *inherited)
{
    bool dsa = false;
    int hashId = hashOfSigAlg(sigAlgOid, dsa);
    if (!hashId)
        return false;
    DataBuffer digest;
    if (!hashBytes(reinterpret_cast<const unsigned char *>(data.data()), static_cast<uint32_t>(data.size()), hashId,
                   digest))
        return false;
    LogNull log;
    if (!dsa) {
        DataBuffer der;
        der.append(spki.data(), static_cast<uint32_t>(spki.size()));
        RsaKey key;
        if (!rsaAnyDerToKey(der, key, log))
            return false;
        bool matched = false;
        return rsaVerifyDigest(reinterpret_cast<const unsigned char *>(sig.data()), static_cast<uint32_t>(sig.size()),
                               digest.getData(), digest.getSize(), hashId, matched, key, log) &&
               matched;
    }
    // DSA: SubjectPublicKeyInfo { { id-dsa, { p, q, g } }, BIT STRING { INTEGER y } }
    std::unique_ptr<Asn1> top = asnDecodeDerExact(spki);
    if (!top)
        return false;
    std::vector<Asn1 *> parts = asnChildren(*top);
    if (parts.size() != 2 || id(parts[1]) != 0x03)
        return false;
    std::vector<Asn1 *> alg = asnChildren(*parts[0]);
    if (alg.empty() || asnOidText(*alg[0]) != "1.2.840.10040.4.1")
        return false;
    // paramsFrom must name the string that the pqg nodes were decoded from, because their contents
    // are cut out of it. itop is declared out here so that inherited nodes stay alive while pqg
    // points to them.
    const std::string *paramsFrom = &spki;
    std::unique_ptr<Asn1> itop;
    std::vector<Asn1 *> pqg;
    // The key's own parameters win over inherited ones. With neither, pqg stays empty and the size
    // test below refuses the key.
    if (alg.size() == 2 && id(alg[1]) == 0x30) {
        pqg = asnChildren(*alg[1]);
    } else if (inherited) {
        itop = asnDecodeDerExact(*inherited);
        if (!itop)
            return false;
        std::vector<Asn1 *> iparts = asnChildren(*itop);
        if (iparts.size() != 2)
            return false;
        std::vector<Asn1 *> ialg = asnChildren(*iparts[0]);
        if (ialg.size() != 2 || id(ialg[1]) != 0x30 || asnOidText(*ialg[0]) != "1.2.840.10040.4.1")
            return false;
        pqg = asnChildren(*ialg[1]);
        paramsFrom = inherited;
    }
    const std::string keyBits = asnContent(spki, *parts[1]);
    // The leading octet of a BIT STRING counts unused bits and must be 0; what follows is y as a
    // DER INTEGER of its own.
    if (pqg.size() != 3 || keyBits.size() < 2 || keyBits[0] != 0)
        return false;
    const std::string yDer = keyBits.substr(1);
    std::unique_ptr<Asn1> y = asnDecodeDerExact(yDer);
    if (!y || id(y.get()) != 0x02)
        return false;
    std::unique_ptr<Asn1> sigSeq = asnDecodeDerExact(sig);
    if (!sigSeq || id(sigSeq.get()) != 0x30)
        return false;
    std::vector<Asn1 *> rs = asnChildren(*sigSeq);
    if (rs.size() != 2 || id(rs[0]) != 0x02 || id(rs[1]) != 0x02)
        return false;
    DsaKey key;
    mp_int r, s;
    if (mp_init_multi(&r, &s, nullptr) != MP_OKAY)
        return false;
    const std::string &pf = *paramsFrom;
    // From here on there is no early return: failures go into ok so that mp_clear_multi is reached
    // and frees r and s.
    bool ok = bytesToMp(asnContent(pf, *pqg[0]), &key.p) && bytesToMp(asnContent(pf, *pqg[1]), &key.q) &&
              bytesToMp(asnContent(pf, *pqg[2]), &key.g) && bytesToMp(asnContent(yDer, *y), &key.y) &&
              bytesToMp(asnContent(sig, *rs[0]), &r) && bytesToMp(asnContent(sig, *rs[1]), &s);
    unsigned char valid = 0;
    ok = ok && dsaVerify(&r, &s, digest.getData(), digest.getSize(), key, valid, log) && valid == 1;
    mp_clear_multi(&r, &s, nullptr);
    return ok;
}

bool ChainVerifier::addTrusted(const std::string &der)
{
    ParsedCert c;
    if (!parseCertDer(der, c))
        return false;
    addTrusted(std::move(c));
    return true;
}

bool ChainVerifier::addUntrusted(const std::string &der)
{
    ParsedCert c;
    if (!parseCertDer(der, c))
        return false;
    addUntrusted(std::move(c));
    return true;
}

// Without a PEM marker the bytes count as one DER certificate if they start with the SEQUENCE tag
// 0x30; nothing more is checked here. With markers, a block that does not convert is skipped, and
// one without an end marker stops the search.
std::vector<std::string> ChainVerifier::splitCertificates(const std::string &bytes)
{
    std::vector<std::string> out;
    static const std::string begin = "-----BEGIN CERTIFICATE-----";
    static const std::string end = "-----END CERTIFICATE-----";
    size_t p = bytes.find(begin);
    if (p == std::string::npos) {
        if (!bytes.empty() && static_cast<unsigned char>(bytes[0]) == 0x30)
            out.push_back(bytes);
        return out;
    }
    while (p != std::string::npos) {
        size_t e = bytes.find(end, p);
        if (e == std::string::npos)
            break;
        std::string block = bytes.substr(p, e + end.size() - p);
        DataBuffer raw, der;
        raw.append(block.data(), static_cast<uint32_t>(block.size()));
        StringBuffer label;
        if (pemOrDerToDer(raw, der, label))
            out.emplace_back(reinterpret_cast<const char *>(der.getData()), der.getSize());
        p = bytes.find(begin, e);
    }
    return out;
}

// Tries the issuer's key alone, then again with the key of each other certificate in either pool
// that bears the name of the issuer's issuer. For an RSA signature the extra tries change nothing,
// since inherited is read only on the DSA path.
bool ChainVerifier::signedBy(const ParsedCert &child, const ParsedCert &issuer) const
{
    if (verifySignatureWithSpki(issuer.spki, child.sigAlgOid, child.tbs, child.sig))
        return true;
    // A DSA issuer key may leave its parameters to its own issuer.
    for (const auto *pool : {&m_trusted, &m_untrusted})
        for (const ParsedCert &p : *pool)
            if (p.subject == issuer.issuer && p.der != issuer.der &&
                verifySignatureWithSpki(issuer.spki, child.sigAlgOid, child.tbs, child.sig, &p.spki))
                return true;
    return false;
}

// Path building is greedy: the first candidate that fits is kept, and no other branch is tried
// after a later failure. chainOut is written only on success, leaf first and anchor last.
std::string ChainVerifier::verify(const std::string &leafDer, int64_t now, std::vector<ParsedCert> *chainOut) const
{
    if (now == 0)
        now = static_cast<int64_t>(std::time(nullptr));
    ParsedCert leaf;
    if (!parseCertDer(leafDer, leaf))
        return "unable to decode certificate";
    std::vector<ParsedCert> chain{leaf};
    std::vector<std::string> reasons; // first failure found per depth
    bool anchored = false;
    // A leaf that is itself trusted needs no issuer, so the path is that one certificate and its
    // signature is not checked.
    for (const ParsedCert &t : m_trusted)
        if (t.der == leaf.der)
            anchored = true;
    const int maxDepth = 32;
    while (!anchored) {
        const ParsedCert &cur = chain.back();
        // The limit is tested before an issuer is added, so the longest path that can pass has 33
        // certificates, the anchor included.
        if (static_cast<int>(chain.size()) > maxDepth)
            return "certificate chain too long";
        // Prefer an anchor whose signature checks, then an intermediate.
        const ParsedCert *next = nullptr;
        bool nextTrusted = false;
        bool sigFailedCandidate = false;
        for (int pass = 0; pass < 2 && !next; ++pass) {
            const auto &pool = pass == 0 ? m_trusted : m_untrusted;
            for (const ParsedCert &c : pool) {
                if (c.subject != cur.issuer)
                    continue;
                // Certificates already on the path are passed over, which keeps two CAs that
                // certify each other from looping and a self-signed one from being its own issuer.
                bool seen = false;
                for (const ParsedCert &x : chain)
                    seen = seen || x.der == c.der;
                if (seen && c.der != cur.der)
                    continue;
                if (c.der == cur.der)
                    continue;
                if (!signedBy(cur, c)) {
                    sigFailedCandidate = true;
                    continue;
                }
                next = &c;
                nextTrusted = pass == 0;
                break;
            }
        }
        // A matching issuer name with a bad signature is reported ahead of a missing issuer.
        if (!next) {
            if (sigFailedCandidate)
                return "certificate signature failure";
            if (cur.issuer == cur.subject)
                return chain.size() == 1 ? "self-signed certificate" : "self-signed certificate in certificate chain";
            return chain.size() == 1 ? "unable to get local issuer certificate"
                                     : "unable to get local issuer certificate";
        }
        // next points into a pool, so growing chain leaves it valid, while cur is a reference into
        // chain and must not be used after this.
        chain.push_back(*next);
        anchored = nextTrusted;
    }
    // Constraints from the anchor down, then dates and algorithm agreement.
    for (size_t i = 0; i < chain.size(); ++i) {
        const ParsedCert &c = chain[i];
        if (c.badExtension)
            return "unsupported certificate purpose";
        // The last entry is the anchor, whose own signature is taken as given, so its two
        // algorithm fields are not compared.
        if (c.sigAlgOid != c.tbsSigAlg && i + 1 < chain.size())
            return "certificate signature failure";
        if (i > 0) {
            // Extensions came with version 3, so an older self-issued anchor passes without basic
            // constraints; every other issuer must state cA.
            bool selfIssuedAnchor = i + 1 == chain.size() && c.version < 3 && c.issuer == c.subject;
            if (!selfIssuedAnchor && (!c.hasBasicConstraints || !c.isCa))
                return "invalid CA certificate";
            if (c.hasKeyUsage && !(c.keyUsage & kKuKeyCertSign))
                return "invalid CA certificate";
            // Intermediates below this one that are not self-issued count
            // against its path length.
            if (c.pathLen >= 0) {
                // Counting starts at 1 because the leaf never counts. For leaf, A, B, root with
                // neither A nor B self-issued, the root has below = 2, so a pathLen of 1 is
                // exceeded while 2 passes.
                int below = 0;
                for (size_t k = 1; k < i; ++k)
                    if (chain[k].issuer != chain[k].subject)
                        ++below;
                if (below > c.pathLen)
                    return "path length constraint exceeded";
            }
        }
    }
    // A second pass, so that a constraint failure anywhere on the path is reported before a date
    // failure. Both ends of the validity period are inclusive.
    for (size_t i = 0; i < chain.size(); ++i) {
        const ParsedCert &c = chain[i];
        if (!c.datesOk)
            return "format error in certificate's notAfter field";
        if (now < c.notBefore)
            return "certificate is not yet valid";
        if (now > c.notAfter)
            return "certificate has expired";
    }
    if (chainOut)
        *chainOut = chain;
    return "";
}
