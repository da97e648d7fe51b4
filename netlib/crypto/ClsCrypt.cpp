/*
 * Encrypts and decrypts buffers, chunked streams and data sources with the cipher, password scheme
 * or public-key route that m_algId selects. configure copies the facade's settings into a cipher
 * object from a CryptoPtr, and onCipher hands that object to the whole-buffer or chunk templates.
 * runChunk decides from the chunk flags, the in-progress flag and the held-back bytes whether data
 * runs as one message or as a first, middle or last step. The steps of a stream share one keyed
 * holder and one chaining value, so the first step has to come before the others.
 */
#include "netlib/crypto/ClsCrypt.h"

#include "netlib/base/BaseFunctions.h"
#include "netlib/base/DataSource.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/Output.h"
#include "netlib/base/SystemServices.h"
#include "netlib/crypto/AlgorithmIdentifier.h"
#include "netlib/crypto/BlockCipher.h"
#include "netlib/crypto/Blowfish2.h"
#include "netlib/crypto/BlowfishOld.h"
#include "netlib/crypto/CryptNames.h"
#include "netlib/crypto/Hmac.h"
#include "netlib/crypto/Pbes.h"
#include "netlib/crypto/PublicKeyRoute.h"
#include "netlib/crypto/Rijndael.h"
#include "netlib/crypto/TesvarnArc4.h"
#include "netlib/crypto/TesvarnDes.h"
#include "netlib/crypto/TesvarnRc2.h"
#include "netlib/crypto/TwoFish.h"

#include <atomic>
#include <memory>
#include <new>
#include <type_traits>

namespace {
// Empty input gives an empty buffer, so null always means that memory ran out. The caller owns the
// result.
DataBuffer *copyOf(const DataBuffer &in)
{
    auto *out = newEmptyCipherOutput();
    if (out && in.getSize() && !out->appendDb(in)) {
        delete out;
        return nullptr;
    }
    return out;
}

// The last 16 bytes of an AES output: the chaining value of the next chunk.
void keepLastBlock(const DataBuffer *out, DataBuffer &chain)
{
    // A failed step (null) or an output shorter than a block leaves the chaining value as it was.
    if (out && out->getSize() >= 16) {
        chain.clear();
        chain.append(out->getData() + out->getSize() - 16, 16);
    }
}

// The cipher objects' operations under one shape, so that each of the
// facade's routes (whole buffer, each chunk step, both directions) is written
// once for every cipher. The objects differ only in what their chunk steps
// take: the older Blowfish keeps its chaining inside, AES's first encrypted
// chunk starts from the object's IV, RC4 has no blocks and no steps at all.
enum ChunkPart { kFirstPart, kMiddlePart, kLastPart };

template <class C>
DataBuffer *wholeOn(C &c, bool encrypting, DataBuffer &in, LogBase &log)
{
    // if constexpr drops the other branch for the type at hand, so a cipher class needs only the
    // members its own branch calls. RC4 ignores the direction because combining the data with the
    // same keystream both encrypts and decrypts.
    if constexpr (std::is_same_v<C, TesvarnArc4>)
        return c.crypt(in);
    else
        return encrypting ? c.encryptDb(in, log) : c.decryptDb(in, log);
}

// Runs one encryption step. RC4 takes the same call for every part, since the first step alone
// sets its key. AES's first step does not receive chain; encryptStep fills it afterwards from the
// output, and the middle and last steps then start from it.
template <class C>
DataBuffer *encryptPartOn(C &c, ChunkPart part, DataBuffer &in, DataBuffer &chain, LogBase &log)
{
    if constexpr (std::is_same_v<C, TesvarnArc4>) {
        return c.crypt(in);
    } else if constexpr (std::is_same_v<C, BlowfishOld>) {
        return part == kFirstPart ? c.encryptFirstChunk(in, log)
               : part == kMiddlePart ? c.encryptMiddleChunk(in, log)
                                     : c.encryptLastChunk(in, log);
    } else if (part == kFirstPart) {
        if constexpr (std::is_same_v<C, Rijndael>)
            return c.encryptFirstChunk(in, log);
        else
            return c.encryptFirstChunk(in, chain, log);
    } else {
        return part == kMiddlePart ? c.encryptMiddleChunk(in, chain, log) : c.encryptLastChunk(in, chain, log);
    }
}

// The decrypting counterpart. Here chain is a plain block of bytes passed to AES's first step too,
// and decryptStep does nothing to it afterwards, so carrying the value forward is left to the
// cipher's own steps.
template <class C>
DataBuffer *decryptPartOn(C &c, ChunkPart part, DataBuffer &in, unsigned char *chain, LogBase &log)
{
    if constexpr (std::is_same_v<C, TesvarnArc4>) {
        return c.crypt(in);
    } else if constexpr (std::is_same_v<C, BlowfishOld>) {
        return part == kFirstPart ? c.decryptFirstChunk(in, log)
               : part == kMiddlePart ? c.decryptMiddleChunk(in, log)
                                     : c.decryptLastChunk(in, log);
    } else {
        return part == kFirstPart ? c.decryptFirstChunk(in, chain, log)
               : part == kMiddlePart ? c.decryptMiddleChunk(in, chain, log)
                                     : c.decryptLastChunk(in, chain, log);
    }
}

// Runs f on the holder's object for algId; null when the object could not be
// made. Only for the ids with a cipher object (cryptBlockSize above 0).
template <class F>
DataBuffer *onCipher(CryptoPtr &holder, int algId, F &&f)
{
    // Every getter returns a different pointer type, so f is instantiated for each of the seven
    // cipher classes and has to compile for all of them, whichever algId is passed at run time.
    auto call = [&](auto *c) -> DataBuffer * { return c ? f(*c) : nullptr; };
    switch (algId) {
    case kCryptAes: return call(holder.getRijndael());
    case kCryptBlowfishOld: return call(holder.getBlowfishOld());
    case kCryptTwofish: return call(holder.getTwoFish());
    case kCryptBlowfish2: return call(holder.getBlowfish2());
    case kCryptDes: return call(holder.getDes());
    case kCryptRc2: return call(holder.getRc2());
    case kCryptArc4: return call(holder.getArc4());
    default: return nullptr;
    }
}

// A key copy for ciphers whose setters take a modifiable buffer; wiped when it goes.
struct KeyCopy {
    explicit KeyCopy(const DataBuffer &key) { replaceSecret(bytes, key.getData(), key.getSize()); }
    ~KeyCopy() { bytes.secureClear(); }
    DataBuffer bytes;
};
} // namespace

