// Small DER reading and writing helpers over std::string bytes, for code
// that needs the exact encoded spans (signed parts, names) rather than a tree.
// Only definite lengths and low tag numbers; anything else reads as false.
#pragma once
#include <string>
#include <vector>

namespace derwalk {

struct Tlv {
    unsigned char tag = 0;
    size_t start = 0, contentStart = 0, end = 0;
};

inline bool readTlv(const std::string &s, size_t pos, size_t limit, Tlv &t)
{
    if (pos + 2 > limit || limit > s.size())
        return false;
    t.start = pos;
    t.tag = static_cast<unsigned char>(s[pos]);
    if ((t.tag & 0x1F) == 0x1F)
        return false;
    size_t p = pos + 1;
    size_t len = static_cast<unsigned char>(s[p++]);
    if (len & 0x80) {
        size_t n = len & 0x7F;
        if (n == 0 || n > 4 || p + n > limit)
            return false;
        len = 0;
        for (size_t i = 0; i < n; ++i)
            len = (len << 8) | static_cast<unsigned char>(s[p++]);
    }
    if (len > limit - p)
        return false;
    t.contentStart = p;
    t.end = p + len;
    return true;
}

inline std::string whole(const std::string &s, const Tlv &t) { return s.substr(t.start, t.end - t.start); }
inline std::string content(const std::string &s, const Tlv &t)
{
    return s.substr(t.contentStart, t.end - t.contentStart);
}

// Children of a constructed element; empty when one does not parse.
inline std::vector<Tlv> children(const std::string &s, const Tlv &t)
{
    std::vector<Tlv> out;
    size_t p = t.contentStart;
    while (p < t.end) {
        Tlv c;
        if (!readTlv(s, p, t.end, c))
            return {};
        out.push_back(c);
        p = c.end;
    }
    return out;
}

// Empty for an OID that is empty, ends inside an arc or has an arc over 32
// bits (the library's ASN.1 readers refuse those too).
inline std::string oidText(const std::string &c)
{
    if (c.empty() || (static_cast<unsigned char>(c.back()) & 0x80))
        return {};
    std::string out;
    unsigned long long v = 0;
    bool first = true;
    for (unsigned char b : c) {
        v = (v << 7) | (b & 0x7F);
        if (v > 0xFFFFFFFFull)
            return {};
        if (b & 0x80)
            continue;
        if (first) {
            unsigned long long a = v < 40 ? 0 : v < 80 ? 1 : 2;
            out = std::to_string(a) + "." + std::to_string(v - a * 40);
            first = false;
        } else {
            out += "." + std::to_string(v);
        }
        v = 0;
    }
    return out;
}

inline std::string tlv(unsigned char tag, const std::string &c)
{
    std::string out(1, static_cast<char>(tag));
    size_t n = c.size();
    if (n < 0x80) {
        out += static_cast<char>(n);
    } else {
        std::string len;
        for (; n; n >>= 8)
            len.insert(len.begin(), static_cast<char>(n & 0xFF));
        out += static_cast<char>(0x80 | len.size());
        out += len;
    }
    return out + c;
}

inline std::string oid(const std::string &dotted)
{
    std::vector<unsigned long long> arcs;
    size_t p = 0;
    while (p <= dotted.size()) {
        size_t q = dotted.find('.', p);
        if (q == std::string::npos)
            q = dotted.size();
        arcs.push_back(std::stoull(dotted.substr(p, q - p)));
        p = q + 1;
    }
    std::string c;
    for (size_t i = 1; i < arcs.size(); ++i) {
        unsigned long long v = i == 1 ? arcs[0] * 40 + arcs[1] : arcs[i];
        std::string b(1, static_cast<char>(v & 0x7F));
        for (v >>= 7; v; v >>= 7)
            b.insert(b.begin(), static_cast<char>(0x80 | (v & 0x7F)));
        c += b;
    }
    return tlv(0x06, c);
}

} // namespace derwalk
