// Helpers of the cipher tests: hex text to bytes and back, buffers from
// strings, and the NIST response-file (.rsp) reader.
#pragma once
#include "netlib/NetTestUtil.h"
#include "netlib/base/DataBuffer.h"

#include <cctype>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace cipher_test {

inline std::string unhex(const std::string &hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

using qbtest::db;
using qbtest::hex;
using qbtest::str;

// Takes over a cipher result; "<null>" marks a refused operation.
inline std::string take(DataBuffer *d)
{
    std::unique_ptr<DataBuffer> owned(d);
    return owned ? str(*owned) : std::string("<null>");
}

// One record of a NIST response file: its fields and whether it stood under [ENCRYPT].
struct RspRecord {
    bool encrypt = true;
    std::map<std::string, std::string> fields;
    std::string get(const std::string &name) const
    {
        auto it = fields.find(name);
        return it == fields.end() ? std::string() : it->second;
    }
};

inline std::vector<RspRecord> readRsp(const std::string &path)
{
    std::vector<RspRecord> out;
    std::ifstream in(path);
    std::string line;
    bool encrypt = true;
    RspRecord cur;
    auto flush = [&] {
        if (cur.fields.count("PLAINTEXT") && cur.fields.count("CIPHERTEXT"))
            out.push_back(cur);
        cur = RspRecord();
        cur.encrypt = encrypt;
    };
    while (std::getline(in, line)) {
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
            line.pop_back();
        if (line.empty()) {
            flush();
            continue;
        }
        if (line[0] == '#')
            continue;
        if (line[0] == '[') {
            flush();
            if (line == "[ENCRYPT]" || line == "[DECRYPT]")
                encrypt = cur.encrypt = line == "[ENCRYPT]";
            continue;
        }
        const size_t eq = line.find(" = ");
        if (eq != std::string::npos)
            cur.fields[line.substr(0, eq)] = line.substr(eq + 3);
    }
    flush();
    return out;
}

inline const std::string kVectorDir = "/usr/lib/python3/dist-packages/cryptography_vectors/ciphers/";

} // namespace cipher_test
