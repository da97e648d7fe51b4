/*
 * Checks a certificate's outer shape from its headers, expands the DER into an XML tree, and reads
 * each field by walking a path from the root, which is the certificate's outer SEQUENCE. Path
 * indexes count from zero among siblings of the same tag, so under the first inner sequence (the
 * signed part) sequence[1] is the issuer, [2] the validity, [3] the subject and [4] the public
 * key. Evaluating a path moves the shared handle, so a query puts it back on the root before the
 * next one runs. Integers and bit strings are held in the tree as hex, octet strings and types
 * without their own tag as base64, and the readers decode accordingly. The tree must be loaded
 * before a query can find anything.
 */
#include "netlib/pki/TesvarnX509.h"

#include "netlib/base/AsciiCase.h"
#include "netlib/base/ContentCoding.h"
#include "netlib/base/DateParser.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/base/SysTime.h"
#include "netlib/base/XString.h"
#include "netlib/pki/Asn1.h"
#include "netlib/pki/AsnItem.h"
#include "netlib/pki/RsaKeyFormats.h"
#include "netlib/xml/ClsXml.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace {
const struct {
    const char *oid, *name;
} kDnNames[] = {
    {"1.2.840.113549.1.9.1", "E"},
    {"2.5.4.3", "CN"},
    {"2.5.4.11", "OU"},
    {"2.5.4.10", "O"},
    {"2.5.4.7", "L"},
    {"2.5.4.8", "ST"},
    {"2.5.4.9", "STREET"},
    {"2.5.4.6", "C"},
    {"2.5.4.17", "PostalCode"},
    {"2.5.4.4", "Surname"},
    {"2.5.4.5", "SN"},
    {"2.5.4.12", "Title"},
    {"2.5.4.13", "Description"},
    {"2.5.4.14", "SearchGuide"},
    {"2.5.4.15", "BusinessCategory"},
    {"2.5.4.16", "PostalAddress"},
    {"2.5.4.18", "PostOfficeBox"},
    {"2.5.4.19", "PhysicalDeliveryOfficeName"},
    {"2.5.4.20", "TelephoneNumber"},
    {"2.5.4.23", "FaxNumber"},
    {"0.9.2342.19200300.100.1.25", "DC"},
};

