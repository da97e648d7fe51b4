// WordArrayInt: the light form of a non-negative big integer that the SSH
// code and Diffie-Hellman keep: one malloc'd block of count + 1 32-bit words,
// word 0 the count n, words 1..n the value, least significant first. Leading
// zero words may be present. A null pointer stands for no value. Blocks are
// released with freeWords (plain free) by whoever holds them.
// Arithmetic happens in libtommath's mp_int; this form only carries values.
#pragma once
#include <cstdint>
#include <tommath.h>

class DataBuffer;

using WordArrayInt = uint32_t *;

// A block with count n and n zero words; null only when memory is short.
WordArrayInt newWords(uint32_t n);
void freeWords(WordArrayInt a);
// A copy; for null a new block with count 0.
WordArrayInt copyWords(const uint32_t *a);
// Big-endian bytes; leading zero words dropped while count > 1; length 0 gives count 0.
WordArrayInt wordsFromBytes(const unsigned char *bytes, uint32_t length);
uint32_t wordsBitLength(const uint32_t *a);
// Byte i of the value, 0 = least significant.
unsigned wordsByteAt(const uint32_t *a, uint32_t i);
int compareWords(const uint32_t *a, const uint32_t *b);
// Sets (v != 0) or clears bit i; nothing when the block is too short.
void setWordsBit(WordArrayInt a, uint32_t i, int v);
WordArrayInt wordsPowerOfTwo(uint32_t n);
// 2^bits(a) - 1 in a block of a's count; null for null.
WordArrayInt wordsBitMask(const uint32_t *a);
WordArrayInt shiftWordsRight(const uint32_t *a, uint32_t k);
// Bit-counted form: 16-bit big-endian bit count, then ceil(bits/8) value bytes.
uint32_t wordsBitCountedSize(const uint32_t *a);
uint32_t wordsToBitCounted(const uint32_t *a, DataBuffer &out);
// -1 for short data, else bytes used; result (when given) receives a new block.
int wordsFromBitCounted(const unsigned char *data, uint32_t length, WordArrayInt *result);
void wordsToMpInt(const uint32_t *a, mp_int *m);
// Null for a zero m.
WordArrayInt mpIntToWords(const mp_int *m);
// The SSH mpint body (RFC 4251) without its length prefix.
void wordsToSshMpint(const uint32_t *a, DataBuffer &out);
// Big-endian magnitude of m appended to out (nothing for zero).
bool mpIntToBytes(const mp_int *m, DataBuffer &out);
