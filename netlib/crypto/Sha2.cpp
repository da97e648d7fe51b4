/*
 * Computes SHA-256, SHA-384 and SHA-512 with one context class whose kind is fixed at
 * construction. An update goes to the 32-bit or the 64-bit side, where feedBlocks joins the pieces
 * into blocks and hands them to a compression function; that one uses processor instructions when
 * they are in use and otherwise a template shared by both word sizes. No separate fill count is
 * kept: the number of buffered bytes is derived from the running bit count, so count and buffer
 * must advance together. Finishing pads, writes the digest and reloads the initial state, and the
 * one-shot functions run this whole sequence on a stack context.
 */
#include "netlib/crypto/Sha2.h"

#include "netlib/base/DataBuffer.h"
#include "netlib/crypto/Sha512Avx2.h"
#include "netlib/crypto/ShaExtensions.h"

#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// FIPS 180-4, 4.2.2 and 5.3.3: the first 32 bits of the fractional parts of
// the cube and square roots of the first primes.
const uint32_t kSha256K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// 4.2.3: the same to 64 bits over the first 80 primes.
const uint64_t kSha512K[80] = {
    0x428a2f98d728ae22ull, 0x7137449123ef65cdull, 0xb5c0fbcfec4d3b2full, 0xe9b5dba58189dbbcull,
    0x3956c25bf348b538ull, 0x59f111f1b605d019ull, 0x923f82a4af194f9bull, 0xab1c5ed5da6d8118ull,
    0xd807aa98a3030242ull, 0x12835b0145706fbeull, 0x243185be4ee4b28cull, 0x550c7dc3d5ffb4e2ull,
    0x72be5d74f27b896full, 0x80deb1fe3b1696b1ull, 0x9bdc06a725c71235ull, 0xc19bf174cf692694ull,
    0xe49b69c19ef14ad2ull, 0xefbe4786384f25e3ull, 0x0fc19dc68b8cd5b5ull, 0x240ca1cc77ac9c65ull,
    0x2de92c6f592b0275ull, 0x4a7484aa6ea6e483ull, 0x5cb0a9dcbd41fbd4ull, 0x76f988da831153b5ull,
    0x983e5152ee66dfabull, 0xa831c66d2db43210ull, 0xb00327c898fb213full, 0xbf597fc7beef0ee4ull,
    0xc6e00bf33da88fc2ull, 0xd5a79147930aa725ull, 0x06ca6351e003826full, 0x142929670a0e6e70ull,
    0x27b70a8546d22ffcull, 0x2e1b21385c26c926ull, 0x4d2c6dfc5ac42aedull, 0x53380d139d95b3dfull,
    0x650a73548baf63deull, 0x766a0abb3c77b2a8ull, 0x81c2c92e47edaee6ull, 0x92722c851482353bull,
    0xa2bfe8a14cf10364ull, 0xa81a664bbc423001ull, 0xc24b8b70d0f89791ull, 0xc76c51a30654be30ull,
    0xd192e819d6ef5218ull, 0xd69906245565a910ull, 0xf40e35855771202aull, 0x106aa07032bbd1b8ull,
    0x19a4c116b8d2d0c8ull, 0x1e376c085141ab53ull, 0x2748774cdf8eeb99ull, 0x34b0bcb5e19b48a8ull,
    0x391c0cb3c5c95a63ull, 0x4ed8aa4ae3418acbull, 0x5b9cca4f7763e373ull, 0x682e6ff3d6b2b8a3ull,
    0x748f82ee5defb2fcull, 0x78a5636f43172f60ull, 0x84c87814a1f0ab72ull, 0x8cc702081a6439ecull,
    0x90befffa23631e28ull, 0xa4506cebde82bde9ull, 0xbef9a3f7b2c67915ull, 0xc67178f2e372532bull,
    0xca273eceea26619cull, 0xd186b8c721c0c207ull, 0xeada7dd6cde0eb1eull, 0xf57d4f7fee6ed178ull,
    0x06f067aa72176fbaull, 0x0a637dc5a2c898a6ull, 0x113f9804bef90daeull, 0x1b710b35131c471bull,
    0x28db77f523047d84ull, 0x32caab7b40c72493ull, 0x3c9ebe0a15c9bebcull, 0x431d67c49c100d4cull,
    0x4cc5d4becb3e42b6ull, 0x597f299cfc657e2aull, 0x5fcb6fab3ad6faecull, 0x6c44198c4a475817ull,
};

