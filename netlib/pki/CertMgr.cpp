/*
 * Keeps certificates and their private keys in an XML document and in two in-memory maps, one from
 * key text to certificate XML and one to the encrypted private key. An import parses the DER,
 * writes a cert node under certFiles, encrypts the key if there is one, and then has hashCert
 * enter the result in the maps. Lookups read only the maps, never the document, so a certificate
 * can be found only after hashCert has indexed it. Entries are filed under serial number plus
 * issuer CN and, where the certificate has one, under its subject key identifier. The repository
 * password must stay the same between import and lookup, since it both encrypts and decrypts the
 * keys.
 */
#include "netlib/pki/CertMgr.h"

#include "netlib/base/BaseFunctions.h"
#include "netlib/base/ContentCoding.h"
#include "netlib/base/DataBuffer.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/SystemServices.h"
#include "netlib/base/XString.h"
#include "netlib/crypto/PasswordAes.h"
#include "netlib/pki/TesvarnX509.h"
#include "netlib/xml/ClsXml.h"

#include <climits>
#include <cstdlib>
#include <filesystem>

namespace {
using Xml = std::unique_ptr<ClsXml>;

// Returns an empty string when the path fails, so callers cannot tell a missing node from an empty
// one and treat both as absent.
std::string pathValue(ClsXml &cert, const char *p)
{
    LogNull quiet;
    XString r;
    std::string out;
    // A handle of its own: a path may move the handle it runs on.
    std::unique_ptr<ClsXml> h(cert.newHandle());
    if (h && h->evalPath(p, r, quiet))
        out = r.getUtf8();
    return out;
}

std::string trimmed(const std::string &s)
{
    const char *ws = " \t\r\n";
    size_t a = s.find_first_not_of(ws);
    // Text of nothing but whitespace must stop here, because substr with npos as its start would
    // throw. For " AB\n", a is 1 and b is 2, which gives the two characters "AB".
    if (a == std::string::npos)
        return "";
    size_t b = s.find_last_not_of(ws);
    return s.substr(a, b - a + 1);
}
} // namespace

CertMgr::CertMgr(const char *password) : m_document(new ClsXml)
{
    // importCertificate looks for certFiles under the root and fails without it, so this skeleton
    // has to be loaded before any import.
    m_document->LoadXml("<?xml version=\"1.0\" encoding=\"utf-8\"?><repository><certFiles/><pfxFiles/></repository>",
                        false);
    if (password && *password) {
        m_password.setString(password);
    } else {
        // A password for this repository alone, never stored anywhere.
        unsigned char r[24];
        // The 24 random bytes become 32 base64 characters with no padding. Keys encrypted under
        // this password can be decrypted only while this object exists.
        if (systemRandomBytes(sizeof r, r))
            ContentCoding::encodeBase64NoCrlf(r, sizeof r, m_password);
        // The raw bytes are equivalent to the password, so they are wiped from the stack once
        // encoded.
        secureZero(r, sizeof r);
    }
}

CertMgr::~CertMgr()
{
    m_password.secureClear();
}

void CertMgr::getXml(StringBuffer &out)
{
    m_document->getXmlSb(out);
}

bool CertMgr::importCertificate(const char *path, const DataBuffer &certDer, const DataBuffer *keyDer, LogBase &log,
                                bool verbose)
{
    // findChild searches from the handle's current position, so the shared document handle is put
    // back at the root first.
    m_document->moveToRoot();
    Xml certFiles(m_document->findChild("certFiles"));
    if (!certFiles) {
        log.logError("No certFiles child found.");
        return false;
    }
    TesvarnX509 x509;
    if (!x509.der_to_xml(certDer, log, verbose))
        return false;
    std::string pathText = "memory";
    // A null or empty path, or the literal "memory", is recorded as "memory" and not resolved
    // against the current directory.
    if (path && *path && std::string(path) != "memory") {
        std::error_code ec;
        // The error_code overload reports failure through ec; the path is then recorded as the
        // caller gave it.
        pathText = std::filesystem::absolute(path, ec).string();
        if (ec)
            pathText = path;
    }
    return addCertXml(*certFiles, pathText.c_str(), x509, keyDer, log, verbose);
}

