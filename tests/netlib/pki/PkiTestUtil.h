// Helpers of the public-key tests: hex, DER and keys read from files, quoted
// paths and commands that must succeed.
#pragma once
#include "netlib/NetTestUtil.h"

#include "netlib/base/DataBuffer.h"
#include "netlib/base/Logger.h"
#include "netlib/base/StringBuffer.h"
#include "netlib/pki/RsaKey.h"
#include "netlib/pki/RsaKeyFormats.h"

#include <gtest/gtest.h>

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

using qbtest::db;
using qbtest::logText;
using qbtest::sh;
using qbtest::str;

inline std::string q(const std::string &s) { return qbtest::shellQuote(s); }

// The DER of a PEM or DER file.
inline std::string derOfFile(const std::string &path)
{
    DataBuffer der;
    StringBuffer label;
    EXPECT_TRUE(pemOrDerToDer(db(qbtest::readFile(path)), der, label)) << path;
    return str(der);
}

// An RSA key from a PEM or DER file, in any of its forms.
inline bool loadKey(const std::string &path, RsaKey &key)
{
    DataBuffer der;
    StringBuffer label;
    Logger log;
    return pemOrDerToDer(db(qbtest::readFile(path)), der, label) && rsaAnyDerToKey(der, key, log);
}

// The NIST PKITS certificates of python3-cryptography-vectors.
inline const std::string kPkits = "/usr/lib/python3/dist-packages/cryptography_vectors/x509/PKITS_data/certs/";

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
