/*
 * Runs the RSA function in both directions and handles the PKCS#1 padding around it. Encryption
 * and signing build a padded block and then call rsaExptMod; decryption and signature checks call
 * it first and then decode or compare the block. Its result is a number and can come out shorter
 * than the modulus, so leading zeros are put back either by its zeroExtend flag or by the caller.
 * The DER entry points fill a temporary RsaKey and hand it to the same routines.
 */
#include "netlib/pki/RsaKey.h"

#include "netlib/base/DataBuffer.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/crypto/HashId.h"
#include "netlib/pki/AsnItem.h"
#include "netlib/pki/Pkcs1.h"
#include "netlib/pki/RsaKeyFormats.h"
#include "netlib/pki/RsaMont.h"
#include "netlib/pki/WordArrayInt.h"

#include <cstdio>
#include <cstring>

namespace {
// Equal content without an early exit, so timing tells nothing about where
// a forged block differs.
bool sameBytes(const DataBuffer &a, const DataBuffer &b)
{
    if (a.getSize() != b.getSize())
        return false;
    unsigned char diff = 0;
    for (uint32_t i = 0; i < a.getSize(); ++i)
        diff |= a.getData()[i] ^ b.getData()[i];
    return diff == 0;
}

// Any other length gives 0, which RSA_verify_SSH reports as unsupported; a 28-byte SHA-224 digest,
// for instance, is refused.
int hashIdForDigestLength(uint32_t len)
{
    switch (len) {
    case 16:
        return kHashMd5;
    case 20:
        return kHashSha1;
    case 32:
        return kHashSha256;
    case 48:
        return kHashSha384;
    case 64:
        return kHashSha512;
    default:
        return 0;
    }
}

void appendSshMpInt(const mp_int *v, DataBuffer &out)
{
    int bits = mp_count_bits(v);
    // An SSH mpint is signed, so a positive number whose top bit is set needs a zero byte in
    // front. bits / 8 + 1 allows for it: 65537 has 17 bits, giving 3 bytes and no zero, while a
    // 2048-bit modulus gives 257, one zero and 256 bytes of magnitude.
    uint32_t L = static_cast<uint32_t>(bits / 8 + 1);
    unsigned char len[4] = {static_cast<unsigned char>(L >> 24), static_cast<unsigned char>(L >> 16),
                            static_cast<unsigned char>(L >> 8), static_cast<unsigned char>(L)};
    out.append(len, 4);
    DataBuffer mag;
    mpIntToBytes(v, mag);
    out.appendCharN(0, L - mag.getSize());
    out.appendDb(mag);
}
} // namespace

RsaKey::RsaKey()
{
    // On failure every integer stays empty (no digits); mp_clear accepts that.
    mp_err rc = mp_init_multi(&e, &d, &n, &p, &q, &qInv, &dP, &dQ, nullptr);
    (void)rc;
}

RsaKey::~RsaKey()
{
    mp_clear_multi(&dQ, &dP, &qInv, &q, &p, &n, &d, &e, nullptr);
}

int RsaKey::getModulusBits() const
{
    // A non-zero override replaces the counted size here and so in modulusBytes() too, which the
    // padding and length checks build on.
    return bitLengthOverride ? bitLengthOverride : mp_count_bits(&n);
}

