#include "netlib/crypto/AesNi.h"

#include <atomic>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define QB_AES_X86 1
#endif

namespace {
bool detect()
{
#ifdef QB_AES_X86
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d))
        return false;
    const bool aes = c & (1u << 25);
    const bool sse2 = d & (1u << 26);
    return aes && sse2;
#else
    return false;
#endif
}

const bool g_available = detect();
std::atomic<bool> g_enabled{true};
} // namespace

bool aesNiAvailable() { return g_available; }
void setAesNiEnabled(bool enabled) { g_enabled.store(enabled, std::memory_order_relaxed); }
bool aesNiInUse() { return g_available && g_enabled.load(std::memory_order_relaxed); }

#ifdef QB_AES_X86

#define QB_AES_TARGET __attribute__((target("aes,sse2")))

namespace {
QB_AES_TARGET inline __m128i load(const unsigned char *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
QB_AES_TARGET inline void store(unsigned char *p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }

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

QB_AES_TARGET inline __m128i encryptOne(const Keys &keys, __m128i b)
{
    b = _mm_xor_si128(b, keys.k[0]);
    for (int r = 1; r < keys.rounds; ++r)
        b = _mm_aesenc_si128(b, keys.k[r]);
    return _mm_aesenclast_si128(b, keys.k[keys.rounds]);
}

QB_AES_TARGET inline __m128i decryptOne(const Keys &keys, __m128i b)
{
    b = _mm_xor_si128(b, keys.k[keys.rounds]);
    for (int r = keys.rounds - 1; r > 0; --r)
        b = _mm_aesdec_si128(b, keys.k[r]);
    return _mm_aesdeclast_si128(b, keys.k[0]);
}

// Four independent blocks at once keep the AES unit busy where the mode allows it.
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

QB_AES_TARGET void aesNiEncryptCbc(const unsigned char *rk, int rounds, const unsigned char *in, unsigned char *out,
                                   size_t blocks, unsigned char *chain)
{
    Keys keys;
    loadKeys(keys, rk, rounds);
    __m128i c = load(chain);
    for (size_t i = 0; i < blocks; ++i) {
        c = encryptOne(keys, _mm_xor_si128(load(in + 16 * i), c));
        store(out + 16 * i, c);
    }
    store(chain, c);
    wipe(keys);
}

QB_AES_TARGET void aesNiDecryptCbc(const unsigned char *rk, int rounds, const unsigned char *in, unsigned char *out,
                                   size_t blocks, unsigned char *chain)
{
    Keys keys;
    loadKeys(keys, rk, rounds);
    __m128i prev = load(chain);
    size_t i = 0;
    // The ciphertext blocks are loaded before any output is stored: in and out may be the same memory.
    for (; i + 4 <= blocks; i += 4) {
        const __m128i c0 = load(in + 16 * i), c1 = load(in + 16 * i + 16), c2 = load(in + 16 * i + 32),
                      c3 = load(in + 16 * i + 48);
        __m128i a = c0, b = c1, c = c2, d = c3;
        decryptFour(keys, a, b, c, d);
        store(out + 16 * i, _mm_xor_si128(a, prev));
        store(out + 16 * i + 16, _mm_xor_si128(b, c0));
        store(out + 16 * i + 32, _mm_xor_si128(c, c1));
        store(out + 16 * i + 48, _mm_xor_si128(d, c2));
        prev = c3;
    }
    for (; i < blocks; ++i) {
        const __m128i c0 = load(in + 16 * i);
        store(out + 16 * i, _mm_xor_si128(decryptOne(keys, c0), prev));
        prev = c0;
    }
    store(chain, prev);
    wipe(keys);
}

#else

void aesNiEncryptEcb(const unsigned char *, int, const unsigned char *, unsigned char *, size_t) {}
void aesNiDecryptEcb(const unsigned char *, int, const unsigned char *, unsigned char *, size_t) {}
void aesNiEncryptCbc(const unsigned char *, int, const unsigned char *, unsigned char *, size_t, unsigned char *) {}
void aesNiDecryptCbc(const unsigned char *, int, const unsigned char *, unsigned char *, size_t, unsigned char *) {}

#endif
