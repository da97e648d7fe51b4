/*
 * Generates a key-dependent byte stream and XORs it onto data, so the same call encrypts and
 * decrypts. setKey shuffles the 256-entry table and restarts the stream; cryptBytes advances it,
 * and both crypt and discardKeystream go through cryptBytes. Both sides must therefore process the
 * same number of bytes in the same order.
 */
#include "netlib/crypto/TesvarnArc4.h"

#include "netlib/base/BaseFunctions.h"
#include "netlib/base/DataBuffer.h"
#include "netlib/crypto/BlockCipher.h"

#include <cstdlib>
#include <cstring>
#include <new>

TesvarnArc4::TesvarnArc4() = default;

TesvarnArc4::~TesvarnArc4()
{
    secureZero(m_s, sizeof m_s);
    m_i = m_j = 0;
}

void TesvarnArc4::setKey(DataBuffer &key, int n)
{
    // Zero would make the modulo below divide by zero, and more than 256 would overrun k.
    const int len = n < 1 ? 1 : n > 256 ? 256 : n;
    m_keyBytes = len;
    key.ensureCapacity(static_cast<uint32_t>(len));
    // Bytes the buffer does not hold count as zeros.
    unsigned char k[256] = {};
    copyUpTo(k, key.getData(), key.getSize(), uint32_t(len));
    for (uint32_t x = 0; x < 256; ++x)
        m_s[x] = x;
    uint32_t j = 0;
    for (uint32_t x = 0; x < 256; ++x) {
        j = (j + m_s[x] + k[x % uint32_t(len)]) & 255;
        const uint32_t t = m_s[x];
        m_s[x] = m_s[j];
        m_s[j] = t;
    }
    m_i = m_j = 0;
    secureZero(k, sizeof k);
}

void TesvarnArc4::cryptBytes(const unsigned char *in, unsigned char *out, uint32_t n)
{
    uint32_t i = m_i, j = m_j;
    for (uint32_t x = 0; x < n; ++x) {
        i = (i + 1) & 255;
        const uint32_t si = m_s[i];
        j = (j + si) & 255;
        const uint32_t sj = m_s[j];
        m_s[i] = sj;
        m_s[j] = si;
        // Reading in[x] before writing out[x] lets both be the same buffer.
        out[x] = static_cast<unsigned char>(in[x] ^ m_s[(si + sj) & 255]);
    }
    m_i = i;
    m_j = j;
}

bool TesvarnArc4::discardKeystream()
{
    auto *zeros = static_cast<unsigned char *>(std::calloc(1536, 1));
    auto *scratch = static_cast<unsigned char *>(std::malloc(1536));
    const bool ok = zeros && scratch;
    if (ok)
        cryptBytes(zeros, scratch, 1536);
    // Zeros XORed with the keystream are the keystream itself, hence the wipe.
    if (scratch)
        secureZero(scratch, 1536);
    std::free(zeros);
    std::free(scratch);
    return ok;
}

DataBuffer *TesvarnArc4::crypt(const DataBuffer &in)
{
    const uint32_t n = in.getSize();
    // Avoids malloc(0), whose possible null would look like a failure.
    if (n == 0)
        return new (std::nothrow) DataBuffer;
    auto *block = static_cast<unsigned char *>(std::malloc(n));
    if (!block)
        return nullptr;
    auto *out = new (std::nothrow) DataBuffer(block, n);
    if (!out) {
        std::free(block);
        return nullptr;
    }
    cryptBytes(in.getData(), out->getData(), n);
    return out;
}