// Computes input^e mod n for keyChoice 0 and the private operation for keyChoice 1, and appends
// the result to out. With zeroExtend off the result may be shorter than the modulus, and callers
// that need a full block must pad it themselves.
bool rsaExptMod(const unsigned char *input, uint32_t length, int keyChoice, RsaKey &key, bool zeroExtend,
                DataBuffer &out, LogBase &log)
{
    if (keyChoice == 1 && key.keyType != 1) {
        log.logError("Private key required, but not provided");
        return false;
    }
    if (keyChoice != 0 && keyChoice != 1) {
        log.logError("Invalid public/private key choice");
        return false;
    }
    mp_int x, y, m1, m2, h;
    // mp_init_multi releases what it had already set up when it fails, so there is nothing to
    // clear on this return. Later failures only set ok to false, so that control reaches the
    // mp_clear_multi at the end.
    if (mp_init_multi(&x, &y, &m1, &m2, &h, nullptr) != MP_OKAY)
        return false;
    bool ok = true;
    // Null or empty input is not refused: x keeps the zero that mp_init_multi gave it.
    if (input && length && !mpFromBytes(input, length, x))
        ok = false;
    if (ok && mp_cmp(&x, &key.n) == MP_GT) {
        log.logError("Invalid RSA input value");
        ok = false;
    }
    // Montgomery arithmetic on machine words where the key allows it
    // (RsaMont.h); libtommath's general routines otherwise.
    const MontResult fast = !ok ? MontResult::NotHandled
                            : keyChoice == 0 ? montExptMod(x, key.e, key.n, y)
                                             : rsaPrivateOp(x, key, y);
    if (fast == MontResult::Failed) {
        log.logError(keyChoice == 0 ? "Modular exponentiation (A) failed" : "The RSA private operation failed.");
        ok = false;
    } else if (fast == MontResult::Done) {
        // y holds the result.
    } else if (ok && keyChoice == 0) {
        if (mp_exptmod(&x, &key.e, &key.n, &y) != MP_OKAY) {
            log.logError("Modular exponentiation (A) failed");
            ok = false;
        }
    } else if (ok) {
        // Chinese remainder form: m1 = x^dP mod p, m2 = x^dQ mod q, h = (m1 - m2) * qInv mod p, y
        // = h * q + m2; d is not used. With p = 5, q = 11, dP = 3, dQ = 7, qInv = 1 and x = 7: m1
        // = 3, m2 = 6, h = -3 mod 5 = 2 and y = 2 * 11 + 6 = 28. The difference may be negative;
        // mp_mulmod brings it back into the range 0 to p - 1.
        const char *fail = nullptr;
        if (mp_exptmod(&x, &key.dP, &key.p, &m1) != MP_OKAY)
            fail = "Modular exponentiation (1) failed";
        else if (mp_exptmod(&x, &key.dQ, &key.q, &m2) != MP_OKAY)
            fail = "Modular exponentiation (2) failed";
        else if (mp_sub(&m1, &m2, &h) != MP_OKAY)
            fail = "Modular exponentiation (3) failed";
        else if (mp_mulmod(&h, &key.qInv, &key.p, &h) != MP_OKAY)
            fail = "Modular exponentiation (4) failed";
        else if (mp_mul(&h, &key.q, &h) != MP_OKAY)
            fail = "Modular exponentiation (5) failed";
        else if (mp_add(&h, &m2, &y) != MP_OKAY)
            fail = "Modular exponentiation (6) failed";
        if (fail) {
            log.logError(fail);
            ok = false;
        }
    }
    if (ok) {
        DataBuffer res;
        mpToBytes(y, res);
        uint32_t k = key.modulusBytes();
        // Measured against the real bit count of n and not against k, which an override can
        // change.
        if (res.getSize() > (mp_count_bits(&key.n) + 7u) / 8) {
            log.logError("Modular exponentiation output size is invalid");
            ok = false;
        } else {
            // Extends only when the input itself was a full block: with k = 256, a 256-byte input
            // and a 255-byte result, one zero goes in front. Input of another length, or an empty
            // result, is left as it is.
            if (zeroExtend && res.getSize() && res.getSize() < length && length == k) {
                log.logInfo("Zero-extending to match modulus byte length");
                out.appendCharN(0, length - res.getSize());
            }
            out.appendDb(res);
        }
        // After a private operation these bytes may be plaintext, so the local copy is wiped.
        res.secureClear();
    }
    mp_clear_multi(&x, &y, &m1, &m2, &h, nullptr);
    return ok;
}