// BMPString octets (UTF-16 big-endian) to UTF-8.
void utf16beToUtf8(const DataBuffer &b, StringBuffer &out)
{
    // Works on whole two-octet units, so an odd octet at the end is dropped.
    for (uint32_t i = 0; i + 1 < b.getSize(); i += 2) {
        uint32_t cp = (b.getData()[i] << 8) | b.getData()[i + 1];
        // A high surrogate followed by a low one makes a single code point: D8 3D DE 00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of i skips the second unit,
        // which would otherwise be encoded again by itself.
        if (cp >= 0xD800 && cp < 0xDC00 && i + 3 < b.getSize()) {
            uint32_t lo = (b.getData()[i + 2] << 8) | b.getData()[i + 3];
            if (lo >= 0xDC00 && lo < 0xE000) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                i += 2;
            }
        }
        char e[4];
        int n;
        // The size of the code point picks one to four UTF-8 bytes: 0xE9 is below 0x800, so it
        // becomes 0xC3 0xA9.
        if (cp < 0x80)
            e[0] = static_cast<char>(cp), n = 1;
        else if (cp < 0x800)
            e[0] = static_cast<char>(0xC0 | (cp >> 6)), e[1] = static_cast<char>(0x80 | (cp & 0x3F)), n = 2;
        else if (cp < 0x10000)
            e[0] = static_cast<char>(0xE0 | (cp >> 12)), e[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
            e[2] = static_cast<char>(0x80 | (cp & 0x3F)), n = 3;
        else
            e[0] = static_cast<char>(0xF0 | (cp >> 18)), e[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
            e[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), e[3] = static_cast<char>(0x80 | (cp & 0x3F)), n = 4;
        out.appendN(e, n);
    }
}

// Whether the bytes have the outline of a certificate, SEQUENCE { SEQUENCE,
// SEQUENCE, BIT STRING }, or (allowP7b) of a ContentInfo, SEQUENCE { OID ...
// }, read from the headers alone. Decoding into the XML form costs many
// times the input, so what cannot be a certificate is turned away first.
bool hasCertificateOutline(const unsigned char *d, uint32_t n, bool allowP7b, LogBase &log)
{
    LogNull quiet;
    // Accepts a header only if its content fits in the bytes left. The length is compared with the
    // remainder after the header instead of being added to it, so a huge declared length cannot
    // wrap around and pass.
    auto header = [&](const unsigned char *p, uint32_t left, AsnHeader &h) {
        return left && ParseAsnHeader(p, left, h, quiet, false) && !h.endOfContents &&
               (h.indefinite || h.contentLength <= left - h.headerLength);
    };
    auto isSeq = [](const AsnHeader &h) { return h.cls == 0 && h.constructed && h.tag == 16; };
    bool ok = false;
    AsnHeader outer, tbs, alg, sig;
    if (header(d, n, outer) && isSeq(outer)) {
        const unsigned char *p = d + outer.headerLength;
        // An indefinite length states no size, so the content is taken to run to the end of the
        // input.
        uint32_t left = outer.indefinite ? n - outer.headerLength : outer.contentLength;
        if (header(p, left, tbs)) {
            // Tag 6 is an OID, with which a ContentInfo opens. Seeing it is enough here; what
            // follows is left to the full decoding.
            if (allowP7b && tbs.cls == 0 && !tbs.constructed && tbs.tag == 6) {
                ok = true;
            } else if (isSeq(tbs) && !tbs.indefinite) {
                // The next element is found by jumping over this one, which is why an indefinite
                // length is refused. A 4-byte header with 600 bytes of content moves p on by 604,
                // and header() has already made sure that left is at least that much.
                const uint32_t t = tbs.headerLength + tbs.contentLength;
                p += t, left -= t;
                if (header(p, left, alg) && isSeq(alg) && !alg.indefinite) {
                    const uint32_t a = alg.headerLength + alg.contentLength;
                    p += a, left -= a;
                    // Tag 3 is BIT STRING, the signature. Bytes after it are not looked at.
                    ok = header(p, left, sig) && sig.cls == 0 && !sig.constructed && sig.tag == 3;
                }
            }
        }
    }
    if (!ok)
        log.logError("The DER does not have the outline of an X.509 certificate.");
    return ok;
}

void base64ToDb(const StringBuffer &text, DataBuffer &out)
{
    ContentCoding::decodeBase64ToDb(text.getString(), static_cast<uint32_t>(text.getLength()), out);
}
} // namespace

// The handle is created here and deleted in the destructor, so m_xml is never null and the queries
// use it without a check.
TesvarnX509::TesvarnX509() : m_xml(new ClsXml()) {}

TesvarnX509::~TesvarnX509()
{
    delete m_xml;
}

bool TesvarnX509::loadText(const StringBuffer &text)
{
    return m_xml->LoadXml(text.getString(), false);
}

// Fills m_der and the tree together and keeps them only if the result has a sequence at the root
// and another as its first child, the shape that the query paths rely on.
bool TesvarnX509::der_to_xml(const DataBuffer &der, LogBase &log, bool verbose)
{
    CritSecExitor lock(*this);
    LogContextExitor ctx(log, "der_to_xml");
    m_der.clear();
    m_der.appendDb(der);
    StringBuffer text;
    // The tests run in order and stop at the first failure, so the costly conversion is reached
    // only by input that passed the cheap header check.
    bool ok = hasCertificateOutline(der.getData(), der.getSize(), false, log) &&
              derToAsnXml(der, true, text, nullptr, log, verbose) && !text.isEmpty() && loadText(text) &&
              m_xml->tagEquals("sequence");
    if (ok) {
        std::unique_ptr<ClsXml> first(m_xml->getFirstChild());
        ok = first && first->tagEquals("sequence");
    }
    if (!ok) {
        // Both forms are reset together, so a rejected input cannot be handed out as DER while the
        // tree is empty. The placeholder element keeps the tree valid, and paths over it simply
        // find nothing.
        m_der.clear();
        m_xml->LoadXml("<empty />", false);
    }
    return ok;
}