ClsCrypt::ClsCrypt() : m_algName("aes"), m_displayName("rijndael")
{
    m_pbesAlgorithm.setFromUtf8("des");
    // passwordBased turns the password into bytes with this charset, so both ends of an exchange
    // need the same one as soon as a password goes beyond ASCII.
    m_charset.setByCodePage(ansiCodePage());
}

ClsCrypt::~ClsCrypt()
{
    // The route is owned here, whether it was made on demand or handed in through
    // setPublicKeyRoute.
    delete m_pkiRoute;
    m_pbesPassword.secureClear();
    m_iv.secureClear();
    m_secretKey.secureClear();
    m_hmacKey.secureClear();
    m_encChain.secureClear();
    m_remainder.secureClear();
    secureZero(m_decChain, sizeof m_decChain);
}

namespace {
// One maker for the whole process, null until installMaker is called. It is atomic because facades
// on other threads may load it while it is being stored.
std::atomic<PublicKeyRoute::Maker> g_publicKeyRouteMaker{nullptr};
}

void PublicKeyRoute::installMaker(Maker maker) { g_publicKeyRouteMaker.store(maker); }

// Null when no maker is installed, which callers have to expect. A route that is returned belongs
// to the caller.
PublicKeyRoute *PublicKeyRoute::make()
{
    const Maker maker = g_publicKeyRouteMaker.load();
    return maker ? maker() : nullptr;
}

// Makes the route on first use. A null result is not remembered, so a maker installed later is
// picked up by the next call. Decrypt already holds this lock when it arrives here through
// decryptWhole, so the lock has to allow re-entry by the same thread.
PublicKeyRoute *ClsCrypt::publicKeyRoute()
{
    CritSecExitor lock(*this);
    if (!m_pkiRoute)
        m_pkiRoute = PublicKeyRoute::make();
    return m_pkiRoute;
}

// Takes ownership of route. The comparison keeps a route that is passed in again from being
// deleted and then stored; passing null drops the current one, and publicKeyRoute will try to make
// another when next asked.
void ClsCrypt::setPublicKeyRoute(PublicKeyRoute *route)
{
    CritSecExitor lock(*this);
    if (route != m_pkiRoute)
        delete m_pkiRoute;
    m_pkiRoute = route;
}

// Fills out with the OID, key length and a fresh random IV for algId. AES lengths are raised to
// the next defined size, so 168 becomes 192 and anything above 192 becomes 256. DES up to 40 bits
// gets the single-DES OID and anything longer the triple-DES one with 192. An unsupported
// algorithm leaves out untouched; when random bytes fail, the OID and key length are already set
// and the IV is empty.
bool ClsCrypt::getAlgorithmOid(int algId, int keyLength, AlgorithmIdentifier &out, LogBase &log)
{
    int ivLength = 8;
    switch (algId) {
    case kCryptAes:
        ivLength = 16;
        if (keyLength <= 128) {
            out.m_oid.setString("2.16.840.1.101.3.4.1.2");
            out.m_keyLength = 128;
        } else if (keyLength <= 192) {
            out.m_oid.setString("2.16.840.1.101.3.4.1.22");
            out.m_keyLength = 192;
        } else {
            out.m_oid.setString("2.16.840.1.101.3.4.1.42");
            out.m_keyLength = 256;
        }
        break;
    case kCryptDes:
        out.m_oid.setString(keyLength <= 40 ? "1.3.14.3.2.7" : "1.2.840.113549.3.7");
        out.m_keyLength = keyLength <= 40 ? 40 : 192;
        break;
    case kCryptRc2:
        out.m_oid.setString("1.2.840.113549.3.2");
        out.m_keyLength = keyLength;
        break;
    case kCryptArc4:
        out.m_oid.setString("1.2.840.113549.3.4");
        out.m_keyLength = keyLength;
        ivLength = 0;
        break;
    default:
        log.logError("Unsupported encryption algorithm for PKCS7.");
        log.logDataLong("encryptionAlgId", algId);
        return false;
    }
    // out may have been used before, so a salt, iteration count or IV from that use must not stay
    // beside the new OID.
    out.m_salt.clear();
    out.m_iterations = 0;
    out.m_iv.secureClear();
    if (ivLength) {
        // IVs come from the kernel, like the content keys they travel with.
        unsigned char iv[16];
        if (!systemRandomBytes(static_cast<size_t>(ivLength), iv)) {
            log.logError("No random bytes for the IV.");
            return false;
        }
        out.m_iv.append(iv, static_cast<uint32_t>(ivLength));
        secureZero(iv, sizeof iv);
    }
    return true;
}

// The way back from getAlgorithmOid: finds the row for the OID and sets the facade to match, so
// the AES-192 OID gives "aes", 192 bits and CBC. An unknown OID returns false before any setting
// has changed. The secret key is not part of the identifier and is set separately.
bool ClsCrypt::setByAlgorithmIdentifier(const AlgorithmIdentifier &alg, LogBase &log)
{
    LogContextExitor ctx(log, "setByAlgorithmIdentifier");
    log.logData("algId_oid", alg.m_oid.getString());
    struct Row {
        const char *oid, *info, *name;
        int keyLength; // 0: the identifier's
        bool rc2, streamCipher;
    };
    static const Row rows[] = {
        {"1.2.840.113549.3.2", "RC2_CBC", "rc2", 0, true, false},
        {"2.16.840.1.101.3.4.1.2", "AES128_CBC", "aes", 128, false, false},
        {"2.16.840.1.101.3.4.1.22", "AES192_CBC", "aes", 192, false, false},
        {"2.16.840.1.101.3.4.1.42", "AES256_CBC", "aes", 256, false, false},
        {"1.2.840.113549.3.7", "DES3_CBC", "des", 192, false, false},
        {"1.3.14.3.2.7", "DES", "des", 40, false, false},
        {"1.2.840.113549.3.4", "ARC4", "arc4", 0, false, true},
    };
    for (const Row &r : rows) {
        if (!alg.m_oid.equals(r.oid))
            continue;
        log.logInfo(r.info);
        if (r.keyLength == 0)
            log.logDataLong("keyLength", alg.m_keyLength);
        setCipherMode(kCipherModeCbc);
        setCryptAlgorithm(r.name);
        // RC2 and RC4 have one OID for all key sizes, so their rows hold 0 and the length comes
        // from the identifier.
        setKeyLength(r.keyLength ? r.keyLength : alg.m_keyLength);
        // RC2 keeps its effective key length apart from the length of the key itself; both are
        // taken from the same number here.
        if (r.rc2)
            setRc2EffectiveKeyLength(alg.m_keyLength);
        if (!r.streamCipher) // RC4 has no IV; the facade's stays as it was
            setIVDb(alg.m_iv);
        return true;
    }
    log.logError("Unrecognized OID for symmetric encryption algorithm.");
    log.logData("oid", alg.m_oid.getString());
    return false;
}

