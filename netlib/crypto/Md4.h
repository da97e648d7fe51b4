// Md4: the MD4 message digest of RFC 1320, kept for the NTLM password hash.
// Streaming like Md5: the constructor initializes, update any number of
// times, final (which leaves the context spent).
#pragma once
#include "netlib/base/MdCore.h"

#include <cstdint>

class DataBuffer;
class XString;

void md4Transform(uint32_t state[4], const unsigned char block[64]);

class Md4 {
public:
    static constexpr int kDigestLength = 16;

    Md4() { initialize(); }
    virtual ~Md4() = default;

    void initialize() { m_core.initialize(); }
    // A null pointer or a count of 0 adds nothing.
    void update(const unsigned char *data, uint32_t count) { m_core.update(data, count); }
    void final(unsigned char out[16]) { m_core.final(out); }

    // The NTLM password hash: MD4 of the text's UTF-16LE units (no
    // terminator), the 16 bytes appended to out (which is not emptied).
    bool digestUtf16(XString &text, DataBuffer &out);
    // The same over UTF-16LE bytes the caller already has.
    bool digestUtf16(const unsigned char *utf16le, uint32_t byteLength, DataBuffer &out);

    static void transform(uint32_t state[4], const unsigned char block[64]) { md4Transform(state, block); }

private:
    MdCore<md4Transform> m_core;
};
