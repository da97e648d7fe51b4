// qbtool enc ALG MODE KEYHEX IVHEX IN OUT and qbtool dec ...: a file through
// one of the library's symmetric ciphers, block modes padded with scheme 0
// (count bytes, as `openssl enc` pads). Exit 0 done, 1 the operation failed
// (the reason on stderr), 2 usage or an unknown name.
#include "Command.h"

#include "netlib/base/DataBuffer.h"
#include "netlib/base/LogBase.h"
#include "netlib/crypto/Blowfish2.h"
#include "netlib/crypto/BlowfishOld.h"
#include "netlib/crypto/Rijndael.h"
#include "netlib/crypto/TesvarnArc4.h"
#include "netlib/crypto/TesvarnDes.h"
#include "netlib/crypto/TesvarnRc2.h"
#include "netlib/crypto/TwoFish.h"

#include <cctype>
#include <cstdio>
#include <memory>
#include <string>

namespace {
// Keeps the first error the library logs; named values are not kept, so
// nothing the cipher logs reaches the terminal but its reason.
class ReasonLog : public LogBase {
public:
    bool logError(const char *text) override
    {
        if (m_reason.empty() && text)
            m_reason = text;
        return true;
    }
    const std::string &reason() const { return m_reason; }

private:
    std::string m_reason;
};

struct Alg {
    const char *name;
    int block;          // 0: stream cipher
    int minKey, maxKey; // bytes
    bool fixedSizes;    // only 16, 24 or 32 bytes
    bool cbc;           // offers CBC
};

const Alg kAlgs[] = {
    {"aes", 16, 16, 32, true, true},     {"des", 8, 8, 8, false, true},     {"3des", 8, 24, 24, false, true},
    {"rc2", 8, 1, 128, false, true},     {"arc4", 0, 1, 256, false, false}, {"twofish", 16, 16, 32, true, true},
    {"blowfish2", 8, 4, 56, false, true}, {"blowfish", 8, 5, 56, false, false},
};

bool decodeHex(const std::string &hex, DataBuffer &out)
{
    if (hex.size() % 2)
        return false;
    for (size_t i = 0; i < hex.size(); i += 2) {
        if (!std::isxdigit(static_cast<unsigned char>(hex[i])) || !std::isxdigit(static_cast<unsigned char>(hex[i + 1])))
            return false;
        out.appendChar(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return true;
}

int fail(const char *cmd, const std::string &reason)
{
    std::fprintf(stderr, "qbtool %s: %s\n", cmd, reason.c_str());
    return 1;
}

int run(bool encrypt, const QbArgs &args)
{
    const char *cmd = encrypt ? "enc" : "dec";
    if (args.size() != 6)
        return qbUsage(cmd);
    const Alg *alg = nullptr;
    for (const Alg &a : kAlgs)
        if (args[0] == a.name)
            alg = &a;
    if (!alg) {
        std::fprintf(stderr, "qbtool %s: unknown algorithm '%s'\n", cmd, args[0].c_str());
        return qbUsage(cmd);
    }
    const std::string &mode = args[1];
    const bool ecb = mode == "ecb";
    const bool validMode = alg->block == 0 ? mode == "-" : (ecb || (mode == "cbc" && alg->cbc));
    if (!validMode) {
        std::fprintf(stderr, "qbtool %s: mode '%s' is not one of %s\n", cmd, mode.c_str(),
                     alg->block == 0 ? "'-'" : alg->cbc ? "ecb, cbc" : "ecb");
        return qbUsage(cmd);
    }
    DataBuffer key, iv;
    if (!decodeHex(args[2], key) || (args[3] != "-" && !decodeHex(args[3], iv))) {
        std::fprintf(stderr, "qbtool %s: key and IV must be hexadecimal with an even number of digits (IV '-' for none)\n",
                     cmd);
        return qbUsage(cmd);
    }
    const uint32_t k = key.getSize();
    const bool keyOk = alg->fixedSizes ? (k == 16 || k == 24 || k == 32) : (k >= uint32_t(alg->minKey) && k <= uint32_t(alg->maxKey));
    if (!keyOk) {
        key.secureClear();
        std::string sizes = alg->fixedSizes ? "16, 24 or 32" : alg->minKey == alg->maxKey ? std::to_string(alg->minKey)
                                                           : std::to_string(alg->minKey) + " to " + std::to_string(alg->maxKey);
        return fail(cmd, "wrong key size: " + args[0] + " takes a key of " + sizes + " bytes, not " + std::to_string(k));
    }
    const bool cbc = alg->block && !ecb;
    if (cbc && iv.getSize() != uint32_t(alg->block))
        return fail(cmd, "wrong IV size: " + args[0] + " in CBC takes an IV of " + std::to_string(alg->block) +
                             " bytes, not " + std::to_string(iv.getSize()));
    if (!cbc)
        iv.clear();

    std::string data;
    if (!qbReadFile(args[4], data))
        return fail(cmd, "cannot read " + args[4]);
    DataBuffer in;
    in.append(data.data(), static_cast<uint32_t>(data.size()));
    if (!encrypt && alg->block && (in.getSize() == 0 || in.getSize() % uint32_t(alg->block)))
        return fail(cmd, "the input is not a whole, non-zero number of " + std::to_string(alg->block) + "-byte blocks");

    ReasonLog log;
    // An empty plaintext is a stream of no bytes: its last chunk still gets
    // its padding block, as openssl writes it.
    const bool emptyStream = encrypt && alg->block && in.getSize() == 0;
    DataBuffer chain;
    chain.appendDb(iv);
    std::unique_ptr<DataBuffer> out;
    const std::string name = args[0];
    const int bits = static_cast<int>(k * 8);
    if (name == "aes") {
        Rijndael c;
        c.setKeyLength(bits);
        ecb ? c.setModeEcb() : c.setModeCbc();
        c.setKeyDb(key);
        if (cbc)
            c.setIV(iv.getData());
        if (emptyStream) {
            c.makeKey(ecb ? Rijndael::kModeEcb : Rijndael::kModeCbc, 0);
            out.reset(c.encryptLastChunk(in, chain, log));
        } else {
            out.reset(encrypt ? c.encryptDb(in, log) : c.decryptDb(in, log));
        }
    } else if (name == "des" || name == "3des") {
        TesvarnDes c;
        c.setKey(key, bits, log);
        c.setMode(ecb ? 1 : 0);
        if (cbc)
            c.setIV(iv);
        out.reset(emptyStream ? c.encryptLastChunk(in, chain, log) : encrypt ? c.encryptDb(in, log) : c.decryptDb(in, log));
    } else if (name == "rc2") {
        TesvarnRc2 c;
        c.setKey(key, static_cast<int>(k), bits);
        c.setEcb(ecb ? 1 : 0);
        if (cbc)
            c.setIV(iv);
        out.reset(emptyStream ? c.encryptLastChunk(in, chain, log) : encrypt ? c.encryptDb(in, log) : c.decryptDb(in, log));
    } else if (name == "arc4") {
        TesvarnArc4 c;
        c.setKey(key, static_cast<int>(k));
        out.reset(c.crypt(in));
    } else if (name == "twofish") {
        TwoFish c;
        c.setKeyLength(bits);
        c.setKeyBytes(key);
        ecb ? c.setModeEcb() : c.setModeCbc();
        if (cbc)
            c.setIV(iv.getData());
        if (emptyStream) {
            c.makeKey(0);
            out.reset(c.encryptLastChunk(in, chain, log));
        } else {
            out.reset(encrypt ? c.encryptDb(in, log) : c.decryptDb(in, log));
        }
    } else if (name == "blowfish2") {
        Blowfish2 c;
        c.setKeyLength(bits);
        c.setKeyBytes(key);
        ecb ? c.setModeEcb() : c.setModeCbc();
        if (cbc)
            c.setIV(iv.getData());
        if (emptyStream) {
            c.makeKey();
            out.reset(c.encryptLastChunk(in, chain, log));
        } else {
            out.reset(encrypt ? c.encryptDb(in, log) : c.decryptDb(in, log));
        }
    } else {
        BlowfishOld c;
        c.setKeyLength(bits);
        c.setKeyBytes(key);
        if (emptyStream) {
            c.makeKey();
            out.reset(c.encryptLastChunk(in, log));
        } else {
            out.reset(encrypt ? c.encryptDb(in, log) : c.decryptDb(in, log));
        }
    }
    key.secureClear();
    if (!out)
        return fail(cmd, log.reason().empty() ? std::string("out of memory") : log.reason());
    std::string result(reinterpret_cast<const char *>(out->getData()), out->getSize());
    out->secureClear();
    if (!qbWriteFile(args[5], result))
        return fail(cmd, "cannot write " + args[5]);
    return 0;
}
} // namespace

static QbCommand cmdEnc("enc", "enc aes|des|3des|rc2|arc4|twofish|blowfish2|blowfish ecb|cbc|- KEYHEX IVHEX|- IN OUT",
                        [](const QbArgs &args) { return run(true, args); });
static QbCommand cmdDec("dec", "dec aes|des|3des|rc2|arc4|twofish|blowfish2|blowfish ecb|cbc|- KEYHEX IVHEX|- IN OUT",
                        [](const QbArgs &args) { return run(false, args); });