// m_algId is what the routes switch on, m_algName the text for reporting. It must not change
// between the first and last chunk of a stream: later steps choose the cipher object by m_algId,
// and only the object of the first step has been keyed.
void ClsCrypt::setCryptAlgorithm(const char *name)
{
    CritSecExitor lock(*this);
    normalizeCryptName(name, m_algName);
    m_algId = cryptAlgorithmFromName(name);
}

bool ClsCrypt::setHashAlgorithm(const char *name)
{
    CritSecExitor lock(*this);
    const int id = hashAlgorithmFromName(name);
    // Checked before m_hashId is written, so a refused name leaves the earlier choice in force.
    if (!hashIdHasOwnDigest(id)) {
        m_log.logError("This hash algorithm is not available.");
        m_log.logData("hashAlgorithm", name ? name : "");
        return false;
    }
    m_hashId = id;
    return true;
}

void ClsCrypt::getHashAlgorithmName(XString &out) const
{
    StringBuffer sb;
    hashAlgorithmName(m_hashId, sb);
    out.setFromUtf8(sb.getString());
}

void ClsCrypt::getCipherModeName(XString &out) const { out.setFromUtf8(cipherModeName(m_cipherMode)); }

void ClsCrypt::getCharsetName(XString &out)
{
    CritSecExitor lock(*this);
    out.setFromUtf8(m_charset.getName());
}

void ClsCrypt::setSecretKeyDb(const DataBuffer &key)
{
    CritSecExitor lock(*this);
    replaceSecret(m_secretKey, key.getData(), key.getSize());
}

void ClsCrypt::setSecretKeyBytes(const unsigned char *key, uint32_t n)
{
    CritSecExitor lock(*this);
    // A null pointer counts as an empty key whatever n says, so no bytes are read through it.
    replaceSecret(m_secretKey, key, key ? n : 0);
}

void ClsCrypt::getSecretKeyDb(DataBuffer &out)
{
    CritSecExitor lock(*this);
    replaceSecret(out, m_secretKey.getData(), m_secretKey.getSize());
}

void ClsCrypt::setIVDb(const DataBuffer &iv) { setIVBytes(iv.getData(), iv.getSize()); }

// Keeps at most 16 bytes, the largest block used here, so 20 bytes are cut to 16. A shorter IV is
// stored as given and filled up with zeros only in configure. Null or empty input still sets
// m_ivSet, and the cipher is then given a block of zeros instead of keeping the IV it holds.
void ClsCrypt::setIVBytes(const unsigned char *iv, uint32_t n)
{
    CritSecExitor lock(*this);
    replaceSecret(m_iv, iv, iv ? (n > 16 ? 16 : n) : 0);
    m_ivSet = true;
}

void ClsCrypt::getIVDb(DataBuffer &out) const
{
    out.clear();
    if (m_ivSet)
        out.append(m_iv.getData(), m_iv.getSize() > 16 ? 16 : m_iv.getSize());
}

int ClsCrypt::getBlockSize() const { return cryptBlockSize(m_algId); }

bool ClsCrypt::isBlockCipher() const { return cryptIsBlockCipher(m_algId); }

// Affects the log only. For DES, "3des" appears just for whole-buffer encryption with more than 64
// key bits; the key length passed to setKey is what decides how the cipher runs.
void ClsCrypt::logAlgorithm(bool encrypting, bool chunk, LogBase &log)
{
    const char *name = "";
    switch (m_algId) {
    case kCryptAes: name = "aes"; break;
    case kCryptBlowfishOld: name = "blowfishOld"; break;
    case kCryptTwofish: name = "twofish"; break;
    case kCryptBlowfish2: name = "blowfish"; break;
    case kCryptDes: name = encrypting && !chunk && m_keyLength > 64 ? "3des" : "des"; break;
    case kCryptRc2: name = "rc2"; break;
    case kCryptArc4: name = "arc4"; break;
    default: break;
    }
    log.logData("algorithm", name);
    log.logDataLong("keyLength", m_keyLength);
}

