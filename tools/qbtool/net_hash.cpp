// qbtool hash ALG FILE: the file's digest in lower-case hex.
#include "Command.h"
#include "NetStream.h"

#include "netlib/crypto/Md5.h"

#include <cstdio>
#include <functional>
#include <map>
#include <string>

namespace {
// One streaming digest run over a file: answers false when the file cannot be read.
using DigestRun = std::function<bool(const std::string &path, std::string &hexOut)>;

template <class Digest, int Len> bool runMd(const std::string &path, std::string &hexOut)
{
    Digest d;
    if (!netFeedFile(path, [&](const unsigned char *p, unsigned n) { d.update(p, n); }))
        return false;
    unsigned char out[Len];
    d.final(out);
    hexOut = netHex(out, Len);
    return true;
}

const std::map<std::string, DigestRun> &algorithms()
{
    static const std::map<std::string, DigestRun> table = {
        {"md5", runMd<Md5, 16>},
    };
    return table;
}
} // namespace

static QbCommand cmdHash("hash", "hash md5 FILE", [](const QbArgs &args) {
    if (args.size() != 2)
        return qbUsage("hash");
    auto it = algorithms().find(args[0]);
    if (it == algorithms().end()) {
        std::fprintf(stderr, "qbtool hash: unknown algorithm '%s'\n", args[0].c_str());
        return qbUsage("hash");
    }
    std::string hex;
    if (!it->second(args[1], hex))
        return 1;
    std::printf("%s\n", hex.c_str());
    return 0;
});