// A padding of 2 selects OAEP and every other value PKCS#1 v1.5 block type 2; label and hashId
// matter to OAEP alone. The ciphertext is appended to out only once its length has proved right.
bool rsaEncrypt(const unsigned char *msg, uint32_t length, const unsigned char *label, uint32_t labelLen, int hashId,
                int padding, RsaKey &key, int keyChoice, DataBuffer &out, bool verbose, LogBase &log)
{
    int bits = key.getModulusBits();
    uint32_t k = key.modulusBytes();
    DataBuffer padded;
    bool ok = padding == 2 ? oaepEncode(msg, length, label, labelLen, bits, hashId, padded, log)
                           : pkcs1v15Pad(msg, length, 2, bits, padded, log);
    if (!ok)
        return false;
    if (verbose) {
        log.logDataLong("modulus_bitlen", bits);
        log.logData("padding", padding == 2 ? "OAEP" : "PKCS 1.5");
    }
    DataBuffer res;
    uint32_t start = LogBase::tickCountMs();
    ok = rsaExptMod(padded.getData(), padded.getSize(), keyChoice, key, true, res, log);
    padded.secureClear();
    if (verbose)
        log.logElapsedMs("exptmod", start);
    if (!ok)
        return false;
    // A ciphertext is exactly k octets; a shorter one would not be a valid RSA block for the
    // receiver.
    if (res.getSize() != k) {
        log.logError("Output of RSA encryption not equal to modulus size.");
        log.logDataLong("modulus_bytelen", static_cast<int32_t>(k));
        log.logDataLong("InLength", static_cast<int32_t>(length));
        log.logDataLong("OutputLength", static_cast<int32_t>(res.getSize()));
        return false;
    }
    out.appendDb(res);
    return true;
}

bool rsaDecrypt(const unsigned char *input, uint32_t length, const unsigned char *label, uint32_t labelLen,
                int hashId, int padding, bool raw, RsaKey &key, int keyChoice, DataBuffer &out, bool verbose,
                LogBase &log)
{
    // Empty input counts as success and appends nothing, so callers can't take true to mean that
    // there is plaintext.
    if (!input || !length) {
        if (verbose)
            log.logInfo("Nothing to RSA decrypt.");
        return true;
    }
    // Checked before raw is looked at, so a raw caller must still pass 1 or 2.
    if (padding != 1 && padding != 2) {
        log.logError("Invalid padding selection.");
        log.logDataLong("padding", padding);
        return false;
    }
    int bits = key.getModulusBits();
    uint32_t k = key.modulusBytes();
    DataBuffer in;
    // Makes up for senders that drop leading zero bytes, up to two of them: with k = 256, 255
    // bytes get one zero and 254 get two, while 253 fail the length check below.
    if (length + 1 == k || length + 2 == k)
        in.appendCharN(0, k - length);
    in.append(input, length);
    if (in.getSize() != k) {
        log.logError("Input length not equal to modulus length");
        log.logDataLong("ModulusLen", static_cast<int32_t>(k));
        log.logDataLong("InputLen", static_cast<int32_t>(length));
        return false;
    }
    if (verbose)
        log.logDataLong("modulus_bitlen", bits);
    DataBuffer res;
    uint32_t start = LogBase::tickCountMs();
    if (!rsaExptMod(in.getData(), in.getSize(), keyChoice, key, false, res, log))
        return false;
    if (verbose)
        log.logElapsedMs("exptmod", start);
    bool ok;
    if (raw) {
        // Raw output is the bare number without leading zeros restored, so it can be shorter than
        // k.
        ok = out.appendDb(res);
    } else if (padding == 2) {
        DataBuffer full;
        // The decoder needs the block at its full width, but the result may have lost its leading
        // zero. The comparison keeps the unsigned subtraction from wrapping.
        full.appendCharN(0, k > res.getSize() ? k - res.getSize() : 0);
        full.appendDb(res);
        ok = oaepDecode(full.getData(), full.getSize(), label, labelLen, bits, hashId, out, log);
        if (!ok)
            log.logError("OAEP decoding failed.");
        full.secureClear();
    } else {
        // The whole block, leading zeros included, so that a block of
        // another type is refused as such.
        DataBuffer full;
        full.appendCharN(0, k > res.getSize() ? k - res.getSize() : 0);
        full.appendDb(res);
        bool valid = false;
        ok = Pkcs1_5_decode(full.getData(), full.getSize(), 2, bits, out, valid, log);
        full.secureClear();
        if (!ok) {
            StringBuffer hex;
            res.appendHexTo(hex);
            log.logData("Packet", hex.getString());
        }
    }
    res.secureClear();
    return ok;
}

