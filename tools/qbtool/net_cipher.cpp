// qbtool enc ALG MODE KEYHEX IVHEX IN OUT and qbtool dec ...: a file through
// one of the library's symmetric ciphers, block modes padded with scheme 0
// (count bytes, as `openssl enc` pads). The file is streamed in pieces, so
// memory stays flat and no length is narrowed whatever its size; the output
// replaces OUT only when complete. IN and OUT may be "-" for the standard
// input and output. Exit 0 done, 1 the operation failed (the
// reason on stderr), 2 usage or an unknown name.
#include "Command.h"
#include "FirstErrorLog.h"

#include "netlib/base/DataBuffer.h"
#include "netlib/base/FileReplacer.h"
#include "netlib/base/LogBase.h"
#include "netlib/crypto/ClsCrypt.h"
#include "netlib/crypto/CryptNames.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

namespace {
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

// Read size of one piece of the stream: whole blocks of every cipher, large
// enough that the per-call cost vanishes, small enough that a piece, its
// result and the piece read ahead stay in the processor's cache, and memory
// flat whatever the input's size.
constexpr uint32_t kPiece = 256u << 10;

// Reads up to kPiece bytes into piece; false on a read error.
bool readPiece(std::FILE *f, DataBuffer &piece)
{
    piece.clear();
    if (!piece.ensureCapacity(kPiece))
        return false;
    size_t got = 0;
    while (got < kPiece) {
        const size_t n = std::fread(piece.getData() + got, 1, kPiece - got, f);
        if (n == 0)
            break;
        got += n;
    }
    piece.setSize(static_cast<uint32_t>(got));
    return !std::ferror(f);
}

struct FileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
};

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

    const bool fromStdin = args[4] == "-", toStdout = args[5] == "-";
    std::unique_ptr<std::FILE, FileCloser> in(fromStdin ? fdopen(dup(0), "rb") : std::fopen(args[4].c_str(), "rb"));
    if (!in)
        return fail(cmd, "cannot read " + args[4]);
    struct stat st {};
    if (!encrypt && alg->block && ::fstat(fileno(in.get()), &st) == 0 && S_ISREG(st.st_mode) &&
        (st.st_size == 0 || st.st_size % alg->block))
        return fail(cmd, "the input is not a whole, non-zero number of " + std::to_string(alg->block) + "-byte blocks");

    // The library's encryption facade, fed the file piece by piece: it holds
    // back what does not fill a block, chains from piece to piece and pads
    // or unpads only the last.
    ClsCrypt crypt;
    crypt.setCryptAlgorithm(alg->name);
    const int bits = static_cast<int>(k * 8);
    crypt.setKeyLength(bits);
    crypt.setRc2EffectiveKeyLength(bits);
    crypt.setCipherMode(ecb ? kCipherModeEcb : kCipherModeCbc);
    crypt.setPaddingScheme(0);
    crypt.setSecretKeyDb(key);
    key.secureClear();
    if (cbc)
        crypt.setIVDb(iv);

    FileReplacer outFile;
    if (!toStdout && !outFile.open(args[5]))
        return fail(cmd, outFile.error());
    auto write = [&](const DataBuffer &b) {
        if (!toStdout)
            return outFile.write(b.getData(), b.getSize());
        return std::fwrite(b.getData(), 1, b.getSize(), stdout) == b.getSize();
    };
    FirstErrorLog log;
    DataBuffer bufs[2], out;
    DataBuffer *piece = &bufs[0], *next = &bufs[1];
    if (!readPiece(in.get(), *piece))
        return fail(cmd, "cannot read " + args[4]);
    if (encrypt && alg->block && piece->getSize() == 0) {
        // An empty plaintext still gets its padding block, as openssl writes
        // it: that block, enciphered as it stands.
        crypt.setPaddingScheme(3);
        piece->appendCharN(static_cast<unsigned char>(alg->block), static_cast<uint32_t>(alg->block));
    }
    bool first = true;
    while (true) {
        if (!readPiece(in.get(), *next))
            return fail(cmd, "cannot read " + args[4]);
        const bool last = next->getSize() == 0;
        crypt.setFirstChunk(first);
        crypt.setLastChunk(last);
        const bool ok = encrypt ? crypt.encryptBytes(*piece, out, nullptr, log, false) : crypt.decryptBytes(*piece, out, log);
        // File data, not key material: the buffers are reused, not wiped.
        piece->clear();
        if (!ok) {
            out.clear();
            return fail(cmd, log.reason().empty() ? std::string("out of memory") : log.reason());
        }
        if (out.getSize() && !write(out)) {
            return fail(cmd, toStdout ? std::string("cannot write to the standard output") : outFile.error());
        }
        out.clear();
        if (last)
            break;
        first = false;
        std::swap(piece, next);
    }
    if (toStdout ? std::fflush(stdout) != 0 : !outFile.commit())
        return fail(cmd, toStdout ? std::string("cannot write to the standard output") : outFile.error());
    return 0;
}
} // namespace
static QbCommand cmdEnc("enc", "enc aes|des|3des|rc2|arc4|twofish|blowfish2|blowfish ecb|cbc|- KEYHEX IVHEX|- IN|- OUT|-",
                        [](const QbArgs &args) { return run(true, args); });
static QbCommand cmdDec("dec", "dec aes|des|3des|rc2|arc4|twofish|blowfish2|blowfish ecb|cbc|- KEYHEX IVHEX|- IN|- OUT|-",
                        [](const QbArgs &args) { return run(false, args); });
