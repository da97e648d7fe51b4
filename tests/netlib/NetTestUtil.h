// Helpers for the component library's tests: buffers from and to strings, a
// log's text, random files and feeding bytes to a streaming operation in
// random piece sizes.
#pragma once
#include "TestUtil.h"

#include "netlib/base/DataBuffer.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/StringBuffer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <sstream>
#include <vector>

namespace qbtest {

inline DataBuffer db(const std::string &bytes)
{
    DataBuffer d;
    d.append(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return d;
}

inline std::string str(const DataBuffer &d)
{
    return std::string(reinterpret_cast<const char *>(d.getData()), d.getSize());
}

// What a log holds, as the text a failure message shows.
inline std::string logText(LogBase &log)
{
    StringBuffer t;
    log.getText(t);
    return t.getString();
}

// Runs a command that must succeed (its output discarded).
inline bool sh(const std::string &cmd) { return run(cmd + " >/dev/null 2>&1").exitCode == 0; }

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

inline std::string hex(const std::string &bytes)
{
    return hexLower(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
}

inline std::string hex(const DataBuffer &d) { return hexLower(d.getData(), d.getSize()); }

// Sizes of the random files the digest tests compare with outside tools.
inline std::vector<size_t> randomFileSizes(size_t largest)
{
    return {0, 1, 55, 56, 64, 65, 1000, 65536 + 7, 1048576 + 13, largest};
}

// Python's codecs as the outside reference: the bytes of UTF-8 text encoded
// with a Python codec (characters the codec cannot hold dropped), and whether
// it holds them all.
struct PyEncoded {
    std::string bytes;
    bool complete = false;
};

inline PyEncoded pyEncode(const std::string &utf8, const std::string &codec)
{
    auto r = run("python3 -c " + shellQuote("import sys\n"
                                            "t = bytes.fromhex(sys.argv[1]).decode('utf-8')\n"
                                            "b = t.encode(sys.argv[2], 'ignore')\n"
                                            "ok = b.decode(sys.argv[2]) == t\n"
                                            "print(('1' if ok else '0') + b.hex())\n") +
                 " " + shellQuote(hexLower(reinterpret_cast<const unsigned char *>(utf8.data()), utf8.size())) + " " +
                 shellQuote(codec));
    PyEncoded e;
    if (r.exitCode != 0 || r.out.empty())
        return e;
    e.complete = r.out[0] == '1';
    for (size_t i = 1; i + 1 < r.out.size() && r.out[i] != '\n'; i += 2)
        e.bytes += static_cast<char>(std::stoi(r.out.substr(i, 2), nullptr, 16));
    return e;
}

// pyEncode for many (UTF-8 text, codec) pairs in one Python run, in order.
inline std::vector<PyEncoded> pyEncodeAll(const std::vector<std::pair<std::string, std::string>> &items)
{
    std::string args;
    for (const auto &[utf8, codec] : items)
        args += " " + shellQuote(hexLower(reinterpret_cast<const unsigned char *>(utf8.data()), utf8.size())) + " " +
                shellQuote(codec);
    auto r = run("python3 -c " + shellQuote("import sys\n"
                                            "a = sys.argv[1:]\n"
                                            "for h, c in zip(a[0::2], a[1::2]):\n"
                                            "    t = bytes.fromhex(h).decode('utf-8')\n"
                                            "    b = t.encode(c, 'ignore')\n"
                                            "    print(('1' if b.decode(c) == t else '0') + b.hex())\n") +
                 args);
    std::vector<PyEncoded> out(items.size());
    std::istringstream lines(r.exitCode == 0 ? r.out : std::string());
    std::string line;
    for (size_t k = 0; k < items.size() && std::getline(lines, line) && !line.empty(); ++k) {
        out[k].complete = line[0] == '1';
        for (size_t i = 1; i + 1 < line.size(); i += 2)
            out[k].bytes += static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16));
    }
    return out;
}

} // namespace qbtest
