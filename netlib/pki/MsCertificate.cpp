/*
 * Wraps one DER certificate and answers questions about its names, usages, chain and private key.
 * Creation parses the DER once and fills the public fields; chain verdicts and key lookups wait
 * for the first question and are then remembered. Chain questions share one evaluation over the
 * ROOT and CA stores. Key questions look first at a key held in memory, where the method allows
 * one, and otherwise go through keyProviderInfo, which looks in the linked store folder.
 * linkPrivateKey changes that folder and discards the remembered lookup.
 */
#include "netlib/pki/MsCertificate.h"

#include "netlib/base/AsciiCase.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/XString.h"
#include "netlib/pki/CertStore.h"
#include "netlib/pki/ChainVerifier.h"
#include "netlib/pki/CryptoSP.h"
#include "netlib/pki/TesvarnX509.h"
#include "netlib/xml/ClsXml.h"

#include <memory>

#include <ctime>

MsCertificate::~MsCertificate()
{
    m_privateKeyDer.secureClear();
}

// The caller owns the returned object. A null pointer and DER that record rejects take the same
// path: the half-built object is deleted and null returned.
MsCertificate *MsCertificate::createFromDer(const unsigned char *bytes, uint32_t count, LogBase &log)
{
    auto *m = new MsCertificate;
    if (!bytes || !m->record(std::string(reinterpret_cast<const char *>(bytes), count), log)) {
        log.logError("Microsoft CertCreateCertificateContext function failed.");
        delete m;
        return nullptr;
    }
    return m;
}

MsCertificate *MsCertificate::createInStore(const std::string &der, const std::string &storeFolder,
                                            bool machineKeyset, LogBase &log)
{
    MsCertificate *m =
        createFromDer(reinterpret_cast<const unsigned char *>(der.data()), static_cast<uint32_t>(der.size()), log);
    if (m) {
        // The folder is just remembered here; whether it holds a key is found out by
        // keyProviderInfo on the first key question.
        m->m_storeFolder = storeFolder;
        m->m_machineKeyset = machineKeyset;
    }
    return m;
}

// Parsing by parseCertDer decides success. What follows is best effort: if the XML form or a name
// cannot be produced, the fields concerned stay empty and the result is still true.
bool MsCertificate::record(const std::string &der, LogBase &log)
{
    ParsedCert pc;
    if (!parseCertDer(der, pc))
        return false;
    m_der = der;
    TesvarnX509 x;
    DataBuffer d;
    d.append(der.data(), static_cast<uint32_t>(der.size()));
    XString name;
    if (x.der_to_xml(d, log, false)) {
        if (x.dn_getDN(false, true, name, log))
            m_issuerName = name.getUtf8();
        if (x.dn_getDN(true, true, name, log))
            m_subjectName = name.getUtf8();
    }
    issuerParts = splitName(m_issuerName, false);
    subjectParts = splitName(m_subjectName, true);
    LogNull quiet;
    StringBuffer ext;
    // The quiet log is used because a certificate without this extension is an ordinary case, not
    // an error.
    if (x.getExtensionXml("2.5.29.37", ext, quiet, false)) {
        hasExtendedKeyUsage = true;
        const std::string t = ext.getString();
        for (size_t at = t.find("<oid>"); at != std::string::npos; at = t.find("<oid>", at + 5)) {
            // The text starts 5 characters after the tag's position and runs to the next '<'. For
            // "<oid>1.3.6.1.5.5.7.3.1</oid>" at 0, the '<' is at 22, so 22 - 0 - 5 = 17 characters
            // are taken.
            const std::string oid = t.substr(at + 5, t.find('<', at + 5) - at - 5);
            serverAuth = serverAuth || oid == "1.3.6.1.5.5.7.3.1";
            clientAuth = clientAuth || oid == "1.3.6.1.5.5.7.3.2";
            codeSigning = codeSigning || oid == "1.3.6.1.5.5.7.3.3";
            emailProtection = emailProtection || oid == "1.3.6.1.5.5.7.3.4";
            timeStamping = timeStamping || oid == "1.3.6.1.5.5.7.3.8";
        }
    }
    ext.clear();
    if (x.getExtensionXml("2.5.29.17", ext, quiet, false)) {
        ClsXml san;
        if (san.LoadXml(ext.getString(), false)) {
            for (int i = 0; i < san.getNumChildren(); ++i) {
                std::unique_ptr<ClsXml> c(san.getChild(i));
                // Context tag 1 is the rfc822Name choice of a GeneralName. Its content is base64
                // here, and each match overwrites the one before.
                if (c && c->tagEquals("contextSpecific") && c->getAttrValueInt("tag") == 1) {
                    StringBuffer b64;
                    c->getContentSb(b64);
                    DataBuffer b;
                    b.appendEncoded(b64.getString(), "base64");
                    rfc822Name.assign(reinterpret_cast<const char *>(b.getData()), b.getSize());
                }
            }
        }
    }
    // Bit n of keyUsage is KeyUsage bit n of X.509, so 5 (binary 101) sets digitalSignature and
    // keyEncipherment. Without the extension all six flags stay false.
    if (pc.hasKeyUsage) {
        digitalSignature = pc.keyUsage & (1u << 0);
        nonRepudiation = pc.keyUsage & (1u << 1);
        keyEncipherment = pc.keyUsage & (1u << 2);
        dataEncipherment = pc.keyUsage & (1u << 3);
        keyCertSign = pc.keyUsage & (1u << 5);
        cRLSign = pc.keyUsage & (1u << 6);
    }
    return true;
}

