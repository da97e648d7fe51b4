/*
 * Provides the steps around the block functions: key derivation from a password, result
 * allocation, and padding in both directions. For encryption, padAndEncipher builds the padded
 * tail, allocates the result and calls the cipher back for the data; for decryption, the cipher
 * allocates with newCipherOutput and then has removeCipherPadding check the result. Nothing is
 * kept between calls, so chaining values live with the caller.
 */
#include "netlib/crypto/BlockCipher.h"

#include "netlib/base/ContentCoding.h"
#include "netlib/base/DataBuffer.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/base/Md5.h"

#include <new>

bool passwordToKey(const char *text, DataBuffer &key)
{
    key.secureClear();
    const uint32_t n = text ? static_cast<uint32_t>(std::strlen(text)) : 0;
    const auto *bytes = reinterpret_cast<const unsigned char *>(text ? text : "");
    StringBuffer b64;
    if (n && !ContentCoding::encodeBase64NoCrlf(bytes, n, b64))
        return false;
    // Each MD5 fills 16 of the 32 bytes. For "abc" the second one is taken over "YWJj"; for an
    // empty text both hash zero bytes, so the halves are equal.
    unsigned char digest[32];
    Md5 md5;
    md5.digestBytes(bytes, n, digest);
    md5.digestBytes(reinterpret_cast<const unsigned char *>(b64.getString() ? b64.getString() : ""),
                    static_cast<uint32_t>(b64.getLength()), digest + 16);
    // The base64 text is the password in another form.
    b64.secureClear();
    const bool ok = key.append(digest, 32);
    std::memset(digest, 0, sizeof digest);
    return ok;
}

bool removeCipherPadding(DataBuffer &data, int scheme, int blockSize, LogBase &log)
{
    if ((scheme != 0 && scheme != 1) || data.getSize() == 0)
        return true;
    const uint32_t block = blockSize == 8 ? 8 : 16;
    const uint32_t size = data.getSize();
    const unsigned char *p = data.getData();
    // The last byte states the pad length: 16 bytes ending in 5 lose five bytes and keep 11,
    // provided that scheme 0 finds all five equal to 5.
    const uint32_t n = p[size - 1];
    bool ok = size % block == 0 && n >= 1 && n <= block && n <= size;
    if (ok && scheme == 0) {
        // Compared without an early exit, so the time taken says nothing about where the pad broke.
        unsigned char diff = 0;
        // The check above ensures n <= size, so size - n cannot wrap.
        for (uint32_t i = size - n; i < size; ++i)
            diff |= static_cast<unsigned char>(p[i] ^ n);
        ok = diff == 0;
    }
    if (!ok) {
        log.logError("The decrypted data do not end with valid padding (wrong key, IV or data).");
        log.logDataLong("decryptedSize", static_cast<int32_t>(size));
        return false;
    }
    data.shorten(n);
    return true;
}

DataBuffer *newCipherOutput(uint32_t n, int failurePoint, LogBase &log)
{
    auto *out = new (std::nothrow) DataBuffer;
    if (!out)
        return nullptr;
    // The sum is made in 64 bits because it can wrap in 32: 0xFFFFFFF0 + 32 would become 16 and
    // pass as a tiny allocation.
    if (static_cast<uint64_t>(n) + 32 > 0xFFFFFFFFu || !out->ensureCapacity(n + 32)) {
        log.logOutOfMemory(failurePoint, static_cast<int>(static_cast<uint64_t>(n) + 32));
        delete out;
        return nullptr;
    }
    out->setSize(n);
    return out;
}

DataBuffer *newEmptyCipherOutput() { return new (std::nothrow) DataBuffer; }

DataBuffer *padAndEncipher(DataBuffer &in, bool pad, int scheme, uint32_t blockSize, int failurePoint, LogBase &log,
                           const BlockEncipher &encipher)
{
    const uint32_t size = in.getSize();
    // With size = 37 and 16-byte blocks, whole is 32 and the tail takes 5 bytes. Padding that
    // fills the block makes total 48; without padding tailWhole is 0 and total stays 32.
    const uint32_t whole = size - size % blockSize;
    // The partial last block and its padding are put together apart from the
    // caller's data, which is then read where it lies: a large input is
    // neither grown nor copied.
    DataBuffer tail;
    if (!tail.append(in.getData() + whole, size - whole) || (pad && !tail.appendPadding(scheme, static_cast<int>(blockSize)))) {
        log.logOutOfMemory(failurePoint, 64);
        return nullptr;
    }
    const uint32_t tailWhole = tail.getSize() - tail.getSize() % blockSize;
    const uint64_t total = static_cast<uint64_t>(whole) + tailWhole;
    if (total == 0)
        return newEmptyCipherOutput();
    if (total > 0xFFFFFFFFu - 32) {
        log.logError("The padded data are too large for one buffer; encrypt them in chunks.");
        log.logDataLong("inputSize", static_cast<int32_t>(size > 0x7FFFFFFFu ? 0x7FFFFFFF : size));
        return nullptr;
    }
    DataBuffer *out = newCipherOutput(static_cast<uint32_t>(total), failurePoint, log);
    if (out) {
        // The whole blocks must go first, since the tail continues from the chaining value they
        // leave behind.
        if (whole)
            encipher(in.getData(), out->getData(), whole);
        if (tailWhole)
            encipher(tail.getData(), out->getData() + whole, tailWhole);
    }
    tail.secureClear();
    return out;
}

unsigned char *chunkChainBlock(DataBuffer &chain, uint32_t blockSize)
{
    if (chain.getSize() < blockSize) {
        unsigned char zeros[32] = {};
        copyUpTo(zeros, chain.getData(), chain.getSize(), blockSize);
        chain.clear();
        if (!chain.append(zeros, blockSize))
            return nullptr;
    }
    return chain.getData();
}

bool replaceSecret(DataBuffer &target, const unsigned char *bytes, uint32_t n)
{
    // The old content goes first, so bytes must not point into target.
    target.secureClear();
    if (target.getCapacity() < n && !target.reallocate(n))
        return false;
    return n == 0 || target.append(bytes, n);
}