namespace {
// Starting state for SHA-256; these are the upper halves of the kH512 words.
const uint32_t kH256[8] = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
    0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};
// 5.3.4 and 5.3.5: the square roots to 64 bits; SHA-384 starts from the 9th
// to 16th primes' square roots.
const uint64_t kH512[8] = {
    0x6a09e667f3bcc908ull, 0xbb67ae8584caa73bull, 0x3c6ef372fe94f82bull, 0xa54ff53a5f1d36f1ull,
    0x510e527fade682d1ull, 0x9b05688c2b3e6c1full, 0x1f83d9abfb41bd6bull, 0x5be0cd19137e2179ull,
};
const uint64_t kH384[8] = {
    0xcbbb9d5dc1059ed8ull, 0x629a292a367cd507ull, 0x9159015a3070dd17ull, 0x152fecd8f70e5939ull,
    0x67332667ffc00b31ull, 0x8eb44a8768581511ull, 0xdb0c2e0d64f98fa7ull, 0x47b5481dbefa4fa4ull,
};

inline uint32_t sha2Be32(const unsigned char *p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

inline uint64_t be64(const unsigned char *p)
{
    return (static_cast<uint64_t>(sha2Be32(p)) << 32) | sha2Be32(p + 4);
}

// The SHA-256 and SHA-512 compressions differ only in word size, round count,
// constants and rotation amounts (FIPS 180-4, 4.1.2, 4.1.3, 6.2.2, 6.4.2).
struct Sha256Traits {
    using Word = uint32_t;
    // Must be a multiple of 8, because compressBlock unrolls eight rounds per pass.
    static constexpr int kRounds = 64;
    // In the two kSigma arrays the first two numbers are rotations and the third is a plain shift;
    // in the kSum arrays all three are rotations. compressBlock depends on this order.
    static constexpr int kSigma0[3] = {7, 18, 3}, kSigma1[3] = {17, 19, 10};
    static constexpr int kSum0[3] = {2, 13, 22}, kSum1[3] = {6, 11, 25};
    static Word k(int t) { return kSha256K[t]; }
    static Word load(const unsigned char *p) { return sha2Be32(p); }
};

// SHA-384 uses these traits as well: it differs from SHA-512 only in its starting state and in the
// number of words written out.
struct Sha512Traits {
    using Word = uint64_t;
    static constexpr int kRounds = 80;
    static constexpr int kSigma0[3] = {1, 8, 7}, kSigma1[3] = {19, 61, 6};
    static constexpr int kSum0[3] = {28, 34, 39}, kSum1[3] = {14, 18, 41};
    static Word k(int t) { return kSha512K[t]; }
    static Word load(const unsigned char *p) { return be64(p); }
};

// n must lie between 1 and the word width less 1, since a shift by the full width is undefined;
// the amounts in the traits all do. T cannot be deduced from the arguments and has to be named at
// the call.
template <class T> inline typename T::Word rotr(typename T::Word x, int n)
{
    return (x >> n) | (x << (8 * sizeof(typename T::Word) - n));
}

// One round with the roles of the eight working variables passed in, so that
// eight rounds in a row rotate the names instead of moving the values.
#define SHA2_ROUND(a, b, c, d, e, f, g, h, t)                                                                      \
    do {                                                                                                           \
        W t1 = h + (rotr<T>(e, T::kSum1[0]) ^ rotr<T>(e, T::kSum1[1]) ^ rotr<T>(e, T::kSum1[2])) +               \
               (g ^ (e & (f ^ g))) + T::k(t) + w[t];                                                              \
        d += t1;                                                                                                   \
        h = t1 + (rotr<T>(a, T::kSum0[0]) ^ rotr<T>(a, T::kSum0[1]) ^ rotr<T>(a, T::kSum0[2])) +                 \
            ((a & b) | (c & (a | b)));                                                                             \
    } while (0)

#if defined(__SSE2__)
// SHA-512's schedule two words at a time: word t needs words t-2 and earlier
// only, so a pair never depends on itself. SSE2 is part of every x86-64.
inline __m128i sigma512(__m128i x, int r1, int r2, int sh)
{
    // SSE2 has no 64-bit rotate, so each rotation is built from two opposite shifts. Both 64-bit
    // lanes are handled independently, and the last term is a shift that drops its low bits.
    return _mm_xor_si128(_mm_xor_si128(_mm_or_si128(_mm_srli_epi64(x, r1), _mm_slli_epi64(x, 64 - r1)),
                                       _mm_or_si128(_mm_srli_epi64(x, r2), _mm_slli_epi64(x, 64 - r2))),
                         _mm_srli_epi64(x, sh));
}
#endif

// Expands one block into the full message schedule, runs the rounds on copies of the state and
// adds the outcome to h. Unlike the SHA-1 code, which reuses a ring of sixteen words, it keeps
// every schedule word, so the paired SSE2 computation can read and write neighbouring words
// directly.
template <class T> void compressBlock(typename T::Word h[8], const unsigned char *block)
{
    using W = typename T::Word;
    W w[T::kRounds];
    for (int t = 0; t < 16; ++t)
        w[t] = T::load(block + sizeof(W) * t);
#if defined(__SSE2__)
    // Only the 64-bit word takes the paired path. The else before the #endif binds to the scalar
    // loop below it; without SSE2 that loop stands alone and serves both word sizes.
    if constexpr (sizeof(W) == 8) {
        // For t = 16 the loads start at words 1, 14, 0 and 9 and take two words each, the highest
        // being word 15, so all inputs exist before words 16 and 17 are stored. The 64 words to
        // compute split evenly into pairs, the last being 78 and 79.
        for (int t = 16; t < T::kRounds; t += 2) {
            // Unaligned loads are required: w + i is often an odd index, and w has no alignment
            // beyond that of its word type.
            auto at = [&](int i) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(w + i)); };
            __m128i s0 = sigma512(at(t - 15), T::kSigma0[0], T::kSigma0[1], T::kSigma0[2]);
            __m128i s1 = sigma512(at(t - 2), T::kSigma1[0], T::kSigma1[1], T::kSigma1[2]);
            __m128i sum = _mm_add_epi64(_mm_add_epi64(at(t - 16), s0), _mm_add_epi64(at(t - 7), s1));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(w + t), sum);
        }
    } else