bool CertMgr::addCertXml(ClsXml &certFiles, const char *pathText, TesvarnX509 &x509, const DataBuffer *keyDer,
                         LogBase &log, bool verbose)
{
    Xml cert(certFiles.newChild("cert", ""));
    if (!cert)
        return false;
    certFiles.newChild2("filepath", pathText);
    if (verbose) {
        XString dn;
        if (x509.dn_getDN(true, true, dn, log))
            log.logDataX("x509_cert_dn", dn);
    }
    x509.toXml(*cert, log);
    // A null or empty keyDer is not an error: the certificate is stored without a key.
    if (keyDer && keyDer->getSize()) {
        DataBuffer enc;
        if (!passwordAesEncrypt(128, m_password.getString(), keyDer->getData(), keyDer->getSize(), enc)) {
            log.logError("Failed to encrypt the private key.");
            return false;
        }
        StringBuffer b64;
        ContentCoding::encodeBase64NoCrlf(enc.getData(), enc.getSize(), b64);
        cert->newChild2("encryptedPrivKey", b64.getString());
    }
    // The XML is taken only after the key has been added, so the text that hashCert indexes
    // includes encryptedPrivKey.
    StringBuffer text;
    cert->getXmlSb(text);
    return hashCert(*cert, text, log, verbose);
}

// Reads the index fields back from the cert node and files certXml under them. Serial number and
// issuer CN are required; the subject key identifier is optional and only adds a second way to
// find the same entry.
bool CertMgr::hashCert(ClsXml &cert, const StringBuffer &certXml, LogBase &log, bool verbose)
{
    if (verbose) {
        log.enterContext("hashCert");
        log.logData("CommonName", pathValue(cert, "subject|CN|*").c_str());
        log.logData("ValidFrom", pathValue(cert, "validFromUTC|*").c_str());
        log.logData("ValidTo", pathValue(cert, "validToUTC|*").c_str());
    }
    // Leaves the log context only if verbose entered it, which keeps enter and leave paired on
    // each early return.
    auto fail = [&](const char *msg) {
        log.logError(msg);
        if (verbose)
            log.leaveContext();
        return false;
    };
    std::string serial = pathValue(cert, "subject|Serial|*");
    if (serial.empty())
        return fail("Failed to get certificate serial number");
    std::string issuerCn = pathValue(cert, "issuer|CN|*");
    if (issuerCn.empty())
        return fail("Failed to get certificate issuer CN");
    // Pads the serial to whole octets, so "ABC" is filed as "0ABC".
    if (serial.size() % 2)
        serial.insert(0, "0");
    const std::string serialKey = issuerKey(serial.c_str(), issuerCn.c_str());
    std::string skiKey;
    const std::string ski = trimmed(pathValue(cert, "subjectKeyIdentifier|*"));
    if (!ski.empty())
        skiKey = "SubjectKeyId:" + ski;
    const std::string text = certXml.getString();
    // The first certificate filed under a serial and issuer stays; a later import with the same
    // key text does not replace it. The emplace for the subject key identifier below behaves the
    // same way.
    if (!m_certIndex.count(serialKey)) {
        if (verbose)
            log.logData("certHashEntry", serialKey.c_str());
        if (!cert.hasChildWithTag("subject"))
            return fail("Failed to get certificate subject");
        m_certIndex[serialKey] = text;
    }
    if (!skiKey.empty()) {
        if (verbose)
            log.logData("certHashEntry2", skiKey.c_str());
        m_certIndex.emplace(skiKey, text);
    }
    const std::string key = pathValue(cert, "encryptedPrivKey|*");
    if (!key.empty()) {
        if (verbose) {
            log.logInfo("This certificate has a private key.");
            log.logData("privKeyHashEntry", serialKey.c_str());
            if (!skiKey.empty())
                log.logData("privKeyHashEntry2", skiKey.c_str());
        }
        // Unlike the certificate entries, assignment here replaces an earlier key. Importing a
        // certificate first without and later with its key therefore makes the key available,
        // while the indexed certificate text remains the first one.
        m_keyIndex[serialKey] = key;
        if (!skiKey.empty())
            m_keyIndex[skiKey] = key;
    } else if (verbose) {
        log.logInfo("This certificate does not have a private key.");
    }
    if (verbose)
        log.leaveContext();
    return true;
}

std::string CertMgr::issuerKey(const char *serialHex, const char *issuerCn)
{
    return serialHexKey(serialHex) + ":" + (issuerCn ? issuerCn : "");
}

bool CertMgr::lookup(const std::map<std::string, std::string> &index, const std::string &key, std::string &out) const
{
    auto it = index.find(key);
    if (it == index.end())
        return false;
    out = it->second;
    return true;
}