namespace {
// Splits at sep outside double quotes and backslash escapes.
std::vector<std::string> splitOutsideQuotes(const std::string &s, char sep)
{
    // Starts with one empty piece, so even empty input returns one element. Quotes and backslashes
    // are copied into the pieces, which lets splitName split a piece again at '=' under the same
    // rules: O="A, B",C=DE gives O="A, B" and C=DE.
    std::vector<std::string> out(1);
    bool quoted = false;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '\\' && i + 1 < s.size()) {
            out.back() += c;
            out.back() += s[++i];
        } else if (c == '"') {
            quoted = !quoted;
            out.back() += c;
        } else if (c == sep && !quoted) {
            out.emplace_back();
        } else {
            out.back() += c;
        }
    }
    return out;
}

std::string trim(const std::string &s)
{
    const size_t a = s.find_first_not_of(" \t");
    // A blank string must return here, since substr throws when given npos as its start.
    if (a == std::string::npos)
        return "";
    return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}
} // namespace

std::vector<std::pair<std::string, std::string>> MsCertificate::splitName(const std::string &x500, bool subject)
{
    std::vector<std::pair<std::string, std::string>> parts;
    for (const std::string &piece : splitOutsideQuotes(x500, ',')) {
        const std::vector<std::string> halves = splitOutsideQuotes(piece, '=');
        // Pieces without '=' are skipped. One with a further unquoted '=' is skipped for an issuer
        // but kept for a subject.
        if (halves.size() < 2 || (halves.size() > 2 && !subject))
            continue;
        std::string name = trim(halves[0]), value = trim(halves[1]);
        for (char &c : name)
            c = asciiUpper(c);
        if (halves.size() > 2) {
            // A multi-valued name keeps its first value.
            const size_t plus = value.find(" + OID");
            // For "CN=A + OID.1.2.3.4=7" the second half is "A + OID.1.2.3.4"; cutting at " + OID"
            // leaves "A".
            if (plus != std::string::npos)
                value = trim(value.substr(0, plus));
        }
        parts.emplace_back(name, value);
    }
    return parts;
}

// Parses the DER again instead of copying the derived fields, then copies the key link and the
// in-memory key. Chain verdicts and the key lookup are not carried over, so the clone works them
// out itself when asked.
MsCertificate *MsCertificate::clone()
{
    auto *m = new MsCertificate;
    LogNull quiet;
    m->record(m_der, quiet);
    m->m_storeFolder = m_storeFolder;
    m->m_machineKeyset = m_machineKeyset;
    m->m_privateKeyDer.appendDb(m_privateKeyDer);
    m->keySpecExchange = keySpecExchange;
    return m;
}

