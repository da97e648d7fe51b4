/*
 * Encrypts and decrypts zip entry data with a block cipher keyed from a password. A run that needs
 * a cipher builds a fresh ZipCipherSet, so no chaining state passes from one call to the next.
 * Files go through runFile, which cuts them into chunks and carries the chain block from step to
 * step; memory goes through a single whole() call. Results come back as heap buffers, null on
 * failure; the memory forms move them into the caller's buffer only on success.
 */
#include "netlib/compress/ZipCipher.h"

#include "netlib/base/BaseFunctions.h"
#include "netlib/base/DataBuffer.h"
#include "netlib/base/LogBase.h"
#include "netlib/base/OutputFile.h"
#include "netlib/base/ProgressMonitor.h"
#include "netlib/base/FileDataSource.h"
#include "netlib/base/vqFileInfo.h"
#include "netlib/crypto/BlockCipher.h"
#include "netlib/crypto/BlowfishOld.h"
#include "netlib/crypto/Rijndael.h"
#include "netlib/crypto/TwoFish.h"

#include <memory>
#include <new>

namespace {
// The one cipher object of a run, made for the type and keyed from the password.
struct ZipCipherSet {
    // make fills one of these three, and which one is not null is the only record of the choice:
    // whole and the step methods branch on it. A second make on the same object could leave two
    // set.
    std::unique_ptr<Rijndael> aes;
    std::unique_ptr<BlowfishOld> blowfish;
    std::unique_ptr<TwoFish> twofish;

    // fileForm: type 2 Twofish, 3 Blowfish, anything else AES; the memory
    // form takes 1 AES, 2 Twofish, anything else Blowfish.
    bool make(int type, int keyBits, const char *password, bool fileForm)
    {
        // Types 1, 2 and 3 pick the same cipher in both forms. Other values part ways: 0 gives AES
        // in the file form and Blowfish in the memory form.
        const bool useAes = fileForm ? (type != 2 && type != 3) : type == 1;
        const bool useTwofish = type == 2;
        if (useAes) {
            aes.reset(new (std::nothrow) Rijndael);
            if (!aes)
                return false;
            // setKeyFromPassword is given no length, so the key length is set before it.
            aes->setKeyLength(keyBits);
            aes->setModeCbc();
            aes->setKeyFromPassword(password);
        } else if (useTwofish) {
            twofish.reset(new (std::nothrow) TwoFish);
            if (!twofish)
                return false;
            twofish->setKeyLength(keyBits);
            twofish->setModeCbc();
            twofish->setKeyFromPassword(password);
        } else {
            blowfish.reset(new (std::nothrow) BlowfishOld);
            if (!blowfish)
                return false;
            blowfish->setKeyLength(keyBits);
            blowfish->setKeyFromPassword(password);
        }
        return true;
    }

    // Needs a successful make: the last branch uses blowfish without a test. The caller owns the
    // returned buffer, and null means failure.
    DataBuffer *whole(bool encrypt, DataBuffer &in, LogBase &log)
    {
        if (aes)
            return encrypt ? aes->encryptDb(in, log) : aes->decryptDb(in, log);
        if (twofish)
            return encrypt ? twofish->encryptDb(in, log) : twofish->decryptDb(in, log);
        return encrypt ? blowfish->encryptDb(in, log) : blowfish->decryptDb(in, log);
    }

    enum class Step { First, Middle, Last };
    // The three ciphers keep their chain differently. AES reads it from chain in the middle and
    // last steps, and this method refreshes it; Twofish is handed chain in every step; Blowfish
    // takes none.
    DataBuffer *encryptStep(Step s, DataBuffer &in, DataBuffer &chain, LogBase &log)
    {
        if (aes) {
            DataBuffer *out = s == Step::First    ? aes->encryptFirstChunk(in, log)
                              : s == Step::Middle ? aes->encryptMiddleChunk(in, chain, log)
                                                  : aes->encryptLastChunk(in, chain, log);
            // The next AES step needs the last ciphertext block: of 800,000 output bytes, those
            // from 799,984 on are kept. The size test stops the copy from starting before the
            // buffer, and after the last step nobody reads the chain.
            if (out && s != Step::Last && out->getSize() >= 16) {
                chain.clear();
                chain.append(out->getData() + out->getSize() - 16, 16);
            }
            return out;
        }
        if (blowfish)
            return s == Step::First    ? blowfish->encryptFirstChunk(in, log)
                   : s == Step::Middle ? blowfish->encryptMiddleChunk(in, log)
                                       : blowfish->encryptLastChunk(in, log);
        return s == Step::First    ? twofish->encryptFirstChunk(in, chain, log)
               : s == Step::Middle ? twofish->encryptMiddleChunk(in, chain, log)
                                   : twofish->encryptLastChunk(in, chain, log);
    }