#endif
    for (int t = 16; t < T::kRounds; ++t) {
        W s0 = rotr<T>(w[t - 15], T::kSigma0[0]) ^ rotr<T>(w[t - 15], T::kSigma0[1]) ^ (w[t - 15] >> T::kSigma0[2]);
        W s1 = rotr<T>(w[t - 2], T::kSigma1[0]) ^ rotr<T>(w[t - 2], T::kSigma1[1]) ^ (w[t - 2] >> T::kSigma1[2]);
        w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    // The eighth variable is called hh because h is already the state array.
    W a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
    // After eight rounds each name has its first role again, so the pass can repeat unchanged.
    for (int t = 0; t < T::kRounds; t += 8) {
        SHA2_ROUND(a, b, c, d, e, f, g, hh, t);
        SHA2_ROUND(hh, a, b, c, d, e, f, g, t + 1);
        SHA2_ROUND(g, hh, a, b, c, d, e, f, t + 2);
        SHA2_ROUND(f, g, hh, a, b, c, d, e, t + 3);
        SHA2_ROUND(e, f, g, hh, a, b, c, d, t + 4);
        SHA2_ROUND(d, e, f, g, hh, a, b, c, t + 5);
        SHA2_ROUND(c, d, e, f, g, hh, a, b, t + 6);
        SHA2_ROUND(b, c, d, e, f, g, hh, a, t + 7);
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
    h[5] += f;
    h[6] += g;
    h[7] += hh;
}

// Advances h over n consecutive 64-byte blocks. The choice of path is made once per call, so
// passing many blocks together keeps its cost small.
void compress256(uint32_t h[8], const unsigned char *blocks, size_t n)
{
    if (shaExtensionsInUse()) {
        sha256CompressNi(h, blocks, n);
        return;
    }
    for (size_t i = 0; i < n; ++i)
        compressBlock<Sha256Traits>(h, blocks + 64 * i);
}

// The same for 128-byte blocks and the 64-bit state, which serves SHA-384 and SHA-512.
void compress512(uint64_t h[8], const unsigned char *blocks, size_t n)
{
    if (sha512Avx2InUse()) {
        sha512CompressAvx2(h, blocks, n);
        return;
    }
    for (; n > 0; --n, blocks += 128)
        compressBlock<Sha512Traits>(h, blocks);
}

// Feeds bytes through a block buffer of L bytes, compressing whole blocks
// where they lie; used is the count of buffered bytes.
template <uint32_t L, class Compress>
void feedBlocks(unsigned char *buffer, uint32_t used, const unsigned char *data, uint32_t count, Compress compress)
{
    // A partial block must be completed first to keep the bytes in message order. With L = 128,
    // used = 100 and count = 200, 28 bytes fill the buffer, one block of the remaining 172 is
    // compressed in place and 44 are kept.
    if (used) {
        uint32_t n = L - used < count ? L - used : count;
        std::memcpy(buffer + used, data, n);
        data += n;
        count -= n;
        // Still short of a block: the bytes stay buffered, and the caller's bit count already
        // includes them.
        if (used + n < L)
            return;
        compress(buffer, 1);
    }
    if (count >= L) {
        compress(data, count / L);
        data += count - count % L;
        count %= L;
    }
    // The tail, 0 to L - 1 bytes, goes to the start of the buffer, which is free here because
    // anything buffered before has been compressed.
    std::memcpy(buffer, data, count);
}
} // namespace

