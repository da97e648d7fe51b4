/*
 * Gathers random bytes in a local buffer, appends them to the caller's DataBuffer and then zeroes
 * the local copy. A count of zero or less succeeds and appends nothing.
 */
#include "netlib/pki/PkiRandom.h"

#include "netlib/base/DataBuffer.h"
#include "netlib/base/SystemServices.h"

#include <vector>

bool pkiRandomBytes(int count, DataBuffer &out)
{
    if (count <= 0)
        return true;
    std::vector<unsigned char> tmp(static_cast<size_t>(count));
    if (!systemRandomBytes(tmp.size(), tmp.data()))
        return false;
    bool ok = out.append(tmp.data(), static_cast<uint32_t>(tmp.size()));
    for (auto &b : tmp)
        b = 0;
    return ok;
}

bool pkiNonZeroRandomBytes(int count, DataBuffer &out)
{
    if (count <= 0)
        return true;
    std::vector<unsigned char> tmp;
    // Reserving the full size keeps the vector from reallocating, which would leave earlier bytes
    // in freed memory that the wipe below can't reach.
    tmp.reserve(static_cast<size_t>(count));
    unsigned char chunk[64];
    // A zero byte turns up once in 256; a source that keeps giving zeros is broken.
    int rounds = 0;
    while (tmp.size() < static_cast<size_t>(count)) {
        if (++rounds > 10000 || !systemRandomBytes(sizeof chunk, chunk))
            return false;
        // Surplus bytes of the last chunk are dropped.
        for (unsigned char b : chunk)
            if (b && tmp.size() < static_cast<size_t>(count))
                tmp.push_back(b);
    }
    bool ok = out.append(tmp.data(), static_cast<uint32_t>(tmp.size()));
    for (auto &b : tmp)
        b = 0;
    for (auto &b : chunk)
        b = 0;
    return ok;
}