// Takes either a bare certificate or a PKCS #7 ContentInfo holding certificates; in the latter
// case the tree is narrowed to the first certificate.
bool TesvarnX509::loadAny(const unsigned char *bytes, uint32_t count, LogBase &log, bool verbose)
{
    CritSecExitor lock(*this);
    m_der.clear();
    m_der.append(bytes, count);
    StringBuffer text;
    bool ok = hasCertificateOutline(bytes, count, true, log) && derToAsnXml(m_der, true, text, nullptr, log, verbose);
    if (!ok || !loadText(text)) {
        m_xml->LoadXml("<empty />", false);
        return false;
    }
    std::unique_ptr<ClsXml> first(m_xml->getFirstChild());
    // A certificate's first child is a sequence, so an oid in that place marks a ContentInfo.
    if (first && first->tagEquals("oid")) {
        XString none;
        // The path goes through the explicit [0] of the ContentInfo, the SignedData sequence and
        // its [0] certificate set to the first certificate, and leaves the handle there.
        if (m_xml->evalPath("contextSpecific|sequence|contextSpecific|sequence|$", none, log)) {
            log.logInfo("Loading PKCS7 (p7b) certificate...");
            StringBuffer sub;
            // Writing out that subtree and loading it again makes the certificate the root, where
            // the paths of the queries start.
            m_xml->getXmlSb(sub);
            // The serialisation may carry a declaration; the loader takes it.
            loadText(sub);
        }
    }
    return ok;
}

void TesvarnX509::getDEREncodedCert(DataBuffer &out)
{
    out.clear();
    out.appendDb(m_der);
}

// Appends the value at the path to out, and only on a hit, so callers wanting a fresh result clear
// out first. Misses are not logged because optional fields are often absent. The caller must hold
// the lock.
bool TesvarnX509::valuePath(const char *path, StringBuffer &out)
{
    LogNull quiet;
    XString r;
    bool ok = m_xml->evalPath(path, r, quiet);
    m_xml->moveToRoot();
    if (ok)
        out.append(r.getUtf8());
    return ok;
}

bool TesvarnX509::getSerialNumber(StringBuffer &out)
{
    CritSecExitor lock(*this);
    out.clear();
    // The version is also an integer but sits inside a contextSpecific element, so the first int
    // directly under the signed part is the serial number.
    return valuePath("sequence|int|*", out);
}

bool TesvarnX509::getSerialHex(StringBuffer &out)
{
    CritSecExitor lock(*this);
    StringBuffer s;
    if (!valuePath("sequence|int|*", s))
        return false;
    // A leading zero makes whole octets: "5A3" becomes "05A3". The result is appended to what out
    // already holds.
    if (s.getLength() % 2)
        out.appendChar('0');
    out.appendSb(s);
    return true;
}

// Both serials are brought to an even number of digits and compared without regard to case, so
// "5a3" matches "05A3". A null serial never matches; a null issuerCn counts as an empty name. The
// getters called here take the lock again, so it must be one that the same thread can enter
// repeatedly.
bool TesvarnX509::matchesIssuerCnAndSerial(const char *issuerCn, const char *serialHex, LogBase &log)
{
    CritSecExitor lock(*this);
    StringBuffer mine, theirs;
    if (!getSerialHex(mine) || !serialHex)
        return false;
    if (std::strlen(serialHex) % 2)
        theirs.appendChar('0');
    theirs.append(serialHex);
    if (!mine.equalsIgnoreCaseSb(theirs))
        return false;
    XString cn;
    getIssuerCN(cn, log);
    return cn.equalsUtf8(issuerCn ? issuerCn : "");
}