bool rsaEncryptDer(const DataBuffer &publicKeyDer, const DataBuffer &msg, DataBuffer &out, LogBase &log,
                   bool verbose)
{
    RsaKey key;
    if (!rsaPublicDerToKey(publicKeyDer, key, log))
        return false;
    // Padding 1 is PKCS#1 v1.5, for which rsaEncrypt ignores the label and the hash; SHA-1 only
    // fills the parameter.
    return rsaEncrypt(msg.getData(), msg.getSize(), nullptr, 0, kHashSha1, 1, key, 0, out, verbose, log);
}

bool rsaDecryptDer(const DataBuffer &privateKeyDer, bool oaep, const DataBuffer &input, DataBuffer &out,
                   LogBase &log, bool verbose)
{
    RsaKey key;
    if (!rsaPrivateDerToKey(privateKeyDer, key, log, false))
        return false;
    // For OAEP the hash is fixed to SHA-1 and the label is empty, so the sender must have used the
    // same two. The final 1 before out selects the private key.
    return rsaDecrypt(input.getData(), input.getSize(), nullptr, 0, kHashSha1, oaep ? 2 : 1, false, key, 1, out,
                      verbose, log);
}

// Pads data as it stands into a type 1 block and applies the private key. No DigestInfo is added,
// so a caller whose scheme needs one must supply it, as rsaSignDigest does. out is emptied first
// and must not be the buffer that data points into.
bool SignSslSig(const unsigned char *data, uint32_t length, RsaKey &key, DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "SignSslSig");
    out.clear();
    if (!data || !length) {
        log.logError("Null or zero-length input");
        return false;
    }
    DataBuffer padded;
    if (!pkcs1v15Pad(data, length, 1, key.getModulusBits(), padded, log))
        return false;
    return rsaExptMod(padded.getData(), padded.getSize(), 1, key, true, out, log);
}

// Undoes SignSslSig: applies the public key and strips the type 1 padding, leaving the signed
// content in out. It compares nothing, so the caller has to check that content against its own
// digest.
bool UnsignRsa(const unsigned char *sig, uint32_t length, RsaKey &key, DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "UnsignRsa");
    out.clear();
    if (!sig || !length) {
        log.logError("Null or zero-length input");
        return false;
    }
    DataBuffer res;
    if (!rsaExptMod(sig, length, 0, key, true, res, log)) {
        log.logError("exptmod failed.");
        return false;
    }
    bool valid = false;
    if (!Pkcs1_5_decode(res.getData(), res.getSize(), 1, key.getModulusBits(), out, valid, log)) {
        log.logError("Failed to PKCS 1.5 decode.");
        log.logDataHexDump("exptmod_out", res.getData(), res.getSize());
        return false;
    }
    return true;
}

bool rsaSignDigest(const unsigned char *digest, uint32_t digestLen, int hashId, RsaKey &key, DataBuffer &out,
                   LogBase &log)
{
    // The DigestInfo names the hash next to the digest, which ties the signature to that algorithm
    // as well as to the bytes.
    DataBuffer info;
    if (!pkcs1DigestInfo(hashId, digest, digestLen, info)) {
        log.logError("No DigestInfo for this hash and digest length.");
        return false;
    }
    return SignSslSig(info.getData(), info.getSize(), key, out, log);
}

bool rsaVerifyDigest(const unsigned char *sig, uint32_t sigLen, const unsigned char *digest, uint32_t digestLen,
                     int hashId, bool &matched, RsaKey &key, LogBase &log)
{
    matched = false;
    if (!sig || !sigLen || !digest || !digestLen) {
        log.logError("Null or zero-length input");
        return false;
    }
    uint32_t k = key.modulusBytes();
    // A wrong length is a bad signature and not a failed check, hence true with matched still
    // false. False is kept for missing input and for a digest that can't be turned into an
    // expected block.
    if (sigLen != k) {
        log.logError("Signature length not equal to modulus length");
        return true;
    }
    DataBuffer info, expected, got;
    if (!pkcs1DigestInfo(hashId, digest, digestLen, info)) {
        log.logError("No DigestInfo for this hash and digest length.");
        return false;
    }
    // Builds the block that a right signature must yield instead of parsing the recovered one, so
    // there is no parser whose leniency could let a variant through.
    if (!pkcs1v15Pad(info.getData(), info.getSize(), 1, key.getModulusBits(), expected, log))
        return false;
    // The signature representative must be below n (RFC 8017 RSAVP1).
    if (!rsaExptMod(sig, sigLen, 0, key, false, got, log))
        return true;
    DataBuffer full;
    // The recovered number lacks its leading 00 byte, while expected has it; without this padding
    // sameBytes would see different sizes.
    full.appendCharN(0, k > got.getSize() ? k - got.getSize() : 0);
    full.appendDb(got);
    matched = sameBytes(full, expected);
    if (!matched)
        log.logError("Hashes do not match.");
    return true;
}

