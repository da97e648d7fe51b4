/*
 * Builds and parses the byte blocks that go into and come out of an RSA operation: v1.5 padding,
 * OAEP, and the DigestInfo wrapper for signatures. The padding functions work out k, the modulus
 * length in octets, and check lengths against it before they read or write block data. The two
 * OAEP directions mirror each other through mgf1, which stretches a seed into a mask; the RSA step
 * itself happens elsewhere. The encoders clear out first, while the decoders, mgf1 and
 * pkcs1DigestInfo append to it, so a caller that wants just the result passes an empty buffer.
 */
#include "netlib/pki/Pkcs1.h"

#include "netlib/base/DataBuffer.h"
#include "netlib/base/LogBase.h"
#include "netlib/crypto/HashId.h"
#include "netlib/pki/PkiRandom.h"

#include <cstring>

// Writes 00 || blockType || PS || 00 || message, k octets in all. For a 2048-bit modulus k is 256,
// so a 32-octet message gets 256 - 32 - 3 = 221 padding octets.
bool pkcs1v15Pad(const unsigned char *msg, uint32_t msgLen, int blockType, int modulusBits, DataBuffer &out,
                 LogBase &log)
{
    out.clear();
    uint32_t k = (static_cast<uint32_t>(modulusBits) + 7) / 8;
    // The eleven octets are the three fixed ones plus at least eight of padding; with k = 256 the
    // longest message is 245 octets.
    if (k < msgLen + 11) {
        log.logError("PKCS v1.5 message length too large");
        log.logDataLong("MessageLen", static_cast<int32_t>(msgLen));
        log.logDataLong("ModulusLen", static_cast<int32_t>(k));
        return false;
    }
    out.appendChar(0);
    out.appendChar(static_cast<unsigned char>(blockType));
    uint32_t ps = k - msgLen - 3;
    if (blockType == 2) {
        // Type 2 padding must not contain a zero octet, because the decoder takes the first zero
        // as the end of the padding.
        if (!pkiNonZeroRandomBytes(static_cast<int>(ps), out)) {
            log.logError("No random bytes from the system.");
            out.clear();
            return false;
        }
    } else {
        out.appendCharN(0xFF, ps);
    }
    out.appendChar(0);
    if (msgLen)
        out.append(msg, msgLen);
    return true;
}

// Strips the padding and appends the message to out. valid becomes true only on the path that
// returns true. An empty message is a success too and leaves out as it was.
bool Pkcs1_5_decode(const unsigned char *block, uint32_t blockLen, int blockType, int modulusBits, DataBuffer &out,
                    bool &valid, LogBase &log)
{
    LogContextExitor ctx(log, "Pkcs1_5_decode");
    valid = false;
    if (!block || !blockLen) {
        log.logError("PKCS v1.5 decode NULL input.");
        return false;
    }
    uint32_t k = (static_cast<uint32_t>(modulusBits) + 7) / 8;
    if (blockLen > k || k < 11) {
        log.logError("Invalid PKCS v1.5 decode length");
        log.logDataLong("MessageLen", static_cast<int32_t>(blockLen));
        log.logDataLong("ModulusLen", static_cast<int32_t>(k));
        return false;
    }
    // EB = 00 || BT || PS || 00 || M (RFC 8017 7.2.2 and 8.2.2). The leading
    // zero may be missing when the block comes from a number's bytes; nothing
    // else may be.
    const unsigned char *b = block;
    uint32_t n = blockLen;
    // A full-length block must start with 00, which is skipped; a block one octet shorter is taken
    // to have lost it. Either way n ends up as k - 1 and b[0] is the block type.
    if (n == k) {
        if (b[0] != 0) {
            log.logError("PKCS v1.5 block does not begin with 0x00");
            return false;
        }
        ++b;
        --n;
    } else if (n != k - 1) {
        log.logError("Invalid PKCS v1.5 decode length");
        log.logDataLong("MessageLen", static_cast<int32_t>(blockLen));
        log.logDataLong("ModulusLen", static_cast<int32_t>(k));
        return false;
    }
    if (b[0] != blockType) {
        log.logError("Invalid PKCS v1.5 block type");
        log.logDataLong("blockType", b[0]);
        log.logDataLong("expected", blockType);
        return false;
    }
    uint32_t pos = 1;
    if (blockType == 2) {
        while (pos < n && b[pos] != 0)
            ++pos;
        // pos started at 1, just after the type octet, so pos - 1 counts the padding octets. If
        // pos has reached n, there was no zero separator.
        const uint32_t psLen = pos - 1;
        if (pos >= n || psLen < 8) {
            log.logError("Invalid PKCS v1.5 PS length");
            log.logDataLong("ps_len", static_cast<int32_t>(psLen));
            return false;
        }
    } else {
        while (pos < n && b[pos] == 0xFF)
            ++pos;
        // The run of FF has to be stopped by a 00. Another value and the end of the block are both
        // refused here, before the length of the run is looked at.
        if (pos >= n || b[pos] != 0) {
            log.logError("Invalid PKCS v1.5 PS separator");
            log.logDataHexDump("PkcsData", block, blockLen);
            return false;
        }
        if (pos - 1 < 8) {
            log.logError("ps_len is too short for PKCS1.5 padding.");
            log.logDataHexDump("PkcsData", block, blockLen);
            return false;
        }
    }
    ++pos; // past the separator
    if (pos < n)
        out.append(b + pos, n - pos);
    valid = true;
    return true;
}

