#include "netlib/compress/TesvarnBzip2.h"

#include "netlib/base/DataBuffer.h"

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
    const uint64_t capacity = uint64_t(n) + n / 99 + 800;
    if (capacity > 0xFFFFFFFFu || !output.ensureCapacity(static_cast<uint32_t>(capacity)))
        return false;
    output.clear();
    if (!output.append(header, 8))
        return false;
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
    if (len == 0 && n == 8) {
        output.clear();
        return true;
    }
    if (len > 0xFFFFFFFFu - 20 || !output.ensureCapacity(len + 20))
        return false;
    output.clear();
    unsigned int destLen = len + 20;
    int rc = BZ2_bzBuffToBuffDecompress(reinterpret_cast<char *>(output.getData()), &destLen,
                                        const_cast<char *>(reinterpret_cast<const char *>(p + 8)), n - 8, 0, 0);
    if (rc != BZ_OK)
        return false;
    output.setSize(destLen);
    return true;
}