// A kind outside the known range falls back to SHA-256 instead of failing. m_kind has to be set
// before reset, which picks the starting state by it.
Sha2::Sha2(int kind) : m_kind(kind >= kSha256 && kind <= kSha512 ? kind : kSha256)
{
    reset();
}

// The number of bytes final writes, so the least room its caller must provide.
int Sha2::digestLength() const
{
    return m_kind == kSha256 ? 32 : (m_kind == kSha384 ? 48 : 64);
}

// Loads both states whatever the kind; only the one matching m_kind is used afterwards. The buffer
// needs no clearing, because zero counts mark it as empty.
void Sha2::reset()
{
    std::memcpy(m_state32, kH256, sizeof m_state32);
    std::memcpy(m_state64, m_kind == kSha384 ? kH384 : kH512, sizeof m_state64);
    m_count64 = 0;
    m_count128[0] = m_count128[1] = 0;
}

// Null or empty input leaves the context unchanged, so feedBlocks never copies from a null
// pointer.
void Sha2::update(const unsigned char *data, uint32_t count)
{
    if (!data || count == 0)
        return;
    if (m_kind == kSha256)
        update256(data, count);
    else
        update512(data, count);
}

void Sha2::update256(const unsigned char *data, uint32_t count)
{
    // The fill level has to be read before the count is raised. Bits divided by 8 give bytes, and
    // the mask keeps the remainder modulo 64: after 70 bytes the count is 560 and used is 6.
    // Cutting the value to 32 bits does no harm, as only the low six bits matter.
    uint32_t used = static_cast<uint32_t>(m_count64 >> 3) & 63;
    m_count64 += static_cast<uint64_t>(count) << 3;
    feedBlocks<64>(m_buffer, used, data, count,
                   [this](const unsigned char *p, size_t n) { compress256(m_state32, p, n); });
}

void Sha2::update512(const unsigned char *data, uint32_t count)
{
    // Element 1 is the low half of the 128-bit count and element 0 the high half; the low half
    // alone decides the fill level.
    uint32_t used = static_cast<uint32_t>(m_count128[1] >> 3) & 127;
    uint64_t bits = static_cast<uint64_t>(count) << 3;
    m_count128[1] += bits;
    // An unsigned sum smaller than one of its addends has wrapped, so one is carried into the high
    // half. For example, 2^64 - 8 plus 16 leaves 8, which is less than 16.
    if (m_count128[1] < bits)
        ++m_count128[0];
    feedBlocks<128>(m_buffer, used, data, count,
                    [this](const unsigned char *p, size_t n) { compress512(m_state64, p, n); });
}

