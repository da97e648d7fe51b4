/*
 * Derives keying octets from a password with the hash-based scheme of PKCS#12, and turns UTF-8
 * text into the password form that scheme expects. pkcs12Kdf stretches salt and password to whole
 * hash blocks, hashes them repeatedly, and changes the input between rounds so that further rounds
 * give fresh output. For PKCS#12 use, pkcs12Password runs first and its result is passed as the
 * password.
 */
#include "netlib/pki/Pkcs12Kdf.h"

#include "netlib/crypto/HashId.h"

#include <vector>

namespace {
// The input block size of the hash in octets, not its digest size. The 0 for other hashes makes
// pkcs12Kdf refuse them.
unsigned blockSize(int hashId)
{
    switch (hashId) {
    case kHashMd5:
    case kHashSha1:
    case kHashSha256:
        return 64;
    case kHashSha384:
    case kHashSha512:
        return 128;
    default:
        return 0;
    }
}

// s repeated to the next multiple of v (empty stays empty).
std::string stretch(const std::string &s, unsigned v)
{
    std::string out;
    if (s.empty())
        return out;
    // Rounds up to whole blocks: with v = 64, 20 octets grow to 64 and 70 grow to 128.
    size_t len = (s.size() + v - 1) / v * v;
    out.reserve(len);
    while (out.size() < len)
        out += s[out.size() % s.size()];
    return out;
}
} // namespace

bool pkcs12Kdf(const std::string &password, const std::string &salt, int id, int iterations, int hashId, unsigned n,
               DataBuffer &out)
{
    out.clear();
    const unsigned v = blockSize(hashId);
    if (!v || iterations < 1 || n == 0 || id < 1 || id > 255)
        return false;
    std::string I = stretch(salt, v) + stretch(password, v);
    // The id fills a whole block in front of the input, which is what separates key, IV and MAC
    // key derived from one password and salt.
    const std::string D(v, static_cast<char>(id));
    std::string result;
    while (result.size() < n) {
        std::string a = D + I;
        DataBuffer h;
        for (int r = 0; r < iterations; ++r) {
            if (!hashBytes(reinterpret_cast<const unsigned char *>(a.data()), static_cast<uint32_t>(a.size()), hashId,
                           h))
                return false;
            a.assign(reinterpret_cast<const char *>(h.getData()), h.getSize());
        }
        result += a;
        if (result.size() >= n)
            break;
        std::string B = stretch(a, v);
        B.resize(v);
        // Each v-octet block of I becomes (block + B + 1) mod 2^(8v).
        for (size_t j = 0; j < I.size(); j += v) {
            // The carry starts at 1 to supply the + 1, runs from the last octet to the first, and
            // is dropped at the front of the block.
            unsigned carry = 1;
            for (size_t k = v; k-- > 0;) {
                unsigned sum = static_cast<unsigned char>(I[j + k]) + static_cast<unsigned char>(B[k]) + carry;
                I[j + k] = static_cast<char>(sum & 0xFF);
                carry = sum >> 8;
            }
        }
    }
    out.append(result.data(), n);
    return true;
}

bool pkcs12Password(const std::string &utf8, std::string &out)
{
    out.clear();
    for (size_t i = 0; i < utf8.size();) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        uint32_t cp;
        int extra;
        if (c < 0x80) {
            cp = c;
            extra = 0;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            extra = 1;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            extra = 2;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            extra = 3;
        } else {
            return false;
        }
        for (int k = 1; k <= extra; ++k) {
            if (i + k >= utf8.size())
                return false;
            unsigned char cc = static_cast<unsigned char>(utf8[i + k]);
            if ((cc & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        i += 1 + extra;
        auto put = [&](uint32_t u) {
            out += static_cast<char>(u >> 8);
            out += static_cast<char>(u & 0xFF);
        };
        // Code points beyond 16 bits become a surrogate pair: U+1F600 gives D83D DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            put(0xD800 + (cp >> 10));
            put(0xDC00 + (cp & 0x3FF));
        } else {
            put(cp);
        }
    }
    out.append(2, '\0');
    return true;
}
