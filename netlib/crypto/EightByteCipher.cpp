/*
 * Runs whole buffers and chunks through the derived cipher's crypt(), always counting in 8-byte
 * blocks. The public methods choose where the chaining value lives and whether padding applies,
 * then hand over to encryptWith or decryptWith. Whole-buffer calls chain through m_iv itself,
 * while chunk calls work on a copy of it or on the caller's storage. Only the last chunk of a
 * sequence adds or removes padding, so chunks must arrive in first, middle, last order.
 */
#include "netlib/crypto/EightByteCipher.h"

#include "netlib/base/BaseFunctions.h"
#include "netlib/base/DataBuffer.h"
#include "netlib/base/LogBase.h"
#include "netlib/crypto/BlockCipher.h"

#include <cstring>

EightByteCipher::~EightByteCipher() { secureZero(m_iv, sizeof m_iv); }

void EightByteCipher::setIV(const DataBuffer &iv)
{
    if (iv.getSize() >= 8)
        std::memcpy(m_iv, iv.getData(), 8);
}

void EightByteCipher::clearIV() { std::memset(m_iv, 0, 8); }

DataBuffer *EightByteCipher::encryptWith(DataBuffer &in, unsigned char *chain, bool pad, int failurePoint, LogBase &log)
{
    // The callback receives a byte count but crypt() wants blocks, hence the division by 8.
    return padAndEncipher(in, pad, m_paddingScheme, 8, failurePoint, log,
                          [this, chain](const unsigned char *src, unsigned char *dst, uint32_t bytes) { crypt(true, src, dst, bytes / 8, chain); });
}

DataBuffer *EightByteCipher::decryptWith(DataBuffer &in, unsigned char *chain, bool unpad, int failurePoint, LogBase &log)
{
    const uint32_t entry = in.getSize();
    // Rounds down to whole blocks: 21 bytes give n = 16, and the last 5 are ignored unless the
    // mode decrypts partial blocks.
    uint32_t n = entry & ~7u;
    if (decryptsPartialBlock() && n != entry) {
        const unsigned char zeros[8] = {};
        // Fills the tail up to a full block inside the caller's buffer: 13 bytes hold a tail of 5,
        // so 3 zeros are added and n becomes 16.
        if (!in.append(zeros, 8 - (entry - n))) {
            log.logOutOfMemory(failurePoint, static_cast<int>(entry + 32));
            return nullptr;
        }
        n = in.getSize();
    }
    // Reached for empty input, or for fewer than 8 bytes in a mode that drops partial blocks. The
    // answer is an empty result, not the null that signals failure.
    if (n == 0) {
        in.setSize(entry);
        return newEmptyCipherOutput();
    }
    DataBuffer *out = newCipherOutput(n, failurePoint, log);
    if (out)
        crypt(false, in.getData(), out->getData(), n / 8, chain);
    // The caller's buffer is handed back at its entry size.
    in.setSize(entry);
    // When the padding is refused the whole plaintext is discarded, and the caller gets null
    // instead of a partly usable buffer.
    if (out && unpad && !removeCipherPadding(*out, m_paddingScheme, 8, log)) {
        delete out;
        return nullptr;
    }
    return out;
}

DataBuffer *EightByteCipher::encryptDb(DataBuffer &in, LogBase &log)
{
    // Empty input returns before padding is considered, so it yields no padding block.
    if (in.getSize() == 0)
        return newEmptyCipherOutput();
    return encryptWith(in, m_iv, true, m_points.encryptDb, log);
}

DataBuffer *EightByteCipher::decryptDb(DataBuffer &in, LogBase &log)
{
    return decryptWith(in, m_iv, true, m_points.decryptDb, log);
}

DataBuffer *EightByteCipher::encryptFirstChunk(DataBuffer &in, DataBuffer &chain, LogBase &log)
{
    if (in.getSize() == 0)
        return newEmptyCipherOutput();
    unsigned char scratch[8];
    unsigned char *c = scratch;
    // A chainless mode leaves the caller's chain buffer alone; scratch only gives crypt() a
    // pointer to receive. Otherwise the chain starts as a copy of m_iv, which keeps the IV itself
    // unchanged by the chunks.
    if (!chainless()) {
        c = chunkChainBlock(chain, 8);
        if (!c) {
            log.logOutOfMemory(m_points.encryptFirst, 40);
            return nullptr;
        }
        std::memcpy(c, m_iv, 8);
    }
    return encryptWith(in, c, false, m_points.encryptFirst, log);
}

DataBuffer *EightByteCipher::encryptMiddleChunk(DataBuffer &in, DataBuffer &chain, LogBase &log)
{
    if (in.getSize() == 0)
        return newEmptyCipherOutput();
    // Does not go back to m_iv: a chaining mode continues from the value the previous chunk left
    // in the chain buffer.
    unsigned char scratch[8] = {};
    unsigned char *c = chainless() ? scratch : chunkChainBlock(chain, 8);
    if (!c) {
        log.logOutOfMemory(m_points.encryptMiddle, 40);
        return nullptr;
    }
    return encryptWith(in, c, false, m_points.encryptMiddle, log);
}

DataBuffer *EightByteCipher::encryptLastChunk(DataBuffer &in, DataBuffer &chain, LogBase &log)
{
    // Works on a local copy of the chain. Unlike the other encrypting methods it has no early
    // return for empty input, so a final call without data still reaches the padding step.
    unsigned char c[8] = {};
    if (!chainless() && chain.getSize())
        copyUpTo(c, chain.getData(), chain.getSize(), 8);
    // The chain buffer is left as it was.
    return encryptWith(in, c, true, m_points.encryptLast, log);
}

DataBuffer *EightByteCipher::decryptFirstChunk(DataBuffer &in, unsigned char *chainBlock, LogBase &log)
{
    unsigned char scratch[8];
    std::memcpy(scratch, m_iv, 8);
    // Without a chainBlock the chaining value lives in scratch and is lost on return, so later
    // chunks of a chaining mode need the caller to supply the block.
    unsigned char *c = chainBlock ? chainBlock : scratch;
    if (chainBlock && !chainless())
        std::memcpy(chainBlock, m_iv, 8);
    return decryptWith(in, c, false, m_points.decryptFirst, log);
}

DataBuffer *EightByteCipher::decryptMiddleChunk(DataBuffer &in, unsigned char *chainBlock, LogBase &log)
{
    // Without a chainBlock a chaining mode starts from zeros here, not from m_iv. Pass the same 8
    // bytes that the first chunk used.
    unsigned char scratch[8] = {};
    return decryptWith(in, chainBlock ? chainBlock : scratch, false, m_points.decryptMiddle, log);
}

DataBuffer *EightByteCipher::decryptLastChunk(DataBuffer &in, unsigned char *chainBlock, LogBase &log)
{
    unsigned char scratch[8] = {};
    return decryptWith(in, chainBlock ? chainBlock : scratch, true, m_points.decryptLast, log);
}