bool MsCertificate::getDer(DataBuffer &out, LogBase *log) const
{
    // Cleared before the check, so a failed call does not leave old bytes in out.
    out.clear();
    if (m_der.empty()) {
        if (log)
            log->logError("Failed to get DER encoded certificate: no cert context found");
        return false;
    }
    return out.append(m_der.data(), static_cast<uint32_t>(m_der.size()));
}

void MsCertificate::setPrivateKeyDer(const unsigned char *bytes, uint32_t count)
{
    // The old key is wiped before the new one is stored. From then on hasPrivateKey,
    // checkPrivateKey and exportPrivateKeyToDer use this key without looking in the store folder.
    m_privateKeyDer.secureClear();
    m_privateKeyDer.append(bytes, count);
}

// Fills the three verdicts behind isSignatureValid, hasTrustedRoot and isExpired in one run. A
// store that does not open is passed over, so the chain is judged with whatever the others supply.
void MsCertificate::evaluateChain(LogBase &log)
{
    if (m_chainEvaluated)
        return;
    log.logInfo("Initializing certificate validity info.....");
    ChainVerifier v;
    for (const char *name : {"ROOT", "CA"}) {
        for (bool machine : {false, true}) {
            CertStore s;
            if (!(machine ? s.openMachine(name) : s.openUser(name)))
                continue;
            for (const std::shared_ptr<const ParsedCert> &c : s.parsedCertificates())
                std::string(name) == "ROOT" ? v.addTrusted(*c) : v.addUntrusted(*c);
        }
    }
    // The verdicts start out favourable and are lowered by the reason verify returns; an empty
    // reason lowers none.
    m_signatureValid = true;
    m_trustedRoot = true;
    m_timeInvalid = false;
    std::string reason = v.verify(m_der);
    if (reason == "certificate has expired" || reason == "certificate is not yet valid") {
        m_timeInvalid = true;
        // The other verdicts are judged at a moment inside the leaf's validity.
        ParsedCert pc;
        parseCertDer(m_der, pc);
        // Midpoint of the validity period: 1000 to 3000 gives 1000 + 2000 / 2 = 2000. This second
        // run shows whether something other than the date is wrong; a date reason that remains is
        // dropped, as m_timeInvalid already records it.
        reason = pc.datesOk ? v.verify(m_der, pc.notBefore + (pc.notAfter - pc.notBefore) / 2) : "";
        if (reason == "certificate has expired" || reason == "certificate is not yet valid")
            reason.clear();
    }
    if (reason == "certificate signature failure")
        m_signatureValid = false;
    else if (!reason.empty())
        m_trustedRoot = false;
    // Stays set for the life of the object, so later changes to the stores do not alter the
    // verdicts.
    m_chainEvaluated = true;
    log.logInfo("CryptoAPI certificate chain processing completed.");
}

bool MsCertificate::isSignatureValid(LogBase &log)
{
    evaluateChain(log);
    return m_signatureValid;
}

bool MsCertificate::hasTrustedRoot(LogBase &log)
{
    evaluateChain(log);
    return m_trustedRoot;
}

bool MsCertificate::isExpired(LogBase &log)
{
    evaluateChain(log);
    return m_timeInvalid;
}

// Remembers failure as well as success, so the store is opened once per link. calledFrom merely
// marks the asking method in the log.
bool MsCertificate::keyProviderInfo(int calledFrom, LogBase &log)
{
    if (m_keyProvInfoLoaded)
        return true;
    if (m_keyProvInfoFailed) {
        log.logError("No key provider info is available.");
        log.logDataLong("calledFrom", calledFrom);
        return false;
    }
    log.logInfo("Fetching key provider info...");
    log.logDataLong("calledFrom", calledFrom);
    CertStore s;
    std::string key;
    if (m_storeFolder.empty() || !s.openFolder(m_storeFolder, true) || !s.privateKey(m_der, key)) {
        log.logError("CertGetCertificateContextProperty - CERT_KEY_PROV_INFO_PROP_ID failed.");
        m_keyProvInfoFailed = true;
        return false;
    }
    // The key was read just to prove that it exists; the copy is zeroed, and an export reads it
    // again through the container.
    std::fill(key.begin(), key.end(), '\0');
    m_keyContainerName.setString(m_storeFolder.c_str());
    m_keyProvInfoLoaded = true;
    return true;
}

