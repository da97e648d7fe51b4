/*
 * Turns RSA keys in DER or PEM form into RsaKey objects or XML text. Each DER reader decodes the
 * input into an Asn1 tree, checks that the top is a SEQUENCE (tag 16) with enough children, and
 * only then picks the integers by position. rsaAnyDerToKey looks at the shape of the tree to
 * choose the right reader, unwrapping PKCS#8, SubjectPublicKeyInfo and certificates on the way. It
 * takes DER only, so input that may be PEM has to go through pemOrDerToDer first.
 */
#include "netlib/pki/RsaKeyFormats.h"

#include "netlib/base/ContentCoding.h"
#include "netlib/base/DataBuffer.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/pki/Asn1.h"
#include "netlib/pki/RsaKey.h"

#include <cstring>
#include <memory>
#include <string>

namespace {
// The caller owns the tree, and the pointers got from childAt are used without being freed, so the
// tree must stay alive while they are in use. Null means that decoding failed.
std::unique_ptr<Asn1> decode(const DataBuffer &der, LogBase &log)
{
    return std::unique_ptr<Asn1>(Asn1::decodeDer(der.getData(), der.getSize(), nullptr, log));
}

// Children are used without a null test, so callers must first make sure that there are at least
// nine.
void logLengths(Asn1 &top, LogBase &log)
{
    static const struct {
        int child;
        const char *name;
    } names[] = {{1, "ModulusLen"}, {3, "DLen"}, {4, "PLen"}, {5, "QLen"}, {6, "DPLen"}, {7, "DQLen"}, {8, "InvQLen"}};
    for (auto &n : names)
        log.logDataLong(n.name, static_cast<int32_t>(top.childAt(n.child)->length()));
}
} // namespace

bool pkcs8ToPkcs1(const DataBuffer &pkcs8, DataBuffer &out, LogBase &log)
{
    // Emptied before pkcs8 is decoded, so the two arguments must be different buffers.
    out.clear();
    auto top = decode(pkcs8, log);
    if (!top)
        return false;
    if (top->tag() != 16) {
        log.logError("Invalid ASN.1 for PKCS8");
        log.logDataLong("tag", static_cast<int32_t>(top->tag()));
        return false;
    }
    if (!top->numChildren()) {
        log.logError("Invalid ASN.1 for PKCS8.");
        return false;
    }
    // A PKCS#8 PrivateKeyInfo holds the version, the algorithm and then an OCTET STRING, whose
    // content is the PKCS#1 key copied out below.
    Asn1 *key = top->childAt(2);
    if (!key) {
        log.logError("Invalid ASN.1 for PKCS8..");
        return false;
    }
    if (key->length() <= 4) {
        log.logError("Invalid ASN.1 for PKCS8...");
        return false;
    }
    key->appendContent(out);
    return true;
}

bool rsaPrivateDerToXml(const DataBuffer &der, StringBuffer &out, bool lengths, LogBase &log)
{
    out.clear();
    if (!der.getSize()) {
        log.logError("DER is zero-length");
        return false;
    }
    auto top = decode(der, log);
    if (!top)
        return false;
    if (top->tag() != 16) {
        log.logError("Invalid ASN.1 for RSA Private Key (3)");
        return false;
    }
    if (!top->numChildren()) {
        log.logError("Invalid ASN.1 for RSA Private Key (4)");
        return false;
    }
    // An RSAPrivateKey has nine leading fields: version, n, e, d, p, q, dP, dQ and qInv, at
    // indexes 0 to 8. The loops index up to 8 without a null test, so this check must come first.
    if (top->numChildren() <= 8) {
        log.logError("Invalid ASN.1 for RSA Private Key (1)");
        return false;
    }
    if (lengths)
        logLengths(*top, log);
    // The table sets the order of the XML elements, which is not that of the DER: D is child 3 but
    // is written last. The version, child 0, is left out.
    static const struct {
        int child;
        const char *tag, *fail;
    } parts[] = {{1, "Modulus", "Failed to get Modulus"}, {2, "Exponent", "Failed to get Exponent"},
                 {4, "P", "Failed to get P"},             {5, "Q", "Failed to get Q"},
                 {6, "DP", "Failed to get DP"},           {7, "DQ", "Failed to get DQ"},
                 {8, "InverseQ", "Failed to get InverseQ"}, {3, "D", "Failed to get D"}};
    bool ok = true;
    out.append("<RSAKeyValue>");
    for (auto &p : parts) {
        out.append("<");
        out.append(p.tag);
        out.append(">");
        // A failed part doesn't stop the loop, so out still gets its closing tags; only the false
        // result tells that an element is unusable.
        if (!top->childAt(p.child)->getKeyPartBase64(out, log)) {
            log.logError(p.fail);
            ok = false;
        }
        out.append("</");
        out.append(p.tag);
        out.append(">");
    }
    out.append("</RSAKeyValue>");
    return ok;
}