    // chain must be the same array through a whole run. Unlike encryption, AES decryption gets it
    // in the first step too, and nothing is copied into it here.
    DataBuffer *decryptStep(Step s, DataBuffer &in, unsigned char *chain, LogBase &log)
    {
        if (aes)
            return s == Step::First    ? aes->decryptFirstChunk(in, chain, log)
                   : s == Step::Middle ? aes->decryptMiddleChunk(in, chain, log)
                                       : aes->decryptLastChunk(in, chain, log);
        if (blowfish)
            return s == Step::First    ? blowfish->decryptFirstChunk(in, log)
                   : s == Step::Middle ? blowfish->decryptMiddleChunk(in, log)
                                       : blowfish->decryptLastChunk(in, log);
        return s == Step::First    ? twofish->decryptFirstChunk(in, chain, log)
               : s == Step::Middle ? twofish->decryptMiddleChunk(in, chain, log)
                                   : twofish->decryptLastChunk(in, chain, log);
    }
};

// The size read before opening decides which chunk is the last, not the stream's own end. With
// 800,000-byte chunks a file of 2,000,000 bytes runs as First, Middle and a Last of 400,000; one
// of 1,600,000 runs as First and Last. Nothing here deletes the output file on failure;
// ZipPipeline does that for its temporary files.
bool runFile(bool encrypt, int type, int keyBits, const char *password, const char *inPath, const char *outPath,
             ProgressMonitor *pm, LogBase &log)
{
    // A directory has no bytes to encrypt; refusing it here keeps the
    // output file from being created at all.
    vqFileInfo info;
    if (!info.loadFileInfo(inPath, log))
        return false;
    if (info.m_isDirectory) {
        log.logError("The input is a directory, not a file.");
        return false;
    }
    const int64_t size = info.m_size64;
    std::unique_ptr<FileDataSource> src(FileDataSource::openFileSource(inPath, log));
    if (!src)
        return false;
    bool opened = false;
    OutputFile out(outPath, 1, opened, log);
    if (!opened)
        return false;
    ZipCipherSet set;
    if (!set.make(type, keyBits, password ? password : "", true))
        return false;
    // The largest work buffer memory allows.
    std::unique_ptr<unsigned char[]> buf;
    uint32_t chunk = 0;
    // Each size tried is a multiple of 16 (50,000 is 3,125 blocks), so a full chunk holds whole
    // cipher blocks.
    for (uint32_t c : {800000u, 400000u, 100000u, 50000u}) {
        buf.reset(new (std::nothrow) unsigned char[c + 64]);
        if (buf) {
            chunk = c;
            break;
        }
    }
    if (!buf)
        return false;
    int64_t remaining = size;
    bool first = true;
    DataBuffer chain;
    unsigned char dchain[32] = {};
    bool ok = true;
    while (ok && !src->endOfStream()) {
        const bool last = static_cast<int64_t>(chunk) >= remaining;
        uint32_t n = 0;
        if (!src->getNextChunk(buf.get(), chunk, n, log)) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        if (pm)
            pm->consumeProgressNoAbort(n);
        remaining -= n;
        DataBuffer piece;
        piece.borrowData(buf.get(), n);
        DataBuffer *r;
        // A file that fits one chunk would have to be First and Last at once, so it takes the
        // one-shot call.
        if (first && last)
            r = set.whole(encrypt, piece, log);
        else if (encrypt)
            r = set.encryptStep(first ? ZipCipherSet::Step::First
                                : last ? ZipCipherSet::Step::Last
                                       : ZipCipherSet::Step::Middle,
                                piece, chain, log);
        else
            r = set.decryptStep(first ? ZipCipherSet::Step::First
                                : last ? ZipCipherSet::Step::Last
                                       : ZipCipherSet::Step::Middle,
                                piece, dchain, log);
        first = false;
        std::unique_ptr<DataBuffer> owned(r);
        if (!owned) {
            ok = false;
            break;
        }
        // An empty result is no failure; there is just nothing to write.
        if (owned->getSize() && !out.writeDb(*owned, nullptr, log))
            ok = false;
        if (last)
            break;
    }
    // Failures inside the loop leave it by break or through ok, not by return, so that the chain
    // state is wiped and the file closed on those paths too.
    chain.secureClear();
    secureZero(dchain, sizeof dchain);
    out.closeFile();
    return ok;
}
} // namespace