// Appends maskLen octets of Hash(seed || counter) for counter 0, 1, 2 and so on, with the last
// digest cut to fit. A 20-octet hash and maskLen 50 take 20, 20 and 10 octets from three rounds.
// callSite goes to the log only, to show which caller passed bad input.
bool mgf1(int callSite, int hashId, const unsigned char *seed, uint32_t seedLen, uint32_t maskLen, DataBuffer &out,
          LogBase &log)
{
    if (!seed || !seedLen || !maskLen) {
        log.logError("NULL input param in Mask Generation Function");
        log.logDataLong("MgfError", callSite);
        return false;
    }
    DataBuffer work;
    // The four counter octets are reserved behind the seed once; each round overwrites just them,
    // in big-endian order.
    if (!work.append(seed, seedLen) || !work.appendCharN(0, 4)) {
        log.logError("Memory error");
        log.logDataLong("SeedLen", static_cast<int32_t>(seedLen));
        return false;
    }
    uint32_t produced = 0;
    for (uint32_t c = 0; produced < maskLen; ++c) {
        unsigned char *ctr = work.getData() + seedLen;
        ctr[0] = static_cast<unsigned char>(c >> 24), ctr[1] = static_cast<unsigned char>(c >> 16);
        ctr[2] = static_cast<unsigned char>(c >> 8), ctr[3] = static_cast<unsigned char>(c);
        DataBuffer d;
        hashBytes(work.getData(), work.getSize(), hashId, d);
        uint32_t take = d.getSize() < maskLen - produced ? d.getSize() : maskLen - produced;
        // An empty digest would add nothing and the loop would not end, so it fails the call
        // instead.
        if (!take)
            return false;
        out.append(d.getData(), take);
        produced += take;
    }
    return true;
}

// Builds 00 || maskedSeed || maskedDB, where DB is lHash || zeros || 01 || message. With k = 256
// and a 32-octet hash, DB has 223 octets and the message at most 190.
bool oaepEncode(const unsigned char *msg, uint32_t msgLen, const unsigned char *label, uint32_t labelLen,
                int modulusBits, int hashId, DataBuffer &out, LogBase &log)
{
    out.clear();
    uint32_t k = (static_cast<uint32_t>(modulusBits) + 7) / 8;
    uint32_t hLen = static_cast<uint32_t>(hashDigestLength(hashId));
    if (!msg && msgLen) {
        log.logError("null input to OAEP encoder");
        return false;
    }
    // Has to come before the next test, whose subtraction would wrap for a small k. Equality is
    // refused as well: a 32-octet hash needs k above 66.
    if (2 * hLen + 2 >= k) {
        log.logError("Encoded message size too small given hash size in OAEP");
        log.logDataLong("EncodedLen", static_cast<int32_t>(k));
        log.logDataLong("HashLen", static_cast<int32_t>(hLen));
        return false;
    }
    if (msgLen > k - 2 * hLen - 2) {
        log.logError("Message length too large for OAEP");
        log.logDataLong("EncodedLen", static_cast<int32_t>(k));
        log.logDataLong("HashLen", static_cast<int32_t>(hLen));
        log.logDataLong("MessageLen", static_cast<int32_t>(msgLen));
        return false;
    }
    DataBuffer db;
    hashBytes(label, labelLen, hashId, db);
    db.appendCharN(0, k - 2 * hLen - msgLen - 2);
    db.appendChar(1);
    if (msgLen)
        db.append(msg, msgLen);
    DataBuffer seed;
    if (!pkiRandomBytes(static_cast<int>(hLen), seed)) {
        log.logError("No random bytes from the system.");
        return false;
    }
    DataBuffer dbMask, seedMask;
    // The order is fixed: the random seed masks DB first, then the masked DB masks the seed.
    // oaepDecode undoes the two steps in reverse.
    if (!mgf1(100, hashId, seed.getData(), hLen, k - hLen - 1, dbMask, log))
        return false;
    for (uint32_t i = 0; i < db.getSize(); ++i)
        db.getData()[i] ^= dbMask.getData()[i];
    if (!mgf1(101, hashId, db.getData(), db.getSize(), hLen, seedMask, log))
        return false;
    for (uint32_t i = 0; i < hLen; ++i)
        seed.getData()[i] ^= seedMask.getData()[i];
    out.appendChar(0);
    out.appendDb(seed);
    out.appendDb(db);
    // Catches a part that came out short, so that a block of the wrong length is not returned as a
    // success.
    if (out.getSize() != k) {
        log.logError("OAEP encoding output size error");
        log.logDataLong("OutputSize", static_cast<int32_t>(out.getSize()));
        log.logDataLong("ExpectedSize", static_cast<int32_t>(k));
        out.clear();
        return false;
    }
    return true;
}