// Prepares holder's object for m_algId from the facade's current settings. It runs before each
// whole-buffer operation and at the first step of a chunked one; middle and last steps depend on
// the object staying as it is left here, so settings changed in mid-stream do not reach it. It
// also resets the certificate subject and the display name. False means that the reason is in the
// log.
bool ClsCrypt::configure(CryptoPtr &holder, bool decrypting, LogBase &log)
{
    m_certSubject.clear();
    if (const char *display = cryptDisplayName(m_algId))
        m_displayName.setString(display);
    if (m_cipherMode == kCipherModeCfb && (m_algId == kCryptAes || m_algId == kCryptTwofish)) {
        // Running CBC instead would produce data that no CFB peer can read.
        log.logError("CFB mode is not available for this algorithm.");
        log.logData("algorithm", m_displayName.getString());
        return false;
    }
    // The IV as the cipher reads it: a whole block, zero-filled when shorter.
    unsigned char iv[16] = {};
    // Ciphers with 8-byte blocks use the first half of this. The local copy is wiped on both ways
    // out below.
    copyUpTo(iv, m_iv.getData(), m_iv.getSize(), 16);
    bool ok = true;
    switch (m_algId) {
    case kCryptAes: {
        Rijndael *c = holder.getRijndael();
        // The break leaves the switch with ok false, so a missing object still passes the shared
        // wipe and the memory message at the end.
        if (!(ok = c != nullptr))
            break;
        c->setKeyLength(m_keyLength);
        c->setKeyDb(m_secretKey);
        // Any mode other than ECB runs as CBC here; CFB has already been refused above for this
        // cipher.
        m_cipherMode == kCipherModeEcb ? c->setModeEcb() : c->setModeCbc();
        if (m_ivSet)
            c->setIV(iv);
        c->setPaddingScheme(m_paddingScheme);
        // The word swap rearranges decrypted output, so encryption does not pass it on.
        if (decrypting)
            c->setSwapOutputWords(m_wordSwap);
        break;
    }
    case kCryptBlowfishOld: {
        BlowfishOld *c = holder.getBlowfishOld();
        if (!(ok = c != nullptr))
            break;
        c->setKeyLength(m_keyLength);
        c->setKeyBytes(m_secretKey);
        c->setPaddingScheme(m_paddingScheme);
        if (decrypting)
            c->setSwapOutputWords(m_wordSwap);
        break;
    }
    case kCryptTwofish: {
        TwoFish *c = holder.getTwoFish();
        if (!(ok = c != nullptr))
            break;
        c->setKeyLength(m_keyLength);
        c->setKeyBytes(m_secretKey);
        m_cipherMode == kCipherModeEcb ? c->setModeEcb() : c->setModeCbc();
        if (m_ivSet)
            c->setIV(iv);
        c->setPaddingScheme(m_paddingScheme);
        if (decrypting)
            c->setSwapOutputWords(m_wordSwap);
        break;
    }
    case kCryptBlowfish2: {
        Blowfish2 *c = holder.getBlowfish2();
        if (!(ok = c != nullptr))
            break;
        c->setKeyLength(m_keyLength);
        c->setKeyBytes(m_secretKey);
        if (m_cipherMode == kCipherModeEcb)
            c->setModeEcb();
        else if (m_cipherMode == kCipherModeCfb)
            c->setModeCfb();
        else
            c->setModeCbc();
        if (m_ivSet)
            c->setIV(iv);
        c->setPaddingScheme(m_paddingScheme);
        break;
    }
    case kCryptDes: {
        TesvarnDes *c = holder.getDes();
        if (!(ok = c != nullptr))
            break;
        // Scoped to this case, so the copy is wiped on leaving it.
        KeyCopy key(m_secretKey);
        c->setKey(key.bytes, m_keyLength, log);
        // ECB and CFB go through under the facade's own numbers, and every other mode as 0.
        c->setMode(m_cipherMode == kCipherModeEcb || m_cipherMode == kCipherModeCfb ? m_cipherMode : 0);
        if (m_ivSet) {
            DataBuffer ivb;
            ivb.append(iv, 8);
            c->setIV(ivb);
            ivb.secureClear();
        } else if (decrypting) {
            c->clearIV();
        }
        c->setPaddingScheme(m_paddingScheme);
        break;
    }
    case kCryptRc2: {
        TesvarnRc2 *c = holder.getRc2();
        if (!(ok = c != nullptr))
            break;
        KeyCopy key(m_secretKey);
        // The key length is wanted in bytes and the effective length is a separate setting: 128
        // bits are passed as 16.
        c->setKey(key.bytes, m_keyLength / 8, m_rc2EffectiveKeyLength);
        c->setEcb(m_cipherMode == kCipherModeEcb ? 1 : 0);
        if (m_ivSet) {
            DataBuffer ivb;
            ivb.append(iv, 8);
            c->setIV(ivb);
            ivb.secureClear();
        }
        c->setPaddingScheme(m_paddingScheme);
        break;
    }
    case kCryptArc4: {
        TesvarnArc4 *c = holder.getArc4();
        if (!(ok = c != nullptr))
            break;
        KeyCopy key(m_secretKey);
        c->setKey(key.bytes, m_keyLength / 8);
        // Has to follow setKey, because the keystream exists only once the key is set. Both ends
        // need the same setting, or their keystreams are out of step.
        if (m_rc4Discard)
            c->discardKeystream();
        break;
    }
    default:
        // This return bypasses the shared wipe below, so it does its own.
        secureZero(iv, sizeof iv);
        log.logError("Unrecognized encryption method");
        return false;
    }
    secureZero(iv, sizeof iv);
    if (!ok)
        log.logOutOfMemory(1100, 0);
    return ok;
}

// ---------------------------------------------------------------- one-shot

DataBuffer *ClsCrypt::encryptWhole(DataBuffer &in, ProgressMonitor *pm, LogBase &log)
{
    // Encrypts in as one complete message. The result is a new buffer owned by the caller, or null
    // with the reason logged.
    if (m_algId == kCryptNone) {
        log.logData("algorithm", "none");
        return copyOf(in);
    }
    // These three take their key from a password or from certificates, so the secret key is not
    // required for them. The key test comes before the test for empty input, so a missing key is
    // reported even when there is nothing to encrypt.
    const bool routed = m_algId == kCryptPki || m_algId == kCryptPbes1 || m_algId == kCryptPbes2;
    if (!routed && m_secretKey.getSize() == 0) {
        log.logError("No secret key has been set.  Need a secret key for symmetric encryption algorithms");
        return nullptr;
    }
    // An envelope of nothing is still a whole message for its recipients
    // (and no message opens to nothing), so the public-key route always runs.
    if (in.getSize() == 0 && m_algId != kCryptPki)
        return newEmptyCipherOutput();
    switch (m_algId) {
    case kCryptAes:
    case kCryptBlowfishOld:
    case kCryptTwofish:
    case kCryptBlowfish2:
    case kCryptDes:
    case kCryptRc2:
    case kCryptArc4: {
        logAlgorithm(true, false, log);
        // A holder of its own, so a chunked stream whose keyed cipher sits in m_holder is not
        // disturbed.
        CryptoPtr holder;
        if (!configure(holder, false, log))
            return nullptr;
        return onCipher(holder, m_algId, [&](auto &c) { return wholeOn(c, true, in, log); });
    }
    case kCryptPki:
        // The route is given the facade itself, from which it can read the settings it needs.
        if (PublicKeyRoute *route = publicKeyRoute())
            return route->encrypt(*this, in, pm, log);
        log.logData("algorithm", "pki");
        m_displayName.setString("pki");
        log.logError("No encryption certificates were specified.");
        return nullptr;
    case kCryptPbes1:
    case kCryptPbes2:
        return passwordBased(true, in, log);
    default:
        log.logError("Unrecognized encryption method");
        return nullptr;
    }
}

