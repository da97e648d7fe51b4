// qbtool hash ALG FILE: the file's digest in lower-case hex, fed to the
// library's streaming digest piece by piece.
// qbtool hmac ALG KEYHEX FILE: the file's HMAC under the key given in hex.
#include "Command.h"
#include "NetStream.h"

#include "netlib/base/DataBuffer.h"
#include "netlib/crypto/DigestStream.h"
#include "netlib/crypto/HashId.h"
#include "netlib/crypto/Hmac.h"

#include <cctype>
#include <cstdio>
#include <map>
#include <string>

namespace {
// The algorithm names the commands accept and their hash ids; MD4 has none.
constexpr int kNoHashId = -1;
// The table is built on the first call, so it does not depend on the order in which static objects
// are initialised.
const std::map<std::string, int> &algorithms()
{
    static const std::map<std::string, int> table = {
        {"md2", kHashMd2},       {"md4", kNoHashId},      {"md5", kHashMd5},       {"sha1", kHashSha1},
        {"sha256", kHashSha256}, {"sha384", kHashSha384}, {"sha512", kHashSha512},
    };
    return table;
}

// Sets id only on success; the callers leave theirs uninitialised and must test the result first.
// Success can still yield kNoHashId (md4), which each caller has to handle before using it as a
// hash id.
bool lookup(const char *cmd, const std::string &name, int &id)
{
    auto it = algorithms().find(name);
    if (it == algorithms().end()) {
        std::fprintf(stderr, "qbtool %s: unknown algorithm '%s'\n", cmd, name.c_str());
        return false;
    }
    id = it->second;
    return true;
}

// Appends one byte per digit pair, so "0aFF" gives 0x0A 0xFF. An empty string succeeds and adds
// nothing. After a bad pair, out keeps the bytes decoded before it.
bool decodeHex(const std::string &hex, std::string &out)
{
    if (hex.size() % 2)
        return false;
    for (size_t i = 0; i < hex.size(); i += 2) {
        // Both digits are checked first because stoi alone is too lenient: it would read "1g" as 1
        // and throw on "zz". The casts matter since isxdigit is undefined for negative char
        // values.
        if (!std::isxdigit(static_cast<unsigned char>(hex[i])) || !std::isxdigit(static_cast<unsigned char>(hex[i + 1])))
            return false;
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return true;
}
} // namespace

static QbCommand cmdHash("hash", "hash md2|md4|md5|sha1|sha256|sha384|sha512 FILE", [](const QbArgs &args) {
    int id;
    if (args.size() != 2)
        return qbUsage("hash");
    if (!lookup("hash", args[0], id))
        return qbUsage("hash");
    // md4 has no hash id to construct from, so it comes from its own factory.
    DigestStream d = id == kNoHashId ? DigestStream::md4() : DigestStream(id);
    if (!netFeedFile("hash", args[1], [&](const unsigned char *p, unsigned n) { d.update(p, n); }))
        return 1;
    unsigned char out[DigestStream::kMaxDigestLength];
    d.final(out);
    // The buffer has room for the longest digest; only digestLength bytes are printed, for sha1 20
    // bytes as 40 digits.
    std::printf("%s\n", netHex(out, static_cast<size_t>(d.digestLength())).c_str());
    return 0;
});

static QbCommand cmdHmac("hmac", "hmac md2|md5|sha1|sha256|sha384|sha512 KEYHEX FILE", [](const QbArgs &args) {
    int id;
    std::string key;
    if (args.size() != 3)
        return qbUsage("hmac");
    // The order matters: id is read only after lookup has set it. md4 is found in the table but
    // turned away here, as HmacStream is built from a hash id.
    if (!lookup("hmac", args[0], id) || id == kNoHashId)
        return qbUsage("hmac");
    if (!decodeHex(args[1], key)) {
        return qbRefuse("hmac", "the key must be hexadecimal with an even number of digits");
    }
    // The length is narrowed to 32 bits below; a longer key would be cut and give a different MAC.
    if (key.size() > 0xFFFFFFFFu)
        return qbRefuse("hmac", "the key is too long");
    HmacStream h(id, reinterpret_cast<const unsigned char *>(key.data()), static_cast<uint32_t>(key.size()));
    if (!netFeedFile("hmac", args[2], [&](const unsigned char *p, unsigned n) { h.update(p, n); }))
        return 1;
    unsigned char mac[DigestStream::kMaxDigestLength];
    h.final(mac);
    std::printf("%s\n", netHex(mac, static_cast<size_t>(h.macLength())).c_str());
    return 0;
});
