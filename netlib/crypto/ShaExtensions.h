// The processor's SHA extensions (SHA-1 and SHA-256 rounds in hardware), used
// when the processor has them; the portable code gives the same digests.
#pragma once
#include <cstddef>
#include <cstdint>

// True when the processor offers the SHA extensions with SSE4.1 and SSSE3.
bool shaExtensionsAvailable();
// Tests and benchmarks switch the extensions off to run the portable code.
void setShaExtensionsEnabled(bool enabled);
bool shaExtensionsInUse();

// The 64 round constants of SHA-256 (defined with the portable code).
extern const uint32_t kSha256K[64];

// Compress n consecutive 64-byte blocks. Only when shaExtensionsAvailable().
void sha1CompressNi(uint32_t state[5], const unsigned char *blocks, size_t n);
void sha256CompressNi(uint32_t state[8], const unsigned char *blocks, size_t n);
