/*
 * Computes MD2 by folding 16-byte blocks into a 48-byte state while a separate checksum runs over
 * the same blocks. Input collects in the object's buffer, so update may be called with pieces of
 * different sizes. The closing step pads, then hashes the checksum as one extra block. The context
 * is not reset there, so initialize must run before a new message, as the one-shot forms do.
 */
#include "netlib/crypto/Md2.h"

#include "netlib/base/DataBuffer.h"

#include <cstring>

namespace {
// The substitution permutation of RFC 1319 (built there from the digits of pi).
const unsigned char kPiSubst[256] = {
    41, 46, 67, 201, 162, 216, 124, 1, 61, 54, 84, 161, 236, 240, 6, 19,
    98, 167, 5, 243, 192, 199, 115, 140, 152, 147, 43, 217, 188, 76, 130, 202,
    30, 155, 87, 60, 253, 212, 224, 22, 103, 66, 111, 24, 138, 23, 229, 18,
    190, 78, 196, 214, 218, 158, 222, 73, 160, 251, 245, 142, 187, 47, 238, 122,
    169, 104, 121, 145, 21, 178, 7, 63, 148, 194, 16, 137, 11, 34, 95, 33,
    128, 127, 93, 154, 90, 144, 50, 39, 53, 62, 204, 231, 191, 247, 151, 3,
    255, 25, 48, 179, 72, 165, 181, 209, 215, 94, 146, 42, 172, 86, 170, 198,
    79, 184, 56, 210, 150, 164, 125, 182, 118, 252, 107, 226, 156, 116, 4, 241,
    69, 157, 112, 89, 100, 113, 135, 32, 134, 91, 207, 101, 230, 45, 168, 2,
    27, 96, 37, 173, 174, 176, 185, 246, 28, 70, 97, 105, 52, 64, 126, 15,
    85, 71, 163, 35, 221, 81, 175, 58, 195, 92, 249, 206, 186, 197, 234, 38,
    44, 83, 13, 110, 133, 40, 132, 9, 211, 223, 205, 244, 65, 129, 77, 82,
    106, 220, 55, 200, 108, 193, 171, 250, 36, 225, 123, 8, 12, 189, 177, 74,
    120, 136, 149, 139, 227, 99, 232, 109, 233, 203, 213, 254, 59, 0, 29, 57,
    242, 239, 183, 14, 102, 88, 208, 228, 166, 119, 114, 248, 235, 117, 75, 10,
    49, 68, 80, 180, 143, 237, 31, 26, 219, 153, 141, 51, 159, 17, 131, 20,
};
} // namespace

void Md2::initialize()
{
    std::memset(m_checksum, 0, sizeof m_checksum);
    std::memset(m_state, 0, sizeof m_state);
    std::memset(m_buffer, 0, sizeof m_buffer);
    m_buffered = 0;
}

void Md2::blockStep(const unsigned char block[16])
{
    // The first 16 state bytes carry the running digest; the other 32 are rebuilt here from the
    // block and its XOR with that digest.
    for (int j = 0; j < 16; ++j) {
        m_state[16 + j] = block[j];
        m_state[32 + j] = static_cast<unsigned char>(block[j] ^ m_state[j]);
    }
    unsigned t = 0;
    for (unsigned pass = 0; pass < 18; ++pass) {
        for (int k = 0; k < 48; ++k)
            t = m_state[k] ^= kPiSubst[t];
        // t runs on from byte to byte and pass to pass; the mask keeps it a valid index into the
        // 256-entry table.
        t = (t + pass) & 0xFF;
    }
}

void Md2::checksumStep(const unsigned char block[16])
{
    // The corrected step: the checksum byte is XORed, not assigned.
    unsigned char l = m_checksum[15];
    for (int j = 0; j < 16; ++j)
        l = m_checksum[j] ^= kPiSubst[block[j] ^ l];
}

void Md2::update(const unsigned char *data, uint32_t count)
{
    if (!data || count == 0)
        return;
    while (count > 0) {
        uint32_t n = 16 - m_buffered < count ? 16 - m_buffered : count;
        std::memcpy(m_buffer + m_buffered, data, n);
        m_buffered += n;
        data += n;
        count -= n;
        // A full buffer is consumed at once, so m_buffered is at most 15 between calls and final
        // has room for padding.
        if (m_buffered == 16) {
            blockStep(m_buffer);
            checksumStep(m_buffer);
            m_buffered = 0;
        }
    }
}

void Md2::final(unsigned char out[16])
{
    // The pad value is also the pad length: 5 buffered bytes get 11 bytes of 11, and an empty
    // buffer gets a whole block of 16s.
    unsigned char pad = static_cast<unsigned char>(16 - m_buffered);
    std::memset(m_buffer + m_buffered, pad, pad);
    blockStep(m_buffer);
    checksumStep(m_buffer);
    // The checksum must already cover the padding block before it is hashed itself.
    std::memcpy(m_buffer, m_checksum, 16);
    blockStep(m_buffer);
    m_buffered = 0;
    std::memcpy(out, m_state, 16);
}

bool Md2::final(DataBuffer &out)
{
    unsigned char d[16];
    final(d);
    return out.append(d, 16);
}

bool Md2::digestBytes(const unsigned char *data, uint32_t count, DataBuffer &out)
{
    initialize();
    update(data, count);
    return final(out);
}

bool Md2::digestDb(const DataBuffer &input, DataBuffer &out)
{
    return digestBytes(input.getData(), input.getSize(), out);
}
