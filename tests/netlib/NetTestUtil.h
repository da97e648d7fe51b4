// Helpers for the component library's tests: random files and feeding bytes
// to a streaming operation in random piece sizes.
#pragma once
#include "TestUtil.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace qbtest {

inline std::string randomBytes(size_t n, uint32_t seed)
{
    std::mt19937_64 rng(seed);
    std::string s(n, '\0');
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t v = rng();
        std::memcpy(&s[i], &v, 8);
    }
    for (; i < n; ++i)
        s[i] = static_cast<char>(rng());
    return s;
}

// Feeds data in pieces of random sizes from 0 to maxPiece (0-byte pieces included).
inline void feedInRandomPieces(const std::string &data, size_t maxPiece, uint32_t seed,
                               const std::function<void(const unsigned char *, uint32_t)> &feed)
{
    std::mt19937 rng(seed);
    size_t pos = 0;
    while (pos < data.size()) {
        size_t n = std::min(data.size() - pos, static_cast<size_t>(rng() % (maxPiece + 1)));
        feed(reinterpret_cast<const unsigned char *>(data.data()) + pos, static_cast<uint32_t>(n));
        pos += n;
    }
}

// The first word of a command's output (a digest printed before a file name).
inline std::string firstWord(const std::string &out)
{
    return out.substr(0, out.find_first_of(" \n"));
}

inline std::string hexLower(const unsigned char *d, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[d[i] >> 4];
        s += digits[d[i] & 15];
    }
    return s;
}

// Sizes of the random files the digest tests compare with outside tools.
inline std::vector<size_t> randomFileSizes(size_t largest)
{
    return {0, 1, 55, 56, 64, 65, 1000, 65536 + 7, 1048576 + 13, largest};
}

} // namespace qbtest