// The mirror of encryptWhole, with one difference in order: there is no key test, so empty input
// gives an empty result whether or not a key has been set. configure is told that it is
// decrypting, which lets the word swap through.
DataBuffer *ClsCrypt::decryptWhole(DataBuffer &in, LogBase &log)
{
    if (m_algId == kCryptNone) {
        log.logData("algorithm", "none");
        return copyOf(in);
    }
    // An envelope of nothing is still a whole message for its recipients
    // (and no message opens to nothing), so the public-key route always runs.
    if (in.getSize() == 0 && m_algId != kCryptPki)
        return newEmptyCipherOutput();
    switch (m_algId) {
    case kCryptAes:
    case kCryptBlowfishOld:
    case kCryptTwofish:
    case kCryptBlowfish2:
    case kCryptDes:
    case kCryptRc2:
    case kCryptArc4: {
        logAlgorithm(false, false, log);
        CryptoPtr holder;
        if (!configure(holder, true, log))
            return nullptr;
        return onCipher(holder, m_algId, [&](auto &c) { return wholeOn(c, false, in, log); });
    }
    case kCryptPki:
        if (PublicKeyRoute *route = publicKeyRoute())
            return route->decrypt(*this, in, log, false);
        log.logData("algorithm", "pki");
        m_certSubject.clear();
        m_displayName.setString("pki");
        log.logError("PKCS7 public-key decryption is not available.");
        return nullptr;
    case kCryptPbes1:
    case kCryptPbes2:
        return passwordBased(false, in, log);
    default:
        log.logError("Algorithm ID is unrecognized");
        return nullptr;
    }
}

// Runs PBES1 or PBES2 in either direction. Hash, inner cipher, salt and iteration count come from
// the facade, and PBES2 is also given the IV and the RC2 effective key length. Both sides must
// agree on these, since they decide the derived key.
DataBuffer *ClsCrypt::passwordBased(bool encrypting, DataBuffer &in, LogBase &log)
{
    const bool one = m_algId == kCryptPbes1;
    log.logData("algorithm", one ? "pbes1" : "pbes2");
    log.logDataX("pbesAlgorithm", m_pbesAlgorithm);
    m_displayName.setString(one ? "pbes1" : "pbes2");
    // The password's bytes in the facade's charset, NUL-terminated.
    DataBuffer pw;
    m_pbesPassword.getConverted(m_charset, pw);
    pw.appendChar(0);
    StringBuffer hash;
    hashAlgorithmName(m_hashId, hash);
    // Points into pw, so pw must not be changed or wiped until the PBES call has returned.
    const char *password = reinterpret_cast<const char *>(pw.getData());
    const char *cipher = m_pbesAlgorithm.getUtf8();
    // Owned by the pointer until success, so a partly filled result is freed when the call fails.
    std::unique_ptr<DataBuffer> out(newEmptyCipherOutput());
    bool ok = out != nullptr;
    if (ok && one)
        ok = encrypting ? pbes1Encrypt(password, hash.getString(), cipher, m_salt, m_iterationCount, in, *out, log)
                        : pbes1Decrypt(password, hash.getString(), cipher, m_keyLength, m_salt, m_iterationCount, in,
                                       *out, log);
    else if (ok)
        ok = encrypting ? pbes2Encrypt(password, hash.getString(), cipher, m_keyLength, m_rc2EffectiveKeyLength,
                                       m_salt, m_iterationCount, m_iv, in, *out, log)
                        : pbes2Decrypt(password, hash.getString(), cipher, m_keyLength, m_rc2EffectiveKeyLength,
                                       m_salt, m_iterationCount, m_iv, in, *out, log);
    // Reached on success and failure alike, because nothing above returns early.
    pw.secureClear();
    return ok ? out.release() : nullptr;
}

void ClsCrypt::logEncryptParams(const DataBuffer &in, LogBase &log)
{
    LogContextExitor ctx(log, "EncryptionParams");
    log.logData("algorithm", m_algName.getString());
    log.logDataLong("keyLength", m_keyLength);
    log.logDataLong("paddingScheme", m_paddingScheme);
    log.logData("cipherMode", cipherModeName(m_cipherMode));
    XString enc;
    getEncodingModeName(enc);
    log.logDataX("encodingMode", enc);
    log.logData("charset", m_charset.getName());
    // Key, IV and data are secrets: their sizes say enough to find a fault.
    log.logDataLong("secretKeyNumBytes", static_cast<int32_t>(m_secretKey.getSize()));
    log.logDataLong("ivNumBytes", m_ivSet ? static_cast<int32_t>(m_iv.getSize()) : 0);
    log.logDataLong("inDataNumBytes", static_cast<int32_t>(in.getSize()));
}

// ---------------------------------------------------------------- public forms

bool ClsCrypt::encryptBytes(DataBuffer &in, DataBuffer &out, ProgressMonitor *pm, LogBase &log, bool verbose)
{
    // The result is built apart and moved into out only on success, so a failed call leaves out as
    // it was.
    std::unique_ptr<DataBuffer> r(encryptChunk(in, pm, log, verbose));
    if (!r) {
        log.logError("Failed to encrypt data");
        return false;
    }
    out.takeFrom(*r);
    return true;
}

bool ClsCrypt::decryptBytes(DataBuffer &in, DataBuffer &out, LogBase &log)
{
    std::unique_ptr<DataBuffer> r(decryptChunk(in, log));
    if (!r) {
        log.logError("Failed to decrypt data");
        return false;
    }
    out.takeFrom(*r);
    return true;
}

// Holds the lock for the whole operation, so the chunk flags, remainder and chaining value cannot
// be changed through another locked call halfway. The data passes through the same chunk logic as
// decryptBytes, so with chunk flags set this is one step of a stream. out is replaced only on
// success.
bool ClsCrypt::Decrypt(DataBuffer &in, DataBuffer &out)
{
    CritSecExitor lock(*this);
    ClsOperation op(*this, "Decrypt");
    std::unique_ptr<DataBuffer> r(decryptChunk(in, m_log));
    if (!r) {
        m_log.logError("Failed to decrypt data");
        return op.finish(false);
    }
    out.takeFrom(*r);
    m_log.logDataLong("originalDataSize", static_cast<int32_t>(in.getSize()));
    m_log.logDataLong("decryptedDataSize", static_cast<int32_t>(out.getSize()));
    return op.finish(true);
}