bool rsaPublicDerToXml(const DataBuffer &der, StringBuffer &out, LogBase &log)
{
    out.clear();
    auto top = decode(der, log);
    if (!top)
        return false;
    if (top->tag() != 16) {
        log.logError("Invalid ASN.1 for RSA public key");
        return false;
    }
    if (!top->numChildren()) {
        log.logError("Invalid ASN.1 for RSA public key.");
        return false;
    }
    if (top->numChildren() < 2) {
        log.logError("Invalid ASN.1 for RSA public key..");
        return false;
    }
    out.append("<RSAPublicKey><Modulus>");
    // Both parts are fetched before the results are combined, so the elements are closed properly
    // even when the modulus fails.
    bool a = top->childAt(0)->getKeyPartBase64(out, log);
    out.append("</Modulus><Exponent>");
    bool b = top->childAt(1)->getKeyPartBase64(out, log);
    out.append("</Exponent></RSAPublicKey>");
    return a && b;
}

bool rsaPrivateDerToKey(const DataBuffer &der, RsaKey &key, LogBase &log, bool lengths)
{
    auto top = decode(der, log);
    if (!top)
        return false;
    if (top->tag() != 16) {
        log.logError("Invalid ASN.1 for RSA Private Key (5)");
        return false;
    }
    if (!top->numChildren()) {
        log.logError("Invalid ASN.1 for RSA Private Key (6)");
        return false;
    }
    if (top->numChildren() <= 8) {
        log.logError("Invalid ASN.1 for RSA Private Key (2)");
        return false;
    }
    if (lengths)
        logLengths(*top, log);
    // rsaExptMod refuses the private operation unless keyType is 1.
    key.keyType = 1;
    struct {
        int child;
        mp_int *v;
        const char *fail;
    } parts[] = {{1, &key.n, "Failed to get RSA modulus from ASN.1"},   {2, &key.e, "Failed to get RSA exponent from ASN.1"},
                 {4, &key.p, "Failed to get RSA P from ASN.1"},         {5, &key.q, "Failed to get RSA Q from ASN.1"},
                 {6, &key.dP, "Failed to get RSA DP from ASN.1"},       {7, &key.dQ, "Failed to get RSA DQ from ASN.1"},
                 {8, &key.qInv, "Failed to get RSA InverseQ from ASN.1"}, {3, &key.d, "Failed to get RSA D from ASN.1"}};
    for (auto &p : parts)
        if (!top->childAt(p.child)->getMpInt(p.v))
            log.logError(p.fail);
    return true;
}

bool rsaPublicDerToKey(const DataBuffer &der, RsaKey &key, LogBase &log)
{
    auto top = decode(der, log);
    if (!top)
        return false;
    if (top->tag() != 16) {
        log.logError("Invalid ASN.1 for RSA Public Key");
        return false;
    }
    if (!top->numChildren()) {
        log.logError("Invalid ASN.1 for RSA Public Key.");
        return false;
    }
    if (top->numChildren() < 2) {
        log.logError("Invalid ASN.1 for RSA Public Key..");
        return false;
    }
    // Set before the integers are read, so after a false result the key may be half filled and
    // should be dropped.
    key.keyType = 0;
    bool ok = true;
    Asn1 *n = top->childAt(0), *e = top->childAt(1);
    if (!n->isPrimitive() || !n->getMpInt(&key.n)) {
        log.logError("Failed to get RSA modulus from ASN.1");
        ok = false;
    }
    if (!e->isPrimitive() || !e->getMpInt(&key.e)) {
        log.logError("Failed to get RSA exponent from ASN.1");
        ok = false;
    }
    return ok;
}

