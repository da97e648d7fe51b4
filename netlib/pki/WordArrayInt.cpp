/*
 * Converts big integers held as 32-bit word blocks to and from bytes, bit-counted records, SSH
 * mpint bodies and libtommath numbers. New blocks come from newWords, whose zero fill the builders
 * rely on because they only OR bits in. The outgoing conversions size themselves with
 * wordsBitLength and read through wordsByteAt, so leading zero words never reach the output. The
 * way into an mp_int goes through the bit-counted form, and the way back through plain big-endian
 * bytes and wordsFromBytes.
 */
#include "netlib/pki/WordArrayInt.h"

#include "netlib/base/DataBuffer.h"

#include <cstdlib>
#include <cstring>
#include <vector>

WordArrayInt newWords(uint32_t n)
{
    // A count above 2^24 is refused before allocating, so callers must handle null for large sizes
    // as well as for short memory.
    if (n > (1u << 24))
        return nullptr;
    // The extra word holds the count. calloc's zero fill matters: wordsFromBytes and
    // shiftWordsRight OR into these words without clearing them first.
    auto *w = static_cast<uint32_t *>(std::calloc(static_cast<size_t>(n) + 1, sizeof(uint32_t)));
    if (w)
        w[0] = n;
    return w;
}

void freeWords(WordArrayInt a)
{
    std::free(a);
}

WordArrayInt copyWords(const uint32_t *a)
{
    if (!a)
        return newWords(0);
    WordArrayInt w = newWords(a[0]);
    if (w)
        std::memcpy(w + 1, a + 1, a[0] * sizeof(uint32_t));
    return w;
}

WordArrayInt wordsFromBytes(const unsigned char *bytes, uint32_t length)
{
    if (!bytes && length)
        return nullptr;
    // Rounds up to whole words, so 5 bytes need (5 + 3) / 4 = 2 words.
    uint32_t n = (length + 3) / 4;
    WordArrayInt w = newWords(n);
    if (!w)
        return nullptr;
    for (uint32_t i = 0; i < length; ++i) {
        // Walks from the last byte, which is the least significant. Bytes 01 02 03 04 05 give word
        // 1 = 0x02030405 and word 2 = 0x01.
        uint32_t pos = length - 1 - i; // weight i bytes
        w[1 + i / 4] |= static_cast<uint32_t>(bytes[pos]) << (8 * (i % 4));
    }
    // Only the count shrinks; the allocation keeps its size. An all-zero input stops at count 1.
    while (w[0] > 1 && w[w[0]] == 0)
        --w[0];
    return w;
}

uint32_t wordsBitLength(const uint32_t *a)
{
    if (!a)
        return 0;
    // Finds the highest non-zero word and adds its own bit length to the full words below it. With
    // word 1 = 0 and word 2 = 5 the result is 32 + 3 = 35.
    for (uint32_t i = a[0]; i >= 1; --i) {
        if (a[i]) {
            uint32_t v = a[i], bits = 0;
            while (v) {
                ++bits;
                v >>= 1;
            }
            return (i - 1) * 32 + bits;
        }
    }
    return 0;
}

unsigned wordsByteAt(const uint32_t *a, uint32_t i)
{
    // Bytes past the block read as 0, as if the value had endless leading zeros.
    if (!a || i / 4 >= a[0])
        return 0;
    return (a[1 + i / 4] >> (8 * (i % 4))) & 0xFF;
}