void ClsCrypt::SetHmacKeyBytes(const DataBuffer &key)
{
    CritSecExitor lock(*this);
    ClsOperation op(*this, "SetHmacKeyBytes");
    replaceSecret(m_hmacKey, key.getData(), key.getSize());
}

bool ClsCrypt::HmacBytes(const DataBuffer &in, DataBuffer &out)
{
    CritSecExitor lock(*this);
    ClsOperation op(*this, "HmacBytes");
    // Emptied first, so a refused hash leaves no earlier result behind. in and out therefore have
    // to be different buffers: out is cleared before in is read.
    out.clear();
    if (!hashIdHasOwnDigest(m_hashId)) {
        StringBuffer name;
        hashAlgorithmName(m_hashId, name);
        m_log.logError("This hash algorithm is not available.");
        m_log.logDataSb("hashAlgorithm", name);
        return op.finish(false);
    }
    Hmac::doHmac(in.getData(), in.getSize(), m_hmacKey.getData(), m_hmacKey.getSize(), m_hashId, out);
    return op.finish(true);
}

// ---------------------------------------------------------------- chunks

DataBuffer *ClsCrypt::encryptChunk(DataBuffer &in, ProgressMonitor *pm, LogBase &log, bool verbose)
{
    if (verbose)
        logEncryptParams(in, log);
    const int block = getBlockSize();
    // Only a warning, and the run goes on. An 8-byte IV for AES is reported here and then filled
    // up to 16 bytes by configure.
    if (block != 0 && m_cipherMode == kCipherModeCbc && isBlockCipher() && m_iv.getSize() != uint32_t(block)) {
        log.logError("Warning: IV length is not equal to the algorithm's block size");
        log.logDataLong("blockSize", block);
        log.logDataLong("IV_len", static_cast<int32_t>(m_iv.getSize()));
    }
    // Also only a warning: 128 bits with a 10-byte key are reported, since 128 > 80, while a key
    // longer than needed passes silently. Password and public-key algorithms are left out because
    // they do not use the secret key.
    if (m_keyLength > 8 * static_cast<int>(m_secretKey.getSize()) && (isBlockCipher() || m_algId == kCryptArc4)) {
        log.logError("Warning: Secret key size not equal to specified key length");
        log.logDataLong("keyLengthInBits", m_keyLength);
        log.logDataLong("secretKeyLengthInBytes", static_cast<int32_t>(m_secretKey.getSize()));
    }
    return runChunk(true, in, pm, log, verbose);
}

DataBuffer *ClsCrypt::decryptChunk(DataBuffer &in, LogBase &log) { return runChunk(false, in, nullptr, log, m_verbose); }

// The flags choose the path. Last alone with nothing in progress makes one message of the
// held-back bytes and in; both flags, or an algorithm without a block size, make one of in alone.
// Otherwise the first flag, or no stream in progress, gives the first step, and a running stream
// gives a middle or last step. Setting m_firstChunk starts a new stream whatever state the earlier
// one was left in.
DataBuffer *ClsCrypt::runChunk(bool encrypting, DataBuffer &in, ProgressMonitor *pm, LogBase &log, bool verbose)
{
    const uint32_t block = static_cast<uint32_t>(getBlockSize());
    auto whole = [&](DataBuffer &data) { return encrypting ? encryptWhole(data, pm, log) : decryptWhole(data, log); };
    // The two directions have separate chaining values but share m_holder, m_remainder and
    // m_chunkInProgress, so one facade can carry only one chunked stream at a time.
    auto step = [&](Step s, DataBuffer &data) {
        return encrypting ? encryptStep(s, m_holder, data, m_encChain, log)
                          : decryptStep(s, m_holder, data, m_decChain, log);
    };
    // The bytes held back by the previous call, then in. With nothing held
    // back, in itself is lent rather than copied, so a large chunk is never
    // held twice. False, with the reason logged, when both do not fit in one
    // buffer (never a result with bytes missing).
    auto join = [&](DataBuffer &joined, bool withRemainder) {
        if (!withRemainder || m_remainder.getSize() == 0) {
            joined.borrowData(in.getData(), in.getSize());
            return true;
        }
        // Added in 64 bits, because two 32-bit sizes could wrap round to a small number. The limit
        // leaves 64 bytes of room below the 32-bit maximum.
        const uint64_t n = static_cast<uint64_t>(m_remainder.getSize()) + in.getSize();
        if (n > 0xFFFFFFFFu - 64 || !joined.ensureCapacity(static_cast<uint32_t>(n)) || !joined.appendDb(m_remainder) ||
            !joined.appendDb(in)) {
            log.logError("The chunk and the bytes carried from the previous chunk do not fit in one buffer.");
            log.logDataLong("chunkSize", static_cast<int32_t>(in.getSize() > 0x7FFFFFFFu ? 0x7FFFFFFF : in.getSize()));
            return false;
        }
        return true;
    };
    // Lends the whole blocks of joined to head and holds back the rest.
    auto splitOff = [&](DataBuffer &joined, DataBuffer &head) {
        // With 16-byte blocks and 37 bytes, n is 5: head gets 32 bytes and 5 wait for the next
        // call. block cannot be 0 here, as such algorithms have been sent to whole before this is
        // used.
        const uint32_t n = joined.getSize() % block;
        unsigned char rest[32];
        copyUpTo(rest, joined.getData() + joined.getSize() - n, n, sizeof rest);
        m_remainder.secureClear();
        const bool ok = m_remainder.append(rest, n);
        secureZero(rest, sizeof rest);
        // head only borrows, so joined has to stay alive and unwiped until the step has finished
        // with it.
        head.borrowData(joined.getData(), joined.getSize() - n);
        return ok;
    };

    DataBuffer *result = nullptr;
    bool oneShot = false;
    // Reached when the earlier chunks never filled a block. With AES, a first chunk of 5 bytes is
    // held back whole and keys nothing; a last chunk of 3 bytes then joins it here, and the 8
    // bytes run as a single message.
    if (!m_chunkInProgress && !m_firstChunk && m_lastChunk) {
        if (verbose && encrypting)
            log.enterContext(m_remainder.getSize() ? "encryptData2b" : "encryptData2a", true);
        DataBuffer joined;
        if (join(joined, true)) {
            // Wiped only after join has copied the bytes, and before the run, so they cannot turn
            // up again in a later stream.
            m_remainder.secureClear();
            result = whole(joined);
        }
        joined.secureClear();
        if (verbose && encrypting)
            log.leaveContext();
        oneShot = true;
    } else if (block == 0 || (m_firstChunk && m_lastChunk)) {
        // Takes in alone; bytes held back from an earlier stream are not put in front of it.
        result = whole(in);
        oneShot = true;
        if (!encrypting && result)
            log.logDataLong("outputSize", static_cast<int32_t>(result->getSize()));
        if (!encrypting && !result)
            log.logError("Failed to decrypt.");
    } else if (m_firstChunk || !m_chunkInProgress) {
        // A first chunk, or the first data after empty chunks: the cipher is keyed here.
        if (verbose && encrypting)
            log.logInfo(m_firstChunk ? "Encrypting 1st chunk..." : "Encrypting middle chunk (A)...");
        // Drops the cipher of any earlier stream, so that configure starts from a fresh holder.
        m_holder.clear();
        DataBuffer joined, head;
        // Cleared before joining, so a failure there does not leave the next call continuing a
        // stream that was never keyed.
        m_chunkInProgress = false;
        // With m_firstChunk set, held-back bytes belong to an abandoned stream and are not joined;
        // splitOff then replaces them with this chunk's own rest.
        if (join(joined, !m_firstChunk) && splitOff(joined, head))
            result = step(Step::First, head);
        joined.secureClear();
    } else if (!m_lastChunk) {
        if (verbose && encrypting)
            log.logInfo("Encrypting middle chunk...");
        DataBuffer joined, head;
        // With 5 bytes held back, 16-byte blocks and 30 new bytes, 32 of the 35 are processed and
        // 3 wait. When there is less than a block in all, head is empty and the step gives an
        // empty buffer, not null.
        if (join(joined, true) && splitOff(joined, head))
            result = step(Step::Middle, head);
        joined.secureClear();
    } else {
        if (verbose && encrypting)
            log.logInfo("Encrypting last chunk...");
        DataBuffer joined;
        // Nothing is split off any more: the last step gets the partial block as well, and when
        // encrypting it is the cipher that pads it.
        if (join(joined, true)) {
            m_remainder.secureClear();
            result = step(Step::Last, joined);
        }
        joined.secureClear();
    }
    if (oneShot && encrypting && verbose && result && result->getSize())
        log.logDataLong("encryptedDataNumBytes", static_cast<int32_t>(result->getSize()));
    return result;
}