bool zipCipherEncryptFile(int type, int keyBits, const char *password, const char *inPath, const char *outPath,
                          ProgressMonitor *pm, LogBase &log)
{
    return runFile(true, type, keyBits, password, inPath, outPath, pm, log);
}

bool zipCipherDecryptFile(int type, int keyBits, const char *password, const char *inPath, const char *outPath,
                          ProgressMonitor *pm, LogBase &log)
{
    return runFile(false, type, keyBits, password, inPath, outPath, pm, log);
}

bool zipCipherEncryptFileA(int type, int keyBits, const char *password, const char *inPath, const char *outPath,
                           ProgressMonitor *pm, LogBase &log)
{
    return zipCipherEncryptFile(type, keyBits, password, inPath, outPath, pm, log);
}

bool zipCipherDecryptFileA(int type, int keyBits, const char *password, const char *inPath, const char *outPath,
                           ProgressMonitor *pm, LogBase &log)
{
    return zipCipherDecryptFile(type, keyBits, password, inPath, outPath, pm, log);
}

// Adds one padding layer before the cipher adds its own: 5 input bytes become 16 here. Empty input
// gives empty output with no padding at all, and zipCipherDecryptBytes mirrors that. A null
// password is refused, while the file and whole forms take it as empty.
bool zipCipherEncryptBytes(int type, int keyBits, const char *password, const unsigned char *in, uint32_t n,
                           DataBuffer &out, LogBase &log)
{
    if (n == 0) {
        out.clear();
        return true;
    }
    if (!password || !in)
        return false;
    ZipCipherSet set;
    if (!set.make(type, keyBits, password, false))
        return false;
    DataBuffer padded;
    if (!padded.append(in, n) || !padded.appendPadding(0, 16))
        return false;
    std::unique_ptr<DataBuffer> r(set.whole(true, padded, log));
    // padded holds the plaintext, so it is wiped before the result is tested.
    padded.secureClear();
    if (!r)
        return false;
    out.takeFrom(*r);
    return true;
}

bool zipCipherDecryptBytes(int type, int keyBits, const char *password, const unsigned char *in, uint32_t n,
                           DataBuffer &out, LogBase &log)
{
    if (n == 0) {
        out.clear();
        return true;
    }
    if (!password || !in)
        return false;
    DataBuffer src;
    src.borrowData(in, n);
    std::unique_ptr<DataBuffer> r;
    // Type 0 runs no cipher; the bytes are copied and only the outer padding is taken off below.
    if (type == 0) {
        r.reset(newEmptyCipherOutput());
        if (r)
            r->append(in, n);
    } else {
        ZipCipherSet set;
        if (!set.make(type, keyBits, password, false))
            return false;
        r.reset(set.whole(false, src, log));
    }
    if (!r)
        return false;
    // The second layer, checked like the cipher's own (a 16-byte block for every type).
    if (r->getSize() == 0 || !removeCipherPadding(*r, 0, 16, log)) {
        // The rejected bytes are wiped, and out keeps what it held before the call.
        r->secureClear();
        return false;
    }
    out.takeFrom(*r);
    return true;
}

namespace {
// Shares runFile's type mapping and its reading of a null password as empty, so that both forms
// use the same cipher and key for the same arguments. out is replaced only on success or for empty
// input.
bool wholeForm(bool encrypt, int type, int keyBits, const char *password, const unsigned char *in, uint32_t n,
               DataBuffer &out, LogBase &log)
{
    if (n == 0) {
        out.clear();
        return true;
    }
    if (!in)
        return false;
    ZipCipherSet set;
    if (!set.make(type, keyBits, password ? password : "", true))
        return false;
    DataBuffer src;
    src.borrowData(in, n);
    std::unique_ptr<DataBuffer> r(set.whole(encrypt, src, log));
    if (!r)
        return false;
    out.takeFrom(*r);
    return true;
}
} // namespace

bool zipCipherEncryptWhole(int type, int keyBits, const char *password, const unsigned char *in, uint32_t n,
                           DataBuffer &out, LogBase &log)
{
    return wholeForm(true, type, keyBits, password, in, n, out, log);
}

bool zipCipherDecryptWhole(int type, int keyBits, const char *password, const unsigned char *in, uint32_t n,
                           DataBuffer &out, LogBase &log)
{
    return wholeForm(false, type, keyBits, password, in, n, out, log);
}