// Differs from rsaVerifyDigest in its return value: a signature that fails the RSA operation or
// the padding decode gives false here, and true with matched unset means that the padding was good
// but the block differed.
bool RSA_verify_SSH(const unsigned char *sig, uint32_t sigLen, const unsigned char *digest, uint32_t digestLen,
                    bool &matched, RsaKey &key, LogBase &log)
{
    LogContextExitor ctx(log, "RSA_verify_SSH");
    matched = false;
    if (!sig || !sigLen || !digest || !digestLen) {
        log.logError("Null or zero-length input");
        return false;
    }
    int hashId = hashIdForDigestLength(digestLen);
    if (!hashId) {
        log.logError("Unsupported digest length");
        log.logDataLong("hashLen", static_cast<int32_t>(digestLen));
        return false;
    }
    DataBuffer res;
    if (!rsaExptMod(sig, sigLen, 0, key, false, res, log)) {
        log.logError("exptMod failed.");
        return false;
    }
    DataBuffer msg;
    bool valid = false;
    // msg serves only the diagnostic dump after a mismatch; the verdict comes from comparing whole
    // blocks below.
    if (!Pkcs1_5_decode(res.getData(), res.getSize(), 1, key.getModulusBits(), msg, valid, log)) {
        log.logError("PKCS v1.5 decoding failed.");
        return false;
    }
    DataBuffer info;
    pkcs1DigestInfo(hashId, digest, digestLen, info);
    // The whole recovered block must be the expected one (leading 00 01, all
    // padding, DigestInfo and nothing after it).
    DataBuffer expected, full;
    pkcs1v15Pad(info.getData(), info.getSize(), 1, key.getModulusBits(), expected, log);
    uint32_t k = key.modulusBytes();
    full.appendCharN(0, k > res.getSize() ? k - res.getSize() : 0);
    full.appendDb(res);
    if (sameBytes(full, expected)) {
        matched = true;
        return true;
    }
    log.logError("Hashes do not match.");
    log.logDataLong("hashLen", static_cast<int32_t>(digestLen));
    DataBuffer msgDb;
    msgDb.appendDb(msg);
    StringBuffer xml;
    // The recovered content need not be DER, so a failed conversion stays out of the caller's log.
    LogNull quiet;
    if (derToAsnXml(msgDb, true, xml, nullptr, quiet, false))
        log.logData("signatureXml", xml.getString());
    return true;
}

// Hashes the SSH public key blob with MD5: the length-prefixed name, then e, then n. That order
// belongs to the format, and swapping the integers would change every fingerprint. The text
// appended looks like "ssh-rsa 2048 " followed by 16 hex pairs joined by colons.
bool sshRsaFingerprint(RsaKey &key, StringBuffer &out)
{
    DataBuffer blob;
    const unsigned char seven[4] = {0, 0, 0, 7};
    blob.append(seven, 4);
    blob.append("ssh-rsa", 7);
    appendSshMpInt(&key.e, blob);
    appendSshMpInt(&key.n, blob);
    DataBuffer md5;
    hashBytes(blob.getData(), blob.getSize(), kHashMd5, md5);
    char buf[32];
    std::snprintf(buf, sizeof buf, "ssh-rsa %d ", key.getModulusBits());
    out.append(buf);
    for (uint32_t i = 0; i < md5.getSize(); ++i) {
        std::snprintf(buf, sizeof buf, i ? ":%02x" : "%02x", md5.getData()[i]);
        out.append(buf);
    }
    return true;
}
