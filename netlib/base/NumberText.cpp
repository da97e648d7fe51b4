#include "netlib/base/NumberText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

namespace {
bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
} // namespace

double readLeadingDouble(std::string_view text, size_t *used)
{
    if (used)
        *used = 0;
    const char *begin = text.data();
    const char *end = begin + text.size();
    const char *p = begin;
    while (p < end && isSpace(*p))
        ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-'))
        negative = *p++ == '-';
    // from_chars would take "inf" and "nan" too, which strtod's callers here
    // never meant as numbers; a number starts with a digit or its point.
    if (p == end || !(isDigit(*p) || (*p == '.' && p + 1 < end && isDigit(p[1]))))
        return 0.0;
    double v = 0;
    const auto r = std::from_chars(p, end, v, std::chars_format::general);
    if (r.ec != std::errc() || !std::isfinite(v))
        return 0.0;
    if (used)
        *used = static_cast<size_t>(r.ptr - begin);
    return negative ? -v : v;
}

bool readDouble(std::string_view text, double &out)
{
    if (text.empty() || isSpace(text.front()))
        return false;
    size_t used = 0;
    const double v = readLeadingDouble(text, &used);
    if (used == 0 || used != text.size())
        return false;
    out = v;
    return true;
}

std::string fixedText(double value, int decimals)
{
    decimals = std::clamp(decimals, 0, 100);
    // The largest double has 309 digits before the point.
    std::string out(320 + static_cast<size_t>(decimals), '\0');
    const auto r = std::to_chars(out.data(), out.data() + out.size(), value, std::chars_format::fixed, decimals);
    out.resize(r.ec == std::errc() ? static_cast<size_t>(r.ptr - out.data()) : 0);
    return out;
}
