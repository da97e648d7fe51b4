// Helpers of the public-key tests: hex, DataBuffers from strings, and the
// openssl-generated files several tests share.
#pragma once
#include "netlib/NetTestUtil.h"

#include "netlib/base/DataBuffer.h"

#include <initializer_list>
#include <string>

namespace pkitest {

inline std::string fromHex(const std::string &hex)
{
    std::string out;
    std::string h;
    for (char c : hex)
        if (std::isxdigit(static_cast<unsigned char>(c)))
            h += c;
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        out += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
    return out;
}

inline std::string toHex(const DataBuffer &db)
{
    static const char d[] = "0123456789ABCDEF";
    std::string s;
    for (uint32_t i = 0; i < db.getSize(); ++i) {
        s += d[db.getData()[i] >> 4];
        s += d[db.getData()[i] & 15];
    }
    return s;
}

inline DataBuffer db(const std::string &bytes)
{
    DataBuffer b;
    b.append(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return b;
}

// Runs a command that must succeed (stderr discarded).
inline bool sh(const std::string &cmd)
{
    return qbtest::run(cmd + " >/dev/null 2>&1").exitCode == 0;
}

// der with removeCount bytes at `at` replaced by bytes; each element whose
// header starts at an offset of enclosing (a two-octet long-form length)
// grows or shrinks by the difference, so the message stays well formed
// around the change.
inline std::string splice(std::string der, size_t at, size_t removeCount, const std::string &bytes,
                          std::initializer_list<size_t> enclosing)
{
    const long delta = static_cast<long>(bytes.size()) - static_cast<long>(removeCount);
    for (size_t h : enclosing) {
        if (h + 3 >= der.size() || static_cast<unsigned char>(der[h + 1]) != 0x82)
            return {};
        const long len = (static_cast<unsigned char>(der[h + 2]) << 8 | static_cast<unsigned char>(der[h + 3])) + delta;
        der[h + 2] = static_cast<char>(len >> 8);
        der[h + 3] = static_cast<char>(len & 0xFF);
    }
    der.replace(at, removeCount, bytes);
    return der;
}

} // namespace pkitest