bool TesvarnX509::getCertVersion(StringBuffer &out)
{
    CritSecExitor lock(*this);
    out.clear();
    StringBuffer hex;
    if (!valuePath("sequence|contextSpecific|int|*", hex))
        return false;
    // The encoded version counts from zero: a stored 2 is reported as "3". Without a version field
    // the answer is false and out stays empty.
    unsigned v = 0;
    if (std::sscanf(hex.getString(), "%u", &v) != 1)
        return false;
    out.appendUInt(v + 1);
    return true;
}

bool TesvarnX509::namePart(bool subject, const char *oid, XString &out, LogBase &log)
{
    CritSecExitor lock(*this);
    out.clear();
    XString r;
    if (!m_xml->evalPath(subject ? "sequence|sequence[3]|$" : "sequence|sequence[1]|$", r, log)) {
        log.logError(subject ? "Navigation to the certificate subject failed." : "Cannot get certificate issuer value (1)");
        m_xml->moveToRoot();
        return false;
    }
    // A second handle is taken while m_xml still stands on the name; m_xml can then return to the
    // root at once, and the search below does not disturb it.
    std::unique_ptr<ClsXml> name(m_xml->newHandle());
    m_xml->moveToRoot();
    LogNull quiet;
    bool ok = false;
    // Each path finds the oid element with the wanted content, steps up to its parent, and reads
    // the sibling value if it has this string type. Trying several types is needed because issuers
    // encode the same attribute differently.
    for (const char *kind : {"printable", "utf8", "ia5", "t61"}) {
        std::string path = std::string("/C/oid,") + oid + "|..|" + kind + "|*";
        if (name->evalPath(path.c_str(), r, quiet)) {
            out.appendUtf8(r.getUtf8());
            return true;
        }
    }
    // A value under the universal tag is treated as a BMPString: base64 in the tree, UTF-16
    // big-endian once decoded.
    std::string path = std::string("/C/oid,") + oid + "|..|universal|*";
    ok = name->evalPath(path.c_str(), r, quiet);
    if (ok) {
        DataBuffer b;
        StringBuffer t(r.getUtf8());
        base64ToDb(t, b);
        StringBuffer utf8;
        utf16beToUtf8(b, utf8);
        out.appendUtf8(utf8.getString());
        if (subject)
            log.logData("bmpStr", utf8.getString());
    }
    return ok;
}

bool TesvarnX509::getIssuerPart(const char *oid, XString &out, LogBase &log)
{
    return namePart(false, oid, out, log);
}

bool TesvarnX509::getSubjectPart(const char *oid, XString &out, LogBase &log)
{
    return namePart(true, oid, out, log);
}

// Joins the name's parts in encoded order with ", ", taking the first attribute of each set. With
// withNames the result looks like C=US, O="A, B"; without it only the values appear. True means
// that the name was found, even if some parts were passed over.
bool TesvarnX509::dn_getDN(bool subject, bool withNames, XString &out, LogBase &log)
{
    CritSecExitor lock(*this);
    LogContextExitor ctx(log, "dn_getDN");
    out.clear();
    XString r;
    if (!m_xml->evalPath(subject ? "sequence|sequence[3]|$" : "sequence|sequence[1]|$", r, log)) {
        m_xml->moveToRoot();
        return false;
    }
    std::unique_ptr<ClsXml> name(m_xml->newHandle());
    m_xml->moveToRoot();
    StringBuffer text;
    int n = name->getNumChildren();
    for (int i = 0; i < n; ++i) {
        std::unique_ptr<ClsXml> rdn(name->getChild(i));
        // A part that is no set, or is an empty one, is skipped and the rest still read; a
        // malformed attribute inside a set ends the loop, keeping the text gathered so far.
        if (!rdn || !rdn->tagEquals("set")) {
            log.logError("DistinguishedName: Expected set.");
            continue;
        }
        if (!rdn->getNumChildren()) {
            log.logError("DistinguishedName is empty.");
            continue;
        }
        std::unique_ptr<ClsXml> atv(rdn->getChild(0));
        if (!atv->tagEquals("sequence")) {
            log.logError("DistinguishedName: Expected sequence.");
            break;
        }
        std::unique_ptr<ClsXml> oid(atv->getChild(0));
        if (!oid || !oid->tagEquals("oid")) {
            log.logError("DistinguishedName: Expected oid.");
            break;
        }
        std::unique_ptr<ClsXml> value(atv->getChild(1));
        if (!value)
            continue;
        // Written only once the part is known to have a value, so skipped parts leave no stray
        // separators.
        if (!text.isEmpty())
            text.append(", ");
        if (withNames) {
            StringBuffer o;
            oid->getContentSb(o);
            const char *nm = nullptr;
            for (auto &e : kDnNames)
                if (o.equals(e.oid)) {
                    nm = e.name;
                    break;
                }
            if (nm) {
                text.append(nm);
            } else {
                text.append("OID.");
                text.appendSb(o);
            }
            text.appendChar('=');
        }
        StringBuffer v;
        value->getContentSb(v);
        if (value->tagEquals("universal")) {
            DataBuffer b;
            base64ToDb(v, b);
            v.clear();
            utf16beToUtf8(b, v);
        }
        // A comma inside a value would read as the separator between parts, so such a value is put
        // in quotes.
        if (v.containsChar(',')) {
            text.appendChar('"');
            text.appendSb(v);
            text.appendChar('"');
        } else {
            text.appendSb(v);
        }
    }
    out.appendUtf8(text.getString());
    return true;
}