bool MsCertificate::getKeyContainerName(StringBuffer &out, LogBase &log)
{
    out.clear();
    if (!keyProviderInfo(2, log))
        return false;
    out.appendSb(m_keyContainerName);
    return true;
}

bool MsCertificate::getMachineKeyset(bool &out, LogBase &log)
{
    // False is also the answer for a user keyset, so callers need the return value to tell that
    // from a failed lookup.
    out = false;
    if (!keyProviderInfo(4, log))
        return false;
    out = m_machineKeyset;
    return true;
}

void MsCertificate::CertKeyProvider(LogBase &log)
{
    LogContextExitor ctx(log, "CertKeyProvider");
    if (!keyProviderInfo(7, log)) {
        log.logInfo("MsCertificate key provider info not available.");
        return;
    }
    log.logData("keyContainer", m_keyContainerName.getString());
    log.logData("keyset", m_machineKeyset ? "machine" : "user");
    log.logData("keyUsage", keySpecExchange ? "key exchange" : "signature");
}

bool MsCertificate::hasPrivateKey(LogBase &log)
{
    if (m_privateKeyDer.getSize())
        return true;
    // Having no key is a normal answer here, so the lookup's errors are kept out of the caller's
    // log. The failure is still remembered for later key questions.
    LogNull quiet;
    return keyProviderInfo(1, quiet);
}

bool MsCertificate::checkPrivateKey(LogBase &log)
{
    LogContextExitor ctx(log, "checkPrivateKey");
    if (m_privateKeyDer.getSize())
        return true;
    LogNull quiet;
    if (!keyProviderInfo(1, quiet)) {
        log.logError("Cannot acquire private key via CryptoAPI");
        return false;
    }
    log.logData("myKeyContainer", m_keyContainerName.getString());
    return true;
}

// Records the link without checking that the folder or its key file exists; a later key question
// finds that out. A key already held in memory still takes precedence.
bool MsCertificate::linkPrivateKey(const std::string &container, bool machineKeyset, bool forSignature, LogBase &log)
{
    if (m_der.empty()) {
        log.logError("No certificate context exists.");
        return false;
    }
    m_storeFolder = container;
    m_machineKeyset = machineKeyset;
    keySpecExchange = !forSignature;
    // The new link is read afresh on the next question.
    m_keyProvInfoLoaded = false;
    m_keyProvInfoFailed = false;
    return true;
}

bool MsCertificate::exportPrivateKeyToDer(bool skipPrivateKeyAccess, DataBuffer &out, bool &notExported,
                                          LogBase &log)
{
    out.secureClear();
    notExported = false;
    // An in-memory key is returned before skipPrivateKeyAccess is looked at; that flag governs
    // reading from the container.
    if (m_privateKeyDer.getSize())
        return out.appendDb(m_privateKeyDer);
    if (m_der.empty()) {
        log.logError("No certificate context");
        return false;
    }
    bool info;
    {
        LogContextExitor ctx(log, "getKeyProviderInfo");
        info = keyProviderInfo(1, log);
    }
    if (!info) {
        log.logError("Failed to open key container for certificate.");
        return false;
    }
    // The lookup has succeeded by now, so this returns true with an empty out. Callers must test
    // notExported before using the output.
    if (skipPrivateKeyAccess) {
        log.logInfo("Skipping private key access to avoid chance of interactive security dialog from appearing...");
        notExported = true;
        return info;
    }
    LogContextExitor ctx(log, "ExportPrivateKeyToDER");
    std::unique_ptr<KeyContainer> container;
    {
        // The inner scope closes this log context before the export starts, so the export's
        // messages appear under ExportPrivateKeyToDER.
        LogContextExitor oc(log, "openCertKeyContainer");
        container.reset(KeyContainer::openCertKeyContainer(*this, log));
    }
    // A container that could not be opened is null and gives false. Otherwise keySpecExchange
    // selects the exchange or the signature key.
    return container && container->GetPrivateKeyToDER(keySpecExchange, out, notExported, log);
}
