// Shared helpers of the public-key commands: reading a PEM or DER file.
#pragma once
#include "Command.h"

#include "netlib/base/DataBuffer.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/pki/RsaKeyFormats.h"

#include <cstdio>
#include <string>

// The DER of a PEM or DER file; false (with a message naming cmd) when the
// file cannot be read or holds nothing.
inline bool netPkiReadDer(const char *cmd, const std::string &path, DataBuffer &der)
{
    std::string bytes;
    if (!qbReadFile(path, bytes)) {
        std::fprintf(stderr, "qbtool %s: cannot read %s\n", cmd, path.c_str());
        return false;
    }
    if (bytes.size() > 0x7FFFFFFFu) {
        std::fprintf(stderr, "qbtool %s: %s is too large\n", cmd, path.c_str());
        return false;
    }
    DataBuffer raw;
    raw.append(bytes.data(), static_cast<uint32_t>(bytes.size()));
    StringBuffer label;
    if (!pemOrDerToDer(raw, der, label)) {
        std::fprintf(stderr, "qbtool %s: %s holds no DER or readable PEM\n", cmd, path.c_str());
        return false;
    }
    return true;
}
