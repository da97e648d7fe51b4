// Case and character classes of the ASCII letters, digits and white space,
// whatever locale the process runs in. The C library's tolower, strcasecmp,
// isalpha and their kin follow LC_CTYPE once a program (any Qt application)
// has set the locale from the environment: under tr_TR.UTF-8 tolower('I')
// stays 'I', so "GIF" and "gif" differ, and under a single-byte locale a
// Latin-1 letter counts as alphabetic. Header names, schemes, hosts, file
// extensions, keywords and hexadecimal digits are ASCII by their own rules and
// compare with these.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

constexpr bool asciiIsUpper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool asciiIsLower(unsigned char c) { return c >= 'a' && c <= 'z'; }
constexpr bool asciiIsAlpha(unsigned char c) { return asciiIsUpper(c) || asciiIsLower(c); }
constexpr bool asciiIsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
constexpr bool asciiIsAlnum(unsigned char c) { return asciiIsAlpha(c) || asciiIsDigit(c); }
constexpr bool asciiIsXDigit(unsigned char c)
{
    return asciiIsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Space, tab, line feed, vertical tab, form feed, carriage return.
constexpr bool asciiIsSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
constexpr char asciiLower(char c)
{
    return asciiIsUpper(static_cast<unsigned char>(c)) ? static_cast<char>(c - 'A' + 'a') : c;
}
constexpr char asciiUpper(char c)
{
    return asciiIsLower(static_cast<unsigned char>(c)) ? static_cast<char>(c - 'a' + 'A') : c;
}

inline void asciiLowerInPlace(std::string &s)
{
    for (char &c : s)
        c = asciiLower(c);
}
inline void asciiUpperInPlace(std::string &s)
{
    for (char &c : s)
        c = asciiUpper(c);
}
inline std::string asciiLowered(std::string_view s)
{
    std::string out(s);
    asciiLowerInPlace(out);
    return out;
}

// strncasecmp's order, folding A-Z only: negative, zero or positive as the
// first n bytes of a sort before, equal to or after those of b. A null text
// sorts as an empty one.
int asciiCaseCompareN(const char *a, const char *b, size_t n);
inline int asciiCaseCompare(const char *a, const char *b) { return asciiCaseCompareN(a, b, static_cast<size_t>(-1)); }
inline bool asciiEqualNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i]))
            return false;
    return true;
}
