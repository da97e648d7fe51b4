/*
 * Maps the algorithm names callers give to numeric ids, and ids back to names, block sizes and
 * cipher mode names. Both name look-ups first pass the text through normalizeCryptName, so the
 * spellings they compare with must be lower-case and free of dashes. The functions share no
 * changing state, only a constant table of hash names ordered by id.
 */
#include "netlib/crypto/CryptNames.h"

#include "netlib/base/StringBuffer.h"
#include "netlib/crypto/HashId.h"

void normalizeCryptName(const char *name, StringBuffer &out)
{
    out.setString(name ? name : "");
    out.removeChar('-');
    out.trimWhitespace();
    StringBuffer lowered;
    for (int i = 0; i < out.getLength(); ++i) {
        unsigned char c = static_cast<unsigned char>(out.charAt(i));
        // c is unsigned so that the Latin-1 range compares correctly where char is signed. Adding
        // 32 turns 'A' (0x41) into 'a' (0x61) and 0xC0 into 0xE0.
        if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDF))
            c = static_cast<unsigned char>(c + 32);
        lowered.appendChar(static_cast<char>(c));
    }
    out.setSb(lowered);
}

int cryptAlgorithmFromName(const char *name)
{
    StringBuffer n;
    normalizeCryptName(name, n);
    if (n.equals("aes") || n.beginsWith("rijn") || n.beginsWith("rjin"))
        return kCryptAes;
    if (n.equals("blowfish2"))
        return kCryptBlowfish2;
    if (n.equals("blowfish"))
        return kCryptBlowfishOld;
    if (n.equals("pbes1"))
        return kCryptPbes1;
    if (n.equals("pbes2"))
        return kCryptPbes2;
    if (n.equals("twofish"))
        return kCryptTwofish;
    if (n.equals("des") || n.equals("3des") || n.equals("tripledes") || n.equals("tdes"))
        return kCryptDes;
    if (n.equals("rc2"))
        return kCryptRc2;
    // Containment rather than equality: "arc4", the display name below, matches because it
    // contains "rc4".
    if (n.containsSubstring("rc4") || n.containsSubstring("arcfour"))
        return kCryptArc4;
    if (n.equals("pki"))
        return kCryptPki;
    if (n.equals("none"))
        return kCryptNone;
    return kCryptAes;
}

namespace {
// Indexed by id minus one, so the order must follow HashId: id 7 reads index 6, "sha256". The
// first twelve are already in normalized form because hashAlgorithmFromName compares with them as
// they stand.
const char *const kHashNames[] = {"sha1",      "sha384",    "sha512",    "md2",       "md5",
                                  "haval",     "sha256",    "md4",       "ripemd128", "ripemd160",
                                  "ripemd256", "ripemd320", "GOST R 34.11-94"};
}

bool hashAlgorithmName(int hashId, StringBuffer &out)
{
    if (hashId < 1 || hashId > 13) {
        out.append("sha1");
        return false;
    }
    out.append(kHashNames[hashId - 1]);
    return true;
}

int hashAlgorithmFromName(const char *name)
{
    StringBuffer n;
    normalizeCryptName(name, n);
    // Stops at 12 because the thirteenth table name contains a dash, which no normalized name can.
    // GOST is found by containment below instead.
    for (int id = 1; id <= 12; ++id)
        if (n.equals(kHashNames[id - 1]))
            return id;
    if (n.containsSubstringNoCase("gost"))
        return kHashGost;
    return kHashSha1;
}

bool hashIdHasOwnDigest(int hashId) { return hashIdHasDigest(hashId); }

const char *cipherModeName(int mode) { return mode == 0 ? "cbc" : mode == 2 ? "cfb" : "ecb"; }

int cryptBlockSize(int algId)
{
    switch (algId) {
    case kCryptAes:
    case kCryptTwofish:
        return 16;
    case kCryptBlowfishOld:
    case kCryptBlowfish2:
    case kCryptDes:
    case kCryptRc2:
        return 8;
    // One byte, as a stream cipher has no blocks. cryptIsBlockCipher therefore compares with 1,
    // not 0.
    case kCryptArc4:
        return 1;
    default:
        return 0;
    }
}

bool cryptIsBlockCipher(int algId) { return cryptBlockSize(algId) > 1; }

const char *cryptDisplayName(int algId)
{
    // Each name returned here leads cryptAlgorithmFromName back to the same id; "rijndael", for
    // one, matches there by its "rijn" prefix.
    switch (algId) {
    case kCryptPki: return "pki";
    case kCryptAes: return "rijndael";
    case kCryptBlowfishOld: return "blowfish";
    case kCryptTwofish: return "twofish";
    case kCryptBlowfish2: return "blowfish2";
    case kCryptDes: return "des";
    case kCryptRc2: return "rc2";
    case kCryptArc4: return "arc4";
    case kCryptPbes1: return "pbes1";
    case kCryptPbes2: return "pbes2";
    default: return nullptr;
    }
}