// Reverses oaepEncode: unmasks the seed with the masked DB, then DB with the seed, and checks
// lHash and the 01 separator before it appends the message. Hash and label must be those used for
// encoding. The block must have exactly k octets; unlike in the v1.5 decoder, a missing leading
// zero is not accepted.
bool oaepDecode(const unsigned char *block, uint32_t blockLen, const unsigned char *label, uint32_t labelLen,
                int modulusBits, int hashId, DataBuffer &out, LogBase &log)
{
    uint32_t k = (static_cast<uint32_t>(modulusBits) + 7) / 8;
    uint32_t hLen = static_cast<uint32_t>(hashDigestLength(hashId));
    if (!block || 2 * hLen + 2 >= k || blockLen != k) {
        log.logError("Invalid OAEP hash / message size");
        log.logDataLong("MessageLen", static_cast<int32_t>(blockLen));
        log.logDataLong("HashLen", static_cast<int32_t>(hLen));
        log.logDataLong("ModulusLen", static_cast<int32_t>(k));
        return false;
    }
    if (block[0] != 0) {
        log.logError("No leading zero byte for OAEP decoding.");
        return false;
    }
    DataBuffer seed, db, mask;
    seed.append(block + 1, hLen);
    db.append(block + 1 + hLen, k - hLen - 1);
    if (!mgf1(104, hashId, db.getData(), db.getSize(), hLen, mask, log))
        return false;
    for (uint32_t i = 0; i < hLen; ++i)
        seed.getData()[i] ^= mask.getData()[i];
    mask.clear();
    if (!mgf1(105, hashId, seed.getData(), hLen, db.getSize(), mask, log))
        return false;
    for (uint32_t i = 0; i < db.getSize(); ++i)
        db.getData()[i] ^= mask.getData()[i];
    DataBuffer lHash;
    hashBytes(label, labelLen, hashId, lHash);
    if (std::memcmp(db.getData(), lHash.getData(), hLen) != 0) {
        log.logError("OAEP padding hash mismatch");
        return false;
    }
    // Skips the zero padding behind lHash, which may have length zero. The scan stops at the 01,
    // so zeros in the message itself are kept.
    uint32_t i = hLen;
    while (i < db.getSize() && db.getData()[i] == 0)
        ++i;
    if (i >= db.getSize() || db.getData()[i] != 1) {
        log.logError("0x01 byte not found in OAEP padding");
        return false;
    }
    ++i;
    if (i < db.getSize())
        out.append(db.getData() + i, db.getSize() - i);
    db.secureClear();
    return true;
}

// Finds the row for the hash and appends its fixed header and then the digest; for SHA-256 that is
// 19 + 32 = 51 octets. When it returns false, out has not been touched.
bool pkcs1DigestInfo(int hashId, const unsigned char *digest, uint32_t digestLen, DataBuffer &out)
{
    // DER of the AlgorithmIdentifier SEQUENCE with its NULL parameters (RFC 8017 section 9.2).
    static const struct {
        int id;
        uint32_t len;
        unsigned char prefix[19];
        // Octets of prefix in use; rows shorter than the array are filled up with zeros that must
        // not be written out.
        uint32_t prefixLen;
    } table[] = {
        {kHashMd5, 16, {0x30, 0x20, 0x30, 0x0c, 0x06, 0x08, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x02, 0x05, 0x05, 0x00, 0x04, 0x10}, 18},
        {kHashSha1, 20, {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x0e, 0x03, 0x02, 0x1a, 0x05, 0x00, 0x04, 0x14}, 15},
        {kHashSha256, 32, {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20}, 19},
        {kHashSha384, 48, {0x30, 0x41, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x02, 0x05, 0x00, 0x04, 0x30}, 19},
        {kHashSha512, 64, {0x30, 0x51, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x03, 0x05, 0x00, 0x04, 0x40}, 19},
    };
    for (auto &e : table) {
        if (e.id != hashId)
            continue;
        if (!digest || digestLen != e.len)
            return false;
        out.append(e.prefix, e.prefixLen);
        out.append(digest, digestLen);
        return true;
    }
    return false;
}
