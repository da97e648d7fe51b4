/*
 * Runs AES in ECB and CBC over whole 16-byte blocks with the x86 AES instructions, using round
 * keys the caller has already expanded. ECB and CBC decryption take blocks in groups and finish
 * the remainder one by one, while CBC encryption has to go block by block. A process-wide switch
 * tells whether this path is in use; the cipher functions do not consult it, so asking first is
 * the caller's part. Local copies of the round keys are wiped before each cipher function returns.
 */
#include "netlib/crypto/AesNi.h"

#include "netlib/base/CpuFeatures.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QB_AES_X86 1
#endif

namespace {
CpuPathSwitch &pathSwitch()
{
    // The processor is asked once, on the first call. C++ makes the initialization of a local
    // static thread-safe, and keeping it inside a function avoids depending on the order in which
    // source files initialize their globals.
    static CpuPathSwitch s(cpuFeatures().aes && cpuFeatures().sse2);
    return s;
}
} // namespace

bool aesNiAvailable() { return pathSwitch().available(); }
void setAesNiEnabled(bool enabled) { pathSwitch().setEnabled(enabled); }
bool aesNiInUse() { return pathSwitch().inUse(); }

#ifdef QB_AES_X86

// Allows the AES intrinsics in the marked functions without building the whole program for
// processors that have them. A helper that uses the intrinsics needs the mark too, or it will not
// compile.
#define QB_AES_TARGET __attribute__((target("aes,sse2")))

