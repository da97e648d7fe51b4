// qbtool rsa encrypt PUBKEY IN OUT | decrypt PRIVKEY IN OUT: PKCS#1 v1.5.
// qbtool rsa verify PUBKEY ALG SIGFILE DATAFILE: "ok" (exit 0) or "bad" (1).
// Keys in PEM or DER: PKCS#1, PKCS#8, SubjectPublicKeyInfo or a certificate.
#include "Command.h"
#include "NetPki.h"

#include "netlib/base/Logger.h"
#include "netlib/crypto/DigestStream.h"
#include "netlib/crypto/HashId.h"
#include "netlib/pki/RsaKey.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
// Loads the file as DER, then parses it into key. With needPrivate the parsed key must also have
// keyType 1; without it the type is not checked, so a private key file serves for encrypt and
// verify too.
bool readKey(const std::string &path, RsaKey &key, bool needPrivate)
{
    DataBuffer der;
    if (!netPkiReadDer("rsa", path, der))
        return false;
    Logger log;
    if (!rsaAnyDerToKey(der, key, log) || (needPrivate && key.keyType != 1)) {
        std::fprintf(stderr, "qbtool rsa: %s holds no usable RSA %s key\n", path.c_str(),
                     needPrivate ? "private" : "");
        return false;
    }
    return true;
}

bool readData(const std::string &path, std::string &out)
{
    if (!qbReadFile(path, out)) {
        std::fprintf(stderr, "qbtool rsa: cannot read %s\n", path.c_str());
        return false;
    }
    // The library calls take 32-bit lengths. This limit of 2147483647 bytes keeps the later casts
    // to uint32_t exact; a file of 4294967297 bytes would otherwise be passed on as 1 byte.
    if (out.size() > 0x7FFFFFFFu) {
        std::fprintf(stderr, "qbtool rsa: %s is too large\n", path.c_str());
        return false;
    }
    return true;
}

// The file's digest, hashed block by block as it is read: the whole file
// in memory (read through a string stream and copied) cost a page fault
// per page three times over, more than the hashing itself; and the size of
// a file no longer matters.
bool hashFile(const std::string &path, int alg, DataBuffer &digest)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "qbtool rsa: cannot read %s\n", path.c_str());
        return false;
    }
    (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    DigestStream d(alg);
    // One block of 65536 bytes, reused for each read, so memory does not depend on the file's
    // size.
    std::vector<unsigned char> block(1u << 16);
    for (;;) {
        const ssize_t n = ::read(fd, block.data(), block.size());
        // A signal interrupted the read before it took any bytes, so trying again neither skips
        // nor repeats data.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // errno is used before close, which may overwrite it.
            std::fprintf(stderr, "qbtool rsa: cannot read %s: %s\n", path.c_str(), std::strerror(errno));
            ::close(fd);
            return false;
        }
        // Zero means end of file. An empty file gets here without any update and yields the digest
        // of empty input, not an error.
        if (n == 0)
            break;
        // A read may return less than a full block; hashing just n bytes keeps leftovers of the
        // previous block out of the digest.
        d.update(block.data(), static_cast<uint32_t>(n));
    }
    ::close(fd);
    // Sized for the longest digest; only digestLength bytes are passed on, for example 32 for
    // SHA-256.
    unsigned char out[DigestStream::kMaxDigestLength];
    d.final(out);
    digest.clear();
    digest.append(out, static_cast<uint32_t>(d.digestLength()));
    return true;
}

// A view, not a copy: the pointer holds only while the string lives and is not changed.
const unsigned char *bytes(const std::string &s)
{
    return reinterpret_cast<const unsigned char *>(s.data());
}

// Handles both directions. The count of 4 includes the verb in args[0], so the key is args[1], the
// input args[2] and the output args[3].
int crypt(bool encrypt, const QbArgs &args)
{
    if (args.size() != 4)
        return qbUsage("rsa");
    RsaKey key;
    std::string in;
    // Only decryption asks for a private key. A bad key ends the command before the input is read;
    // both helpers print their own message.
    if (!readKey(args[1], key, !encrypt) || !readData(args[2], in))
        return 1;
    LogNull log;
    DataBuffer out;
    bool ok = encrypt ? rsaEncrypt(bytes(in), static_cast<uint32_t>(in.size()), nullptr, 0, kHashSha1, 1, key, 0,
                                   out, false, log)
                      : rsaDecrypt(bytes(in), static_cast<uint32_t>(in.size()), nullptr, 0, kHashSha1, 1, false,
                                   key, 1, out, false, log);
    if (!ok) {
        std::fprintf(stderr, "qbtool rsa: %s failed\n", encrypt ? "encryption" : "decryption");
        return 1;
    }
    // Reached only after the operation succeeded, so a failed one leaves OUT as it was.
    if (!qbWriteFile(args[3], std::string(reinterpret_cast<const char *>(out.getData()), out.getSize()))) {
        std::fprintf(stderr, "qbtool rsa: cannot write %s\n", args[3].c_str());
        return 1;
    }
    out.secureClear();
    return 0;
}

// Exit status 1 means the signature was not confirmed; an unknown algorithm, or a key, signature
// or data file that cannot be used, gives 2, so scripts can tell the two apart.
int verify(const QbArgs &args)
{
    // The lookup is exact and in lower case: "sha256" is found, "SHA256" is refused.
    static const std::map<std::string, int> algs = {
        {"md5", kHashMd5}, {"sha1", kHashSha1}, {"sha256", kHashSha256}, {"sha384", kHashSha384}, {"sha512", kHashSha512}};
    if (args.size() != 5)
        return qbUsage("rsa");
    auto alg = algs.find(args[2]);
    if (alg == algs.end()) {
        std::fprintf(stderr, "qbtool rsa: unknown algorithm '%s'\n", args[2].c_str());
        return 2;
    }
    RsaKey key;
    std::string sig;
    DataBuffer digest;
    // The data file comes last because hashing it may take longest; a bad key or signature file
    // stops the chain first.
    if (!readKey(args[1], key, false) || !readData(args[3], sig) || !hashFile(args[4], alg->second, digest))
        return 2;
    LogNull log;
    bool matched = false;
    // The algorithm must be the one hashFile used. ok says whether the check ran and matched what
    // it found; both are needed, so a check that fails to run also prints "bad".
    bool ok = rsaVerifyDigest(bytes(sig), static_cast<uint32_t>(sig.size()), digest.getData(), digest.getSize(),
                              alg->second, matched, key, log);
    std::printf("%s\n", ok && matched ? "ok" : "bad");
    return ok && matched ? 0 : 1;
}
} // namespace

static QbCommand cmdRsa("rsa",
                        "rsa encrypt PUBKEY IN OUT | rsa decrypt PRIVKEY IN OUT | "
                        "rsa verify PUBKEY md5|sha1|sha256|sha384|sha512 SIGFILE DATAFILE",
                        [](const QbArgs &args) {
                            // Must come before the tests below, which read args[0].
                            if (args.empty())
                                return qbUsage("rsa");
                            if (args[0] == "encrypt" || args[0] == "decrypt")
                                return crypt(args[0] == "encrypt", args);
                            if (args[0] == "verify")
                                return verify(args);
                            return qbUsage("rsa");
                        });
