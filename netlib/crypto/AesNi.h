// The processor's AES instructions (AES-NI), used by Rijndael when the
// processor has them; the table-driven code gives the same results.
#pragma once
#include <cstddef>
#include <cstdint>

// True when the processor offers AES-NI with SSE2.
bool aesNiAvailable();
// Tests and benchmarks switch the instructions off to run the portable code.
void setAesNiEnabled(bool enabled);
bool aesNiInUse();

// Round keys: rounds + 1 blocks of 16 bytes in FIPS-197 byte order; for
// decryption the equivalent inverse cipher's keys (InvMixColumns applied to
// keys 1 .. rounds - 1), used from the last to the first. chain: 16 bytes, in
// and out. Only when aesNiAvailable().
void aesNiEncryptEcb(const unsigned char *rk, int rounds, const unsigned char *in, unsigned char *out, size_t blocks);
void aesNiDecryptEcb(const unsigned char *rk, int rounds, const unsigned char *in, unsigned char *out, size_t blocks);
void aesNiEncryptCbc(const unsigned char *rk, int rounds, const unsigned char *in, unsigned char *out, size_t blocks,
                     unsigned char *chain);
void aesNiDecryptCbc(const unsigned char *rk, int rounds, const unsigned char *in, unsigned char *out, size_t blocks,
                     unsigned char *chain);
