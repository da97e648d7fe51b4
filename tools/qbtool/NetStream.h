// Reading a file in pieces for the component library's streaming commands.
#pragma once
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

// Calls feed for each piece of the file, in order; false when the file cannot
// be opened or read (the reason printed to stderr as "qbtool CMD: ...").
inline bool netFeedFile(const char *cmd, const std::string &path,
                        const std::function<void(const unsigned char *, unsigned)> &feed)
{
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) {
        std::fprintf(stderr, "qbtool %s: %s: %s\n", cmd, path.c_str(), std::strerror(errno));
        return false;
    }
    std::vector<unsigned char> buf(1 << 20);
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0)
        feed(buf.data(), static_cast<unsigned>(n));
    bool ok = !std::ferror(f);
    if (!ok)
        std::fprintf(stderr, "qbtool %s: %s: %s\n", cmd, path.c_str(), std::strerror(errno));
    std::fclose(f);
    return ok;
}

inline std::string netHex(const unsigned char *d, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[d[i] >> 4];
        s += digits[d[i] & 15];
    }
    return s;
}
