// Hash ids: the small integers that name a digest throughout the library, and
// the dispatch by id. Ids without digest code of their own (HAVAL, RIPEMD,
// GOST, and MD4, which is reached only through its class) compute SHA-1 in
// hashBytes while hashDigestLength reports 16 for them.
#pragma once
#include <cstdint>

class DataBuffer;

enum HashId : int {
    kHashSha1 = 1,
    kHashSha384 = 2,
    kHashSha512 = 3,
    kHashMd2 = 4,
    kHashMd5 = 5,
    kHashHaval = 6,
    kHashSha256 = 7,
    kHashMd4 = 8,
    kHashRipemd128 = 9,
    kHashRipemd160 = 10,
    kHashRipemd256 = 11,
    kHashRipemd320 = 12,
    kHashGost = 13,
};

// The id of a digest name ("SHA-256", "sha256 digest", "hmac-sha1" ...);
// anything unrecognised gives 1 (SHA-1).
int hashAlgorithmId(const char *name);
int hashDigestLength(int hashId);
// Empties out, then sets it to the digest of the bytes.
void hashBytes(const unsigned char *data, uint32_t length, int hashId, DataBuffer &out);
