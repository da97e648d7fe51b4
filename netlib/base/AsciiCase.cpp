/*
 * Compares up to n characters of two C strings after asciiLower, taking a null pointer as an empty
 * string.
 */
#include "netlib/base/AsciiCase.h"

int asciiCaseCompareN(const char *a, const char *b, size_t n)
{
    a = a ? a : "";
    b = b ? b : "";
    for (size_t i = 0; i < n; ++i) {
        const int ca = static_cast<unsigned char>(asciiLower(a[i]));
        const int cb = static_cast<unsigned char>(asciiLower(b[i]));
        // Equal zeros end both strings, so nothing behind the terminator is read.
        if (ca != cb || ca == 0)
            return ca - cb;
    }
    return 0;
}
