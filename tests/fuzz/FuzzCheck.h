// Shared by the component library's fuzz targets: a failed property aborts,
// so libFuzzer keeps the input that broke it.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>

#include "netlib/base/DataBuffer.h"
#include "netlib/base/StringBuffer.h"

inline void fuzzCheck(bool cond, const char *what)
{
    if (!cond) {
        std::fprintf(stderr, "property broken: %s\n", what);
        std::abort();
    }
}

inline std::string fuzzText(const DataBuffer &db)
{
    return std::string(reinterpret_cast<const char *>(db.getData()), db.getSize());
}

inline std::string fuzzText(const StringBuffer &sb)
{
    return std::string(sb.getString(), static_cast<size_t>(sb.getLength()));
}