void Sha2::final256(unsigned char *out)
{
    // Fewer than 64 bytes are buffered at this point, so there is room for the 0x80 marker.
    uint32_t used = static_cast<uint32_t>(m_count64 >> 3) & 63;
    m_buffer[used++] = 0x80;
    // 55 leftover bytes plus the marker leave exactly the 8 bytes the length needs; with 56
    // leftover bytes the length moves to an extra block.
    if (used > 56) {
        std::memset(m_buffer + used, 0, 64 - used);
        compress256(m_state32, m_buffer, 1);
        used = 0;
    }
    std::memset(m_buffer + used, 0, 56 - used);
    // Big-endian message length in bits. m_count64 can still be read here because compress256 does
    // not touch it, so the padding is never counted.
    for (int i = 0; i < 8; ++i)
        m_buffer[56 + i] = static_cast<unsigned char>(m_count64 >> (56 - 8 * i));
    compress256(m_state32, m_buffer, 1);
    for (int w = 0; w < 8; ++w)
        for (int k = 0; k < 4; ++k)
            out[4 * w + k] = static_cast<unsigned char>(m_state32[w] >> (24 - 8 * k));
}

void Sha2::final512(unsigned char *out)
{
    uint32_t used = static_cast<uint32_t>(m_count128[1] >> 3) & 127;
    m_buffer[used++] = 0x80;
    // Here the length field is 16 bytes, so the limit is 128 - 16 = 112: 111 leftover bytes still
    // finish in one block, 112 need two.
    if (used > 112) {
        std::memset(m_buffer + used, 0, 128 - used);
        compress512(m_state64, m_buffer, 1);
        used = 0;
    }
    std::memset(m_buffer + used, 0, 112 - used);
    // The high half goes to bytes 112 to 119 and the low half to 120 to 127, which makes one
    // big-endian 128-bit number.
    for (int half = 0; half < 2; ++half)
        for (int i = 0; i < 8; ++i)
            m_buffer[112 + 8 * half + i] = static_cast<unsigned char>(m_count128[half] >> (56 - 8 * i));
    compress512(m_state64, m_buffer, 1);
    // SHA-384 is cut to the first six state words, 48 bytes; the other two are computed but not
    // written.
    int words = m_kind == kSha384 ? 6 : 8;
    for (int w = 0; w < words; ++w)
        for (int k = 0; k < 8; ++k)
            out[8 * w + k] = static_cast<unsigned char>(m_state64[w] >> (56 - 8 * k));
}

// Unlike Sha1::final, a null out still ends the message: the digest is skipped and the context
// restarts. After either case the object is ready for a new message of the same kind.
void Sha2::final(unsigned char *out)
{
    if (out) {
        if (m_kind == kSha256)
            final256(out);
        else
            final512(out);
    }
    reset();
}

// These return null when memory runs out instead of throwing; the caller owns the object and
// deletes it.
Sha2 *newSha256() { return new (std::nothrow) Sha2(Sha2::kSha256); }
Sha2 *newSha384() { return new (std::nothrow) Sha2(Sha2::kSha384); }
Sha2 *newSha512() { return new (std::nothrow) Sha2(Sha2::kSha512); }

// Appends the digest to out without clearing what is already there, and returns the result of that
// append. Null data or a zero count yields the digest of the empty message.
static bool shaBytes(int kind, const unsigned char *data, uint32_t count, DataBuffer &out)
{
    // The context lives on the stack: a one-shot digest cannot run out of memory.
    Sha2 sha(kind);
    sha.update(data, count);
    // Sized for SHA-512, the longest digest; only the first n bytes are filled and appended for
    // the shorter kinds.
    unsigned char d[64];
    const uint32_t n = static_cast<uint32_t>(sha.digestLength());
    sha.final(d);
    return out.append(d, n);
}

bool sha256Bytes(const unsigned char *data, uint32_t count, DataBuffer &out) { return shaBytes(Sha2::kSha256, data, count, out); }
bool sha384Bytes(const unsigned char *data, uint32_t count, DataBuffer &out) { return shaBytes(Sha2::kSha384, data, count, out); }
bool sha512Bytes(const unsigned char *data, uint32_t count, DataBuffer &out) { return shaBytes(Sha2::kSha512, data, count, out); }
bool sha256Db(const DataBuffer &input, DataBuffer &out) { return sha256Bytes(input.getData(), input.getSize(), out); }
bool sha384Db(const DataBuffer &input, DataBuffer &out) { return sha384Bytes(input.getData(), input.getSize(), out); }
bool sha512Db(const DataBuffer &input, DataBuffer &out) { return sha512Bytes(input.getData(), input.getSize(), out); }