// Cuts the compressedDer element out of the stored text and loads it as a small document of its
// own, which avoids parsing the whole certificate XML. Empty decoded content counts as failure.
bool CertMgr::derFromCertXml(const std::string &xml, DataBuffer &out)
{
    const size_t a = xml.find("<compressedDer>");
    // Passing npos on when the opening tag is missing lets the single test below cover both tags.
    const size_t b = a == std::string::npos ? a : xml.find("</compressedDer>", a);
    if (b == std::string::npos)
        return false;
    ClsXml c;
    // 16 is the length of the closing tag, so the cut includes it: with a at 100 and b at 500, 416
    // characters are taken.
    if (!c.LoadXml(xml.substr(a, b + 16 - a).c_str(), false))
        return false;
    return c.GetBinaryContent(out, true, false, nullptr) && out.getSize() != 0;
}

// Reverses the steps of addCertXml, base64 first and then AES, and needs the same password and the
// same 128 argument used there.
bool CertMgr::decryptKey(const std::string &b64, DataBuffer &out)
{
    DataBuffer enc;
    enc.appendEncoded(b64.c_str(), "base64");
    LogNull quiet;
    if (!passwordAesDecrypt(128, m_password.getString(), enc.getData(), enc.getSize(), out, quiet))
        out.secureClear();
    return true;
}

bool CertMgr::findCert(const char *serialHex, const char *issuerCn, StringBuffer &out, LogBase &log, bool verbose)
{
    out.clear();
    const std::string key = issuerKey(serialHex, issuerCn);
    if (verbose)
        log.logData("findCert", key.c_str());
    std::string text;
    if (!lookup(m_certIndex, key, text))
        return false;
    out.append(text.c_str());
    return true;
}

// The identifier is matched exactly as given, whereas hashCert trimmed it before filing, so it
// must come without surrounding whitespace. Null is looked up as an empty identifier, for which
// hashCert files no subject key entry.
bool CertMgr::findCertBySubjectKeyId(const char *ski, StringBuffer &out, LogBase &log, bool verbose)
{
    out.clear();
    const std::string key = std::string("SubjectKeyId:") + (ski ? ski : "");
    if (verbose)
        log.logData("findCertBySubjectKeyId", key.c_str());
    std::string text;
    if (!lookup(m_certIndex, key, text))
        return false;
    out.append(text.c_str());
    return true;
}

bool CertMgr::findCertDer(const char *serialHex, const char *issuerCn, DataBuffer &out, LogBase &log, bool verbose)
{
    out.clear();
    StringBuffer text;
    // The certificate is looked up first, and decoding runs only on a hit; out stays empty on a
    // miss.
    return findCert(serialHex, issuerCn, text, log, verbose) && derFromCertXml(text.getString(), out);
}

bool CertMgr::findCertDerBySubjectKeyId(const char *ski, DataBuffer &out, LogBase &log, bool verbose)
{
    out.clear();
    StringBuffer text;
    return findCertBySubjectKeyId(ski, text, log, verbose) && derFromCertXml(text.getString(), out);
}

bool CertMgr::findPrivateKey(const char *serialHex, const char *issuerCn, DataBuffer &out, LogBase &log,
                             bool verbose)
{
    // Wiped before the lookup, so a miss cannot leave the caller holding a key from an earlier
    // call.
    out.secureClear();
    const std::string key = issuerKey(serialHex, issuerCn);
    if (verbose)
        log.logData("findPrivateKey", key.c_str());
    std::string b64;
    if (!lookup(m_keyIndex, key, b64) || b64.empty()) {
        if (verbose)
            log.logError("Key not found in hash map.");
        return false;
    }
    if (verbose)
        log.logInfo("Key found!");
    return decryptKey(b64, out);
}

bool CertMgr::findPrivateKeyBySubjectId(const char *ski, DataBuffer &out, LogBase &log, bool verbose)
{
    out.secureClear();
    const std::string key = std::string("SubjectKeyId:") + (ski ? ski : "");
    if (verbose)
        log.logData("findPrivateKeyBySubjectId", key.c_str());
    std::string b64;
    if (!lookup(m_keyIndex, key, b64) || b64.empty()) {
        if (verbose)
            log.logError("Key not found in hash map. (using subjectKeyId)");
        return false;
    }
    if (verbose)
        log.logInfo("Key found!");
    return decryptKey(b64, out);
}