// The log text for algorithms that cannot run in steps. runChunk sends those to the whole-message
// path, so it is a direct call of a chunk method, or encryptSourceToOutput with data beyond its
// first piece, that leads here.
const char *ClsCrypt::notChunkable(bool encrypting) const
{
    switch (m_algId) {
    case kCryptPki: return encrypting ? "Cannot do public-key encryption in chunks." : "Algorithm ID is unrecognized";
    case kCryptPbes1: return "PBES1 not supported with chunks.";
    case kCryptPbes2: return "PBES2 not supported with chunks.";
    default: return encrypting ? "Unrecognized encryption method" : "Algorithm ID is unrecognized";
    }
}

// One encryption step on the given holder and chaining value. The first step clears the chain and
// configures the cipher; the others use both as they find them. Null means failure, an empty
// buffer that there was nothing to put out yet.
DataBuffer *ClsCrypt::encryptStep(Step step, CryptoPtr &holder, DataBuffer &in, DataBuffer &chain, LogBase &log)
{
    if (step == Step::First)
        chain.clear();
    if (m_algId == kCryptNone) {
        if (step == Step::First)
            log.logData("algorithm", "none");
        return copyOf(in);
    }
    const int block = getBlockSize();
    if (block == 0 || block > 16) {
        log.logError(notChunkable(true));
        return nullptr;
    }
    // An empty first chunk keys nothing and clears the flag, so runChunk takes the next data as a
    // first step. An empty last chunk goes on to the cipher, because padding may still have to be
    // written.
    if (in.getSize() == 0 && step != Step::Last) {
        if (step == Step::First)
            m_chunkInProgress = false;
        return newEmptyCipherOutput();
    }
    if (step == Step::First) {
        m_chunkInProgress = true;
        logAlgorithm(true, true, log);
        if (!configure(holder, false, log))
            return nullptr;
    }
    // The cast needs Step and ChunkPart to list first, middle and last in the same order and from
    // the same starting value.
    const auto part = static_cast<ChunkPart>(static_cast<int>(step));
    DataBuffer *out = onCipher(holder, m_algId, [&](auto &c) { return encryptPartOn(c, part, in, chain, log); });
    // AES chains the next chunk from this one's last block, kept here.
    if (m_algId == kCryptAes && step != Step::Last)
        keepLastBlock(out, chain);
    return out;
}

// One decryption step. Unlike encryptStep it returns an empty buffer for empty input at the last
// step too, since there is no padding to add, and it leaves the contents of chain to the cipher.
DataBuffer *ClsCrypt::decryptStep(Step step, CryptoPtr &holder, DataBuffer &in, unsigned char *chain, LogBase &log)
{
    if (m_algId == kCryptNone)
        return copyOf(in);
    const int block = getBlockSize();
    if (block == 0 || block > 16) {
        log.logError(notChunkable(false));
        return nullptr;
    }
    if (in.getSize() == 0) {
        if (step == Step::First)
            m_chunkInProgress = false;
        return newEmptyCipherOutput();
    }
    if (step == Step::First) {
        m_chunkInProgress = true;
        if (!configure(holder, true, log))
            return nullptr;
    }
    const auto part = static_cast<ChunkPart>(static_cast<int>(step));
    return onCipher(holder, m_algId, [&](auto &c) { return decryptPartOn(c, part, in, chain, log); });
}

