// The numbers by which the encryption facade (ClsCrypt) names its symmetric
// algorithms, digests and cipher modes, and the names callers give instead.
// Unknown names never fail: they give AES (2) or SHA-1 (1).
#pragma once

class StringBuffer;

enum CryptAlgorithmId : int {
    kCryptPki = 1,
    kCryptAes = 2,
    kCryptBlowfishOld = 3,
    kCryptTwofish = 4,
    kCryptNone = 5,
    kCryptBlowfish2 = 6,
    kCryptDes = 7,
    kCryptRc2 = 8,
    kCryptArc4 = 9,
    kCryptPbes1 = 10,
    kCryptPbes2 = 11,
};

enum CryptCipherMode : int { kCipherModeCbc = 0, kCipherModeEcb = 1, kCipherModeCfb = 2 };

// Removes every '-', trims blanks, tabs, CR and LF, lower-cases ASCII and the
// Latin-1 capitals 0xC0-0xDF.
void normalizeCryptName(const char *name, StringBuffer &out);
int cryptAlgorithmFromName(const char *name);
// Appends the name of the id; false after appending "sha1" for ids outside 1-13.
bool hashAlgorithmName(int hashId, StringBuffer &out);
int hashAlgorithmFromName(const char *name);
// Whether a digest is reachable by this id: the facade's name for
// hashIdHasDigest (HashId.h), which holds the rule. Ids such as MD4, HAVAL,
// RIPEMD and GOST are names only: callers refuse them instead of computing
// another digest.
bool hashIdHasOwnDigest(int hashId);
// "cbc", "cfb", every other number "ecb".
const char *cipherModeName(int mode);
// Block size in bytes (0 for the non-block ids) and the display name of an id
// (null for 5, which keeps the previous one).
int cryptBlockSize(int algId);
bool cryptIsBlockCipher(int algId);
const char *cryptDisplayName(int algId);
