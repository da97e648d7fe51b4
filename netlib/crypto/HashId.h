// Hash ids: the small integers that name a digest throughout the library, and
// the dispatch by id. The length an id reports and the bytes it produces
// always agree. Ids without a digest reachable by id (MD4, HAVAL, RIPEMD,
// GOST, and numbers outside the table) are refused: length 0, and hashBytes fails
// rather than compute some other digest.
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
// The digest length in bytes; 0 for an id without a digest.
int hashDigestLength(int hashId);
// The one rule for which ids name a digest (everything that picks a digest by
// id asks here): SHA-1, SHA-256/384/512, MD2 and MD5. MD4 (id 8) is not
// reachable by id: it is broken, and its one user, NTLM, takes the class
// itself (Md4, DigestStream::md4()).
bool hashIdHasDigest(int hashId);
// Empties out, then sets it to the digest of the bytes; false (out empty)
// for an id without a digest.
bool hashBytes(const unsigned char *data, uint32_t length, int hashId, DataBuffer &out);