// This and the five methods below run a single step on a holder and chain supplied by the caller,
// who has to pass the same two through the whole run. They do not use m_remainder, so pieces
// before the last should be whole blocks; they do change m_chunkInProgress.
DataBuffer *ClsCrypt::encryptFirstChunk(CryptoPtr &holder, DataBuffer &in, DataBuffer &chain, LogBase &log)
{
    return encryptStep(Step::First, holder, in, chain, log);
}
DataBuffer *ClsCrypt::encryptMiddleChunk(CryptoPtr &holder, DataBuffer &in, DataBuffer &chain, LogBase &log)
{
    return encryptStep(Step::Middle, holder, in, chain, log);
}
DataBuffer *ClsCrypt::encryptLastChunk(CryptoPtr &holder, DataBuffer &in, DataBuffer &chain, LogBase &log)
{
    return encryptStep(Step::Last, holder, in, chain, log);
}
DataBuffer *ClsCrypt::decryptFirstChunk(CryptoPtr &holder, DataBuffer &in, unsigned char *chain, LogBase &log)
{
    return decryptStep(Step::First, holder, in, chain, log);
}
DataBuffer *ClsCrypt::decryptMiddleChunk(CryptoPtr &holder, DataBuffer &in, unsigned char *chain, LogBase &log)
{
    return decryptStep(Step::Middle, holder, in, chain, log);
}
DataBuffer *ClsCrypt::decryptLastChunk(CryptoPtr &holder, DataBuffer &in, unsigned char *chain, LogBase &log)
{
    return decryptStep(Step::Last, holder, in, chain, log);
}

// Reads the source in pieces and writes each encrypted piece to out as soon as it is ready, so
// memory use does not grow with the source. A source already at its end gives true with nothing
// written, not even a padding block. After a failure, out may already hold the earlier pieces.
bool ClsCrypt::encryptSourceToOutput(DataSource &src, Output &out, ProgressMonitor *pm, LogBase &log)
{
    LogContextExitor ctx(log, "encryptSourceToOutput");
    // 64000 bytes are whole blocks for every block size. The stream runs on a
    // cipher object and chaining of its own, so a chunked stream the caller
    // has going on this facade is left exactly as it was.
    constexpr uint32_t kPiece = 64000;
    if (src.endOfStream())
        return true;
    std::unique_ptr<unsigned char[]> buf(new (std::nothrow) unsigned char[kPiece + 64]);
    if (!buf) {
        log.logOutOfMemory(1101, kPiece + 64);
        return false;
    }
    // A source may hand over fewer bytes than asked; what such a read leaves
    // of a block is carried into the next piece, so only whole blocks reach
    // the cipher before the last step.
    const uint32_t block = getBlockSize() > 0 ? static_cast<uint32_t>(getBlockSize()) : 1;
    DataBuffer piece, carried;
    uint32_t lastRead = 0;
    // Makes piece from the carried bytes and a fresh read. With 16-byte blocks, a read of 100
    // bytes sends 96 on and carries 4; a following read of 50 makes 54, of which 48 go on and 6
    // are carried.
    auto readPiece = [&]() {
        piece.secureClear();
        if (!src.getNextChunk(buf.get(), kPiece, lastRead, log)) {
            // After a failed read lastRead may not tell how much was written, so the whole piece
            // area is wiped.
            secureZero(buf.get(), kPiece);
            log.logError("Failed to read next chunk from data source");
            return false;
        }
        const bool ok = piece.appendDb(carried) && piece.append(buf.get(), lastRead);
        secureZero(buf.get(), lastRead);
        // Now part of piece; left in place, these bytes would be encrypted a second time.
        carried.secureClear();
        return ok;
    };
    // All the data in hand before the cipher was keyed: one whole message,
    // whatever the facade's own chunk flags say.
    auto oneShot = [&]() {
        const bool firstBefore = m_firstChunk, lastBefore = m_lastChunk;
        // Both flags together make runChunk take its whole-message path, which uses neither
        // m_holder nor m_remainder, so the caller's stream keeps both. The caller's flags are put
        // back straight after the run.
        m_firstChunk = m_lastChunk = true;
        DataBuffer *r = encryptChunk(piece, pm, log, m_verbose);
        m_firstChunk = firstBefore;
        m_lastChunk = lastBefore;
        return r;
    };
    CryptoPtr holder;
    DataBuffer chain;
    // The in-progress flag belongs to the caller's own chunked stream.
    const bool inProgressBefore = m_chunkInProgress;
    bool keyed = false;
    bool ok = readPiece();
    // Each turn encrypts the piece already in hand and then reads the next, so the source's end is
    // known in time to choose the last step.
    while (ok) {
        // A read of nothing before the source says it is at its end ends
        // the data too: the last step still pads, so the output is never a
        // message cut short.
        const bool last = src.endOfStream() || lastRead == 0;
        std::unique_ptr<DataBuffer> r;
        // The whole source fitted in before anything was keyed. Password-based and public-key
        // algorithms can only succeed by this path, since encryptStep refuses them.
        if (last && !keyed) {
            r.reset(oneShot());
        } else if (last) {
            r.reset(encryptStep(Step::Last, holder, piece, chain, log));
        } else {
            DataBuffer head;
            const uint32_t rest = piece.getSize() % block;
            ok = carried.append(piece.getData() + piece.getSize() - rest, rest);
            // Borrowed from piece, which is therefore not refilled until the step below is done.
            head.borrowData(piece.getData(), piece.getSize() - rest);
            if (ok && head.getSize() == 0) {
                // continue skips setting keyed, so if the source ends now, the few bytes gathered
                // still go through oneShot as a complete message.
                ok = readPiece(); // not yet a whole block
                continue;
            }
            if (ok)
                r.reset(encryptStep(keyed ? Step::Middle : Step::First, holder, head, chain, log));
            keyed = true;
        }
        if (!r) {
            log.logError("Failed to encrypt data source to output...");
            ok = false;
        } else {
            // An empty result is a valid step with nothing to write, so out is not called for it.
            ok = r->getSize() == 0 || out.writeDb(*r, pm, log);
            r->secureClear();
        }
        // Leaves before another read, so the source is not asked for data after its end.
        if (!ok || last)
            break;
        ok = readPiece();
    }
    // The loop has no return inside it, so success and failure both pass these wipes and the
    // restoring of the flag, which encryptStep changes even when it works on a local holder.
    piece.secureClear();
    carried.secureClear();
    chain.secureClear();
    m_chunkInProgress = inProgressBefore;
    return ok;
}