Asn1 *TesvarnX509::getDnAsn1(bool subject, LogBase &log)
{
    CritSecExitor lock(*this);
    XString r;
    if (!m_xml->evalPath(subject ? "sequence|sequence[3]|$" : "sequence|sequence[1]|$", r, log)) {
        m_xml->moveToRoot();
        return nullptr;
    }
    // The conversion starts from the node the handle stands on, so the return to the root has to
    // come after it.
    Asn1 *a = asnXmlToAsn1(*m_xml, log);
    m_xml->moveToRoot();
    return a;
}

bool parseCertTime(const char *text, bool generalized, SysTime &out, LogBase &log)
{
    int f[6];
    int n = generalized ? std::sscanf(text, "%04d%02d%02d%02d%02d%02d", &f[0], &f[1], &f[2], &f[3], &f[4], &f[5])
                        : std::sscanf(text, "%02d%02d%02d%02d%02d%02d", &f[0], &f[1], &f[2], &f[3], &f[4], &f[5]);
    // All six fields, seconds included, must be read; empty text fails here too. What follows the
    // seconds, such as the Z, is not examined.
    if (n < 6) {
        log.logError("Invalid UTC date/time");
        log.logData("utctime", text);
        return false;
    }
    // Two-digit years split at 50, as X.509 prescribes: 49 becomes 2049 and 50 becomes 1950.
    if (!generalized)
        f[0] += f[0] > 49 ? 1900 : 2000;
    out.m_year = static_cast<uint16_t>(f[0]);
    out.m_month = static_cast<uint16_t>(f[1]);
    out.m_day = static_cast<uint16_t>(f[2]);
    out.m_hour = static_cast<uint16_t>(f[3]);
    out.m_minute = static_cast<uint16_t>(f[4]);
    out.m_second = static_cast<uint16_t>(f[5]);
    return true;
}

// Tries UTCTime first and GeneralizedTime second, since certificates use the latter for dates from
// 2050 on. A certificate may mix them: with a UTCTime start and a GeneralizedTime end there is no
// second utctime, so the end date is found by the other path.
bool TesvarnX509::validity(bool from, SysTime &out, LogBase &log)
{
    CritSecExitor lock(*this);
    StringBuffer t;
    if (valuePath(from ? "sequence|sequence[2]|utctime|*" : "sequence|sequence[2]|utctime[1]|*", t)) {
        if (parseCertTime(t.getString(), false, out, log))
            return true;
    } else {
        log.logInfo("Did not find UTC date/time...");
    }
    log.logInfo("Checking for generalized date/time format...");
    StringBuffer g;
    // Here the date is picked by its position in the validity sequence, whatever its tag, and its
    // content is base64, unlike the plain text of a utctime.
    if (!valuePath(from ? "sequence|sequence[2]|[0]|*" : "sequence|sequence[2]|[1]|*", g)) {
        log.logError("Failed to get generalized date/time.");
        return false;
    }
    DataBuffer b;
    base64ToDb(g, b);
    // The decoded bytes carry no terminator, and sscanf needs one to know where to stop.
    b.appendChar(0);
    if (parseCertTime(reinterpret_cast<const char *>(b.getData()), true, out, log)) {
        log.logInfo("Found generalized date/time.");
        return true;
    }
    log.logError(from ? "Failed to get X509 certificate Valid-From date/timme"
                      : "Failed to get X509 certificate Valid-To date/timme");
    return false;
}

