// SHA-384/512 with an AVX2 message schedule: two blocks' schedules at once in
// 256-bit registers, the rounds with BMI2's rotations. Chosen at run time where
// the processor has both; the portable code gives the same digests.
#pragma once
#include <cstddef>
#include <cstdint>

// True when the processor offers AVX2 and BMI2.
bool sha512Avx2Available();
// Tests and benchmarks switch the AVX2 code off to run the portable code.
void setSha512Avx2Enabled(bool enabled);
bool sha512Avx2InUse();

// The 80 round constants of SHA-384/512 (defined with the portable code).
extern const uint64_t kSha512K[80];

// Compress n consecutive 128-byte blocks. Only when sha512Avx2Available().
void sha512CompressAvx2(uint64_t state[8], const unsigned char *blocks, size_t n);
