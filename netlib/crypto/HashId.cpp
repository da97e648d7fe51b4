/*
 * Resolves digest names to ids, ids to lengths, and computes a digest in one call.
 * hashDigestLength decides which ids count as having a digest, and hashBytes relies on
 * DigestStream to accept the same ones. A new digest therefore needs a case both here and in the
 * DigestStream constructor.
 */
#include "netlib/crypto/HashId.h"

#include "netlib/base/BaseFunctions.h"
#include "netlib/base/DataBuffer.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/crypto/DigestStream.h"

int hashAlgorithmId(const char *name)
{
    // A null name becomes empty text, matches no entry and ends as SHA-1.
    StringBuffer sb(name ? name : "");
    sb.trimWhitespace();
    sb.removeChar(' ');
    sb.removeChar('\t');
    sb.removeChar('-');
    sb.toLowerCase();
    sb.replaceAllOccurrences("digest", "");
    struct Entry {
        const char *text;
        int id;
    };
    // Containment, in this order: the first hit decides.
    static const Entry order[] = {{"sha1", kHashSha1},     {"md2", kHashMd2},       {"md5", kHashMd5},
                                  {"sha256", kHashSha256}, {"sha384", kHashSha384}, {"sha512", kHashSha512},
                                  {"gost", kHashGost}};
    // With two digests in one name the table order wins, not the position in the text: "md5-sha1"
    // gives SHA-1.
    for (const Entry &e : order)
        if (sb.containsSubstringNoCase(e.text))
            return e.id;
    return kHashSha1;
}

int hashDigestLength(int hashId)
{
    switch (hashId) {
    case kHashSha1:
        return 20;
    case kHashSha384:
        return 48;
    case kHashSha512:
        return 64;
    case kHashSha256:
        return 32;
    case kHashMd2:
    case kHashMd5:
        return 16;
    default:
        return 0;
    }
}

bool hashIdHasDigest(int hashId) { return hashDigestLength(hashId) != 0; }

bool hashBytes(const unsigned char *data, uint32_t length, int hashId, DataBuffer &out)
{
    out.clear();
    DigestStream d(hashId);
    if (!d.valid())
        return false;
    d.update(data, length);
    // Sized for the longest digest, the 64 bytes of SHA-512; only digestLength() bytes of it are
    // filled and appended.
    unsigned char digest[DigestStream::kMaxDigestLength];
    d.final(digest);
    out.append(digest, static_cast<uint32_t>(d.digestLength()));
    // The bytes may be a key (HMAC hashes long keys here): leave no trace.
    d.wipe();
    secureZero(digest, sizeof digest);
    return true;
}
