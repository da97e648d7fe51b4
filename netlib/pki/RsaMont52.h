// Montgomery exponentiation in radix 2^52 on AVX512-IFMA (52-bit multiply-add
// of eight lanes at once), for processors that have it. An internal part of
// RsaMont.cpp; callers outside it use RsaMont.h.
//
// Numbers are little-endian 52-bit limbs in 64-bit words, padded with zeros to
// a whole number of 8-lane registers. R = 2^(52 L) with 4 m < R, so products
// of values below 2m stay below 2m without a subtraction per step.
#pragma once
#include <cstdint>

namespace mont52 {

constexpr int kMaxRegs = 10;              // registers of eight limbs: moduli up to 4158 bits
constexpr int kMaxLimbs = kMaxRegs * 8;

struct Modulus52 {
    int L = 0;  // limbs in use
    int NR = 0; // registers of eight limbs
    uint64_t k0 = 0; // -m^-1 mod 2^52
    alignas(64) uint64_t m[kMaxLimbs] = {};
    alignas(64) uint64_t one[kMaxLimbs] = {}; // R mod m
    alignas(64) uint64_t r2[kMaxLimbs] = {};  // R^2 mod m
};

// True when the processor runs the AVX512-IFMA instructions (and the
// operating system saves their registers).
bool cpuHasIfma();

// The limb count a modulus of this many bits takes, or 0 when it is too
// large for this engine.
int limbsForBits(int bits);

// Repacking between 64-bit words and 52-bit limbs (out zero-filled to its size).
void pack52(const uint64_t *in, int inWords, uint64_t *out, int outLimbs);
void unpack52(const uint64_t *in, int inLimbs, uint64_t *out, int outWords);

// For s < count (1 or 2): y[s] = x[s]^e[s] mod M[s], x[s] < m[s] in 52-bit
// limbs, e[s] little-endian 64-bit words covering expBits bits. With two, both
// moduli have the same limb count and the two runs are interleaved, which
// hides the multiplier's latency. With secret, every window multiplies and
// the table is read whole, so time and memory traffic do not follow the
// exponent's bits. Results are fully reduced.
void power(int count, const Modulus52 *const *M, const uint64_t *const *x, const uint64_t *const *e, int expBits,
           uint64_t *const *y, bool secret);

} // namespace mont52