// Input without a BEGIN line is taken to be DER already and copied unchanged, with an empty label.
// Otherwise only the first PEM block is decoded, and label receives its type: "-----BEGIN RSA
// PRIVATE KEY-----" gives "RSA PRIVATE KEY". der is emptied first, so it must not be the same
// buffer as bytes.
bool pemOrDerToDer(const DataBuffer &bytes, DataBuffer &der, StringBuffer &label)
{
    der.clear();
    label.clear();
    const char *begin = "-----BEGIN ";
    const unsigned char *b = bytes.findBytes(begin, static_cast<uint32_t>(std::strlen(begin)));
    if (!b) {
        der.appendDb(bytes);
        return der.getSize() != 0;
    }
    const unsigned char *endData = bytes.getData() + bytes.getSize();
    const unsigned char *p = b + std::strlen(begin);
    const unsigned char *dashes = p;
    while (dashes < endData && *dashes != '-')
        ++dashes;
    label.appendN(reinterpret_cast<const char *>(p), static_cast<int>(dashes - p));
    while (dashes < endData && *dashes == '-')
        ++dashes;
    const unsigned char *stop = dashes;
    // Standard base64 has no '-', so the next one starts the END line; if there is none, the body
    // runs to the end of the input.
    while (stop < endData && *stop != '-')
        ++stop;
    std::string body(reinterpret_cast<const char *>(dashes), static_cast<size_t>(stop - dashes));
    // label is already set at this point, so the caller can still see what kind of block was
    // refused.
    if (body.find("Proc-Type:") != std::string::npos)
        return false; // an encrypted PEM needs a password
    return ContentCoding::decodeBase64ToDb(body.c_str(), static_cast<uint32_t>(body.size()), der) && der.getSize();
}

bool rsaAnyDerToKey(const DataBuffer &der, RsaKey &key, LogBase &log)
{
    auto top = decode(der, log);
    if (!top || top->tag() != 16 || top->isPrimitive()) {
        log.logError("Not an RSA key.");
        return false;
    }
    int n = top->numChildren();
    // Of the forms handled here only the PKCS#1 private key has more than eight children, so the
    // count alone decides.
    if (n > 8)
        return rsaPrivateDerToKey(der, key, log, false);
    Asn1 *c0 = top->childAt(0), *c1 = top->childAt(1), *c2 = top->childAt(2);
    // Two INTEGERs (tag 2) are a bare RSAPublicKey: modulus and exponent.
    if (n == 2 && c0 && c1 && c0->tag() == 2 && c1->tag() == 2)
        return rsaPublicDerToKey(der, key, log);
    // INTEGER, SEQUENCE, OCTET STRING is the PKCS#8 shape. More than three children are allowed,
    // because optional attributes may follow the key.
    if (n >= 3 && c0->tag() == 2 && c1->tag() == 16 && c2 && c2->tag() == 4) {
        DataBuffer pkcs1;
        return pkcs8ToPkcs1(der, pkcs1, log) && rsaPrivateDerToKey(pkcs1, key, log, false);
    }
    // SubjectPublicKeyInfo, or a certificate whose TBSCertificate holds one.
    Asn1 *spki = nullptr;
    // An algorithm SEQUENCE followed by a BIT STRING (tag 3) is a SubjectPublicKeyInfo by itself.
    if (n == 2 && c0->tag() == 16 && c1->tag() == 3)
        spki = top.get();
    else if (n == 3 && c0->tag() == 16 && !c0->isPrimitive()) {
        Asn1 *tbs = c0;
        // The version of a TBSCertificate is optional and context-tagged (class 2), and it shifts
        // the later fields by one. After it come serial, signature algorithm, issuer, validity,
        // subject and the key info, which is therefore child 6 with a version and child 5 without.
        int first = tbs->childAt(0) && tbs->childAt(0)->asnClass() == 2 ? 1 : 0;
        spki = tbs->childAt(first + 5);
    }
    if (!spki || spki->tag() != 16 || !spki->childAt(1) || spki->childAt(1)->tag() != 3) {
        log.logError("Not an RSA key.");
        return false;
    }
    DataBuffer bits;
    spki->childAt(1)->appendContent(bits);
    if (bits.getSize() < 2) {
        log.logError("Not an RSA key.");
        return false;
    }
    DataBuffer inner;
    // The first content byte of a BIT STRING counts its unused bits; the RSAPublicKey starts after
    // it. The size check above makes sure that something is left once that byte is skipped.
    inner.append(bits.getData() + 1, bits.getSize() - 1);
    return rsaPublicDerToKey(inner, key, log);
}