namespace {
// The unaligned load and store are used because data, keys and chain arrive as plain byte pointers
// with no promise of 16-byte alignment.
QB_AES_TARGET inline __m128i load(const unsigned char *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
QB_AES_TARGET inline void store(unsigned char *p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }

// Holds up to 15 round keys, enough for the 14 rounds of a 256-bit key plus the initial XOR. With
// 10 rounds only k[0] to k[10] are filled, so nothing may read beyond k[rounds].
struct Keys {
    __m128i k[15];
    int rounds;
};

QB_AES_TARGET inline void loadKeys(Keys &keys, const unsigned char *rk, int rounds)
{
    keys.rounds = rounds;
    for (int i = 0; i <= rounds; ++i)
        keys.k[i] = load(rk + 16 * i);
}

// The last round of AES leaves out MixColumns and therefore has its own instruction. With rounds =
// 10, key 0 is XORed in, keys 1 to 9 drive the loop and key 10 goes to the final step.
QB_AES_TARGET inline __m128i encryptOne(const Keys &keys, __m128i b)
{
    b = _mm_xor_si128(b, keys.k[0]);
    for (int r = 1; r < keys.rounds; ++r)
        b = _mm_aesenc_si128(b, keys.k[r]);
    return _mm_aesenclast_si128(b, keys.k[keys.rounds]);
}

// Walks the keys from last to first. aesdec works on the equivalent inverse cipher, so passing
// plain encryption keys here would give wrong plaintext without any error.
QB_AES_TARGET inline __m128i decryptOne(const Keys &keys, __m128i b)
{
    b = _mm_xor_si128(b, keys.k[keys.rounds]);
    for (int r = keys.rounds - 1; r > 0; --r)
        b = _mm_aesdec_si128(b, keys.k[r]);
    return _mm_aesdeclast_si128(b, keys.k[0]);
}

// Eight independent blocks at once keep the AES unit's pipeline full where
// the mode allows it (ECB both ways, CBC decryption).
template <bool Encrypt> QB_AES_TARGET inline void eight(const Keys &keys, __m128i b[8])
{
    const int last = keys.rounds;
    const __m128i first = Encrypt ? keys.k[0] : keys.k[last];
    for (int i = 0; i < 8; ++i)
        b[i] = _mm_xor_si128(b[i], first);
    for (int r = 1; r < last; ++r) {
        // Decryption mirrors the key index: with last = 10, r = 1 picks key 9 and r = 9 picks key
        // 1, while encryption uses r itself.
        const __m128i k = keys.k[Encrypt ? r : last - r];
        for (int i = 0; i < 8; ++i)
            b[i] = Encrypt ? _mm_aesenc_si128(b[i], k) : _mm_aesdec_si128(b[i], k);
    }
    const __m128i final = Encrypt ? keys.k[last] : keys.k[0];
    for (int i = 0; i < 8; ++i)
        b[i] = Encrypt ? _mm_aesenclast_si128(b[i], final) : _mm_aesdeclast_si128(b[i], final);
}

// Serves the group of four that can remain after the eights in ECB decryption. The blocks only
// share the keys, so the result equals four decryptOne calls.
QB_AES_TARGET inline void decryptFour(const Keys &keys, __m128i &a, __m128i &b, __m128i &c, __m128i &d)
{
    const __m128i k = keys.k[keys.rounds];
    a = _mm_xor_si128(a, k);
    b = _mm_xor_si128(b, k);
    c = _mm_xor_si128(c, k);
    d = _mm_xor_si128(d, k);
    for (int r = keys.rounds - 1; r > 0; --r) {
        a = _mm_aesdec_si128(a, keys.k[r]);
        b = _mm_aesdec_si128(b, keys.k[r]);
        c = _mm_aesdec_si128(c, keys.k[r]);
        d = _mm_aesdec_si128(d, keys.k[r]);
    }
    a = _mm_aesdeclast_si128(a, keys.k[0]);
    b = _mm_aesdeclast_si128(b, keys.k[0]);
    c = _mm_aesdeclast_si128(c, keys.k[0]);
    d = _mm_aesdeclast_si128(d, keys.k[0]);
}

QB_AES_TARGET inline void encryptFour(const Keys &keys, __m128i &a, __m128i &b, __m128i &c, __m128i &d)
{
    const __m128i k = keys.k[0];
    a = _mm_xor_si128(a, k);
    b = _mm_xor_si128(b, k);
    c = _mm_xor_si128(c, k);
    d = _mm_xor_si128(d, k);
    for (int r = 1; r < keys.rounds; ++r) {
        a = _mm_aesenc_si128(a, keys.k[r]);
        b = _mm_aesenc_si128(b, keys.k[r]);
        c = _mm_aesenc_si128(c, keys.k[r]);
        d = _mm_aesenc_si128(d, keys.k[r]);
    }
    const __m128i l = keys.k[keys.rounds];
    a = _mm_aesenclast_si128(a, l);
    b = _mm_aesenclast_si128(b, l);
    c = _mm_aesenclast_si128(c, l);
    d = _mm_aesenclast_si128(d, l);
}

template <class T> void wipe(T &v)
{
    // Writes through a volatile pointer must be carried out, whereas a plain memset of an object
    // that is not read again may be removed by the optimizer, leaving the round keys on the stack.
    volatile unsigned char *p = reinterpret_cast<volatile unsigned char *>(&v);
    for (size_t i = 0; i < sizeof v; ++i)
        p[i] = 0;
}
} // namespace

QB_AES_TARGET void aesNiEncryptEcb(const unsigned char *rk, int rounds, const unsigned char *in, unsigned char *out,
                                   size_t blocks)
{
    Keys keys;
    loadKeys(keys, rk, rounds);
    size_t i = 0;
    // Groups of eight come first, then at most one of four, then up to three single blocks: 15
    // blocks go as 8 + 4 + 3. Each group is loaded completely before it is stored, so in and out
    // may be the same memory.
    for (; i + 8 <= blocks; i += 8) {
        __m128i b[8];
        for (int j = 0; j < 8; ++j)
            b[j] = load(in + 16 * (i + j));
        eight<true>(keys, b);
        for (int j = 0; j < 8; ++j)
            store(out + 16 * (i + j), b[j]);
    }
    for (; i + 4 <= blocks; i += 4) {
        __m128i a = load(in + 16 * i), b = load(in + 16 * i + 16), c = load(in + 16 * i + 32), d = load(in + 16 * i + 48);
        encryptFour(keys, a, b, c, d);
        store(out + 16 * i, a);
        store(out + 16 * i + 16, b);
        store(out + 16 * i + 32, c);
        store(out + 16 * i + 48, d);
    }
    for (; i < blocks; ++i)
        store(out + 16 * i, encryptOne(keys, load(in + 16 * i)));
    wipe(keys);
}

QB_AES_TARGET void aesNiDecryptEcb(const unsigned char *rk, int rounds, const unsigned char *in, unsigned char *out,
                                   size_t blocks)
{
    Keys keys;
    loadKeys(keys, rk, rounds);
    size_t i = 0;
    // The bound is written as i + 8 <= blocks because blocks is unsigned: blocks - 8 would wrap to
    // a huge number for fewer than eight blocks.
    for (; i + 8 <= blocks; i += 8) {
        __m128i b[8];
        for (int j = 0; j < 8; ++j)
            b[j] = load(in + 16 * (i + j));
        eight<false>(keys, b);
        for (int j = 0; j < 8; ++j)
            store(out + 16 * (i + j), b[j]);
    }
    for (; i + 4 <= blocks; i += 4) {
        __m128i a = load(in + 16 * i), b = load(in + 16 * i + 16), c = load(in + 16 * i + 32), d = load(in + 16 * i + 48);
        decryptFour(keys, a, b, c, d);
        store(out + 16 * i, a);
        store(out + 16 * i + 16, b);
        store(out + 16 * i + 32, c);
        store(out + 16 * i + 48, d);
    }
    for (; i < blocks; ++i)
        store(out + 16 * i, decryptOne(keys, load(in + 16 * i)));
    wipe(keys);
}

namespace {
// CBC encryption is one long dependency chain; with the round count fixed at
// compile time the rounds unroll and every round key stays in a register.
template <int R>
QB_AES_TARGET void encryptCbcRounds(const unsigned char *rk, const unsigned char *in, unsigned char *out, size_t blocks,
                                    unsigned char *chain)
{
    __m128i k[R + 1];
    for (int i = 0; i <= R; ++i)
        k[i] = load(rk + 16 * i);
    __m128i c = load(chain);
    for (size_t i = 0; i < blocks; ++i) {
        // c is the previous ciphertext block, or the caller's chain value for the first one. The
        // chaining XOR and the initial key XOR are both done here, before the rounds.
        c = _mm_xor_si128(_mm_xor_si128(load(in + 16 * i), c), k[0]);
        for (int r = 1; r < R; ++r)
            c = _mm_aesenc_si128(c, k[r]);
        c = _mm_aesenclast_si128(c, k[R]);
        store(out + 16 * i, c);
    }
    // Handing back the last ciphertext block lets the next call continue the same stream. With
    // blocks = 0 the chain is written back unchanged.
    store(chain, c);
    wipe(k);
}
} // namespace

QB_AES_TARGET void aesNiEncryptCbc(const unsigned char *rk, int rounds, const unsigned char *in, unsigned char *out,
                                   size_t blocks, unsigned char *chain)
{
    // Turns the run-time round count into a compile-time one. Anything other than 10 or 12 takes
    // the 14-round path, which reads 15 round keys, 240 bytes, from rk.
    if (rounds == 10)
        encryptCbcRounds<10>(rk, in, out, blocks, chain);
    else if (rounds == 12)
        encryptCbcRounds<12>(rk, in, out, blocks, chain);
    else
        encryptCbcRounds<14>(rk, in, out, blocks, chain);
}

namespace {
template <int R>
QB_AES_TARGET void decryptCbcRounds(const unsigned char *rk, const unsigned char *in, unsigned char *out, size_t blocks,
                                    unsigned char *chain)
{
    __m128i k[R + 1];
    for (int i = 0; i <= R; ++i)
        k[i] = load(rk + 16 * i);
    __m128i prev = load(chain);
    size_t i = 0;
    for (; i + 8 <= blocks; i += 8) {
        __m128i b[8];
        // Deciphering a block needs no result from its neighbours; only the XOR afterwards needs
        // the preceding ciphertext. That is why eight blocks can go through the rounds together
        // here but not in CBC encryption.
        for (int j = 0; j < 8; ++j)
            b[j] = _mm_xor_si128(load(in + 16 * (i + j)), k[R]);
        for (int r = R - 1; r > 0; --r)
            for (int j = 0; j < 8; ++j)
                b[j] = _mm_aesdec_si128(b[j], k[r]);
        // The previous ciphertext blocks are read again from the input rather
        // than held in registers; storing from the last block down keeps each
        // one intact until it is read, also when in and out are the same memory.
        const __m128i last = load(in + 16 * (i + 7));
        for (int j = 7; j > 0; --j)
            store(out + 16 * (i + j), _mm_xor_si128(_mm_aesdeclast_si128(b[j], k[0]), load(in + 16 * (i + j - 1))));
        // Block 0 needs the ciphertext that precedes this group. It comes from prev, because in an
        // in-place run that memory already holds the plaintext of the group before.
        store(out + 16 * i, _mm_xor_si128(_mm_aesdeclast_si128(b[0], k[0]), prev));
        prev = last;
    }
    for (; i < blocks; ++i) {
        // c0 is kept in a register because the store below overwrites it when in and out are the
        // same memory, and it is the chaining value for the next block.
        const __m128i c0 = load(in + 16 * i);
        __m128i b = _mm_xor_si128(c0, k[R]);
        for (int r = R - 1; r > 0; --r)
            b = _mm_aesdec_si128(b, k[r]);
        store(out + 16 * i, _mm_xor_si128(_mm_aesdeclast_si128(b, k[0]), prev));
        prev = c0;
    }
    store(chain, prev);
    wipe(k);
}
} // namespace

QB_AES_TARGET void aesNiDecryptCbc(const unsigned char *rk, int rounds, const unsigned char *in, unsigned char *out,
                                   size_t blocks, unsigned char *chain)
{
    if (rounds == 10)
        decryptCbcRounds<10>(rk, in, out, blocks, chain);
    else if (rounds == 12)
        decryptCbcRounds<12>(rk, in, out, blocks, chain);
    else
        decryptCbcRounds<14>(rk, in, out, blocks, chain);
}

#else

// These let callers link on other processors. They leave out and chain untouched, so a call
// produces no result.
void aesNiEncryptEcb(const unsigned char *, int, const unsigned char *, unsigned char *, size_t) {}
void aesNiDecryptEcb(const unsigned char *, int, const unsigned char *, unsigned char *, size_t) {}
void aesNiEncryptCbc(const unsigned char *, int, const unsigned char *, unsigned char *, size_t, unsigned char *) {}
void aesNiDecryptCbc(const unsigned char *, int, const unsigned char *, unsigned char *, size_t, unsigned char *) {}

#endif
