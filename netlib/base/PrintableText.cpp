/*
 * Walks the text one UTF-8 character at a time, copying printable ones and escaping the others.
 */
#include "netlib/base/PrintableText.h"

#include "netlib/base/UnicodeForms.h"

#include <cstdint>

std::string printableText(std::string_view text)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    for (size_t i = 0; i < text.size();) {
        uint32_t cp = 0;
        const int n = utf8Decode(p + i, static_cast<uint32_t>(text.size() - i), cp);
        if (n > 0 && cp >= 0x20 && cp != 0x7F && !(cp >= 0x80 && cp < 0xA0) && cp != '\\') {
            out.append(text.data() + i, size_t(n));
            i += size_t(n);
            continue;
        }
        // Doubling the backslash keeps a literal \x1B in the text distinct from an escaped byte.
        if (cp == '\\' && n == 1) {
            out += "\\\\";
            ++i;
            continue;
        }
        // A control character or a stray byte: each of its bytes in hex.
        const size_t k = n > 0 ? size_t(n) : 1;
        // An escape byte becomes \x1B; the control character U+0085, two bytes long, becomes
        // \xC2\x85. An undecodable byte advances by one, so decoding resumes right after it.
        for (size_t j = 0; j < k; ++j) {
            out += "\\x";
            out += kHex[p[i + j] >> 4];
            out += kHex[p[i + j] & 15];
        }
        i += k;
    }
    return out;
}
