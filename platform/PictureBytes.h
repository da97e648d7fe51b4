#pragma once
// Numbers as picture files store them, read from raw bytes: the picture
// walks and the run-data checks read the same headers.

#include <cstdint>

namespace qb::picdata {

inline uint32_t le16(const unsigned char *b) { return uint32_t(b[0]) | uint32_t(b[1]) << 8; }
inline uint32_t le32(const unsigned char *b) { return le16(b) | le16(b + 2) << 16; }
inline uint32_t be32(const unsigned char *b)
{
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

} // namespace qb::picdata