bool TesvarnX509::getValidFrom(SysTime &out, LogBase &log)
{
    return validity(true, out, log);
}

bool TesvarnX509::getValidTo(SysTime &out, LogBase &log)
{
    return validity(false, out, log);
}

bool TesvarnX509::getPublicKeyAlgOid(StringBuffer &out)
{
    CritSecExitor lock(*this);
    out.clear();
    return valuePath("sequence|sequence[4]|sequence|oid|*", out);
}

bool TesvarnX509::getPublicKeyBits(DataBuffer &out)
{
    CritSecExitor lock(*this);
    out.clear();
    StringBuffer hex;
    if (!valuePath("sequence|sequence[4]|bits|*", hex))
        return false;
    return hex.hexDecodeInto(out);
}

// Has the key bits rewritten as XML by rsaPublicDerToXml and takes the Modulus element from it, so
// a key which that function cannot convert gives false.
bool TesvarnX509::getRsaModulusBase64(StringBuffer &out, LogBase &log)
{
    CritSecExitor lock(*this);
    out.clear();
    DataBuffer bits;
    StringBuffer xml;
    if (!getPublicKeyBits(bits) || !rsaPublicDerToXml(bits, xml, log))
        return false;
    ClsXml x;
    if (!x.LoadXml(xml.getString(), false))
        return false;
    return x.getChildContent("Modulus", out);
}

bool TesvarnX509::getSignatureAlgOid(StringBuffer &out)
{
    CritSecExitor lock(*this);
    out.clear();
    // This is the algorithm beside the signature, a direct child of the root, not the copy inside
    // the signed part.
    return valuePath("sequence[1]|oid|*", out);
}

bool TesvarnX509::getSignatureBits(DataBuffer &out)
{
    CritSecExitor lock(*this);
    out.clear();
    StringBuffer hex;
    // The signature is the bits element directly under the root; the public key's bits lie deeper,
    // under sequence[4].
    if (!valuePath("bits|*", hex))
        return false;
    return hex.hexDecodeInto(out);
}

// Gives the content of the extension's octet string, that is the DER of the extension itself
// without its wrapper. If an OID occurs twice, the first entry with octets wins.
bool TesvarnX509::getExtensionDer(const char *oid, DataBuffer &out, LogBase &log)
{
    CritSecExitor lock(*this);
    out.clear();
    XString r;
    LogNull quiet;
    // The tag attribute has to be part of the search because the version and the optional unique
    // identifiers are contextSpecific elements as well; the extensions are the one tagged 3.
    if (!oid || !m_xml->evalPath("sequence|/A/contextSpecific,tag,3|sequence|$", r, quiet)) {
        m_xml->moveToRoot();
        return false;
    }
    // Only the extnID elements directly under an Extension count: an OID
    // inside another extension's value must not be taken for it.
    bool ok = false;
    int n = m_xml->getNumChildren();
    for (int i = 0; i < n && !ok; ++i) {
        std::unique_ptr<ClsXml> ext(m_xml->getChild(i));
        if (!ext || !ext->childContentEquals("oid", oid))
            continue;
        StringBuffer b64;
        // Fetched by tag and not by position, as an optional critical flag may stand between the
        // oid and the octets.
        if (ext->getChildContent("octets", b64)) {
            base64ToDb(b64, out);
            ok = true;
        }
    }
    m_xml->moveToRoot();
    return ok;
}

