/*
 * Packs a buffer into an 8-byte header plus one bzip2 stream, and unpacks it again. Compression
 * reserves the worst case up front and makes one library call; empty data becomes the header
 * alone. Decompression offers the whole input at once and loops on the output side, growing the
 * buffer until the recorded length is reached and the stream ends.
 */
#include "netlib/compress/TesvarnBzip2.h"

#include "netlib/base/DataBuffer.h"

#include <algorithm>
#include <bzlib.h>
#include <cstdint>

namespace {
const unsigned char kMagic[4] = {0xE1, 0xA7, 0x94, 0xB3};
}

bool TesvarnBzip2::compressBuffer(const DataBuffer &input, DataBuffer &output)
{
    const uint32_t n = input.getSize();
    const unsigned char header[8] = {kMagic[0], kMagic[1], kMagic[2], kMagic[3], static_cast<unsigned char>(n),
                                     static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n >> 16),
                                     static_cast<unsigned char>(n >> 24)};
    if (n == 0) {
        output.clear();
        return output.append(header, 8);
    }
    // bzip2 asks for 1% plus 600 bytes of room beyond the input; this gives slightly more and adds
    // the header. For n = 1000 it is 1000 + 10 + 800 = 1810, leaving 1802 for the stream. The
    // 64-bit sum cannot wrap.
    const uint64_t capacity = uint64_t(n) + n / 99 + 800;
    if (capacity > 0xFFFFFFFFu || !output.ensureCapacity(static_cast<uint32_t>(capacity)))
        return false;
    output.clear();
    if (!output.append(header, 8))
        return false;
    // Goes in as the room available and comes back as the bytes written.
    unsigned int destLen = static_cast<unsigned int>(capacity - 8);
    int rc = BZ2_bzBuffToBuffCompress(reinterpret_cast<char *>(output.getData() + 8), &destLen,
                                      const_cast<char *>(reinterpret_cast<const char *>(input.getData())), n,
                                      3, 0, 30);
    if (rc != BZ_OK)
        return false;
    output.setSize(8 + destLen);
    return true;
}

bool TesvarnBzip2::uncompressBuffer(const DataBuffer &input, DataBuffer &output)
{
    const uint32_t n = input.getSize();
    if (n == 0) {
        output.clear();
        return true;
    }
    const unsigned char *p = input.getData();
    if (n < 8 || p[0] != kMagic[0] || p[1] != kMagic[1] || p[2] != kMagic[2] || p[3] != kMagic[3])
        return false;
    const uint32_t len = uint32_t(p[4]) | uint32_t(p[5]) << 8 | uint32_t(p[6]) << 16 | uint32_t(p[7]) << 24;
    output.clear();
    if (n == 8)
        return len == 0;
    // The declared length is a claim: the output grows as data arrives, never
    // beyond the claim, and must come out exactly that long.
    bz_stream z{};
    if (BZ2_bzDecompressInit(&z, 0, 0) != BZ_OK)
        return false;
    z.next_in = const_cast<char *>(reinterpret_cast<const char *>(p + 8));
    z.avail_in = n - 8;
    int rc = BZ_OK;
    uint32_t have = 0;
    while (rc == BZ_OK) {
        if (have == len) {
            // All the claimed bytes are there: the stream must end now.
            char probe;
            // One spare byte lets bzip2 read on to its end marker; if it gets filled, the stream
            // holds more than was claimed.
            z.next_out = &probe;
            z.avail_out = 1;
            rc = BZ2_bzDecompress(&z);
            if (z.avail_out == 0)
                rc = BZ_DATA_ERROR;
            break;
        }
        if (output.getCapacity() == have) {
            // Doubles from 65,536, capped at the claim: starting with no capacity and len =
            // 100,000, the requests are 65,536 and then 100,000.
            const uint64_t want = std::min<uint64_t>(len, std::max<uint64_t>(uint64_t(have) * 2, 1u << 16));
            if (!output.ensureCapacity(static_cast<uint32_t>(want)))
                break;
        }
        z.next_out = reinterpret_cast<char *>(output.getData() + have);
        z.avail_out = std::min<uint32_t>(output.getCapacity(), len) - have;
        const unsigned int before = z.avail_out;
        rc = BZ2_bzDecompress(&z);
        have += before - z.avail_out;
        output.setSize(have);
        // No progress with input left and room to write means the stream is stuck.
        if (rc == BZ_OK && before == z.avail_out && z.avail_in == 0)
            rc = BZ_UNEXPECTED_EOF;
    }
    BZ2_bzDecompressEnd(&z);
    if (rc == BZ_STREAM_END && have == len)
        return true;
    output.clear();
    return false;
}
