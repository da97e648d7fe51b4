// What the library's symmetric ciphers share (Rijndael, TesvarnDes,
// TesvarnRc2, TesvarnArc4, TwoFish, Blowfish2, BlowfishOld): the password-to-key
// rule, the checked removal of block padding, the allocation of results and
// the chaining modes over a block function.
//
// The ciphers have no common base class; they share names, argument order and
// failure conventions. Results are new DataBuffers owned by the caller: empty
// when nothing was produced, null when memory ran out or the input was
// refused (a decryption whose padding is not valid is refused, never
// returned as plaintext). Nothing secret is ever written to a log.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>

class DataBuffer;
class LogBase;

// 32 key bytes from a NUL-terminated text: MD5 of its bytes followed by MD5 of
// their base64 text. The key's previous content is discarded.
bool passwordToKey(const char *text, DataBuffer &key);

// Removes the padding of schemes 0 and 1 after decryption and checks it: the
// data must be whole blocks, the last byte n from 1 to the block size and
// (scheme 0) the n pad bytes all equal to n. False, with an error in the log
// and the data unchanged, when they are not. Other schemes remove nothing. An
// empty buffer has nothing to check.
bool removeCipherPadding(DataBuffer &data, int scheme, int blockSize, LogBase &log);

// A result buffer of size n with capacity n + 32; null after logging the
// failure point when memory is short (numBytes = n + 32).
DataBuffer *newCipherOutput(uint32_t n, int failurePoint, LogBase &log);
// A new empty result (null only when even that cannot be allocated).
DataBuffer *newEmptyCipherOutput();

// The whole-buffer encryption every block cipher shares: in, padded (when
// pad) with scheme, through encipher(in, out, bytes) into a new result; the
// caller's buffer is only read (the last block and its padding are built
// apart), and encipher is called for its whole blocks, then for the padded
// tail, so it must carry its chaining value from one call to the next. A
// partial block that the scheme left unfilled is cut rather than passed on in
// clear. Null, with the reason logged, when the padded result would not fit
// in one buffer.
using BlockEncipher = std::function<void(const unsigned char *in, unsigned char *out, uint32_t bytes)>;
DataBuffer *padAndEncipher(DataBuffer &in, bool pad, int scheme, uint32_t blockSize, int failurePoint, LogBase &log,
                           const BlockEncipher &encipher);

// The chaining value of encrypting chunks kept in a caller's buffer: at least
// blockSize bytes, short content zero-filled; null when memory ran out.
unsigned char *chunkChainBlock(DataBuffer &chain, uint32_t blockSize);

// Replaces a buffer holding key material so that no copy of the old or new
// key is left behind in freed memory.
bool replaceSecret(DataBuffer &target, const unsigned char *bytes, uint32_t n);

// Copies at most max bytes of src (n bytes, possibly null when n is 0).
inline void copyUpTo(void *dst, const unsigned char *src, uint32_t n, uint32_t max)
{
    if (src && n)
        std::memcpy(dst, src, n < max ? n : max);
}

namespace cipher_modes {

// Chaining modes over whole blocks of N bytes. enc/dec: (const uint8_t *in,
// uint8_t *out) on one block; in and out may be the same memory. chain holds
// C(0) on entry and the last ciphertext block on return.
template <size_t N, class Enc>
void ecb(const unsigned char *in, unsigned char *out, size_t blocks, Enc enc)
{
    for (size_t i = 0; i < blocks; ++i)
        enc(in + i * N, out + i * N);
}

template <size_t N, class Enc>
void cbcEncrypt(const unsigned char *in, unsigned char *out, size_t blocks, unsigned char *chain, Enc enc)
{
    for (size_t i = 0; i < blocks; ++i) {
        unsigned char x[N];
        for (size_t k = 0; k < N; ++k)
            x[k] = in[i * N + k] ^ chain[k];
        enc(x, chain);
        std::memcpy(out + i * N, chain, N);
    }
}

template <size_t N, class Dec>
void cbcDecrypt(const unsigned char *in, unsigned char *out, size_t blocks, unsigned char *chain, Dec dec)
{
    for (size_t i = 0; i < blocks; ++i) {
        unsigned char c[N], p[N];
        std::memcpy(c, in + i * N, N);
        dec(c, p);
        for (size_t k = 0; k < N; ++k)
            out[i * N + k] = p[k] ^ chain[k];
        std::memcpy(chain, c, N);
    }
}

// CFB with full-block feedback; the block encryption serves both directions.
template <size_t N, class Enc>
void cfb(const unsigned char *in, unsigned char *out, size_t blocks, unsigned char *chain, bool decrypt, Enc enc)
{
    for (size_t i = 0; i < blocks; ++i) {
        unsigned char k[N], c[N];
        enc(chain, k);
        for (size_t j = 0; j < N; ++j) {
            unsigned char o = in[i * N + j] ^ k[j];
            c[j] = decrypt ? in[i * N + j] : o;
            out[i * N + j] = o;
        }
        std::memcpy(chain, c, N);
    }
}

} // namespace cipher_modes