bool TesvarnX509::getExtensionXml(const char *oid, StringBuffer &out, LogBase &log, bool verbose)
{
    CritSecExitor lock(*this);
    out.clear();
    DataBuffer der;
    if (!getExtensionDer(oid, der, log))
        return false;
    return derToAsnXml(der, true, out, nullptr, log, verbose);
}

// Prefers an e-mail address and otherwise lists the DNS names, as in "a.example,b.example". The
// answer is therefore one or the other, never a mixture.
bool TesvarnX509::getSubjectAltName(StringBuffer &out, LogBase &log)
{
    CritSecExitor lock(*this);
    out.clear();
    StringBuffer xmlText;
    LogNull quiet;
    if (!getExtensionXml("2.5.29.17", xmlText, quiet, false))
        return false;
    ClsXml x;
    if (!x.LoadXml(xmlText.getString(), false))
        return false;
    // Tag 1 is rfc822Name. Only the first two entries are examined, so an address in third place
    // does not take precedence over the DNS names.
    for (int i = 0; i < 2; ++i) {
        std::unique_ptr<ClsXml> c(x.getChild(i));
        if (c && c->tagEquals("contextSpecific") && c->getAttrValueInt("tag") == 1) {
            StringBuffer b64;
            c->getContentSb(b64);
            DataBuffer b;
            base64ToDb(b64, b);
            out.appendDb(b);
            return true;
        }
    }
    std::vector<std::string> names;
    getSubjectAltDnsNames(names, log);
    for (auto &n : names) {
        // An empty name would leave two commas in a row or one at the end.
        if (n.empty())
            continue;
        if (!out.isEmpty())
            out.appendChar(',');
        out.append(n.c_str());
    }
    if (out.isEmpty()) {
        log.logError("Unexpected SubjectAltName");
        log.logData("SubjectAltNameXml", xmlText.getString());
        return false;
    }
    return true;
}

// Adds to the names already in out without clearing it. True means that the extension was present
// and readable, even when it holds no DNS name.
bool TesvarnX509::getSubjectAltDnsNames(std::vector<std::string> &out, LogBase &log)
{
    CritSecExitor lock(*this);
    DataBuffer der;
    if (!getExtensionDer("2.5.29.17", der, log))
        return false;
    StringBuffer xmlText;
    LogNull quiet;
    if (!derToAsnXml(der, true, xmlText, nullptr, quiet, false))
        return false;
    ClsXml x;
    if (!x.LoadXml(xmlText.getString(), false))
        return false;
    int n = x.getNumChildren();
    for (int i = 0; i < n; ++i) {
        std::unique_ptr<ClsXml> c(x.getChild(i));
        if (c && c->tagEquals("contextSpecific") && c->getAttrValueInt("tag") == 2) {
            StringBuffer b64;
            c->getContentSb(b64);
            DataBuffer b;
            base64ToDb(b64, b);
            // Built with an explicit length, so a zero octet inside the name stays part of it and
            // does not cut it short.
            out.emplace_back(reinterpret_cast<const char *>(b.getData()), b.getSize());
        }
    }
    return true;
}

