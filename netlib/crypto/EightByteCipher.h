// The whole-buffer and chunked operations of the 8-byte block ciphers
// (TesvarnDes, TesvarnRc2). The ciphers differ only in their block function,
// whether the current mode chains at all (ECB does not), whether a partial
// last block of ciphertext is decrypted (CFB can) and the failure points they
// report; everything else about padding, chaining across chunks and result
// buffers is one behaviour and lives here.
#pragma once
#include <cstdint>

class DataBuffer;
class LogBase;

class EightByteCipher {
public:
    // The failure points a cipher reports for its operations, in the order of
    // the operations below.
    struct FailurePoints {
        int encryptDb, decryptDb, encryptFirst, encryptMiddle, encryptLast, decryptFirst, decryptMiddle, decryptLast;
    };

    virtual ~EightByteCipher();
    EightByteCipher(const EightByteCipher &) = delete;
    EightByteCipher &operator=(const EightByteCipher &) = delete;

    // The first 8 bytes become the IV; a shorter buffer leaves it as it was.
    void setIV(const DataBuffer &iv);
    void clearIV();
    void setPaddingScheme(int scheme) { m_paddingScheme = scheme; }

    DataBuffer *encryptDb(DataBuffer &in, LogBase &log);
    DataBuffer *decryptDb(DataBuffer &in, LogBase &log);
    // Chunks: the caller's chain buffer carries the chaining value from one
    // encrypted chunk to the next; decryption chains through chainBlock (8
    // bytes) when the caller gives one.
    DataBuffer *encryptFirstChunk(DataBuffer &in, DataBuffer &chain, LogBase &log);
    DataBuffer *encryptMiddleChunk(DataBuffer &in, DataBuffer &chain, LogBase &log);
    DataBuffer *encryptLastChunk(DataBuffer &in, DataBuffer &chain, LogBase &log);
    DataBuffer *decryptFirstChunk(DataBuffer &in, unsigned char *chainBlock, LogBase &log);
    DataBuffer *decryptMiddleChunk(DataBuffer &in, unsigned char *chainBlock, LogBase &log);
    DataBuffer *decryptLastChunk(DataBuffer &in, unsigned char *chainBlock, LogBase &log);

protected:
    explicit EightByteCipher(const FailurePoints &points) : m_points(points) {}

    // Whole blocks through the current mode; chain holds the chaining value.
    virtual void crypt(bool encrypt, const unsigned char *in, unsigned char *out, uint32_t blocks,
                       unsigned char *chain) const = 0;
    // True when the current mode keeps no chaining value (ECB).
    virtual bool chainless() const = 0;
    // True when a partial last block is decrypted as if zero-filled (a stream
    // mode such as CFB) rather than dropped.
    virtual bool decryptsPartialBlock() const { return false; }

    unsigned char m_iv[8] = {};
    int m_paddingScheme = 0;

private:
    DataBuffer *encryptWith(DataBuffer &in, unsigned char *chain, bool pad, int failurePoint, LogBase &log);
    DataBuffer *decryptWith(DataBuffer &in, unsigned char *chain, bool unpad, int failurePoint, LogBase &log);

    FailurePoints m_points;
};