int compareWords(const uint32_t *a, const uint32_t *b)
{
    // A null on either side gives 0, the same answer as equality, so callers that care must check
    // for null first.
    if (!a || !b)
        return 0;
    uint32_t n = a[0] > b[0] ? a[0] : b[0];
    for (uint32_t i = n; i >= 1; --i) {
        // The shorter number is padded with zero words, so blocks with different counts but the
        // same value compare equal.
        uint32_t x = i <= a[0] ? a[i] : 0, y = i <= b[0] ? b[i] : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

void setWordsBit(WordArrayInt a, uint32_t i, int v)
{
    if (!a || i / 32 >= a[0])
        return;
    if (v)
        a[1 + i / 32] |= 1u << (i % 32);
    else
        a[1 + i / 32] &= ~(1u << (i % 32));
}

WordArrayInt wordsPowerOfTwo(uint32_t n)
{
    // Bit n lies in word n / 32 + 1, which is also the count needed: n = 32 takes two words and
    // sets bit 0 of the second.
    WordArrayInt w = newWords(n / 32 + 1);
    if (w)
        setWordsBit(w, n, 1);
    return w;
}

WordArrayInt wordsBitMask(const uint32_t *a)
{
    if (!a)
        return nullptr;
    WordArrayInt w = newWords(a[0]);
    if (!w)
        return nullptr;
    uint32_t top = 0;
    for (uint32_t i = a[0]; i >= 1; --i)
        if (a[i]) {
            top = i;
            break;
        }
    if (!top)
        return w;
    // Grows v through 1, 3, 7 and so on until it covers the top word: a top word of 5 gives 7. It
    // cannot overflow, since 0xFFFFFFFF ends the loop for any word.
    uint32_t v = 1;
    while (v < a[top])
        v = 2 * v + 1;
    w[top] = v;
    for (uint32_t i = 1; i < top; ++i)
        w[i] = 0xFFFFFFFFu;
    return w;
}

WordArrayInt shiftWordsRight(const uint32_t *a, uint32_t k)
{
    uint32_t bits = wordsBitLength(a);
    // Shifting out every bit gives a block with count 0, as does a null a, which is then never
    // read. For 13 (binary 1101) and k = 2, two bits remain and the result is 3.
    uint32_t nbits = bits > k ? bits - k : 0;
    WordArrayInt w = newWords((nbits + 31) / 32);
    if (!w)
        return nullptr;
    for (uint32_t i = 0; i < nbits; ++i) {
        uint32_t src = i + k;
        if ((a[1 + src / 32] >> (src % 32)) & 1)
            w[1 + i / 32] |= 1u << (i % 32);
    }
    return w;
}

uint32_t wordsBitCountedSize(const uint32_t *a)
{
    return (wordsBitLength(a) + 7) / 8 + 2;
}

uint32_t wordsToBitCounted(const uint32_t *a, DataBuffer &out)
{
    if (!a)
        return 0;
    uint32_t bits = wordsBitLength(a);
    // The bit count has to fit the two-byte head. Nothing has been appended yet, so out is
    // unchanged when 0 is returned.
    if (bits > 65535)
        return 0;
    uint32_t nbytes = (bits + 7) / 8;
    unsigned char head[2] = {static_cast<unsigned char>(bits >> 8), static_cast<unsigned char>(bits)};
    out.append(head, 2);
    unsigned char piece[400];
    uint32_t fill = 0;
    // Value bytes go out most significant first, gathered in pieces to save append calls. The
    // value 0x1FF has 9 bits and is written as 00 09 01 FF, returning 4.
    for (uint32_t i = nbytes; i >= 1; --i) {
        piece[fill++] = static_cast<unsigned char>(wordsByteAt(a, i - 1));
        if (fill == sizeof piece) {
            out.append(piece, fill);
            fill = 0;
        }
    }
    if (fill)
        out.append(piece, fill);
    return nbytes + 2;
}

int wordsFromBitCounted(const unsigned char *data, uint32_t length, WordArrayInt *result)
{
    if (!data || length < 2)
        return -1;
    uint32_t bits = (static_cast<uint32_t>(data[0]) << 8) | data[1];
    uint32_t nbytes = (bits + 7) / 8;
    // The subtraction cannot wrap because length is at least 2 here. Bytes beyond the record are
    // allowed, and the return value tells the caller where the next one starts.
    if (length - 2 < nbytes)
        return -1;
    if (result)
        *result = wordsFromBytes(data + 2, nbytes);
    return static_cast<int>(nbytes + 2);
}

void wordsToMpInt(const uint32_t *a, mp_int *m)
{
    if (!a || !m)
        return;
    DataBuffer db;
    if (!wordsToBitCounted(a, db)) {
        if (wordsBitLength(a) == 0)
            mp_zero(m);
        return;
    }
    // Skips the two-byte bit count, since libtommath wants only the magnitude.
    if (mp_from_ubin(m, db.getData() + 2, db.getSize() - 2) != MP_OKAY)
        mp_zero(m);
}

bool mpIntToBytes(const mp_int *m, DataBuffer &out)
{
    size_t n = mp_ubin_size(m);
    if (mp_iszero(m))
        return true;
    std::vector<unsigned char> tmp(n);
    size_t written = 0;
    if (mp_to_ubin(m, tmp.data(), n, &written) != MP_OKAY)
        return false;
    bool ok = out.append(tmp.data(), static_cast<uint32_t>(written));
    std::memset(tmp.data(), 0, tmp.size());
    return ok;
}

WordArrayInt mpIntToWords(const mp_int *m)
{
    if (!m || mp_iszero(m))
        return nullptr;
    DataBuffer db;
    if (!mpIntToBytes(m, db))
        return nullptr;
    WordArrayInt w = wordsFromBytes(db.getData(), db.getSize());
    db.secureClear();
    return w;
}

void wordsToSshMpint(const uint32_t *a, DataBuffer &out)
{
    if (!a)
        return;
    uint32_t nbytes = (wordsBitLength(a) + 7) / 8;
    std::vector<unsigned char> tmp;
    // An mpint is signed, so a leading zero byte is added up front and kept only where needed.
    tmp.push_back(0);
    for (uint32_t i = nbytes; i >= 1; --i)
        tmp.push_back(static_cast<unsigned char>(wordsByteAt(a, i - 1)));
    size_t start = 0;
    // Drops a zero byte only while the next byte has its top bit clear. 0x7F is written as 7F, but
    // 0x80 stays 00 80, because 80 alone would read as negative.
    while (start + 1 < tmp.size() && tmp[start] == 0 && !(tmp[start + 1] & 0x80))
        ++start;
    if (tmp.size() - start == 1 && tmp[start] == 0)
        return; // zero has no bytes
    out.append(tmp.data() + start, static_cast<uint32_t>(tmp.size() - start));
}