// Writes a summary of the certificate as children of xml. Fields that cannot be read mostly become
// empty elements, without a log entry. The result says only whether RSA key elements were added:
// for another kind of key it is false although the rest has been written.
bool TesvarnX509::toXml(ClsXml &xml, LogBase &log)
{
    CritSecExitor lock(*this);
    LogNull quiet;
    auto addText = [](ClsXml &parent, const char *tag, const char *text) { parent.newChild2(tag, text ? text : ""); };
    StringBuffer serial;
    getSerialNumber(serial);
    {
        std::unique_ptr<ClsXml> s(xml.newChild("subject", ""));
        XString v;
        addText(*s, "Serial", serial.getString());
        // One variable serves all attributes because each getter clears it first; a missing
        // attribute thus gives an empty element and not the previous value.
        getSubjectCN(v, quiet), addText(*s, "CN", v.getUtf8());
        getSubjectO(v, quiet), addText(*s, "O", v.getUtf8());
        getSubjectOU(v, quiet), addText(*s, "OU", v.getUtf8());
        getSubjectC(v, quiet), addText(*s, "C", v.getUtf8());
        getSubjectST(v, quiet), addText(*s, "S", v.getUtf8());
        getSubjectL(v, quiet), addText(*s, "L", v.getUtf8());
    }
    {
        std::unique_ptr<ClsXml> s(xml.newChild("issuer", ""));
        XString v;
        // This is the serialNumber attribute within the issuer's name, whereas Serial under
        // subject is the certificate's own serial number.
        getIssuerSN(v, quiet), addText(*s, "Serial", v.getUtf8());
        getIssuerCN(v, quiet), addText(*s, "CN", v.getUtf8());
        getIssuerO(v, quiet), addText(*s, "O", v.getUtf8());
        getIssuerOU(v, quiet), addText(*s, "OU", v.getUtf8());
        getIssuerC(v, quiet), addText(*s, "C", v.getUtf8());
        getIssuerST(v, quiet), addText(*s, "S", v.getUtf8());
        getIssuerL(v, quiet), addText(*s, "L", v.getUtf8());
    }
    StringBuffer ski;
    if (getExtensionXml("2.5.29.14", ski, quiet, false)) {
        // The extension's value is itself an octet string, so its XML is one octets element;
        // removing the tags leaves the base64 of the identifier.
        ski.replaceFirstOccurrence("<octets>", "");
        ski.replaceFirstOccurrence("</octets>", "");
        addText(xml, "subjectKeyIdentifier", ski.getString());
    }
    bool rsaAdded = false;
    {
        std::unique_ptr<ClsXml> pk(xml.newChild("publicKey", ""));
        StringBuffer alg;
        getPublicKeyAlgOid(alg);
        addText(*pk, "alg", alg.getString());
        DataBuffer bits;
        StringBuffer keyXml;
        if (getPublicKeyBits(bits) && rsaPublicDerToXml(bits, keyXml, quiet)) {
            ClsXml k;
            if (k.LoadXml(keyXml.getString(), false))
                rsaAdded = pk->addChildTree(&k);
        }
    }
    {
        std::unique_ptr<ClsXml> sg(xml.newChild("signature", ""));
        StringBuffer alg, b64;
        getSignatureAlgOid(alg);
        addText(*sg, "algOid", alg.getString());
        DataBuffer sig;
        getSignatureBits(sig);
        ContentCoding::encodeBase64NoCrlf(sig.getData(), sig.getSize(), b64);
        addText(*sg, "sigBase64", b64.getString());
    }
    for (bool from : {true, false}) {
        SysTime t;
        // The result of validity is not checked, so the time is cleared to keep a failed lookup
        // from formatting leftover values.
        t.clear();
        validity(from, t, quiet);
        StringBuffer text;
        DateParser::formatRfc822(t, text);
        addText(xml, from ? "validFromUTC" : "validToUTC", text.getString());
    }
    StringBuffer version;
    getCertVersion(version);
    addText(xml, "certVersion", version.getString());
    // The element can also carry the comma-separated DNS names, since getSubjectAltName falls back
    // to them.
    StringBuffer san;
    if (getSubjectAltName(san, quiet) && !san.isEmpty())
        addText(xml, "rfc822Name", san.getString());
    {
        std::unique_ptr<ClsXml> c(xml.newChild("compressedDer", ""));
        c->setBinaryContentInner(m_der, true, false, nullptr, log);
    }
    return rsaAdded;
}

std::string serialHexKey(const char *hex)
{
    std::string s = hex ? hex : "";
    for (char &c : s)
        c = asciiUpper(c);
    size_t lead = 0;
    // Removes whole octets only and always leaves the last one: "0000A1" becomes "A1", while a
    // zero serial "0000" becomes "00" and not an empty key. A null hex gives an empty string.
    while (s.size() - lead > 2 && s.compare(lead, 2, "00") == 0)
        lead += 2;
    return s.substr(lead);
}
